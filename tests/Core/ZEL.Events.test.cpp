// The alert model: building from the backend's shapes, reading with defaults, attachments'
// states, the download address and the item reload.

#include <gtest/gtest.h>

#include <algorithm>

#include "ZEL.Events.h"
#include "ZEL.Events.TestFakes.h"
#include "ZEL.JSON.Helpers.h"
#include "ZEL.LogsPipe.h"
#include "ZEL.Messaging.Messages.h"
#include "ZEL.UINotification.h"
#include "TestSupport.h"

using namespace ZEL;
using ZEL::LogsPipe::TLogCapture;

namespace {

const std::string cOrigin = R"("Originator":{"ID":"c1","Name":"Cond","Type":20})";

TJSON FixtureAlert(int AIndex) { return ZEL::Test::LoadFixture("alerts.json")["EventAlerts"][AIndex]; }
TJSON FixtureItem(int AIndex) { return ZEL::Test::LoadFixture("alert-items.json")["EventAlertItems"][AIndex]; }

std::string Message(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const std::exception& E) {
    return E.what();
  }
  return "no error";
}

bool AnyLogContains(const TLogCapture& ACapture, const std::string& AText) {
  const auto entries = ACapture.Entries();
  return std::any_of(entries.begin(), entries.end(),
                     [&](const auto& E) { return E.Message.find(AText) != std::string::npos; });
}

}  // namespace

TEST(TZELEventModel, BuildsFixtureAlertsWithCopiedAndOnDemandValues) {
  TZELEvent first(FixtureAlert(0));
  EXPECT_EQ(first.ID(), "64b000000000000000000001");
  EXPECT_EQ(first.State(), TEventAlertState::easInitiated);
  EXPECT_TRUE(first.Active());
  EXPECT_FALSE(first.Viewed());
  EXPECT_TRUE(Time::IsMissing(first.LastView()));
  EXPECT_EQ(first.Caption(), "Motion at gate");
  EXPECT_EQ(first.DateTime(), Time::ParseISO8601("2024-03-01T10:00:00Z"));
  EXPECT_EQ(first.Originator().SourceType(), 20);
  EXPECT_EQ(first.Originator().GUID().ToString(), "{11111111-2222-3333-4444-555555555555}");

  TZELEvent second(FixtureAlert(1));  // "Source" only, "Type" as text, state in capitals
  EXPECT_EQ(second.State(), TEventAlertState::easDismissed);
  EXPECT_TRUE(second.Viewed());
  EXPECT_EQ(second.LastViewBy(), "Operator One");
  EXPECT_EQ(second.LastView(), Time::ParseISO8601("2024-03-01T11:30:00Z"));
  EXPECT_EQ(second.Originator().SourceType(), 10);
  EXPECT_FALSE(second.Invisible());
}

TEST(TZELEventModel, StateTextIsMatchedWholeWithoutCase) {
  const struct {
    std::string State;
    TEventAlertState Expected;
  } cases[] = {
      {R"("State":"EASDISMISSED",)", TEventAlertState::easDismissed},
      {R"("State":"easescalated",)", TEventAlertState::easEscalated},
      {R"("State":"dismissed",)", TEventAlertState::easInitiated},
      {R"("State":2,)", TEventAlertState::easInitiated},
      {"", TEventAlertState::easInitiated},
  };
  for (const auto& c : cases) {
    TZELEvent event("{" + c.State + cOrigin + "}");
    EXPECT_EQ(event.State(), c.Expected) << c.State;
  }
}

TEST(TZELEventModel, OriginatorKeysAndTheirPrecedence) {
  const std::string both = R"("Originator":{"ID":"first"},"Source":{"ID":"second"})";
  EXPECT_EQ(TZELEvent("{" + both + "}").Originator().ID(), "first");
  EXPECT_EQ(TZELEventItem("{" + both + "}").Originator().ID(), "second");
  EXPECT_EQ(TEventExtraDataItem(R"({"Originator":{"ID":"first"},"DataSource":{"ID":"second"}})").Originator().ID(),
            "second");

  const std::string none = R"({"ObjectId":"x","Originator":[1],"Source":"text"})";
  EXPECT_EQ(Message([&] { TZELEvent{none}; }), "TZELOriginatorDevice json is not valid");
  EXPECT_EQ(Message([&] { TZELEventItem{none}; }), "TZELOriginatorDevice json is not valid");
  EXPECT_EQ(Message([&] { TEventExtraDataItem{none}; }), "TZELOriginatorDevice json is not valid");

  TZELOriginatorDevice bare(std::string_view("{}"));
  EXPECT_EQ(bare.GUIDstring(), "{00000000-0000-0000-0000-000000000000}");
  EXPECT_TRUE(bare.GUID().IsEmpty());
  EXPECT_EQ(bare.SourceType(), -1);
  EXPECT_EQ(bare.Descriprion(), "<ERR>");
  EXPECT_THROW(TZELOriginatorDevice(std::string_view(R"({"Type":"ten"})")).SourceType(), EConvertError);
  EXPECT_THROW(TZELOriginatorDevice(std::string_view(R"({"GUID":"nope"})")).GUID(), EConvertError);
}

// Alerts, items and attachments read their originator inside their own JSON: it must read
// as one built from the same object's text, and a copy must stand on its own.
TEST(TZELEventModel, OriginatorReadInPlaceReadsAsAStandaloneOne) {
  const auto text = [](const TZELOriginatorDevice& AOrigin, std::string (TZELOriginatorDevice::*AGetter)() const) {
    return (AOrigin.*AGetter)();
  };
  const auto expectSame = [&](const TZELOriginatorDevice& AInPlace, const std::string& AWhere) {
    const TZELOriginatorDevice alone(std::string_view(AInPlace.JSONObject().dump()));
    EXPECT_EQ(AInPlace.JSONObject(), alone.JSONObject()) << AWhere;
    for (auto getter : {&TZELOriginatorDevice::ID, &TZELOriginatorDevice::GUIDstring, &TZELOriginatorDevice::Name,
                        &TZELOriginatorDevice::Descriprion})
      EXPECT_EQ(text(AInPlace, getter), text(alone, getter)) << AWhere;
    EXPECT_EQ(Message([&] { (void)AInPlace.SourceType(); }), Message([&] { (void)alone.SourceType(); })) << AWhere;
  };
  for (int i = 0; i < 2; ++i) {
    const TZELEvent alert(FixtureAlert(i));
    expectSame(alert.Originator(), "alert " + std::to_string(i));
    const TZELEventItem item(FixtureItem(i));
    expectSame(item.Originator(), "item " + std::to_string(i));
    for (const auto& extra : item.ExtraData()) expectSame(extra->Originator(), "attachment of item " + std::to_string(i));
  }

  std::unique_ptr<TZELOriginatorDevice> copy;
  {
    const TZELEvent alert(FixtureAlert(0));
    copy = std::make_unique<TZELOriginatorDevice>(alert.Originator());
  }
  EXPECT_EQ(copy->GUID().ToString(), "{11111111-2222-3333-4444-555555555555}");
  EXPECT_THROW(TZELOriginatorDevice::InPlace(nullptr), EZELException);
}

TEST(TZELEventModel, UnparsableAndNonObjectTextsFailWithTheirClassTexts) {
  EXPECT_EQ(Message([] { TZELEvent{""}; }), "TZELEvent json is not valid");
  EXPECT_EQ(Message([] { TZELEventItem{"{"}; }), "TZELEventItem json is not valid");
  EXPECT_EQ(Message([] { TEventExtraDataItem{"nope"}; }), "TEventExtraDataItem json is not valid");
  EXPECT_EQ(Message([] { TZELOriginatorDevice{std::string_view("\xff")}; }), "TZELOriginatorDevice json is not valid");
  EXPECT_THROW(TZELEvent{"[1]"}, EInvalidCast);
  EXPECT_THROW(TZELEventItem{"\"text\""}, EInvalidCast);
}

TEST(TZELEventModel, MissingValuesGiveDefaultsAndFatalEntries) {
  TLogCapture capture;
  TZELEvent event("{" + cOrigin + "}");
  capture.Clear();
  EXPECT_EQ(event.Caption(), "<ERR>");
  const auto entries = capture.WithTag("TZELEvent.GetEventCaption");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Type, TLogType::Fatal);
  EXPECT_EQ(entries[0].Message, "Unable to get data from \"Caption\". JSON Object: " + event.ToJSON());
  EXPECT_EQ(event.ID(), "<ERR>");
  EXPECT_EQ(capture.WithTag("ZELEvent object").at(0).Message.rfind("[GetObjectID] Unable to get data from", 0), 0u);
  EXPECT_EQ(event.DateTimeStr(), "");
  EXPECT_TRUE(Time::IsMissing(event.DateTime()));
  EXPECT_EQ(event.LastViewBy(), "<ERR>");

  TZELEventItem item("{" + cOrigin + "}");
  EXPECT_EQ(item.EventID(), "");
  EXPECT_EQ(item.ItemType(), TEventAlertItemType::aitEvent);
  EXPECT_EQ(item.DateTimeStr(), "<ERR>");
  EXPECT_THROW(item.DateTime(), EConvertError);
  EXPECT_FALSE(item.HasExtra());
}

// A missing value of an alert names the alert by its id instead of printing its whole text
// (a new alert misses "LastViewedAt" and "LastViewedBy" as its normal state); the line's
// text and level stay. Items and other objects still print themselves.
TEST(TZELEventModel, MissingValueLinesOfAnAlertCarryItsIdOnly) {
  TLogCapture capture;
  const std::string id = R"({"ObjectId":"a-\"1\""})";
  TZELEvent event(R"({"ObjectId":"a-\"1\"","ExtraData":[{"ObjectId":"x","Text":"long"}],)" + cOrigin + "}");
  (void)event.Caption();
  (void)event.Text();
  (void)event.DateTimeStr();
  struct TCase {
    const char* Tag;
    std::string Message;
  };
  const TCase cases[] = {
      {"TZELEvent.GetEventAlertState", "Unable to get data from \"State\". JSON Object: " + id},
      {"TZELEvent", "[GetActive] Unable to get data from \"Active\". JSON Object: " + id},
      {"TZELEvent", "[GetViewed] Unable to get data from \"Viewed\". JSON Object: " + id},
      {"TZELEvent", "[GetLastView] Unable to get data from \"LastViewedAt\". JSON Object: " + id},
      {"TZELEvent", "[GetLastViewBy] Unable to get data from \"LastViewedBy\". JSON Object: " + id},
      {"TZELEvent.GetEventCaption", "Unable to get data from \"Caption\". JSON Object: " + id},
      {"ZELEvent object", "[GetEventText] Unable to get data from \"Text\". JSON Object: " + id},
      {"TZELEvent", "[GetDateTimeStr] Unable to get data from \"DateTime\". JSON Object: " + id},
  };
  for (const TCase& c : cases) {
    const auto entries = capture.WithTag(c.Tag);
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& E) { return E.Message == c.Message; });
    ASSERT_NE(it, entries.end()) << c.Message;
    EXPECT_EQ(it->Type, TLogType::Fatal) << c.Message;
  }
  EXPECT_FALSE(AnyLogContains(capture, "long"));

  // A numeric id is shown as the number; an item keeps its whole text.
  capture.Clear();
  (void)TZELEvent(R"({"ObjectId":17,)" + cOrigin + "}").Caption();
  EXPECT_TRUE(AnyLogContains(capture, "\"Caption\". JSON Object: {\"ObjectId\":17}"));
  capture.Clear();
  TZELEventItem item(R"({"ObjectId":"i-1",)" + cOrigin + "}");
  (void)item.Caption();
  EXPECT_EQ(capture.WithTag("TZELEventItem.GetCaption").at(0).Message,
            "Unable to get data from \"Caption\". JSON Object: " + item.ToJSON());
}

TEST(TZELEventModel, ToJSONEscapesControlAndNonASCIICharacters) {
  TZELEvent event("{\"Caption\":\"Gr\xc3\xbc\xc3\x9f" "e\\u0001\"," + cOrigin + "}");
  EXPECT_EQ(event.Caption(), "Gr\xc3\xbc\xc3\x9f" "e\x01");
  EXPECT_NE(event.ToJSON().find(R"("Caption":"Gr\u00fc\u00dfe\u0001")"), std::string::npos);
}

TEST(TZELEventItemModel, LineBreakRepairWorksOnValuesAndSparesEscapedBackslashes) {
  TZELEventItem fixture(FixtureItem(0));
  EXPECT_EQ(fixture.Text(), "First line\r\nSecond line");

  const struct {
    std::string Raw;  // JSON text of the "Text" value
    std::string Expected;
  } cases[] = {
      {R"(a\n\rb\n\rc)", "a\r\nb\r\nc"},
      {R"(a\r\nb)", "a\r\nb"},           // the other order stays
      {R"(a\\n\\rb)", "a\\n\\rb"},       // escaped backslashes: a text repair would break these
      {R"(a\\\n\rb)", "a\\\r\nb"},
  };
  for (const auto& c : cases) {
    TZELEventItem item(R"({"Text":")" + c.Raw + R"(",)" + cOrigin + "}");
    EXPECT_EQ(item.Text(), c.Expected) << c.Raw;
  }
  // Alerts get no repair.
  EXPECT_EQ(TZELEvent(R"({"Text":"a\n\rb",)" + cOrigin + "}").Text(), "a\n\rb");
}

TEST(TZELEventItemModel, ItemTypeRangeAndAttachmentRanges) {
  EXPECT_EQ(TZELEventItem(R"({"ItemType":4,)" + cOrigin + "}").ItemType(), TEventAlertItemType::aitInactive);
  EXPECT_EQ(Message([] { TZELEventItem(R"({"ItemType":6,)" + cOrigin + "}").ItemType(); }),
            "Invalid value in \"ItemType\" property. Expected: \" value (6) must be in range[0..5]\"");
  EXPECT_THROW(TZELEventItem(R"({"ItemType":1e30,)" + cOrigin + "}").ItemType(), EJSONInvalidValue);

  const std::string source = R"("DataSource":{"ID":"d"})";
  EXPECT_EQ(TEventExtraDataItem("{" + source + "}").State(), TExtraDataState::edsUnavailable);
  EXPECT_EQ(TEventExtraDataItem("{" + source + "}").DataType(), 1);
  EXPECT_EQ(Message([&] { TEventExtraDataItem(R"({"State":7,)" + source + "}"); }),
            "Invalid value in \"State\" property. Expected: \"(7)must be in range[0..3]\"");
  EXPECT_EQ(Message([&] { TEventExtraDataItem(R"({"DataType":0,)" + source + "}"); }),
            "Invalid value in \"DataType\" property. Expected: \" value (0) must be in range[1..3]\"");
  // An attachment that cannot be built fails its item.
  EXPECT_THROW(TZELEventItem(R"({"ExtraData":[{"State":4,)" + source + "}]," + cOrigin + "}"), EJSONInvalidValue);
}

TEST(TZELEventItemModel, StatusTextAndDeclaredCounts) {
  TZELEventItem item(FixtureItem(0));  // attachments in states 0, 1, 3, 2; data types 1, 2, 3, 1
  ASSERT_EQ(item.ExtraData().size(), 4u);
  EXPECT_EQ(item.GetStatusStr(), "Uploading: 2 of 4 Failed: 1 of 4");
  EXPECT_EQ(item.CountDeclaredImages(), 2);
  EXPECT_EQ(item.CountDeclaredVideos(), 2);
  EXPECT_EQ(item.ExtraData()[2]->DataType(), 3);

  TZELEventItem none(FixtureItem(1));
  EXPECT_EQ(none.GetStatusStr(), "Ready to view.");
  EXPECT_EQ(none.CountDeclaredImages(), -1);
  TZELEventItem empty(R"({"ExtraData":[],)" + cOrigin + "}");
  EXPECT_EQ(empty.CountDeclaredVideos(), -1);

  for (const auto& extra : item.ExtraData()) extra->SetState(TExtraDataState::edsAvailable);
  EXPECT_EQ(item.GetStatusStr(), "Ready to view.");
}

TEST(TZELEventItemModel, AttachmentStateNeverGoesBack) {
  TZELEventItem item(FixtureItem(0));
  TEventExtraDataItem* extra = item.FindItem("64b200000000000000000004");  // state 2
  ASSERT_NE(extra, nullptr);
  int refreshes = 0;
  auto sub = TZELMessager<TEventItemExtraRefreshMessage>::Subscribe([&](TSender, const TEventItemExtraRefreshMessage& M) {
    EXPECT_EQ(M.EventItemID, "64b100000000000000000001");
    EXPECT_EQ(M.EventItemExtraID, "64b200000000000000000004");
    ++refreshes;
  });
  const auto update = [&](const std::string& AState) {
    TEventExtraDataItem* found = nullptr;
    item.UpdateExtraFromMQTT(R"({"ObjectId":"64b200000000000000000004","State":)" + AState +
                                 R"(,"DateTime":"2024-03-01T10:09:00Z"})",
                             found);
    return found;
  };
  TLogCapture capture;
  EXPECT_EQ(update("1"), extra);  // back: refused
  EXPECT_EQ(extra->State(), TExtraDataState::edsAvailable);
  EXPECT_EQ(refreshes, 0);
  auto warnings = capture.WithTag("TZELEventItem.UpdateExtraFromMQTT");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].Type, TLogType::Warning);
  EXPECT_EQ(warnings[0].Message,
            "Extra Item state regression! ItemId: \"64b100000000000000000001\" ExtraItemId: \"64b200000000000000000004\"");

  for (const std::string bad : {"7", "-1", "256", "2.5", "1e40"}) {
    capture.Clear();
    EXPECT_EQ(update(bad), nullptr) << bad;
    EXPECT_EQ(extra->State(), TExtraDataState::edsAvailable) << bad;
    ASSERT_EQ(capture.WithTag("TZELEventItem.UpdateExtraFromMQTT").size(), 1u) << bad;
    EXPECT_EQ(capture.WithTag("TZELEventItem.UpdateExtraFromMQTT")[0].Type, TLogType::Warning);
  }
  EXPECT_EQ(refreshes, 0);

  EXPECT_EQ(update("2"), extra);  // equal: applied and announced again
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(extra->DateTimeStr(), "2024-03-01T10:09:00Z");
  EXPECT_EQ(extra->DateTime(), Time::ParseISO8601("2024-03-01T10:00:05Z"));  // the JSON keeps the first
  EXPECT_EQ(update("3"), extra);
  EXPECT_EQ(extra->State(), TExtraDataState::edsUnavailable);
  EXPECT_EQ(refreshes, 2);

  TEventExtraDataItem* found = extra;
  item.UpdateExtraFromMQTT(R"({"ObjectId":"unknown","State":2})", found);
  EXPECT_EQ(found, nullptr);
  TZELMessager<TEventItemExtraRefreshMessage>::Unsubscribe(sub);
}

TEST(TEventExtraDataModel, DownloadAddressCarriesTheTokenButNoLogShowsIt) {
  ZEL::Test::TEventsServices services;
  const std::string token = "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJ1c2VyIn0.c2lnbmF0dXJlX3NlY3JldA";
  services.Auth->Token = token;
  ZEL::Test::TScopedEnv env("ZEL_BACKEND_URL", "https://backend.test:8089/");
  TZELEventItem item(FixtureItem(0));
  TLogCapture capture;
  const std::string url = item.ExtraData()[0]->GetDownloadURL();
  EXPECT_EQ(url, "https://backend.test:8089/extra?objectid=64b200000000000000000001&AuthToken=" + token);
  EXPECT_FALSE(AnyLogContains(capture, token));
  EXPECT_FALSE(AnyLogContains(capture, "c2lnbmF0dXJl"));

  // An id cannot smuggle parameters into the query.
  TEventExtraDataItem odd(R"({"ObjectId":"a&AuthToken=x","DataSource":{"ID":"d"}})");
  EXPECT_EQ(odd.GetDownloadURL().find("&AuthToken=x"), std::string::npos);

  EXPECT_TRUE(item.ExtraData()[1]->IsPresentOnServer());
  EXPECT_EQ(services.REST->LastExtraID, "64b200000000000000000002");
  services.REST->ExtraResult = false;
  EXPECT_FALSE(item.ExtraData()[1]->IsPresentOnServer());
}

TEST(TZELEventModel, FetchItemsReplacesAllOrNothing) {
  ZEL::Test::TEventsServices services;
  TZELEvent event(FixtureAlert(0));
  event.Items().Add(std::make_unique<TZELEventItem>(FixtureItem(1)));
  services.REST->Items = ZEL::Test::LoadFixture("alert-items.json")["EventAlertItems"];

  int added = 0;
  struct THandler {
    int* Count;
    void On(const void*, TZELEventItem* const&, TCollectionNotification A) {
      if (A == TCollectionNotification::cnAdded) ++*Count;
    }
  } handler{&added};
  event.Items().OnNotify().AddHandler(TCollectionNotifyEvent<TZELEventItem>::Of(&handler, &THandler::On));

  EXPECT_TRUE(event.FetchItems());
  EXPECT_EQ(services.REST->LastItemsEventID, "64b000000000000000000001");
  ASSERT_EQ(event.Items().Count(), 2);
  EXPECT_EQ(event.Items()[0]->ID(), "64b100000000000000000001");
  EXPECT_EQ(added, 2);

  // A bad element keeps the items as they were.
  services.REST->Items.push_back(TJSON::parse(R"({"ObjectId":"bad"})"));
  EXPECT_THROW(event.FetchItems(), EZELException);
  EXPECT_EQ(event.Items().Count(), 2);

  // An item type out of range is logged and left out.
  services.REST->Items.erase(services.REST->Items.size() - 1);
  services.REST->Items[1]["ItemType"] = 9;
  TLogCapture capture;
  EXPECT_TRUE(event.FetchItems());
  ASSERT_EQ(event.Items().Count(), 1);
  EXPECT_EQ(capture.WithTag("TZELEvent.FetchItems").size(), 1u);

  services.REST->ItemsResult = false;
  EXPECT_FALSE(event.FetchItems());
  EXPECT_EQ(event.Items().Count(), 1);
}

TEST(TZELEventModel, NewEventToastAndRefreshMessageNameTheAlert) {
  TZELEvent event(FixtureAlert(2));
  std::string text, id, refreshed;
  auto toast = TZELMessager<TNewEventToastMessageEvent>::Subscribe([&](TSender, const TNewEventToastMessageEvent& M) {
    text = M.Value();
    id = M.EventID();
  });
  auto refresh = TZELMessager<TEventRefreshMessage>::Subscribe(
      [&](TSender S, const TEventRefreshMessage& M) { refreshed = S == &event ? M.Value() : "wrong sender"; });
  TZELUINotification::ShowNewEventToast(event);
  event.NotifyUIRefresh();
  TZELMessager<TNewEventToastMessageEvent>::Unsubscribe(toast);
  TZELMessager<TEventRefreshMessage>::Unsubscribe(refresh);
  EXPECT_EQ(text, "(New) Glass break");
  EXPECT_EQ(id, "64b000000000000000000003");
  EXPECT_EQ(refreshed, "64b000000000000000000003");
}

TEST(TZELEventModel, MarkAsViewedWithoutEdgeServiceOrWhenDismissedSendsNothing) {
  TZELEvent dismissed(FixtureAlert(1));
  TLogCapture capture;
  dismissed.MarkAsViewed();  // dismissed: not even a lookup
  EXPECT_TRUE(capture.Entries().empty());
  TZELEvent open(FixtureAlert(0));
  EXPECT_NO_THROW(open.MarkAsViewed());  // no edge service registered
}
