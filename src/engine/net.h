// One asynchronous HTTP GET of a text document (the remote configuration).
//
// The request runs on its own worker thread; the frame thread only polls isDone() (a routine
// waits with WaitUntil). The result fields are written once by the worker and published with
// the done flag, so reading them after isDone() needs no lock.
//
// Limits: TLS peers are verified against the system CA store; http and https only (also for
// redirects); a total time-out of 10 s, which also ends a silent or trickling server, and a
// 5 s connect time-out; no low-speed limit, so a server that thinks for a while before it
// answers is still read within the 10 s; a body over 1 MiB is refused as soon as it is seen,
// and a body that is not UTF-8 is refused.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace engine {

enum class HttpResult { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };

class HttpRequest {
 public:
  static constexpr std::size_t kMaxBodyBytes = std::size_t{1} << 20;

  // Starts the request at once; never fails to return one (a bad URL ends as ConnectionError).
  static std::shared_ptr<HttpRequest> Get(const std::string& url);

  // Dropping the request before it is done aborts it.
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  bool isDone() const;
  // InProgress until done. Success: status below 400 and a UTF-8 body. ConnectionError: no
  // connection, time-out, broken transfer, bad URL, abort. ProtocolError: status 400 or more.
  // DataProcessingError: body too large or not UTF-8.
  HttpResult result() const;
  // The body on success; empty otherwise and before done.
  const std::string& text() const;
  // Empty on success. For ProtocolError the status line ("HTTP/1.1 404 Not Found"); for a
  // ConnectionError curl's description.
  const std::string& error() const;
  // The HTTP status of the last response, 0 if none arrived.
  long status() const;
  const std::string& url() const;

  struct State;  // shared with the worker thread

 private:
  explicit HttpRequest(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Aborts every request in flight and joins their threads; returns within a fraction of a
// second. Aborted requests read as done with ConnectionError "Request aborted". Requests
// started afterwards work as usual.
void HttpShutdown();

// Tests only: the total time-out of requests started from now on (the connect limit shrinks
// with it). Zero or less restores the default of 10 s.
void HttpSetTimeoutForTesting(std::chrono::milliseconds total);

}  // namespace engine
