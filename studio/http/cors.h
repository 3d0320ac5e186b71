// Cross-origin answers for the game's web build: only the config document and the collector,
// only for the origins the service was told about. The admin side never answers them.
#pragma once

#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace studio {

// Adds the allow headers when the request's Origin is one of `origins`; true if it did.
bool ApplyCors(const httplib::Request& req, httplib::Response& res, const std::vector<std::string>& origins);
// Answers a preflight (OPTIONS): 204 with the allow headers for a known origin, 403 otherwise.
void AnswerPreflight(const httplib::Request& req, httplib::Response& res, const std::vector<std::string>& origins);

}  // namespace studio
