// The crash handler of the test programs, met in a probe program that crashes in each way.
// A stand-in gdb on its PATH shows the signal state gdb is started with and holds the report
// open while a thread of the probe maps the faulting page again, or crashes too.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "TestSupport.h"

namespace ZEL::Test {
const char* BuiltCrashProbe();  // generated beside the test program; ZEL_CRASH_PROBE calls it
}

namespace {

std::size_t Count(const std::string& AText, const std::string& APart) {
  std::size_t n = 0;
  for (std::size_t at = AText.find(APart); at != std::string::npos; at = AText.find(APart, at + 1)) ++n;
  return n;
}

struct TCrash {
  const char* How;     // the probe's argument
  bool StandInGdb;     // else no gdb on the PATH: the crashing thread's own stack
  int Signal;          // the death, where nothing else handles the signal
  bool SanitizerNext;  // under AddressSanitizer its handler was there before ours
  const char* Printed;
};

TEST(CrashStacks, AReportedCrashAlwaysEndsTheProgramPromptly) {
  const TCrash crashes[] = {
      {"mapped-again-during-report", true, SIGSEGV, true, ""},
      {"second-crash-during-report", true, SIGSEGV, true, ""},
      {"previous-handler-maps-again", true, SIGSEGV, false, "previous handler: page mapped again\n"},
      {"signals-blocked-and-ignored", true, SIGSEGV, true, ""},
      {"abort", true, SIGABRT, false, ""},
      {"fault", false, SIGSEGV, true, "The crashing thread's own stack:"},
  };
  const std::string standIn = ZEL::Test::NewTempFolder("standin");
  ASSERT_EQ(::symlink(ZEL_CRASH_PROBE, (standIn + "/gdb").c_str()), 0);
  const std::string noGdb = ZEL::Test::NewTempFolder("nogdb");
  const char* path = std::getenv("PATH");

  for (const TCrash& crash : crashes) {
#if defined(__SANITIZE_THREAD__)
    if (crash.Signal != SIGABRT) continue;  // it reports faults itself
#endif
    SCOPED_TRACE(crash.How);
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", QString::fromStdString(crash.StandInGdb ? standIn + ":" + (path ? path : "/usr/bin") : noGdb));
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(ZEL_CRASH_PROBE, {crash.How});
    // Only a safety net: a crash that hangs waits far longer.
    const bool ended = probe.waitForFinished(60'000);
    if (!ended) {
      probe.kill();
      probe.waitForFinished();
    }
    const std::string out = probe.readAll().toStdString();
    if (!ended) {
      ADD_FAILURE() << "the program did not end:\n" << out;
      continue;
    }
    EXPECT_EQ(Count(out, "*** End of the stacks. ***"), 1u) << out;
    EXPECT_EQ(Count(out, "ran on after the fault"), 0u) << out;
    if (*crash.Printed) {
      EXPECT_EQ(Count(out, crash.Printed), 1u) << out;
    }
    if (crash.StandInGdb) {  // gdb starts with nothing blocked or ignored, whatever the crash held
      EXPECT_NE(out.find("stand-in gdb SigBlk:\t0000000000000000\n"), std::string::npos) << out;
      EXPECT_NE(out.find("stand-in gdb SigIgn:\t0000000000000000\n"), std::string::npos) << out;
    }
#if defined(__SANITIZE_ADDRESS__)
    if (crash.SanitizerNext) {
      // Its report, from our handler, still names the fault's own frame.
      EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << out;
      EXPECT_NE(probe.exitCode(), 0) << out;
      EXPECT_NE(out.find("ERROR: AddressSanitizer: SEGV"), std::string::npos) << out;
      if (crash.StandInGdb) {
        EXPECT_NE(out.find(" in TouchGuardedPage"), std::string::npos) << out;
      }
      continue;
    }
#endif
    EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit) << out;
    EXPECT_EQ(probe.exitCode(), crash.Signal) << out;
  }
}

}  // namespace
