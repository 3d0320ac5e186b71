/*
 * Runs frames in a fixed order and decides whether each picture needs drawing. The hooks, the draw
 * counter and two picture keys share one state object, created on first use and never freed.
 * RunFrame calls the hooks around the world's tick, and RunHeadless repeats it with a constant
 * step.
 */
#include "engine/frame_loop.h"

#include <vector>

#include "engine/app.h"
#include "engine/core.h"
#include "engine/input.h"
#include "engine/render_list.h"

namespace engine {

namespace {
struct LoopState {
  FrameHooks hooks;
  std::function<void()> afterTick;
  bool draw_every_frame = false;
  uint64_t drawn_frames = 0;
  std::vector<uint8_t> drawn_key;  // the picture on the screen
  std::vector<uint8_t> next_key;
};
LoopState& L() {
  static LoopState* l = new LoopState();
  return *l;
}
}  // namespace

void SetFrameHooks(FrameHooks hooks) { L().hooks = std::move(hooks); }
void SetAfterTickHook(std::function<void()> hook) { L().afterTick = std::move(hook); }

void RunFrame(float dt) {
  Input::BeginFrame();
  if (L().hooks.input) L().hooks.input();
  World::Get().Tick(dt);
  if (L().afterTick) L().afterTick();
  if (L().hooks.render) L().hooks.render();
}

bool ShouldDraw(const DrawFrame& frame, bool force) {
  LoopState& l = L();
  PictureKey(frame, l.next_key);
  if (!force && !l.draw_every_frame && !DrawMark::raised() && l.next_key == l.drawn_key) return false;
  // A refused frame returns before this swap, so later frames are still compared with the picture
  // on the screen.
  l.drawn_key.swap(l.next_key);
  DrawMark::Clear();
  ++l.drawn_frames;
  return true;
}
void SetDrawEveryFrame(bool on) { L().draw_every_frame = on; }
bool drawEveryFrame() { return L().draw_every_frame; }
uint64_t DrawnFrameCount() { return L().drawn_frames; }

uint64_t RunHeadless(uint64_t frames, float step, const std::function<bool()>& until) {
  uint64_t n = 0;
  while ((frames == 0 || n < frames) && !Application::quitRequested()) {
    // Asked before each frame, so a condition that already holds gives 0 frames.
    if (until && until()) break;
    RunFrame(step);
    ++n;
  }
  return n;
}

}  // namespace engine
