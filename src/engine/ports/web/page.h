// The web build's bridge to the page around the canvas: things only the browser's script can
// do (a new tab, the Back button, unlocking sound, telling the page what happened).
#pragma once

#include <functional>
#include <string>

namespace engine::web {

// Opens the address in a new tab (without a handle back to this page). False when the browser
// refused it (a pop-up blocker).
bool OpenInNewTab(const std::string& url);

// Escape and the browser's Back button both reach the handler as the Back key; the page keeps
// one history entry of its own so Back stays on the page.
void WatchBackButton();
void DeliverBack(const char* source);
void SetBackHandler(std::function<void()> handler);

// Browsers start sound only from a user's gesture: the first tap or click resumes it.
void UnlockAudio();
void SetAudioUnlocker(std::function<void()> unlock);

// Sets `hexodusFirstInteractive` on the page (milliseconds since navigation) for the tests and
// the benchmark, and hides the loading bar.
void MarkFirstInteractiveFrame(double milliseconds);
// Shows a start-up failure on the page instead of a blank canvas.
void ShowFailure(const std::string& line);

}  // namespace engine::web
