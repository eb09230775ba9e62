#pragma once
// What the control port asked to go wrong: REST endpoints that fail (500, time-out, malformed
// JSON) or answer late (slow: the answer made at once, sent after the delay; hold: made at
// once, sent when the control port releases it) and how the edges treat the next service
// requests (answer, drop, delay, fail).

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ZelSim {

struct TEndpointFault {
  std::string Mode;    // "500", "timeout", "malformed", "deep" (valid JSON nested 70,000 levels), "slow",
                       // "hold", "noid" (the right answer, its first element without "ObjectId")
  int Remaining = -1;  // requests it still applies to; -1 until cleared
  int DelayMs = 65000; // how long "timeout" holds the answer back (unless released), or "slow" its right answer
};

struct TRequestPolicy {
  std::string Mode = "answer";  // "answer", "drop", "delay", "fail"
  int Remaining = -1;
  int DelayMs = 0;
  int Code = 500;
};

class TFaults {
 public:
  // Raise std::invalid_argument with a readable text for bad settings.
  void SetEndpoint(const std::string& APath, const TEndpointFault& AFault);
  void ClearEndpoint(const std::string& APath);
  void SetPolicy(const TRequestPolicy& APolicy);
  // Clears every setting and releases every held answer.
  void ClearAll();

  // The fault for a request to APath (a path's own entry before "*"), used up by one.
  std::optional<TEndpointFault> TakeEndpoint(const std::string& APath);
  // The treatment of the next service request, used up by one.
  TRequestPolicy TakePolicy();

  // Blocks the server thread that made an answer for APath until that answer is released
  // (Release, ClearAll, Stop) or, with AMaxWait, until that has passed: true when released.
  // A hold or time-out taken by TakeEndpoint counts as held from then on: a release that
  // comes before its thread waits here lets it through at once.
  bool Hold(const std::string& APath, std::optional<std::chrono::milliseconds> AMaxWait);
  // Releases the answers held for APath ("" for every path): how many. ALongest, when given,
  // gets the longest time one of them was held.
  int Release(const std::string& APath, std::chrono::milliseconds* ALongest = nullptr);
  // Releases every held answer, and lets no later one wait: the simulator is stopping.
  void Stop();

  nlohmann::ordered_json Describe() const;

 private:
  struct THeld {
    std::string Path;
    std::chrono::steady_clock::time_point Since;
    bool Released = false;
  };
  int ReleaseLocked(const std::string& APath, std::chrono::milliseconds* ALongest = nullptr);

  mutable std::mutex FLock;
  std::condition_variable FReleased;
  std::map<std::string, TEndpointFault> FEndpoints;
  TRequestPolicy FPolicy;
  std::vector<THeld*> FHeld;  // each owned by the server thread waiting in Hold
  // Per path: holds taken whose threads do not wait in Hold yet, and those of them released.
  std::map<std::string, int> FTaken;
  std::map<std::string, int> FLetThrough;
  bool FStopped = false;
};

}  // namespace ZelSim
