/*
 * Keeps an id index in step with the base object list and feeds the broker's alert, history and
 * attachment payloads into the alerts. Each override of a base-list change updates FIndex first
 * and only then calls the base. Handlers of the announcement therefore always meet a current
 * index. Lookups answer the first holder of an id in list order. A history entry is read whole
 * before it is added, then moves its alert's state. An attachment update finds its item through
 * FItemHomes, or else by a walk over every alert.
 */
#include "ZEL.Events.List.h"

#include <algorithm>

#include "ZEL.Exceptions.h"
#include "ZEL.LogsPipe.h"
#include "ZEL.Utils.ObjectId.h"

namespace ZEL {

TZELEventList::TZELEventList() = default;

TZELEventList::~TZELEventList() {
  constexpr std::string_view tag = "TZELEventList.Destroy";
  ILogWriter& log = LogsPipe::ZELLog();
  log.Debug(tag, "START. Try free lock...");
  log.Debug(tag, "lock destroyed. Call parent...");
  // What the base destructor would do, here so that the last line comes after it.
  FIndex.clear();  // no handler of the last announcements finds a freed alert
  // This is the base's Clear, not this class's, since the index was emptied on the line before.
  ExceptionReporter::Guarded(Tag(), [this] { TBase::Clear(true); });
  log.Debug(tag, "FINISH.");
}

// --- index -------------------------------------------------------------------------------
// The index holds the alerts themselves, not their places: an alert put in the middle (a
// catch-up) costs one entry, not a shift of every place after it.

void TZELEventList::IndexAdd(TZELEvent* AEvent, int AIndex) {
  // A new id gets an empty vector here, so the insert below always has a list to go into.
  std::vector<TZELEvent*>& holders = FIndex[AEvent->LookupID()];
  // Another holder of the id (rare): the holders stay in list order, the first one answers.
  auto at = holders.end();
  // Appending, or a first holder, goes to the end. Otherwise the new alert goes before the first
  // holder at or after AIndex, in positions from before the insertion. For example, with holders
  // at 2 and 7, an insert at 5 stops at 7 and keeps list order.
  if (!holders.empty() && AIndex < Count())
    at = std::find_if(holders.begin(), holders.end(), [&](const TZELEvent* AHeld) { return IndexOf(AHeld) >= AIndex; });
  holders.insert(at, AEvent);
}

void TZELEventList::IndexRemove(const TZELEvent* AEvent) {
  const auto it = FIndex.find(AEvent->LookupID());
  if (it == FIndex.end()) return;
  auto& holders = it->second;
  // Every copy of the pointer leaves, not only the first.
  holders.erase(std::remove(holders.begin(), holders.end(), AEvent), holders.end());
  // An emptied vector is dropped so that the id no longer appears in the map at all.
  if (holders.empty()) FIndex.erase(it);
}

TZELEvent* TZELEventList::FirstHolder(const std::string& AEventID) const {
  const auto it = FIndex.find(AEventID);
  return it == FIndex.end() || it->second.empty() ? nullptr : it->second.front();
}

TZELEvent* TZELEventList::Add(std::unique_ptr<TZELEvent> AItem) {
  // A null item is not indexed but still goes to the base.
  if (AItem) IndexAdd(AItem.get(), Count());
  return TBase::Add(std::move(AItem));
}

TZELEvent* TZELEventList::Insert(int AIndex, std::unique_ptr<TZELEvent> AItem) {
  // The index is in step before the insertion is announced: its handlers look alerts up.
  if (AIndex >= 0 && AIndex <= Count() && AItem) IndexAdd(AItem.get(), AIndex);
  return TBase::Insert(AIndex, std::move(AItem));
}

// Each removal leaves the index before it is announced, so a handler never finds a freed alert.

void TZELEventList::Delete(int AIndex) {
  if (AIndex >= 0 && AIndex < Count()) IndexRemove((*this)[AIndex]);
  TBase::Delete(AIndex);
}

int TZELEventList::Remove(const TZELEvent* AItem) {
  // The IndexOf check keeps a pointer the list does not hold from touching the index.
  if (AItem && IndexOf(AItem) >= 0) IndexRemove(AItem);
  return TBase::Remove(AItem);
}

std::unique_ptr<TZELEvent> TZELEventList::Extract(const TZELEvent* AItem) {
  if (AItem && IndexOf(AItem) >= 0) IndexRemove(AItem);
  return TBase::Extract(AItem);
}

void TZELEventList::SetItem(int AIndex, std::unique_ptr<TZELEvent> ANew) {
  if (AIndex >= 0 && AIndex < Count() && ANew) {
    // The old alert leaves first, so IndexAdd does not count it among the holders when placing its
    // replacement.
    IndexRemove((*this)[AIndex]);
    IndexAdd(ANew.get(), AIndex);
  }
  TBase::SetItem(AIndex, std::move(ANew));
}

void TZELEventList::DeleteRange(int AIndex, int ACount) {
  // Written as AIndex <= Count() - ACount so that AIndex + ACount cannot overflow. With Count 10,
  // AIndex 8 and ACount 2, 8 <= 8 holds and alerts 8 and 9 leave the index.
  if (ACount >= 0 && AIndex >= 0 && AIndex <= Count() - ACount)
    for (int i = AIndex; i < AIndex + ACount; ++i) IndexRemove((*this)[i]);
  TBase::DeleteRange(AIndex, ACount);
}

void TZELEventList::Clear(bool ANotify) {
  FIndex.clear();
  // Item homes go too, so no stale home outlives its alert through a clear.
  FItemHomes.clear();
  TBase::Clear(ANotify);
}

// --- lookups -----------------------------------------------------------------------------

bool TZELEventList::EventExists(const std::string& AEventID) const {
  return FirstHolder(AEventID) != nullptr;
}

bool TZELEventList::EventExists(const std::string& AEventID, int& aID) const {
  const TZELEvent* event = FirstHolder(AEventID);
  aID = event ? IndexOf(event) : -1;
  return aID >= 0;
}

bool TZELEventList::FindEventByID(const std::string& AEventID, TZELEvent*& AEvent) const {
  AEvent = FindEventByID(AEventID);
  return AEvent != nullptr;
}

TZELEvent* TZELEventList::FindEventByID(const std::string& AEventID) const { return FirstHolder(AEventID); }

bool TZELEventList::FindItemByID(const std::string& AEventID, const std::string& AItemID,
                                 TZELEventItem*& AItem) const {
  AItem = FindItemByID(AEventID, AItemID);
  return AItem != nullptr;
}

TZELEventItem* TZELEventList::FindItemByID(const std::string& AEventID, const std::string& AItemID) const {
  const TZELEvent* event = FindEventByID(AEventID);
  // Only the first alert with that id is searched for the item.
  return event ? event->FindItem(AItemID) : nullptr;
}

// --- broker payloads ---------------------------------------------------------------------

bool TZELEventList::Acceptable(const TJSON& AAlert, std::string_view ATag) {
  const auto it = AAlert.is_object() ? AAlert.find("ObjectId") : AAlert.end();
  // A number counts as given, but it is refused below with the second message.
  const bool given = it != AAlert.end() && (it->is_string() || it->is_number());
  if (given && it->is_string() && Utils::IsObjectId(it->get_ref<const std::string&>())) return true;
  const std::string json = LogsPipe::Shortened(Events::JSON::ToJSONText(AAlert));
  if (!given)
    LogsPipe::ZELLog().ErrorFmt(ATag, "Alert refused: it has no \"ObjectId\". JSON: {}", json);
  else
    LogsPipe::ZELLog().ErrorFmt(ATag, "Alert refused: its \"ObjectId\" {} is not an object id. JSON: {}",
                                Events::JSON::ToJSONText(*it), json);
  return false;
}

void TZELEventList::DropUnacceptable(TJSON& AEventsArray, std::string_view ATag) {
  if (!AEventsArray.is_array()) return;
  // The kept elements are moved out of the caller's array, which is then replaced by the
  // survivors.
  TJSON kept = TJSON::array();
  for (TJSON& element : AEventsArray)
    // An element that is no object is left to the load, which fails on it as ever.
    if (!element.is_object() || Acceptable(element, ATag)) kept.push_back(std::move(element));
  AEventsArray = std::move(kept);
}

bool TZELEventList::ReadOneEventFromJSON(const std::string& AJSON, TZELEvent*& AEvent) {
  AEvent = nullptr;
  auto event = std::make_unique<TZELEvent>(AJSON);
  if (!Acceptable(event->JSONObject(), "TZELEventList.ReadOneEventFromJSON")) return false;
  // One alert reaches us more than once: on its edge's topic and on the organisation's,
  // and again as a retained message at each subscription. It is one alert, one row.
  if (TZELEvent* held = FindEventByID(event->LookupID())) {
    LogsPipe::ZELLog().WarnFmt("TZELEventList.ReadOneEventFromJSON",
                               "Alert \"{}\" is in the list already. Skipping.", event->LookupID());
    AEvent = held;
    return false;
  }
  AEvent = Add(std::move(event));
  return true;
}

bool TZELEventList::ReadOneEventFromJSON(const std::string& AJSON) {
  TZELEvent* event = nullptr;
  return ReadOneEventFromJSON(AJSON, event);
}

bool TZELEventList::ReadEventItemMQTT(const std::string& AJSON) {
  return IntakeEventItemMQTT(AJSON) == TItemIntake::Taken;
}

TZELEventList::TItemIntake TZELEventList::IntakeEventItemMQTT(const std::string& AJSON) {
  TItemIntake outcome = TItemIntake::Skipped;
  // A first delivery: an item held already is not applied twice, and the alert is announced.
  TakeEventItem(AJSON, false, true, outcome);
  return outcome;
}

TZELEvent* TZELEventList::ReapplyEventItemMQTT(const std::string& AJSON) {
  TItemIntake outcome = TItemIntake::Skipped;
  // A held item takes effect again, and nothing is announced. The outcome is dropped because the
  // returned alert says enough.
  return TakeEventItem(AJSON, true, false, outcome);
}

TZELEvent* TZELEventList::TakeEventItem(const std::string& AJSON, bool AAgain, bool AAnnounce, TItemIntake& AOutcome) {
  constexpr std::string_view tag = "TZELEventList.ReadEventItemMQTT";
  ILogWriter& log = LogsPipe::ZELLog();
  AOutcome = TItemIntake::Skipped;
  auto item = std::make_unique<TZELEventItem>(AJSON);
  // This is the entry's parent, the alert's id. Empty means Skipped.
  const std::string eventID = item->EventID();
  if (eventID.empty()) {
    log.DebugFmt(tag, "Item[{}] EventID is empty! JSON {}", item->ID(), AJSON);
    return nullptr;
  }
  TZELEvent* event = FindEventByID(eventID);
  if (!event) {
    log.DebugFmt(tag, "Item[{}] EventID \"{}\" is unknown! JSON {}", item->ID(), eventID, AJSON);
    AOutcome = TItemIntake::AlertUnknown;
    return nullptr;
  }
  // When AAgain is true and the item is held, it is not added again, yet its effect below is
  // applied.
  const bool held = event->HasItem(item->LookupID());
  if (held && !AAgain) {
    AOutcome = TItemIntake::HeldAlready;
    return nullptr;
  }

  // Everything the effect needs is read before the item goes in: an item that cannot take
  // effect is dropped whole rather than left half applied.
  TEventAlertItemType type;
  Time::TInstant viewedAt = Time::MissingDate;
  std::string viewedBy;
  // Only the view data of a not-yet-viewed alert is read. A read that throws leaves the outcome
  // Skipped with nothing changed.
  try {
    type = item->ItemType();
    if (type == TEventAlertItemType::aitView && !event->Viewed()) {
      viewedAt = item->DateTime();
      viewedBy = item->Originator().Name();
    }
  } catch (const EZELException& E) {
    log.WarnFmt(tag, "Item[{}] is skipped. {}: {} JSON {}", item->ID(), E.className(), E.what(), AJSON);
    return nullptr;
  }

  if (!held) {
    TZELEventItem* added = event->Items().Add(std::move(item));
    // This records where a later attachment update for this item looks first.
    FItemHomes[added->LookupID()] = event->LookupID();
  }
  switch (type) {
    case TEventAlertItemType::aitView:
      // The first view wins. A later view changes neither its time nor its viewer.
      if (!event->Viewed()) {
        event->SetLastView(viewedAt);
        event->SetLastViewBy(viewedBy);
        event->SetViewed(true);
      }
      break;
    case TEventAlertItemType::aitDismiss:
      event->SetState(TEventAlertState::easDismissed);
      // A dismissal also deactivates the alert, while an escalation below changes only the state.
      if (event->Active()) event->SetActive(false);
      break;
    case TEventAlertItemType::aitEscalate:
      event->SetState(TEventAlertState::easEscalated);
      break;
    case TEventAlertItemType::aitInactive:
      if (event->Active()) event->SetActive(false);
      break;
    case TEventAlertItemType::aitEvent:
    case TEventAlertItemType::aitNote:
      break;
  }
  AOutcome = TItemIntake::Taken;
  // The alert is announced even when the effect changed nothing, such as a second view.
  if (AAnnounce) event->NotifyUIRefresh();
  return event;
}

bool TZELEventList::ReadEventItemExtraMQTT(const std::string& AJSON, TZELEventItem*& AItem,
                                           TEventExtraDataItem*& AExtra) {
  AItem = nullptr;
  AExtra = nullptr;
  // The probe's EventID is the parent id, which here is the id of the item that owns the
  // attachment.
  const TZELEventItem probe(AJSON);  // only for its "ParentObjectId"
  const std::string itemID = probe.EventID();
  TZELEventItem* item = nullptr;
  if (const auto home = FItemHomes.find(itemID); home != FItemHomes.end())
    if (const TZELEvent* event = FindEventByID(home->second)) item = event->FindItem(itemID);
  if (!item) {
    // The first alert in list order that holds the item wins, and its home is refreshed.
    for (TZELEvent* event : *this) {
      if ((item = event->FindItem(itemID))) {
        FItemHomes[itemID] = event->LookupID();
        break;
      }
    }
  }
  if (!item) return false;
  // AExtra stays nullptr when the item holds no matching attachment, yet the result is still true.
  item->UpdateExtraFromMQTTPayload(probe.JSONObject(), AExtra);
  AItem = item;
  return true;
}

}  // namespace ZEL
