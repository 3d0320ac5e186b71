/*
 * Calls parameterless callbacks, passing over empty ones.
 */
#include "Scripts/support/ActionUtils.h"

void ActionUtils::Execute(const std::function<void()>& action) {
  if (action) action();
}

void ActionUtils::ExecuteOnce(std::function<void()>& action) {
  if (!action) return;
  std::function<void()> taken = std::move(action);
  // A moved-from std::function has an unspecified state, so it is emptied explicitly.
  action = nullptr;
  taken();
}
