// The item details view's decisions, without a window: info pairs, device grouping, state
// looks, what opening an attachment leads to (the backend's answer, or none), a condition's
// service rows, the pause length.

#include "ZEL.ItemDetails.Decisions.h"
#include "ZEL.ItemDetails.TestSupport.h"
#include "ZEL.REST.Service.h"

#include <gtest/gtest.h>

#include <array>
#include <new>

namespace ZEL::Test {
namespace {

namespace D = ItemDetails::Decisions;

// The last field of each attachment spec is counted as its data type here: two of type 1 and one
// of type 2 give "Images total: 2" and "Videos total: 1", whatever the field before it holds (2
// for x1, 0 for the others).
TEST(ItemDetailsDecisions, InfoPairsCountDeclaredMediaAndTheTabFollowsThem) {
  TItemSpec given;
  given.Attachments = {{"x1", "CAM-1", "Gate", 2, 1}, {"x2", "CAM-1", "Gate", 0, 1}, {"x3", "CAM-1", "Gate", 0, 2}};
  const auto item = MakeItem(given);
  const std::vector<D::TInfoPair> expected = {{"Source:", "c1"},
                                              {"Received at:", Time::FormatLocalDisplay(item->DateTime())},
                                              {"Name:", "Yard motion"},
                                              {"Text:", "Person at the gate."},
                                              {"Images total:", "2"},
                                              {"Videos total:", "1"}};
  EXPECT_EQ(D::InfoPairs(*item), expected);
  // HasMedia is expected to agree with the counts, so the media tab would show for this item.
  EXPECT_TRUE(D::HasMedia(*item));

  const auto bare = MakeItem(TItemSpec{});
  // An item with no attachments gets only the four plain pairs, with no count rows at all.
  ASSERT_EQ(D::InfoPairs(*bare).size(), 4u);
  EXPECT_FALSE(D::HasMedia(*bare));

  TItemSpec clipsOnly;
  clipsOnly.Attachments = {{"v1", "CAM-1", "Gate", 0, 3}};
  const auto clips = MakeItem(clipsOnly);
  // A lone type 3 attachment is counted as a video, and its count is the last pair.
  EXPECT_EQ(D::InfoPairs(*clips).back(), (D::TInfoPair{"Videos total:", "1"}));
  EXPECT_TRUE(D::HasMedia(*clips));
}

// Each group keeps the ID and name of the attachment that first named its device, and lists its
// attachment ids in item order.
TEST(ItemDetailsDecisions, AttachmentsGroupByDeviceInOrderOfFirstAppearanceWhateverTheCase) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Devices;  // one attachment each, ids x1, x2, ...
    std::vector<std::pair<std::string, std::vector<std::string>>> Groups;
  };
  // Devices are compared without regard to case: "cam-a" joins the group opened by "Cam-A", and
  // that group keeps the first spelling.
  const std::vector<TCase> cases = {
      {"X, Y, X", {"X", "Y", "X"}, {{"X", {"x1", "x3"}}, {"Y", {"x2"}}}},
      {"case differences are one device", {"Cam-A", "CAM-B", "cam-a"}, {{"Cam-A", {"x1", "x3"}}, {"CAM-B", {"x2"}}}},
      {"one device", {"X", "X"}, {{"X", {"x1", "x2"}}}},
      {"no attachments", {}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TItemSpec given;
    // Ids are numbered from 1 in attachment order, and each name is derived from its own device,
    // so a group's name shows which attachment opened it.
    for (std::size_t i = 0; i < c.Devices.size(); ++i)
      given.Attachments.push_back({"x" + std::to_string(i + 1), c.Devices[i], "Name of " + c.Devices[i]});
    const std::vector<D::TDeviceGroup> groups = D::GroupByDevice(*MakeItem(given));
    ASSERT_EQ(groups.size(), c.Groups.size());
    std::size_t listed = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      EXPECT_EQ(groups[g].ID, c.Groups[g].first);
      EXPECT_EQ(groups[g].Name, "Name of " + c.Groups[g].first);
      EXPECT_EQ(groups[g].ExtraIDs, c.Groups[g].second);
      listed += groups[g].ExtraIDs.size();
    }
    // The ids summed over all groups equal the attachment count, so no attachment is dropped or
    // listed twice.
    EXPECT_EQ(listed, c.Devices.size()) << "every attachment is listed once";
  }
}

// Only a ready attachment can be opened, and opening it starts a presence check rather than
// showing it at once. The other states map to NotReady or Gone.
TEST(ItemDetailsDecisions, StateTextsColoursAndWhatOpeningLeadsTo) {
  struct TCase {
    TExtraDataState State;
    std::string_view Text;
    QRgb Colour;
    bool Openable;
    D::TOpenStep Step;
  };
  const TCase cases[] = {
      {TExtraDataState::edsExpected, "PENDING", 0xFF708090, false, D::TOpenStep::NotReady},
      {TExtraDataState::edsUploading, "UPLOADING", 0xFF708090, false, D::TOpenStep::NotReady},
      {TExtraDataState::edsAvailable, "READY", 0xFF008000, true, D::TOpenStep::CheckPresence},
      {TExtraDataState::edsUnavailable, "N/A", 0xFFFF4500, false, D::TOpenStep::Gone},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Text));
    const D::TStateLook look = D::StateLook(c.State);
    EXPECT_EQ(look.Text, c.Text);
    EXPECT_EQ(look.Colour, c.Colour);
    EXPECT_EQ(look.Openable, c.Openable);
    EXPECT_EQ(D::OpenStepOf(c.State), c.Step);
  }
}

// What the presence check of a ready file leads to, for a picture (1), the clips (2, 3) and a
// type nobody shows (9): only an answer without the file says it is gone; a check that got no
// answer, or an answer that the server failed, says so, so that the user tries again.
TEST(ItemDetailsDecisions, OnlyAnAnswerWithoutTheFileSaysItIsGone) {
  // What the backend client raises when nothing listens at its address.
  const auto refused = [] {
    // Port 1 on the loopback address is where no backend is expected to listen, so the call should
    // fail to connect.
    TZELRESTService nowhere("https://127.0.0.1:1");
    std::string type;
    std::int64_t size = 0;
    try {
      nowhere.GetExtraDataTypeAndSize("a77ac4000000000000000001", type, size);
    } catch (const std::exception& E) {
      // Whatever the client threw is mapped by PresenceAfter, so this case tests the client's real
      // connection error.
      return D::PresenceAfter(E);
    }
    ADD_FAILURE() << "a check with nothing listening did not fail";
    // This value only keeps the lambda's return type. ADD_FAILURE has already failed the test.
    return D::TPresence::Present;
  };
  using R = D::TOpenResult;
  struct TCase {
    const char* Name;
    D::TPresence Presence;
    // Data type 9 stands for a type that is never shown: an answer that has the file still gives
    // Nothing.
    std::array<R, 4> Results;  // for data types 1, 2, 3, 9
  };
  const TCase cases[] = {
      {"answered with the file", D::TPresence::Present, {R::Image, R::Video, R::Video, R::Nothing}},
      {"answered without it (any status but 200)", D::TPresence::Absent, {R::Gone, R::Gone, R::Gone, R::Gone}},
      {"could not connect", refused(), {R::Unreachable, R::Unreachable, R::Unreachable, R::Unreachable}},
      {"the server failed (502, 503, 504)", D::PresenceAfter(ERESTServerFailure("503")),
       {R::ServerFailed, R::ServerFailed, R::ServerFailed, R::ServerFailed}},
      {"failed otherwise", D::PresenceAfter(std::bad_alloc()), {R::Gone, R::Gone, R::Gone, R::Gone}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::uint8_t types[] = {1, 2, 3, 9};
    // The unary plus prints the uint8_t as a number rather than as a character.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(D::OpenResultOf(c.Presence, types[i]), c.Results[i]) << +types[i];
  }
}

// As the cases show, an active condition offers Disable and Pause, a paused one Resume and Stop,
// and a disabled one only Enable. Service order in the JSON does not change the rows.
TEST(ItemDetailsDecisions, ServiceRowsFollowTheConditionsState) {
  const auto sw = ServiceJSON(12, 0, "Switch");
  const auto pause = ServiceJSON(15, 1, "Pause it");
  const auto view = ServiceJSON(0, 2, "Look");
  using TRows = std::vector<std::pair<std::string, bool>>;  // caption, turns on
  struct TCase {
    const char* Name;
    int State;
    std::vector<nlohmann::ordered_json> Services;
    TRows Rows;
  };
  const std::vector<TCase> cases = {
      {"active", 1, {sw, pause}, {{"Disable", false}, {"Pause", false}}},
      {"active, another kind keeps its own name", 1, {view}, {{"Look", false}}},
      {"paused", 2, {sw, pause}, {{"Resume", true}, {"Stop", false}}},
      {"paused, a switch after a pause still counts", 2, {pause, view, sw}, {{"Resume", true}, {"Stop", false}}},
      {"disabled, a switch after a pause still counts", 0, {pause, sw}, {{"Enable", true}}},
      {"paused without a switch", 2, {pause}, {}},
      {"no services", 1, {}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto condition = TZELConditionObject::CreateFromJSON(ConditionJSON("COND-1", c.State, c.Services));
    ASSERT_TRUE(condition);
    TRows rows;
    // Only the caption and TurnOn are compared, so the cases can stay short. Descriptions and
    // types are checked below.
    for (const D::TServiceRow& r : D::ServiceRows(*condition)) rows.emplace_back(r.Caption, r.TurnOn);
    EXPECT_EQ(rows, c.Rows);
  }
  const auto active = TZELConditionObject::CreateFromJSON(ConditionJSON("COND-1", 1, {sw, pause}));
  const auto rows = D::ServiceRows(*active);
  // The device name "Gate" in each description comes from the condition built by ConditionJSON.
  EXPECT_EQ(rows[0].Description, "Disable Gate triggers.");
  EXPECT_EQ(rows[0].Type, TEdgeServiceType::stSwitch);
  EXPECT_EQ(rows[1].Description, "Pause Gate triggers for desired time period.");
  EXPECT_EQ(rows[1].Type, TEdgeServiceType::stPause);
  const auto paused = TZELConditionObject::CreateFromJSON(ConditionJSON("COND-1", 2, {sw}));
  // rfind with a start of 0 only matches at the start, so this checks that the text begins with
  // this prefix.
  EXPECT_EQ(D::ServiceRows(*paused)[0].Description.rfind("Gate is paused for ", 0), 0u);
  EXPECT_NE(D::ServiceRows(*paused)[0].Description.find("resume at"), std::string::npos);
}

TEST(ItemDetailsDecisions, PauseSecondsFromDaysHoursAndMinutes) {
  struct TCase {
    int Days, Hours, Minutes;
    std::int32_t Seconds;
  };
  // For example, 1 day, 2 hours and 30 minutes is 86400 + 7200 + 1800 = 95400 seconds, and 3 hours
  // and 1 minute is 10800 + 60 = 10860.
  const TCase cases[] = {
      {0, 0, 1, 60},                                          // the smallest the frame allows
      {1, 2, 30, 95400},                                      // a typical choice
      {D::cDaysMax, D::cHoursMax, D::cMinutesMax, 2768400},  // the largest
      {0, 3, 1, 10860},
  };
  // On a failure, the message names the input as days, hours and minutes.
  for (const TCase& c : cases)
    EXPECT_EQ(D::PauseSeconds(c.Days, c.Hours, c.Minutes), c.Seconds) << c.Days << "d " << c.Hours << "h " << c.Minutes;
}

}  // namespace
}  // namespace ZEL::Test
