// What the Back key does (Escape on a desktop, the phone's Back key): it closes the top thing
// on the screen, the way that thing's own close button would. The consent form wants an
// answer, so Back leaves it be; a test ad closes as its X does (not during a reward's
// countdown, when there is no X); otherwise the top popup hides. With nothing open it does
// nothing.
#pragma once

#include "engine/core.h"

class BackKeyHandler : public engine::Component {
 public:
  void Update() override;
  // One press of Back.
  static void OnBack();
};
