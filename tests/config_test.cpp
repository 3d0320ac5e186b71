// Start-up with the remote configuration against a real HTTP server on 127.0.0.1: which
// outcome wins (done or time-out), what reaches the ads, and the log lines on the way.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BaseLibs/AdManager.h"
#include "BaseLibs/ConfigManager.h"
#include "engine/app.h"
#include "sdk/ads_sdk.h"
#include "scenes/StartScene.h"
#include "support/services_env.h"

namespace {

using namespace std::chrono_literals;
using services_test::ServicesEnv;

// A loopback server whose routes answer with a status and body after a delay (wall time).
class LoopbackServer {
 public:
  // What one path answers with. Left at its defaults it is an immediate 200 with an empty body;
  // the tests fill status, body and delay in that order.
  struct Route {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};
  };

  // Binds, listens and only then starts the accept thread, so a client may connect as soon as the
  // constructor returns: the kernel queues the connection until the thread takes it.
  LoopbackServer() {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so parallel runs do not collide; getsockname below
    // reads back which one it was, and Url needs that number.
    addr.sin_port = 0;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_, 16) != 0) {
      // ADD_FAILURE only records the failure. The early return leaves acceptor_ without a thread,
      // which is why the destructor asks joinable() first.
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
      return;
    }
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  // The order matters. stop_ is set under the mutex so that a worker about to wait cannot miss it,
  // and the notify cuts short the delays still running. The acceptor is joined before the workers
  // because it alone appends to workers_; after that the list cannot grow while it is walked. The
  // listening socket goes last, since the acceptor polls it until it ends.
  ~LoopbackServer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& t : workers_) t.join();
    close(listen_);
  }

  // May be called while the server runs, since Serve looks routes up under the same mutex. A
  // second call for a path replaces its route.
  void Add(const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }

 private:
  // Polls in slices of 50 ms instead of blocking in accept, so stop_ is noticed soon after it is
  // set even when no client ever connects. Each connection gets its own thread, and a delayed
  // route therefore does not hold up the next request.
  void AcceptLoop() {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stop_) return;
      }
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, fd] { Serve(fd); });
    }
  }

  // Handles one request and closes the connection. It reads up to the blank line that ends the
  // headers and ignores any body, which is enough for a GET. It owns fd and closes it on both ways
  // out.
  void Serve(int fd) {
    std::string request;
    char buf[2048];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      // A client silent for two seconds ends the reading; whatever has arrived by then is still
      // looked up, and an empty request falls through to the 404.
      if (poll(&p, 1, 2000) <= 0) break;
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    // For "GET /slow HTTP/1.1" the first space is at 3, so start is 4; the next space is at 9, and
    // the five characters between are "/slow". Without any space, npos + 1 wraps to 0 and the
    // whole text becomes the path.
    const size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    Route route{404, "no such route", 0ms};
    {
      // A unique_lock, because the wait below releases the mutex while it sleeps, so other workers
      // and Add can go on during a long delay. The route is copied out and stays as it was even if
      // Add replaces it meanwhile. With no delay the wait returns at once.
      std::unique_lock lock(mutex_);
      if (auto it = routes_.find(path); it != routes_.end()) route = it->second;
      // Interruptible, so a test that ends early does not wait out the delay.
      if (wake_.wait_for(lock, route.delay, [this] { return stop_; })) {
        close(fd);
        return;
      }
    }
    // The reason phrase is part of what is tested: the error cases expect it word for word in the
    // log. Any status besides 200 and 404 gets the last phrase, so a new status needs its own
    // branch.
    const char* reason = route.status == 200 ? "OK" : route.status == 404 ? "Not Found" : "Internal Server Error";
    std::string response = "HTTP/1.1 " + std::to_string(route.status) + " " + reason +
                           "\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(route.body.size()) + "\r\nConnection: close\r\n\r\n" + route.body;
    // send may take only part of a large body, hence the loop. MSG_NOSIGNAL turns a client that
    // has hung up into an error return; without it SIGPIPE could end the whole test process.
    size_t sent = 0;
    while (sent < response.size()) {
      const ssize_t n = send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    close(fd);
  }

  int listen_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  // Guards routes_ and stop_, and is held while a worker is added.
  std::mutex mutex_;
  // Notified only by the destructor; in normal running the waits on it end by their time-out,
  // which is the route's delay.
  std::condition_variable wake_;
  std::map<std::string, Route> routes_;
  bool stop_ = false;
};

// The two possible ends of start-up, compared as whole lines. They share the prefix that
// StartupEnded looks for.
constexpr const char* kDoneLine = "isLoadConfigDone: True, isLoadConfigTimeout: False";
constexpr const char* kTimeoutLine = "isLoadConfigDone: False, isLoadConfigTimeout: True";
constexpr const char* kPgLine = "Google Mobile Ads max ad content rating set to PG.";
constexpr const char* kAdsInitLine = "Google Mobile Ads gathering consent.";

// The value goes in unescaped, so it must hold no quote or backslash. "0.9.9" gives
// {"androidReviewVersion": "0.9.9"}.
std::string ReviewDoc(const std::string& value) { return R"({"androidReviewVersion": ")" + value + R"("})"; }

// The server is a member, so it lives for the whole test, across the TearDown and SetUp pairs that
// the table tests call between rows. Routes added for earlier rows therefore stay, and each row
// uses a path of its own.
class ConfigStartup : public ServicesEnv {
 protected:
  // Runs more than once per test, because the table tests call it again after each row; the lookup
  // keeps the scenes from being registered twice. "Game" exists by name but builds nothing.
  void SetUp() override {
    ServicesEnv::SetUp();
    engine::World& w = engine::World::Get();
    if (w.SceneIndexOf("ServicesStart") < 0) {
      w.RegisterScene("ServicesStart",
                      [](engine::Scene& s) { BuildStartServices(s, sdk::AppSettings::Get()); });
      w.RegisterScene("Game", [](engine::Scene&) {});
    }
  }

  // The address has to be set before the load, because the scene's builder is handed the settings
  // while the scene loads.
  void Start(const std::string& url) {
    sdk::AppSettings::Mutable().configUrl = url;
    engine::World::Get().LoadSceneNow("ServicesStart");
  }
  // True for either outcome, done or time-out, so a wait on it does not hide which one came; the
  // tests check that afterwards.
  bool StartupEnded() const { return HasPrefix("isLoadConfigDone: "); }
  // The ads got the in-review flag: the PG cap is what it changes.
  bool AdsInReview() const {
    return sdk::ads::MobileAds::GetRequestConfiguration().maxAdContentRating ==
           sdk::ads::MaxAdContentRating::PG;
  }

  LoopbackServer server;
};

// The flag may go up only for a 200 whose top-level member equals the running version exactly. One
// blank on either side spoils the match, and the same member inside another object does not count.
// Failed loads and unreadable documents also end with the done line, not the time-out, and leave
// the flag down.
TEST_F(ConfigStartup, DocumentsDecideTheReviewFlagByExactVersion) {
  const std::string version = engine::Application::version();
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool inReview;
    const char* logLine;      // the line the attempt ends with
    bool prefixOnly;          // logLine is a prefix (the rest is the parser's or client's text)
  };
  const std::vector<Case> cases = {
      {"same version", 200, ReviewDoc(version), true, "Load config success", false},
      {"leading space", 200, ReviewDoc(" " + version), false, "Load config success", false},
      {"trailing space", 200, ReviewDoc(version + " "), false, "Load config success", false},
      {"other version", 200, ReviewDoc("0.9.9"), false, "Load config success", false},
      {"empty value", 200, ReviewDoc(""), false, "Load config success", false},
      {"blank value", 200, ReviewDoc("   "), false, "Load config success", false},
      {"member missing", 200, R"({"other": 1e40, "x": [1, 2], "y": {"androidReviewVersion": "1.0.0"}})", false, "Load config success", false},
      {"member null", 200, R"({"androidReviewVersion": null})", false, "Load config success", false},
      {"server error", 500, ReviewDoc(version), false, "Load config error: HTTP/1.1 500 Internal Server Error", false},
      {"not found", 404, "", false, "Load config error: HTTP/1.1 404 Not Found", false},
      {"not JSON", 200, "<html>hello</html>", false, "Parse config error: ", true},
      {"empty body", 200, "", false, "Parse config error: ", true},
      {"not an object", 200, "[\"" + version + "\"]", false, "Parse config error: ", true},
      {"member of wrong type", 200, R"({"androidReviewVersion": 100})", false, "Parse config error: ", true},
      // Refused before a tree is built: a body of brackets would cost a hundred times its size.
      {"nested too deep", 200, "{\"a\": " + std::string(500000, '[') + std::string(500000, ']') + "}", false,
       "Parse config error: nested deeper than 64 levels", false},
      {"NUL and more after the document", 200, ReviewDoc(version) + std::string(1, '\0') + "garbage", false,
       "Parse config error: a NUL byte at byte ", true},
      {"body over 1 MiB", 200, "{\"androidReviewVersion\": \"" + version + "\", \"pad\": \"" +
                                   std::string(1100000, 'a') + "\"}",
       false, "Load config error: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // c refers into the vector, so the pointer difference is the row's index: the first row is
    // served at "/0", the second at "/1".
    const std::string path = std::string("/") + std::to_string(&c - cases.data());
    server.Add(path, {c.status, c.body, 0ms});
    Start(server.Url(path));
    ASSERT_TRUE(PacedUntil([&] { return StartupEnded(); }, 5.0)) << Dump();
    EXPECT_EQ(lines.front().text, "Load config");
    if (c.prefixOnly)
      EXPECT_TRUE(HasPrefix(c.logLine)) << Dump();
    else
      EXPECT_TRUE(Has(c.logLine)) << Dump();
    EXPECT_TRUE(Has(kDoneLine)) << Dump();
    EXPECT_EQ(Count(kAdsInitLine), 1);
    EXPECT_EQ(Has(kPgLine), c.inReview);
    EXPECT_EQ(AdsInReview(), c.inReview);
    // A failed attempt never pretends to have read a document.
    if (c.logLine != std::string("Load config success")) {
      EXPECT_FALSE(Has("Load config success"));
    }
    // Gives the next row a fresh environment. The checks for exactly one start of the ads and for
    // the first log line need a log that begins empty.
    TearDown();
    SetUp();
  }
}

// The optional tuning members reach the ads; any that is absent or unusable leaves exactly
// the scene's behaviour (and never spoils the rest of the document).
TEST_F(ConfigStartup, TuningMembersReachTheAdsOnlyWhenUsable) {
  using T = AdManager::InterstitialTuning;
  // An empty tuning expects no value to be passed on. The fields follow the order interval, first
  // level, first seconds, restart by a rewarded video.
  struct Case {
    const char* name;
    std::string body;
    T tuning;
  };
  // Each member is judged alone. In the last row an interval of -5 is dropped while the first
  // level of 3 still arrives. Types are strict: "90" is no interval, 2.5 no level and 1 no true.
  // Zero is refused for the interval and the level.
  const std::vector<Case> cases = {
      {"none", R"({"androidReviewVersion": ""})", {}},
      {"all", R"({"interstitialInterval": 90, "interstitialFirstLevel": 4, "interstitialFirstSeconds": 120.5,
                  "rewardedRestartsInterstitial": true})",
       {90.0f, 4, 120.5f, true}},
      {"wrong types", R"({"interstitialInterval": "90", "interstitialFirstLevel": 2.5, "interstitialFirstSeconds": [1],
                          "rewardedRestartsInterstitial": 1})",
       {}},
      {"out of range", R"({"interstitialInterval": 0, "interstitialFirstLevel": 0, "interstitialFirstSeconds": -1})", {}},
      {"null", R"({"interstitialInterval": null, "rewardedRestartsInterstitial": null})", {}},
      {"one good among bad", R"({"interstitialInterval": -5, "interstitialFirstLevel": 3})", {std::nullopt, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string("/t") + std::to_string(&c - cases.data());
    server.Add(path, {200, c.body, 0ms});
    Start(server.Url(path));
    ASSERT_TRUE(PacedUntil([&] { return StartupEnded(); }, 5.0)) << Dump();
    EXPECT_TRUE(Has("Load config success")) << Dump();
    AdManager* ads = AdManager::Instance();
    ASSERT_NE(ads, nullptr);
    const T& got = ads->Tuning();
    EXPECT_EQ(got.interval, c.tuning.interval);
    EXPECT_EQ(got.firstLevel, c.tuning.firstLevel);
    EXPECT_EQ(got.firstSeconds, c.tuning.firstSeconds);
    EXPECT_EQ(got.rewardedRestartsCountdown, c.tuning.rewardedRestartsCountdown);
    // Without a configured interval the scene's own delayShowInterstitial must hold; the "all" row
    // expects 90 instead.
    EXPECT_FLOAT_EQ(ads->InterstitialInterval(), c.tuning.interval.value_or(ads->delayShowInterstitial));
    TearDown();
    SetUp();
  }
}

// Blanks, tabs and line breaks count as no address. No request is made, so three frames are enough
// and nothing has to be waited for.
TEST_F(ConfigStartup, AnEmptyAddressStartsTheAdsInTheFirstFrames) {
  for (const char* url : {"", "   ", "\t\n"}) {
    SCOPED_TRACE(std::string("url '") + url + "'");
    Start(url);
    Frames(3);
    ExpectInOrder({"Load config", "Config url empty", kDoneLine, kAdsInitLine});
    EXPECT_FALSE(AdsInReview());
    TearDown();
    SetUp();
  }
}

TEST_F(ConfigStartup, AnUnreachableServerEndsAsALoadError) {
  std::string url;
  {
    LoopbackServer closed;  // a port that was free a moment ago and is closed now
    url = closed.Url("/config");
  }
  Start(url);
  ASSERT_TRUE(PacedUntil([&] { return StartupEnded(); }, 5.0)) << Dump();
  EXPECT_TRUE(HasPrefix("Load config error: ")) << Dump();
  // A refused connection ends the load as done; start-up does not sit out the 3 s.
  EXPECT_TRUE(Has(kDoneLine));
  EXPECT_FALSE(AdsInReview());
}

TEST_F(ConfigStartup, AnAnswerAfterOneSecondStartsTheAdsThenAndTheTimeOutChangesNothing) {
  server.Add("/slow", {200, ReviewDoc(engine::Application::version()), 1000ms});
  Start(server.Url("/slow"));
  ASSERT_TRUE(PacedUntil([&] { return StartupEnded(); }, 5.0)) << Dump();
  const services_test::TimedLine* done = Line(kDoneLine);
  ASSERT_NE(done, nullptr) << Dump();
  // The server delays in wall time while the line carries game time, so the lower bound leaves a
  // tenth of a second of slack under the 1 s delay.
  EXPECT_GT(done->time, 0.9);
  EXPECT_LT(done->time, 2.9);  // before the 3 s time-out, with room for a loaded machine
  EXPECT_TRUE(AdsInReview());
  // The 3 s action still fires; nothing starts a second time.
  Seconds(3.0);
  EXPECT_EQ(Count(kAdsInitLine), 1);
  EXPECT_FALSE(HasPrefix("isLoadConfigDone: False"));
  EXPECT_EQ(Count("Load config success"), 1);
}

TEST_F(ConfigStartup, AnAnswerAfterFiveSecondsComesTooLateForTheAds) {
  // 6 s: past the start-up's 3 s and past 5 s of silence, well within the HTTP client's 10 s.
  server.Add("/late", {200, ReviewDoc(engine::Application::version()), 6000ms});
  Start(server.Url("/late"));
  ASSERT_TRUE(PacedUntil([&] { return StartupEnded(); }, 5.0)) << Dump();
  const services_test::TimedLine* timeout = Line(kTimeoutLine);
  ASSERT_NE(timeout, nullptr) << Dump();
  // Game time: never before the 3 s action, and at most two frames after it (the start
  // routine sees the flag on its next check, one frame after the scene's first).
  EXPECT_GE(timeout->time, 3.0 - 1e-4);
  // Two frames plus half a frame for rounding: 3.0 + 2.5 / 60 is about 3.042 s.
  EXPECT_LE(timeout->time, 3.0 + 2.5 / 60.0);
  EXPECT_EQ(Count(kAdsInitLine), 1);
  EXPECT_FALSE(AdsInReview());
  // The late document is still read and kept, and nothing looks at it any more.
  ASSERT_TRUE(PacedUntil([&] { return Has("Load config success"); }, 9.0)) << Dump();
  ConfigManager* config = ConfigManager::Instance();
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->CurrentConfig().androidReviewVersion, engine::Application::version());
  // The manager now says in review while the ads do not: they were given the flag once, at the
  // time-out, and a later document does not change it.
  EXPECT_TRUE(config->IsInReview());
  Frames(10);
  EXPECT_FALSE(AdsInReview());
  EXPECT_FALSE(Has(kPgLine));
  EXPECT_EQ(Count(kAdsInitLine), 1);
}

TEST_F(ConfigStartup, ASecondStartSceneDoesNotRunStartUpAgain) {
  Start("");
  Frames(3);
  ASSERT_EQ(Count("Load config"), 1);
  engine::World::Get().LoadScene("ServicesStart");
  // At 60 frames a second this is about 3.3 s, past the 3 s action, so a second start-up would
  // have shown itself by either outcome.
  Frames(200);
  EXPECT_EQ(Count("Load config"), 1);
  EXPECT_EQ(Count(kAdsInitLine), 1);
}

}  // namespace
