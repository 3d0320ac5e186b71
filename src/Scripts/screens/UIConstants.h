// Lengths of the popups' show and hide transitions, in seconds.
#pragma once

class UIConstants {
 public:
  static constexpr float SHOW_DURATION = 0.3f;
  static constexpr float HIDE_DURATION = 0.3f;
};
