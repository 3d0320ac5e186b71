// The felt difficulty of each shipped level (the board model's uniform-tapper estimate), worked
// out once in the background at start so the service answers at once; the dashboard shows what
// is ready.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace studio {

class DifficultyCatalogue {
 public:
  // `contentDir` holds Resources/Levels/<n>.json and Resources/Levels/total.
  explicit DifficultyCatalogue(std::string contentDir);
  ~DifficultyCatalogue();
  std::map<int, double> Snapshot();  // level -> felt bumps per tile
  bool complete() const { return complete_; }
  int total() const { return total_; }

 private:
  void Run(std::stop_token stop);
  std::string contentDir_;
  std::mutex mutex_;
  std::map<int, double> felt_;
  std::atomic<bool> complete_{false};
  std::atomic<int> total_{0};
  std::jthread worker_;
};

}  // namespace studio
