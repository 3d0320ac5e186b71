// Analytics: the local event store (its tables and typed parameters), the start-up check of
// FirebaseManager and the guards on its reports, Tracking, and Analytics.GameEnd.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "BaseLibs/FirebaseManager.h"
#include "BaseLibs/Tracking.h"
#include "Scripts/support/Analytics.h"
#include "sdk/analytics_store.h"
#include "support/services_env.h"

namespace {

using sdk::AnalyticsParameter;
using sdk::AnalyticsStore;
using sdk::StoredEvent;
using services_test::ServicesEnv;

// Tests send events through the game's reporting code or straight to the store, then read them
// back from the SQLite file in the test's own folder. Reports through FirebaseManager and Tracking
// are dropped until the start-up check has succeeded, while GameEnd is not held back, so it
// matters whether a call stands before or after CheckDone. MakeFirebase starts the check by
// loading a scene and must come before anything that uses the firebase pointer.
class AnalyticsEvents : public ServicesEnv {
 protected:
  std::string StorePath() const { return dir + "/" + AnalyticsStore::kFileName; }
  std::vector<StoredEvent> Events() const {
    std::string error;
    // A store that cannot be read gives an empty list and its error text is dropped, so tests
    // check the number of events before they index into it.
    auto events = AnalyticsStore::ReadEvents(StorePath(), &error);
    return events ? *events : std::vector<StoredEvent>{};
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : Events()) names.push_back(e.name);
    return names;
  }
  FirebaseManager* MakeFirebase() {
    engine::World::Get().RegisterScene("AnalyticsTest", [this](engine::Scene& s) {
      firebase = s.CreateGameObject("FirebaseManager")->AddComponent<FirebaseManager>();
    });
    engine::World::Get().LoadSceneNow("AnalyticsTest");
    return firebase;
  }
  bool CheckDone() {
    // Either outcome ends the wait: the manager is initialized, or the failure has been logged. A
    // failed check therefore does not use up the 3 s, and false means that neither happened in
    // time.
    return PacedUntil([&] { return firebase->IsInitialized() || HasPrefix("Could not resolve"); }, 3.0);
  }

  FirebaseManager* firebase = nullptr;
};

TEST_F(AnalyticsEvents, GameEndKeepsLevelAsInt64AndResultAsStringInOrder) {
  Analytics::GameEnd(7, "win");
  // The largest 32-bit int, to show that the level reaches the 64-bit column unchanged.
  Analytics::GameEnd(2147483647, "lose");
  const auto events = Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "game_end");
  EXPECT_EQ(events[0].parameters, (std::vector<AnalyticsParameter>{AnalyticsParameter::Int("level", 7),
                                                                    AnalyticsParameter::String("result", "win")}));
  EXPECT_EQ(events[1].parameters[0], AnalyticsParameter::Int("level", 2147483647));
  EXPECT_EQ(events[1].parameters[1], AnalyticsParameter::String("result", "lose"));
  EXPECT_GT(events[0].timeMs, 0);

  // The tables as another reader sees them: one typed column per kind.
  sqlite3* db = nullptr;
  // Opened read-only, so a missing file fails here instead of being created empty.
  ASSERT_EQ(sqlite3_open_v2(StorePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // The join gives one row per parameter, and an event without parameters would give none. SQL
  // promises no row order by itself, hence the sort by event and then by position. The names int
  // and real are quoted because they are also type names.
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT e.name, p.position, p.name, p.kind, p.text, p.\"int\", p.\"real\" "
                               "FROM events e JOIN params p ON p.event_id = e.id ORDER BY e.id, p.position",
                               -1, &st, nullptr),
            SQLITE_OK);
  std::vector<std::string> rows;
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < 7; ++c) {
      // SQLite turns numbers into text here and returns null for an SQL NULL. The text is only
      // valid until the next step, so it is copied into the row at once.
      const unsigned char* t = sqlite3_column_text(st, c);
      row += (t ? reinterpret_cast<const char*>(t) : "NULL") + std::string(c < 6 ? "|" : "");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  // Each event fills two rows, its positions start again at 0, and just one of the three value
  // columns is set in each row.
  EXPECT_EQ(rows, (std::vector<std::string>{"game_end|0|level|int|NULL|7|NULL", "game_end|1|result|string|win|NULL|NULL",
                                            "game_end|0|level|int|NULL|2147483647|NULL",
                                            "game_end|1|result|string|lose|NULL|NULL"}));
}

TEST_F(AnalyticsEvents, NamesAndValuesAreStoredVerbatim) {
  // Pasted into an SQL statement, this text would end the string literal and drop the table. It
  // survives only if names and values are bound as parameters.
  const std::string tricky = "x'); DROP TABLE events; --";
  // The integer is -(2^53 + 1), which a double cannot hold: passed through one it would come back
  // ending in 992. 0.125 is exact in binary, so plain equality works for it, and the two escaped
  // bytes are one UTF-8 letter.
  AnalyticsStore::LogEvent(tricky, {AnalyticsParameter::String(tricky, "it's \"quoted\" \xc3\xa9"),
                                    AnalyticsParameter::Double("value", 0.125),
                                    AnalyticsParameter::Int("big", -9007199254740993LL)});
  const auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, tricky);
  EXPECT_EQ(events[0].parameters,
            (std::vector<AnalyticsParameter>{AnalyticsParameter::String(tricky, "it's \"quoted\" \xc3\xa9"),
                                             AnalyticsParameter::Double("value", 0.125),
                                             AnalyticsParameter::Int("big", -9007199254740993LL)}));
}

TEST_F(AnalyticsEvents, TheCollectionSwitchDropsEventsWhileOff) {
  AnalyticsStore::SetAnalyticsCollectionEnabled(false);
  Analytics::GameEnd(1, "win");
  // Events sent while the switch is off are lost, not queued: turning it on again does not bring
  // level 1 back.
  AnalyticsStore::SetAnalyticsCollectionEnabled(true);
  Analytics::GameEnd(2, "win");
  const auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].parameters[0], AnalyticsParameter::Int("level", 2));
}

TEST_F(AnalyticsEvents, ASuccessfulCheckEnablesTheGuardedReports) {
  MakeFirebase();
  // Before the check completes: the guarded paths drop, GameEnd does not.
  firebase->LogEvent("early");
  firebase->LogAdRevenue("banner", "unit", 0.5);
  BaseLibs::Tracking::InterstitialImpression();
  Analytics::GameEnd(3, "win");
  // The check has not completed yet, so the three guarded reports above were made too early, and
  // none of them appears in the list below.
  EXPECT_FALSE(firebase->IsInitialized());
  ASSERT_TRUE(CheckDone()) << Dump();
  EXPECT_TRUE(firebase->IsInitialized());
  EXPECT_EQ(firebase->DependencyStatus(), sdk::DependencyStatus::Available);
  EXPECT_EQ(Count("InitializeFirebase"), 1);
  EXPECT_TRUE(AnalyticsStore::analyticsCollectionEnabled());

  firebase->LogEvent("empty");
  // The keys are given out of alphabetical order to show that parameters keep the order of the
  // call.
  firebase->LogEvent("two", {{"b", "2"}, {"a", "1"}});
  firebase->LogAdRevenue("interstitial", "ca-unit", 0.25);
  BaseLibs::Tracking::InterstitialImpression();
  // Read once, after all reports. Index 0 is the GameEnd sent before the check finished, so the
  // indexes below are one higher than the order of events after the check.
  const auto events = Events();
  // The session's start is reported once the check has succeeded, before anything after it.
  ASSERT_EQ(Names(), (std::vector<std::string>{"game_end", "session_start", "empty", "two", "ad_impression",
                                               "interstitial_impression"}));
  EXPECT_TRUE(events[1].parameters.empty());
  EXPECT_TRUE(events[2].parameters.empty());
  EXPECT_EQ(events[3].parameters,
            (std::vector<AnalyticsParameter>{AnalyticsParameter::String("b", "2"), AnalyticsParameter::String("a", "1")}));
  // The caller supplies only the format, the unit and the value; platform, source and currency are
  // filled in by the manager.
  EXPECT_EQ(events[4].parameters,
            (std::vector<AnalyticsParameter>{
                AnalyticsParameter::String("ad_platform", "Admob"), AnalyticsParameter::String("ad_source", "Admob"),
                AnalyticsParameter::String("ad_unit_name", "ca-unit"),
                AnalyticsParameter::String("ad_format", "interstitial"), AnalyticsParameter::Double("value", 0.25),
                AnalyticsParameter::String("currency", "USD")}));
  EXPECT_TRUE(events[5].parameters.empty());
}

TEST_F(AnalyticsEvents, AStoreThatCannotBeOpenedFailsTheCheckOnce) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> spoil;
    const char* status;
  };
  // SQLite opens a file without reading it, so the 4096 bytes of text are only refused once the
  // header is read. A folder cannot be opened as a database at all. The two failures therefore end
  // in different statuses.
  const std::vector<Case> cases = {
      {"not a database",
       [](const std::string& path) { std::ofstream(path) << std::string(4096, 'x'); }, "UnavailableInvalid"},
      {"a folder in its place", [](const std::string& path) { std::filesystem::create_directories(path); },
       "UnavailablePermission"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The path is spoiled before the manager exists, because loading its scene starts the check.
    c.spoil(StorePath());
    MakeFirebase();
    ASSERT_TRUE(CheckDone()) << Dump();
    EXPECT_FALSE(firebase->IsInitialized());
    int failures = 0;
    for (const auto& l : lines)
      if (l.text.rfind("Could not resolve all Firebase dependencies: ", 0) == 0) {
        ++failures;
        EXPECT_EQ(l.level, engine::LogLevel::Error);
        // The line ends with the name of the status, which tells the two failures apart.
        EXPECT_EQ(l.text, std::string("Could not resolve all Firebase dependencies: ") + c.status);
      }
    EXPECT_EQ(failures, 1);
    // Guarded reports: nothing sent, nothing logged.
    const size_t before = lines.size();
    firebase->LogAdRevenue("banner", "unit", 1.0);
    firebase->LogEvent("x", {{"k", "v"}});
    BaseLibs::Tracking::InterstitialImpression();
    // A report after a failed check has to stay quiet, or each ad shown would add another log
    // line.
    EXPECT_EQ(lines.size(), before);
    // More frames give a late initialization the chance to show itself.
    Frames(5);
    EXPECT_FALSE(HasPrefix("InitializeFirebase"));
    TearDown();
    SetUp();
  }
}

// A FIFO named like the store's journal is never opened: SQLite would wait in it for a
// writer, with the store's lock held and the frame thread waiting behind it.
TEST_F(AnalyticsEvents, AFifoNamedLikeTheJournalDoesNotBlockTheCheck) {
  for (const char* suffix : {"-journal", "-wal"}) {
    SCOPED_TRACE(suffix);
    // A store with something in it: only then does SQLite look for a journal to roll back.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(StorePath().c_str(), &db), SQLITE_OK);
    // Creating a table writes the first pages; until then the file is empty and SQLite has no
    // reason to look for a journal.
    sqlite3_exec(db, "CREATE TABLE scratch(x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // The FIFO is made only after the connection is closed. Had it been there earlier, the CREATE
    // TABLE above could have met it itself.
    ASSERT_EQ(mkfifo((StorePath() + suffix).c_str(), 0644), 0);
    MakeFirebase();
    ASSERT_TRUE(CheckDone()) << Dump();
    // Writing an event needs a journal too, so this path must not block either. The test is passed
    // by coming back from these calls; whether the event was stored is not checked.
    firebase->LogEvent("after_check", {{"k", "v"}});
    Frames(5);
    TearDown();
    SetUp();
  }
}

}  // namespace
