// The web build's bridge to the page around the canvas: things only the browser's script can
// do (a new tab, the Back button, unlocking sound, telling the page what happened).
#pragma once

#include <functional>
#include <string>

namespace engine::web {

// Opens the address in a new tab (without a handle back to this page). False when the browser
// refused it (a pop-up blocker).
bool OpenInNewTab(const std::string& url);

// Escape and the browser's Back button both reach the game as the Back key. The page keeps
// one history entry of its own so the browser's Back reaches the game; a press the game did
// not take (nothing open to close) then leaves the page, as Back does elsewhere. The loop
// calls AfterFrame after every frame for that answer.
void WatchBackButton();
void AfterFrame();
void DeliverBack(const char* source);
void SetBackHandler(std::function<void()> handler);

// Called on each tap, click or key of the player's. Browsers start sound only from a user's
// gesture: the first one resumes it. Each also puts the page's Back entry back in place.
void UnlockAudio();
void SetAudioUnlocker(std::function<void()> unlock);

// Sets `hexodusFirstInteractive` on the page (milliseconds since navigation) for the tests and
// the benchmark, and hides the loading bar.
void MarkFirstInteractiveFrame(double milliseconds);
// Shows a start-up failure on the page instead of a blank canvas.
void ShowFailure(const std::string& line);

}  // namespace engine::web
