/*
 * Simulates players on the board model and delivers their events, by signed HTTP posts or as rows
 * in a file. Run loads the levels, deals the players out to threads and lets each thread take one
 * batch at a time from its players. A Player produces batches only on demand, a Sender retries
 * each one until it is answered or given up, and a Tally adds up what was accepted. Threads share
 * the options, the catalogue, the output files and a barrier that keeps them on the same day; the
 * tallies are merged once they have joined.
 */
#include "fleet/fleet.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>
#include <barrier>
#include <thread>
#include <utility>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "levels/board.h"
#include "store/clickhouse/clickhouse_event_store.h"
#include "store/event_store.h"
#include "levels/level_file.h"
#include "telemetry/batch.h"
#include "telemetry/schema.h"

namespace studio::fleet {

namespace {

using Clock = std::chrono::steady_clock;
using telemetry::Event;

// Two draws give 128 bits, written as 32 hex digits with the lowest four bits of each draw first.
std::string RandomId(std::mt19937_64& rng) {
  static const char* hex = "0123456789abcdef";
  std::string s(32, '0');
  uint64_t a = rng(), b = rng();
  for (int i = 0; i < 16; ++i) s[i] = hex[(a >> (4 * i)) & 15];
  for (int i = 0; i < 16; ++i) s[16 + i] = hex[(b >> (4 * i)) & 15];
  return s;
}

// The top 53 bits scaled by 2^-53 fill a double's precision exactly, so the result can be 0 but
// never 1.
double Uniform(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }

// One install, played lazily: a session is simulated when the one before has been sent.
class Player {
 public:
  // Mixing the index into the seed gives each player its own random stream, so what it plays does
  // not depend on the thread count. The order of draws is part of that: another draw added here or
  // later changes everything after it for the same seed. Event ids come from the same stream, so a
  // repeated run with the same options makes the same ids.
  Player(uint32_t index, uint64_t seed, const Options& o, const std::vector<levels::Level>& catalogue)
      : index_(index), rng_(seed ^ (0x9e3779b97f4a7c15ULL * (index + 1))), options_(&o), catalogue_(&catalogue) {
    install_ = RandomId(rng_);
    skill_ = Uniform(rng_);
    day_ = static_cast<int>(rng_() % static_cast<uint64_t>(std::max(1, o.days)));
  }

  uint32_t index() const { return index_; }
  const std::string& install() const { return install_; }
  // The day the player lives next, and whether a batch from the days lived is still unsent.
  int day() const { return day_; }
  // Run asks this before holding a player back: a batch from a day already lived may go at once,
  // while living a new day has to wait for the calendar.
  bool holdsBatch() const { return !ready_.empty(); }

  // The next batch to send; false once the player has quit or the days are over.
  bool NextBatch(std::vector<Event>* batch) {
    // One day may leave nothing ready, as when flushSeconds is 0 and the batch is not yet full;
    // the loop then plays further days until a batch is complete or the player is done.
    while (ready_.empty()) {
      if (done_) return false;
      PlayDay();
    }
    *batch = std::move(ready_.front());
    ready_.pop_front();
    return true;
  }

 private:
  void PlayDay() {
    // Out of days or out of levels. The last Flush moves a part-filled batch to ready_, so
    // NextBatch still hands it out before it reports the end.
    if (day_ >= options_->days || highest_ >= static_cast<int>(catalogue_->size())) {
      done_ = true;
      Flush(0);
      return;
    }
    // One to three sessions: a second comes on one day in three, another on one in seven,
    // independently.
    const int sessions = 1 + static_cast<int>(rng_() % 3 == 0) + static_cast<int>(rng_() % 7 == 0);
    double clock = 6 * 3600 + Uniform(rng_) * 10 * 3600;  // seconds into the day
    for (int s = 0; s < sessions && highest_ < static_cast<int>(catalogue_->size()); ++s) {
      PlaySession(clock);
      clock += 1800 + Uniform(rng_) * 3 * 3600;
      if (clock > 86000) break;
    }
    // Careful players keep coming back longer; a day off now and then.
    const double quit = 0.28 - 0.2 * skill_;
    // The chance to quit after a day falls from 0.28 at skill 0 through 0.18 at skill 0.5 to
    // nearly 0.08 at the top.
    if (Uniform(rng_) < quit) {
      done_ = true;
      Flush(0);
      return;
    }
    // Usually the next day; three times in ten, one to three days are skipped, so day_ grows by 2
    // to 4.
    day_ += 1 + (Uniform(rng_) < 0.3 ? static_cast<int>(rng_() % 3) + 1 : 0);
  }

  void Add(double clock, std::string_view name, std::vector<telemetry::Param> params) {
    Event e;
    e.id = RandomId(rng_);
    e.session = session_;
    // Only the stamp is folded onto day 0; day_ itself still advances and still ends the player's
    // life at options_->days.
    const int64_t day = options_->oneDay ? 0 : day_;
    // A session can run past midnight, so the clock is capped to keep its events in the day they
    // belong to. Events beyond the cap share one time stamp.
    e.timeMs = (options_->firstDay + day) * 86400000LL + static_cast<int64_t>(std::min(clock, 86399.0) * 1000);
    e.name = std::string(name);
    e.params = std::move(params);
    pending_.push_back(std::move(e));
    // The age is looked at only when an event arrives, and that event joins the batch it closes:
    // with 20 seconds, events at 0, 1.5 and 25 leave together.
    const bool timeUp = options_->flushSeconds > 0 && clock - pendingSince_ >= options_->flushSeconds;
    if (static_cast<int>(pending_.size()) >= options_->batchEvents || timeUp) Flush(clock);
  }

  // Restarts the batch's age even when there was nothing to move. The clear() after the move
  // matters, since a moved-from vector has no promised contents.
  void Flush(double clock) {
    if (!pending_.empty()) ready_.push_back(std::move(pending_));
    pending_.clear();
    pendingSince_ = clock;
  }

  // The clock is a reference, so time spent here pushes back the player's next session in PlayDay.
  void PlaySession(double& clock) {
    session_ = RandomId(rng_);
    pendingSince_ = clock;
    Add(clock, telemetry::names::kSessionStart, {});
    // One to six tries, not levels: a loss leaves highest_ alone, so the next try is at the same
    // level.
    const int levels = 1 + static_cast<int>(rng_() % 6);
    for (int l = 0; l < levels && highest_ < static_cast<int>(catalogue_->size()); ++l) {
      const bool won = PlayLevel(clock);
      if (!won && Uniform(rng_) < 0.3) break;
    }
    if (options_->flushSeconds > 0) Flush(clock);  // the game sends what it holds when it is paused or quits
  }

  // One try at the next level; true when won.
  bool PlayLevel(double& clock) {
    // highest_ counts the levels won and so is also the catalogue index of the next one; the
    // number reported is one more.
    const int64_t number = highest_ + 1;
    levels::Board board((*catalogue_)[static_cast<size_t>(highest_)]);
    const int64_t tiles = board.TilesOnBoard();
    Add(clock, telemetry::names::kLevelStart, {{"level", number}, {"tiles", tiles}});
    clock += 1.5;
    // Bumps the player puts up with. With 20 tiles and skill 0.5 this is 20 * 3 + 3 = 63, so the
    // 64th bump ends the try.
    const int patience = static_cast<int>(tiles * (1 + 4 * skill_)) + 3;
    int64_t bumps = 0, taps = 0;
    std::vector<int> on, free;
    while (board.TilesOnBoard() > 0 && bumps <= patience) {
      on.clear();
      free.clear();
      for (int id = 0; id < board.CellCount(); ++id)
        if (board.HasTile(id)) on.push_back(id);
      // Relies on the loop condition: while tiles remain, `on` has an entry, and an empty list
      // would make this a modulo by zero.
      int pick = on[rng_() % on.size()];
      // With probability skill_ the player looks for a tile that can move. Otherwise, or when none
      // can, the random pick stands, and that may happen to be a free tile too.
      if (Uniform(rng_) < skill_) {
        for (int id : on)
          if (board.CanMove(id)) free.push_back(id);
        if (!free.empty()) pick = free[rng_() % free.size()];
      }
      ++taps;
      if (!board.Tap(pick)) ++bumps;
      clock += 0.4 + (1 - skill_) * 0.8 + Uniform(rng_) * 0.6;
    }
    bool won = board.TilesOnBoard() == 0;
    int64_t video = 0;
    if (!won && Uniform(rng_) < 0.35) {  // stuck: the hint's video solves it
      clock += 30;
      Add(clock, telemetry::names::kRewardedImpression, {});
      video = 1;
      won = true;
    }
    // No stars for a loss and one for a win by video. Otherwise bumps decide, with integer
    // division: on 9 tiles, 4 bumps still earn two stars and 5 earn one.
    const int64_t stars = !won ? 0 : video ? 1 : bumps == 0 ? 3 : bumps <= tiles / 2 ? 2 : 1;
    // Uses the mean 0.3 for the random part of each tap's time, so it is close to the clock's
    // advance but not equal. Skill 0.5 and 10 taps give 10 * 1.1 = 11 seconds.
    const double seconds = std::round(taps * (0.4 + (1 - skill_) * 0.8 + 0.3) * 100) / 100;
    const std::string result = won ? "win" : "lose";
    // Tally::Add finds level, result, bumps and video by these names, and reads the numbers as
    // int64_t only; a changed name or type here would silently count as 0 there.
    Add(clock, telemetry::names::kLevelEnd,
        {{"level", number}, {"result", result}, {"bumps", bumps}, {"taps", taps}, {"seconds", seconds},
         {"stars", stars}, {"video", video}});
    Add(clock, telemetry::names::kGameEnd, {{"level", number}, {"result", result}});
    if (won) ++highest_;
    // Counts tries, won or lost, and carries over from one session or day to the next.
    if (++sinceInterstitial_ >= 3) {  // the end screen's interstitial, every few levels
      clock += 15;
      Add(clock, telemetry::names::kInterstitialImpression, {});
      sinceInterstitial_ = 0;
    }
    clock += 3;
    return won;
  }

  uint32_t index_;
  std::mt19937_64 rng_;
  // Pointers, not references, so that a Player can be move-assigned, which Run does to close gaps
  // in its list. Both targets must outlive the player.
  const Options* options_;
  const std::vector<levels::Level>* catalogue_;
  std::string install_;
  std::string session_;
  double skill_ = 0;
  int day_ = 0;
  int highest_ = 0;
  int sinceInterstitial_ = 0;
  // No more days will be played; ready_ may still hold batches to hand out.
  bool done_ = false;
  // The batch being filled. Flush moves it to the back of ready_, and NextBatch takes from the
  // front, so a player's batches leave in the order they were played.
  std::vector<Event> pending_;
  double pendingSince_ = 0;
  std::deque<std::vector<Event>> ready_;
};

// Claiming every byte as handled lets the transfer go on; libcurl treats a smaller count as a
// write error, and without a callback it would print the answer to stdout.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// What the acknowledged events add up to, kept per player so distinct counts are exact.
// What one thread's players had acknowledged. Every player belongs to one thread, so the
// per-player sets never overlap between threads and the tallies simply add up at the end;
// no lock is taken per batch (with hundreds of sending threads one shared lock was the
// fleet's own bottleneck).
class Tally {
 public:
  // Call this once per accepted batch: the sets guard the player counts against repeats, but
  // sessions, ads, wins and videos are plain sums.
  void Add(uint32_t player, const std::vector<Event>& events) {
    for (const auto& e : events) {
      acked_ += e.id;
      acked_ += '\n';
      auto param = [&](std::string_view n) -> const telemetry::ParamValue* {
        for (const auto& p : e.params)
          if (p.name == n) return &p.value;
        return nullptr;
      };
      auto num = [&](std::string_view n) {
        const auto* v = param(n);
        return v && std::holds_alternative<int64_t>(*v) ? std::get<int64_t>(*v) : 0;
      };
      if (e.name == telemetry::names::kSessionStart) {
        ++report_.sessions;
      } else if (e.name == telemetry::names::kInterstitialImpression) {
        ++report_.interstitials;
      } else if (e.name == telemetry::names::kRewardedImpression) {
        ++report_.rewarded;
      } else if (e.name == telemetry::names::kLevelStart) {
        const int64_t level = num("level");
        // insert().second is true only the first time, so a player who retries a level counts once
        // in reached.
        if (reached_[level].insert(player).second) ++report_.levels[level].reached;
        auto& h = highest_[player];
        h = std::max(h, level);
      } else if (e.name == telemetry::names::kLevelEnd) {
        const int64_t level = num("level");
        const auto* r = param("result");
        const bool win = r && std::get<std::string>(*r) == "win";
        auto& t = report_.levels[level];
        // A player who loses and later wins is counted in both won and lost. A win by video counts
        // here, but not in wins below, which adds up every unaided win.
        if (win && wonBy_[level].insert(player).second) ++t.won;
        if (!win && lostBy_[level].insert(player).second) ++t.lost;
        const int64_t video = num("video");
        t.videos += video;
        if (win && video == 0) {
          ++t.wins;
          t.winBumps += num("bumps");
        }
      }
    }
    report_.acknowledged += static_cast<int64_t>(events.size());
    ++report_.batches;
  }

  // The acknowledged ids gathered since the last call, one a line (for the log).
  std::string TakeAcknowledgedIds() { return std::exchange(acked_, {}); }
  size_t pendingIdBytes() const { return acked_.size(); }

  // Adds this thread's figures to `total`.
  void AddTo(Report* total) const {
    total->acknowledged += report_.acknowledged;
    total->batches += report_.batches;
    total->sessions += report_.sessions;
    total->interstitials += report_.interstitials;
    total->rewarded += report_.rewarded;
    for (const auto& [level, t] : report_.levels) {
      auto& into = total->levels[level];
      into.reached += t.reached;
      into.won += t.won;
      into.lost += t.lost;
      into.wins += t.wins;
      into.winBumps += t.winBumps;
      into.videos += t.videos;
    }
    // A player stopped at the highest level it was seen to start. That is known only once all its
    // batches are in, hence here and not in Add. The h > 0 test leaves out a start event without a
    // usable level number.
    for (const auto& [player, h] : highest_)
      if (h > 0) ++total->levels[h].stopped;
  }

 private:
  Report report_;
  std::string acked_;
  std::map<int64_t, std::unordered_set<uint32_t>> reached_, wonBy_, lostBy_;
  std::unordered_map<uint32_t, int64_t> highest_;
};

// Sends batches for one thread, over one keep-alive connection per collector.
class Sender {
 public:
  // Threads start on different collectors: with two of them, threads 0, 1, 2 begin at 0, 1, 0. The
  // empty case avoids a modulo by zero when only rows are written. The options are held by
  // reference and must outlive the sender.
  Sender(const Options& o, int first) : options_(o), current_(o.collectors.empty() ? 0 : first % static_cast<int>(o.collectors.size())) {
    for (size_t i = 0; i < o.collectors.size(); ++i) handles_.push_back(curl_easy_init());
  }
  ~Sender() {
    for (CURL* h : handles_) curl_easy_cleanup(h);
  }

  enum class Outcome { Acknowledged, Refused, GivenUp };

  // Posts the same bytes under the same signature on each attempt, so a batch whose answer was
  // lost is repeated with the same event ids.
  Outcome Send(const std::string& body, int64_t* retries) {
    const std::string signature = std::string(telemetry::kSignatureHeader) + ": " + telemetry::SignBody(options_.key, body);
    // Looked at only after a failed attempt, so at least one is made, and the last may run past
    // this time by its own timeout.
    const auto end = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(options_.giveUpSeconds * 1000));
    double backoff = 0.05;
    // Seeded apart from the players' streams, so network trouble does not change what is played.
    std::mt19937_64 jitter(reinterpret_cast<uintptr_t>(this) ^ static_cast<uint64_t>(Clock::now().time_since_epoch().count()));
    for (;;) {
      const long status = Post(body, signature);
      if (status == 200) return Outcome::Acknowledged;
      // Other 4xx answers are final. Everything else that is not 200 is tried again, including
      // 408, 429, 5xx and the 0 Post returns when no answer came.
      if (status >= 400 && status < 500 && status != 429 && status != 408) return Outcome::Refused;
      ++*retries;
      if (Clock::now() >= end) return Outcome::GivenUp;
      // Another collector next time, after a bounded back-off with jitter.
      current_ = (current_ + 1) % static_cast<int>(handles_.size());
      // The wait is half to one and a half times the back-off: 25 to 75 ms at first, doubling each
      // time up to a base of 2 seconds, so threads that failed together do not return together.
      std::this_thread::sleep_for(std::chrono::duration<double>(backoff * (0.5 + Uniform(jitter))));
      backoff = std::min(backoff * 2, 2.0);
    }
  }

 private:
  long Post(const std::string& body, const std::string& signature) {
    CURL* h = handles_[static_cast<size_t>(current_)];
    const std::string url = options_.collectors[static_cast<size_t>(current_)] + "/v1/events";
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl keeps only the pointer, so the body must live until the transfer ends; the explicit
    // size spares it from looking for a terminating zero.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 30000L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 2000L);
    // Keeps libcurl from using signals for its timeouts, which do not mix with many threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    struct curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, signature.c_str());
    // An empty value removes the header, so larger bodies are sent without first waiting for a 100
    // Continue.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    const CURLcode rc = curl_easy_perform(h);
    // The handle refers to this list without copying it, so it can be freed only after the
    // transfer; the next Post sets a new one before using the handle.
    curl_slist_free_all(headers);
    long status = 0;
    if (rc == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

  const Options& options_;
  int current_;
  std::vector<CURL*> handles_;
};

// One unreadable level fails the whole load. PlayLevel takes the position in the list as the level
// number less one, so a skipped level would shift all that follow.
bool LoadCatalogue(const std::string& content, std::vector<levels::Level>* out, std::string* error) {
  const std::string dir = content + "/Resources/Levels/";
  std::string text;
  if (!levels::ReadTextFile(dir + "total", &text, error)) return false;
  // atoi gives 0 for text that is not a number, which the next test rejects.
  const int total = std::atoi(text.c_str());
  if (total <= 0) {
    if (error) *error = dir + "total holds no level count";
    return false;
  }
  for (int n = 1; n <= total; ++n) {
    levels::Level level;
    if (!levels::ReadTextFile(dir + std::to_string(n) + ".json", &text, error) ||
        !levels::ParseLevel(text, &level, error)) {
      if (error) *error = "level " + std::to_string(n) + ": " + *error;
      return false;
    }
    out->push_back(std::move(level));
  }
  return true;
}

}  // namespace

std::string Report::ToJson() const {
  nlohmann::json j = {{"events", events},     {"acknowledged", acknowledged}, {"batches", batches},
                      {"retries", retries},   {"refused", refused},           {"given_up", givenUp},
                      {"sessions", sessions}, {"interstitials", interstitials}, {"rewarded", rewarded},
                      {"seconds", seconds}};
  nlohmann::json lv = nlohmann::json::object();
  for (const auto& [level, t] : levels)
    lv[std::to_string(level)] = {{"reached", t.reached}, {"won", t.won},   {"lost", t.lost},     {"stopped", t.stopped},
                                 {"wins", t.wins},       {"win_bumps", t.winBumps}, {"videos", t.videos}};
  j["levels"] = lv;
  return j.dump();
}

bool Run(const Options& options, Report* report, std::string* error) {
  if (options.collectors.empty() && options.rowsOut.empty()) {
    if (error) *error = "no collector address";
    return false;
  }
  if (options.players <= 0 || options.days <= 0 || options.threads <= 0 || options.batchEvents <= 0) {
    if (error) *error = "players, days, threads and batch size must be positive";
    return false;
  }
  std::vector<levels::Level> catalogue;
  if (!LoadCatalogue(options.content, &catalogue, error)) return false;
  Options o = options;
  if (o.firstDay < 0) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // Whole UTC days since the epoch, less the fleet's length: with 7 days, day 0 lies a week back
    // and day 6 is yesterday.
    o.firstDay = std::chrono::duration_cast<std::chrono::hours>(now).count() / 24 - o.days;
  }
  // Done before any thread starts; otherwise curl_easy_init would do it on first use, from several
  // threads at once.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::FILE* log = o.ackLog.empty() ? nullptr : std::fopen(o.ackLog.c_str(), "w");
  if (!o.ackLog.empty() && !log) {
    if (error) *error = "cannot write " + o.ackLog;
    return false;
  }
  std::FILE* rowsOut = o.rowsOut.empty() ? nullptr : std::fopen(o.rowsOut.c_str(), "w");
  if (!o.rowsOut.empty() && !rowsOut) {
    if (error) *error = "cannot write " + o.rowsOut;
    if (log) std::fclose(log);
    return false;
  }
  std::mutex rowsMutex, logMutex;
  // Gives each thread at least one player.
  const int nthreads = std::min(o.threads, o.players);
  // Sized once before the threads start, since each keeps a reference to its own element.
  std::vector<Tally> tallies(static_cast<size_t>(nthreads));
  // The ack log is written in chunks, so its lock is taken once per many batches.
  auto writeAcks = [&](Tally& tally, bool last) {
    if (!log) return;
    std::string ids = tally.TakeAcknowledgedIds();
    if (ids.empty() && !last) return;
    std::lock_guard lock(logMutex);
    std::fwrite(ids.data(), 1, ids.size(), log);
  };
  std::atomic<int64_t> made{0}, retries{0}, refused{0}, givenUp{0};
  const auto started = Clock::now();
  std::barrier calendar(nthreads);  // the end of each fleet day
  std::vector<std::thread> threads;
  for (int t = 0; t < nthreads; ++t) {
    threads.emplace_back([&, t] {
      Tally& tally = tallies[static_cast<size_t>(t)];
      // Each thread takes turns among its players, one batch each, as many devices would.
      std::vector<Player> players;
      // Deals the players out like cards: with 10 players and 4 threads, thread 1 gets 1, 5 and 9.
      // No player may be in two threads, or the distinct counts would add up wrongly.
      for (int i = t; i < o.players; i += nthreads) players.emplace_back(static_cast<uint32_t>(i), o.seed, o, catalogue);
      Sender sender(o, t);
      std::vector<Event> events;
      int64_t my_retries = 0;
      // The players live one calendar: nobody plays a day before every thread has sent the
      // days before it, as an audience does. (Otherwise every insert on the server would span
      // all the fleet's days, a part on disk for each.)
      int today = 0;
      while (!players.empty()) {
        bool sent = false;
        for (size_t i = 0; i < players.size();) {
          if (!o.oneDay && !players[i].holdsBatch() && players[i].day() > today) {
            ++i;
            continue;
          }
          sent = true;
          // The player is finished: the last one takes its place and i stays put, so that one
          // still gets its turn in this pass. The test avoids moving an element onto itself.
          if (!players[i].NextBatch(&events)) {
            if (i + 1 != players.size()) players[i] = std::move(players.back());
            players.pop_back();
            continue;
          }
          made += static_cast<int64_t>(events.size());
          telemetry::Batch batch{players[i].install(), std::move(events)};
          if (rowsOut) {
            const auto asRows = RowsOf(batch);
            std::string rows;
            if (o.rowsBinary) {
              const std::string data = ClickHouseEventStore::BinaryRows(asRows);
              // The lengths let a reader split the file into blocks again; they are in the
              // machine's own byte order.
              const uint32_t frame[2] = {static_cast<uint32_t>(asRows.size()), static_cast<uint32_t>(data.size())};
              rows.assign(reinterpret_cast<const char*>(frame), sizeof frame);
              rows += data;
            } else {
              rows = ClickHouseEventStore::JsonRows(asRows);
            }
            {
              // Threads share the file, so a frame or block of rows goes out under one lock and is
              // not mixed with another's.
              std::lock_guard lock(rowsMutex);
              std::fwrite(rows.data(), 1, rows.size(), rowsOut);
            }
            // Nothing is sent in this mode; rows handed to the file count as acknowledged.
            tally.Add(players[i].index(), batch.events);
            if (tally.pendingIdBytes() > (1 << 16)) writeAcks(tally, false);
            events.clear();
            ++i;
            continue;
          }
          const std::string body = telemetry::EncodeBatch(batch);
          switch (sender.Send(body, &my_retries)) {
            case Sender::Outcome::Acknowledged:
              tally.Add(players[i].index(), batch.events);
              if (tally.pendingIdBytes() > (1 << 16)) writeAcks(tally, false);
              break;
            case Sender::Outcome::Refused: refused += static_cast<int64_t>(batch.events.size()); break;
            case Sender::Outcome::GivenUp: givenUp += static_cast<int64_t>(batch.events.size()); break;
          }
          events.clear();
          ++i;
        }
        // A pass in which nobody had a turn means all remaining players wait for a later day. Each
        // thread arrives once per day, which keeps `today` equal in all of them.
        if (!sent && !players.empty()) {
          ++today;
          if (!o.oneDay) calendar.arrive_and_wait();
        }
      }
      // Leaves the barrier for good; without this the remaining threads would wait forever for one
      // whose players have all quit.
      if (!o.oneDay) calendar.arrive_and_drop();
      writeAcks(tally, true);
      retries += my_retries;
    });
  }
  // The files may be closed and the tallies read only after this, as the threads use both until
  // they end.
  for (auto& th : threads) th.join();
  if (log) std::fclose(log);
  if (rowsOut) std::fclose(rowsOut);
  *report = Report{};
  for (const auto& tally : tallies) tally.AddTo(report);
  report->events = made;
  report->retries = retries;
  report->refused = refused;
  report->givenUp = givenUp;
  report->seconds = std::chrono::duration<double>(Clock::now() - started).count();
  return true;
}

}  // namespace studio::fleet
