/*
 * Shows one alert as a timeline and offers the actions its edge allows for it. Enter reads the
 * chosen alert's id from the events service. FillItems then either reuses the rows already built
 * for that alert or starts a pool task that loads the alert and its items off the UI thread. Every
 * step that touches form state runs back on the UI thread through UIThread::RunSync and first
 * checks the FLife token. FEventID, FFilledWithEventId, FHandlerEventID, FFetching and FEntered
 * are shared by the fetch, the collection handler and the message handlers, and together decide
 * what is built, re-fetched or ignored. The actions panel lists the edge's services; choosing a
 * dismiss or escalate service opens a reason frame, and the chosen reason is sent through that
 * service.
 */
#include "ZEL.View.Event.Items.h"

#include "ZEL.ActionsPanel.h"
#include "ZEL.Dialogs.h"
#include "ZEL.Edge.h"
#include "ZEL.Edge.Services.h"
#include "ZEL.EdgeService.Interf.h"
#include "ZEL.EventItems.Rows.h"
#include "ZEL.Events.Event.h"
#include "ZEL.Events.List.h"
#include "ZEL.Events.Service.Interf.h"
#include "ZEL.ExceptionReporter.h"
#include "ZEL.Exceptions.h"
#include "ZEL.FrameStand.h"
#include "ZEL.Frames.DismissReasons.h"
#include "ZEL.Frames.EscalateReasons.h"
#include "ZEL.LogsPipe.h"
#include "ZEL.Messaging.Messages.h"
#include "ZEL.PoolTask.h"
#include "ZEL.REST.Service.Interf.h"
#include "ZEL.Services.Container.h"
#include "ZEL.UIThread.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdint>
#include <exception>

namespace ZEL {

namespace {

namespace D = EventItems::Decisions;

// Log source for everything about loading and building the rows.
constexpr std::string_view cFetchTag = "TEventItemsForm.FillItems";
// Starting height of each service row, the fitter's row height, and the content height used when
// there are no services.
constexpr int cServiceRowHeight = 48;
// Fixed header height; AdjustActionsPanelHeight adds the header's height to the content height, so
// an empty panel is 33 + 48 = 81 pixels.
constexpr int cHeaderHeight = 33;

ILogWriter& Log() { return LogsPipe::ZELLog(); }

QString Q(const std::string& AText) { return QString::fromStdString(AText); }

// Builds the handler from this form and OnItemsListChange on each call, so the add and the removes
// name the same pair.
TCollectionNotifyEvent<TZELEventItem> HandlerOf(TEventItemsForm* AView) {
  return TCollectionNotifyEvent<TZELEventItem>::Of(AView, &TEventItemsForm::OnItemsListChange);
}

// Looked up on each call; the result may be null.
std::shared_ptr<IZELEdgeService> EdgeService() {
  return Services::Container::ZELServiceLocator()->GetService<IZELEdgeService>();
}

// The edge of that id (compared without regard to case), or none.
TZELEdgeObject* EdgeByID(const std::string& AID) {
  // A null service or an empty id gives nullptr without searching. Otherwise the first edge in
  // index order whose id matches wins, so "ab12" finds an edge with id "AB12".
  std::shared_ptr<IZELEdgeService> LEdges = EdgeService();
  if (!LEdges || AID.empty()) return nullptr;
  const QString LID = Q(AID);
  for (std::int32_t i = 0; i < LEdges->EdgeCount(); ++i)
    if (TZELEdgeObject* LEdge = LEdges->GetEdge(i))
      if (Q(LEdge->ID()).compare(LID, Qt::CaseInsensitive) == 0) return LEdge;
  return nullptr;
}

}  // namespace

// Builds a toolbar, a timeline list, and a hidden services panel whose list and "no services"
// label share one grid cell. It then wires the buttons and subscribes to three messages.
TEventItemsForm::TEventItemsForm(QWidget* AParent) : TBaseFormView(AParent) {
  setObjectName(QStringLiteral("EventItems"));
  setWindowTitle(QStringLiteral("Event Items"));
  resize(360, 456);
  auto* LLayout = View::Base::AddContentsPanel(this, lyContents);

  tbEventItems = new QWidget(lyContents);
  tbEventItems->setObjectName(QStringLiteral("tbEventItems"));
  tbEventItems->setFixedHeight(40);
  auto* LBar = new QHBoxLayout(tbEventItems);
  LBar->setContentsMargins(0, 0, 0, 0);
  Actions = new QToolButton(tbEventItems);
  Actions->setObjectName(QStringLiteral("Actions"));
  Actions->setText(QStringLiteral("Actions"));
  Actions->setFixedSize(80, 40);
  LBar->addWidget(Actions);
  LBar->addStretch(1);
  LLayout->addWidget(tbEventItems);

  FRows = new TTimelineRowModel(this);
  lbItems = new QListView(lyContents);
  lbItems->setObjectName(QStringLiteral("lbItems"));
  // Parented to the list view, so it is freed with the list.
  FDelegate = new TTimelineRowDelegate(lbItems);
  lbItems->setModel(FRows);
  lbItems->setItemDelegate(FDelegate);
  lbItems->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  lbItems->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lbItems->setResizeMode(QListView::Adjust);
  lbItems->setSelectionMode(QAbstractItemView::SingleSelection);
  lbItems->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lbItems->setFocusPolicy(Qt::NoFocus);
  lbItems->setStyleSheet(QStringLiteral("QListView { background: white; border: none; }"));
  LLayout->addWidget(lbItems, 1);

  lyServices = new QWidget(lyContents);
  lyServices->setObjectName(QStringLiteral("lyServices"));
  lyServices->setAttribute(Qt::WA_StyledBackground);
  lyServices->setStyleSheet(QStringLiteral("#lyServices { background: #F5F5F5; border-top: 1px solid #C8C8C8; }"));
  auto* LServices = new QVBoxLayout(lyServices);
  LServices->setContentsMargins(0, 0, 0, 0);
  LServices->setSpacing(0);
  lyServicesHeader = new QWidget(lyServices);
  lyServicesHeader->setObjectName(QStringLiteral("lyServicesHeader"));
  lyServicesHeader->setFixedHeight(cHeaderHeight);
  auto* LHeader = new QHBoxLayout(lyServicesHeader);
  LHeader->setContentsMargins(6, 0, 0, 0);
  auto* LTitle = new QLabel(QStringLiteral("Services:"), lyServicesHeader);
  LTitle->setStyleSheet(QStringLiteral("font: bold \"Tahoma\";"));
  LTitle->setFixedWidth(102);
  btnHideActionsPanel = new QToolButton(lyServicesHeader);
  btnHideActionsPanel->setObjectName(QStringLiteral("btnHideActionsPanel"));
  btnHideActionsPanel->setText(QStringLiteral("Hide"));
  btnHideActionsPanel->setFixedSize(80, 31);
  LHeader->addWidget(LTitle);
  LHeader->addStretch(1);
  LHeader->addWidget(btnHideActionsPanel);
  LServices->addWidget(lyServicesHeader);
  lyServicesContent = new QWidget(lyServices);
  lyServicesContent->setObjectName(QStringLiteral("lyServicesContent"));
  auto* LContent = new QGridLayout(lyServicesContent);
  LContent->setContentsMargins(0, 0, 0, 0);
  txtNoServices = new QLabel(QString::fromLatin1(D::cNoServicesText), lyServicesContent);
  txtNoServices->setObjectName(QStringLiteral("txtNoServices"));
  txtNoServices->setAlignment(Qt::AlignCenter);
  txtNoServices->setStyleSheet(QStringLiteral("font: bold italic \"Tahoma\";"));
  lvServices = new QListWidget(lyServicesContent);
  lvServices->setObjectName(QStringLiteral("lvServices"));
  // Rows as high as their wrapped descriptions; the panel follows while it shows the list.
  FServiceFitter = new ActionsPanel::TRowFitter(lvServices, cServiceRowHeight, [this](int AHeight) {
    // Applies the fitted height only while the panel shows the service list; while a reason frame
    // is in front, the frame's height set by ShowReasonFrame stays.
    if (ActionsPanelShown() && !OpenFrame() && !FServiceRows.empty()) AdjustActionsPanelHeight(AHeight);
  });
  // The list and the label overlap in cell 0,0; HideShowActionsContent shows and raises one of
  // them.
  LContent->addWidget(lvServices, 0, 0);
  LContent->addWidget(txtNoServices, 0, 0, Qt::AlignCenter);
  LServices->addWidget(lyServicesContent, 1);
  LLayout->addWidget(lyServices);
  // Opened only through the Actions button.
  lyServices->hide();
  // The stand lives in the content widget, so reason frames cover the service list.
  fraStand = new TFrameStand(lyServicesContent);

  connect(Actions, &QToolButton::clicked, this, [this] { ActionsClick(); });
  connect(btnHideActionsPanel, &QToolButton::clicked, this, [this] { HideShowActionsPanel(false); });
  // The row can be any row, header rows included; ViewItem filters them.
  connect(lbItems, &QListView::doubleClicked, this, [this](const QModelIndex& AIndex) { ViewItem(AIndex.row()); });
  connect(lvServices, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* AItem) { ChooseService(lvServices->row(AItem)); });

  // The three references are kept so the destructor can unsubscribe.
  FEventRefreshMessageRef = TZELMessager<TEventRefreshMessage>::Subscribe(this, &TEventItemsForm::Messaging_Refresh);
  FIEventItemUpdate =
      TZELMessager<TEventItemExtraRefreshMessage>::Subscribe(this, &TEventItemsForm::Messaging_ItemExtra);
  FServiceRequestPerformed =
      TZELMessager<TEventServiceActionPerformed>::Subscribe(this, &TEventItemsForm::Messaging_ServiceAction);
  // No alert is known yet, so the toolbar and the panel start hidden.
  UpdateActionsButton();
}

TEventItemsForm::~TEventItemsForm() {
  // Reset first: any RunSync block of a running fetch that runs later sees the token expired and
  // touches no member.
  FLife.reset();
  TZELMessager<TEventRefreshMessage>::Unsubscribe(FEventRefreshMessageRef);
  TZELMessager<TEventItemExtraRefreshMessage>::Unsubscribe(FIEventItemUpdate);
  TZELMessager<TEventServiceActionPerformed>::Unsubscribe(FServiceRequestPerformed);
  // The alert may outlive the view: it must not call a freed handler.
  ExceptionReporter::Guarded(std::string(TypeName), [this] { DetachItemsHandler(FHandlerEventID); });
}

// Only forwards; all per-entry setup happens in Enter.
void TEventItemsForm::InitView(TView AView, IViewHost* AViewHost, QWidget* AParentControl) {
  TBaseFormView::InitView(AView, AViewHost, AParentControl);
}

// --- the alert ---------------------------------------------------------------------------

std::shared_ptr<IZELEventsService> TEventItemsForm::EventsService() const { return FEventService.lock(); }

// Searches the service's list on each call. An empty id or a freed service gives nullptr.
TZELEvent* TEventItemsForm::FindEvent(const std::string& AID) const {
  if (AID.empty()) return nullptr;
  std::shared_ptr<IZELEventsService> LService = EventsService();
  TZELEventList* LList = LService ? LService->GetEventsList() : nullptr;
  return LList ? LList->FindEventByID(AID) : nullptr;
}

// Never cached: the pointer is found by id each time, since the list may replace its objects.
TZELEvent* TEventItemsForm::ShownEvent() const { return FindEvent(FEventID); }

// If the alert is no longer in the list there is nothing to remove, but a matching FHandlerEventID
// is still cleared.
void TEventItemsForm::DetachItemsHandler(const std::string& AEventID) {
  if (TZELEvent* LEvent = FindEvent(AEventID)) LEvent->Items().OnNotify().RemoveHandler(HandlerOf(this));
  if (AEventID == FHandlerEventID) FHandlerEventID.clear();
}

// Drops the handler on the previously followed alert, then removes before adding, so the shown
// alert's list never gets the handler twice.
void TEventItemsForm::AttachItemsHandler() {
  DetachItemsHandler(FHandlerEventID);
  if (TZELEvent* LEvent = ShownEvent()) {
    LEvent->Items().OnNotify().RemoveHandler(HandlerOf(this));
    LEvent->Items().OnNotify().AddHandler(HandlerOf(this));
    FHandlerEventID = FEventID;
  }
}

// --- entering and leaving ----------------------------------------------------------------

void TEventItemsForm::Enter(TView AFromView) {
  TBaseFormView::Enter(AFromView);
  // Set before any work, so a fetch that finishes during Enter may build rows.
  FEntered = true;
  try {
    // Each entry starts with the panel closed and its content matching the old service rows.
    HideShowActionsPanel(false);
    HideShowActionsContent(false);
    std::shared_ptr<IZELEventsService> LService =
        Services::Container::ZELServiceLocator()->GetService<IZELEventsService>();
    // Held weakly, so the form never keeps the service alive.
    FEventService = LService;
    // Without a service the id is empty, and FillItems clears everything.
    FEventID = LService ? LService->GetDetailedEventID() : std::string();
    FillItems(AFromView);
    FillServices();
    UpdateActionsButton();
  } catch (const std::exception& E) {
    Log().FatalFmt("TEventItemsForm.Enter", "{}: {}", Exceptions::ClassNameOf(E), E.what());
  } catch (...) {
    Log().Fatal("TEventItemsForm.Enter", "Unknown exception.");
  }
}

void TEventItemsForm::Leave(TView AToView) {
  // Cleared first, so a fetch that ends after leaving builds no rows and shows no dialog.
  FEntered = false;
  HideShowActionsPanel(false);
  // Going to the item details keeps rows and handler; anywhere else drops both.
  if (AToView != TView::EventItemDetails) {
    ExceptionReporter::Guarded(std::string(TypeName), [this] { DetachItemsHandler(FHandlerEventID); });
    ClearRows();
  }
  TBaseFormView::Leave(AToView);
}

// --- fetching and building the rows --------------------------------------------------------

void TEventItemsForm::FillItems(TView AFromView) {
  // No alert chosen: no rows and no handler remain.
  if (FEventID.empty()) {
    Log().Error(cFetchTag, "No alert is chosen.");
    DetachItemsHandler(FHandlerEventID);
    ClearRows();
    return;
  }
  TZELEvent* LEvent = ShownEvent();
  // Rows are reused only while the alert is in the list and D::NeedsFetch, given the view we came
  // from and the filled id, allows it.
  if (LEvent && !D::NeedsFetch(AFromView, FFilledWithEventId, FEventID)) {
    AttachItemsHandler();
    // Attachments moved while the item details were in front reached no row then.
    for (int i = TTimelineRowModel::cFirstItemRow; i < FRows->rowCount(); ++i) UpdateRowStatus(i);
    return;
  }
  // Another alert's rows never stay under the overlay.
  if (FFilledWithEventId != FEventID) ClearRows();
  // Only one fetch runs at a time. Its end block compares FEventID with its own id and starts the
  // next fetch if they differ.
  if (FFetching) {
    Log().Warn(cFetchTag, "A fetch runs already; its end builds the rows of the alert shown then.");
    return;
  }
  IViewHost* LHost = GetViewHost();
  // Hidden again by the task's end block.
  if (LHost) LHost->ShowProgress(D::cReceivingText, false);
  // AInList false makes the task load the alert itself over REST before its items.
  StartFetchTask(FEventID, LEvent != nullptr);
}

void TEventItemsForm::StartFetchTask(std::string AEventID, bool AInList) {
  // Set on the UI thread and cleared only in the task's end block, and only while the form lives.
  FFetching = true;
  // Weak copies: the task never extends the life of the form or of the service.
  const std::weak_ptr<int> LLife = FLife;
  const std::weak_ptr<IZELEventsService> LWeakService = FEventService;
  // AEventID is captured by value because FEventID may change while the task runs.
  PoolTask::Start([this, LLife, LWeakService, AEventID = std::move(AEventID), AInList] {
    // Taken for the fetch, released on the UI thread: the service is never freed here.
    std::shared_ptr<IZELEventsService> LService;
    bool LFetched = false;  // the alert's items are the backend's now
    bool LQuiet = false;    // the session went meanwhile: nothing to tell
    // The broker's entries from here on are applied again after the items are replaced.
    std::uint64_t LMark = 0;
    // True while a journal is open and not yet ended. The end block uses it to end the journal
    // once, with false, on every path that did not replace the items.
    bool LJournaled = false;
    try {
      // RunSync blocks until the lambda has run on the UI thread, so the locals it sets are read
      // afterwards.
      UIThread::RunSync([&] {
        if (LLife.expired()) return;
        // Built once, from the complete list: no live row while the items are replaced.
        DetachItemsHandler(FHandlerEventID);
        // Also detaches the fetched alert itself, in case FHandlerEventID named another one.
        DetachItemsHandler(AEventID);
        LService = LWeakService.lock();
        if (LService) {
          LMark = LService->BeginItemsJournal();
          LJournaled = true;
        }
      });
      // With no service there is nothing to fetch and nothing to report.
      if (!LService) {
        LQuiet = true;
      } else {
        if (!AInList) {
          // The alert left the list (or never was in it): load it, off the UI thread.
          nlohmann::ordered_json LEvents;
          auto LRest = Services::Container::ZELServiceLocator()->GetService<IZELRESTService>();
          // A failed load is logged, and the items fetch below is still tried.
          if (LRest && LRest->GetEvent(AEventID, LEvents)) {
            UIThread::RunSync([&] {
              if (LLife.expired()) return;
              TZELEventList* LList = LService->GetEventsList();
              // The alert may have arrived live meanwhile; it is read only if it is still missing.
              if (LList && !LList->EventExists(AEventID)) LList->ReadFromJSONArray(std::move(LEvents), true);
            });
          } else {
            Log().Error(cFetchTag, "Unable to get event with ID \"" + AEventID + "\"!");
          }
        }
        TZELEvent::TItemBatch LItems;
        // The items are fetched on the pool thread.
        if (TZELEvent::FetchItemsOf(AEventID, LItems)) {
          UIThread::RunSync([&] {
            if (LLife.expired()) return;
            TZELEvent* LEvent = FindEvent(AEventID);
            // If the alert is gone, the journal stays open and the end block closes it with false.
            if (!LEvent) return;
            LEvent->ReplaceItems(std::move(LItems));
            // Cleared before ending the journal, so the end block does not end it a second time.
            LJournaled = false;
            LService->EndItemsJournal(LMark, true);
            LFetched = true;
          });
        } else {
          Log().Error(cFetchTag, "Unable to receive items of event \"" + AEventID + "\".");
        }
      }
    } catch (const std::exception& E) {
      Log().FatalFmt(cFetchTag, "{}: {}", Exceptions::ClassNameOf(E), E.what());
    } catch (...) {
      Log().Fatal(cFetchTag, "Unknown exception.");
    }
    // Runs even after an exception in the block above, so the journal, progress and FFetching are
    // always settled.
    try {
      UIThread::RunSync([&] {
        // Ended before the life check, because the journal belongs to the service, not to the
        // form.
        if (LJournaled && LService) LService->EndItemsJournal(LMark, false);
        LService.reset();
        if (LLife.expired()) return;
        FFetching = false;
        if (IViewHost* LHost = GetViewHost()) LHost->HideProgress();
        // Left meanwhile: no rows and no view request for an alert no longer shown.
        if (!FEntered) return;
        // Another alert was chosen meanwhile; this result builds nothing.
        if (FEventID != AEventID) {
          // Another alert was chosen meanwhile: its own fetch now.
          if (!FEventID.empty() && FFilledWithEventId != FEventID) {
            if (IViewHost* LHost = GetViewHost()) LHost->ShowProgress(D::cReceivingText, false);
            StartFetchTask(FEventID, ShownEvent() != nullptr);
          }
          return;
        }
        // Built here, from the state now: a leave and re-entry during the fetch (which
        // started none of its own) emptied the list box.
        const bool LBuilt = LFetched && BuildRows();
        AttachItemsHandler();
        FillServices();
        UpdateActionsButton();
        // For example, if the items fetch failed but the alert is in the list, the message is
        // cFetchFailedText; if the alert is not found, it is cNoAlertText.
        if (!LBuilt && !LQuiet && FEntered && EventsService())
          Dialogs::Dialogs().ShowMessage(this, ShownEvent() ? D::cFetchFailedText : D::cNoAlertText, {});
      });
    } catch (const std::exception& E) {
      Log().FatalFmt(cFetchTag, "{}: {}", Exceptions::ClassNameOf(E), E.what());
    } catch (...) {
      Log().Fatal(cFetchTag, "Unknown exception.");
    }
  });
}

// Builds the rows as a date line, a bubble, a separator, then one row per item in list order, so
// an alert with 2 items gives 5 rows.
bool TEventItemsForm::BuildRows() {
  TZELEvent* LEvent = ShownEvent();
  if (!LEvent) return false;
  std::vector<TTimelineRow> LRows;
  LRows.reserve(static_cast<std::size_t>(LEvent->Items().Count()) + TTimelineRowModel::cFirstItemRow);
  const Time::TInstant LWhen = LEvent->DateTime();
  LRows.push_back({TTimelineRow::TKind::DateLine, D::DateLineText(LWhen), {}});
  LRows.push_back({TTimelineRow::TKind::Bubble,
                   D::BubbleText(LEvent->Caption(), LEvent->Text(), LEvent->Originator().Name(), LWhen), {}});
  LRows.push_back({TTimelineRow::TKind::Separator, {}, {}});
  for (const TZELEventItem* LItem : LEvent->Items())
    LRows.push_back({TTimelineRow::TKind::Item, {}, D::ItemRowOf(*LItem)});
  // Replaces all rows in one reset.
  FRows->Reset(std::move(LRows));
  // Records which alert the rows show; FillItems, OnItemsListChange and the fetch end compare
  // against it.
  FFilledWithEventId = FEventID;
  // The alert is marked viewed only when its rows were built.
  LEvent->MarkAsViewed();
  return true;
}

void TEventItemsForm::ClearRows() {
  FRows->Clear();
  // Cleared with the rows, so no alert counts as shown.
  FFilledWithEventId.clear();
}

void TEventItemsForm::OnItemsListChange(const void* ASender, TZELEventItem* const& AItem,
                                        TCollectionNotification AAction) {
  // Only non-null additions count, and only while the rows belong to the shown alert; removals and
  // other notifications are ignored.
  if (AAction != TCollectionNotification::cnAdded || !AItem || FFilledWithEventId != FEventID) return;
  TZELEvent* LEvent = ShownEvent();
  // Only the shown alert's list adds rows.
  if (!LEvent || ASender != static_cast<const void*>(&LEvent->Items())) return;
  FRows->AddItem(D::ItemRowOf(*AItem), true);
}

void TEventItemsForm::UpdateItemStatus(const std::string& AItemID) {
  // An item with no row is ignored.
  const int LRow = FRows->IndexOfItem(AItemID);
  if (LRow >= 0) UpdateRowStatus(LRow);
}

void TEventItemsForm::UpdateRowStatus(int ARow) {
  TZELEvent* LEvent = ShownEvent();
  // If the live item cannot be found, the row is left as it is.
  TZELEventItem* LItem = LEvent ? LEvent->FindItem(FRows->Row(ARow).Item.ID) : nullptr;
  if (!LItem) return;
  // Copies the row, refreshes its status from the live item, and writes it back through the model.
  D::TItemRow LValue = FRows->Row(ARow).Item;
  D::RefreshStatus(LValue, *LItem);
  FRows->UpdateItem(ARow, std::move(LValue));
}

void TEventItemsForm::ViewItem(int ARow) {
  // Rows outside the model's range are ignored.
  if (ARow < 0 || ARow >= FRows->rowCount()) return;
  const std::string LTag = FRows->Row(ARow).Tag();
  // Rows whose tag is empty or cViewOnly open nothing.
  if (LTag == D::cViewOnly || LTag.empty()) return;
  // The chosen item is stored in the service before the view changes.
  if (std::shared_ptr<IZELEventsService> LService = EventsService()) LService->SetDetailedEventItem(LTag);
  if (IViewHost* LHost = GetViewHost()) LHost->ChangeView(TView::EventItemDetails);
}

// --- the actions panel ---------------------------------------------------------------------

void TEventItemsForm::FillServices() {
  // Rebuilt from the alert's state and edge as they are now; with no alert the list ends up empty.
  FServiceRows.clear();
  lvServices->clear();
  if (TZELEvent* LEvent = ShownEvent()) {
    TZELEdgeObject* LEdge = nullptr;
    if (std::shared_ptr<IZELEdgeService> LEdges = EdgeService())
      LEdge = LEdges->GetEdgeFromOriginator(LEvent->OriginatorPtr());
    // A missing edge is only logged; D::ServiceRows is still called with the null edge.
    if (!LEdge)
      Log().Fatal("TEventItemsForm.FillServices", "[FATAL ERROR] Unable to locate edge for item: " + LEvent->ToJSON());
    FServiceRows = D::ServiceRows(LEdge, LEvent->State());
  }
  for (const D::TServiceRow& LRow : FServiceRows) {
    auto* LItem = new QListWidgetItem(lvServices);
    LItem->setSizeHint(QSize(0, cServiceRowHeight));
    // The row is a widget, so its caption is also set as the item's accessible text.
    LItem->setData(Qt::AccessibleTextRole, Q(LRow.Caption));
    lvServices->setItemWidget(LItem, ActionsPanel::RowWidget(LRow.Caption, LRow.Description));
  }
  // Fitted after all rows exist, so the heights match their wrapped descriptions.
  FServiceFitter->Fit();
  HideShowActionsContent(!FServiceRows.empty());
}

void TEventItemsForm::HideShowActionsContent(bool AShow) {
  // Exactly one of the list and the label is visible and raised.
  lvServices->setVisible(AShow);
  txtNoServices->setVisible(!AShow);
  if (AShow) {
    lvServices->raise();
  } else {
    txtNoServices->raise();
  }
  // A reason frame stays in front of the list it was chosen from.
  if (TfraReasonSelection* LFrame = fraStand->Find<TfraReasonSelection>()) LFrame->raise();
}

void TEventItemsForm::HideShowActionsPanel(bool AShow) {
  lyServices->setVisible(AShow);
  // The content always matches the rows, whether the panel opens or closes.
  HideShowActionsContent(!FServiceRows.empty());
  if (!AShow) return;
  // Opening the panel closes any reason frame, so it opens on the service list.
  CloseFrames();
  // Laid out now, so that the rows are fitted to the list's real width.
  if (QLayout* LLayout = lyContents->layout()) LLayout->activate();
  AdjustActionsPanelHeight(FServiceRows.empty() ? cServiceRowHeight : FServiceFitter->Fit());
}

void TEventItemsForm::AdjustActionsPanelHeight(int AContentHeight) {
  // Fixed height: header plus content.
  lyServices->setFixedHeight(lyServicesHeader->height() + AContentHeight);
}

// isHidden reads the widget's own flag, so this holds even while the form itself is not on screen.
bool TEventItemsForm::ActionsPanelShown() const { return !lyServices->isHidden(); }

bool TEventItemsForm::ActionsButtonShown() const { return !tbEventItems->isHidden(); }

void TEventItemsForm::ActionsClick() {
  // Toggles: an open panel closes, and a closed one opens with fresh rows.
  const bool LShow = lyServices->isHidden();
  // Opened with rows made now, from the edge's services as they are now.
  if (LShow) FillServices();
  HideShowActionsPanel(LShow);
}

void TEventItemsForm::UpdateActionsButton() {
  TZELEvent* LEvent = ShownEvent();
  // Shown only for an alert whose state D::ActionsVisible accepts.
  const bool LShow = LEvent && D::ActionsVisible(LEvent->State());
  tbEventItems->setVisible(LShow);
  // A hidden button also hides the panel, so the panel is never open without its button.
  if (!LShow) HideShowActionsPanel(false);
}

void TEventItemsForm::CloseFrames() {
  while (auto* LFrame = fraStand->Find<TfraReasonSelection>()) fraStand->Close(LFrame);
}

TfraReasonSelection* TEventItemsForm::OpenFrame() const {
  TfraReasonSelection* LFrame = fraStand->Find<TfraReasonSelection>();
  // A frame counts as open only while the panel is shown.
  return LFrame && ActionsPanelShown() ? LFrame : nullptr;
}

void TEventItemsForm::ChooseService(int AIndex) {
  // Indices outside the service rows are ignored.
  if (AIndex < 0 || AIndex >= static_cast<int>(FServiceRows.size())) return;
  // The row is copied, since FillServices may clear FServiceRows before the frame's handler runs.
  const D::TServiceRow LRow = FServiceRows[static_cast<std::size_t>(AIndex)];
  // Only dismiss and escalate services have reason frames; any other type only shows a message.
  if (LRow.Type != TEdgeServiceType::stDismiss && LRow.Type != TEdgeServiceType::stEscalate) {
    Dialogs::Dialogs().ShowMessage(this, D::cUnknownServiceText, {});
    return;
  }
  ShowReasonFrame(LRow);
}

void TEventItemsForm::ShowReasonFrame(const D::TServiceRow& ARow) {
  CloseFrames();
  TZELEvent* LEvent = ShownEvent();
  if (!LEvent) return;
  TfraReasonSelection* LFrame = nullptr;
  if (ARow.Type == TEdgeServiceType::stDismiss)
    LFrame = fraStand->Create<TfraDismissReasonSelection>();
  else
    LFrame = fraStand->Create<TfraEscalateReasonSelection>();
  // The service is looked up by the row's edge id and may be null; FillReasons receives it as it
  // is.
  TZELServiceObject* LService = D::ServiceOf(EdgeByID(ARow.EdgeID), ARow);
  LFrame->FillReasons(*LEvent, LService);
  // The frame sends with the table it was filled from, whatever the state is by then.
  const TEventAlertState LState = LFrame->FilledState();
  // The handler keeps its own copy of the row and the state the reasons were filled for.
  LFrame->SetHandler([this, ARow, LState](std::int32_t ACode, const std::string& AReason) {
    ReasonChosen(ARow, LState, ACode, AReason);
  });
  fraStand->Show(LFrame);
  // The panel takes the frame's height while the frame is shown.
  AdjustActionsPanelHeight(LFrame->GetFrameHeight());
}

void TEventItemsForm::ReasonChosen(const D::TServiceRow& ARow, TEventAlertState AFilledState, std::int32_t ACode,
                                   const std::string& AReason) {
  // A code of -1 sends nothing but counts as sent, so the panel simply closes.
  bool LSent = true;
  if (ACode != -1) {
    TZELEvent* LEvent = ShownEvent();
    TZELServiceObject* LService = D::ServiceOf(EdgeByID(ARow.EdgeID), ARow);
    // If the alert or the service is gone, a message is shown; LSent stays true, so the panel
    // closes.
    if (!LEvent || !LService) {
      Log().ErrorFmt("TEventItemsForm.ReasonChosen", "Service \"{}\" of edge \"{}\" is no longer offered.",
                     ARow.Caption, ARow.EdgeID);
      Dialogs::Dialogs().ShowMessage(this, D::cUnknownServiceText, {});
    } else if (auto* LDismiss = dynamic_cast<TZELEdgeDismissService*>(LService)) {
      LSent = LDismiss->Dismiss(AFilledState, LEvent->ID(), ACode, AReason);
    } else if (auto* LEscalate = dynamic_cast<TZELEdgeEscalateService*>(LService)) {
      LSent = LEscalate->Escalate(LEvent->ID(), ACode, AReason);
    }
  }
  if (!LSent) {
    // Nothing went out: the frame stays, so the user may choose again.
    Dialogs::Dialogs().ShowMessage(this, ActionsPanel::cNotSentText, {});
    return;
  }
  // The frame is closed the next time the panel opens (this runs inside its own click).
  HideShowActionsPanel(false);
}

// --- messages ------------------------------------------------------------------------------

void TEventItemsForm::ProcessResult(const std::string& AEventID) {
  // Only the alert shown, looked up again: the list may hold another object by now.
  if (AEventID.empty() || AEventID != FEventID) return;
  // An alert that left the list changes nothing.
  TZELEvent* LEvent = ShownEvent();
  if (!LEvent) return;
  // A frame filled for another state would offer the wrong reasons: it closes.
  if (TfraReasonSelection* LFrame = fraStand->Find<TfraReasonSelection>())
    if (LFrame->FilledState() != LEvent->State()) {
      HideShowActionsPanel(false);
      CloseFrames();
    }
  // The services and the button follow the alert's new state; UpdateActionsButton may hide both.
  FillServices();
  UpdateActionsButton();
}

void TEventItemsForm::Messaging_Refresh(TSender, const TEventRefreshMessage& AMessage) {
  // Ignored while another view is in front.
  if (FEntered) ProcessResult(AMessage.Value());
}

void TEventItemsForm::Messaging_ItemExtra(TSender, const TEventItemExtraRefreshMessage& AMessage) {
  // Messages with an empty item id are ignored.
  if (FEntered && !AMessage.EventItemID.empty()) UpdateItemStatus(AMessage.EventItemID);
}

void TEventItemsForm::Messaging_ServiceAction(TSender, const TEventServiceActionPerformed& AMessage) {
  // Handled whether entered or not; the id check in ProcessResult limits it to the shown alert.
  ProcessResult(AMessage.EventID());
}

}  // namespace ZEL
