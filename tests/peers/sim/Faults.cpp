/*
 * Keeps the faults that the simulated endpoints consult: per-path endpoint faults, with "*" as a
 * fallback, one request policy, and the requests parked in Hold. All of this state is under FLock.
 * TakeEndpoint and TakePolicy hand a fault out and count it down. A "hold" or "timeout" fault that
 * has been taken is counted in FTaken until its request reaches Hold. Release, ClearAll and Stop
 * wake the parked requests through FReleased, and they credit FLetThrough for taken requests that
 * have not yet arrived, so those pass without waiting.
 */
#include "Faults.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace ZelSim {

namespace {
// "*" applies to any path that has no fault of its own.
const std::set<std::string> kPaths = {"*", "/authZelUser", "/verifyZelInvite", "/isValidToken", "/sync",
                                      "/eventAlerts", "/eventAlertItems", "/eventAlertItemExtra", "/extra"};
}

void TFaults::SetEndpoint(const std::string& APath, const TEndpointFault& AFault) {
  if (!kPaths.count(APath)) throw std::invalid_argument("unknown endpoint \"" + APath + "\"");
  if (AFault.Mode != "500" && AFault.Mode != "502" && AFault.Mode != "503" && AFault.Mode != "timeout" &&
      AFault.Mode != "malformed" && AFault.Mode != "deep" && AFault.Mode != "slow" && AFault.Mode != "hold" &&
      AFault.Mode != "noid")
    throw std::invalid_argument("mode must be \"500\", \"502\", \"503\", \"timeout\", \"malformed\", \"deep\", "
                                "\"slow\", \"hold\", \"noid\" or \"none\"");
  std::lock_guard lock(FLock);
  FEndpoints[APath] = AFault;
}

void TFaults::ClearEndpoint(const std::string& APath) {
  if (!kPaths.count(APath)) throw std::invalid_argument("unknown endpoint \"" + APath + "\"");
  std::lock_guard lock(FLock);
  FEndpoints.erase(APath);
}

void TFaults::SetPolicy(const TRequestPolicy& APolicy) {
  if (APolicy.Mode != "answer" && APolicy.Mode != "drop" && APolicy.Mode != "delay" && APolicy.Mode != "fail")
    throw std::invalid_argument("mode must be \"answer\", \"drop\", \"delay\" or \"fail\"");
  std::lock_guard lock(FLock);
  FPolicy = APolicy;
}

void TFaults::ClearAll() {
  std::lock_guard lock(FLock);
  FEndpoints.clear();
  FPolicy = TRequestPolicy{};
  ReleaseLocked("");
}

// The exact path wins over "*". A Remaining of 2 serves two takes and then erases the fault; -1 is
// never erased.
std::optional<TEndpointFault> TFaults::TakeEndpoint(const std::string& APath) {
  std::lock_guard lock(FLock);
  auto it = FEndpoints.find(APath);
  if (it == FEndpoints.end()) it = FEndpoints.find("*");
  if (it == FEndpoints.end()) return std::nullopt;
  const TEndpointFault fault = it->second;
  if (it->second.Remaining > 0 && --it->second.Remaining == 0) FEndpoints.erase(it);
  // The count is kept under the request's own path, even when "*" matched, so releasing by that
  // path reaches it.
  if (fault.Mode == "hold" || fault.Mode == "timeout") ++FTaken[APath];
  return fault;
}

TRequestPolicy TFaults::TakePolicy() {
  std::lock_guard lock(FLock);
  const TRequestPolicy policy = FPolicy;
  if (FPolicy.Remaining > 0 && --FPolicy.Remaining == 0) FPolicy = TRequestPolicy{};
  return policy;
}

// Returns true when released or stopped, and false when AMaxWait runs out. held lives in this
// frame, so its pointer is removed from FHeld before returning.
bool TFaults::Hold(const std::string& APath, std::optional<std::chrono::milliseconds> AMaxWait) {
  std::unique_lock lock(FLock);
  if (FStopped) return true;
  // A release that came before this request arrived lets it through at once.
  if (int& early = FLetThrough[APath]; early > 0) {
    --early;
    return true;
  }
  // This request stops counting as on its way, because it is about to be on FHeld.
  if (int& taken = FTaken[APath]; taken > 0) --taken;
  THeld held{APath, std::chrono::steady_clock::now()};
  FHeld.push_back(&held);
  const auto released = [&held] { return held.Released; };
  if (AMaxWait)
    FReleased.wait_for(lock, *AMaxWait, released);
  else
    FReleased.wait(lock, released);
  // A release took it off the list; a wait that ran out leaves it there.
  FHeld.erase(std::remove(FHeld.begin(), FHeld.end(), &held), FHeld.end());
  return held.Released;
}

int TFaults::Release(const std::string& APath, std::chrono::milliseconds* ALongest) {
  if (!APath.empty() && !kPaths.count(APath)) throw std::invalid_argument("unknown endpoint \"" + APath + "\"");
  std::lock_guard lock(FLock);
  return ReleaseLocked(APath, ALongest);
}

void TFaults::Stop() {
  std::lock_guard lock(FLock);
  FStopped = true;
  ReleaseLocked("");
}

// The caller holds FLock. An empty path or "*" means every path. For example, with two /sync
// requests held for 3 s and 1 s and one taken but not yet arrived, releasing "/sync" returns 3,
// sets the longest to 3000 ms, and sets FLetThrough["/sync"] to 1.
int TFaults::ReleaseLocked(const std::string& APath, std::chrono::milliseconds* ALongest) {
  const bool all = APath.empty() || APath == "*";
  const auto now = std::chrono::steady_clock::now();
  std::chrono::milliseconds longest{0};
  int released = 0;
  for (auto it = FHeld.begin(); it != FHeld.end();) {
    if (!all && (*it)->Path != APath) {
      ++it;
      continue;
    }
    longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(now - (*it)->Since));
    (*it)->Released = true;
    it = FHeld.erase(it);
    ++released;
  }
  // Those still on their way to Hold go through it once they get there.
  for (auto& [path, taken] : FTaken) {
    if (all || path == APath) {
      released += taken;
      FLetThrough[path] += taken;
      taken = 0;
    }
  }
  // Waiters are woken only when something was released.
  if (released > 0) FReleased.notify_all();
  if (ALongest) *ALongest = longest;
  return released;
}

nlohmann::ordered_json TFaults::Describe() const {
  std::lock_guard lock(FLock);
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  nlohmann::ordered_json endpoints = nlohmann::ordered_json::object();
  for (const auto& [path, f] : FEndpoints)
    endpoints[path] = {{"mode", f.Mode}, {"count", f.Remaining}, {"delayMs", f.DelayMs}};
  out["endpoints"] = endpoints;
  out["requests"] = {{"mode", FPolicy.Mode}, {"count", FPolicy.Remaining},
                     {"delayMs", FPolicy.DelayMs}, {"code", FPolicy.Code}};
  nlohmann::ordered_json held = nlohmann::ordered_json::object();
  // Counts the parked requests for each path.
  for (const THeld* h : FHeld) held[h->Path] = held.value(h->Path, 0) + 1;
  out["held"] = held;
  return out;
}

}  // namespace ZelSim
