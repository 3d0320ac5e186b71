// Brings the application up: device settings, on to "Game", then the start-up sequence
// (remote config with a 3 s time-out, then the ads).
#pragma once

#include "Scripts/support/DontDestroyMonoSingleon.h"
#include "engine/routine.h"

class AppManager : public DontDestroyMonoSingleon<AppManager> {
 public:
  void Start() override;

 protected:
  void OnAwake() override;

 private:
  engine::Routine Init();
};
