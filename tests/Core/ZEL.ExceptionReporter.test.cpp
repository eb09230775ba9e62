/*
 * Tests that an exception caught by ExceptionReporter::Guarded reaches the log as one Fatal entry
 * tagged "Exception". The entry's message names the exception type and its text, then where it was
 * caught, then a numbered call stack. A TLogCapture taken on the caller's thread sees the entry at
 * once, and after a flush the same entry is in the program's file 00, where the message's further
 * lines are continuation-marked. Further cases cover standard and non-class exceptions, the stack
 * depth limit, and std::terminate after Install writing a report before the process aborts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "TestSupport.h"
#include "ZEL.Exceptions.h"
#include "ZEL.ExceptionReporter.h"
#include "ZEL.LogsPipe.TestFiles.h"
#include "ZEL.LogsPipe.h"

namespace ZEL {
// A test-only exception type derived from EZELException, so the report's first line has a known
// type name.
ZEL_DECLARE_EXCEPTION(EReportedInTests, EZELException)
}

namespace {

void ThrowOurs() { throw ZEL::EReportedInTests("boom at the edge"); }

}  // namespace

TEST(ExceptionReporter, ReportReachesTheLogAtFatalWithTagException) {
  ZEL::LogsPipe::ZELLog();  // the writer and its report listener exist from the first use
  ZEL::LogsPipe::TLogCapture capture;
  ZEL::ExceptionReporter::Guarded("pool task", [] { ThrowOurs(); });

  const auto reports = capture.WithTag("Exception");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Type, ZEL::TLogType::Fatal);
  const std::string& text = reports[0].Message;
  // rfind with position 0 is a prefix check: the message must start with these lines, because the
  // stack frames after "#00 " differ between builds.
  EXPECT_EQ(text.rfind("EReportedInTests: boom at the edge\nCaught at: pool task\nCall stack:\n#00 ", 0), 0u)
      << text;

  ZEL::LogsPipe::Flush();
  // Clears ZEL_LOGS_DIR for this scope, so LogsPath gives the default folder that the process
  // writer used for file 00.
  ZEL::Test::TScopedEnv noOverride("ZEL_LOGS_DIR", nullptr);
  const std::string file = ZEL::LogsPipe::LogsPath() + "/" + ZEL::LogsPipe::ModuleName() + ".00..txt";
  // The report's further lines are marked as the entry's own.
  EXPECT_NE(ZEL::Test::LogFileText(file).find("[FATAL] [Exception] EReportedInTests: boom at the edge\r\n  | Caught at: "
                                              "pool task\r\n  | Call stack:\r\n  | #00 "),
            std::string::npos);
}

TEST(ExceptionReporter, NamesExceptionsOfEveryKind) {
  ZEL::LogsPipe::ZELLog();
  const struct {
    void (*Throw)();
    const char* Head;
  } cases[] = {
      {[] { throw std::out_of_range("index 3"); }, "std::out_of_range: index 3\n"},
      {[] { throw 42; }, "int: \n"},
  };
  // A thrown int has no text, so its head is the type name, a colon and an empty message, as in
  // "int: \n".
  for (const auto& c : cases) {
    ZEL::LogsPipe::TLogCapture capture;
    ZEL::ExceptionReporter::Guarded("Qt event loop", c.Throw);
    const auto reports = capture.WithTag("Exception");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Message.rfind(c.Head, 0), 0u) << reports[0].Message;
  }
  ZEL::LogsPipe::TLogCapture capture;
  // A callable that throws nothing must leave no entry at all.
  ZEL::ExceptionReporter::Guarded("quiet", [] {});
  EXPECT_TRUE(capture.Entries().empty());
}

TEST(ExceptionReporter, StackTraceHasAtMostTheGivenDepth) {
  EXPECT_EQ(ZEL::ExceptionReporter::CaptureStackTrace(0), "");
  const std::string three = ZEL::ExceptionReporter::CaptureStackTrace(3);
  // A depth of 3 gives three lines, each ending in a line feed and numbered #00 to #02.
  EXPECT_EQ(std::count(three.begin(), three.end(), '\n'), 3);
  EXPECT_EQ(three.rfind("#00 ", 0), 0u);
  EXPECT_NE(three.find("\n#02 "), std::string::npos);
}

TEST(ExceptionReporterDeathTest, TerminateReportsIntoTheLogAndAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this body again from the start: it must take the parent's folder.
  const char* inherited = std::getenv("ZEL_TEST_TERMINATE_LOGS");
  // The parent makes a new folder and sets ZEL_TEST_TERMINATE_LOGS, so the re-run child finds the
  // variable and writes into the folder the parent reads afterwards.
  const std::string folder = inherited ? inherited : ZEL::Test::NewTempFolder("terminate");
  ZEL::Test::TScopedEnv mark("ZEL_TEST_TERMINATE_LOGS", folder.c_str());
  ZEL::Test::TScopedEnv logs("ZEL_LOGS_DIR", folder.c_str());
  EXPECT_DEATH(
      {
        ZEL::ExceptionReporter::Install(8);
        try {
          ThrowOurs();
        } catch (...) {
          std::terminate();
        }
      },
      "");
  const std::string text = ZEL::Test::LogFileText(folder + "/zel_core_tests.00..txt");
  EXPECT_NE(text.find("[FATAL] [Exception] EReportedInTests: boom at the edge\r\n  | Caught at: terminate\r\n"),
            std::string::npos)
      << text;
}
