// hexodus-studio: serves the game's remote config, collects its events and shows the
// dashboard. `hexodus-studio --help` lists the options.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <malloc.h>

#include <nlohmann/json.hpp>

#include "fleet/fleet.h"
#include "service.h"
#include "store/clickhouse/clickhouse_event_store.h"

namespace {

const char* kHelp =
    "Usage: hexodus-studio [options]\n"
    "       hexodus-studio fleet --players N --days D --collector URL --key-file FILE ...\n"
    "       hexodus-studio cluster-schema --store clickhouse://HOST:PORT/DB --cluster NAME\n"
    "Serves the remote config (GET /config), collects the game's event batches\n"
    "(POST /v1/events) and shows the dashboard (GET /) behind the admin token.\n"
    "\n"
    "  --host ADDR        address to listen on (default 127.0.0.1, loopback only)\n"
    "  --port N           port (default 8080; 0 picks a free one)\n"
    "  --data-dir DIR     the service's own folder: admin token, config versions, events\n"
    "                     (default $XDG_DATA_HOME/hexodus-studio)\n"
    "  --store URL        event store: sqlite:PATH (default <data dir>/events.sqlite) or\n"
    "                     clickhouse://HOST:PORT/DB (ClickHouse's HTTP interface)\n"
    "  --settings FILE    a settings file of the game: its \"telemetryKey\" signs batches,\n"
    "                     its \"studioOrigins\" are web origins allowed to reach /config and\n"
    "                     /v1/events\n"
    "  --key-file FILE    signing keys, one per line (beside or instead of --settings);\n"
    "                     <data dir>/keys, when it exists, is read the same way\n"
    "  --origin URL       a web origin of the game (repeatable)\n"
    "  --content DIR      the game's content folder, for the levels' felt difficulty\n"
    "  --rate N           events per minute one install may send (default 1200)\n"
    "  --help             this text\n";

std::string DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/hexodus-studio";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/hexodus-studio";
  return ".hexodus-studio";
}

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

int Fail(const std::string& why) {
  std::cerr << "hexodus-studio: " << why << "\n";
  return 2;
}

// Makes a cluster's tables on one of its ClickHouse servers (scripts/studio-cluster runs it
// on each); a single server needs nothing of the kind, the store makes its table itself.
int ClusterSchema(int argc, char** argv) {
  std::string store, cluster;
  for (int i = 0; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--store") {
      store = argv[i + 1];
    } else if (a == "--cluster") {
      cluster = argv[i + 1];
    } else {
      return Fail("cluster-schema: unknown option " + a);
    }
  }
  if (store.empty() || cluster.empty() || argc % 2) return Fail("cluster-schema needs --store URL and --cluster NAME");
  std::string error;
  if (!studio::CreateClusterSchema(store, cluster, &error)) return Fail("cluster-schema: " + error);
  return 0;
}

}  // namespace

#ifdef HEXODUS_STUDIO_JEMALLOC
// jemalloc reads this before the first allocation. Blocks of 128 KB and more (request bodies
// near the 1 MB limit, their inflated copies) live in an arena of their own that hands pages
// back as soon as they are freed: kept for jemalloc's usual ten seconds, a flood of 1 MB batches
// from hundreds of threads took the service to 343 MB, against 89 MB this way. Small blocks keep
// the usual delay: handing each page back at once cost the fleet 3 % of its time in TLB flushes.
extern "C" const char* malloc_conf;
const char* malloc_conf = "narenas:16,oversize_threshold:131072";
#endif

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "fleet") return studio::fleet::Main(argc - 2, argv + 2);
  if (argc > 1 && std::string(argv[1]) == "cluster-schema") return ClusterSchema(argc - 2, argv + 2);
#ifndef HEXODUS_STUDIO_JEMALLOC
  // The service answers from hundreds of threads (a batch's request waits for its group's
  // insert). Under glibc's malloc each would get an arena of its own, and every arena keeps
  // what its 1 MB bodies once took; a few shared arenas keep the peak near what the bodies in
  // flight need. (The release build uses jemalloc, which returns such memory by itself.)
  mallopt(M_ARENA_MAX, 8);
#endif
  studio::ServiceOptions options;
  options.dataDir = DefaultDataDir();
#ifdef HEXODUS_SOURCE_CONTENT_STUDIO
  options.contentDir = HEXODUS_SOURCE_CONTENT_STUDIO;
#endif
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "hexodus-studio: " << a << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::cout << kHelp;
      return 0;
    } else if (a == "--host") {
      options.host = value();
    } else if (a == "--port") {
      const std::string v = value();
      char* end = nullptr;
      const long port = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end || port < 0 || port > 65535) return Fail("--port needs a number from 0 to 65535");
      options.port = static_cast<int>(port);
    } else if (a == "--data-dir") {
      options.dataDir = value();
    } else if (a == "--store") {
      options.storeUrl = value();
    } else if (a == "--content") {
      options.contentDir = value();
    } else if (a == "--origin") {
      options.origins.push_back(value());
    } else if (a == "--rate") {
      options.eventsPerMinute = std::atof(value().c_str());
      if (options.eventsPerMinute <= 0) return Fail("--rate needs a positive number");
    } else if (a == "--settings") {
      const std::string file = value();
      std::string text;
      if (!ReadFile(file, &text)) return Fail("cannot read " + file);
      const auto doc = nlohmann::json::parse(text, nullptr, false);
      if (!doc.is_object()) return Fail(file + " is not a JSON object");
      if (auto k = doc.find("telemetryKey"); k != doc.end() && k->is_string() && !k->get<std::string>().empty())
        options.keys.push_back(k->get<std::string>());
      if (auto o = doc.find("studioOrigins"); o != doc.end() && o->is_array())
        for (const auto& origin : *o)
          if (origin.is_string()) options.origins.push_back(origin.get<std::string>());
    } else if (a == "--key-file") {
      const std::string file = value();
      std::string text;
      if (!ReadFile(file, &text)) return Fail("cannot read " + file);
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) options.keys.push_back(line);
      }
    } else {
      return Fail("unknown option " + a + " (see --help)");
    }
  }

  // Keys kept in the service's own folder (one per line), beside any given on the command line.
  if (std::string text; ReadFile((std::filesystem::path(options.dataDir) / "keys").string(), &text)) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (!line.empty()) options.keys.push_back(line);
    }
  }

  // A stop signal ends the wait below; the server then shuts down in order.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  std::string error;
  auto service = studio::Service::Create(options, &error);
  if (!service) return Fail(error);
  if (!service->Start(&error)) return Fail(error);
  const std::string base = "http://" + (options.host == "0.0.0.0" ? std::string("127.0.0.1") : options.host) + ":" +
                           std::to_string(service->port()) + "/";
  std::cout << "dashboard: " << base << "\n"
            << "config: " << base << "config\n"
            << "collector: " << base << "v1/events\n"
            << "admin token: " << service->adminToken() << "\n"
            << "open once: " << base << "?token=" << service->adminToken() << "\n"
            << std::flush;
  int sig = 0;
  sigwait(&stops, &sig);
  service->Stop();
  return 0;
}
