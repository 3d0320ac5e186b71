// Stands in for the ad network so a test decides what is ready and in which order the
// network's events come. It records every call by name and keeps the callbacks it is given.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "BaseLibs/IAdNetwork.h"
#include "engine/core.h"

class FakeAdNetwork : public engine::Component, public IAdNetwork {
 public:
  std::vector<std::string> calls;
  bool interstitialReady = false;
  bool rewardedReady = false;
  bool completeInitAtOnce = false;  // report the initialisation done as soon as it is asked for
  std::function<void()> initCompleted, interstitialClosed, earnedReward, rewardedClosed;

  void Init(bool isInReview) override { calls.push_back(isInReview ? "Init(true)" : "Init(false)"); }
  void OnInitCompleted(std::function<void()> cb) override {
    calls.push_back("OnInitCompleted");
    initCompleted = std::move(cb);
    if (completeInitAtOnce && initCompleted) initCompleted();
  }
  void InitBanner() override { calls.push_back("InitBanner"); }
  void LoadBanner() override { calls.push_back("LoadBanner"); }
  void ShowBanner() override { calls.push_back("ShowBanner"); }
  bool IsInterstitialAvailable() override { return interstitialReady; }
  bool IsRewardedAvailable() override { return rewardedReady; }
  void InitInterstitial() override { calls.push_back("InitInterstitial"); }
  void LoadInterstitial() override { calls.push_back("LoadInterstitial"); }
  void InitRewarded() override { calls.push_back("InitRewarded"); }
  void LoadRewarded() override { calls.push_back("LoadRewarded"); }
  void InitAppOpenAd() override { calls.push_back("InitAppOpenAd"); }
  void LoadAppOpenAd() override { calls.push_back("LoadAppOpenAd"); }
  void ShowAppOpenAdIfAvailable() override { calls.push_back("ShowAppOpenAdIfAvailable"); }
  void ShowInterstitial() override { calls.push_back("ShowInterstitial"); }
  void OnInterstitialClosed(std::function<void()> cb) override {
    calls.push_back("OnInterstitialClosed");
    interstitialClosed = std::move(cb);
  }
  void ShowRewarded() override { calls.push_back("ShowRewarded"); }
  void OnUserEarnedReward(std::function<void()> cb) override {
    calls.push_back("OnUserEarnedReward");
    earnedReward = std::move(cb);
  }
  void OnRewardedClosed(std::function<void()> cb) override {
    calls.push_back("OnRewardedClosed");
    rewardedClosed = std::move(cb);
  }
  int CountOf(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
};
