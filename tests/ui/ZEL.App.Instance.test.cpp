// The lock of the settings folder: what a crash or a power loss leaves behind is taken over,
// a running client's lock is not; what is made for it is the user's alone; a folder that
// takes no lock file falls back to the runtime lock, and where none can be made it is said.

#include "TestSupport.h"
#include "ZEL.App.Instance.h"
#include "ZEL.Dialogs.Follow.TestSupport.h"
#include "ZEL.Forms.Startup.h"
#include "ZEL.LogsPipe.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace ZEL {
namespace {

namespace ZT = ZEL::Test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

void WriteLock(const std::string& AContents, bool ATwoDaysOld) {
  const std::string LPath = App::Instance::LockFilePath();
  std::ofstream(LPath, std::ios::binary) << AContents;
  if (ATwoDaysOld) fs::last_write_time(LPath, fs::file_time_type::clock::now() - 48h);
}

TEST(InstanceLock, ALockNamingNoOwnerIsTakenOverOnceOldButALiveClientsLockIsNot) {
  const ZT::TScopedEnv LSettings("ZEL_SETTINGS_DIR", ZT::NewTempFolder("lock").c_str());
  const std::string LPath = App::Instance::LockFilePath();
  struct TCase {
    const char* Name;
    std::string Contents;
    bool TwoDaysOld;
    bool TakenOver;
  };
  const TCase LCases[] = {
      {"empty, left by a crash between making and writing it", "", true, true},
      {"garbage, left by a power loss", std::string("\x01\xfe\x00zz\nnot a lock\n", 17), true, true},
      {"empty and just made: a starting client may be writing it", "", false, false},
  };
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Name);
    WriteLock(LCase.Contents, LCase.TwoDaysOld);
    std::unique_ptr<QLockFile> LLock = App::Instance::TakeLock();
    ASSERT_EQ(LLock != nullptr, LCase.TakenOver);
    if (LLock) {
      EXPECT_TRUE(LLock->isLocked());
      qint64 LPid = 0;
      EXPECT_TRUE(LLock->getLockInfo(&LPid, nullptr, nullptr));
      EXPECT_GT(LPid, 0);
    } else {
      EXPECT_EQ(ZT::ReadFileBytes(LPath), LCase.Contents) << "the lock was touched";
    }
    LLock.reset();
    fs::remove(LPath);
  }

  // A running client's lock refuses, however long that client has run.
  const std::unique_ptr<QLockFile> LHeld = App::Instance::TakeLock();
  ASSERT_NE(LHeld, nullptr);
  ASSERT_TRUE(LHeld->isLocked());
  fs::last_write_time(LPath, fs::file_time_type::clock::now() - 48h);
  EXPECT_EQ(App::Instance::TakeLock(), nullptr);
  EXPECT_TRUE(LHeld->isLocked());
}

TEST(InstanceLock, TheFoldersAndTheLockFileMadeForItAreTheUsersAlone) {
  // The usual mask, under which a folder made without a mode of its own is 0755 and a file
  // 0644, and none at all.
  for (const mode_t LMask : {mode_t{022}, mode_t{0}}) {
    SCOPED_TRACE(LMask);
    const std::string LBase = ZT::NewTempFolder("lockdirs");
    const std::string LFolder = LBase + "/made/settings";
    const ZT::TScopedEnv LSettings("ZEL_SETTINGS_DIR", LFolder.c_str());
    const mode_t LOldMask = ::umask(LMask);
    const std::unique_ptr<QLockFile> LLock = App::Instance::TakeLock();
    ::umask(LOldMask);
    ASSERT_NE(LLock, nullptr);
    EXPECT_TRUE(LLock->isLocked());
    for (const std::string& LMade : {LBase + "/made", LFolder})
      EXPECT_EQ(fs::status(LMade).permissions() & fs::perms::all, fs::perms::owner_all) << LMade;
    EXPECT_EQ(fs::status(App::Instance::LockFilePath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
}

// A settings folder below a file: no lock file can be made there, whoever runs, as in a
// read-only or full folder.
struct TBlockedSettings {
  std::string Base = ZT::NewTempFolder("nolock");
  std::string Blocker = Base + "/blocked";
  bool Made = static_cast<bool>(std::ofstream(Blocker) << "a file");
  ZT::TScopedEnv Settings{"ZEL_SETTINGS_DIR", (Blocker + "/settings").c_str()};
};

std::vector<std::string> Errors(const LogsPipe::TLogCapture& ALog) {
  std::vector<std::string> LOut;
  for (const auto& LEntry : ALog.WithTag("Application"))
    if (LEntry.Type == TLogType::Error) LOut.push_back(LEntry.Message);
  return LOut;
}

TEST(InstanceLock, WhereTheSettingsFolderTakesNoLockTheRuntimeLockKeepsASecondClientOut) {
  const TBlockedSettings LBlocked;
  const std::string LPath = App::Instance::LockFilePath();
  const std::string LRuntimePath = App::Instance::RuntimeLockPath();
  ASSERT_FALSE(LRuntimePath.empty());
  LogsPipe::TLogCapture LLog;
  std::unique_ptr<QLockFile> LFirst = App::Instance::TakeLock();
  ASSERT_NE(LFirst, nullptr);
  EXPECT_TRUE(LFirst->isLocked());
  EXPECT_EQ(LFirst->fileName().toStdString(), LRuntimePath);
  EXPECT_EQ(fs::status(LRuntimePath).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Errors(LLog), std::vector<std::string>{"Lock file \"" + LPath +
                                                   "\" cannot be made: it could not be made or written. Another "
                                                   "client for this settings folder is kept out with \"" +
                                                   LRuntimePath + "\"."});
  LLog.Clear();
  EXPECT_EQ(App::Instance::TakeLock(), nullptr);

  // The folder takes files again (room made on a full disk): the client on the runtime lock
  // still keeps the next one out, which leaves no lock file behind.
  fs::remove(LBlocked.Blocker);
  fs::create_directories(LBlocked.Blocker + "/settings");
  ASSERT_EQ(App::Instance::RuntimeLockPath(), LRuntimePath);
  EXPECT_EQ(App::Instance::TakeLock(), nullptr);
  EXPECT_FALSE(fs::exists(LPath));
  EXPECT_TRUE(Errors(LLog).empty());

  // Once it ends, the next one takes the folder's lock and leaves the runtime one free.
  LFirst.reset();
  const std::unique_ptr<QLockFile> LNext = App::Instance::TakeLock();
  ASSERT_NE(LNext, nullptr);
  EXPECT_EQ(LNext->fileName().toStdString(), LPath);
  EXPECT_FALSE(fs::exists(LRuntimePath));
  EXPECT_TRUE(Errors(LLog).empty());
}

std::vector<QMessageBox*> UnguardedBoxes() { return ZT::VisibleBoxes(App::Instance::UnguardedText); }

// The user is told before the start-up window exists; on a desktop that does not place
// windows, a box opened then lies beneath that window, its text cut. It opens over it, once.
TEST(InstanceLock, WhereNoLockCanBeMadeTheClientRunsAndSaysSoOverTheStartupWindow) {
  const TBlockedSettings LBlocked;
  // No runtime folder either: neither the named one nor the one made in the temporary folder.
  const ZT::TScopedEnv LRuntime("XDG_RUNTIME_DIR", (LBlocked.Blocker + "/runtime").c_str());
  const ZT::TScopedEnv LTemp("TMPDIR", LBlocked.Blocker.c_str());
  ASSERT_EQ(App::Instance::RuntimeLockPath(), "");
  LogsPipe::TLogCapture LLog;
  const std::unique_ptr<QLockFile> LLock = App::Instance::TakeLock();
  ASSERT_NE(LLock, nullptr);
  EXPECT_FALSE(LLock->isLocked());
  EXPECT_EQ(Errors(LLog), std::vector<std::string>{"Lock file \"" + App::Instance::LockFilePath() +
                                                   "\" cannot be made: it could not be made or written. A second "
                                                   "client for this settings folder cannot be kept out."});
  // Its line written first: a full disk met by an earlier test leaves the log on stderr.
  LogsPipe::Flush();
  testing::internal::CaptureStderr();
  App::Instance::TellUnguarded();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(App::Instance::UnguardedText) + "\n");
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(UnguardedBoxes().empty()) << "opened before the window it belongs over";

  TZELMainActivity LStartup(TStartupServiceFactories{});
  LStartup.show();
  ASSERT_TRUE(ZT::WaitUntil([] { return !UnguardedBoxes().empty(); }));
  const std::vector<QMessageBox*> LShown = UnguardedBoxes();
  ASSERT_EQ(LShown.size(), 1u);
  EXPECT_EQ(LShown[0]->parentWidget(), &LStartup);
  ASSERT_NE(LShown[0]->windowHandle(), nullptr);
  EXPECT_EQ(LShown[0]->windowHandle()->transientParent(), LStartup.windowHandle());

  // A window opened while the box is up (the main window, after a saved sign-in) would cover
  // it: the box moves over that window, still one, and takes the user's input there.
  QWidget LMain;
  LMain.setWindowModality(Qt::ApplicationModal);  // as the main window is: the box beneath is blocked
  LMain.show();
  ASSERT_TRUE(ZT::WaitUntil([&] { return ZT::TheBoxOver(App::Instance::UnguardedText, &LMain) != nullptr; }));

  // The start-up window restored from the task bar is no newer window: the box stays.
  const QPointer<QMessageBox> LMoved = UnguardedBoxes()[0];
  ZT::MinimizeAndRestore(LStartup);
  ASSERT_NE(LMoved, nullptr) << "closed and opened again";
  ASSERT_EQ(ZT::TheBoxOver(App::Instance::UnguardedText, &LMain), LMoved.data());

  ZT::CloseAsTheUser(*LMoved, ZT::TClose::Return);
  ASSERT_TRUE(UnguardedBoxes().empty()) << "the box took no input";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  LStartup.hide();
  LStartup.show();
  LMain.hide();
  LMain.show();
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(UnguardedBoxes().empty()) << "told again";
}

}  // namespace
}  // namespace ZEL
