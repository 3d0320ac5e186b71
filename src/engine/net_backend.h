// The transport under the HTTP front end (net.cpp): libcurl on a worker thread on the desktop
// (ports/desktop/net.cpp), the browser's fetch in the web build (ports/web/net.cpp). The front
// end holds the rules (which addresses may go out, the limits, what counts as success, which
// error a failure reads as); a backend moves the bytes and says what happened.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace engine::net_backend {

// What a transfer ended with, as the transport saw it.
struct Outcome {
  bool aborted = false;     // ended by Abort or AbortAll
  long status = 0;          // of the last response; 0 if none arrived
  std::string statusLine;   // e.g. "HTTP/1.1 404 Not Found"; empty if the transport has none
  bool tooLarge = false;    // the body passed the limit and reading stopped
  std::string failure;      // the transport's own failure (no connection, time-out, cut off)
  std::string body;
};

struct Limits {
  long totalMs = 10000;   // the whole transfer, which also ends a silent or trickling server
  long connectMs = 5000;
  std::size_t maxBodyBytes = 0;
};

class Transfer {
 public:
  virtual ~Transfer() = default;
  // Ends the transfer soon; `finished` then reports it aborted (at once in the browser).
  virtual void Abort() = 0;
};

using Finished = std::function<void(Outcome&& outcome)>;

// Starts a GET of an http or https address. `finished` runs exactly once: on the transfer's own
// thread on the desktop, on the frame thread in the browser. Null with *error when the transfer
// cannot start at all (then `finished` never runs).
std::shared_ptr<Transfer> Start(const std::string& url, const Limits& limits, Finished finished,
                                std::string* error);
// Aborts every transfer in flight and returns once each has finished.
void AbortAll();

}  // namespace engine::net_backend
