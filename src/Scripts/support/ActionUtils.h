// Optional callbacks: run one only if it is set, or run one held in a caller's variable at
// most once.
#pragma once

#include <functional>
#include <utility>

class ActionUtils {
 public:
  static void Execute(const std::function<void()>& action);

  template <class T>
  static void Execute(const std::function<void(T)>& action, T data) {
    if (action) action(std::move(data));
  }

  // Empties the variable before the call, so a callback that comes back through the same
  // path (or throws) has already been taken out and cannot run twice.
  static void ExecuteOnce(std::function<void()>& action);

  template <class T>
  static void ExecuteOnce(std::function<void(T)>& action, T data) {
    if (!action) return;
    std::function<void(T)> taken = std::move(action);
    action = nullptr;
    taken(std::move(data));
  }
};
