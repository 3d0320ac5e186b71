// The "already rated" flag and the store page.
#pragma once

#include <string>

class RateUtils {
 public:
  static constexpr const char* RatedKey = "is_rated";
  static constexpr const char* StoreUrlFormat = "market://details?id={0}";

  // Rated when the stored integer is exactly 1; absent reads as 0.
  static bool IsRated();
  static void SetRated();
  // Opens the store page of this application; the argument is not used on this store.
  static void Rate(const std::string& appleAppId = "");
  // The store page address of this application.
  static std::string StoreUrl();
};
