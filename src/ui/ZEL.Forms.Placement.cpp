/*
 * Works out where a window opens. OwnWindow finds the visible window a widget stands for,
 * FrameSize estimates a frame the window does not have yet, and CentredWithin centres that frame
 * over a rectangle and clamps it to a screen's available area, which CentreOver and CentreOnScreen
 * supply.
 */
#include "ZEL.Forms.Placement.h"

#include "ZEL.View.Base.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace ZEL::Forms::Placement {

QPoint CentredWithin(QSize AFrameSize, const QRect& AOver, const QRect& AScreen) {
  // A 200x100 frame over an 800x600 rectangle at the origin gets (300, 250).
  QPoint LTopLeft = AOver.topLeft() + QPoint((AOver.width() - AFrameSize.width()) / 2,
                                            (AOver.height() - AFrameSize.height()) / 2);
  // An empty screen rectangle turns off the clamping.
  if (AScreen.isEmpty()) return LTopLeft;
  // QRect::right() is left+width-1, hence the +1; max is applied after min, so the screen's left
  // edge wins for an oversized frame. Example: width 1920, frame 400, x 1700 gives 1520.
  LTopLeft.setX(std::max(AScreen.left(), std::min(LTopLeft.x(), AScreen.right() + 1 - AFrameSize.width())));
  LTopLeft.setY(std::max(AScreen.top(), std::min(LTopLeft.y(), AScreen.bottom() + 1 - AFrameSize.height())));
  return LTopLeft;
}

QWidget* OwnWindow(QWidget* AOver) {
  if (!AOver) return nullptr;
  QWidget* LWindow = AOver->window();
  if (LWindow->isVisible()) return LWindow;
  // A view lends its content to its host's window and stays hidden itself.
  if (auto* LView = qobject_cast<TBaseFormView*>(LWindow)) {
    QWidget* LContent = LView->FormContent();
    if (LContent && LContent->window() != LWindow && LContent->window()->isVisible()) return LContent->window();
    if (QWidget* LParent = LView->ParentControl(); LParent && LParent->window()->isVisible()) return LParent->window();
  }
  // No visible window was found, so the hidden one is used as is.
  return LWindow;
}

namespace {

// AWindow's frame; before its first show it has none yet, and gets that of ALike.
QSize FrameSize(QWidget* AWindow, QWidget* ALike) {
  if (AWindow->isVisible()) return AWindow->frameGeometry().size();
  QSize LFrame = AWindow->size();
  // Adds ALike's decoration (frame size minus client size) to AWindow's client size.
  if (ALike) LFrame += ALike->frameGeometry().size() - ALike->size();
  return LFrame;
}

}  // namespace

void CentreOver(QWidget* AWindow, QWidget* AOver) {
  if (!AWindow) return;
  QWidget* LOver = OwnWindow(AOver);
  QScreen* LScreen = LOver ? LOver->screen() : QGuiApplication::primaryScreen();
  if (!LScreen) return;
  const QRect LArea = LScreen->availableGeometry();
  // Without a window, the available area itself is the rectangle to centre over.
  const QRect LOverRect = LOver ? LOver->frameGeometry() : LArea;
  AWindow->move(CentredWithin(FrameSize(AWindow, LOver), LOverRect, LArea));
}

void CentreOnScreen(QWidget* AWindow, QWidget* AOf) {
  if (!AWindow) return;
  QWidget* LOf = OwnWindow(AOf);
  QScreen* LScreen = LOf ? LOf->screen() : QGuiApplication::primaryScreen();
  if (!LScreen) return;
  const QRect LArea = LScreen->availableGeometry();
  AWindow->move(CentredWithin(FrameSize(AWindow, LOf), LArea, LArea));
}

}  // namespace ZEL::Forms::Placement
