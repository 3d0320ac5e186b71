// The studio's service, run in-process on a free loopback port and reached over real HTTP:
// what the collector keeps and refuses, the admin token's guard, the config's versions, and
// which answers cross origins.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>

#include "service.h"
#include "support/clickhouse_server.h"
#include "support/temp_dir.h"
#include "telemetry/batch.h"

namespace {

using nlohmann::json;
constexpr const char* kKey = "test-signing-key";
constexpr const char* kGameOrigin = "http://game.test:8000";

// windowBits of 31 is zlib's 15-bit window plus 16, which selects the gzip wrapper rather than the
// zlib one. A single deflate call with Z_FINISH is enough because the output buffer is sized by
// deflateBound, with some spare; total_out then trims the unused tail, which would otherwise
// follow the stream as zero bytes.
std::string Gzip(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The time is derived from the level, so level 4 is stamped 1700000000004, a value the day check
// further down relies on. The braces give the literals the same int64_t type as level and bumps.
telemetry::Event LevelEnd(const std::string& id, int64_t level, const std::string& result, int64_t bumps) {
  return {id, "s1", 1700000000000 + level, "level_end",
          {{"level", level}, {"result", result}, {"bumps", bumps}, {"taps", int64_t{9}}, {"seconds", 12.5},
           {"stars", int64_t{2}}, {"video", int64_t{0}}}};
}

// Returns the exact text to sign. Tests keep it in a variable because the signature covers these
// bytes, so the body posted and the text given to Signed must be the same string.
std::string BatchText(const std::string& install, std::vector<telemetry::Event> events) {
  return telemetry::EncodeBatch({install, std::move(events)});
}

// Each test gets a fresh data folder with a service on it. Calling StartService again inside a
// test acts as a restart: the folder stays, so what was written to it can be checked afterwards.
class StudioService : public ::testing::Test {
 protected:
  void SetUp() override { StartService(); }

  // The ASSERTs here only leave this function. A failure during SetUp makes gtest skip the test
  // body, but after a later call from within a test the body goes on.
  void StartService(double rate = 300) {
    // The old service must be gone before the new one opens the same data folder.
    service_.reset();
    studio::ServiceOptions o;
    // Port 0 lets the kernel pick a free port, so a restart usually lands on another one. That is
    // why the client is rebuilt from service_->port() below.
    o.port = 0;
    o.dataDir = dir_.File("studio");
    // Two keys are configured so that a batch signed with either can be tested; the gzip case uses
    // the second.
    o.keys = {kKey, "older-key"};
    o.origins = {kGameOrigin};
    o.eventsPerMinute = rate;
    o.storeUrl = StoreUrl();
    std::string error;
    service_ = studio::Service::Create(o, &error);
    ASSERT_TRUE(service_) << error;
    ASSERT_TRUE(service_->Start(&error)) << error;
    client_ = std::make_unique<httplib::Client>("127.0.0.1", service_->port());
  }

  virtual std::string StoreUrl() { return ""; }  // the default store: SQLite in the data folder

  // The content type stays application/json even for a gzip body; only the Content-Encoding header
  // given by the caller tells them apart.
  httplib::Result Post(const std::string& body, httplib::Headers headers = {}) {
    return client_->Post("/v1/events", headers, body, "application/json");
  }
  // Signs the text as it is before compression. A gzip case therefore signs the plain batch and
  // not the bytes that travel.
  httplib::Headers Signed(const std::string& text, const std::string& key = kKey) {
    return {{telemetry::kSignatureHeader, telemetry::SignBody(key, text)}};
  }
  // A set hides a row stored twice, so repeats are checked through the "stored" and "duplicates"
  // counts of the answer instead.
  std::set<std::string> StoredIds() {
    std::set<std::string> ids;
    for (const auto& r : service_->store().All()) ids.insert(r.eventId);
    return ids;
  }
  httplib::Headers Bearer() { return {{"Authorization", "Bearer " + service_->adminToken()}}; }

  // Members are destroyed in reverse order: the client first, then the service, and the folder
  // last, so the service never outlives its data folder.
  TempDir dir_;
  std::unique_ptr<studio::Service> service_;
  std::unique_ptr<httplib::Client> client_;
};

// The collector's cases once on each store: SQLite, and ClickHouse on a real server started
// for this program (one database per test).
class StudioServiceOnStores : public StudioService, public ::testing::WithParamInterface<std::string> {
 protected:
  // StartService asks for the URL each time, so on ClickHouse every start gets a new, numbered
  // database: the first ends in _0, the next in _1. A test on this fixture that restarts the
  // service would not find its earlier events there.
  std::string StoreUrl() override {
    if (GetParam() != "clickhouse") return "";
    // Being a function static, the server starts at the first ClickHouse test and is shared by the
    // later ones. The SQLite runs return above and never start it.
    static test_clickhouse::Server server;
    static int databases = 0;
    EXPECT_TRUE(server.ok()) << "clickhouse-server did not start (scripts/install-deps installs it)";
    return server.Url("studio_" + std::to_string(getpid()) + "_" + std::to_string(databases++));
  }
};
// The parameter doubles as the test's name suffix, so a new value may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(BothStores, StudioServiceOnStores, ::testing::Values("sqlite", "clickhouse"),
                         [](const auto& p) { return p.param; });

// The cases run in order against one store, and each expects what the earlier ones left behind.
// Moving or adding a case means adjusting storedAfter in those that follow.
TEST_P(StudioServiceOnStores, KeepsGoodBatchesOnceAndRefusesTheRestWhole) {
  const std::string good = BatchText("install-a", {{"e1", "s1", 1700000000000, "session_start", {}},
                                                   {"e2", "s1", 1700000000001, "level_start",
                                                    {{"level", int64_t{4}}, {"tiles", int64_t{11}}}},
                                                   LevelEnd("e3", 4, "win", 6)});
  // e3 is already stored by the first batch and e4 is new, so this one must answer one stored and
  // one duplicate.
  const std::string partly = BatchText("install-a", {LevelEnd("e3", 4, "win", 6), LevelEnd("e4", 5, "lose", 2)});
  // Despite its name this is the plain text. The gzip case compresses it when it is posted, and
  // the unknown-key case sends it as it is.
  const std::string zipped = BatchText("install-b", {LevelEnd("e5", 1, "win", 0)});
  // A valid event beside a bad one: the good one must not be kept either.
  const std::string unknown = BatchText("install-a", {LevelEnd("x1", 1, "win", 0), {"x2", "s1", 5, "level_skip", {}}});
  // The level is the string "4" where a number belongs; tiles is right, so the one wrong type must
  // be what refuses the batch.
  const std::string wrongType =
      R"({"v":1,"install":"install-a","events":[{"id":"x3","session":"s1","time":5,"name":"level_start","params":{"level":"4","tiles":11}}]})";
  std::string huge = BatchText("install-a", {LevelEnd("x4", 1, "win", 0)});
  // Blanks before the closing brace leave the JSON valid, and as many of them as the limit, plus
  // the batch itself, are sure to exceed it. They also compress to very little, so the gzip
  // variant tests the size after inflating.
  huge.insert(huge.size() - 1, std::string(telemetry::kMaxBatchBytes, ' '));
  std::vector<telemetry::Event> flood;
  // One event more than the default rate of 300, from an install with no earlier posts, so the
  // bucket is full and still too small. The whole batch is refused, not just the last event.
  for (int i = 0; i < 301; ++i) flood.push_back(LevelEnd("f" + std::to_string(i), 1, "win", 0));
  const std::string overRate = BatchText("install-flood", flood);

  // Most refusals have a single cause. The unsigned case has two, as its body also holds an
  // unknown event name: the expected 401 pins that the signature is checked before the content.
  struct Case {
    const char* what;
    std::string body;
    httplib::Headers headers;
    int status;
    const char* error;  // the refusal's "error", or nullptr for a 200
    std::set<std::string> storedAfter;
    // Refused cases leave these out, which makes them zero, and the loop doesn't look at them when
    // error is set.
    int64_t newRows, duplicates;
  } cases[] = {
      {"good", good, Signed(good), 200, nullptr, {"e1", "e2", "e3"}, 3, 0},
      {"repeated", good, Signed(good), 200, nullptr, {"e1", "e2", "e3"}, 0, 3},
      {"partly repeated", partly, Signed(partly), 200, nullptr, {"e1", "e2", "e3", "e4"}, 1, 1},
      {"gzip, signed by the older key", Gzip(zipped),
       {{"Content-Encoding", "gzip"}, {telemetry::kSignatureHeader, telemetry::SignBody("older-key", zipped)}}, 200,
       nullptr, {"e1", "e2", "e3", "e4", "e5"}, 1, 0},
      {"too big", huge, Signed(huge), 413, "too_big", {"e1", "e2", "e3", "e4", "e5"}},
      {"too big once inflated", Gzip(huge), {{"Content-Encoding", "gzip"}, {telemetry::kSignatureHeader, telemetry::SignBody(kKey, huge)}}, 413, "too_big",
       {"e1", "e2", "e3", "e4", "e5"}},
      {"unsigned", unknown, {}, 401, "unsigned", {"e1", "e2", "e3", "e4", "e5"}},
      {"wrong signature", partly, Signed(good), 403, "bad_signature", {"e1", "e2", "e3", "e4", "e5"}},
      {"unknown key", zipped, Signed(zipped, "not-our-key"), 403, "bad_signature", {"e1", "e2", "e3", "e4", "e5"}},
      {"bad JSON", "{\"v\":1,\"install\":", Signed("{\"v\":1,\"install\":"), 400, "malformed",
       {"e1", "e2", "e3", "e4", "e5"}},
      {"unknown name", unknown, Signed(unknown), 422, "unknown_event", {"e1", "e2", "e3", "e4", "e5"}},
      {"wrong type", wrongType, Signed(wrongType), 422, "wrong_parameter", {"e1", "e2", "e3", "e4", "e5"}},
      {"over the rate", overRate, Signed(overRate), 429, "rate_limited", {"e1", "e2", "e3", "e4", "e5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = Post(c.body, c.headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
    // With exceptions off, a body that isn't JSON gives a discarded value, which the is_object
    // check turns into a plain test failure.
    const json answer = json::parse(res->body, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << res->body;
    if (c.error) {
      EXPECT_EQ(answer.value("error", ""), c.error);
      EXPECT_FALSE(answer.value("message", "").empty());
    } else {
      // The default of -1 makes a missing count fail, even where zero is expected.
      EXPECT_EQ(answer.value("stored", -1), c.newRows);
      EXPECT_EQ(answer.value("duplicates", -1), c.duplicates);
    }
    if (c.status == 429) {
      EXPECT_FALSE(res->get_header_value("Retry-After").empty());
    }
    // Checked after refusals too: this is what shows that no part of a refused batch was kept.
    EXPECT_EQ(StoredIds(), c.storedAfter);
  }

  // The stored rows carry what the game sent, in their own columns, and no address.
  const auto rows = service_->store().All();
  const auto e3 = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.eventId == "e3"; });
  ASSERT_NE(e3, rows.end());
  EXPECT_EQ(e3->installId, "install-a");
  EXPECT_EQ(e3->sessionId, "s1");
  EXPECT_EQ(e3->name, "level_end");
  EXPECT_EQ(e3->level, 4);
  EXPECT_EQ(e3->result, "win");
  EXPECT_EQ(e3->bumps, 6);
  EXPECT_DOUBLE_EQ(e3->seconds, 12.5);
  // Days are whole 86400000 ms steps since the epoch: 1700000000004 falls in day 19675.
  EXPECT_EQ(e3->day, 1700000000004 / 86400000);
  EXPECT_EQ(e3->params.find("127.0.0.1"), std::string::npos);
}

TEST_F(StudioService, RateRefillsOverTimePerInstall) {
  StartService(60);  // one event a second per install
  std::vector<telemetry::Event> events;
  for (int i = 0; i < 60; ++i) events.push_back(LevelEnd("r" + std::to_string(i), 1, "win", 0));
  const std::string full = BatchText("install-r", events);
  ASSERT_EQ(Post(full, Signed(full))->status, 200);
  const std::string one = BatchText("install-r", {LevelEnd("r-next", 1, "win", 0)});
  EXPECT_EQ(Post(one, Signed(one))->status, 429);
  // Another install has a bucket of its own.
  const std::string other = BatchText("install-s", {LevelEnd("s-1", 1, "win", 0)});
  EXPECT_EQ(Post(other, Signed(other))->status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(Post(one, Signed(one))->status, 200);
}

TEST_F(StudioService, AdminPagesNeedTheToken) {
  const std::string token = service_->adminToken();
  EXPECT_EQ(token.size(), 64u);
  struct stat st {};
  ASSERT_EQ(stat(dir_.File("studio/admin-token").c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner and
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  for (const char* path : {"/", "/api/summary", "/api/config", "/api/events"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(client_->Get(path)->status, 401);
    // Dropping the first character and adding an x keeps the length at 64, so the refusal can't
    // come from the length alone.
    EXPECT_EQ(client_->Get(path, {{"Authorization", "Bearer " + token.substr(1) + "x"}})->status, 401);
    EXPECT_EQ(client_->Get(path, {{"Cookie", std::string(studio::kAdminCookie) + "=nope"}})->status, 401);
    EXPECT_EQ(client_->Get(path, Bearer())->status, 200);
  }
  EXPECT_EQ(client_->Get("/?token=wrong")->status, 401);
  // The right token in the address is exchanged for a cookie and a redirect; the cookie alone then
  // opens the page.
  auto once = client_->Get(("/?token=" + token).c_str());
  ASSERT_TRUE(once);
  EXPECT_EQ(once->status, 303);
  const std::string cookie = once->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  // Cuts "name=value; HttpOnly; ..." down to "name=value", the form a browser sends back.
  const std::string pair = cookie.substr(0, cookie.find(';'));
  auto page = client_->Get("/", {{"Cookie", pair}});
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("Hexodus studio"), std::string::npos);

  // Changes: the bearer header, or the cookie from the service's own origin only.
  const std::string self = "http://127.0.0.1:" + std::to_string(service_->port());
  const std::string doc = R"({"androidReviewVersion":"9.9.9"})";
  EXPECT_EQ(client_->Post("/api/config", doc, "application/json")->status, 401);
  // Here the cookie is valid but no Origin is sent, which is a 403, while the post above without
  // any credentials is a 401.
  EXPECT_EQ(client_->Post("/api/config", {{"Cookie", pair}}, doc, "application/json")->status, 403);
  EXPECT_EQ(client_->Post("/api/config", {{"Cookie", pair}, {"Origin", "http://evil.test"}}, doc, "application/json")->status,
            403);
  EXPECT_EQ(client_->Post("/api/config", {{"Cookie", pair}, {"Origin", self}}, doc, "application/json")->status, 200);
  EXPECT_EQ(client_->Post("/api/config", Bearer(), doc, "application/json")->status, 200);
  // The starting version plus the two accepted posts. The refused ones add nothing, and saving the
  // same document twice still makes two versions.
  EXPECT_EQ(service_->config().Versions().size(), 3u);

  // The token survives a restart, and the file keeps its mode.
  StartService();
  EXPECT_EQ(service_->adminToken(), token);
}

TEST_F(StudioService, ConfigKeepsEveryVersionAndRollsBack) {
  auto first = client_->Get("/config");
  ASSERT_EQ(first->status, 200);
  const std::string firstTag = first->get_header_value("ETag");
  EXPECT_FALSE(firstTag.empty());
  EXPECT_FALSE(first->get_header_value("Cache-Control").empty());
  // An unchanged tag answers 304; after the edit below the same old tag must get the full document
  // again.
  EXPECT_EQ(client_->Get("/config", {{"If-None-Match", firstTag}})->status, 304);

  const std::string edited = R"({"androidReviewVersion":"1.0.0","interstitialInterval":90})";
  auto saved = client_->Post("/api/config", Bearer(), edited, "application/json");
  ASSERT_EQ(saved->status, 200) << saved->body;
  auto now = client_->Get("/config");
  EXPECT_EQ(now->body, edited);
  EXPECT_NE(now->get_header_value("ETag"), firstTag);
  EXPECT_EQ(client_->Get("/config", {{"If-None-Match", firstTag}})->status, 200);

  // The last two are valid JSON but not objects, so parsing alone isn't enough to accept a config.
  for (const char* bad : {"not json", "[1,2]", "\"text\""}) {
    auto refused = client_->Post("/api/config", Bearer(), bad, "application/json");
    EXPECT_EQ(refused->status, 400) << bad;
  }
  EXPECT_EQ(client_->Get("/config")->body, edited);

  // A rollback adds a new version with the old body instead of deleting later ones. The count
  // therefore goes 1, 2, 3, and the listing, newest first, has the rollback at 0 and the edit at
  // 1.
  auto rolled = client_->Post("/api/config/rollback", Bearer(), R"({"version":1})", "application/json");
  ASSERT_EQ(rolled->status, 200) << rolled->body;
  EXPECT_EQ(client_->Get("/config")->body, first->body);
  EXPECT_EQ(client_->Post("/api/config/rollback", Bearer(), R"({"version":99})", "application/json")->status, 404);

  const json listing = json::parse(client_->Get("/api/config", Bearer())->body);
  ASSERT_EQ(listing["versions"].size(), 3u);
  EXPECT_EQ(listing["versions"][0]["note"], "rollback to 1");
  EXPECT_EQ(listing["versions"][1]["body"], edited);
  // The bound is in milliseconds; a time stored in seconds would be about a thousand times too
  // small and fail.
  EXPECT_GT(listing["versions"][1]["time"].get<int64_t>(), 1700000000000);

  // Versions outlive the process.
  StartService();
  EXPECT_EQ(client_->Get("/config")->body, first->body);
  EXPECT_EQ(service_->config().Versions().size(), 3u);
}

TEST_F(StudioService, AnswersCrossOriginOnlyForTheGamesEndpointsAndOrigins) {
  auto allowed = client_->Get("/config", {{"Origin", kGameOrigin}});
  EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Origin"), kGameOrigin);
  auto foreign = client_->Get("/config", {{"Origin", "http://other.test"}});
  EXPECT_FALSE(foreign->has_header("Access-Control-Allow-Origin"));

  auto preflight = client_->Options("/v1/events", {{"Origin", kGameOrigin}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(preflight->status, 204);
  // A browser sends the signed post only if the preflight's answer names the signature header.
  EXPECT_NE(preflight->get_header_value("Access-Control-Allow-Headers").find(telemetry::kSignatureHeader),
            std::string::npos);
  EXPECT_EQ(client_->Options("/v1/events", {{"Origin", "http://other.test"}})->status, 403);

  // Even the allowed origin with the right token gets no cross-origin header here, so a script on
  // the game's page can't read the admin answers.
  for (const char* path : {"/api/summary", "/api/config", "/"}) {
    SCOPED_TRACE(path);
    httplib::Headers h = Bearer();
    h.emplace("Origin", kGameOrigin);
    EXPECT_FALSE(client_->Get(path, h)->has_header("Access-Control-Allow-Origin"));
    EXPECT_FALSE(client_->Options(path, {{"Origin", kGameOrigin}})->has_header("Access-Control-Allow-Origin"));
  }
}

TEST_P(StudioServiceOnStores, DashboardFiguresComeFromTheStoredEvents) {
  // Two players: A wins 1 and 2 and loses 3; B wins 1, stops at 2. A returns the next day.
  const int64_t day0 = (studio::Today() - 10) * 86400000;
  auto start = [](std::string id, std::string session, int64_t t, int64_t level, int64_t tiles) {
    return telemetry::Event{id, session, t, "level_start", {{"level", level}, {"tiles", tiles}}};
  };
  auto end = [](std::string id, std::string session, int64_t t, int64_t level, std::string result, int64_t bumps,
                int64_t video) {
    return telemetry::Event{id, session, t, "level_end",
                            {{"level", level}, {"result", result}, {"bumps", bumps}, {"taps", int64_t{5}},
                             {"seconds", 3.0}, {"stars", int64_t{3}}, {"video", video}}};
  };
  // Ids b0 to b2 belong to player A's second session, a day later; player B's are c0 to c4. That
  // makes 6 + 5 = 11 events on the first day, 3 on the second and 14 in total.
  const std::string a = BatchText(
      "A", {{"a0", "sa", day0 + 1, "session_start", {}}, start("a1", "sa", day0 + 2, 1, 4),
            end("a2", "sa", day0 + 3, 1, "win", 2, 0), start("a3", "sa", day0 + 4, 2, 5),
            end("a4", "sa", day0 + 5, 2, "win", 0, 1), {"a5", "sa", day0 + 6, "interstitial_impression", {}},
            {"b0", "sa2", day0 + 86400000 + 1, "session_start", {}}, start("b1", "sa2", day0 + 86400000 + 2, 3, 6),
            end("b2", "sa2", day0 + 86400000 + 3, 3, "lose", 9, 0)});
  const std::string b = BatchText("B", {{"c0", "sb", day0 + 7, "session_start", {}}, start("c1", "sb", day0 + 8, 1, 4),
                                        end("c2", "sb", day0 + 9, 1, "win", 6, 0), start("c3", "sb", day0 + 10, 2, 5),
                                        {"c4", "sb", day0 + 11, "rewarded_impression", {}}});
  ASSERT_EQ(Post(a, Signed(a))->status, 200);
  ASSERT_EQ(Post(b, Signed(b))->status, 200);
  auto res = client_->Get("/api/summary", Bearer());
  ASSERT_EQ(res->status, 200);
  const json s = json::parse(res->body);
  ASSERT_EQ(s["days"].size(), 2u);
  EXPECT_EQ(s["days"][0]["players"], 2);
  EXPECT_EQ(s["days"][0]["sessions"], 2);
  EXPECT_EQ(s["days"][0]["events"], 11);
  EXPECT_EQ(s["days"][1]["players"], 1);
  EXPECT_EQ(s["retention"]["day1Cohort"], 2);
  // Only A comes back the day after, and nobody on the seventh day, though both players count in
  // each cohort.
  EXPECT_EQ(s["retention"]["day1Returned"], 1);
  EXPECT_EQ(s["retention"]["day7Cohort"], 2);
  EXPECT_EQ(s["retention"]["day7Returned"], 0);
  const json funnel = s["funnel"];
  ASSERT_EQ(funnel.size(), 3u);
  EXPECT_EQ(funnel[0], json({{"level", 1}, {"reached", 2}, {"won", 2}, {"lost", 0}, {"stopped", 0}}));
  EXPECT_EQ(funnel[1], json({{"level", 2}, {"reached", 2}, {"won", 1}, {"lost", 0}, {"stopped", 1}}));
  // A's loss counts as lost and also as stopped, since A never won level 3. In all three rows
  // stopped equals reached minus won.
  EXPECT_EQ(funnel[2], json({{"level", 3}, {"reached", 1}, {"won", 0}, {"lost", 1}, {"stopped", 1}}));
  // Level 1: bumps 2 and 6 over two wins on 4 tiles = 1 per tile. Level 2's one win came from
  // the video, which is no measure of the player.
  EXPECT_DOUBLE_EQ(s["levels"][0]["observed"].get<double>(), 1.0);
  // The funnel above still counts this win by video as won; only the level's own figures leave it
  // out and list it under videos.
  EXPECT_EQ(s["levels"][1]["wins"], 0);
  EXPECT_EQ(s["levels"][1]["videos"], 1);
  // Sessions sa, sa2 and sb: A's return counts as a session of its own.
  EXPECT_EQ(s["ads"]["sessions"], 3);
  EXPECT_EQ(s["ads"]["interstitials"], 1);
  EXPECT_EQ(s["ads"]["rewarded"], 1);
  EXPECT_EQ(s["totalEvents"], 14);
}

}  // namespace
