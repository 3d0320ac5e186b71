// The HTTP client against a real server on 127.0.0.1 (tests/support/http_server.py).
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/net.h"

// Runs the HTTP client against a local Python server that is started once for the whole suite and
// stopped at its end. Suite setup makes a certificate, spawns the server with pipes on its stdin
// and stdout, and reads the two port numbers it prints; Url and TlsUrl build addresses from them.
// Most checks go through Fetch, which starts a request and polls it until it is done, after which
// result, error, status and text are compared. The time-out and the client itself are global, so
// tests that change or shut them down must leave them usable for the next.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using engine::HttpRequest;
using engine::HttpResult;
using Clock = std::chrono::steady_clock;

constexpr const char* kJson = R"({"androidReviewVersion": "1.4.2"})";

// Polls like a frame routine would; returns the time it took.
std::chrono::milliseconds WaitDone(const HttpRequest& request, std::chrono::milliseconds limit) {
  // Reaching the limit is not reported: the caller must ask isDone() itself. A zero or negative
  // limit returns without sleeping, and a wait can overrun by about one sleep of 5 ms.
  auto start = Clock::now();
  while (!request.isDone() && Clock::now() - start < limit) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Makes failure messages show a word instead of a number. With no default case, compilers can warn
// when an enumerator is added and not handled here.
const char* Name(HttpResult r) {
  switch (r) {
    case HttpResult::InProgress: return "InProgress";
    case HttpResult::Success: return "Success";
    case HttpResult::ConnectionError: return "ConnectionError";
    case HttpResult::ProtocolError: return "ProtocolError";
    case HttpResult::DataProcessingError: return "DataProcessingError";
  }
  return "?";
}

// Holds a shorter total time-out for one scope. The destructor also runs when an ASSERT leaves the
// test early; setting 0 ends the override, which matters because another test measures the normal
// 10 s cap.
struct TimeoutForTest {
  explicit TimeoutForTest(std::chrono::milliseconds total) { engine::HttpSetTimeoutForTesting(total); }
  ~TimeoutForTest() { engine::HttpSetTimeoutForTesting(std::chrono::milliseconds(0)); }
};

// One server for the whole suite, with a self-signed certificate made at test time.
class HttpClient : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "hexodus-net-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs the string's own buffer. dir_ is set
    // only after success, which keeps teardown from removing a path that was never made.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::string cert = dir_ + "/cert.pem";
    std::string key = dir_ + "/key.pem";
    // The address is listed as a subject alternative name, so the certificate fits the host and
    // the TLS test fails over trust rather than over a wrong name.
    std::string openssl = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                          "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert +
                          "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(openssl.c_str()), 0) << "openssl could not make a certificate";

    // Index 0 is the read end and 1 the write end: the server reads from in and writes to out, the
    // test does the reverse.
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child must not keep the write end of its own stdin, or it would never see end of file
    // when the test closes its copy.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string script = std::string(HEXODUS_SOURCE_DIR) + "/tests/support/http_server.py";
    std::vector<std::string> args = {"python3", script, "--cert", cert, "--key", key};
    // Holds pointers into the strings of args, so args must stay unchanged until the spawn; the
    // list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawnp(&serverPid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // With this copy still open, read() below would not report end of file if the server died
    // early.
    close(out[1]);
    // Stored before the check on rc, so teardown can close it even when the spawn failed.
    serverStdin_ = in[1];
    ASSERT_EQ(rc, 0) << "cannot start python3";

    // The ports line, within a bounded time.
    std::string line;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      // Nothing came within 200 ms, so the loop goes round and looks at the deadline again; a
      // silent server cannot block it.
      if (poll(&p, 1, 200) <= 0) continue;
      char buffer[256];
      ssize_t n = read(out[0], buffer, sizeof buffer);
      // End of file or an error: the server is gone, and the incomplete line makes the port check
      // fail with its text.
      if (n <= 0) break;
      line.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    ASSERT_EQ(sscanf(line.c_str(), "PORTS %d %d", &httpPort_, &httpsPort_), 2) << "server said: " << line;
  }

  static void TearDownTestSuite() {
    // Done first, so that no request is still running when the server goes away.
    engine::HttpShutdown();
    if (serverStdin_ >= 0) close(serverStdin_);  // the server exits when its stdin closes
    if (serverPid_ > 0) {
      kill(serverPid_, SIGTERM);
      // Collects the exit status, without which the ended process would linger as a zombie.
      waitpid(serverPid_, nullptr, 0);
    }
    std::error_code ec;
    // The overload with an error code does not throw, so a failed cleanup cannot abort the test
    // program.
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  static std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(httpPort_) + path; }
  static std::string TlsUrl(const std::string& path) {
    return "https://127.0.0.1:" + std::to_string(httpsPort_) + path;
  }

  // Fetches and waits; fails the test if it does not end within `limit`.
  static std::shared_ptr<HttpRequest> Fetch(const std::string& url,
                                            std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    auto request = HttpRequest::Get(url);
    WaitDone(*request, limit);
    // Not an ASSERT, since those cannot be used in a function that returns a value. An unfinished
    // request is still handed back, with InProgress as its result.
    EXPECT_TRUE(request->isDone()) << url;
    return request;
  }

  static inline std::string dir_;
  // The start values -1 and empty mean "not created yet"; teardown tests for them, as setup may
  // have stopped half-way.
  static inline pid_t serverPid_ = -1;
  static inline int serverStdin_ = -1;
  static inline int httpPort_ = 0;
  static inline int httpsPort_ = 0;
};

TEST_F(HttpClient, ServesTheJsonBody) {
  // Five redirects are followed (/chain/4 makes five), a sixth is not: see the failures.
  for (const char* path : {"/json", "/redirect-json", "/chain/4"}) {
    auto request = Fetch(Url(path));
    EXPECT_EQ(request->result(), HttpResult::Success) << path << ": " << request->error();
    // The status is that of the last response, so the redirects before it do not show.
    EXPECT_EQ(request->status(), 200) << path;
    EXPECT_EQ(request->text(), kJson) << path;
    EXPECT_EQ(request->error(), "") << path;
  }
}

TEST_F(HttpClient, FailuresEndWithTheirResultAndErrorText) {
  struct Case {
    std::string path;
    HttpResult result;
    std::string error;  // exact text; empty: any non-empty text
    // Status of the last response received, even on failure: 302 where a redirect was not
    // followed, 200 where the headers were fine and the body was not.
    long status;
  };
  const Case cases[] = {
      {"/404", HttpResult::ProtocolError, "HTTP/1.1 404 Not Found", 404},
      {"/500", HttpResult::ProtocolError, "HTTP/1.1 500 Internal Server Error", 500},
      {"/400-empty", HttpResult::ProtocolError, "HTTP/1.1 400 Bad Request", 400},
      {"/chain/5", HttpResult::ConnectionError, "", 302},
      {"/loop", HttpResult::ConnectionError, "", 302},
      {"/bytes/7b22a2ff227d", HttpResult::DataProcessingError, "body is not valid UTF-8", 200},
      {"/size/1048577", HttpResult::DataProcessingError, "body is larger than 1 MiB", 200},
      {"/cut", HttpResult::ConnectionError, "", 200},
      {"/redirect-ftp", HttpResult::ConnectionError, "", 302},
  };
  for (const Case& c : cases) {
    auto request = Fetch(Url(c.path));
    EXPECT_EQ(Name(request->result()), std::string(Name(c.result))) << c.path << ": " << request->error();
    // Transport errors have no fixed wording here; it is enough that there is some text.
    if (c.error.empty())
      EXPECT_FALSE(request->error().empty()) << c.path;
    else
      EXPECT_EQ(request->error(), c.error) << c.path;
    EXPECT_EQ(request->text(), "") << c.path << ": no body on failure";
    EXPECT_EQ(request->status(), c.status) << c.path;
  }
}

TEST_F(HttpClient, BodiesMustBeStrictUtf8) {
  struct Case {
    std::string hex;
    bool valid;
  };
  const Case cases[] = {
      {"", true},           {"68c3a96c6c6f", true},  // héllo
      {"e29c93", true},     {"f09f9880", true},      // ✓, an emoji
      {"efbbbf7b7d", true},                          // byte-order mark, then {}
      {"c0af", false},      {"e080af", false},       // overlong forms
      {"eda080", false},                             // a surrogate
      {"f4908080", false},                           // beyond U+10FFFF
      {"e29c", false},      {"80", false},  {"fe", false},
  };
  for (const Case& c : cases) {
    auto request = Fetch(Url("/bytes/" + c.hex));
    if (c.valid) {
      EXPECT_EQ(request->result(), HttpResult::Success) << c.hex << ": " << request->error();
      // Built from the same hex the server was asked for, so the text must match byte for byte; a
      // byte-order mark has to be kept.
      std::string expected;
      // Takes two digits at a time, so "c3" becomes the byte 195. Writing i + 1 < size() keeps the
      // empty case right, where size() - 1 would wrap round to a huge number.
      for (size_t i = 0; i + 1 < c.hex.size(); i += 2)
        expected.push_back(static_cast<char>(std::stoi(c.hex.substr(i, 2), nullptr, 16)));
      EXPECT_EQ(request->text(), expected) << c.hex;
    } else {
      EXPECT_EQ(request->result(), HttpResult::DataProcessingError) << c.hex;
    }
  }
  // The limit is inclusive: 1048576 bytes pass here, while the failure cases refuse 1048577.
  EXPECT_EQ(Fetch(Url("/size/1048576"))->text().size(), HttpRequest::kMaxBodyBytes) << "exactly 1 MiB is fine";
}

TEST_F(HttpClient, TenMegabyteBodyEndsTheRequestBeforeItIsRead) {
  for (const char* route : {"big", "big-stream"}) {
    auto request = Fetch(Url(std::string("/") + route));
    EXPECT_EQ(request->result(), HttpResult::DataProcessingError) << route << ": " << request->error();
    EXPECT_EQ(request->error(), "body is larger than 1 MiB") << route;
    EXPECT_EQ(request->text(), "") << route;

    // The server tells how far it got before the client hung up.
    nlohmann::json stats;
    // The server may notice the hang-up only after the client's request has ended, so its numbers
    // are asked for repeatedly.
    auto deadline = Clock::now() + std::chrono::seconds(10);
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      stats = nlohmann::json::parse(Fetch(Url(std::string("/stats/") + route))->text(), nullptr, false);
    } while (!stats.value("done", false) && Clock::now() < deadline);
    EXPECT_TRUE(stats.value("done", false)) << route << ": " << stats.dump();
    // The fallback is the failing value, so a missing key cannot pass as an interrupted transfer.
    EXPECT_FALSE(stats.value("complete", true)) << route << ": the whole body was sent";
    // The bound is well above 1 MiB because data already in socket buffers counts as sent although
    // the client never read it.
    EXPECT_LT(stats.value("sent", 0), 5'000'000) << route;
  }
}

TEST_F(HttpClient, SilentAndTricklingServersEndByTheTimeout) {
  // Set before the requests start, so that both run under the 2 s cap.
  TimeoutForTest timeout(std::chrono::seconds(2));
  auto silent = HttpRequest::Get(Url("/hang"));
  auto trickle = HttpRequest::Get(Url("/trickle"));
  auto waited = WaitDone(*silent, std::chrono::seconds(8));
  // The requests run side by side and share one budget of 8 s: if the first wait took 2 s, the
  // second may take 6.
  WaitDone(*trickle, std::chrono::seconds(8) - waited);
  auto total = std::chrono::duration_cast<std::chrono::milliseconds>(waited);
  for (auto* request : {silent.get(), trickle.get()}) {
    ASSERT_TRUE(request->isDone()) << request->url();
    EXPECT_EQ(request->result(), HttpResult::ConnectionError) << request->url() << ": " << request->error();
    EXPECT_FALSE(request->error().empty());
  }
  // Measures the wait for the silent server only. The bound lies under the 2 s cap to leave room
  // for timing slack.
  EXPECT_GE(total.count(), 1500) << "ended before the time-out";
}

// A server may think before it answers: one that stays silent for 6.5 s is still read, while
// the total cap of 10 s still ends one that never answers.
TEST_F(HttpClient, ASlowAnswerWithinTheTotalCapIsRead) {
  const auto start = Clock::now();
  auto late = HttpRequest::Get(Url("/late/6500"));
  // Started along with the late one, so both times count from the same start and the test lasts
  // about 10 s, not 17.
  auto silent = HttpRequest::Get(Url("/hang"));
  WaitDone(*late, std::chrono::seconds(20));
  const auto lateMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  WaitDone(*silent, std::chrono::seconds(20));
  const auto silentMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  ASSERT_TRUE(late->isDone());
  EXPECT_EQ(late->result(), HttpResult::Success) << Name(late->result()) << ": " << late->error();
  EXPECT_EQ(late->text(), kJson);
  EXPECT_GE(lateMs, 6400);
  ASSERT_TRUE(silent->isDone());
  EXPECT_EQ(silent->result(), HttpResult::ConnectionError) << silent->error();
  EXPECT_GE(silentMs, 9500) << "ended before the 10 s cap";
  // Generous, so that a busy machine does not fail the test, yet below the 20 s at which WaitDone
  // gives up.
  EXPECT_LT(silentMs, 16000) << "the 10 s cap did not end it";
}

TEST_F(HttpClient, SelfSignedCertificateIsRefused) {
  auto request = Fetch(TlsUrl("/json"));
  EXPECT_EQ(request->result(), HttpResult::ConnectionError) << request->error();
  // Checks the reason as well, since a server that was simply unreachable would also give
  // ConnectionError.
  EXPECT_NE(request->error().find("certificate"), std::string::npos) << request->error();
  EXPECT_EQ(request->text(), "");
}

TEST_F(HttpClient, ShutdownAbortsAHangingRequestWithinASecond) {
  auto request = HttpRequest::Get(Url("/hang"));
  // Gives the request time to get under way, so that the shutdown has something to abort.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(request->isDone());
  EXPECT_EQ(request->result(), HttpResult::InProgress);
  EXPECT_EQ(request->text(), "");
  EXPECT_EQ(request->status(), 0);

  auto start = Clock::now();
  engine::HttpShutdown();
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  EXPECT_LT(took.count(), 1000);
  // Checked without waiting again: by the time HttpShutdown returns, the request must already have
  // ended.
  ASSERT_TRUE(request->isDone());
  EXPECT_EQ(request->result(), HttpResult::ConnectionError);
  EXPECT_EQ(request->error(), "Request aborted");

  EXPECT_EQ(Fetch(Url("/json"))->text(), kJson) << "requests work again after a shutdown";
}

TEST_F(HttpClient, BadUrlsEndAsConnectionErrors) {
  // Covers malformed addresses, schemes other than HTTP and a port where no server is expected.
  // The last entry holds a NUL: the length 6 keeps it and the five characters after it. Cut at the
  // NUL, it would be the valid /json address and succeed, so the expected failure shows that the
  // whole string is looked at.
  const std::vector<std::string> urls = {
      "",
      "not a url",
      "http://",
      "http://[::1",
      "ftp://127.0.0.1:1/x",
      "file:///etc/hostname",
      "gopher://127.0.0.1:1/",
      "http://127.0.0.1:1/",
      Url("/json") + std::string("\0/evil", 6),
  };
  for (const std::string& url : urls) {
    auto request = Fetch(url, std::chrono::seconds(10));
    EXPECT_EQ(request->result(), HttpResult::ConnectionError) << url << ": " << request->error();
    EXPECT_FALSE(request->error().empty()) << url;
    EXPECT_EQ(request->text(), "") << url;
  }
}

}  // namespace
