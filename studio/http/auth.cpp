/*
 * Keeps the admin token in a file and checks requests for it. Service loads or creates the token
 * once, when it is set up, and gives it to an AdminAuth, whose methods are const and compare
 * against that one copy. Reads go through Allows; changes go through AllowsChange, which asks more
 * of a cookie than of a bearer header.
 */
#include "http/auth.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <httplib.h>

#include "telemetry/sha256.h"

namespace studio {

// Each byte takes the low eight bits of one draw and becomes two digits, high half first, so
// RandomHex(32) gives 64.
std::string RandomHex(size_t bytes) {
  std::random_device rd;  // the kernel's generator on Linux
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    const unsigned v = rd() & 0xff;
    out.push_back(kHex[v >> 4]);
    out.push_back(kHex[v & 15]);
  }
  return out;
}

std::optional<std::string> LoadOrCreateAdminToken(const std::string& dataDir, std::string* error) {
  const std::string path = (std::filesystem::path(dataDir) / kTokenFileName).string();
  auto fail = [&](const std::string& why) -> std::optional<std::string> {
    if (error) *error = path + ": " + why;
    return std::nullopt;
  };
  struct stat st {};
  // lstat does not follow a symbolic link, so a link at this path is refused as not a regular
  // file.
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    // Mode 0644 leaves 044 under the mask and is narrowed; 0600 leaves 0 and stays.
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0600) != 0) return fail("cannot narrow its mode to 0600");
    std::ifstream in(path);
    std::string token;
    std::getline(in, token);
    // An empty or short first line is an error; the file is not replaced.
    if (token.size() < 32) return fail("holds no usable token");
    return token;
  }
  const std::string token = RandomHex(32);
  // O_EXCL makes this fail if the path has come into being since lstat, so an existing file is not
  // overwritten; the mode applies from creation.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return fail("cannot be created");
  const std::string line = token + "\n";
  const bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && fsync(fd) == 0;
  close(fd);
  if (!ok) return fail("cannot be written");
  return token;
}

bool AdminAuth::BearerMatches(const httplib::Request& req) const {
  const std::string h = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  if (h.size() <= prefix.size() || h.compare(0, prefix.size(), prefix) != 0) return false;
  return telemetry::ConstantTimeEqual(h.substr(prefix.size()), token_);
}

bool AdminAuth::CookieMatches(const httplib::Request& req) const {
  const std::string cookies = req.get_header_value("Cookie");
  const std::string key = std::string(kAdminCookie) + "=";
  size_t pos = 0;
  while (pos < cookies.size()) {
    size_t end = cookies.find(';', pos);
    if (end == std::string::npos) end = cookies.size();
    std::string part = cookies.substr(pos, end - pos);
    const size_t first = part.find_first_not_of(' ');
    part = first == std::string::npos ? "" : part.substr(first);
    // The key includes the "=", so a longer cookie name does not match. A wrong value does not end
    // the search.
    if (part.compare(0, key.size(), key) == 0 && telemetry::ConstantTimeEqual(part.substr(key.size()), token_))
      return true;
    pos = end + 1;
  }
  return false;
}

bool AdminAuth::QueryTokenMatches(const httplib::Request& req) const {
  return req.has_param("token") && telemetry::ConstantTimeEqual(req.get_param_value("token"), token_);
}

bool AdminAuth::Allows(const httplib::Request& req) const { return BearerMatches(req) || CookieMatches(req); }

bool AdminAuth::AllowsChange(const httplib::Request& req) const {
  if (BearerMatches(req)) return true;
  if (!CookieMatches(req)) return false;
  // A cookie goes along with any page's form; only our own pages may use it for a change.
  const std::string origin = req.get_header_value("Origin");
  const std::string host = req.get_header_value("Host");
  // The whole string must match, so the port counts and an https origin is refused.
  return !origin.empty() && !host.empty() && origin == "http://" + host;
}

std::string AdminAuth::CookieHeader() const {
  return std::string(kAdminCookie) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

}  // namespace studio
