// The whole service: the config document, the collector and the dashboard on one HTTP server
// with its own thread pool. Tests and benchmarks run it in-process on port 0; main.cpp wraps it.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "collect/collector.h"
#include "config/config_store.h"
#include "dashboard/catalogue.h"
#include "http/auth.h"
#include "store/event_store.h"

namespace httplib {
class Server;
}

namespace studio {

struct ServiceOptions {
  std::string host = "127.0.0.1";
  int port = 8080;              // 0: any free port
  std::string dataDir;          // token, config versions and (by default) the event store
  std::string storeUrl;         // empty: sqlite:<dataDir>/events.sqlite
  std::string contentDir;       // the game's content, for the catalogue's felt difficulty
  std::vector<std::string> keys;     // batch signing keys
  std::vector<std::string> origins;  // web origins of the game (CORS for /config and /v1/events)
  double eventsPerMinute = 1200;     // per install
  int compactEverySeconds = 600;     // how often the store compacts closed days; 0: never
};

class Service {
 public:
  static std::unique_ptr<Service> Create(ServiceOptions options, std::string* error);
  ~Service();
  // Binds and serves on a thread of its own; false with `error` when the address is taken.
  bool Start(std::string* error);
  void Stop();
  int port() const { return port_; }
  const std::string& adminToken() const { return token_; }
  EventStore& store() { return *store_; }
  ConfigStore& config() { return *config_; }

 private:
  Service() = default;
  void Routes();

  ServiceOptions options_;
  std::string token_;
  std::unique_ptr<EventStore> store_;
  std::unique_ptr<ConfigStore> config_;
  std::unique_ptr<Collector> collector_;
  std::unique_ptr<AdminAuth> auth_;
  std::unique_ptr<DifficultyCatalogue> catalogue_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  // Compacts the store's days before yesterday now and then, until Stop.
  std::thread compactor_;
  std::mutex compact_mutex_;
  std::condition_variable compact_wake_;
  bool stopping_ = false;
  int port_ = 0;
};

// UTC days since 1970 now.
int64_t Today();

}  // namespace studio
