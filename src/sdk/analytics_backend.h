// Where the analytics stand-in keeps its events: a SQLite file on the desktop
// (ports/desktop/analytics_store.cpp), the page's localStorage in the browser
// (ports/web/analytics_store.cpp). The front end (analytics_store.cpp) holds the rules: the
// collection switch, opening once, dropping events while the store is unavailable (said once),
// the check's answer on a later frame and a reset's stale answers; a backend only opens, writes
// and reads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sdk/analytics_store.h"

namespace sdk::analytics_backend {

// Where the store is (the desktop's file in the data folder), asked on the frame thread.
std::string Locate();
// Opens (creates) the store there; the status says why not (one error line logged). Called once
// per reset, under the front end's lock, perhaps off the frame thread.
DependencyStatus Open(const std::string& place);
// The store in use once open: its file, or what stands for one.
std::string Path();
// One event with its parameters in one write; false with one error line when it failed.
bool Insert(const std::string& uid, const std::string& session, const std::string& name, int64_t timeMs,
            const std::vector<AnalyticsParameter>& parameters);
std::optional<std::vector<StoredEvent>> Read(const std::string& file, std::string* error);
void Close();

// ---- the queue of the studio's collector; each call under the front end's lock, store open.
// The install id the store keeps; made (and `made` set) when it has none.
std::string InstallId(bool* made);
std::vector<StoredEvent> Oldest(size_t limit);
// Removes these events (those still there); how many went.
int64_t Remove(const std::vector<StoredEvent>& events);
int64_t Count();
// Removes the `count` oldest events; how many went.
int64_t DropOldest(int64_t count);

// ---- the transport: a thread and libcurl on the desktop, the browser's fetch in the page. It
// takes batches through sdk::upload::TakeBatch and hands back the acknowledged ones. Not under
// the lock.
void StartUploads(const std::string& url, const std::string& key, double intervalSeconds);
void WakeUploads();
// Sends what it can for a moment (the game is quitting), then stops.
void StopUploads();

// Runs the check's work off the frame thread where the platform has threads (at once where it
// has not), and waits for all of it.
void RunAside(std::function<void()> work);
void JoinAside();

}  // namespace sdk::analytics_backend
