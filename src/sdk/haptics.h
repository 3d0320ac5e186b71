// The haptics plug-in's stand-in. A phone build links the vendor's plug-in here (a 10 ms peek
// pulse); on this desktop build there is no vibrator, so it only counts what was asked, which
// is what the tests look at.
#pragma once

namespace sdk {

class Haptics {
 public:
  // One-time set-up; a repeated call has no further effect (it is still counted).
  static void Init();
  // The short peek pulse.
  static void Peek();

  static bool initialised();
  static int initCount();
  static int peekCount();
  // Back to the state of a fresh process (tests).
  static void ResetCounts();
};

}  // namespace sdk
