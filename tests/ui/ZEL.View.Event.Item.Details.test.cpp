// The item details view on the offscreen platform: its two tabs, live attachment states,
// opening attachments, the condition's services with the pause frame, and the text window.

#include "ZEL.ActionsPanel.h"
#include "ZEL.Forms.TextView.h"
#include "ZEL.Forms.WebView.h"
#include "ZEL.FrameStand.h"
#include "ZEL.Frames.PauseVariants.h"
#include "ZEL.Http.Curl.h"
#include "ZEL.ItemDetails.Decisions.h"
#include "ZEL.ItemDetails.View.TestSupport.h"
#include "ZEL.Messaging.Messages.h"
#include "ZEL.REST.Service.h"
#include "ZEL.Services.Container.h"
#include "ZEL.UIThread.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <exception>
#include <new>

namespace ZEL::Test {
namespace {

namespace D = ItemDetails::Decisions;

TItemSpec MediaItem() {
  TItemSpec given;
  // Each attachment is given as id, device id, device name, state, then a kind that reads as
  // picture for 1 and clip for 2 in the presence check test; x3's device id differs from x1's only
  // in letter case, and the grouping test expects both under one header.
  given.Attachments = {{"x1", "CAM-X", "Gate camera", 2, 1},
                      {"x2", "CAM-Y", "Dock camera", 1, 1},
                      {"x3", "cam-x", "Gate camera", 3, 2},
                      {"x4", "CAM-Y", "Dock camera", 0, 2}};
  return given;
}

// The parameters of a published service request.
nlohmann::ordered_json ParamsOf(const std::string& APayload) {
  // Parsing without exceptions turns a malformed payload into a discarded value, which is not an
  // object.
  const auto request = nlohmann::ordered_json::parse(APayload, nullptr, false);
  // A payload that is not a JSON object yields a null value rather than throwing.
  return request.is_object() ? request["RequestData"]["Params"] : nlohmann::ordered_json();
}

std::vector<TfrmTextView*> TextWindows() {
  std::vector<TfrmTextView*> out;
  // Text windows that were closed or never shown keep the hidden state attribute and are skipped,
  // so only windows the user can see are counted.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = qobject_cast<TfrmTextView*>(w); t && !t->testAttribute(Qt::WA_WState_Hidden)) out.push_back(t);
  return out;
}

// A plain item's information list has 8 rows, with section headers marked "[H]" at rows 0 and 4;
// an item with attachments gains the media tab and 4 more rows.
TEST_F(TItemDetailsViewTest, InfoPairsAndTheMediaTabOnlyWithMedia) {
  TItemSpec bare;
  bare.Caption = "Door opened";
  Choose(bare);
  View->Enter(TView::EventItems);
  EXPECT_EQ(View->FormCaption(), "Door opened");
  EXPECT_FALSE(View->MediaTabVisible());
  EXPECT_EQ(View->Tabs()->currentIndex(), 0);
  const auto info = Rows(View->InfoList());
  ASSERT_EQ(info.size(), 8u);
  EXPECT_EQ(info[0], "[H] Source:");
  EXPECT_EQ(info[4], "[H] Name:");
  View->Leave(TView::EventItems);
  // Leaving clears the chosen item in the events service too, so the next Enter needs a new Choose
  // or SetDetailedEventItem.
  EXPECT_EQ(View->FormCaption(), D::cNoItemCaption) << "the item is forgotten on leaving";
  EXPECT_EQ(F.Events->GetDetailedEventItem(), nullptr);

  TItemSpec media = MediaItem();
  media.ID = "17e4000000000000000000b2";
  Choose(media);
  View->Enter(TView::EventItems);
  EXPECT_TRUE(View->MediaTabVisible());
  EXPECT_EQ(Rows(View->InfoList()).size(), 12u) << "images and videos totals added";
}

TEST_F(TItemDetailsViewTest, AFailureLoadingTheChosenItemIsShownNotThrown) {
  // The alert left the list; the backend's answer for it cannot be read.
  F.REST->OneEventResult = true;
  // An object where an array is expected makes the alert answer unreadable, which the view must
  // turn into a dialog.
  F.REST->OneEvent = {{"not", "an array"}};
  F.Events->SetDetailedEvent("a1e7000000000000000000ee");
  F.Events->SetDetailedEventItem("17e4000000000000000000ee");
  EXPECT_NO_THROW(View->Enter(TView::EventItems));
  ASSERT_TRUE(WaitUntil([&] { return !Dialogs.Service->Shown.empty(); }));
  ASSERT_EQ(Dialogs.Service->Shown.size(), 1u);
  // rfind from position 0 returns 0 only when the text begins with the prefix, so this checks the
  // start of the message whatever error detail follows.
  EXPECT_EQ(Dialogs.Service->Shown[0].rfind("Unable to show the item: ", 0), 0u) << Dialogs.Service->Shown[0];
  EXPECT_EQ(View->FormCaption(), D::cNoItemCaption);
  EXPECT_EQ(View->InfoList()->count(), 0);
  EXPECT_TRUE(View->ActionsButton()->isHidden());
}

// The chosen alert left the list: it comes from the backend on a pool task under the
// overlay, never on the UI thread.
TEST_F(TItemDetailsViewTest, AnAlertMissingFromTheListIsLoadedOffTheUIThread) {
  const TItemSpec given;
  // The alert carries the default item's alert id and originator, so once loaded it can be found
  // in the events list and its item shown.
  nlohmann::ordered_json alert = {{"ObjectId", given.AlertID}, {"State", "easInitiated"}, {"Active", true},
                                  {"Viewed", false}, {"DateTime", given.DateTime}, {"Caption", "From backend"},
                                  {"Text", given.Text}, {"Originator", ItemJSON(given)["Originator"]}};
  F.REST->OneEventResult = true;
  F.REST->OneEvent = nlohmann::ordered_json::array({alert});
  F.Events->SetDetailedEvent(given.AlertID);
  F.Events->SetDetailedEventItem(given.ID);
  View->Enter(TView::EventItems);
  const std::string shown = "ShowProgress(" + std::string(TEventItemDetailsForm::cLoadingText) + ")";
  // Right after Enter, before the pool task answers, only the loading overlay has been shown.
  EXPECT_EQ(Host.Calls, std::vector<std::string>{shown});
  // Two calls means the overlay was hidden, which happens after the task has finished.
  ASSERT_TRUE(WaitUntil([&] { return Host.Calls.size() == 2; }));
  EXPECT_EQ(Host.Calls.back(), "HideProgress");
  EXPECT_EQ(F.REST->OneEventCalls, 1);
  EXPECT_FALSE(F.REST->OneEventOnUIThread);
  EXPECT_NE(F.Events->GetEventsList()->FindEventByID(given.AlertID), nullptr);
  EXPECT_TRUE(Dialogs.Service->Shown.empty());
}

// Leaving, or the session ending, while the alert loads: the task ends quietly.
TEST_F(TItemDetailsViewTest, LeavingOrSigningOutWhileTheAlertLoadsIsHarmless) {
  F.REST->OneEventResult = true;
  F.REST->OneEvent = nlohmann::ordered_json::array();
  F.Events->SetDetailedEvent("a1e7000000000000000000c1");
  F.Events->SetDetailedEventItem("17e4000000000000000000c1");
  // The hook runs inside the pending backend call on the pool task and makes the UI thread leave
  // the view before the answer arrives, so the answer lands on a view that no longer wants it.
  F.REST->DuringGetEvent = [this] { UIThread::RunSync([this] { View->Leave(TView::EventItems); }); };
  View->Enter(TView::EventItems);
  ASSERT_TRUE(WaitUntil([&] { return Host.Calls.size() == 2; }));
  EXPECT_TRUE(Dialogs.Service->Shown.empty());
  EXPECT_EQ(View->InfoList()->count(), 0);

  Host.Calls.clear();
  F.Events->SetDetailedEvent("a1e7000000000000000000c2");
  F.Events->SetDetailedEventItem("17e4000000000000000000c2");
  // The session's services are freed on the UI thread, as a sign-out does.
  F.REST->DuringGetEvent = [this] {
    UIThread::RunSync([this] {
      // Freeing the services container and dropping the events service mirrors a sign-out while
      // the request is still pending, so the task must not touch either afterwards.
      Services::Container::FreeZELServicesContainer();
      F.Events.reset();
    });
  };
  View->Enter(TView::EventItems);
  ASSERT_TRUE(WaitUntil([&] { return Host.Calls.size() == 2; }));
  EXPECT_EQ(Host.Calls.back(), "HideProgress");
  EXPECT_TRUE(Dialogs.Service->Shown.empty());
  EXPECT_EQ(View->InfoList()->count(), 0);
  // The hook is cleared so that later backend calls in this fixture do not free the services
  // again.
  F.REST->DuringGetEvent = nullptr;
}

TEST_F(TItemDetailsViewTest, AttachmentsByDeviceFollowTheirStateLiveForThisItemOnly) {
  TZELEventItem* item = Choose(MediaItem());
  View->Enter(TView::EventItems);
  QListWidget* list = View->AttachmentList();
  // Each device gets a header, its attachments in order, and a "[F]" footer before the next
  // device; row 1 is x1, 2 is x3, 5 is x2 and 6 is x4.
  const std::vector<std::string> expected = {"[H] Gate camera", "x1", "x3", "[F]", "[H] Dock camera", "x2", "x4"};
  EXPECT_EQ(Rows(list), expected);
  EXPECT_EQ(TEventItemDetailsForm::StateTextOf(list, 1), "READY");
  EXPECT_EQ(TEventItemDetailsForm::StateTextOf(list, 5), "UPLOADING");
  EXPECT_EQ(TEventItemDetailsForm::StateTextOf(list, 2), "N/A");
  EXPECT_EQ(TEventItemDetailsForm::StateTextOf(list, 6), "PENDING");

  // The same attachment id under another item: nothing changes here.
  item->FindItem("x2")->SetState(TExtraDataState::edsAvailable);
  TZELMessager<TEventItemExtraRefreshMessage>::Send(
      [] { return std::make_unique<TEventItemExtraRefreshMessage>("17e4000000000000000000ff", "x2"); });
  EXPECT_EQ(TEventItemDetailsForm::StateTextOf(list, 5), "UPLOADING");
  TZELMessager<TEventItemExtraRefreshMessage>::Send(
      [] { return std::make_unique<TEventItemExtraRefreshMessage>("17E4000000000000000000A1", "X2"); });
  EXPECT_EQ(TEventItemDetailsForm::StateTextOf(list, 5), "READY") << "ids match whatever their case";
  // A broker update of this item's attachment shows at once.
  TEventExtraDataItem* moved = nullptr;
  // State 1 in a broker payload moves x4 from pending to uploading; the out parameter receives the
  // updated attachment.
  item->UpdateExtraFromMQTTPayload({{"ObjectId", "x4"}, {"State", 1}, {"DateTime", "2025-03-01T08:01:00Z"}}, moved);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(TEventItemDetailsForm::StateTextOf(list, 6), "UPLOADING");
}

TEST_F(TItemDetailsViewTest, OpeningAnAttachmentByItsState) {
  Choose(MediaItem());
  View->Enter(TView::EventItems);
  struct TCase {
    int Row;
    std::vector<std::string> Messages;
  };
  // Each case is a row and the dialog texts expected after double-clicking it; rows that are not
  // ready show a message without asking the backend.
  const TCase cases[] = {
      {0, {}},                              // a device header
      {3, {}},                              // a footer
      {5, {std::string(D::cNotReadyText)}}, // uploading
      {6, {std::string(D::cNotReadyText)}}, // pending
      {2, {std::string(D::cGoneText)}},     // failed
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Row);
    Dialogs.Service->Shown.clear();
    View->AttachmentRowDoubleClick(c.Row);
    EXPECT_EQ(Dialogs.Service->Shown, c.Messages);
  }
  EXPECT_TRUE(F.REST->LastExtraID.empty()) << "the backend is asked only for a ready file";

  // Ready, but gone from the backend: asked on a pool task under the overlay, then the message.
  F.REST->ExtraResult = false;
  Dialogs.Service->Shown.clear();
  View->AttachmentRowDoubleClick(1);
  ASSERT_TRUE(WaitUntil([&] { return !Dialogs.Service->Shown.empty(); }));
  EXPECT_EQ(Dialogs.Service->Shown, std::vector<std::string>{std::string(D::cGoneText)});
  EXPECT_EQ(F.REST->LastExtraID, "x1");
  // The check shows the wait overlay and hides it again before the message is shown.
  EXPECT_EQ(Host.Calls, (std::vector<std::string>{"ShowProgress(" + std::string(TEventItemDetailsForm::cWaitText) + ")",
                                                  "HideProgress"}));
  // Nothing was found, so no web view is created.
  EXPECT_EQ(Forms::WebView::WebViewForm(), nullptr);
}

// A ready picture or clip whose check got no answer (the backend down, unreachable or too
// slow), or an answer that the server failed, is not said to be gone: the user reads which
// and may try again. An answer without the file, or a failure of another kind, still says it is gone.
TEST_F(TItemDetailsViewTest, APresenceCheckWithoutAnAnswerSaysTheServerCouldNotBeReached) {
  TItemSpec given;
  given.Attachments = {{"p1", "CAM-X", "Gate camera", 2, 1}, {"c1", "CAM-X", "Gate camera", 2, 2}};
  Choose(given);
  View->Enter(TView::EventItems);
  // Builds the kind of HTTP client failure raised when a request gets no answer at all, with the
  // curl error text after the fixed prefix.
  const auto noAnswer = [](const char* ACurlText) {
    return std::make_exception_ptr(ENetHTTPClientException(std::string("Error sending request: ") + ACurlText));
  };
  const struct {
    const char* Name;
    // Each row's state 2 makes it ready, so a double-click always reaches the backend check.
    int Row;  // 1 the picture, 2 the clip
    std::exception_ptr Failure;
    std::string_view Message;
  } cases[] = {
      {"picture, answered without it", 1, nullptr, D::cGoneText},
      {"picture, no connection", 1, noAnswer("(7) Failed to connect to 127.0.0.1 port 8089: Connection refused"),
       D::cUnreachableText},
      {"clip, timed out", 2, noAnswer("(28) Operation timed out after 30000 milliseconds"), D::cUnreachableText},
      {"picture, the server failed", 1, std::make_exception_ptr(ERESTServerFailure("The server answered 503")),
       D::cServerFailedText},
      {"clip, failed otherwise", 2, std::make_exception_ptr(std::bad_alloc()), D::cGoneText},
  };
  // With no failure set the backend answers that the file is absent; a set failure is thrown by
  // the check instead.
  F.REST->ExtraResult = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    F.REST->ExtraFailure = c.Failure;
    Dialogs.Service->Shown.clear();
    // Calls are cleared so that back() reads this case's overlay calls and not an earlier case's.
    Host.Calls.clear();
    View->AttachmentRowDoubleClick(c.Row);
    ASSERT_TRUE(WaitUntil([&] { return !Dialogs.Service->Shown.empty(); }));
    EXPECT_EQ(Dialogs.Service->Shown, std::vector<std::string>{std::string(c.Message)});
    // The id sent matches the row, which confirms the picture and the clip were each checked.
    EXPECT_EQ(F.REST->LastExtraID, c.Row == 1 ? "p1" : "c1");
    EXPECT_EQ(Host.Calls.back(), "HideProgress");
    EXPECT_EQ(Forms::WebView::WebViewForm(), nullptr);
  }
}

TEST_F(TItemDetailsViewTest, AnAnswerAfterLeavingOpensNothing) {
  Choose(MediaItem());
  View->Enter(TView::EventItems);
  View->AttachmentRowDoubleClick(1);
  View->Leave(TView::EventItems);
  // The check still runs to its end and hides the overlay, but the answer reaches a view that has
  // left.
  ASSERT_TRUE(WaitUntil([&] { return Host.Calls.size() == 2; }));
  EXPECT_EQ(Forms::WebView::WebViewForm(), nullptr);
  EXPECT_TRUE(Dialogs.Service->Shown.empty());
}

TEST_F(TItemDetailsViewTest, NoActionsForAnItemTheEdgeRaisedItself) {
  TItemSpec fromEdge;
  fromEdge.OriginatorID = "EDGE-1";
  fromEdge.OriginatorGUID = cDetailsEdgeGuid;
  // The originator's GUID is the edge's own, so this item is treated as raised by the edge.
  fromEdge.OriginatorType = 10;
  Choose(fromEdge);
  View->Enter(TView::EventItems);
  EXPECT_TRUE(View->ActionsButton()->isHidden());
  // Neither the actions button nor the services panel is offered for such an item.
  EXPECT_TRUE(View->ServicesPanel()->isHidden());
}

TEST_F(TItemDetailsViewTest, SwitchingOffSendsTheRequestAndTheAnswerRefillsTheOpenPanel) {
  Choose(TItemSpec{});
  View->Enter(TView::EventItems);
  ASSERT_FALSE(View->ActionsButton()->isHidden());
  View->btnServicesClick();
  EXPECT_FALSE(View->ServicesPanel()->isHidden());
  // Opening the services panel hides the actions button that opened it.
  EXPECT_TRUE(View->ActionsButton()->isHidden());
  EXPECT_EQ(ServiceCaptions(), (std::vector<std::string>{"Disable", "Pause"}));

  View->ServiceRowClick(RowOf(View->ServiceList(), "Disable"));
  ASSERT_EQ(F.MQTT->Published.size(), 1u);
  // The topic is built from the edge GUID and the originator id, then the fixed suffix.
  EXPECT_EQ(F.MQTT->Published[0].Topic, std::string(cDetailsEdgeGuid) + "/EDGE-1/Service/Request");
  // Disable sends State 0; Resume below sends State 1.
  EXPECT_EQ(ParamsOf(F.MQTT->Published[0].Payload), nlohmann::ordered_json({{"State", 0}}));
  EXPECT_TRUE(View->ServicesPanel()->isHidden()) << "the panel closes after a run";

  // Another condition's answer leaves the panel as it is; this one's refills it, open again.
  View->btnServicesClick();
  TZELConditionObject* other = Condition("EDGE-1-COND-2");
  const nlohmann::ordered_json disabled = {{"State", {{"Data", {{"State", 0}}}, {"LastState", "2025-03-01T08:00:00Z"}}}};
  // The state is applied to the other condition first so that the message carries a real change.
  other->UpdateStatusAndState(&disabled);
  TZELMessager<TConditionStateChangeMessage>::Send(
      [&] { return std::make_unique<TConditionStateChangeMessage>(other, disabled); });
  // The other condition's answer leaves this panel's rows as they were.
  EXPECT_EQ(ServiceCaptions(), (std::vector<std::string>{"Disable", "Pause"}));
  TZELConditionObject* mine = Condition("EDGE-1-COND-1");
  const nlohmann::ordered_json paused = {
      {"State",
       {{"Data", {{"State", 2}, {"PauseInterval", 60}, {"PausedAt", Time::FormatISO8601UTC(Time::Now())}}},
        {"LastState", Time::FormatISO8601UTC(Time::Now())}}}};
  mine->UpdateStatusAndState(&paused);
  TZELMessager<TConditionStateChangeMessage>::Send(
      [&] { return std::make_unique<TConditionStateChangeMessage>(mine, paused); });
  // The refill keeps the panel open, as it was before the answer.
  EXPECT_FALSE(View->ServicesPanel()->isHidden());
  EXPECT_EQ(ServiceCaptions(), (std::vector<std::string>{"Resume", "Stop"}));

  View->ServiceRowClick(RowOf(View->ServiceList(), "Resume"));
  ASSERT_EQ(F.MQTT->Published.size(), 2u);
  EXPECT_EQ(ParamsOf(F.MQTT->Published[1].Payload), nlohmann::ordered_json({{"State", 1}}));
}

TEST_F(TItemDetailsViewTest, AServiceOfAnotherKindIsListedButNotRun) {
  TItemSpec given;
  // The condition is still found although its id differs in case, and its only service is of a
  // kind the view cannot run.
  given.OriginatorID = "edge-1-cond-3";  // the condition's id in other letter case
  Choose(given);
  View->Enter(TView::EventItems);
  View->btnServicesClick();
  ASSERT_EQ(ServiceCaptions(), std::vector<std::string>{"Look"});
  // Row 0 is the only row, "Look".
  View->ServiceRowClick(0);
  // Running it shows the unknown service text and publishes nothing.
  EXPECT_EQ(Dialogs.Service->Shown, std::vector<std::string>{std::string(D::cUnknownServiceText)});
  EXPECT_TRUE(F.MQTT->Published.empty());
}

TEST_F(TItemDetailsViewTest, PauseFrameSurvivesAnotherConditionAndSendsTheInterval) {
  Choose(TItemSpec{});
  View->Enter(TView::EventItems);
  View->btnServicesClick();
  // Pause does not publish at once; it opens the interval frame in the service frame area.
  View->ServiceRowClick(RowOf(View->ServiceList(), "Pause"));
  auto* frame = View->FrameStand()->Find<TfraPauseIntervalSelection>();
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(View->ServiceFrameArea()->isHidden());
  // The frame starts at 60 seconds.
  EXPECT_EQ(frame->EstimateInSeconds(), 60);

  TZELConditionObject* other = Condition("EDGE-1-COND-2");
  TZELMessager<TConditionStateChangeMessage>::Send(
      [&] { return std::make_unique<TConditionStateChangeMessage>(other, nlohmann::ordered_json::object()); });
  ASSERT_EQ(View->FrameStand()->Find<TfraPauseIntervalSelection>(), frame) << "another condition's change";

  // Cancel sends nothing; Apply sends the chosen seconds.
  frame->btnCancelClick();
  EXPECT_EQ(View->FrameStand()->Find<TfraPauseIntervalSelection>(), nullptr);
  EXPECT_TRUE(View->ServiceFrameArea()->isHidden());
  EXPECT_TRUE(F.MQTT->Published.empty());
  View->btnServicesClick();
  View->ServiceRowClick(RowOf(View->ServiceList(), "Pause"));
  frame = View->FrameStand()->Find<TfraPauseIntervalSelection>();
  ASSERT_NE(frame, nullptr);
  frame->Days()->setValue(1);
  frame->Hours()->setValue(2);
  // 1 day, 2 hours and 30 minutes make 86400 + 7200 + 1800 = 95400 seconds, the interval sent
  // below.
  frame->Minutes()->setValue(30);
  frame->findChild<QPushButton*>("btnApply")->click();
  ASSERT_EQ(F.MQTT->Published.size(), 1u);
  EXPECT_EQ(ParamsOf(F.MQTT->Published[0].Payload), nlohmann::ordered_json({{"Interval", 95400}}));
  EXPECT_EQ(View->FrameStand()->Find<TfraPauseIntervalSelection>(), nullptr);
  // A published pause closes both the frame and the services panel.
  EXPECT_TRUE(View->ServicesPanel()->isHidden());
}

TEST_F(TItemDetailsViewTest, LongInfoValuesOpenTextWindowsThatOutliveTheView) {
  TItemSpec given;
  // The value is long enough not to fit its row, and its markup must show as plain text.
  given.Text = std::string(300, 'w') + "\n<b>not bold</b>";
  Choose(given);
  View->Enter(TView::EventItems);
  // RowOf finds the value's row; its header sits on the row just above.
  const int text = RowOf(View->InfoList(), given.Text);
  ASSERT_GT(text, 0);
  View->InfoRowDoubleClick(text - 1);                             // its header
  View->InfoRowDoubleClick(RowOf(View->InfoList(), "Yard motion"));  // short: fits its row
  // Headers and values that fit their row open no window.
  EXPECT_TRUE(TextWindows().empty());
  View->InfoRowDoubleClick(text);
  // Each double-click opens a window of its own; a second click does not reuse the first.
  View->InfoRowDoubleClick(text);
  auto windows = TextWindows();
  ASSERT_EQ(windows.size(), 2u);
  // toPlainText giving back the tags shows the markup was not rendered.
  EXPECT_EQ(windows[0]->Memo()->toPlainText().toStdString(), given.Text);
  EXPECT_TRUE(windows[0]->Memo()->isReadOnly());
  EXPECT_TRUE(windows[0]->isWindow());
  View->Leave(TView::EventItems);
  EXPECT_EQ(TextWindows().size(), 2u) << "leaving the view keeps them";
  // The windows are top-level and outlive the view, so they are closed here so that later tests do
  // not count them.
  for (auto* w : windows) w->close();
}

// What a service row's description reads.
std::string DescriptionOf(QListWidget* AList, int ARow) {
  QWidget* row = AList->itemWidget(AList->item(ARow));
  // A row with no embedded widget or no label named "Description" reads as an empty string.
  auto* label = row ? row->findChild<QLabel*>("Description") : nullptr;
  return label ? label->text().toStdString() : std::string();
}

// The broker does not take the request: the user is told and the panel (or the pause
// frame) stays for another try; nothing is left waiting for an answer.
TEST_F(TItemDetailsViewTest, ARequestThatWasNotSentIsToldAndThePanelStays) {
  struct TCase {
    const char* Row;
    // Pause is run through the frame's Apply, Disable straight from its row.
    bool Frame;  // chosen through the pause frame
  };
  const TCase cases[] = {{"Disable", false}, {"Pause", true}};
  const std::string item = Choose(TItemSpec{})->ID();
  TZELEdgeObject* edge = F.Edges->GetEdge(0);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Row);
    // The previous pass's Leave forgot the item, so it is chosen again before each Enter.
    F.Events->SetDetailedEventItem(item);  // leaving forgets it
    View->Enter(TView::EventItems);
    Dialogs.Service->Shown.clear();
    // The broker fake now refuses every publish.
    F.MQTT->PublishResult = false;
    View->btnServicesClick();
    View->ServiceRowClick(RowOf(View->ServiceList(), c.Row));
    auto* frame = View->FrameStand()->Find<TfraPauseIntervalSelection>();
    if (c.Frame) {
      ASSERT_NE(frame, nullptr);
      frame->btnApplyClick();
      // The frame stays open with its chosen interval so that Apply can be pressed again.
      EXPECT_EQ(View->FrameStand()->Find<TfraPauseIntervalSelection>(), frame) << "the frame stays";
      EXPECT_FALSE(View->ServiceFrameArea()->isHidden());
    }
    EXPECT_EQ(Dialogs.Service->Shown, std::vector<std::string>{ActionsPanel::cNotSentText});
    EXPECT_FALSE(View->ServicesPanel()->isHidden());
    // A refused request leaves nothing recorded on the edge as waiting for an answer.
    EXPECT_TRUE(edge->ServiceRequests().empty());

    // Once the broker takes it, the same choice goes out and the panel closes.
    F.MQTT->PublishResult = true;
    if (c.Frame)
      frame->btnApplyClick();
    else
      View->ServiceRowClick(RowOf(View->ServiceList(), c.Row));
    // The only dialog is still the earlier refusal, so a sent request adds no message.
    EXPECT_EQ(Dialogs.Service->Shown.size(), 1u);
    EXPECT_TRUE(View->ServicesPanel()->isHidden());
    EXPECT_EQ(edge->ServiceRequests().size(), 1u);
    // The recorded request is cleared so that the next case starts from none.
    edge->ServiceRequests().clear();
    View->Leave(TView::EventItems);
  }
}

// A 60 s pause looked at again 80 s later: its time is up, though the condition stays paused
// until the edge says otherwise; the rows are made again when the panel opens.
TEST_F(TItemDetailsViewTest, AnEndedPauseShowsNoTimeLeftWhenThePanelOpensAgain) {
  const Time::TInstant start = Time::ParseISO8601("2025-03-01T08:00:00Z");
  Time::TInstant now = start;
  // The clock reads the local now by reference, so the test moves time by assigning to it.
  Time::SetClock([&now] { return now; });
  struct TRestore {
    // The destructor puts the default clock back even when an ASSERT returns early.
    ~TRestore() { Time::SetClock({}); }
  } restore;
  const nlohmann::ordered_json paused = {
      {"State",
       {{"Data", {{"State", 2}, {"PauseInterval", 60}, {"PausedAt", "2025-03-01T08:00:00Z"}}},
        {"LastState", "2025-03-01T08:00:00Z"}}}};
  ASSERT_TRUE(Condition("EDGE-1-COND-1")->UpdateStatusAndState(&paused));
  Choose(TItemSpec{});
  View->Enter(TView::EventItems);
  // The resume time is the pause start plus the 60 s interval and stays the same on both reads.
  const std::string resume = " (resume at: " + Time::FormatLocalDisplay(start + std::chrono::seconds(60)) + ")";
  View->btnServicesClick();
  ASSERT_EQ(ServiceCaptions(), (std::vector<std::string>{"Resume", "Stop"}));
  EXPECT_EQ(DescriptionOf(View->ServiceList(), 0), "Gate is paused for 60s" + resume);
  View->btnHideServicesPanelClick();

  // At 80 s the 60 s pause has 20 s less than nothing left, which the row shows as 0s while the
  // condition is still paused with Resume and Stop.
  now = start + std::chrono::seconds(80);
  // Reopening the panel rebuilds the rows, and this is when the new time left is read from the
  // clock.
  View->btnServicesClick();
  ASSERT_EQ(ServiceCaptions(), (std::vector<std::string>{"Resume", "Stop"}));
  EXPECT_EQ(DescriptionOf(View->ServiceList(), 0), "Gate is paused for 0s" + resume);
}

}  // namespace
}  // namespace ZEL::Test
