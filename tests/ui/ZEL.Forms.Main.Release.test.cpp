// The main window freed while its session runs, with each of its real views in front: the
// views' content goes before the views, and nothing of a view (event filters, slots, handlers)
// may reach a widget that is being destroyed.

#include "TestSupport.h"
#include "ZEL.Forms.Main.h"
#include "ZEL.Services.Container.h"
#include "ZEL.UI.TestSupport.h"
#include "services/ZEL.Session.Fakes.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace ZEL {
namespace {

namespace ZT = ZEL::Test;
using Forms::Main::frmMain;

constexpr const char* cGuid = "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}";

// One session of its own: the main window opened over stand-in services, connected, the view
// brought in front and the window freed with the session running.
void FreeTheWindowWithTheViewInFront(TView AView) {
  ZT::TSessionGlobals G;
  G.REST->Edges = nlohmann::ordered_json::array({ZT::MakeEdge("EDGE-A", cGuid, "a", {1, 2})});
  auto data = std::make_shared<ZT::TFakeApplicationData>();
  GlobalContainer().RegisterType<IApplicationData>([data] { return data; });
  GlobalContainer().Build();
  TfrmMain::SetSessionOptionsForTests(G.Options());
  ZT::TDialogsInPlace dialogs;
  QPointer<QWidget> startup = new QWidget;
  startup->setAttribute(Qt::WA_DeleteOnClose);
  startup->show();

  TfrmMain::RunDialog(startup);
  TfrmMain* w = frmMain();
  EXPECT_NE(w, nullptr);
  if (w && ZT::WaitUntil([&] { return G.MQTT->Connects >= 1; })) {
    G.MQTT->PlayStatus(true);
    w->ChangeView(AView);
    EXPECT_EQ(w->CurrentView(), AView);
    // Shown and laid out, with the pointer over its content, as an operator leaves it.
    if (QWidget* content = w->View(AView)->FormContent()) QTest::mouseMove(content, content->rect().center());
    QCoreApplication::processEvents();
  } else {
    ADD_FAILURE() << "the session did not connect";
  }
  delete w;  // the session still runs: the window frees it and its views
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  EXPECT_EQ(frmMain(), nullptr);
  delete startup.data();
  TfrmMain::SetSessionOptionsForTests({});
  GlobalContainer().Unregister<IApplicationData>();
}

// One session a test: each view in front in turn.
TEST(MainWindowRelease, FreedWithTheEventsInFront) { FreeTheWindowWithTheViewInFront(TView::Events); }
TEST(MainWindowRelease, FreedWithATimelineInFront) { FreeTheWindowWithTheViewInFront(TView::EventItems); }
TEST(MainWindowRelease, FreedWithItemDetailsInFront) { FreeTheWindowWithTheViewInFront(TView::EventItemDetails); }
TEST(MainWindowRelease, FreedWithTheDevicesInFront) { FreeTheWindowWithTheViewInFront(TView::EdgeDevcies); }
TEST(MainWindowRelease, FreedWithTheProfileInFront) { FreeTheWindowWithTheViewInFront(TView::Profile); }

}  // namespace
}  // namespace ZEL
