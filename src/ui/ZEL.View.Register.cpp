/*
 * A two-step sign-up view. A stacked widget holds a code step (invitation code and a scan button)
 * and a user step (e-mail, display name, password twice), and the one shared button runs whatever
 * action tcRegisterFormsChange last stored in FProcessAction. The code step checks the code
 * locally, then on a pool task asks the auth service to validate it and fetch the user record,
 * handing each outcome back to the UI thread behind an FAlive check. Entering the user step fills
 * the e-mail and name from that record, or falls back to the code step when no record is held.
 * Enter resets the fields, the flags and the page each time the view is shown.
 */
#include "ZEL.View.Register.h"

#include "ZEL.Auth.Service.Interf.h"
#include "ZEL.CRM.Types.h"
#include "ZEL.Dialogs.h"
#include "ZEL.EditFilter.h"
#include "ZEL.Exceptions.h"
#include "ZEL.Forms.CameraQRCode.h"
#include "ZEL.LogsPipe.h"
#include "ZEL.PoolTask.h"
#include "ZEL.Register.Decisions.h"
#include "ZEL.SignIn.Decisions.h"
#include "ZEL.Style.h"
#include "ZEL.UIThread.h"
#include "ZEL.View.SignInLook.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <exception>

namespace ZEL {

namespace {

// Tag of the log lines written from the invitation check's pool task and its hand-overs.
constexpr std::string_view cTag = "TRegisterForm";

// Each edit gets its own row with 10-px side and top margins, and that row is appended to the
// column, so edits stack in call order with a 10-px gap above each.
QLineEdit* MakeEdit(QWidget* AParent, QVBoxLayout* AColumn, const char* AName, const char* APrompt) {
  auto* LEdit = new QLineEdit(AParent);
  LEdit->setObjectName(AName);
  LEdit->setPlaceholderText(QString::fromUtf8(APrompt));
  LEdit->setAlignment(Qt::AlignCenter);
  LEdit->setFixedHeight(32);
  auto* LRow = new QHBoxLayout();
  LRow->setContentsMargins(10, 10, 10, 0);
  LRow->addWidget(LEdit);
  AColumn->addLayout(LRow);
  return LEdit;
}

// Zero margins and spacing on the tab's own layout leave the rows' margins as the only gaps.
QVBoxLayout* MakeColumn(QWidget* ATab) {
  auto* LColumn = new QVBoxLayout(ATab);
  LColumn->setContentsMargins(0, 0, 0, 0);
  LColumn->setSpacing(0);
  return LColumn;
}

}  // namespace

// lyForm is the card's parent widget, whose fixed height tcRegisterFormsChange switches between
// EnrollCardHeight and UserInfoCardHeight.
TRegisterForm::TRegisterForm(QWidget* AParent) : TBaseFormView(AParent) {
  setObjectName("RegisterForm");
  const SignInLook::TParts LParts = SignInLook::Build(this, QStringLiteral("Sign Up"), EnrollCardHeight);
  lyContents = LParts.Contents;
  lyForm = LParts.Card->parentWidget();

  const SignInLook::TBack LBack = SignInLook::AddBack(LParts.Header);
  lyBack = LBack.Layout;
  btnBack = LBack.Button;

  tcRegisterForms = new QStackedWidget(lyContents);
  tcRegisterForms->setObjectName("tcRegisterForms");
  tabEnroll = new QWidget(tcRegisterForms);
  tabEnroll->setObjectName("tabEnroll");
  tabUserInfo = new QWidget(tcRegisterForms);
  tabUserInfo->setObjectName("tabUserInfo");
  tcRegisterForms->addWidget(tabEnroll);
  tcRegisterForms->addWidget(tabUserInfo);
  // Stretch factor 1 gives the stack the card's spare height, above the button row added later.
  LParts.Card->addWidget(tcRegisterForms, 1);

  QVBoxLayout* LEnroll = MakeColumn(tabEnroll);
  editInvCode = MakeEdit(tabEnroll, LEnroll, "editInvCode", "Invitation number code");
  editInvCode->setMaxLength(Register::InvCodeEditRoom);  // the filter keeps six digits
  editInvCode->setInputMethodHints(Qt::ImhDigitsOnly);
  btnScanQRCode = new QPushButton(QStringLiteral("Tap here to scan QR-Code or fill fields manually"), tabEnroll);
  btnScanQRCode->setObjectName("btnScanQRCode");
  btnScanQRCode->setFixedHeight(39);
  // Starts hidden; Enter hides it again on every entry.
  btnScanQRCode->setVisible(false);
  auto* LScanRow = new QHBoxLayout();
  LScanRow->setContentsMargins(10, 10, 10, 0);
  LScanRow->addWidget(btnScanQRCode);
  LEnroll->addLayout(LScanRow);
  LEnroll->addStretch(1);

  QVBoxLayout* LUser = MakeColumn(tabUserInfo);
  editUsername = MakeEdit(tabUserInfo, LUser, "editUsername", "e-mail address");
  editUsername->setReadOnly(true);
  editUsername->setEnabled(false);  // the address comes from the invitation's record
  editDisplayName = MakeEdit(tabUserInfo, LUser, "editDisplayName", "Display name");
  editDisplayName->setMaxLength(Register::DisplayNameMaxLength);
  editPassword = MakeEdit(tabUserInfo, LUser, "editPassword", "Password");
  editPassword->setEchoMode(QLineEdit::Password);
  editPasswordConfirm = MakeEdit(tabUserInfo, LUser, "editPasswordConfirm", "Confirm password");
  editPasswordConfirm->setEchoMode(QLineEdit::Password);
  LUser->addStretch(1);

  btnProcessRegister = new QPushButton(lyContents);
  btnProcessRegister->setObjectName("btnProcessRegister");
  // 36 px high, inside a row with 10-px margins on every side.
  btnProcessRegister->setFixedHeight(56 - 20);
  // A layout inside the button with a leading stretch pushes the arrow label to the button's right
  // edge.
  auto* LArrowRow = new QHBoxLayout(btnProcessRegister);
  LArrowRow->setContentsMargins(0, 0, 0, 0);
  LArrowRow->addStretch(1);
  sbtnArrowNext = new QLabel(btnProcessRegister);
  sbtnArrowNext->setObjectName("sbtnArrowNext");
  sbtnArrowNext->setFixedWidth(42);
  sbtnArrowNext->setAlignment(Qt::AlignCenter);
  sbtnArrowNext->setPixmap(Style::Icon("arrow").pixmap(20, 20));
  // Clicks on the arrow pass through to the button underneath.
  sbtnArrowNext->setAttribute(Qt::WA_TransparentForMouseEvents);
  LArrowRow->addWidget(sbtnArrowNext);
  auto* LButtonRow = new QHBoxLayout();
  LButtonRow->setContentsMargins(10, 10, 10, 10);
  LButtonRow->addWidget(btnProcessRegister);
  LParts.Card->addLayout(LButtonRow);

  // Key presses on these two edits reach eventFilter before the edit sees them.
  editInvCode->installEventFilter(this);
  editDisplayName->installEventFilter(this);
  // The key filters see only keys; these see every edit of the user's, a paste included.
  new TEditFilter(editInvCode, &Register::InvCodeCharAllowed, Register::InvCodeLength);
  new TEditFilter(editDisplayName, &Register::DisplayNameCharAllowed, Register::DisplayNameMaxLength);
  connect(btnProcessRegister, &QPushButton::clicked, this, &TRegisterForm::btnProcessRegisterClick);
  connect(btnBack, &QPushButton::clicked, this, &TRegisterForm::btnBackClick);
  connect(btnScanQRCode, &QPushButton::clicked, this, &TRegisterForm::btnScanQRCodeClick);
  connect(tcRegisterForms, &QStackedWidget::currentChanged, this, &TRegisterForm::tcRegisterFormsChange);
  // The currentChanged connection is made only after both pages were added, so this explicit call
  // is what first sets FProcessAction, the button text and the card height.
  tcRegisterFormsChange();
}

// FChecking is not reset here: a check still running keeps the Next button inert until its final
// hand-over clears the flag.
void TRegisterForm::Enter(TView AFromView) {
  TBaseFormView::Enter(AFromView);
  FSignUpStarted = false;
  Cleanup();
  FPrevView = AFromView;
  {
    const QSignalBlocker LQuiet(tcRegisterForms);  // the change below runs once, at the end
    tcRegisterForms->setCurrentWidget(tabEnroll);
  }
  editInvCode->setMaxLength(Register::InvCodeEditRoom);  // the filter keeps six digits
  // The back row is shown and enabled only when CanGoBack allows it.
  lyBack->setVisible(CanGoBack());
  lyBack->setEnabled(CanGoBack());
  btnScanQRCode->setVisible(false);
  tcRegisterFormsChange();
}

// Clearing the flag here limits the single-sign-up guard in btnSignupClick to one stay on this
// view.
void TRegisterForm::Leave(TView AToView) {
  FSignUpStarted = false;
  TBaseFormView::Leave(AToView);
}

// Clears text only; the enabled and read-only states of the edits are left as they are.
void TRegisterForm::Cleanup() {
  editInvCode->clear();
  editUsername->clear();
  editDisplayName->clear();
  editPassword->clear();
  editPasswordConfirm->clear();
}

// Runs on every page change, from the constructor, from Enter and from ActivateTab. It picks the
// button text, arrow, action and card height for the current page. The user step needs the auth
// service's CRM user record; without it a message is shown and the code step is restored with
// signals blocked, so this method is not re-entered.
void TRegisterForm::tcRegisterFormsChange() {
  const auto LEnrollStep = [this] {
    btnProcessRegister->setText(QStringLiteral("Next"));
    sbtnArrowNext->setVisible(true);
    FProcessAction = &TRegisterForm::btnEnrollClick;
    lyForm->setFixedHeight(EnrollCardHeight);
  };
  if (tcRegisterForms->currentWidget() == tabEnroll) {
    LEnrollStep();
    return;
  }
  // A missing host or a missing service both lead to the no-record branch.
  const std::shared_ptr<IAuthService> LAuth = GetViewHost() ? GetViewHost()->AuthService() : nullptr;
  const auto LRecord = LAuth ? LAuth->CRMUserRecord() : nullptr;
  if (!LRecord) {
    Dialogs::Dialogs().ShowMessage(window(), Register::NoRecordText, {});
    // Back to the code step: the user step without a record would keep the code step's
    // button and could never be filled by a later check.
    const QSignalBlocker LQuiet(tcRegisterForms);
    tcRegisterForms->setCurrentWidget(tabEnroll);
    LEnrollStep();
    return;
  }
  // The e-mail and name are refilled from the record on every entry into the user step.
  editUsername->setText(QString::fromStdString(LRecord->email));
  editDisplayName->setText(QString::fromStdString(LRecord->name));
  btnProcessRegister->setText(QStringLiteral("Register"));
  sbtnArrowNext->setVisible(false);
  FProcessAction = &TRegisterForm::btnSignupClick;
  lyForm->setFixedHeight(UserInfoCardHeight);
}

// setCurrentWidget on the page that is already current emits no currentChanged, so the handler is
// called directly and the record is read again in either case.
void TRegisterForm::ActivateTab(QWidget* ATab) {
  if (tcRegisterForms->currentWidget() == ATab)
    tcRegisterFormsChange();
  else
    tcRegisterForms->setCurrentWidget(ATab);
}

// Dispatches through the member pointer that tcRegisterFormsChange set for the current page.
void TRegisterForm::btnProcessRegisterClick() { (this->*FProcessAction)(); }

// The local check shows its error and returns before any flag or overlay is set. Otherwise
// FChecking and the progress overlay are set, and the pool task validates the code, fetches the
// record and checks its e-mail. Each branch hands one message or the page switch to the UI thread.
void TRegisterForm::btnEnrollClick() {
  if (FChecking) return;  // one check at a time
  const std::string LInvCode = editInvCode->text().toStdString();
  if (const auto LError = Register::CheckInvCode(LInvCode)) {
    Dialogs::Dialogs().ShowMessage(window(), *LError, {});
    return;
  }
  IViewHost* LHost = GetViewHost();
  // Returns before FChecking is set, so there is nothing to undo.
  if (!LHost) return;
  std::shared_ptr<IAuthService> LAuth = LHost->AuthService();
  FChecking = true;
  LHost->ShowProgress(Register::VerifyingText, true);
  const std::weak_ptr<char> LAlive = FAlive;
  // Every hand-over runs on the UI thread and checks there that the view still exists.
  const auto LOnUI = [this, LAlive](auto AWork) {
    try {
      UIThread::RunSync([this, LAlive, AWork] {
        if (LAlive.lock()) AWork();
      });
    } catch (const std::exception& E) {
      LogsPipe::ZELLog().FatalFmt(cTag, "{}: {}", Exceptions::ClassNameOf(E), E.what());
    }
  };
  // Used only inside LOnUI, so window() is reached on the UI thread after the alive check.
  const auto LShow = [this](const char* AText) { Dialogs::Dialogs().ShowMessage(window(), AText, {}); };
  // The captured shared_ptr keeps the auth service object alive for the whole task.
  PoolTask::Start([this, LAuth, LInvCode, LOnUI, LShow] {
    try {
      // A missing service is reported as an invalid code.
      if (!LAuth || !LAuth->ValidateInviteCode(LInvCode)) {
        LOnUI([LShow] { LShow(Register::InvalidCodeText); });
      } else if (const auto LRecord = LAuth->CRMUserRecord(); !LRecord) {
        LOnUI([LShow] { LShow(Register::InvalidCodeText); });
      } else if (Register::EmailMissing(LRecord->email)) {
        LOnUI([LShow] { LShow(Register::NoEmailText); });
      } else {
        // ActivateTab reads the record again on the UI thread when it fills the user step.
        LOnUI([this] { ActivateTab(tabUserInfo); });
      }
    } catch (const std::exception& E) {
      // A transport error of the check ends it without a message; the overlay still goes.
      LogsPipe::ZELLog().FatalFmt(cTag, "{}: {}", Exceptions::ClassNameOf(E), E.what());
    } catch (...) {
      LogsPipe::ZELLog().Fatal(cTag, "Unknown exception while checking the invitation code.");
    }
    // Runs after every branch and after both catch blocks, so the flag and overlay are always
    // released.
    LOnUI([this] {
      FChecking = false;
      if (GetViewHost()) GetViewHost()->HideProgress();
    });
  });
}

// The e-mail is cleaned by SignIn::CleanEmail before validation; ValidateSignup gets all four
// values and returns an error text or nothing.
void TRegisterForm::btnSignupClick() {
  if (FSignUpStarted) return;  // the first sign-up runs until the view is left
  const std::string LEmail = SignIn::CleanEmail(editUsername->text().toStdString());
  const std::string LName = editDisplayName->text().toStdString();
  const std::string LPassword = editPassword->text().toStdString();
  if (const auto LError =
          Register::ValidateSignup(LEmail, LName, LPassword, editPasswordConfirm->text().toStdString())) {
    Dialogs::Dialogs().ShowMessage(window(), *LError, {});
    return;
  }
  // Without a host, FSignUpStarted stays false, so a later click may try again.
  if (!GetViewHost()) return;
  // Name and password as they stand: a password may begin or end with blanks.
  if (const std::shared_ptr<IAuthService> LAuth = GetViewHost()->AuthService()) {
    // Set only when a service exists; the result of RegisterUser is not read here.
    FSignUpStarted = true;
    LAuth->RegisterUser(LName, LEmail, LPassword);
  }
}

void TRegisterForm::btnBackClick() {
  if (GetViewHost()) GetViewHost()->ChangeView(TView::Authorize);
}

// Drops the scanner subscription in case the view goes while a scanner is still open.
TRegisterForm::~TRegisterForm() { TZELMessager<TQRCodeScannedMessage>::Unsubscribe(FQRCodeScannedRef); }

// A negative SubID means no subscription is held. Subscribing only then keeps repeated taps from
// subscribing twice, and the destroyed hook is attached only together with a fresh subscription.
void TRegisterForm::btnScanQRCodeClick() {
  const bool LSubscribe = FQRCodeScannedRef.SubID < 0;
  if (LSubscribe)
    FQRCodeScannedRef = TZELMessager<TQRCodeScannedMessage>::Subscribe(this, &TRegisterForm::QRCodeScannedMessage);
  // The view's content sits in the start-up window: the scanner belongs to that window.
  TfrmCameraScan* LScan = TfrmCameraScan::ShowScanner(FormContent()->window());
  // The subscription lasts as long as the scanner: closed by hand, it sends nothing more.
  if (LSubscribe)
    connect(LScan, &QObject::destroyed, this,
            [this] { TZELMessager<TQRCodeScannedMessage>::Unsubscribe(FQRCodeScannedRef); });
}

void TRegisterForm::QRCodeScannedMessage(TSender, const TQRCodeScannedMessage& AMessage) {
  editInvCode->setText(QString::fromStdString(AMessage.Value().InvCode));
  // The edit stays disabled until the view is destroyed, since neither Enter nor Cleanup enables
  // it again.
  editInvCode->setEnabled(false);
  // Only the first scan result is taken; later messages from the same scanner no longer arrive.
  TZELMessager<TQRCodeScannedMessage>::Unsubscribe(FQRCodeScannedRef);
}

// Only key presses on the two filtered edits are judged by their text. A rejected key is consumed
// by returning true, and every other event goes to the base class.
bool TRegisterForm::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AEvent->type() == QEvent::KeyPress && (AWatched == editInvCode || AWatched == editDisplayName)) {
    const QString LText = static_cast<QKeyEvent*>(AEvent)->text();
    const bool LAllowed =
        AWatched == editInvCode ? Register::InvCodeKeyAllowed(LText) : Register::DisplayNameKeyAllowed(LText);
    if (!LAllowed) return true;  // swallowed: the character is not typed
  }
  return TBaseFormView::eventFilter(AWatched, AEvent);
}

}  // namespace ZEL
