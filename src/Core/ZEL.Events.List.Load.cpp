// The bulk load of the alert list.

#include "ZEL.Events.List.h"

#include "ZEL.Exceptions.h"
#include "ZEL.LogsPipe.h"
#include "ZEL.UIThread.h"

#include <QScopeGuard>

#include <algorithm>
#include <unordered_map>

namespace ZEL {

namespace {

constexpr std::string_view cTag = "TZELEventList.ReadFromJSONArray";

template <class TArray>
TZELEventBatch BuildBatch(TArray&& AEventsArray) {
  ILogWriter& log = LogsPipe::ZELLog();
  log.Debug(cTag, "Attemt to read events from array.");
  if (!AEventsArray.is_array()) throw EInvalidCast(std::string(Edge::JSON::InvalidCastMessage));
  TZELEventBatch batch;
  batch.Events.reserve(AEventsArray.size());
  std::size_t i = 0;
  for (auto&& element : AEventsArray) {
    log.DebugFmt(cTag, "Reading item #{}...", i++);
    if constexpr (std::is_const_v<std::remove_reference_t<TArray>>)
      batch.Events.push_back(std::make_unique<TZELEvent>(TJSON(element)));
    else
      batch.Events.push_back(std::make_unique<TZELEvent>(std::move(element)));
  }
  return batch;
}

}  // namespace

TZELEventBatch TZELEventList::BuildEventsFromJSONArray(const TJSON& AEventsArray) { return BuildBatch(AEventsArray); }

TZELEventBatch TZELEventList::BuildEventsFromJSONArray(TJSON&& AEventsArray) {
  return BuildBatch(std::move(AEventsArray));
}

bool TZELEventList::SwapInEvents(TZELEventBatch ABatch, bool AAppend) {
  Exceptions::Assert(UIThread::IsUIThread(), "TZELEventList.SwapInEvents called off the UI thread.");
  std::lock_guard<std::mutex> guard(Flock);
  // Subscribers are dropped in both modes; each adds its handler again when it wants more.
  OnNotify().Clear();
  if (!AAppend) Clear(false);
  LogsPipe::ZELLog().Debug(cTag, "List is locked and everything is clean.");
  FIndex.reserve(FIndex.size() + ABatch.Events.size());
  int ordinal = 0;
  for (auto& event : ABatch.Events) {
    if (AAppend) event->SetInvisible(true);
    PutIn(std::move(event), ordinal++);
  }
  return true;
}

namespace {

// Counts of alerts put in before each alert the list held when a merge began (slot i: before
// the alert then at i; slot n: at the end), summed in logarithmic time.
class TInsertCounts {
public:
  explicit TInsertCounts(int ASlots) : FTree(static_cast<std::size_t>(ASlots) + 1, 0) {}
  void Add(int ASlot) {
    for (std::size_t i = static_cast<std::size_t>(ASlot) + 1; i < FTree.size(); i += i & (~i + 1)) ++FTree[i];
  }
  // Those put in at slots 0..ASlot.
  int UpTo(int ASlot) const {
    int sum = 0;
    for (std::size_t i = static_cast<std::size_t>(ASlot) + 1; i > 0; i -= i & (~i + 1)) sum += FTree[i];
    return sum;
  }

private:
  std::vector<int> FTree;
};

}  // namespace

std::vector<TZELEvent*> TZELEventList::MergeEvents(TZELEventBatch ABatch, const std::unordered_set<std::string>& AQuiet) {
  Exceptions::Assert(UIThread::IsUIThread(), "TZELEventList.MergeEvents called off the UI thread.");
  std::vector<std::unique_ptr<TZELEvent>>& events = ABatch.Events;
  const int size = static_cast<int>(events.size());
  // A missing alert goes right before the one the answer lists after it, as a pull lists
  // them whatever their times (alerts of one instant keep the answer's order, an alert whose
  // time cannot be read keeps its neighbours). Taken from the answer's end, that one is in
  // the list by then: held before, or the alert put in just before.
  std::vector<std::string> ids;
  ids.reserve(events.size());
  for (const auto& event : events) ids.push_back(event->LookupID());
  // The held alerts a missing one goes by, and where they stand: found in one walk.
  std::unordered_map<const TZELEvent*, int> anchors;
  const TZELEvent* lastHeld = nullptr;  // the answer's last held alert
  bool missing = false;
  for (int j = 0; j < size; ++j) {
    const TZELEvent* held = FindEventByID(ids[static_cast<std::size_t>(j)]);
    if (held) lastHeld = held;
    if (held && j > 0 && !FindEventByID(ids[static_cast<std::size_t>(j) - 1])) anchors.emplace(held, -1);
    missing = missing || !held;
  }
  std::vector<TZELEvent*> added;
  if (!missing) lastHeld = nullptr;
  if (lastHeld) anchors.emplace(lastHeld, -1);
  const int before = Count();
  if (!anchors.empty())
    for (int i = 0; i < before; ++i)
      if (const auto it = anchors.find((*this)[i]); it != anchors.end() && it->second < 0) it->second = i;
  TInsertCounts counts(missing ? before + 1 : 0);
  int lastSlot = 0, lastIndex = 0;
  const TZELEvent* last = nullptr;

  for (int j = size - 1; j >= 0; --j) {
    std::unique_ptr<TZELEvent>& event = events[static_cast<std::size_t>(j)];
    if (TZELEvent* held = FindEventByID(ids[static_cast<std::size_t>(j)])) {
      if (held->State() != event->State() || held->Active() != event->Active() || held->Viewed() != event->Viewed()) {
        held->SetState(event->State());
        held->SetActive(event->Active());
        held->SetViewed(event->Viewed());
        if (!AQuiet.count(held->LookupID())) held->NotifyUIRefresh();
      }
      continue;
    }
    const TZELEvent* next = j + 1 < size ? FindEventByID(ids[static_cast<std::size_t>(j) + 1]) : nullptr;
    const auto anchor = next ? anchors.find(next) : anchors.end();
    int slot = 0, index = 0;
    if (next && anchor != anchors.end() && anchor->second >= 0 && next != last) {
      slot = anchor->second;
      index = slot + counts.UpTo(slot);
      FMergePlace = {next, nullptr};
    } else if (last) {
      // The alert put in just before (or, for an answer that lists an id twice, the nearest
      // place known).
      slot = lastSlot;
      index = lastIndex;
      FMergePlace = {last, nullptr};
    } else {
      // The answer's last alert: nothing follows it. After the nearest one the answer lists
      // before it and the newer alerts after that one (live ones appended), else by time.
      const auto previous = lastHeld ? anchors.find(lastHeld) : anchors.end();
      const bool afterPrevious = previous != anchors.end() && previous->second >= 0;
      const Time::TInstant at = event->DateTime();
      slot = afterPrevious ? previous->second + 1 : 0;
      if (!afterPrevious || at != Time::MissingDate)
        while (slot < before && !((*this)[slot]->DateTime() < at)) ++slot;
      index = slot;
      FMergePlace = {nullptr, afterPrevious ? lastHeld : nullptr};
    }
    counts.Add(slot);
    // A handler that changed the list meanwhile cannot send the alert out of it.
    index = std::clamp(index, 0, Count());
    FMerging = true;
    const auto merged = qScopeGuard([this] {
      FMerging = false;
      FMergePlace = {};
    });
    TZELEvent* put = Insert(index, std::move(event));
    added.push_back(put);
    last = put;
    lastSlot = slot;
    lastIndex = index;
  }
  return added;
}

void TZELEventList::PutIn(std::unique_ptr<TZELEvent> AEvent, int AOrdinal) {
  ILogWriter& log = LogsPipe::ZELLog();
  const TZELEvent* held = FirstHolder(AEvent->LookupID());
  const int existing = held ? IndexOf(held) : -1;
  if (existing >= 0) {
    log.DebugFmt(cTag, "Existing item[{}] with be repalced with fetched from server.", existing);
    AEvent->SetInvisible((*this)[existing]->Invisible());
    SetItem(existing, std::move(AEvent));
  } else {
    log.DebugFmt(cTag, "Item #{} is ready to add...", AOrdinal);
    Add(std::move(AEvent));
    log.DebugFmt(cTag, "Item #{} is added.", AOrdinal);
  }
}

namespace {

template <class TArray>
bool ReadArray(TZELEventList& AList, TArray&& AEventsArray, bool AAppend) {
  TZELEventBatch batch;
  try {
    batch = TZELEventList::BuildEventsFromJSONArray(std::forward<TArray>(AEventsArray));
  } catch (...) {
    // A failed load drops the subscribers too; the list itself stays as it was.
    UIThread::RunSync([&AList] { AList.OnNotify().Clear(); });
    throw;
  }
  bool result = false;
  UIThread::RunSync([&] { result = AList.SwapInEvents(std::move(batch), AAppend); });
  return result;
}

}  // namespace

bool TZELEventList::ReadFromJSONArray(const TJSON& AEventsArray, bool AAppend) {
  return ReadArray(*this, AEventsArray, AAppend);
}

bool TZELEventList::ReadFromJSONArray(TJSON&& AEventsArray, bool AAppend) {
  return ReadArray(*this, std::move(AEventsArray), AAppend);
}

}  // namespace ZEL
