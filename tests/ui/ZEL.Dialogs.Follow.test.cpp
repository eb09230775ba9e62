// A box kept over the newest window, over stand-in windows: which windows take it and which
// do not (the start-up window's boxes are followed through their own flows elsewhere).

#include "TestSupport.h"
#include "ZEL.Dialogs.Follow.TestSupport.h"
#include "ZEL.Dialogs.Follow.h"
#include "ZEL.Dialogs.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace ZEL {
namespace {

namespace ZT = ZEL::Test;

constexpr const char* cText = "Something the user must read.";

TEST(FollowingBox, OnlyAWindowShownForTheFirstTimeTakesTheBox) {
  struct TCase {
    const char* Name;
    // Done while the box is up over AHolder; ANewer, application-modal as the main window is,
    // is not shown yet.
    std::function<void(QWidget& AHolder, QWidget& ANewer)> While;
    bool NewerTakesIt;
  };
  const TCase LCases[] = {
      {"a newer window opens", [](QWidget&, QWidget& ANewer) { ANewer.show(); }, true},
      {"the holding window is restored", [](QWidget& AHolder, QWidget&) { ZT::MinimizeAndRestore(AHolder); }, false},
      {"the holding window is hidden and shown again",
       [](QWidget& AHolder, QWidget&) {
         AHolder.hide();
         AHolder.show();
       },
       false},
      // Closed before the box got to it: moved, the box would go with nothing to show it.
      {"a newer window opens and closes at once",
       [](QWidget&, QWidget& ANewer) {
         ANewer.show();
         ANewer.close();
       },
       false},
  };
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Name);
    QWidget LHolder;
    LHolder.show();
    QWidget LNewer;
    LNewer.setWindowModality(Qt::ApplicationModal);
    Dialogs::Follow::ShowMessage(&LHolder, cText);
    const QPointer<QMessageBox> LFirst = ZT::TheBoxOver(cText, &LHolder);
    ASSERT_NE(LFirst, nullptr);

    LCase.While(LHolder, LNewer);
    ZT::Settle();
    if (LCase.NewerTakesIt) {
      EXPECT_NE(ZT::TheBoxOver(cText, &LNewer), nullptr);
    } else {
      EXPECT_EQ(ZT::TheBoxOver(cText, &LHolder), LFirst.data());
    }
    Dialogs::Dialogs().CloseAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace
}  // namespace ZEL
