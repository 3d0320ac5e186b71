// The remote configuration document through the game's whole read path: a loopback HTTP
// server on 127.0.0.1 answers with the input as the body, a fresh ConfigManager fetches it
// with LoadConfig (HTTP client, frame routine, InitConfigJson) and IsInReview is asked. One
// answer in eight is an error status instead, which must end as "not in review".
//
// What must hold: the callback runs exactly once, and the game is in review only when the
// document is a JSON object whose "androidReviewVersion" is exactly this version; such a
// document served with status 200 always puts it in review.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "BaseLibs/ConfigManager.h"
#include "engine/app.h"
#include "engine/core.h"
#include "engine/frame_loop.h"
#include "engine/log.h"
#include "engine/net.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "remote_config fuzz: %s\n", what);
  std::abort();
}

// Answers every request with the current status and body, then closes the connection.
class LoopbackServer {
 public:
  bool Start() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_, 64) != 0) return false;
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    std::thread([this] { Serve(); }).detach();  // lives as long as the fuzzer process
    return true;
  }
  int port() const { return port_; }
  void Set(int status, std::string body) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }

 private:
  void Serve() {
    for (;;) {
      int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string request;
      char buf[2048];
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd p{c, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) break;
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      std::string response;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        response = "HTTP/1.1 " + std::to_string(status_) + (status_ < 400 ? " OK" : " Error") +
                   "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body_.size()) +
                   "\r\nConnection: close\r\n\r\n" + body_;
      }
      size_t sent = 0;
      while (sent < response.size()) {
        ssize_t n = send(c, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      close(c);
    }
  }

  int listen_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  int status_ = 200;
  std::string body_;
};

LoopbackServer g_server;

uint64_t Fnv1a(const uint8_t* data, size_t size) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

// Whether the document names this version as the one under review.
bool NamesThisVersion(const std::string& body) {
  try {
    const nlohmann::json doc = nlohmann::json::parse(body);
    if (!doc.is_object()) return false;
    auto it = doc.find("androidReviewVersion");
    return it != doc.end() && it->is_string() && it->get<std::string>() == engine::Application::version();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::Log::SetConsole(std::getenv("HEXODUS_FUZZ_LOG") != nullptr);
  engine::InitEngine();
  engine::Application::set_headless(true);
  engine::HttpSetTimeoutForTesting(std::chrono::milliseconds(3000));
  if (!g_server.Start()) Fail("cannot listen on 127.0.0.1");
  engine::World::Get().RegisterScene("Config", [](engine::Scene&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const uint64_t h = Fnv1a(data, size);
  static const int kErrorStatuses[] = {404, 500, 503, 418};
  const int status = (h & 7) == 7 ? kErrorStatuses[(h >> 3) % 4] : 200;
  g_server.Set(status, body);

  // A fresh world and manager each time: the singleton's slot is cleared by Reset only.
  engine::World::Get().Reset();
  engine::World::Get().LoadSceneNow("Config");
  auto* config = engine::World::Get().activeScene()->CreateGameObject("ConfigManager")->AddComponent<ConfigManager>();
  config->configUrl = "http://127.0.0.1:" + std::to_string(g_server.port()) + "/app-config.json";

  engine::LogCapture log;
  int calls = 0;
  config->LoadConfig([&calls] { ++calls; });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (calls == 0 && std::chrono::steady_clock::now() < deadline) {
    engine::RunFrame(1.0f / 60);
    std::this_thread::yield();
  }
  if (calls == 0) Fail("the config callback never ran");
  for (int i = 0; i < 3; ++i) engine::RunFrame(1.0f / 60);
  if (calls != 1) Fail("the config callback ran more than once");

  const bool review = config->IsInReview();
  const bool named = NamesThisVersion(body);
  if (review && (!named || status != 200)) Fail("in review without a document that names this version");
  if (named && status == 200 && !log.ContainsPrefix("Load config error: ") && !review)
    Fail("a document naming this version, fetched fine, did not put the game in review");
  if (named && status == 200 && log.ContainsPrefix("Parse config error: "))
    Fail("a document that names this version failed to parse");
  return 0;
}
