#include "ZEL.Dialogs.Follow.h"

#include "ZEL.Dialogs.h"
#include "ZEL.ExceptionReporter.h"
#include "ZEL.Forms.Placement.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

namespace ZEL::Dialogs::Follow {

namespace {

// Only windows take the box: a dialog, tool window or popup opened meanwhile goes once answered.
bool IsWindow(const QWidget* AWidget) { return AWidget->isWindow() && AWidget->windowType() == Qt::Window; }

// Watches the windows shown while its box is up; goes with the box.
class TFollower : public QObject {
public:
  TFollower(std::string AText, std::function<bool(QWidget*)> AIsOwner)
      : QObject(QCoreApplication::instance()), FText(std::move(AText)), FIsOwner(std::move(AIsOwner)) {
    for (QWidget* LWindow : QApplication::topLevelWidgets())
      if (IsWindow(LWindow) && LWindow->isVisible()) FSeen.emplace_back(LWindow);
    QCoreApplication::instance()->installEventFilter(this);
  }

  void OpenOver(QWidget* AWindow) {
    FOver = AWindow;
    Open();
  }

protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
    if (AEvent->type() != QEvent::Show) return false;
    auto* LWindow = qobject_cast<QWidget*>(AWatched);
    if (!LWindow || !IsWindow(LWindow) || Seen(LWindow)) return false;
    FSeen.emplace_back(LWindow);
    if (FIsOwner) {
      if (!FIsOwner(LWindow)) return false;
      FIsOwner = nullptr;
    } else if (!FDue && !(FBox && FBox->isVisible())) {
      return false;
    }
    OpenLater(LWindow);
    return false;
  }

private:
  bool Seen(const QWidget* AWindow) const {
    return std::any_of(FSeen.begin(), FSeen.end(),
                       [AWindow](const QPointer<QWidget>& ASeen) { return ASeen == AWindow; });
  }

  // Once the window itself is on screen, so that the box comes above it. The box up stays
  // until then: should the window go first, the user still has that one.
  void OpenLater(QWidget* AWindow) {
    FOver = AWindow;
    if (std::exchange(FDue, true)) return;
    QTimer::singleShot(0, this, [this] {
      FDue = false;
      ExceptionReporter::Guarded("Dialogs.Follow", [this] { Open(); });
    });
  }

  void Open() {
    if (QMessageBox* LOld = FBox.data()) {
      // Closed by the user meanwhile (it goes, and this with it), or the newer window went
      // before the box got to it: the box stays as it is.
      if (!LOld->isVisible() || !FOver || !FOver->isVisible()) return;
      LOld->disconnect(this);
      LOld->close();
    } else if (!FOver) {
      Done();
      return;
    }
    Dialogs::Dialogs().ShowMessage(FOver, FText, {});
    FBox = FindBox(Forms::Placement::OwnWindow(FOver));
    if (FBox) {
      connect(FBox, &QObject::destroyed, this, [this] { Done(); });
    } else {
      Done();  // not a box of ours to follow
    }
  }

  QMessageBox* FindBox(QWidget* AOwner) const {
    QMessageBox* LFound = nullptr;
    for (QMessageBox* LBox : AOwner->findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly))
      if (LBox->isVisible() && LBox->text() == QString::fromStdString(FText)) LFound = LBox;
    return LFound;
  }

  void Done() {
    QCoreApplication::instance()->removeEventFilter(this);
    deleteLater();
  }

  const std::string FText;
  // Until the box first opens: the window it waits for.
  std::function<bool(QWidget*)> FIsOwner;
  std::vector<QPointer<QWidget>> FSeen;
  QPointer<QWidget> FOver;
  QPointer<QMessageBox> FBox;
  bool FDue = false;
};

}  // namespace

void ShowMessage(QWidget* AWindow, const std::string& AText) {
  if (!AWindow) {
    Dialogs::Dialogs().ShowMessage(nullptr, AText, {});
    return;
  }
  (new TFollower(AText, {}))->OpenOver(AWindow);
}

void ShowMessageOnceShown(std::function<bool(QWidget*)> AIsOwner, const std::string& AText) {
  new TFollower(AText, std::move(AIsOwner));
}

}  // namespace ZEL::Dialogs::Follow
