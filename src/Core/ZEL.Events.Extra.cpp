/*
 * Builds one alert attachment from raw JSON text or a parsed object and reads its fields once. The
 * object is kept, and Load copies the id, state, date text, data type, text and caption out of it.
 * The originator reads its part of the kept object in place, so the object must be stored before
 * Load runs. The network members find the REST and auth services through the service locator, and
 * the download address joins the base URL with the percent-encoded id and token.
 */
#include "ZEL.Events.Extra.h"

#include <QByteArray>
#include <fmt/format.h>

#include <cstdlib>

#include "ZEL.Auth.Service.Interf.h"
#include "ZEL.JSON.Helpers.h"
#include "ZEL.REST.Service.Interf.h"
#include "ZEL.Services.Container.h"

namespace ZEL {

namespace {

constexpr std::string_view cInvalid = "TEventExtraDataItem json is not valid";
constexpr std::string_view cTag = "EventExtraDataItem object";
constexpr std::string_view cErr = "<ERR>";

// The number's text as written, for the range message.
std::string NumberTextOf(const TJSON& AObject, std::string_view AKey) {
  // An absent key gives empty text, so the range message shows "()".
  const auto it = AObject.find(AKey);
  return it == AObject.end() ? std::string() : ZEL::JSON::Helpers::NumberText(*it);
}

}  // namespace

TEventExtraDataItem::TEventExtraDataItem(std::string_view ARawJson)
    : FJSONObject(Events::JSON::ParseObject(ARawJson, cInvalid)) {
  Load();
}

TEventExtraDataItem::TEventExtraDataItem(const TJSON& AObject) {
  // Checked before it is copied, so a non-object never reaches Load.
  Events::JSON::CheckObject(AObject);
  FJSONObject = AObject;
  Load();
}

void TEventExtraDataItem::Load() {
  namespace J = Events::JSON;
  FState = TExtraDataState::edsUnavailable;
  // The later key wins.
  // Kept unchanged from here on: the originator reads its part in place.
  const TJSON* origin = J::Object(FJSONObject, "Originator");
  // When both keys are present, "DataSource" replaces "Originator".
  if (const TJSON* source = J::Object(FJSONObject, "DataSource")) origin = source;
  FOriginator = TZELOriginatorDevice::InPlace(origin);

  // A missing "ObjectId" leaves the id as "<ERR>" rather than failing.
  FID = J::Text(FJSONObject, "ObjectId", {cTag, "GetObjectID"}).value_or(std::string(cErr));
  // A number that is no whole 32-bit value is out of range as well.
  std::optional<std::int32_t> state;
  try {
    state = J::Int32(FJSONObject, "State", {cTag, "GetDataState"});
  } catch (const EJSONInvalidValue&) {
    // The value parsed as no whole 32-bit number (for example 2.5 or 5000000000), so there is no
    // integer to print; the message quotes the number as written instead.
    throw EJSONInvalidValue("State", fmt::format("({})must be in range[{}..{}]", NumberTextOf(FJSONObject, "State"),
                                                 "0", "3"));
  }
  // An absent "State" keeps the edsUnavailable set at the top.
  if (state) {
    if (*state < 0 || *state > 3)
      throw EJSONInvalidValue("State", fmt::format("({})must be in range[{}..{}]", *state, "0", "3"));
    FState = static_cast<TExtraDataState>(*state);
  }
  FDateTime = J::Text(FJSONObject, "DateTime", {cTag, "GetDateTime"}).value_or(std::string(cErr));
  std::optional<std::int32_t> dataType;
  try {
    dataType = J::Int32(FJSONObject, "DataType", {cTag, "GetDataType"});
  } catch (const EJSONInvalidValue&) {
    // A value that is not a whole 32-bit number becomes -1, so the range check below throws with
    // the written text: "DataType": 2.5 gives -1, fails 1..3, and the message shows "2.5". An
    // absent key keeps the default of 1.
    dataType = -1;
  }
  if (dataType) {
    if (*dataType < 1 || *dataType > 3)
      throw EJSONInvalidValue("DataType", fmt::format(" value ({}) must be in range[{}..{}]",
                                                      NumberTextOf(FJSONObject, "DataType"), "1", "3"));
    FDataType = static_cast<std::uint8_t>(*dataType);
  }
  FText = J::Text(FJSONObject, "Text", {cTag, "GetText"}).value_or(std::string(cErr));
  FCaption = J::Text(FJSONObject, "Caption", {cTag, "GetCaption"}).value_or(std::string(cErr));
}

Time::TInstant TEventExtraDataItem::DateTime() const {
  // Reads the kept object, not FDateTime, so SetDateTimeStr does not change the result. A missing
  // key yields "<ERR>", which fails to parse and raises EConvertError.
  const std::string text =
      Events::JSON::Text(FJSONObject, "DateTime", {cTag, "GetDateTime"}).value_or(std::string(cErr));
  Time::TInstant result;
  if (!Time::TryParseISO8601(text, result)) throw EConvertError("Invalid date: '" + text + "'");
  return result;
}

std::string TEventExtraDataItem::GetDownloadURL() const {
  const std::string id =
      Events::JSON::Text(FJSONObject, "ObjectId", {cTag, "GetObjectID"}).value_or(std::string(cErr));
  std::string token;
  // Without an auth service the token stays empty and the address still carries an empty
  // AuthToken.
  if (auto auth = Services::Container::ZELServiceLocator()->GetService<IAuthService>()) token = auth->FirebaseToken();
  // Ids and tokens are plain ASCII of the unreserved set, so encoding changes nothing for
  // them; it only keeps an odd id from adding its own query parameters.
  return Events::BackendBaseURL() + "/extra?objectid=" + Events::EncodeQueryValue(id) +
         "&AuthToken=" + Events::EncodeQueryValue(token);
}

bool TEventExtraDataItem::IsPresentOnServer() const {
  auto rest = Services::Container::ZELServiceLocator()->GetService<IZELRESTService>();
  // Returns false without a request when no REST service is registered.
  return rest && IsPresentOnServer(*rest, FID);
}

bool TEventExtraDataItem::IsPresentOnServer(IZELRESTService& ARest, const std::string& AID) {
  // The content type and size are filled by the call but not used; only its result counts.
  std::string contentType;
  std::int64_t size = -1;
  return ARest.GetExtraDataTypeAndSize(AID, contentType, size);
}

bool TEventExtraDataItem::DownloadStream(std::ostream& AReceiver) const {
  auto rest = Services::Container::ZELServiceLocator()->GetService<IZELRESTService>();
  if (!rest) return false;
  const std::string id =
      Events::JSON::Text(FJSONObject, "ObjectId", {cTag, "GetObjectID"}).value_or(std::string(cErr));
  std::string contentType;
  std::int64_t size = -1;
  return rest->GetExtraDataStream(id, AReceiver, contentType, size);
}

}  // namespace ZEL

namespace ZEL::Events {

std::string BackendBaseURL() {
  if (const QByteArray env = qgetenv("ZEL_BACKEND_URL"); !env.isEmpty()) {
    std::string url = env.toStdString();
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
  }
  return "https://api.tarvelo.systems:8089";
}

std::string EncodeQueryValue(std::string_view AValue) {
  std::string out;
  out.reserve(AValue.size());
  for (const char ch : AValue) {
    // The cast keeps bytes of 0x80 and above positive, so each one becomes two hex digits: 0xC3
    // gives "%C3" and a space gives "%20".
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~';
    if (plain)
      out += ch;
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

}  // namespace ZEL::Events
