// The program itself at the edges of its process, started as a user starts it (no stack: it
// waits at the Authorize view): the signals it was started with or gets at its start, a
// file-size limit, and a settings folder that takes no lock file.

#include "TestSupport.h"
#include "ZEL.App.Instance.h"
#include "ZEL.App.Result.h"
#include "ZEL.ClientProcess.TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifdef ZEL_CLIENT_PROGRAM

namespace ZEL {
namespace {

namespace ZT = ZEL::Test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The last line the start-up logs before the program waits for the user.
constexpr const char* cReady = "[DMStartup] I was born!";

using ZT::TClientProcess;

class ClientProcess : public ::testing::Test {
protected:
  ZT::TScopedEnv Settings{"ZEL_SETTINGS_DIR", ZT::NewTempFolder("clientsettings").c_str()};
};

TEST_F(ClientProcess, HupEndsTheClientUnlessItWasStartedWithHupIgnored) {
  struct TCase {
    const char* Name;
    bool HupIgnored;
    const char* Logged;
    const char* NotLogged;
  };
  const TCase LCases[] = {
      {"started from a terminal: its closing ends the client", false, "Signal 1 received: the application ends.",
       "Signal 15 received"},
      // The ignored HUP is dropped as it is sent, so TERM is the one that arrives.
      {"started under nohup: HUP is ignored, TERM ends it", true, "Signal 15 received: the application ends.",
       "Signal 1 received"},
  };
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Name);
    TClientProcess LClient(LCase.HupIgnored ? std::function<void()>([] { std::signal(SIGHUP, SIG_IGN); })
                                     : std::function<void()>());
    ASSERT_TRUE(LClient.WaitFor([&] { return LClient.Logged(cReady); })) << LClient.Errors() << LClient.Log();
    LClient.Send(SIGHUP);
    if (LCase.HupIgnored) LClient.Send(SIGTERM);
    EXPECT_TRUE(LClient.EndsWith(App::Result::UserEnded)) << LClient.Errors();
    EXPECT_TRUE(LClient.Logged(LCase.Logged)) << LClient.Log();
    EXPECT_FALSE(LClient.Logged(LCase.NotLogged)) << LClient.Log();
  }
}

// TERM while the program is still starting (before its window and event loop exist) ends it
// as the user ending it does: its exit code, its closing lines, no lock left.
TEST_F(ClientProcess, TermDuringTheStartEndsTheClientAsTheUserEndingItDoes) {
  struct TCase {
    const char* Name;
    std::function<bool(const TClientProcess&)> Reached;
  };
  const TCase LCases[] = {
      {"its lock file is made", [](const TClientProcess&) { return fs::exists(App::Instance::LockFilePath()); }},
      {"its log file is made", [](const TClientProcess& AClient) { return !fs::is_empty(AClient.Logs); }},
  };
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Name);
    TClientProcess LClient;
    ASSERT_TRUE(LClient.WaitFor([&] { return LCase.Reached(LClient); })) << LClient.Errors();
    LClient.Send(SIGTERM);
    EXPECT_TRUE(LClient.EndsWith(App::Result::UserEnded)) << LClient.Errors();
    EXPECT_TRUE(LClient.Logged("Signal 15 received: the application ends.")) << LClient.Log();
    EXPECT_TRUE(LClient.Logged("Application.Run postcall.")) << LClient.Log();
    EXPECT_FALSE(fs::exists(App::Instance::LockFilePath()));
  }
}

// Under `ulimit -f` the log file soon takes no more: the write fails (its lines go to standard
// error) instead of the file-size signal ending the client.
TEST_F(ClientProcess, UnderAFileSizeLimitTheWriteFailsAndTheClientRunsOn) {
  TClientProcess LClient([] { ZT::LimitFileSizeInChild(1024); });
  ASSERT_TRUE(LClient.WaitFor([&] {
    const std::string& LErrors = LClient.Errors();
    return LErrors.find("(File too large); log entries go to standard error.") != std::string::npos &&
           LErrors.find(cReady) != std::string::npos;
  })) << LClient.Errors();
  LClient.Send(SIGTERM);
  EXPECT_TRUE(LClient.EndsWith(App::Result::UserEnded)) << LClient.Errors();
  EXPECT_NE(LClient.Errors().find("Signal 15 received: the application ends."), std::string::npos)
      << LClient.Errors();
}

// In the child: the file modes hold for it as for a user's program, also when the tests run as
// root (which writes into any folder): the folder-override powers leave its bounding set, so
// that the program does not get them back when it starts.
void WithoutFolderOverride() {
  ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
  ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
  __user_cap_header_struct LHeader{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct LData[2] = {};
  if (::syscall(SYS_capget, &LHeader, LData) != 0) return;
  LData[0].inheritable = LData[1].inheritable = 0;
  ::syscall(SYS_capset, &LHeader, LData);
}

TEST_F(ClientProcess, OnAReadOnlySettingsFolderASecondClientIsStillToldAndKeptOut) {
  const std::string LFolder = std::getenv("ZEL_SETTINGS_DIR");
  fs::permissions(LFolder, fs::perms::owner_read | fs::perms::owner_exec);
  {
    QProcess LProbe;
    LProbe.setChildProcessModifier(WithoutFolderOverride);
    LProbe.start("sh", {"-c", "touch \"$0/probe\" 2>/dev/null", QString::fromStdString(LFolder)});
    ASSERT_TRUE(LProbe.waitForFinished(30000));
    if (LProbe.exitCode() == 0) GTEST_SKIP() << "a program started here writes into a read-only folder";
  }
  const std::string LRuntimeLock = App::Instance::RuntimeLockPath();
  ASSERT_FALSE(LRuntimeLock.empty());

  TClientProcess LFirst(WithoutFolderOverride);
  const std::string LSaid = "[ERROR] [Application] Lock file \"" + App::Instance::LockFilePath() +
                            "\" cannot be made: no permission to make it. Another client for this settings folder "
                            "is kept out with \"" +
                            LRuntimeLock + "\".";
  ASSERT_TRUE(LFirst.WaitFor([&] { return LFirst.Logged(LSaid) && LFirst.Logged(cReady); }))
      << LFirst.Errors() << LFirst.Log();
  EXPECT_EQ(fs::status(LRuntimeLock).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  TClientProcess LSecond(WithoutFolderOverride);
  EXPECT_TRUE(LSecond.WaitFor([&] {
    return LSecond.Errors().find(App::Instance::AlreadyRunningText) != std::string::npos;
  })) << LSecond.Errors();
  LSecond.Send(SIGTERM);
  EXPECT_TRUE(LSecond.EndsWith(App::Result::AlreadyRunning)) << LSecond.Errors();
  EXPECT_EQ(LSecond.Log(), "") << "the second client wrote a log";

  ASSERT_TRUE(LFirst.Running()) << LFirst.Errors();
  LFirst.Send(SIGTERM);
  EXPECT_TRUE(LFirst.EndsWith(App::Result::UserEnded)) << LFirst.Errors();
  EXPECT_FALSE(fs::exists(LRuntimeLock));
  fs::permissions(LFolder, fs::perms::owner_all);
}

}  // namespace
}  // namespace ZEL

#endif
