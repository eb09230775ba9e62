/*
 * Shows one event item in two tabs: its info pairs, with a services panel below them, and its
 * attachments grouped by device. Only the event and item IDs are kept, and CurrentItem looks the
 * item up again in the events service each time it is needed. Enter resolves the chosen item. If
 * its event is missing from the list, the event is first fetched over REST on a pool thread and
 * then shown on the UI thread. Opening an attachment also asks the backend on a pool thread before
 * a web view opens. Refresh and condition messages update attachment states and the services
 * panel, and the FLife token lets pending tasks notice that the form is gone.
 */
#include "ZEL.View.Event.Item.Details.h"

#include "ZEL.ActionsPanel.h"
#include "ZEL.Dialogs.h"
#include "ZEL.Edge.JSON.h"
#include "ZEL.Edge.h"
#include "ZEL.EdgeService.Interf.h"
#include "ZEL.Events.Event.h"
#include "ZEL.Events.Item.h"
#include "ZEL.Events.List.h"
#include "ZEL.Events.Service.Interf.h"
#include "ZEL.Exceptions.h"
#include "ZEL.ExceptionReporter.h"
#include "ZEL.Forms.TextView.h"
#include "ZEL.Forms.WebView.h"
#include "ZEL.FrameStand.h"
#include "ZEL.Frames.PauseVariants.h"
#include "ZEL.ItemDetails.Decisions.h"
#include "ZEL.LogsPipe.h"
#include "ZEL.Messaging.Messages.h"
#include "ZEL.PoolTask.h"
#include "ZEL.REST.Service.Interf.h"
#include "ZEL.Secrets.h"
#include "ZEL.Services.Container.h"
#include "ZEL.Style.h"
#include "ZEL.UIThread.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedLayout>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>

namespace ZEL {

namespace {

namespace D = ItemDetails::Decisions;
using Edge::JSON::SameID;

// Log categories for the four areas: entering, filling services, opening an attachment and running
// a service.
constexpr std::string_view cEnterTag = "TEventItemDetailsForm.Enter";
constexpr std::string_view cServicesTag = "TEventItemDetailsForm.FillServices";
constexpr std::string_view cClickTag = "TEventItemDetailsForm.lvDataItemClick";
constexpr std::string_view cRunTag = "TEventItemDetailsForm.lvServicesItemClick";

// Each row stores its kind plus per-kind values in roles above Qt::UserRole, so they cannot clash
// with Qt's own roles.
constexpr int cKindRole = Qt::UserRole + 1;   // TRowKind
constexpr int cIdRole = Qt::UserRole + 2;     // TagString: attachment id, or the condition id
constexpr int cTagRole = Qt::UserRole + 3;    // Tag: device group, or the service type
constexpr int cTurnOnRole = Qt::UserRole + 4; // TagFloat: 1 for rows that turn the condition on
constexpr int cLongRole = Qt::UserRole + 5;   // an info value too long for its row

// Pixel width an info value may take before it is elided and counted as long; when the accessory
// shows, it takes cAccessoryWidth of that width.
constexpr int cInfoTextWidth = 409;
constexpr int cAccessoryWidth = 30;
// Minimum service row height given to the fitter; it is also the body height of the panel when the
// list is empty.
constexpr int cServiceRowHeight = 44;
constexpr int cServicesHeaderHeight = 33;

ILogWriter& Log() { return LogsPipe::ZELLog(); }

// Converts by explicit length, so the view need not be null-terminated.
QString Q(std::string_view AText) { return QString::fromUtf8(AText.data(), static_cast<qsizetype>(AText.size())); }

// Shows a message with no completion callback.
void ShowText(QWidget* AOwner, std::string_view AText) {
  Dialogs::Dialogs().ShowMessage(AOwner, std::string(AText), nullptr);
}

QLabel* PlainLabel(const QString& AText, QWidget* AParent, const char* AName = nullptr) {
  auto* LLabel = new QLabel(AParent);
  // Network text is never rich text.
  LLabel->setTextFormat(Qt::PlainText);
  LLabel->setText(AText);
  if (AName) LLabel->setObjectName(QString::fromLatin1(AName));
  return LLabel;
}

// Plain rows get neither text nor flag changes, because their content is an item widget. Header
// and footer rows are only enabled, so they cannot be selected. Headers take a bold copy of the
// list's font, and a footer with empty text serves as a gap between groups.
QListWidgetItem* AddRow(QListWidget* AList, TEventItemDetailsForm::TRowKind AKind, const QString& AText = {}) {
  auto* LItem = new QListWidgetItem(AList);
  LItem->setData(cKindRole, static_cast<int>(AKind));
  if (AKind != TEventItemDetailsForm::TRowKind::Plain) {
    LItem->setText(AText);
    LItem->setFlags(Qt::ItemIsEnabled);
    if (AKind == TEventItemDetailsForm::TRowKind::Header) {
      QFont LFont = AList->font();
      LFont.setBold(true);
      LItem->setFont(LFont);
    }
  }
  return LItem;
}

// The download address as the log may show it: the ID token masked.
std::string LoggableURL(const std::string& AURL) {
  // Only the first AuthToken is masked. For example, "a?AuthToken=abc&b=1" masks "abc" and keeps
  // "&b=1", while a token at the end is masked up to the end of the string.
  const std::string LKey = "AuthToken=";
  const auto LAt = AURL.find(LKey);
  if (LAt == std::string::npos) return AURL;
  const auto LStart = LAt + LKey.size();
  const auto LEnd = AURL.find('&', LStart);
  const std::string LToken = AURL.substr(LStart, LEnd == std::string::npos ? std::string::npos : LEnd - LStart);
  return AURL.substr(0, LStart) + Secrets::Mask(LToken) + (LEnd == std::string::npos ? "" : AURL.substr(LEnd));
}

// One attachment row: image, state, title, detail and the accessory of a ready one.
class TAttachmentRowWidget : public QWidget {
public:
  // The fixed height of 50 is also what FillAttachments uses as the row's size hint.
  explicit TAttachmentRowWidget(QWidget* AParent) : QWidget(AParent) {
    setFixedHeight(50);
    auto* LLayout = new QHBoxLayout(this);
    LLayout->setContentsMargins(2, 2, 4, 2);
    auto* LLeft = new QVBoxLayout();
    I = new QLabel(this);
    I->setObjectName(QStringLiteral("I"));
    I->setFixedSize(24, 24);
    State = PlainLabel({}, this, "State");
    State->setStyleSheet(QStringLiteral("font: bold 9pt \"Tahoma\";"));
    // One column for every state, so titles line up from row to row.
    QFont LBold = State->font();
    LBold.setBold(true);
    LBold.setPointSize(9);
    // The width of "UPLOADING" in bold 9pt plus 6 pixels.
    State->setFixedWidth(QFontMetrics(LBold).horizontalAdvance(QStringLiteral("UPLOADING")) + 6);
    LLeft->addWidget(I);
    LLeft->addWidget(State);
    auto* LMiddle = new QVBoxLayout();
    T = PlainLabel({}, this, "T");
    D = PlainLabel({}, this, "D");
    D->setStyleSheet(QStringLiteral("color: grey;"));
    LMiddle->addWidget(T);
    LMiddle->addWidget(D);
    // Marks an openable attachment; LayoutAttachmentRow sets whether it is visible.
    A = PlainLabel(QStringLiteral("›"), this, "A");
    A->setFixedWidth(25);
    LLayout->addLayout(LLeft);
    LLayout->addLayout(LMiddle, 1);
    LLayout->addWidget(A);
  }
  // These labels are filled by LayoutAttachmentRow, which reaches them through itemWidget and a
  // dynamic_cast.
  QLabel* I;
  QLabel* State;
  QLabel* T;
  QLabel* D;
  QLabel* A;
};

// Shows one info value on a single line: line breaks become spaces and the text is elided to fit.
// The "…" accessory shows only for long values, which a double click opens in full.
class TInfoRowWidget : public QWidget {
public:
  TInfoRowWidget(const QString& AValue, bool ALong, QWidget* AParent) : QWidget(AParent) {
    setFixedHeight(44);
    auto* LLayout = new QHBoxLayout(this);
    LLayout->setContentsMargins(4, 0, 4, 0);
    QString LShown = AValue;
    LShown.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    auto* LText = PlainLabel(LShown, this, "Text");
    // For a long value the text may take 409 - 30 = 379 pixels; otherwise it may take all 409.
    const int LWidth = cInfoTextWidth - (ALong ? cAccessoryWidth : 0);
    LText->setText(LText->fontMetrics().elidedText(LShown, Qt::ElideRight, LWidth));
    LText->setToolTip(QString());
    LLayout->addWidget(LText, 1);
    auto* LAccessory = PlainLabel(QStringLiteral("…"), this, "Accessory");
    LAccessory->setFixedWidth(cAccessoryWidth);
    LAccessory->setVisible(ALong);
    LLayout->addWidget(LAccessory);
  }
};

}  // namespace

TEventItemDetailsForm::TEventItemDetailsForm(QWidget* AParent) : TBaseFormView(AParent) {
  setObjectName(QStringLiteral("EventItemDetails"));
  setWindowTitle(QStringLiteral("Event Item Details"));
  resize(412, 568);
  // Every part of the form is built under lyContents, which FormContent returns.
  auto* LLayout = View::Base::AddContentsPanel(this, lyContents);

  tcMain = new QTabWidget(lyContents);
  tcMain->setObjectName(QStringLiteral("tcMain"));
  LLayout->addWidget(tcMain);

  // Info: the pairs, the services panel below them and the floating "Actions" button.
  tabItemInfo = new QWidget();
  tabItemInfo->setObjectName(QStringLiteral("tabItemInfo"));
  auto* LInfo = new QVBoxLayout(tabItemInfo);
  LInfo->setContentsMargins(0, 0, 0, 0);
  lvEventInfo = new QListWidget(tabItemInfo);
  lvEventInfo->setObjectName(QStringLiteral("lvEventInfo"));
  lvEventInfo->setAlternatingRowColors(true);
  lvEventInfo->setSelectionMode(QAbstractItemView::SingleSelection);
  LInfo->addWidget(lvEventInfo, 1);

  lyServices = new QWidget(tabItemInfo);
  lyServices->setObjectName(QStringLiteral("lyServices"));
  auto* LServices = new QVBoxLayout(lyServices);
  LServices->setContentsMargins(0, 0, 0, 0);
  LServices->setSpacing(0);
  lyServicesHeader = new QWidget(lyServices);
  lyServicesHeader->setObjectName(QStringLiteral("lyServicesHeader"));
  lyServicesHeader->setFixedHeight(cServicesHeaderHeight);
  auto* LHeader = new QHBoxLayout(lyServicesHeader);
  LHeader->setContentsMargins(4, 1, 4, 1);
  auto* LServicesLabel = new QLabel(QStringLiteral("Services:"), lyServicesHeader);
  LServicesLabel->setStyleSheet(QStringLiteral("font: bold \"Tahoma\";"));
  btnHideServicesPanel = new QPushButton(QStringLiteral("Hide"), lyServicesHeader);
  btnHideServicesPanel->setObjectName(QStringLiteral("btnHideServicesPanel"));
  btnHideServicesPanel->setFixedSize(80, 31);
  LHeader->addWidget(LServicesLabel);
  LHeader->addStretch(1);
  LHeader->addWidget(btnHideServicesPanel);
  LServices->addWidget(lyServicesHeader);
  auto* LContent = new QWidget(lyServices);
  LContent->setObjectName(QStringLiteral("lyServicesContent"));
  // StackAll keeps both the label and the list in the stack; HideShowServicesContent chooses which
  // of them is raised and visible.
  auto* LStack = new QStackedLayout(LContent);
  LStack->setStackingMode(QStackedLayout::StackAll);
  txtNoServices = new QLabel(QStringLiteral("No services available."), LContent);
  txtNoServices->setObjectName(QStringLiteral("txtNoServices"));
  txtNoServices->setAlignment(Qt::AlignCenter);
  txtNoServices->setStyleSheet(QStringLiteral("font: bold italic \"Tahoma\";"));
  lvServices = new QListWidget(LContent);
  lvServices->setObjectName(QStringLiteral("lvServices"));
  // Rows as high as their wrapped descriptions; the open panel follows.
  FServiceFitter = new ActionsPanel::TRowFitter(lvServices, cServiceRowHeight, [this](int) {
    if (!lyServices->isHidden()) AdjustServicesPanelHeight();
  });
  LStack->addWidget(txtNoServices);
  LStack->addWidget(lvServices);
  LServices->addWidget(LContent, 1);
  // Starts hidden; btnServicesClick opens it.
  lyServices->hide();
  LInfo->addWidget(lyServices);

  // A child of tabItemInfo that is kept out of its layout, so it floats. PlaceActionsButton moves
  // it on each resize of the tab, through the event filter installed below.
  btnServices = new QPushButton(QStringLiteral("Actions"), tabItemInfo);
  btnServices->setObjectName(QStringLiteral("btnServices"));
  btnServices->setFixedSize(70, 55);
  btnServices->setStyleSheet(QStringLiteral("QPushButton { padding: 2px; }"));
  btnServices->hide();
  tabItemInfo->installEventFilter(this);

  // Images/Clips: the attachments by device.
  tabItemExtra = new QWidget();
  tabItemExtra->setObjectName(QStringLiteral("tabItemExtra"));
  auto* LExtra = new QVBoxLayout(tabItemExtra);
  LExtra->setContentsMargins(0, 0, 0, 0);
  auto* LTitle = new QLabel(QStringLiteral("Attachments"), tabItemExtra);
  LTitle->setFixedHeight(33);
  LTitle->setStyleSheet(QStringLiteral("font-weight: bold;"));
  lvItemExtraList = new QListWidget(tabItemExtra);
  lvItemExtraList->setObjectName(QStringLiteral("lvItemExtraList"));
  LExtra->addWidget(LTitle);
  LExtra->addWidget(lvItemExtraList, 1);

  tcMain->addTab(tabItemInfo, QStringLiteral("Info"));
  tcMain->addTab(tabItemExtra, QStringLiteral("Images/Clips"));

  // The frames (the pause frame) show on an alice blue rectangle over the whole content.
  rectServiceFrame = new QWidget(lyContents);
  rectServiceFrame->setObjectName(QStringLiteral("rectServiceFrame"));
  rectServiceFrame->setAutoFillBackground(true);
  QPalette LPalette = rectServiceFrame->palette();
  LPalette.setColor(QPalette::Window, QColor(0xF0, 0xF8, 0xFF));
  rectServiceFrame->setPalette(LPalette);
  rectServiceFrame->hide();
  // The filter keeps the frame rectangle inset by 10 pixels whenever the contents are resized.
  lyContents->installEventFilter(this);
  // Hosts the frames inside the rectangle; ClosePauseFrames and ShowPauseFrame go through it.
  fraStand = new TFrameStand(rectServiceFrame);

  connect(btnServices, &QPushButton::clicked, this, [this] { btnServicesClick(); });
  connect(btnHideServicesPanel, &QPushButton::clicked, this, [this] { btnHideServicesPanelClick(); });
  connect(lvEventInfo, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* AItem) { InfoRowDoubleClick(lvEventInfo->row(AItem)); });
  // A single click on an attachment does nothing; a double click opens it.
  connect(lvItemExtraList, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* AItem) { AttachmentRowDoubleClick(lvItemExtraList->row(AItem)); });
  // A single click on a service row runs that service.
  connect(lvServices, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* AItem) { ServiceRowClick(lvServices->row(AItem)); });

  // The subscription tokens are kept so the destructor can unsubscribe.
  FIEventItemUpdate =
      TZELMessager<TEventItemExtraRefreshMessage>::Subscribe(this, &TEventItemDetailsForm::Messaging_ExtraRefresh);
  FServiceRequestPerformed = TZELMessager<TConditionStateChangeMessage>::Subscribe(
      this, &TEventItemDetailsForm::Messaging_ConditionStateChange);
}

TEventItemDetailsForm::~TEventItemDetailsForm() {
  // Released first, so every pending pool task sees its weak copy expired and returns without
  // touching this form.
  FLife.reset();
  TZELMessager<TEventItemExtraRefreshMessage>::Unsubscribe(FIEventItemUpdate);
  TZELMessager<TConditionStateChangeMessage>::Unsubscribe(FServiceRequestPerformed);
}

void TEventItemDetailsForm::InitView(TView AView, IViewHost* AViewHost, QWidget* AParentControl) {
  TBaseFormView::InitView(AView, AViewHost, AParentControl);
}

QWidget* TEventItemDetailsForm::FormContent() { return lyContents; }

// Uses the current item's caption, or the decisions' default when no item is resolved.
std::string TEventItemDetailsForm::FormCaption() {
  if (TZELEventItem* LItem = CurrentItem()) return LItem->Caption();
  return std::string(D::cNoItemCaption);
}

void TEventItemDetailsForm::BackAction() {
  // From the attachments tab this goes back to Info; on Info it does nothing.
  if (tcMain->currentWidget() == tabItemExtra) tcMain->setCurrentWidget(tabItemInfo);
}

bool TEventItemDetailsForm::MediaTabVisible() const { return tcMain->isTabVisible(tcMain->indexOf(tabItemExtra)); }

// --- lookups -------------------------------------------------------------------------------

TZELEventItem* TEventItemDetailsForm::CurrentItem() const {
  // No item pointer is kept. Each call looks the item up again and returns null when no item is
  // chosen, the service has gone, or the list no longer holds the item.
  if (FItemID.empty()) return nullptr;
  const std::shared_ptr<IZELEventsService> LService = FEventsService.lock();
  TZELEventList* LList = LService ? LService->GetEventsList() : nullptr;
  return LList ? LList->FindItemByID(FEventID, FItemID) : nullptr;
}

std::shared_ptr<IZELEdgeService> TEventItemDetailsForm::EdgeService() const {
  return Services::Container::ZELServiceLocator()->GetService<IZELEdgeService>();
}

// Reaches the condition through the edge of the item's originator. The result is null when there
// is no item, no edge service, no edge, or no matching condition.
TZELConditionObject* TEventItemDetailsForm::CurrentCondition() const {
  TZELEventItem* LItem = CurrentItem();
  const std::shared_ptr<IZELEdgeService> LEdges = EdgeService();
  if (!LItem || !LEdges) return nullptr;
  // The edge service takes a non-const pointer, hence the const_cast.
  TZELEdgeObject* LEdge = LEdges->GetEdgeFromOriginator(const_cast<TZELOriginatorDevice*>(&LItem->Originator()));
  TZELConditionObject* LCondition = nullptr;
  if (LEdge) LEdge->HasCondition(LItem->Originator().ID(), LCondition);
  return LCondition;
}

TEventItemDetailsForm::TRowKind TEventItemDetailsForm::KindOf(const QListWidgetItem* AItem) {
  // A null item counts as Footer, so any caller that checks for Plain rejects it. For example,
  // item() returns null for an out-of-range row.
  return AItem ? static_cast<TRowKind>(AItem->data(cKindRole).toInt()) : TRowKind::Footer;
}

std::string TEventItemDetailsForm::IdOf(const QListWidgetItem* AItem) {
  // Returns an empty ID for a null item.
  return AItem ? AItem->data(cIdRole).toString().toStdString() : std::string();
}

// Returns the state label of an attachment row, or an empty string when the row has no attachment
// widget.
std::string TEventItemDetailsForm::StateTextOf(QListWidget* AList, int ARow) {
  auto* LRow = dynamic_cast<TAttachmentRowWidget*>(AList->itemWidget(AList->item(ARow)));
  return LRow ? LRow->State->text().toStdString() : std::string();
}

// --- entering and leaving ------------------------------------------------------------------

void TEventItemDetailsForm::Enter(TView AFromView) {
  // The IDs are cleared so that CurrentItem stays null until the chosen item is resolved.
  TBaseFormView::Enter(AFromView);
  tcMain->setCurrentWidget(tabItemInfo);
  lyServices->hide();
  FEventID.clear();
  FItemID.clear();
  try {
    std::shared_ptr<IZELEventsService> LService = Services::Container::ZELServiceLocator()->GetService<IZELEventsService>();
    FEventsService = LService;
    // An alert that left the list comes from the backend, never on this thread.
    const std::string LEventID = LService ? LService->GetDetailedEventID() : std::string();
    TZELEventList* LList = LService ? LService->GetEventsList() : nullptr;
    // When the event is missing from the list, the views are first filled with no item (no pairs,
    // attachments or services) and the event is then loaded. Any other case, including a logged
    // exception, falls through to ShowChosenItem.
    if (!LEventID.empty() && LList && !LList->EventExists(LEventID)) {
      FillItemInfo();
      FillAttachments();
      FillServices();
      PlaceActionsButton();
      StartLoadingEvent(LEventID);
      return;
    }
  } catch (const std::exception& E) {
    Log().FatalFmt(cEnterTag, "{}: {}", Exceptions::ClassNameOf(E), E.what());
  }
  ShowChosenItem();
}

void TEventItemDetailsForm::ShowChosenItem() {
  try {
    const std::shared_ptr<IZELEventsService> LService = FEventsService.lock();
    TZELEventList* LList = LService ? LService->GetEventsList() : nullptr;
    // Only an alert in the list: asking for the item must not reach the backend.
    if (LList && LList->EventExists(LService->GetDetailedEventID())) {
      // The IDs are set only when the item is found; otherwise they keep what they held, and the
      // fills below show empty views.
      if (TZELEventItem* LItem = LService->GetDetailedEventItem()) {
        FItemID = LItem->ID();
        FEventID = LItem->EventID();
      }
    }
    FillItemInfo();
    FillAttachments();
    FillServices();
  } catch (const std::exception& E) {
    Log().FatalFmt(cEnterTag, "{}: {}", Exceptions::ClassNameOf(E), E.what());
    // The error is shown, and the Actions button is placed whether or not the fill failed.
    Dialogs::Dialogs().ShowMessage(this, "Unable to show the item: " + std::string(E.what()), nullptr);
  }
  PlaceActionsButton();
}

void TEventItemDetailsForm::StartLoadingEvent(const std::string& AEventID) {
  const std::shared_ptr<IZELRESTService> LRest =
      Services::Container::ZELServiceLocator()->GetService<IZELRESTService>();
  // The progress is hidden on the UI thread once the task answers, unless the form is gone by
  // then.
  if (IViewHost* LHost = GetViewHost()) LHost->ShowProgress(std::string(cLoadingText), false);
  // Both services held weakly: a sign-out meanwhile ends the task quietly.
  const std::weak_ptr<int> LLife = FLife;
  const std::weak_ptr<IZELEventsService> LWeakService = FEventsService;
  const std::weak_ptr<IZELRESTService> LWeakRest = LRest;
  // The raw this is used only on the UI thread, after checking that LLife has not expired.
  PoolTask::Start([this, LLife, LWeakService, LWeakRest, AEventID] {
    ExceptionReporter::Guarded(cEnterTag, [&] {
      // Taken for the call, released on the UI thread: the service is never freed here.
      std::shared_ptr<IZELRESTService> LTaskRest = LWeakRest.lock();
      nlohmann::ordered_json LEvents;
      bool LGot = false;
      std::string LError;
      try {
        // A missing service or a false answer leaves LGot false.
        LGot = LTaskRest && LTaskRest->GetEvent(AEventID, LEvents);
      } catch (const std::exception& E) {
        Log().FatalFmt(cEnterTag, "{}: {}", Exceptions::ClassNameOf(E), E.what());
        LError = E.what();
      }
      UIThread::RunSync([&] {
        LTaskRest.reset();
        // The form has been destroyed, so no member may be touched.
        if (LLife.expired()) return;
        if (IViewHost* LHost = GetViewHost()) LHost->HideProgress();
        const std::shared_ptr<IZELEventsService> LService = LWeakService.lock();
        if (!LService) return;
        TZELEventList* LList = LService->GetEventsList();
        if (LGot && LList) {
          try {
            // Checked again, because the event may have reached the list while the request ran.
            if (!LList->EventExists(AEventID)) LList->ReadFromJSONArray(std::move(LEvents), true);
          } catch (const std::exception& E) {
            Log().FatalFmt(cEnterTag, "{}: {}", Exceptions::ClassNameOf(E), E.what());
            LError = E.what();
          }
        } else if (LError.empty()) {
          Log().Error(cEnterTag, "Unable to get event with ID \"" + AEventID + "\"!");
        }
        // Left, or another alert chosen meanwhile: that entry shows its own.
        if (!Active() || LService->GetDetailedEventID() != AEventID) return;
        if (!LError.empty()) {
          Dialogs::Dialogs().ShowMessage(this, "Unable to show the item: " + LError, nullptr);
          return;
        }
        ShowChosenItem();
      });
    });
  });
}

void TEventItemDetailsForm::Leave(TView AToView) {
  // Cleanup runs before the IDs are cleared, and the service forgets its detailed item.
  Cleanup();
  if (const std::shared_ptr<IZELEventsService> LService = FEventsService.lock()) LService->SetDetailedEventItem("");
  FEventID.clear();
  FItemID.clear();
  TBaseFormView::Leave(AToView);
}

void TEventItemDetailsForm::Cleanup() {
  // Closes any open web view and pause frames, empties all three lists, and hides the services
  // panel and the Actions button.
  Forms::WebView::CloseWebView();
  ClosePauseFrames();
  lvItemExtraList->clear();
  lvEventInfo->clear();
  lvServices->clear();
  lyServices->hide();
  btnServices->hide();
}

bool TEventItemDetailsForm::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AEvent->type() == QEvent::Resize) {
    if (AWatched == lyContents) rectServiceFrame->setGeometry(lyContents->rect().adjusted(10, 10, -10, -10));
    if (AWatched == tabItemInfo) PlaceActionsButton();
  }
  return TBaseFormView::eventFilter(AWatched, AEvent);
}

// Places the button at the bottom right with a 10-pixel margin; for example, a 412-pixel-wide tab
// and a 70-pixel button give x = 332. The raise keeps it above the list.
void TEventItemDetailsForm::PlaceActionsButton() {
  constexpr int cMargin = 10;
  btnServices->move(tabItemInfo->width() - btnServices->width() - cMargin,
                    tabItemInfo->height() - btnServices->height() - cMargin);
  btnServices->raise();
}

// --- info ----------------------------------------------------------------------------------

void TEventItemDetailsForm::FillItemInfo() {
  // Updates are off during the fill. The catch turns them back on and hides the media tab before
  // rethrowing.
  lvEventInfo->setUpdatesEnabled(false);
  lvEventInfo->clear();
  TZELEventItem* LItem = CurrentItem();
  bool LMedia = false;
  try {
    if (LItem) {
      const QFontMetrics LMetrics(lvEventInfo->font());
      for (const D::TInfoPair& LPair : D::InfoPairs(*LItem)) {
        // A pair with an empty label gets a value row with no header above it.
        if (!LPair.Label.empty()) AddRow(lvEventInfo, TRowKind::Header, QString::fromStdString(LPair.Label));
        const QString LValue = QString::fromStdString(LPair.Value);
        // A value is long when it is wider than 409 pixels or holds a line break; long rows show
        // the accessory and can be opened.
        const bool LLong = LMetrics.horizontalAdvance(LValue) > cInfoTextWidth || LValue.contains(QLatin1Char('\n')) ||
                           LValue.contains(QLatin1Char('\r'));
        QListWidgetItem* LRow = AddRow(lvEventInfo, TRowKind::Plain);
        // The full value is kept in the row, because the widget shows only the elided text.
        LRow->setData(cIdRole, LValue);
        LRow->setData(cLongRole, LLong);
        auto* LWidget = new TInfoRowWidget(LValue, LLong, lvEventInfo);
        LRow->setSizeHint(QSize(0, LWidget->height()));
        lvEventInfo->setItemWidget(LRow, LWidget);
      }
      // The media tab is shown only when the decisions report media; with no item it stays hidden.
      LMedia = D::HasMedia(*LItem);
    }
  } catch (...) {
    lvEventInfo->setUpdatesEnabled(true);
    tcMain->setTabVisible(tcMain->indexOf(tabItemExtra), false);
    throw;
  }
  lvEventInfo->setUpdatesEnabled(true);
  tcMain->setTabVisible(tcMain->indexOf(tabItemExtra), LMedia);
}

void TEventItemDetailsForm::InfoRowDoubleClick(int ARow) {
  QListWidgetItem* LRow = lvEventInfo->item(ARow);
  // Only Plain rows marked long open; header rows and missing rows are rejected by KindOf.
  if (KindOf(LRow) != TRowKind::Plain || !LRow->data(cLongRole).toBool()) return;
  TfrmTextView::ShowView(LRow->data(cIdRole).toString().toStdString(), window());
}

// --- attachments ---------------------------------------------------------------------------

void TEventItemDetailsForm::FillAttachments() {
  lvItemExtraList->setUpdatesEnabled(false);
  lvItemExtraList->clear();
  // TEnd turns updates back on for every way out, including the early return and exceptions.
  struct TEnd {
    QListWidget* List;
    ~TEnd() { List->setUpdatesEnabled(true); }
  } LEnd{lvItemExtraList};
  TZELEventItem* LItem = CurrentItem();
  if (!LItem) return;
  const std::vector<D::TDeviceGroup> LGroups = D::GroupByDevice(*LItem);
  // Each group gets a header, then one Plain row per attachment tagged with the group index. A
  // footer follows every group except the last.
  for (std::size_t g = 0; g < LGroups.size(); ++g) {
    QListWidgetItem* LHeader = AddRow(lvItemExtraList, TRowKind::Header, QString::fromStdString(LGroups[g].Name));
    LHeader->setForeground(QColor(0x22, 0x8B, 0x22));
    for (const std::string& LID : LGroups[g].ExtraIDs) {
      QListWidgetItem* LRow = AddRow(lvItemExtraList, TRowKind::Plain);
      LRow->setData(cIdRole, QString::fromStdString(LID));
      LRow->setData(cTagRole, static_cast<int>(g));
      auto* LWidget = new TAttachmentRowWidget(lvItemExtraList);
      LRow->setSizeHint(QSize(0, LWidget->height()));
      lvItemExtraList->setItemWidget(LRow, LWidget);
      LayoutAttachmentRow(LRow);
    }
    if (g + 1 < LGroups.size()) AddRow(lvItemExtraList, TRowKind::Footer);
  }
}

// Redraws one row from the attachment's current state; it runs at fill time and on refresh
// messages. It returns silently when the widget or the attachment is missing.
void TEventItemDetailsForm::LayoutAttachmentRow(QListWidgetItem* AItem) {
  if (KindOf(AItem) != TRowKind::Plain) return;
  auto* LWidget = dynamic_cast<TAttachmentRowWidget*>(lvItemExtraList->itemWidget(AItem));
  TZELEventItem* LItem = CurrentItem();
  TEventExtraDataItem* LExtra = LItem ? LItem->FindItem(IdOf(AItem)) : nullptr;
  if (!LWidget || !LExtra) return;
  const D::TStateLook LLook = D::StateLook(LExtra->State());
  LWidget->State->setText(Q(LLook.Text));
  LWidget->State->setStyleSheet(QStringLiteral("font: bold 9pt \"Tahoma\"; color: %1;")
                                    .arg(QColor::fromRgba(LLook.Colour).name(QColor::HexRgb)));
  LWidget->A->setVisible(LLook.Openable);
  LWidget->T->setText(QString::fromStdString(LExtra->Caption()));
  LWidget->D->setText(QString::fromStdString(LExtra->Text()));
  // "extra_image" for a picture, "extra_clip" for a video, none otherwise.
  const char* LIcon = LExtra->DataType() == 1 ? "extra_image" : (LExtra->DataType() <= 3 ? "extra_clip" : "");
  LWidget->I->setPixmap(*LIcon ? Style::Icon(LIcon).pixmap(24, 24) : QPixmap());
  // The tooltip is the icon name, or empty when there is none.
  LWidget->I->setToolTip(QString::fromLatin1(LIcon));
}

void TEventItemDetailsForm::UpdateItemStatus(const std::string& AItemID, const std::string& AExtraID) {
  // Ignored unless the message is about the item shown now; only the first row whose ID matches is
  // redrawn.
  if (FItemID.empty() || !SameID(FItemID, AItemID)) return;
  for (int i = 0; i < lvItemExtraList->count(); ++i) {
    QListWidgetItem* LRow = lvItemExtraList->item(i);
    if (KindOf(LRow) == TRowKind::Plain && SameID(IdOf(LRow), AExtraID)) {
      LayoutAttachmentRow(LRow);
      return;
    }
  }
}

void TEventItemDetailsForm::AttachmentRowDoubleClick(int ARow) {
  QListWidgetItem* LRow = lvItemExtraList->item(ARow);
  // Device headers and footers open nothing.
  if (KindOf(LRow) != TRowKind::Plain) return;
  OpenAttachment(IdOf(LRow));
}

// The attachment's state is checked locally first. Only the CheckPresence step asks the backend,
// on a pool thread, and the answer is handled on the UI thread.
void TEventItemDetailsForm::OpenAttachment(const std::string& AExtraID) {
  TZELEventItem* LItem = CurrentItem();
  TEventExtraDataItem* LExtra = LItem ? LItem->FindItem(AExtraID) : nullptr;
  if (!LExtra) {
    Dialogs::Dialogs().ShowMessage(this, "Error, unable to locate item with ID \"" + AExtraID + "\"", nullptr);
    return;
  }
  switch (D::OpenStepOf(LExtra->State())) {
    case D::TOpenStep::NotReady: ShowText(this, D::cNotReadyText); return;
    case D::TOpenStep::Gone: ShowText(this, D::cGoneText); return;
    case D::TOpenStep::CheckPresence: break;
  }
  const std::shared_ptr<IZELRESTService> LRest =
      Services::Container::ZELServiceLocator()->GetService<IZELRESTService>();
  // Without a REST service the attachment is reported as gone.
  if (!LRest) {
    ShowText(this, D::cGoneText);
    return;
  }
  IViewHost* LHost = GetViewHost();
  if (LHost) LHost->ShowProgress(std::string(cWaitText), false);
  // The backend is asked on a pool thread; the answer comes back to the UI thread, where the
  // attachment is looked up again (it may have gone meanwhile).
  const std::weak_ptr<int> LLife = FLife;
  // A copy of the item ID, so the answer can tell when another item is being shown by then.
  const std::string LItemID = FItemID;
  const std::weak_ptr<IZELRESTService> LWeakRest = LRest;
  PoolTask::Start([this, LLife, LWeakRest, LItemID, AExtraID] {
    ExceptionReporter::Guarded(cClickTag, [&] {
      // Taken for the call, released on the UI thread: the service is never freed here.
      std::shared_ptr<IZELRESTService> LTaskRest = LWeakRest.lock();
      D::TPresence LPresence = D::TPresence::Absent;
      try {
        if (LTaskRest && TEventExtraDataItem::IsPresentOnServer(*LTaskRest, AExtraID))
          LPresence = D::TPresence::Present;
      } catch (const std::exception& E) {
        Log().ErrorFmt(cClickTag, "{}: {}", Exceptions::ClassNameOf(E), E.what());
        // The exception decides the presence value passed to OpenResultOf.
        LPresence = D::PresenceAfter(E);
      }
      UIThread::RunSync([&] {
        LTaskRest.reset();
        if (LLife.expired()) return;
        if (IViewHost* LNowHost = GetViewHost()) LNowHost->HideProgress();
        // The progress is hidden even when the form has left or another item is showing; in those
        // cases nothing else happens.
        if (!Active() || LItemID != FItemID) return;
        TZELEventItem* LNowItem = CurrentItem();
        TEventExtraDataItem* LNowExtra = LNowItem ? LNowItem->FindItem(AExtraID) : nullptr;
        // An attachment no longer on the item is gone, whatever the backend said.
        const D::TOpenResult LResult = D::OpenResultOf(LNowExtra ? LPresence : D::TPresence::Absent,
                                                       LNowExtra ? LNowExtra->DataType() : 0);
        switch (LResult) {
          case D::TOpenResult::Gone: ShowText(this, D::cGoneText); return;
          case D::TOpenResult::Unreachable: ShowText(this, D::cUnreachableText); return;
          case D::TOpenResult::ServerFailed: ShowText(this, D::cServerFailedText); return;
          case D::TOpenResult::Nothing: return;
          case D::TOpenResult::Image:
          case D::TOpenResult::Video: break;
        }
        const std::string LURL = LNowExtra->GetDownloadURL();
        // An empty reason means the web view can start; otherwise the reason is logged and shown
        // instead.
        if (const std::string LWhyNot = Forms::WebView::WhyItCannotStart(); !LWhyNot.empty()) {
          Log().Error(cClickTag, LWhyNot);
          Dialogs::Dialogs().ShowMessage(this, LWhyNot, nullptr);
          return;
        }
        // Only the masked form of the URL goes to the log.
        Log().Debug(cClickTag, "Getting item data from " + LoggableURL(LURL));
        // The second argument is true for an image and false for a video.
        Forms::WebView::ShowURLInWebView(LURL, LResult == D::TOpenResult::Image, window());
      });
    });
  });
}

void TEventItemDetailsForm::Messaging_ExtraRefresh(TSender, const TEventItemExtraRefreshMessage& AMessage) {
  // Refresh messages are ignored while the form is not active.
  if (!Active()) return;
  UpdateItemStatus(AMessage.EventItemID, AMessage.EventItemExtraID);
}

// --- services ------------------------------------------------------------------------------

void TEventItemDetailsForm::FillServices() {
  // Everything is reset first: the list is cleared, pause frames are closed, and the panel and
  // button are hidden. The Actions button comes back only when the edge has a condition for the
  // originator.
  lvServices->clear();
  ClosePauseFrames();
  lyServices->hide();
  btnServices->hide();
  struct TEnd {
    TEventItemDetailsForm* View;
    // On every way out, this shows either the list or the "No services" label, depending on the
    // row count.
    ~TEnd() { View->HideShowServicesContent(View->lvServices->count() > 0); }
  } LEnd{this};
  TZELEventItem* LItem = CurrentItem();
  if (!LItem) return;
  const std::shared_ptr<IZELEdgeService> LEdges = EdgeService();
  TZELEdgeObject* LEdge =
      LEdges ? LEdges->GetEdgeFromOriginator(const_cast<TZELOriginatorDevice*>(&LItem->Originator())) : nullptr;
  if (!LEdge) {
    Log().Fatal(cServicesTag, "Unable to locate edge for item: " + LItem->ToJSON());
    return;
  }
  TZELConditionObject* LCondition = nullptr;
  if (!LEdge->HasCondition(LItem->Originator().ID(), LCondition)) return;
  btnServices->show();
  btnServices->raise();
  // Each row stores the condition ID, the service type and the turn-on flag, which ServiceRowClick
  // reads back. Its caption becomes the accessible text.
  for (const D::TServiceRow& LService : D::ServiceRows(*LCondition)) {
    QListWidgetItem* LRow = AddRow(lvServices, TRowKind::Plain);
    LRow->setData(cIdRole, QString::fromStdString(LCondition->ID()));
    LRow->setData(cTagRole, static_cast<int>(LService.Type));
    LRow->setData(cTurnOnRole, LService.TurnOn ? 1 : 0);
    LRow->setData(Qt::AccessibleTextRole, QString::fromStdString(LService.Caption));
    LRow->setSizeHint(QSize(0, cServiceRowHeight));
    lvServices->setItemWidget(LRow, ActionsPanel::RowWidget(LService.Caption, LService.Description));
  }
  // Sizes the rows to their wrapped descriptions.
  FServiceFitter->Fit();
}

void TEventItemDetailsForm::HideShowServicesContent(bool AShow) {
  if (AShow) {
    lvServices->raise();
    txtNoServices->lower();
  } else {
    txtNoServices->raise();
    lvServices->lower();
  }
  lvServices->setVisible(AShow);
  txtNoServices->setVisible(!AShow);
}

void TEventItemDetailsForm::AdjustServicesPanelHeight() {
  const int LRows = lvServices->count();
  // The header plus the height Fit returns plus 4. With no rows it is 33 + 44 + 4 = 81.
  lyServices->setFixedHeight(cServicesHeaderHeight + (LRows == 0 ? cServiceRowHeight : FServiceFitter->Fit()) + 4);
}

void TEventItemDetailsForm::HideShowServicesPanel(bool AShow) {
  // The panel and the Actions button are never shown together.
  lyServices->setVisible(AShow);
  HideShowServicesContent(lvServices->count() > 0);
  btnServices->setVisible(!AShow);
  if (AShow) {
    // Opening the panel closes any pause frame.
    ClosePauseFrames();
    // Laid out now, so that the rows are fitted to the list's real width.
    if (QLayout* LLayout = tabItemInfo->layout()) LLayout->activate();
    AdjustServicesPanelHeight();
  } else {
    PlaceActionsButton();
  }
}

void TEventItemDetailsForm::btnServicesClick() {
  // Toggles the panel.
  const bool LShow = lyServices->isHidden();
  // Opened with rows made now: a pause's time left is counted at this moment.
  if (LShow) FillServices();
  HideShowServicesPanel(LShow);
}

void TEventItemDetailsForm::btnHideServicesPanelClick() { HideShowServicesPanel(false); }

void TEventItemDetailsForm::ProcessServiceActionResult(const TZELConditionObject* ACondition) {
  // Another condition's answer changes nothing here (an open pause frame stays).
  TZELEventItem* LItem = CurrentItem();
  if (!LItem || !ACondition || !SameID(ACondition->ID(), LItem->Originator().ID())) return;
  const bool LShown = !lyServices->isHidden();
  // FillServices hides the panel, so a panel that was open is opened again with the new rows.
  FillServices();
  if (LShown) HideShowServicesPanel(true);
}

void TEventItemDetailsForm::Messaging_ConditionStateChange(TSender, const TConditionStateChangeMessage& AMessage) {
  // Condition messages are ignored while the form is not active.
  if (!Active()) return;
  ProcessServiceActionResult(AMessage.Value());
}

void TEventItemDetailsForm::ClosePauseFrames() {
  bool LAny = false;
  // Closes pause frames until none is left; the rectangle is hidden only when at least one was
  // closed.
  while (auto* LFrame = fraStand->Find<TfraPauseIntervalSelection>()) {
    fraStand->Close(LFrame);
    LAny = true;
  }
  if (LAny) rectServiceFrame->hide();
}

void TEventItemDetailsForm::ServiceRowClick(int ARow) {
  QListWidgetItem* LRow = lvServices->item(ARow);
  // A missing row does nothing.
  if (!LRow) return;
  const auto LType = static_cast<TEdgeServiceType>(LRow->data(cTagRole).toInt());
  const bool LTurnOn = LRow->data(cTurnOnRole).toInt() == 1;
  const std::string LConditionID = IdOf(LRow);
  switch (LType) {
    case TEdgeServiceType::stSwitch: {
      bool LNotSent = false;
      try {
        // Sends only when the current condition matches the row's ID and offers a switch. A
        // mismatch, a missing service or a logged exception leaves LNotSent false, so the panel
        // still closes.
        TZELConditionObject* LCondition = CurrentCondition();
        TZELEdgeSwitchService* LSwitch = nullptr;
        if (LCondition && SameID(LCondition->ID(), LConditionID) &&
            LCondition->HasService(TEdgeServiceType::stSwitch, LSwitch))
          LNotSent = !LSwitch->TurnOnOff(LTurnOn);
      } catch (const std::exception& E) {
        Log().FatalFmt(cRunTag, "{}: {}", Exceptions::ClassNameOf(E), E.what());
      }
      if (LNotSent) {
        // Nothing went out: the panel stays, so the user may try again.
        Dialogs::Dialogs().ShowMessage(this, ActionsPanel::cNotSentText, nullptr);
        break;
      }
      HideShowServicesPanel(false);
      break;
    }
    // A pause first asks for a length in a frame.
    case TEdgeServiceType::stPause: ShowPauseFrame(LConditionID); break;
    default: ShowText(this, D::cUnknownServiceText); break;
  }
}

void TEventItemDetailsForm::ShowPauseFrame(const std::string& AConditionID) {
  // Earlier frames are closed first, so only one pause frame is open at a time.
  ClosePauseFrames();
  auto* LFrame = fraStand->Create<TfraPauseIntervalSelection>();
  // LGuard becomes null if the frame is deleted, so the handler calls Close only on a frame that
  // still exists.
  const QPointer<TfraPauseIntervalSelection> LGuard(LFrame);
  LFrame->SetHandler([this, LGuard, AConditionID](bool ACancelled, std::int32_t ASeconds) {
    // A cancel or a length under one second closes the frame without sending.
    if (!ACancelled && ASeconds >= 1) {
      bool LNotSent = false;
      try {
        TZELConditionObject* LCondition = CurrentCondition();
        TZELEdgePauseService* LPause = nullptr;
        if (LCondition && SameID(LCondition->ID(), AConditionID) &&
            LCondition->HasService(TEdgeServiceType::stPause, LPause))
          LNotSent = !LPause->Pause(ASeconds);
      } catch (const std::exception& E) {
        Log().FatalFmt(cRunTag, "{}: {}", Exceptions::ClassNameOf(E), E.what());
      }
      if (LNotSent) {
        // Nothing went out: the frame stays with the chosen length, to apply again or cancel.
        Dialogs::Dialogs().ShowMessage(this, ActionsPanel::cNotSentText, nullptr);
        return;
      }
    }
    // The frame, the rectangle and the panel all close after a sent pause or a cancel.
    if (LGuard) fraStand->Close(LGuard);
    rectServiceFrame->hide();
    HideShowServicesPanel(false);
  });
  // Set here as well, because the event filter only moves the rectangle on a resize.
  rectServiceFrame->setGeometry(lyContents->rect().adjusted(10, 10, -10, -10));
  rectServiceFrame->show();
  rectServiceFrame->raise();
  fraStand->Show(LFrame);
}

}  // namespace ZEL
