// The admin token: made at the first start, kept in the data folder readable by its owner only,
// and asked of every dashboard page and admin call. A browser shows it once in the address
// (?token=...), which trades it for an HttpOnly, SameSite=Strict cookie.
#pragma once

#include <optional>
#include <string>

namespace httplib {
struct Request;
}

namespace studio {

inline constexpr const char* kAdminCookie = "hexodus_admin";
inline constexpr const char* kTokenFileName = "admin-token";

// Reads <dataDir>/admin-token, or makes one (random, 64 hex digits) with mode 0600. A token
// file that others may read is narrowed to 0600 first.
std::optional<std::string> LoadOrCreateAdminToken(const std::string& dataDir, std::string* error);
std::string RandomHex(size_t bytes);

class AdminAuth {
 public:
  explicit AdminAuth(std::string token) : token_(std::move(token)) {}
  // The header "Authorization: Bearer <token>" or the cookie; for reads.
  bool Allows(const httplib::Request& req) const;
  // Changes: the header, or the cookie on a request whose Origin is this service's own.
  bool AllowsChange(const httplib::Request& req) const;
  bool QueryTokenMatches(const httplib::Request& req) const;
  std::string CookieHeader() const;

 private:
  bool BearerMatches(const httplib::Request& req) const;
  bool CookieMatches(const httplib::Request& req) const;
  std::string token_;
};

}  // namespace studio
