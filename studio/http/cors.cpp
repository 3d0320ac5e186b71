/*
 * Decides by exact string comparison whether a browser page from another origin may read an
 * answer; preflights and ordinary requests share the one check in ApplyCors.
 */
#include "http/cors.h"

#include <algorithm>

#include <httplib.h>

namespace studio {

bool ApplyCors(const httplib::Request& req, httplib::Response& res, const std::vector<std::string>& origins) {
  // Set before the check, so that refused answers carry it too and a cache keeps answers for
  // different origins apart.
  res.set_header("Vary", "Origin");
  const std::string origin = req.get_header_value("Origin");
  if (origin.empty() || std::find(origins.begin(), origins.end(), origin) == origins.end()) return false;
  res.set_header("Access-Control-Allow-Origin", origin);
  // Scripts on another origin cannot read ETag unless it is exposed.
  res.set_header("Access-Control-Expose-Headers", "ETag");
  return true;
}

void AnswerPreflight(const httplib::Request& req, httplib::Response& res, const std::vector<std::string>& origins) {
  if (!ApplyCors(req, res, origins)) {
    res.status = 403;
    res.set_content(R"({"error":"origin_not_allowed","message":"this origin may not call the service"})",
                    "application/json");
    return;
  }
  res.status = 204;
  res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
  res.set_header("Access-Control-Allow-Headers", "Content-Type, Content-Encoding, X-Hexodus-Signature, If-None-Match");
  res.set_header("Access-Control-Max-Age", "600");
}

}  // namespace studio
