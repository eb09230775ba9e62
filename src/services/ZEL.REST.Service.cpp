/*
 * A client for the backend's REST answers. Get sends a request to the base URL plus a path, adding
 * the auth service's token as an AuthToken header, and performs it through the curl layer with the
 * service's limits. TextGet repairs a 200 body's UTF-8 before any JSON is parsed. ReadRootArray
 * pulls the array under a named root for the list calls, and ReadUserRecord serves the two calls
 * that answer with a user record. Each call resets its out values first, so a failed call never
 * leaves a caller's earlier value in place.
 */
#include "ZEL.REST.Service.h"

#include "ZEL.Auth.Service.Interf.h"
#include "ZEL.CRM.Types.h"
#include "ZEL.Events.Extra.h"
#include "ZEL.Events.List.h"
#include "ZEL.JSON.Helpers.h"
#include "ZEL.LogsPipe.h"
#include "ZEL.Secrets.h"
#include "ZEL.Services.Container.h"
#include "ZEL.Utils.UTF8.h"

#include <fmt/format.h>

#include <charconv>
#include <ostream>

namespace ZEL {

namespace {

using LogsPipe::ZELLog;

// Message of the EInvalidCast thrown when a 200 body's JSON has the wrong shape, such as a root
// that holds something other than an array, or a body that is not an object.
constexpr const char* cTypecast = "Invalid class typecast";

// Fetched anew on each call, so a refreshed token goes out on the next request. When no auth
// service is registered the result is empty, and the header is still sent with that empty value.
std::string CurrentToken() {
  const auto auth = Services::Container::ZELServiceLocator()->GetService<IAuthService>();
  return auth ? auth->FirebaseToken() : std::string();
}

// "Content-Length" as a number, -1 when absent or not a number.
std::int64_t ContentLength(const Http::Curl::TResponse& AResponse) {
  const std::string text = AResponse.Header("content-length");
  std::int64_t value = -1;
  // from_chars must consume the whole text: "42" gives 42, while "42x" stops at 'x', so end is
  // short and -1 results. "" and "-5" also give -1.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0) return -1;
  return value;
}

// What a list answer carries under its root element.
struct TListAnswer {
  // Tag heads every log line and goes to the nesting check; Root is the key in the body's object
  // whose value must be the array.
  const char* Tag;
  const char* Root;
  const char* LogName;  // "events", "EventAlertItems", ...; null: no log lines (Sync)
};

// Reads a 200 answer's array under its root; false when there is no JSON value there.
bool ReadRootArray(const TListAnswer& AAnswer, const std::string& ABody, TJSON& AOut) {
  // A body refused by the nesting check counts as one without an array, and no parse is tried.
  if (!ZEL::JSON::Helpers::NestingAllowed(ABody, AAnswer.Tag)) return false;
  // With exceptions off, ill-formed JSON comes back as a discarded value instead of throwing, so
  // it also reads as absent.
  const TJSON body = TJSON::parse(ABody, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return false;
  const auto it = body.find(AAnswer.Root);
  // A missing or null root returns false, but a root of another type throws. For example,
  // {"EventAlerts": null} gives false, while {"EventAlerts": {}} throws EInvalidCast.
  if (it == body.end() || it->is_null()) return false;
  if (!it->is_array()) throw EInvalidCast(cTypecast);
  if (AAnswer.LogName) {
    // The body is in the log once already ("Received content"): here only its size.
    ZELLog().DebugFmt(AAnswer.Tag, "{} array JSON = ({} elements)", AAnswer.LogName, it->size());
  }
  AOut = *it;
  if (AAnswer.LogName) ZELLog().DebugFmt(AAnswer.Tag, "{} array JSON parsed to result.", AAnswer.LogName);
  return true;
}

}  // namespace

// An empty ABaseURL falls back to Events::BackendBaseURL(). Every path appended later begins with
// '/'.
TZELRESTService::TZELRESTService(std::string ABaseURL, Http::Curl::TLimits ALimits)
    : FBaseURL(ABaseURL.empty() ? Events::BackendBaseURL() : std::move(ABaseURL)), FLimits(ALimits) {}

Http::Curl::TResponse TZELRESTService::Get(const std::string& APathAndQuery, const std::string&) {
  Http::Curl::TRequest request;
  request.URL = FBaseURL + APathAndQuery;
  const std::string tag = "TZELRESTService.NewRequest";
  // The header is added only when the locator has an auth service; otherwise the request leaves
  // with no AuthToken header at all.
  if (const auto auth = Services::Container::ZELServiceLocator()->GetService<IAuthService>()) {
    ZELLog().Warn(tag, "Getting token from LFBService.");
    request.Headers.emplace_back("AuthToken", auth->FirebaseToken());
  } else {
    ZELLog().Warn(tag, "LFBService is not assigned.");
  }
  return Http::Curl::Perform(request, FLimits);
}

// Every answer read as JSON comes through here. GetExtraDataStream calls Get directly, so binary
// bodies are never altered.
Http::Curl::TResponse TZELRESTService::TextGet(const std::string& APathAndQuery, const std::string& ATag) {
  Http::Curl::TResponse response = Get(APathAndQuery, ATag);
  // UTF-8 by contract; one stray byte that is not costs itself only, not the whole answer
  // (the JSON parser refuses ill-formed text).
  if (response.Status == 200)
    if (const std::size_t count = Utils::UTF8::Repair(response.Body))
      ZELLog().WarnFmt(ATag, "Answer is not valid UTF-8: {} ill-formed byte sequence(s) replaced by U+FFFD.", count);
  return response;
}

// Unlike the event calls, a 200 without an array under "Sync" returns false here. The null LogName
// keeps the array-size lines out of the log.
bool TZELRESTService::Sync(nlohmann::ordered_json& AEdgeControllers) {
  const std::string tag = "TZELRESTService.Sync";
  AEdgeControllers = nullptr;
  const auto response = TextGet("/sync", tag);
  if (response.Status != 200) {
    // A failed sync ends the session: the log keeps why.
    ZELLog().ErrorFmt(tag, "Sync refused. Status: {} Reason: {}", response.Status, LogsPipe::Shortened(response.Body));
    return false;
  }
  if (ReadRootArray({tag.c_str(), "Sync", nullptr}, response.Body, AEdgeControllers)) return true;
  // Without the edges the session would open empty: a failed sync instead.
  ZELLog().FatalFmt(tag, "Unable to get sync content. Bad response. Received data: {}", LogsPipe::Shortened(response.Body));
  return false;
}

bool TZELRESTService::GetEvent(const std::string& AID, nlohmann::ordered_json& AEventsArray) {
  const std::string tag = "TZELRESTService.GetEvent";
  AEventsArray = nullptr;
  ZELLog().Debug(tag, "ID(eventid) = " + AID);
  ZELLog().Debug(tag, "Sending request...");
  // The id is percent-encoded into the query. The call returns true for any 200, even when the
  // body held no array.
  const auto response = TextGet("/eventAlerts?eventid=" + Events::EncodeQueryValue(AID), tag);
  ZELLog().DebugFmt(tag, "Request done. StatusCode {}", response.Status);
  if (response.Status != 200) return false;
  ZELLog().Debug(tag, "Received content = " + LogsPipe::Shortened(response.Body));
  if (!ReadRootArray({tag.c_str(), "EventAlerts", "events"}, response.Body, AEventsArray)) {
    // A 200 always yields an array, never null, so DropUnacceptable and the caller see an empty
    // list rather than nothing.
    AEventsArray = TJSON::array();
    ZELLog().FatalFmt(tag, "Unable to get event({}) content. Bad response. REceived data: {}", AID, LogsPipe::Shortened(response.Body));
  }
  TZELEventList::DropUnacceptable(AEventsArray, tag);
  return true;
}

bool TZELRESTService::GetEvents(nlohmann::ordered_json& AEventsArray, const std::string& ABeginPeriod,
                                const std::string& AEndPeriod) {
  const std::string tag = "TZELRESTService.GetEvents";
  AEventsArray = nullptr;
  // Building the query: with both bounds it is "?beginPeriod=A&endPeriod=B", with only the end it
  // is "?endPeriod=B", and with neither it is plain "/eventAlerts" with no '?'.
  std::string query;
  if (!ABeginPeriod.empty()) {
    ZELLog().Debug(tag, "beginPeriod argumant = " + ABeginPeriod);
    query += "beginPeriod=" + Events::EncodeQueryValue(ABeginPeriod);
  }
  if (!AEndPeriod.empty()) {
    ZELLog().Debug(tag, "endPeriod argumant = " + AEndPeriod);
    // The '&' is added only when beginPeriod is already in the query.
    query += (query.empty() ? "" : "&") + std::string("endPeriod=") + Events::EncodeQueryValue(AEndPeriod);
  }
  ZELLog().Debug(tag, "Sending request...");
  const auto response = TextGet("/eventAlerts" + (query.empty() ? std::string() : "?" + query), tag);
  ZELLog().DebugFmt(tag, "Request done. StatusCode {}", response.Status);
  if (response.Status != 200) return false;
  ZELLog().Debug(tag, "Received content = " + LogsPipe::Shortened(response.Body));
  if (!ReadRootArray({tag.c_str(), "EventAlerts", "events"}, response.Body, AEventsArray)) {
    AEventsArray = TJSON::array();
    ZELLog().FatalFmt(tag, "Unable to get events content(begin: \"{}\" end: \"{}\"). Bad response. Received data: {}",
                      ABeginPeriod, AEndPeriod, LogsPipe::Shortened(response.Body));
  }
  // An alert without a usable id costs only itself, not the whole answer.
  TZELEventList::DropUnacceptable(AEventsArray, tag);
  return true;
}

// Same shape as GetEvents, but the items pass to the caller without DropUnacceptable.
bool TZELRESTService::GetEventItems(const std::string& AEventID, nlohmann::ordered_json& AItems) {
  const std::string tag = "TZELRESTService.GetEventItems";
  AItems = nullptr;
  const auto response = TextGet("/eventAlertItems?alertId=" + Events::EncodeQueryValue(AEventID), tag);
  if (response.Status != 200) return false;
  ZELLog().Debug(tag, "Received content = " + LogsPipe::Shortened(response.Body));
  if (!ReadRootArray({tag.c_str(), "EventAlertItems", "EventAlertItems"}, response.Body, AItems)) {
    AItems = TJSON::array();
    ZELLog().FatalFmt(tag, "Unable to get items for event \"{}\". Bad response. Received data: {}", AEventID,
                      LogsPipe::Shortened(response.Body));
  }
  return true;
}

bool TZELRESTService::GetEventItemDetails(const std::string& AEventItemID, nlohmann::ordered_json& AItems) {
  const std::string tag = "TZELRESTService.GetEventItemDetails";
  AItems = nullptr;
  const auto response = TextGet("/eventAlertItemExtra?alertItemId=" + Events::EncodeQueryValue(AEventItemID), tag);
  if (response.Status != 200) return false;
  ZELLog().Debug(tag, "Received content = " + LogsPipe::Shortened(response.Body));
  // Root and log name are both "EventAlertItemExtra"; a 200 without that array still returns true
  // with an empty array.
  if (!ReadRootArray({tag.c_str(), "EventAlertItemExtra", "EventAlertItemExtra"}, response.Body, AItems)) {
    AItems = TJSON::array();
    ZELLog().FatalFmt(tag, "Unable to get extra from for event item \"{}\". Bad response. Received data: {}",
                      AEventItemID, LogsPipe::Shortened(response.Body));
  }
  return true;
}

bool TZELRESTService::GetExtraDataTypeAndSize(const std::string& AObjectID, std::string& AContentType,
                                              std::int64_t& ASize) {
  const std::string tag = "TZELRESTService.GetExtraDataTypeAndSize";
  AContentType.clear();
  ASize = -1;
  Http::Curl::TRequest request;
  // A HEAD asks for the headers only, so the attachment's size is known before its body is
  // fetched.
  request.Method = "HEAD";
  request.URL = FBaseURL + "/extra?objectid=" + Events::EncodeQueryValue(AObjectID);
  request.Headers.emplace_back("AuthToken", CurrentToken());
  ZELLog().Debug(tag, "URL = " + request.URL);
  const auto response = Http::Curl::Perform(request, FLimits);
  ZELLog().DebugFmt(tag, "StatusCode = {}", response.Status);
  // A gateway status (502, 503 or 504) throws, so a server failure is told apart from an absent
  // attachment, which returns false.
  if (response.Status == 502 || response.Status == 503 || response.Status == 504)
    throw ERESTServerFailure(fmt::format("The server answered {} for the attachment", response.Status));
  if (response.Status != 200) return false;
  AContentType = response.Header("content-type");
  // ASize stays -1 when Content-Length is missing or malformed, while the call still returns true.
  ASize = ContentLength(response);
  return true;
}

bool TZELRESTService::GetExtraDataStream(const std::string& AObjectID, std::ostream& AToStream,
                                         std::string& AContentType, std::int64_t& ASize) {
  const std::string tag = "TZELRESTService.GetExtraDataStream";
  AContentType.clear();
  ASize = -1;
  // The body's bytes stay raw; nothing here decodes them as text.
  const auto response = Get("/extra?objectid=" + Events::EncodeQueryValue(AObjectID), tag);
  if (response.Status != 200) return false;
  AContentType = response.Header("content-type");
  // The size is the byte count of the body actually received, not the header's value, and the
  // whole body is in memory before it is written.
  ASize = static_cast<std::int64_t>(response.Body.size());
  AToStream.write(response.Body.data(), static_cast<std::streamsize>(response.Body.size()));
  return true;
}

bool TZELRESTService::ValidateToken(const std::string& AFBToken) {
  const std::string tag = "TZELRESTService.ValidateToken";
  // The request carries the auth service's current token through Get; AFBToken appears only in the
  // log line, masked.
  const auto response = TextGet("/isValidToken", tag);
  if (response.Status != 200) return false;
  ZELLog().DebugFmt(tag, "Token: {} Server respond: {}", Secrets::Mask(AFBToken), LogsPipe::Shortened(response.Body));
  if (!ZEL::JSON::Helpers::NestingAllowed(response.Body, tag)) return false;
  const TJSON body = TJSON::parse(response.Body, nullptr, false);
  if (body.is_discarded()) return true;
  if (!body.is_object()) throw EInvalidCast(cTypecast);
  const auto it = body.find("result");
  if (it == body.end()) return false;
  // {"result": true} and {"result": "true"} give true, while {"result": "True"}, {"result": 1} or
  // a missing "result" give false.
  return (it->is_boolean() && it->get<bool>()) || (it->is_string() && it->get<std::string>() == "true");
}

// Returns null on a non-200 status, a body refused by the nesting check, or an unparseable body. A
// body that parses but is not an object throws.
std::unique_ptr<TZELUserRecord> TZELRESTService::ReadUserRecord(const std::string& APathAndQuery,
                                                                const std::string& ATag,
                                                                const std::string& ARespondPrefix) {
  const auto response = TextGet(APathAndQuery, ATag);
  if (response.Status != 200) return nullptr;
  // The record carries a password hash and salt: they reach the log masked.
  const std::string line = ARespondPrefix + "Server respond: " + LogsPipe::Shortened(CRM::Types::MaskedForLog(response.Body));
  ZELLog().Debug(ATag, line);
  if (!ZEL::JSON::Helpers::NestingAllowed(response.Body, ATag)) return nullptr;
  const TJSON body = TJSON::parse(response.Body, nullptr, false);
  if (body.is_discarded()) return nullptr;
  if (!body.is_object()) throw EInvalidCast(cTypecast);
  // A boolean "result" marks a refusal rather than a record. The masked line is logged again as an
  // error and null is returned. A "result" of any other type does not stop the record from being
  // read.
  if (const auto it = body.find("result"); it != body.end() && it->is_boolean()) {
    ZELLog().Error(ATag, line);
    return nullptr;
  }
  return TZELUserRecord::FromJSON(body);
}

std::unique_ptr<TZELUserRecord> TZELRESTService::ValidateInviteCode(const std::string& ACode, std::string& AError) {
  AError.clear();
  // The code is percent-encoded into the query and reaches the log only masked, as the prefix of
  // ReadUserRecord's line.
  return ReadUserRecord("/verifyZelInvite?inviteCode=" + Events::EncodeQueryValue(ACode),
                        "TZELRESTService.ValidateInviteCode", "ACode: " + Secrets::Mask(ACode) + " ");
}

std::unique_ptr<TZELUserRecord> TZELRESTService::AuthOnZELCRM(std::string& AError) {
  AError.clear();
  // No query is sent: the backend identifies the user from the AuthToken header alone, and the log
  // line has no prefix.
  return ReadUserRecord("/authZelUser", "TZELRESTService.AuthOnZELCRM", "");
}

}  // namespace ZEL
