// The answer to a rewarded ad request.
#pragma once

#include <cstdint>

enum class RewardedStatus : int32_t {
  AdNotAvailable = 0,   // nothing was ready; nothing was shown
  UserCancel = 1,       // shown and closed without the reward
  UserEarnedReward = 2, // shown, reward earned, then closed
};
