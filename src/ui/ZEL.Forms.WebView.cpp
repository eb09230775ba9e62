/*
 * Opens backend pages in their own window and keeps them to the backend's origin. At most one such
 * window is open at a time: GWebViewForm tracks it, and ShowURLInWebView closes any earlier one
 * before it builds, loads, centres and shows a new one. TWebViewPage refuses navigation to any
 * other origin and never opens new windows. It accepts a certificate the engine refuses only when
 * the chain verifies against the CA file named by ZEL_CA_FILE. Each refusal is reported back to
 * the form, which lays a text label over the page. WhyItCannotStart tells whether the engine's
 * sandbox stops it when running as root.
 */
#include "ZEL.Forms.WebView.h"

#include "ZEL.Events.Extra.h"
#include "ZEL.Forms.Placement.h"
#include "ZEL.LogsPipe.h"
#include "ZEL.Style.h"
#include "ZEL.View.Base.h"

#include <QKeyEvent>
#include <QLabel>
#include <QShortcut>
#include <QSslCertificate>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <unistd.h>
#include <memory>

namespace ZEL {

namespace {

constexpr std::string_view cTag = "TWebViewForm";

ILogWriter& Log() { return LogsPipe::ZELLog(); }

// QPointer clears itself when the window is deleted, and WA_DeleteOnClose deletes it on close, so
// WebViewForm() gives null once the window has closed.
QPointer<TWebViewForm> GWebViewForm;

// Read anew on each call, so navigation and certificate checks compare against the current backend
// URL.
QUrl BackendOrigin() { return QUrl(QString::fromStdString(Events::BackendBaseURL())); }

QString Text(std::string_view AText) {
  return QString::fromUtf8(AText.data(), static_cast<qsizetype>(AText.size()));
}

// Empty when the variable is unset; ChainVerifies then gives false, so no refused certificate is
// ever taken.
std::string CAFile() {
  return qgetenv("ZEL_CA_FILE").toStdString();
}

}  // namespace

// The page of the web view window: the backend's own origin only, no new windows, and a
// certificate the engine refuses taken only when it verifies against the configured CA.
class TWebViewPage : public QWebEnginePage {
public:
  // AOnRefused gets the text that says why the page was refused.
  TWebViewPage(QWebEngineProfile* AProfile, QObject* AParent, std::function<void(const QString&)> AOnRefused)
      : QWebEnginePage(AProfile, AParent), FOnRefused(std::move(AOnRefused)) {
    // All four tests must hold: the error can be overridden, a CA file is named, the URL is on the
    // backend's origin, and the DER chain verifies for that host. Any other case is logged,
    // rejected, and shown to the user.
    connect(this, &QWebEnginePage::certificateError, this, [this](QWebEngineCertificateError AError) {
      std::vector<QByteArray> LChain;
      for (const QSslCertificate& LCert : AError.certificateChain()) LChain.push_back(LCert.toDer());
      const std::string LCA = CAFile();
      const bool LTrusted = AError.isOverridable() && !LCA.empty() &&
                            Forms::WebView::SameOrigin(AError.url(), BackendOrigin()) &&
                            Forms::WebView::ChainVerifies(LChain, LCA, AError.url().host().toStdString());
      if (LTrusted) {
        AError.acceptCertificate();
        return;
      }
      Log().ErrorFmt(cTag, "Certificate of {} refused: {}", AError.url().host().toStdString(),
                     AError.description().toStdString());
      AError.rejectCertificate();
      if (FOnRefused) FOnRefused(Forms::WebView::RefusalText(Forms::WebView::TRefusal::Certificate, AError.url()));
    });
  }

protected:
  // Every navigation request is judged only by origin (scheme, host, port); its type and
  // main-frame flag are ignored. Refused requests are logged and shown in the overlay.
  bool acceptNavigationRequest(const QUrl& AUrl, NavigationType, bool) override {
    if (Forms::WebView::SameOrigin(AUrl, BackendOrigin())) return true;
    Log().ErrorFmt(cTag, "Navigation to {} refused.", AUrl.host().toStdString());
    if (FOnRefused) FOnRefused(Forms::WebView::RefusalText(Forms::WebView::TRefusal::OtherOrigin, AUrl));
    return false;
  }
  // Returning null means pop-ups and target-blank links open nothing.
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
  std::function<void(const QString&)> FOnRefused;
};

TWebViewForm::TWebViewForm(QWidget* AParent) : QWidget(AParent, Qt::Window | Qt::WindowFullscreenButtonHint) {
  setObjectName(QStringLiteral("WebViewForm"));
  setWindowTitle(QStringLiteral("Web View"));
  setAttribute(Qt::WA_DeleteOnClose);
  // Closing this window frees it but does not end the program.
  setAttribute(Qt::WA_QuitOnClose, false);
  resize(484, 332);
  auto* LLayout = View::Base::AddContentsPanel(this, lyContents);
  tbEvents = new QWidget(lyContents);
  tbEvents->setObjectName(QStringLiteral("tbEvents"));
  tbEvents->setFixedHeight(40);
  auto* LBar = new QHBoxLayout(tbEvents);
  LBar->setContentsMargins(0, 0, 0, 0);
  sbtnBack = new QToolButton(tbEvents);
  sbtnBack->setObjectName(QStringLiteral("sbtnBack"));
  // Dark on the light toolbar: the shared white arrow would hardly show there.
  sbtnBack->setIcon(Style::Icon("back", QColor::fromRgba(cBackArrowColor)));
  sbtnBack->setIconSize(QSize(24, 24));
  sbtnBack->setToolTip(QStringLiteral("Back"));
  sbtnBack->setFixedSize(48, 40);
  LBar->addWidget(sbtnBack);
  LBar->addStretch(1);
  LLayout->addWidget(tbEvents);

  // No name: an off-the-record profile, nothing of the session is written to disk.
  FProfile = new QWebEngineProfile(this);
  // The callback passes refusal texts to ShowRefused, so the page needs no pointer to the form's
  // widgets.
  FPage = new TWebViewPage(FProfile, this, [this](const QString& AText) { ShowRefused(AText); });
  // The operator opened the clip to watch it.
  FPage->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  auto* LArea = new QWidget(lyContents);
  auto* LStack = new QStackedLayout(LArea);
  // StackAll shows both widgets at once, so the label can sit over the live view instead of
  // replacing it.
  LStack->setStackingMode(QStackedLayout::StackAll);
  webPlayer = new QWebEngineView(LArea);
  webPlayer->setObjectName(QStringLiteral("webPlayer"));
  webPlayer->setPage(FPage);
  txtRefused = new QLabel(Text(cRefusedText), LArea);
  txtRefused->setObjectName(QStringLiteral("txtRefused"));
  txtRefused->setTextFormat(Qt::PlainText);
  txtRefused->setWordWrap(true);
  txtRefused->setAlignment(Qt::AlignCenter);
  // Filled background so the page does not show through the refusal text.
  txtRefused->setAutoFillBackground(true);
  txtRefused->hide();
  LStack->addWidget(webPlayer);
  LStack->addWidget(txtRefused);
  LLayout->addWidget(LArea, 1);

  // The back button and Escape both close the window, which deletes it.
  connect(sbtnBack, &QToolButton::clicked, this, &QWidget::close);
  // Escape reaches the window also while the page holds the focus.
  auto* LEscape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  LEscape->setContext(Qt::WindowShortcut);
  connect(LEscape, &QShortcut::activated, this, &QWidget::close);
}

// Deleted explicitly in this order because the engine needs each object gone before the one it
// depends on.
TWebViewForm::~TWebViewForm() {
  // The page goes before its profile, the view before its page.
  delete webPlayer;
  webPlayer = nullptr;
  delete FPage;
  FPage = nullptr;
  delete FProfile;
  FProfile = nullptr;
}

// Handles Escape when the window itself has focus; the shortcut covers the case where the page has
// it.
void TWebViewForm::keyPressEvent(QKeyEvent* AEvent) {
  if (AEvent->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(AEvent);
}

// Hides any earlier refusal before loading, so a new address starts with a clear view.
void TWebViewForm::Navigate(const std::string& ASource) {
  txtRefused->hide();
  webPlayer->setUrl(QUrl(QString::fromStdString(ASource)));
}

// Clips and images take the same path; the difference matters only to callers.
void TWebViewForm::Play(const std::string& ASource) { Navigate(ASource); }

void TWebViewForm::PlayImage(const std::string& ASource) { Navigate(ASource); }

void TWebViewForm::ShowRefused(const QString& AText) {
  txtRefused->setText(AText);
  txtRefused->show();
  // Raised so the label stays above the view in the stacked area.
  txtRefused->raise();
}

}  // namespace ZEL

namespace ZEL::Forms::WebView {

TWebViewForm* WebViewForm() { return GWebViewForm.data(); }

void CloseWebView() {
  if (TWebViewForm* LOpen = GWebViewForm.data()) {
    // Cleared before close, so WebViewForm() stops giving the window even while it is being torn
    // down.
    GWebViewForm.clear();
    LOpen->close();  // frees it
  }
}

// Any open window is closed first, keeping at most one.
TWebViewForm* ShowURLInWebView(const std::string& ASource, bool AIsImage, QWidget* AParent) {
  CloseWebView();
  auto* LForm = new TWebViewForm(AParent);
  GWebViewForm = LForm;
  if (AIsImage)
    LForm->PlayImage(ASource);
  else
    LForm->Play(ASource);
  Placement::CentreOver(LForm, AParent);
  LForm->show();
  return LForm;
}

// Empty means the engine can start. Example: not root gives empty. Root with the variable " 1 "
// trims to "1" and gives empty. Root with it unset or "0" gives the text, unless the Chromium
// flags contain --no-sandbox.
std::string WhyItCannotStart(bool AAsRoot, const QByteArray& ANoSandboxVar, const QByteArray& AChromiumFlags) {
  if (!AAsRoot) return {};
  const QByteArray LNoSandbox = ANoSandboxVar.trimmed();
  if (!LNoSandbox.isEmpty() && LNoSandbox != "0") return {};
  if (AChromiumFlags.contains("--no-sandbox")) return {};
  return std::string(TWebViewForm::cCannotStartAsRootText);
}

std::string WhyItCannotStart() {
  return WhyItCannotStart(::geteuid() == 0, qgetenv("QTWEBENGINE_DISABLE_SANDBOX"),
                          qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"));
}

QString RefusalText(TRefusal AWhy, const QUrl& AUrl) {
  if (AWhy == TRefusal::Certificate) return Text(TWebViewForm::cRefusedText);
  // Names the host, or the whole URL when it has no host.
  const QString LWhere = AUrl.host().isEmpty() ? AUrl.toDisplayString() : AUrl.host();
  return Text(TWebViewForm::cOtherOriginText) + LWhere + QStringLiteral(".");
}

bool SameOrigin(const QUrl& AUrl, const QUrl& ABase) {
  if (!AUrl.isValid() || !ABase.isValid()) return false;
  const int LDefault = AUrl.scheme() == QLatin1String("https") ? 443 : 80;
  return AUrl.scheme().compare(ABase.scheme(), Qt::CaseInsensitive) == 0 &&
         AUrl.host().compare(ABase.host(), Qt::CaseInsensitive) == 0 &&
         AUrl.port(LDefault) == ABase.port(LDefault);
}

// The first DER entry is the leaf. The rest become untrusted intermediates, and trust comes only
// from the CA file. An intermediate that fails to parse is skipped; an unparsable leaf gives
// false.
bool ChainVerifies(const std::vector<QByteArray>& AChainDer, const std::string& ACAFile, const std::string& AHost) {
  if (AChainDer.empty() || ACAFile.empty()) return false;
  using TStore = std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>;
  using TCtx = std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)>;
  using TStack = std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)>;
  auto LDer = [](const QByteArray& ABytes) {
    const auto* LData = reinterpret_cast<const unsigned char*>(ABytes.constData());
    return d2i_X509(nullptr, &LData, ABytes.size());
  };
  TStore LStore(X509_STORE_new(), &X509_STORE_free);
  if (!LStore || X509_STORE_load_file(LStore.get(), ACAFile.c_str()) != 1) return false;
  std::unique_ptr<X509, decltype(&X509_free)> LLeaf(LDer(AChainDer.front()), &X509_free);
  if (!LLeaf) return false;
  TStack LUntrusted(sk_X509_new_null(), [](STACK_OF(X509)* AStack) { sk_X509_pop_free(AStack, X509_free); });
  for (std::size_t i = 1; i < AChainDer.size(); ++i)
    if (X509* LCert = LDer(AChainDer[i])) sk_X509_push(LUntrusted.get(), LCert);
  TCtx LCtx(X509_STORE_CTX_new(), &X509_STORE_CTX_free);
  if (!LCtx || X509_STORE_CTX_init(LCtx.get(), LStore.get(), LLeaf.get(), LUntrusted.get()) != 1) return false;
  X509_VERIFY_PARAM* LParam = X509_STORE_CTX_get0_param(LCtx.get());
  // A colon (IPv6) or only digits and dots (IPv4) makes it an IP check; any other host is matched
  // by name against the certificate.
  const bool LIsIP = AHost.find(':') != std::string::npos || AHost.find_first_not_of("0123456789.") == std::string::npos;
  if (LIsIP ? X509_VERIFY_PARAM_set1_ip_asc(LParam, AHost.c_str()) != 1
            : X509_VERIFY_PARAM_set1_host(LParam, AHost.c_str(), AHost.size()) != 1)
    return false;
  return X509_verify_cert(LCtx.get()) == 1;
}

}  // namespace ZEL::Forms::WebView
