#pragma once
// The real message boxes as the user meets them: which show, over which window, and input
// given to them as the window system gives it, so that a box a modal window blocks takes none.

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <ostream>
#include <string>
#include <vector>

namespace ZEL::Test {

// The visible message boxes that show AText.
inline std::vector<QMessageBox*> VisibleBoxes(const std::string& AText) {
  std::vector<QMessageBox*> LOut;
  for (QWidget* LWidget : QApplication::topLevelWidgets())
    if (auto* LBox = qobject_cast<QMessageBox*>(LWidget);
        LBox && LBox->isVisible() && LBox->text() == QString::fromStdString(AText))
      LOut.push_back(LBox);
  return LOut;
}

// The one box that shows AText when it lies over AWindow (its window system's parent too)
// and no other window blocks it; else none.
inline QMessageBox* TheBoxOver(const std::string& AText, const QWidget* AWindow) {
  const std::vector<QMessageBox*> LBoxes = VisibleBoxes(AText);
  if (LBoxes.size() != 1) return nullptr;
  QMessageBox* LBox = LBoxes[0];
  const bool LOver = LBox->parentWidget() == AWindow && LBox->windowHandle() &&
                     LBox->windowHandle()->transientParent() == AWindow->windowHandle();
  return LOver && QApplication::activeModalWidget() == LBox ? LBox : nullptr;
}

// Runs what is due now on the UI thread: the work a shown window deferred.
inline void Settle() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// AWindow minimized and shown again, as from the task bar: the window system hides and shows
// it again (spontaneous events), it is never hidden for the program.
inline void MinimizeAndRestore(QWidget& AWindow) {
  AWindow.showMinimized();
  Settle();
  AWindow.showNormal();
  Settle();
}

// How the user closes a box.
enum class TClose { Ok, Return };

inline const char* ToString(TClose AHow) { return AHow == TClose::Ok ? "Ok" : "Return"; }
inline void PrintTo(TClose AHow, std::ostream* AOut) { *AOut << ToString(AHow); }

inline void CloseAsTheUser(QMessageBox& ABox, TClose AHow) {
  QWindow* LWindow = ABox.windowHandle();
  if (AHow == TClose::Return) {
    QTest::keyClick(LWindow, Qt::Key_Return);
    return;
  }
  const QAbstractButton* LOk = ABox.button(QMessageBox::Ok);
  QTest::mouseClick(LWindow, Qt::LeftButton, {}, LOk->mapTo(&ABox, LOk->rect().center()));
}

}  // namespace ZEL::Test
