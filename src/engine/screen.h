// The size of the drawable area, in pixels. The window (or the browser's canvas) writes it
// before each frame; headless runs keep the phone size it starts with.
#pragma once

namespace engine {

struct Screen {
  static inline int width = 1080;  // pixels of the drawable area
  static inline int height = 1920;
};

}  // namespace engine
