// The frame loop: one frame (input, the world's tick, the services' turn, drawing), the
// decision whether a frame is drawn, and the headless loop at a fixed step. The window
// module (engine/window.h) drives it in a window or a browser tab.
#pragma once

#include <cstdint>
#include <functional>

namespace engine {

// Installs the routine and tween phases into the world's frame, and the services' turn after
// each tick (engine/services.cpp); call once before the loop.
void InitEngine();

// Runs one frame: input hook, world tick, after-tick hook, render hook.
struct FrameHooks {
  std::function<void()> input;
  std::function<void()> render;
};
void SetFrameHooks(FrameHooks hooks);
// What runs after each tick for the engine's services (the key-value store's retry of writes
// kept back). The loop knows no service itself; InitEngine installs this.
void SetAfterTickHook(std::function<void()> hook);
void RunFrame(float dt);

// Drawing follows change, not the clock. After each tick the loop (the desktop window, or a
// browser's animation frame) builds the frame's description and asks whether to draw it: yes
// when the draw mark is raised (engine/core.h DrawMark) or when the picture would differ from
// the one last drawn (a colour, text or layout field written directly); otherwise the last
// picture stays on the screen. A yes clears the mark and remembers the picture; so does a frame
// drawn regardless (`force`, e.g. for a screenshot), which must be told here too.
struct DrawFrame;
bool ShouldDraw(const DrawFrame& frame, bool force = false);
// Every frame drawn, as before drawing followed change (tests and benchmarks compare the two).
void SetDrawEveryFrame(bool on);
bool drawEveryFrame();
// Frames ShouldDraw said yes to since start.
uint64_t DrawnFrameCount();

// Runs frames at a fixed step as fast as the CPU allows until the frame count is reached
// (0: no limit), Application::Quit() is called, or until() returns true.
// Returns the number of frames run.
uint64_t RunHeadless(uint64_t frames, float step = 1.0f / 60.0f, const std::function<bool()>& until = nullptr);

}  // namespace engine
