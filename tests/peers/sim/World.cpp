/*
 * Holds the simulated backend's data: organisation, users, edges with their conditions and
 * providers, alerts, and items flattened out of the alerts. It is loaded from a seed whose "now"
 * and "now±seconds" strings become times. One mutex guards it; the public reading and changing
 * methods take it and call private finders that assume it is held. Control operations and service
 * requests change the data and append broker messages to a TOutbox for the caller to publish.
 * Pauses come back as TResume entries for the caller to schedule, and ResumeIfDue checks each
 * again when it is due.
 */
#include "World.h"

#include "SimIds.h"

#include <algorithm>
#include <cstdlib>
#include <regex>

namespace ZelSim {

namespace {

// These are type codes as the seed's "Type" members carry them, for nodes and for services, and
// they are compared as plain integers.
constexpr int kEdge = 10, kCondition = 20, kProvider = 30, kUser = 200;
constexpr int kSvcView = 0, kSvcDismiss = 1, kSvcEscalate = 2, kSvcSwitch = 12, kSvcPause = 15;
// Entries beyond this number push the oldest request out of the log.
constexpr std::size_t kRequestLogMax = 200;
const char* const kNoGUID = "{00000000-0000-0000-0000-000000000000}";

// Returns an empty string for a non-object, a missing member or a non-string value, so empty also
// stands for absent.
std::string Str(const json& AObj, const char* AKey) {
  if (!AObj.is_object()) return {};
  const auto it = AObj.find(AKey);
  return it != AObj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The member AKey of AObj, or null when AObj is no object or lacks it.
json Child(const json& AObj, const char* AKey) {
  if (!AObj.is_object()) return json();
  const auto it = AObj.find(AKey);
  return it == AObj.end() ? json() : *it;
}

// Floats are accepted only when whole: 3.0 gives 3, while 3.5 and "3" give nothing.
std::optional<long long> Int(const json& AObj, const char* AKey) {
  if (!AObj.is_object()) return std::nullopt;
  const auto it = AObj.find(AKey);
  if (it == AObj.end() || !it->is_number()) return std::nullopt;
  if (it->is_number_float()) {
    const double d = it->get<double>();
    if (d != static_cast<double>(static_cast<long long>(d))) return std::nullopt;
    return static_cast<long long>(d);
  }
  return it->get<long long>();
}

// Reads an optional integer argument of a control call; a value of another type is an error.
int IntArg(const json& AArgs, const char* AKey, int ADefault, int AMin, int AMax) {
  // An absent or null argument gives the default. An out-of-range or non-integer value is refused:
  // "attachments": 11 gives 400 "must be an integer from 0 to 10".
  if (!AArgs.contains(AKey) || AArgs[AKey].is_null()) return ADefault;
  const auto v = Int(AArgs, AKey);
  if (!v || *v < AMin || *v > AMax)
    throw ESimError(400, std::string("\"") + AKey + "\" must be an integer from " +
                             std::to_string(AMin) + " to " + std::to_string(AMax));
  return static_cast<int>(*v);
}

std::string StrArg(const json& AArgs, const char* AKey, const std::string& ADefault) {
  if (!AArgs.contains(AKey) || AArgs[AKey].is_null()) return ADefault;
  if (!AArgs[AKey].is_string()) throw ESimError(400, std::string("\"") + AKey + "\" must be a text");
  return AArgs[AKey].get<std::string>();
}

void ResolveDates(json& AValue, TInstant ANow) {
  // Rewrites string values, never keys, that match in full. "now" becomes ANow, and "now-3600"
  // becomes ANow minus one hour, in FormatUTC form. Arrays and objects are walked recursively.
  static const std::regex relative("^now([+-][0-9]+)?$");
  if (AValue.is_string()) {
    const std::string text = AValue.get<std::string>();
    std::smatch m;
    if (std::regex_match(text, m, relative)) {
      const long long secs = m[1].matched ? std::stoll(m[1].str()) : 0;
      AValue = FormatUTC(ANow + std::chrono::seconds(secs));
    }
  } else if (AValue.is_structured()) {
    for (auto& child : AValue) ResolveDates(child, ANow);
  }
}

// When DateTime is missing or does not parse, the default instant stays, so such alerts sort after
// every dated one in AlertsInPeriod.
TInstant DateOf(const json& AObj) {
  TInstant t{};
  ParseISO8601(Str(AObj, "DateTime"), t);
  return t;
}

// Copies five fields; each missing one becomes an empty text, or 0 for Type.
json Originator(const json& ANode) {
  json o = json::object();
  o["ID"] = Str(ANode, "ID");
  o["GUID"] = Str(ANode, "GUID");
  o["Name"] = Str(ANode, "Name");
  o["Description"] = Str(ANode, "Description");
  o["Type"] = Int(ANode, "Type").value_or(0);
  return o;
}

// Reads State.Data.State and gives 0 when any level is missing or not an integer.
int ConditionState(const json& ACondition) {
  const json& state = ACondition.contains("State") ? ACondition["State"] : json();
  if (!state.is_object() || !state.contains("Data")) return 0;
  return static_cast<int>(Int(state["Data"], "State").value_or(0));
}

// Changes ASCII letters only; other bytes pass through.
std::string Lower(std::string AText) {
  for (char& c : AText)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return AText;
}

// Seed errors become ESimError 400 prefixed with "seed: ", which TSimulator::Start reports as a
// bad seed.
void Require(bool ACondition, const std::string& AText) {
  if (!ACondition) throw ESimError(400, "seed: " + AText);
}

}  // namespace

// ---- loading ----------------------------------------------------------------------------

void TWorld::Load(const json& ASeed, TInstant ANow) {
  // The previous seed is kept so that a seed failing the checks leaves FSeed as it was. The other
  // members change only at the end of LoadLocked.
  std::lock_guard lock(FLock);
  const json previous = FSeed;
  FSeed = ASeed;
  try {
    LoadLocked(ANow);
  } catch (...) {
    FSeed = previous;
    throw;
  }
}

// Reloads the stored seed with a new reference time. Relative dates move with it, and every change
// made since loading is dropped.
void TWorld::Reset(TInstant ANow) {
  std::lock_guard lock(FLock);
  LoadLocked(ANow);
}

void TWorld::LoadLocked(TInstant ANow) {
  // Works on a copy so that FSeed keeps its "now" strings for the next Reset.
  json seed = FSeed;
  Require(seed.is_object(), "not a JSON object");
  ResolveDates(seed, ANow);
  json org = seed.value("organization", json());
  Require(org.is_object() && IsObjectId(Str(org, "_id")),
          "\"organization\" needs an \"_id\" of 24 hexadecimal digits");
  json users = seed.value("users", json());
  Require(users.is_array() && !users.empty(), "\"users\" must be a non-empty array");
  for (const auto& u : users)
    Require(!Str(u, "email").empty() && !Str(u, "_id").empty(), "every user needs \"_id\" and \"email\"");
  json edges = seed.value("edges", json());
  Require(edges.is_array() && !edges.empty(), "\"edges\" must be a non-empty array");
  for (const auto& e : edges)
    Require(!Str(e, "ID").empty() && !Str(e, "GUID").empty() && e.value("Conditions", json()).is_array() &&
                e.value("Providers", json()).is_array(),
            "every edge needs \"ID\", \"GUID\", \"Conditions\" and \"Providers\"");
  json alerts = json::array(), items = json::array();
  std::vector<std::string> ids;
  // Each alert's Items are moved into the flat item list with ParentObjectId set to the alert's
  // id. The alert is stored without them.
  for (auto a : seed.value("alerts", json::array())) {
    Require(!Str(a, "ObjectId").empty() && a.value("Originator", json()).is_object(),
            "every alert needs \"ObjectId\" and \"Originator\"");
    ids.push_back(Str(a, "ObjectId"));
    json children = a.value("Items", json::array());
    a.erase("Items");
    for (auto item : children) {
      Require(!Str(item, "ObjectId").empty(), "every item needs \"ObjectId\"");
      ids.push_back(Str(item, "ObjectId"));
      item["ParentObjectId"] = Str(a, "ObjectId");
      for (const auto& x : item.value("ExtraData", json::array())) ids.push_back(Str(x, "ObjectId"));
      items.push_back(item);
    }
    alerts.push_back(a);
  }
  // Ids are checked across alerts, items and attachments together. An item sharing an attachment's
  // id fails, and so do two attachments without ObjectId, since both add an empty string.
  std::sort(ids.begin(), ids.end());
  Require(std::adjacent_find(ids.begin(), ids.end()) == ids.end(),
          "alert, item and attachment ids must be unique");

  // The organisation as the user record carries it: the users' ids fill "users".
  json userIds = json::array();
  for (const auto& u : users) userIds.push_back(Str(u, "_id"));
  // A "users" list already in the seed's organisation is kept as it is.
  if (!org.contains("users")) org["users"] = userIds;

  // These are assigned only after every Require has passed.
  FOrg = org;
  FUsers = users;
  FEdges = edges;
  FAlerts = alerts;
  FItems = items;
  // Resets the request log, the call counts and the automatic alert turn along with the data.
  FRequests = json::array();
  FCalls = json::object();
  FAutoTurn = 0;
}

// ---- lookups ----------------------------------------------------------------------------

const json* TWorld::FindUser(const std::string& AEmail) const {
  // Compares emails ignoring ASCII case and returns the first match. The pointer is valid only
  // while FLock is held and FUsers does not change.
  for (const auto& u : FUsers)
    if (Lower(Str(u, "email")) == Lower(AEmail)) return &u;
  return nullptr;
}

// __v is set first, so a user's own __v replaces it. inviteCode is left out, organization is
// replaced by the loaded organisation, and organizations defaults to its id.
json TWorld::UserRecord(const json& AUser) const {
  json rec = json::object();
  rec["__v"] = 0;
  for (const auto& [key, value] : AUser.items())
    if (key != "inviteCode") rec[key] = value;
  rec["organization"] = FOrg;
  if (!rec.contains("organizations")) rec["organizations"] = json::array({Str(FOrg, "_id")});
  return rec;
}

json TWorld::UserOriginator(const json& AUser) const {
  json o = json::object();
  o["ID"] = Str(AUser, "email");
  o["GUID"] = kNoGUID;
  o["Name"] = Str(AUser, "name");
  o["Description"] = "User";
  o["Type"] = kUser;
  return o;
}

bool TWorld::IsKnownUser(const std::string& AEmail) const {
  std::lock_guard lock(FLock);
  return FindUser(AEmail) != nullptr;
}

std::optional<json> TWorld::UserRecordByEmail(const std::string& AEmail) const {
  std::lock_guard lock(FLock);
  const json* u = FindUser(AEmail);
  if (!u) return std::nullopt;
  return UserRecord(*u);
}

std::optional<json> TWorld::UserRecordByInvite(const std::string& ACode) const {
  std::lock_guard lock(FLock);
  // Refused before the loop because users without an invite code read as "" through Str and would
  // match an empty code.
  if (ACode.empty()) return std::nullopt;
  for (const auto& u : FUsers)
    if (Str(u, "inviteCode") == ACode) return UserRecord(u);
  return std::nullopt;
}

json TWorld::SyncArray() const {
  std::lock_guard lock(FLock);
  return FEdges;
}

json TWorld::AlertsInPeriod(const std::optional<TInstant>& ABegin,
                            const std::optional<TInstant>& AEnd) const {
  std::lock_guard lock(FLock);
  std::vector<const json*> hits;
  for (const auto& a : FAlerts) {
    const TInstant t = DateOf(a);
    // Both bounds are inclusive.
    if ((!ABegin || t >= *ABegin) && (!AEnd || t <= *AEnd)) hits.push_back(&a);
  }
  // Newest first; the stable sort keeps seed order among alerts with the same time.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const json* x, const json* y) { return DateOf(*x) > DateOf(*y); });
  json out = json::array();
  for (const json* a : hits) out.push_back(*a);
  return out;
}

// Callers must hold FLock. The pointer stays valid only until FAlerts changes size.
json* TWorld::FindAlert(const std::string& AID) {
  for (auto& a : FAlerts)
    if (Str(a, "ObjectId") == AID) return &a;
  return nullptr;
}

json* TWorld::FindItem(const std::string& AID) {
  for (auto& i : FItems)
    if (Str(i, "ObjectId") == AID) return &i;
  return nullptr;
}

std::optional<json> TWorld::AlertById(const std::string& AID) const {
  std::lock_guard lock(FLock);
  // The const_cast lets the finder be reused here; it only reads.
  const json* a = const_cast<TWorld*>(this)->FindAlert(AID);
  if (!a) return std::nullopt;
  return *a;
}

std::optional<json> TWorld::ItemsOfAlert(const std::string& AAlertID) const {
  std::lock_guard lock(FLock);
  if (!const_cast<TWorld*>(this)->FindAlert(AAlertID)) return std::nullopt;
  json out = json::array();
  for (const auto& i : FItems)
    if (Str(i, "ParentObjectId") == AAlertID) out.push_back(i);
  return out;
}

std::optional<json> TWorld::ExtrasOfItem(const std::string& AItemID) const {
  std::lock_guard lock(FLock);
  const json* i = const_cast<TWorld*>(this)->FindItem(AItemID);
  if (!i) return std::nullopt;
  return i->value("ExtraData", json::array());
}

// A missing State reads as 3 and a missing DataType as 1, so an attachment without State is
// refused by /extra.
std::optional<TExtraInfo> TWorld::ExtraById(const std::string& AID) const {
  std::lock_guard lock(FLock);
  for (const auto& i : FItems)
    for (const auto& x : i.value("ExtraData", json::array()))
      if (Str(x, "ObjectId") == AID)
        return TExtraInfo{static_cast<int>(Int(x, "State").value_or(3)),
                          static_cast<int>(Int(x, "DataType").value_or(1))};
  return std::nullopt;
}

// Searches edges, then their conditions, then providers and their devices, comparing ids with
// SameUpper. AOnlyEdge restricts the search to the edge at that index. The first match wins.
TWorld::TNodeRef TWorld::FindNode(const std::string& AID, int AOnlyEdge) {
  for (int e = 0; e < static_cast<int>(FEdges.size()); ++e) {
    if (AOnlyEdge >= 0 && e != AOnlyEdge) continue;
    json& edge = FEdges[static_cast<std::size_t>(e)];
    if (SameUpper(Str(edge, "ID"), AID)) return {e, &edge};
    for (auto& c : edge["Conditions"])
      if (SameUpper(Str(c, "ID"), AID)) return {e, &c};
    for (auto& p : edge["Providers"]) {
      if (SameUpper(Str(p, "ID"), AID)) return {e, &p};
      if (p.contains("Devices") && p["Devices"].is_array())
        for (auto& d : p["Devices"])
          if (SameUpper(Str(d, "ID"), AID)) return {e, &d};
    }
  }
  return {};
}

int TWorld::EdgeOfAlert(const json& AAlert) {
  // Uses the alert's Originator, or Source when it has none. An id found on no edge gives the
  // empty reference's Edge.
  const json& o = AAlert.contains("Originator") ? AAlert["Originator"] : AAlert.value("Source", json());
  return FindNode(Str(o, "ID")).Edge;
}

std::vector<std::string> TWorld::RequestTopics() const {
  std::lock_guard lock(FLock);
  std::vector<std::string> out;
  for (const auto& e : FEdges) out.push_back(Str(e, "GUID") + "/" + Str(e, "ID") + "/Service/Request");
  return out;
}

std::string TWorld::OrgEventTopic() const {
  std::lock_guard lock(FLock);
  const std::string id = Str(FOrg, "_id");
  return ObjectIdToGUIDText(id) + "/" + id + "/Event";
}

std::vector<TResume> TWorld::PendingResumes() const {
  std::lock_guard lock(FLock);
  std::vector<TResume> out;
  for (const auto& e : FEdges)
    for (const auto& c : e["Conditions"]) {
      // Only paused conditions (state 2) with a positive PauseInterval and a readable PausedAt are
      // resumed. PausedAt 12:00:00 with interval 300 is due at 12:05:00.
      if (ConditionState(c) != 2) continue;
      const json& data = c["State"]["Data"];
      TInstant pausedAt;
      const auto interval = Int(data, "PauseInterval");
      if (!interval || *interval <= 0 || !ParseISO8601(Str(data, "PausedAt"), pausedAt)) continue;
      // PausedAt is kept as text so that ResumeIfDue can tell this pause from a later one.
      out.push_back({Str(c, "ID"), Str(data, "PausedAt"), pausedAt + std::chrono::seconds(*interval)});
    }
  return out;
}

json TWorld::Snapshot() const {
  std::lock_guard lock(FLock);
  json out = json::object();
  out["organization"] = FOrg;
  out["users"] = FUsers;
  out["edges"] = FEdges;
  out["alerts"] = FAlerts;
  out["items"] = FItems;
  return out;
}

void TWorld::RecordRequest(const std::string& ATopic, const std::string& APayload,
                           const std::string& AOutcome) {
  std::lock_guard lock(FLock);
  json entry = json::object();
  entry["receivedAt"] = FormatUTC(Now());
  entry["topic"] = ATopic;
  json parsed = json::parse(APayload, nullptr, false);
  // A payload that is not JSON is stored as the raw string.
  entry["payload"] = parsed.is_discarded() ? json(APayload) : parsed;
  entry["outcome"] = AOutcome;
  FRequests.push_back(entry);
  // Dropping the front keeps the newest entries.
  if (FRequests.size() > kRequestLogMax) FRequests.erase(FRequests.begin());
}

json TWorld::RequestLog() const {
  std::lock_guard lock(FLock);
  return FRequests;
}

void TWorld::RecordCall(const std::string& APath) {
  std::lock_guard lock(FLock);
  // Counts calls per REST path; value gives 0 for a path not seen yet.
  FCalls[APath] = FCalls.value(APath, 0) + 1;
}

json TWorld::CallLog() const {
  std::lock_guard lock(FLock);
  return FCalls;
}

// ---- publishing -------------------------------------------------------------------------

void TWorld::PublishEvent(int AEdge, int AType, const json& AObject, TOutbox& AOut) const {
  // AType replaces any Type in AObject.
  json payload = json::object();
  payload["Type"] = AType;
  for (const auto& [key, value] : AObject.items())
    if (key != "Type") payload[key] = value;
  const std::string text = payload.dump();
  // The same text goes to the edge's Event topic when AEdge is not negative, and always to the
  // organisation's Event topic.
  if (AEdge >= 0) {
    const json& edge = FEdges[static_cast<std::size_t>(AEdge)];
    AOut.push_back({Str(edge, "GUID") + "/" + Str(edge, "ID") + "/Event", text});
  }
  const std::string id = Str(FOrg, "_id");
  AOut.push_back({ObjectIdToGUIDText(id) + "/" + id + "/Event", text});
}

json TWorld::NewItem(const json& AAlert, int AType, const std::string& ACaption,
                     const std::string& AText, const json& AOriginator, int AAttachments,
                     int ADataType, int AState, int AEdge) {
  // Callers hold FLock. The item is appended to FItems, and the copy returned is what gets
  // published.
  const std::string now = FormatUTC(Now());
  json item = json::object();
  item["ObjectId"] = NewObjectId();
  item["ParentObjectId"] = Str(AAlert, "ObjectId");
  item["ItemType"] = AType;
  item["DateTime"] = now;
  item["Caption"] = ACaption;
  item["Text"] = AText;
  item["Originator"] = AOriginator;
  json extras = json::array();
  if (AAttachments > 0) {
    // The pictures come from a device of the alert's edge, an online one when there is one.
    json source = json::object();
    bool online = false;
    // Takes the first device, then switches once to the first online one. For offline A, online B
    // and online C, it picks B.
    if (AEdge >= 0)
      for (const auto& p : FEdges[static_cast<std::size_t>(AEdge)]["Providers"])
        for (const auto& d : p.value("Devices", json::array())) {
          const bool on = d.value("Status", json::object()).value("Online", false);
          if (source.empty() || (on && !online)) source = Originator(d);
          online = online || on;
        }
    // When the edge has no device, or AEdge is negative, the attachments name the item's own
    // originator.
    if (source.empty()) source = AOriginator;
    for (int n = 0; n < AAttachments; ++n) {
      json x = json::object();
      x["ObjectId"] = NewObjectId();
      x["State"] = AState;
      x["DateTime"] = now;
      x["DataType"] = ADataType;
      // DataType 1 is labelled as a snapshot and any other type as a clip, numbered from 1.
      x["Text"] = ADataType == 1 ? "Snapshot " + std::to_string(n + 1) : "Clip " + std::to_string(n + 1);
      x["Caption"] = Str(source, "Name");
      x["DataSource"] = source;
      extras.push_back(x);
    }
  }
  item["ExtraData"] = extras;
  FItems.push_back(item);
  return item;
}

// ---- control operations -----------------------------------------------------------------

json TWorld::RaiseAlert(const json& AArgs, TOutbox& AOut) {
  std::lock_guard lock(FLock);
  if (!AArgs.is_object()) throw ESimError(400, "arguments must be a JSON object");
  std::string edgeId = StrArg(AArgs, "edge", "");
  // When no edge is named, the condition's edge is used. A condition found nowhere clamps to the
  // first edge, and the condition check below then refuses with 404.
  if (edgeId.empty()) {
    // A condition alone names its edge.
    const TNodeRef byCondition = FindNode(StrArg(AArgs, "condition", ""));
    edgeId = Str(FEdges[static_cast<std::size_t>(std::max(byCondition.Edge, 0))], "ID");
  }
  const TNodeRef edge = FindNode(edgeId);
  // The node must be an edge-type node; a condition or device id given as "edge" gets 404.
  if (!edge.Node || Int(*edge.Node, "Type").value_or(0) != kEdge)
    throw ESimError(404, "unknown edge \"" + edgeId + "\"");
  json* origin = edge.Node;
  if (AArgs.contains("condition") && !AArgs["condition"].is_null()) {
    const std::string condId = StrArg(AArgs, "condition", "");
    const TNodeRef cond = FindNode(condId, edge.Edge);
    if (!cond.Node || Int(*cond.Node, "Type").value_or(0) != kCondition)
      throw ESimError(404, "edge \"" + edgeId + "\" has no condition \"" + condId + "\"");
    origin = cond.Node;
  } else {
    // Without a condition argument, the first condition in state 1 is the origin, or the edge
    // itself when there is none.
    for (auto& c : (*edge.Node)["Conditions"])
      if (ConditionState(c) == 1) {
        origin = &c;
        break;
      }
  }
  const int attachments = IntArg(AArgs, "attachments", 1, 0, 10);
  const int dataType = IntArg(AArgs, "dataType", 1, 1, 3);
  const int state = IntArg(AArgs, "attachmentState", 0, 0, 3);
  const std::string caption = StrArg(AArgs, "caption", Str(*origin, "Name"));
  const std::string text = StrArg(AArgs, "text", "Raised by " + Str(*origin, "Name") + " at " +
                                                     Str(*edge.Node, "Name") + ".");
  json alert = json::object();
  const std::string now = FormatUTC(Now());
  // A time of the test's choice: alerts of one instant, or one in the past.
  std::string at = now;
  // A given time is parsed and reformatted; LastViewedAt still takes the real current time.
  if (const std::string given = StrArg(AArgs, "dateTime", ""); !given.empty()) {
    TInstant parsed;
    if (!ParseISO8601(given, parsed)) throw ESimError(400, "\"dateTime\" is not an ISO 8601 time: " + given);
    at = FormatUTC(parsed);
  }
  alert["ObjectId"] = NewObjectId();
  alert["State"] = "easInitiated";
  alert["Active"] = true;
  alert["Viewed"] = false;
  alert["LastViewedAt"] = now;
  alert["LastViewedBy"] = "";
  alert["DateTime"] = at;
  alert["Caption"] = caption;
  alert["Text"] = text;
  alert["Originator"] = Originator(*origin);
  FAlerts.push_back(alert);
  const json item = NewItem(alert, 0, caption, text, Originator(*origin), attachments, dataType,
                            state, edge.Edge);
  // The alert event is queued before its item event, and both go to the edge and organisation
  // topics.
  PublishEvent(edge.Edge, 1, alert, AOut);
  PublishEvent(edge.Edge, 2, item, AOut);
  json out = json::object();
  out["alert"] = alert;
  out["item"] = item;
  return out;
}

json TWorld::AddItem(const json& AArgs, TOutbox& AOut) {
  std::lock_guard lock(FLock);
  if (!AArgs.is_object()) throw ESimError(400, "arguments must be a JSON object");
  const std::string alertId = StrArg(AArgs, "alertId", "");
  if (alertId.empty()) throw ESimError(400, "\"alertId\" (text) is required");
  json* alert = FindAlert(alertId);
  if (!alert) throw ESimError(404, "unknown alert \"" + alertId + "\"");
  // IntArg bounds itemType to 0..5, which keeps the kCaptions index in range.
  const int type = IntArg(AArgs, "itemType", 5, 0, 5);
  const int attachments = IntArg(AArgs, "attachments", 0, 0, 10);
  const int dataType = IntArg(AArgs, "dataType", 1, 1, 3);
  const int state = IntArg(AArgs, "attachmentState", 0, 0, 3);
  static const char* const kCaptions[] = {"Event", "Viewed", "Dismissed", "Escalated", "Inactive", "Note"};
  const std::string caption = StrArg(AArgs, "caption", kCaptions[type]);
  const std::string text = StrArg(AArgs, "text", std::string(kCaptions[type]) + ".");
  json originator = (*alert)["Originator"];
  // View, dismiss and escalate items are credited to a user, by default the first seeded user; the
  // load guarantees at least one.
  if (type >= 1 && type <= 3) {
    const std::string email = StrArg(AArgs, "user", Str(FUsers[0], "email"));
    const json* user = FindUser(email);
    if (!user) throw ESimError(404, "unknown user \"" + email + "\"");
    originator = UserOriginator(*user);
  }
  // This can be -1 when the alert's originator matches no node. The item then has no device source
  // and is published only on the organisation topic.
  const int edge = EdgeOfAlert(*alert);
  const json item = NewItem(*alert, type, caption, text, originator, attachments, dataType, state, edge);
  // The same effect the client gives the item, so that later answers agree with it.
  if (type == 1 && !alert->value("Viewed", false)) {
    (*alert)["Viewed"] = true;
    (*alert)["LastViewedAt"] = item["DateTime"];
    (*alert)["LastViewedBy"] = originator["Name"];
  } else if (type == 2) {
    (*alert)["State"] = "easDismissed";
    (*alert)["Active"] = false;
  } else if (type == 3) {
    (*alert)["State"] = "easEscalated";
  } else if (type == 4) {
    (*alert)["Active"] = false;
  }
  PublishEvent(edge, 2, item, AOut);
  return item;
}

json TWorld::MoveAttachment(const json& AArgs, TOutbox& AOut) {
  std::lock_guard lock(FLock);
  if (!AArgs.is_object()) throw ESimError(400, "arguments must be a JSON object");
  const std::string id = StrArg(AArgs, "objectId", "");
  if (id.empty()) throw ESimError(400, "\"objectId\" (text) is required");
  for (auto& item : FItems) {
    if (!item.contains("ExtraData") || !item["ExtraData"].is_array()) continue;
    for (auto& x : item["ExtraData"]) {
      if (Str(x, "ObjectId") != id) continue;
      const int current = static_cast<int>(Int(x, "State").value_or(3));
      // The default next state is one step on, capped at 2: 0 gives 1, 1 and 2 give 2. From 3 the
      // default 2 is a step back, so it needs force.
      const int next = IntArg(AArgs, "state", std::min(current + 1, 2), 0, 3);
      const bool force = AArgs.value("force", false);
      if (next < current && !force)
        throw ESimError(409, "attachment state goes only forward (now " + std::to_string(current) +
                                 "); pass \"force\": true to publish a step back");
      x["State"] = next;
      x["DateTime"] = FormatUTC(Now());
      json update = json::object();
      update["ParentObjectId"] = Str(item, "ObjectId");
      update["ObjectId"] = id;
      update["State"] = next;
      update["DateTime"] = x["DateTime"];
      // The update names the attachment's DataSource, or the item's originator when it has none.
      update["Originator"] = x.value("DataSource", item["Originator"]);
      json* alert = FindAlert(Str(item, "ParentObjectId"));
      // An item whose alert is gone publishes only on the organisation topic.
      PublishEvent(alert ? EdgeOfAlert(*alert) : -1, 5, update, AOut);
      return x;
    }
  }
  throw ESimError(404, "unknown attachment \"" + id + "\"");
}

std::optional<json> TWorld::NextAutoAlertArgs() {
  std::lock_guard lock(FLock);
  // Round-robin over the edges: FAutoTurn advances for each edge tried. With 3 edges and turn 0,
  // when edge 0 has no active condition but edge 1 does, edge 1 is chosen and the next call starts
  // at edge 2.
  for (std::size_t tries = 0; tries < FEdges.size(); ++tries) {
    const json& edge = FEdges[FAutoTurn++ % FEdges.size()];
    for (const auto& c : edge["Conditions"])
      if (ConditionState(c) == 1) {
        json args = json::object();
        args["edge"] = Str(edge, "ID");
        args["condition"] = Str(c, "ID");
        return args;
      }
  }
  return std::nullopt;
}

// ---- service requests -------------------------------------------------------------------

json TWorld::ConditionPayload(const json& ANode, const std::string& ARequestId, int ACode,
                              const std::string& AMessage, bool AWithState) const {
  // Type is set to 4. RequestId is added only when given, and Status and State only when
  // AWithState is set.
  json p = json::object();
  p["Type"] = 4;
  p["ObjectId"] = NewObjectId();
  if (!ARequestId.empty()) p["RequestId"] = ARequestId;
  p["DateTime"] = FormatUTC(Now());
  json originator = Originator(ANode);
  if (AWithState) {
    originator["Status"] = ANode.value("Status", json::object());
    originator["State"] = ANode.value("State", json::object());
  }
  p["Originator"] = originator;
  json response = json::object();
  response["Code"] = ACode;
  response["Message"] = AMessage;
  response["Originator"] = {{"ID", Str(ANode, "ID")}, {"Type", Int(ANode, "Type").value_or(0)}};
  p["Response"] = response;
  return p;
}

std::string TWorld::HandleServiceRequest(const std::string& ATopic, const std::string& APayload,
                                         int AForcedCode, TOutbox& AOut,
                                         std::vector<TResume>& AResumes) {
  std::lock_guard lock(FLock);
  const json req = json::parse(APayload, nullptr, false);
  // Ignored requests queue nothing; only the returned line records them.
  if (!req.is_object()) return "ignored: payload is not a JSON object";
  if (Int(req, "Type").value_or(-1) != 6) return "ignored: \"Type\" is not 6";
  int edgeIdx = -1;
  // The topic is compared with SameUpper. The loop does not stop, so the last matching edge wins.
  for (int e = 0; e < static_cast<int>(FEdges.size()); ++e) {
    const json& edge = FEdges[static_cast<std::size_t>(e)];
    if (SameUpper(Str(edge, "GUID") + "/" + Str(edge, "ID") + "/Service/Request", ATopic)) edgeIdx = e;
  }
  if (edgeIdx < 0) return "ignored: not an edge's request topic";
  json& edge = FEdges[static_cast<std::size_t>(edgeIdx)];
  const std::string requestId = Str(req, "RequestId");
  const std::string email = Str(Child(req, "Source"), "ID");
  if (email.empty()) return "ignored: no \"Source\".\"ID\" to answer to";
  // The answer goes to a topic built from the edge's GUID and the requester's email.
  const std::string responseTopic = Str(edge, "GUID") + "/" + email + "/Service/Response";

  // Refusals made before the provider is found come from the edge; later ones come from the
  // provider.
  json* node = &edge;
  auto answer = [&](int ACode, const std::string& AMessage, bool AWithState) {
    AOut.push_back({responseTopic, ConditionPayload(*node, requestId, ACode, AMessage, AWithState).dump()});
    return "answered " + std::to_string(ACode) + ": " + AMessage;
  };

  const json* user = FindUser(email);
  // Checks run in this order: user, provider, service index, forced code. A forced failure
  // therefore applies only to an otherwise valid request.
  if (!user) return answer(403, "unknown user " + email, false);
  const std::string providerId = Str(Child(req, "ServiceProvider"), "ID");
  const TNodeRef target = FindNode(providerId, edgeIdx);
  if (!target.Node) return answer(404, "no service provider \"" + providerId + "\" at this edge", false);
  node = target.Node;
  const auto index = Int(req, "ServiceIndex");
  const json* service = nullptr;
  if (node->contains("Services") && (*node)["Services"].is_array())
    for (const auto& s : (*node)["Services"])
      if (index && Int(s, "Index") == index && !service) service = &s;
  if (!service) return answer(404, "no service with this index", false);
  if (AForcedCode != 0) return answer(AForcedCode, "failure asked for by the control port", false);

  const json params = Child(Child(req, "RequestData"), "Params");
  const int kind = static_cast<int>(Int(*service, "Type").value_or(-1));
  const std::string now = FormatUTC(Now());

  if (kind == kSvcView || kind == kSvcDismiss || kind == kSvcEscalate) {
    const std::string alertId = Str(params, "IncidentId");
    if (alertId.empty()) return answer(400, "\"IncidentId\" missing", false);
    json* alert = FindAlert(alertId);
    if (!alert || EdgeOfAlert(*alert) != edgeIdx) return answer(404, "no alert " + alertId + " at this edge", false);
    const json who = UserOriginator(*user);
    const std::string state = Lower(Str(*alert, "State"));
    json item;
    if (kind == kSvcView) {
      // A user who already has a view item on this alert gets no second one, but is still answered
      // 200.
      bool seen = false;
      for (const auto& i : FItems)
        seen = seen || (Str(i, "ParentObjectId") == alertId && Int(i, "ItemType") == 1 &&
                        SameUpper(Str(Child(i, "Originator"), "ID"), email));
      if (!(*alert).value("Viewed", false)) {
        (*alert)["Viewed"] = true;
        (*alert)["LastViewedAt"] = now;
        (*alert)["LastViewedBy"] = Str(*user, "name");
      }
      if (!seen) item = NewItem(*alert, 1, "Viewed", "Viewed by " + Str(*user, "name") + ".", who, 0, 1, 0, edgeIdx);
    } else {
      const auto code = Int(params, "ReasonCode");
      if (!code) return answer(400, "\"ReasonCode\" missing", false);
      const json reasons = Child(Child(*service, "Params"), "Reasons");
      json table;
      if (kind == kSvcDismiss) {
        if (state == "easdismissed") return answer(409, "alert already dismissed", false);
        // Dismiss reasons depend on the alert's state: the easEscalated list once escalated,
        // otherwise easInitiated. Escalate uses Reasons as a whole.
        table = Child(reasons, state == "easescalated" ? "easEscalated" : "easInitiated");
      } else {
        if (state == "easescalated") return answer(409, "alert already escalated", false);
        table = reasons;
      }
      std::string reasonText;
      bool known = false;
      // When a code appears more than once, the last entry's text wins. A Reason in the request
      // then overrides it.
      if (table.is_array())
        for (const auto& r : table)
          if (Int(r, "Code") == code) {
            known = true;
            reasonText = Str(r, "Reason");
          }
      if (!known) return answer(400, "reason code " + std::to_string(*code) + " is not offered", false);
      const std::string given = Str(params, "Reason");
      if (!given.empty()) reasonText = given;
      if (kind == kSvcDismiss) {
        (*alert)["State"] = "easDismissed";
        (*alert)["Active"] = false;
        item = NewItem(*alert, 2, "Dismissed", reasonText, who, 0, 1, 0, edgeIdx);
      } else {
        (*alert)["State"] = "easEscalated";
        item = NewItem(*alert, 3, "Escalated", reasonText, who, 0, 1, 0, edgeIdx);
      }
    }
    // The response is queued before the item event.
    const std::string line = answer(200, "OK", false);
    if (!item.is_null()) PublishEvent(edgeIdx, 2, item, AOut);
    return line;
  }

  if (kind == kSvcPause || kind == kSvcSwitch) {
    if (Int(*node, "Type").value_or(0) != kCondition) return answer(400, "only conditions pause or switch", false);
    json& cond = *node;
    if (kind == kSvcPause) {
      const auto interval = Int(params, "Interval");
      if (!interval || *interval <= 0) return answer(400, "\"Interval\" must be a positive number of seconds", false);
      // A paused condition may be paused again. Its new PausedAt makes the earlier resume do
      // nothing.
      if (ConditionState(cond) == 0) return answer(409, "condition is switched off", false);
      cond["State"] = {{"Data", {{"State", 2}, {"PauseInterval", *interval}, {"PausedAt", now}}}, {"LastState", now}};
      cond["Status"] = {{"Enabled", true}};
      TInstant at;
      ParseISO8601(now, at);
      // The resume is due at the current time plus Interval seconds, e.g. 60 gives one minute from
      // now.
      AResumes.push_back({Str(cond, "ID"), now, at + std::chrono::seconds(*interval)});
    } else {
      const auto on = Int(params, "State");
      if (!on || (*on != 0 && *on != 1)) return answer(400, "\"State\" must be 0 or 1", false);
      cond["State"] = {{"Data", {{"State", *on}}}, {"LastState", now}};
      cond["Status"] = {{"Enabled", *on == 1}};
    }
    // After the response, the condition's new state also goes to the edge's Update topic.
    const std::string line = answer(200, "OK", true);
    AOut.push_back({Str(edge, "GUID") + "/" + Str(edge, "ID") + "/Update",
                    ConditionPayload(cond, "", 200, "OK", true).dump()});
    return line;
  }
  return answer(400, "service type not supported", false);
}

void TWorld::ResumeIfDue(const TResume& AResume, TOutbox& AOut) {
  std::lock_guard lock(FLock);
  const TNodeRef ref = FindNode(AResume.ConditionId);
  // Does nothing unless the condition is still paused by the same pause, matched on the PausedAt
  // text. A switch or re-pause in the meantime makes this call a no-op.
  if (!ref.Node || ConditionState(*ref.Node) != 2) return;
  if (Str((*ref.Node)["State"]["Data"], "PausedAt") != AResume.PausedAt) return;
  json& cond = *ref.Node;
  cond["State"] = {{"Data", {{"State", 1}}}, {"LastState", FormatUTC(Now())}};
  cond["Status"] = {{"Enabled", true}};
  const json& edge = FEdges[static_cast<std::size_t>(ref.Edge)];
  AOut.push_back({Str(edge, "GUID") + "/" + Str(edge, "ID") + "/Update",
                  ConditionPayload(cond, "", 200, "Pause ended", true).dump()});
}

}  // namespace ZelSim
