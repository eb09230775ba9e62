/*
 * Decides, without a window, what the alert item details view shows and what a click leads to.
 * Each function takes an item, a state, a condition or a failure and returns plain values. Opening
 * an attachment runs in three steps. OpenStepOf decides before the backend is asked. PresenceAfter
 * classifies a failed presence check. OpenResultOf turns the presence and the data type into a
 * window or a message.
 */
#include "ZEL.ItemDetails.Decisions.h"

#include "ZEL.Edge.JSON.h"
#include "ZEL.Edge.h"
#include "ZEL.Events.Item.h"
#include "ZEL.Http.Curl.h"
#include "ZEL.REST.Service.h"
#include "ZEL.Time.h"
#include "ZEL.Utils.h"

namespace ZEL::ItemDetails::Decisions {

using Edge::JSON::SameID;

// Example: an item with 2 images and no videos gives five pairs: source, time, name, text and
// "Images total: 2". An empty source name shows as "<ERR>".
std::vector<TInfoPair> InfoPairs(const TZELEventItem& AItem) {
  std::vector<TInfoPair> LPairs;
  std::string LSource = AItem.Originator().Name();
  LPairs.push_back({"Source:", LSource.empty() ? std::string("<ERR>") : LSource});
  LPairs.push_back({"Received at:", Time::FormatLocalDisplay(AItem.DateTime())});
  LPairs.push_back({"Name:", AItem.Caption()});
  LPairs.push_back({"Text:", AItem.Text()});
  if (const int LImages = AItem.CountDeclaredImages(); LImages > 0)
    LPairs.push_back({"Images total:", std::to_string(LImages)});
  if (const int LVideos = AItem.CountDeclaredVideos(); LVideos > 0)
    LPairs.push_back({"Videos total:", std::to_string(LVideos)});
  return LPairs;
}

bool HasMedia(const TZELEventItem& AItem) {
  return AItem.CountDeclaredImages() > 0 || AItem.CountDeclaredVideos() > 0;
}

// Uses a linear search per attachment; SameID decides which ids are the same device, and a group
// keeps the ID and name of its first attachment.
std::vector<TDeviceGroup> GroupByDevice(const TZELEventItem& AItem) {
  std::vector<TDeviceGroup> LGroups;
  for (const auto& LExtra : AItem.ExtraData()) {
    const std::string LID = LExtra->Originator().ID();
    TDeviceGroup* LGroup = nullptr;
    for (TDeviceGroup& LKnown : LGroups)
      if (SameID(LKnown.ID, LID)) {
        LGroup = &LKnown;
        break;
      }
    if (!LGroup) {
      LGroups.push_back({LID, LExtra->Originator().Name(), {}});
      // The pointer is used before any later push_back can move the vector.
      LGroup = &LGroups.back();
    }
    LGroup->ExtraIDs.push_back(LExtra->ID());
  }
  return LGroups;
}

// Only Available is openable; Unavailable and any value outside the switch fall through to "N/A".
TStateLook StateLook(TExtraDataState AState) {
  switch (AState) {
    case TExtraDataState::edsExpected: return {"PENDING", 0xFF708090, false};
    case TExtraDataState::edsUploading: return {"UPLOADING", 0xFF708090, false};
    case TExtraDataState::edsAvailable: return {"READY", 0xFF008000, true};
    case TExtraDataState::edsUnavailable: break;
  }
  return {"N/A", 0xFFFF4500, false};
}

TOpenStep OpenStepOf(TExtraDataState AState) {
  switch (AState) {
    case TExtraDataState::edsExpected:
    case TExtraDataState::edsUploading: return TOpenStep::NotReady;
    case TExtraDataState::edsAvailable: return TOpenStep::CheckPresence;
    case TExtraDataState::edsUnavailable: break;
  }
  return TOpenStep::Gone;
}

// Only the two failure types are told apart; any other exception, such as a not-found answer,
// counts as Absent.
TPresence PresenceAfter(const std::exception& AFailure) {
  if (dynamic_cast<const ENetHTTPClientException*>(&AFailure)) return TPresence::Unreachable;
  if (dynamic_cast<const ERESTServerFailure*>(&AFailure)) return TPresence::ServerFailed;
  return TPresence::Absent;
}

// Failures decide before the data type, so only Present reaches it: 1 gives Image, 2 or 3 give
// Video, anything else gives Nothing.
TOpenResult OpenResultOf(TPresence APresence, std::uint8_t ADataType) {
  if (APresence == TPresence::Absent) return TOpenResult::Gone;
  if (APresence == TPresence::Unreachable) return TOpenResult::Unreachable;
  if (APresence == TPresence::ServerFailed) return TOpenResult::ServerFailed;
  if (ADataType == 1) return TOpenResult::Image;
  if (ADataType == 2 || ADataType == 3) return TOpenResult::Video;
  return TOpenResult::Nothing;
}

std::vector<TServiceRow> ServiceRows(const TZELConditionObject& ACondition) {
  std::vector<TServiceRow> LRows;
  const std::string& LName = ACondition.Name();
  const TEdgeConditionState LState = ACondition.State();
  for (const TZELServiceObject* LService : ACondition.Services()) {
    const TEdgeServiceType LType = LService->ServiceType();
    TServiceRow LRow{LType, LService->Name(), LService->Description(), false};
    // Active: every service gives a row, and only switch and pause services are renamed. Paused: a
    // switch gives Resume then Stop. Disabled: a switch gives Enable.
    switch (LState) {
      case TEdgeConditionState::ecsActive:
        if (LType == TEdgeServiceType::stSwitch) {
          LRow.Caption = "Disable";
          LRow.Description = "Disable " + LName + " triggers.";
        } else if (LType == TEdgeServiceType::stPause) {
          LRow.Caption = "Pause";
          LRow.Description = "Pause " + LName + " triggers for desired time period.";
        }
        LRows.push_back(std::move(LRow));
        break;
      case TEdgeConditionState::ecsPaused:
        if (LType != TEdgeServiceType::stSwitch) break;  // shown only while active; the walk goes on
        LRow.Caption = "Resume";
        LRow.Description = LName + " is paused for " + Utils::DateToReadableUnpause(ACondition.UnpauseDateTime(), true);
        LRow.TurnOn = true;
        LRows.push_back(LRow);
        LRows.push_back({LType, "Stop", "Disable " + LName + " triggers.", false});
        break;
      case TEdgeConditionState::ecsDisabled:
        if (LType != TEdgeServiceType::stSwitch) break;
        LRow.Caption = "Enable";
        LRow.Description = "Enable " + LName + " triggers.";
        LRow.TurnOn = true;
        LRows.push_back(std::move(LRow));
        break;
    }
  }
  return LRows;
}

// Values below 1 add nothing. Example: 1 day, 2 hours and 30 minutes give 86400 + 7200 + 1800 =
// 95400 seconds.
std::int32_t PauseSeconds(int ADays, int AHours, int AMinutes) {
  std::int32_t LSeconds = 0;
  if (ADays >= 1) LSeconds += ADays * 86400;
  if (AHours >= 1) LSeconds += AHours * 3600;
  if (AMinutes >= 1) LSeconds += AMinutes * 60;
  return LSeconds;
}

}  // namespace ZEL::ItemDetails::Decisions
