/*
 * Tests the logging pipeline from a single entry to the file. TPlatformLog::FormatLogItem turns an
 * entry into one line holding a local ISO time with its zone offset, the thread ID, the level, the
 * tag and the message. The message's extra lines are continuation-marked, and anything other
 * readers take as a line break is escaped. TLogWriter takes entries on the caller's thread and
 * writes them to the file from its own thread named "ZELLog". It can keep formatted entries as a
 * format string plus packed arguments that are rendered later, and it drains its queue on Flush
 * and Shutdown. Captures record entries at once, and standard error is used once the writer is
 * shut down or its folder cannot be made.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include <fmt/ranges.h>

#include "TestSupport.h"
#include "ZEL.LogsPipe.TestFiles.h"
#include "ZEL.LogsPipe.h"
#include "ZEL.PlatformLog.h"

using namespace std::chrono;
using ZEL::TLogType;

namespace {

// One row of the formatting table: the zone to set in TZ, the day, the entry's level, tag and
// message, and the whole line expected.
struct TLineCase {
  const char* Zone;
  sys_days Day;
  TLogType Type;
  const char* Tag;
  const char* Message;
  const char* Expected;
};

// Pattern for a line's time stamp: date, time with milliseconds, then Z or a signed hh:mm offset.
// It is used to cut off the part that changes from run to run.
const std::string cStamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))";

}  // namespace

TEST(LogsPipeLine, FormatsTimeThreadLevelTagAndMessage) {
  using namespace std::chrono_literals;
  // Each case adds 14:07:09.042 UTC to its day. Berlin in January is +01:00, giving 15:07; in July
  // it is +02:00, giving 16:07. St John's at -03:30 gives 10:37, and Kolkata at +05:30 gives
  // 19:37.
  const TLineCase cases[] = {
      {"UTC", 2024y / 3 / 5, TLogType::Info, "MQTTService", "Connected to broker.",
       "2024-03-05T14:07:09.042Z [TID 4711] [INFO] [MQTTService] Connected to broker."},
      {"Europe/Berlin", 2024y / 1 / 5, TLogType::Debug, "T", "m",
       "2024-01-05T15:07:09.042+01:00 [TID 4711] [DEBUG] [T] m"},
      {"Europe/Berlin", 2024y / 7 / 5, TLogType::Warning, "T", "m",
       "2024-07-05T16:07:09.042+02:00 [TID 4711] [WARNING] [T] m"},
      {"America/St_Johns", 2024y / 1 / 5, TLogType::Error, "T", "m",
       "2024-01-05T10:37:09.042-03:30 [TID 4711] [ERROR] [T] m"},
      {"Asia/Kolkata", 2024y / 12 / 31, TLogType::Fatal, "T", "m",
       "2024-12-31T19:37:09.042+05:30 [TID 4711] [FATAL] [T] m"},
      // Empty texts keep their brackets; a message of several lines goes on in marked lines.
      {"UTC", 2024y / 3 / 5, TLogType::Info, "", "", "2024-03-05T14:07:09.042Z [TID 4711] [INFO] [] "},
      {"UTC", 2024y / 3 / 5, TLogType::Info, "Exception", "first\nsecond",
       "2024-03-05T14:07:09.042Z [TID 4711] [INFO] [Exception] first\r\n  | second"},
  };
  for (const auto& c : cases) {
    // TZ is set per case, so the local time and offset in the line follow that zone.
    ZEL::Test::TScopedEnv tz("TZ", c.Zone);
    ZEL::TLogItem item;
    item.LogType = c.Type;
    item.Tag = c.Tag;
    item.Message = c.Message;
    item.TimeStamp = system_clock::time_point(c.Day) + 14h + 7min + 9s + 42ms;
    item.ThreadID = 4711;
    EXPECT_EQ(ZEL::TPlatformLog::FormatLogItem(item, true), c.Expected) << c.Zone;
    // The same case is run with the second argument set to false and must give the same line.
    EXPECT_EQ(ZEL::TPlatformLog::FormatLogItem(item, false), c.Expected) << "the flag changes nothing";
  }
}

// Messages carry text from outside (payloads, answers, server messages): whatever it holds,
// no line of the file after an entry's first may read as an entry. A line break goes on in a
// line marked as a continuation, so that the program's own messages of several lines stay
// readable; what other readers take for a line break is escaped.
TEST(LogsPipeLine, TextFromOutsideNeverStartsALine) {
  // A complete entry line hidden in a message; if it ever began a line of the output, a reader
  // would take it for a real entry.
  const std::string forged = "2026-01-01T00:00:00.000Z [TID 1] [INFO] [Auth] injected line";
  const struct {
    const char* Name;
    std::string Tag, Message, Written;
  } cases[] = {
      {"CR LF", "T", "payload\r\n" + forged, "[T] payload\r\n  | " + forged},
      {"CR LF, then text before the stamp", "T", "x\r\nFAKE " + forged, "[T] x\r\n  | FAKE " + forged},
      {"LF", "T", "payload\n" + forged, "[T] payload\r\n  | " + forged},
      {"every line of several", "T", "a\nb\r\n\nc", "[T] a\r\n  | b\r\n  | \r\n  | c"},
      {"a lone CR", "T", "payload\r" + forged, "[T] payload\\x0D" + forged},
      {"a continuation marker of its own", "T", "x\n  | " + forged, "[T] x\r\n  |   | " + forged},
      {"U+2028", "T", "payload\xE2\x80\xA8" + forged, "[T] payload\\u2028" + forged},
      {"U+2029", "T", "payload\xE2\x80\xA9" + forged, "[T] payload\\u2029" + forged},
      {"U+0085", "T", "payload\xC2\x85" + forged, "[T] payload\\u0085" + forged},
      {"other characters of the same lead bytes", "T", "\xC2\xA0\xE2\x80\x94\xE2\x82\xAC",
       "[T] \xC2\xA0\xE2\x80\x94\xE2\x82\xAC"},
      {"a lead byte at the end", "T", "cut \xE2\x80", "[T] cut \xE2\x80"},
      {"vertical tab and form feed", "T", "a\vb\fc", "[T] a\\x0Bb\\x0Cc"},
      {"tab stays", "T", "a\tb", "[T] a\tb"},
      {"a line break in the tag", "T\r\nX", "m", "[T\\x0D\\x0AX] m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ZEL::TLogItem item;
    item.LogType = TLogType::Warning;
    item.Tag = c.Tag;
    item.Message = c.Message;
    item.ThreadID = 7;
    const std::string line = ZEL::TPlatformLog::FormatLogItem(item, true);
    const std::string head = " [TID 7] [WARNING] ";
    const auto at = line.find(head);
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_EQ(line.substr(at + head.size()), c.Written);
    // Each line break of the line is CR LF, and what follows it is marked.
    for (std::size_t i = line.find_first_of("\r\n"); i != std::string::npos; i = line.find_first_of("\r\n", i + 2)) {
      ASSERT_EQ(line.compare(i, 2, "\r\n"), 0) << line;
      // After each break there must be the continuation marker, so no line but the first can start
      // with a stamp.
      EXPECT_EQ(line.compare(i + 2, ZEL::TPlatformLog::cContinuation.size(), ZEL::TPlatformLog::cContinuation), 0)
          << line;
    }
  }
}

class LogsPipeWriter : public ::testing::Test {
protected:
  std::string FFolder = ZEL::Test::NewTempFolder("logs");
  std::string File00() const { return FFolder + "/Mod.00..txt"; }
};

TEST_F(LogsPipeWriter, WritesEachEntryAsOneLineWithTheCallersThread) {
  {
    // The writer lives only inside this block. The file is read after the writer is destroyed.
    ZEL::TLogWriter writer(FFolder, "Mod", 4000 * 1024, 30);
    writer.Info("MQTTService", "Connected to broker.");
    writer.InfoFmt("TZELRESTService.GetEvents", "Service request({}) sent.", "abc");
    writer.Warn("", "");
    writer.Fatal("Exception", "line1\nline2");
    writer.Debug("Next", "100% {braces} stay");
    writer.Error("T", "an error");
    writer.Flush();
    EXPECT_TRUE(writer.WritesToFiles());
  }
  const auto lines = ZEL::Test::LogFileLines(File00());
  ASSERT_EQ(lines.size(), 7u);
  // Entries are written by the writer's own thread, yet each line must carry the ID of the thread
  // that made the entry, which is this one.
  const std::string tid = "[TID " + std::to_string(gettid()) + "] ";
  const std::string expected[] = {
      tid + "[INFO] [MQTTService] Connected to broker.",
      tid + "[INFO] [TZELRESTService.GetEvents] Service request(abc) sent.",
      tid + "[WARNING] [] ",
      tid + "[FATAL] [Exception] line1",
      "  | line2",  // the message's second line, marked
      tid + "[DEBUG] [Next] 100% {braces} stay",
      tid + "[ERROR] [T] an error",
  };
  const std::regex stamp(cStamp + " ");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == 4) {
      EXPECT_EQ(lines[i], expected[i]);
      continue;
    }
    std::smatch m;
    // match_continuous anchors the stamp at the line's start; its match length is then cut off
    // before comparing the rest.
    ASSERT_TRUE(std::regex_search(lines[i], m, stamp, std::regex_constants::match_continuous)) << lines[i];
    EXPECT_EQ(lines[i].substr(m.length()), expected[i]);
  }
}

namespace {

// Keeps each formatted entry as the log writer's queue does (format string and packed
// arguments) and makes its text only when asked, after the caller's arguments are gone.
class TLaterWriter final : public ZEL::ILogWriter {
public:
  void Log(TLogType, std::string_view, std::string_view AMessage) override {
    // Plain Log calls keep their text at once; a null Render marks an entry whose text needs no
    // later step.
    FEntries.push_back({std::string(AMessage), {}, {}, nullptr});
  }
  // The texts, the deferred ones made now.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& e : FEntries) {
      if (!e.Render) {
        out.push_back(e.Text);
        continue;
      }
      fmt::memory_buffer buf;
      // Renders from the entry's own copies of the format string and packed argument bytes, so
      // nothing here reads the caller's variables.
      e.Render(buf, e.Format, e.Args.data());
      out.push_back(fmt::to_string(buf));
    }
    return out;
  }
  bool Deferred(std::size_t AIndex) const { return FEntries.at(AIndex).Render != nullptr; }

protected:
  void LogDeferred(TLogType, std::string_view, const ZEL::LogsPipe::TDeferredFmt& AMessage) override {
    // The argument buffer is sized to ArgsSize and prefilled with 0x7F. PackArgs returns the end
    // of what it wrote, which must be exactly the end of this buffer.
    TEntry e{{}, std::string(AMessage.Format.data(), AMessage.Format.size()), std::string(AMessage.ArgsSize, '\x7F'),
             AMessage.Render};
    const char* end = AMessage.PackArgs(AMessage.Args, e.Args.data());
    EXPECT_EQ(end, e.Args.data() + e.Args.size()) << "packed as many bytes as announced: " << e.Format;
    FEntries.push_back(std::move(e));
  }

private:
  struct TEntry {
    std::string Text, Format, Args;
    void (*Render)(fmt::memory_buffer&, fmt::string_view, const char*);
  };
  std::vector<TEntry> FEntries;
};

}  // namespace

TEST(LogsPipeDeferred, TextMadeLaterIsTheCallersTextEvenWhenItsSourcesAreGone) {
  TLaterWriter writer;
  std::vector<std::string> expected;
  {
    // Every source below dies or changes before the texts are made.
    std::string owned = "edge-6b1f2c";
    char buffer[32] = "a changing buffer";
    const char* cstr = buffer;
    std::string longText(5000, 'x');
    longText += "\xE2\x82\xAC end";
    const std::string_view view = owned;
    // A default string_view has no data pointer; it must still format as empty text.
    const std::string_view empty;  // no data at all
    void* address = &owned;
    const std::vector<int> items{1, 2, 3};

    writer.InfoFmt("T", "Service request({}) sent to {}.", owned, cstr);
    expected.push_back(fmt::format("Service request({}) sent to {}.", owned, cstr));
    writer.InfoFmt("T", "[{:>14}|{:<6}|{:^9}]", view, "lit", std::string("temp"));
    expected.push_back(fmt::format("[{:>14}|{:<6}|{:^9}]", view, "lit", std::string("temp")));
    writer.DebugFmt("T", "{} {:x} {:08.3f} {} {} {} {}", -7, 255u, 3.14159, true, 'c', static_cast<unsigned char>(200),
                    std::numeric_limits<std::int64_t>::min());
    expected.push_back(fmt::format("{} {:x} {:08.3f} {} {} {} {}", -7, 255u, 3.14159, true, 'c',
                                   static_cast<unsigned char>(200), std::numeric_limits<std::int64_t>::min()));
    writer.WarnFmt("T", "[{}][{}] {} {}", empty, std::string(), 1.5f, 2.25L);
    expected.push_back(fmt::format("[{}][{}] {} {}", empty, std::string(), 1.5f, 2.25L));
    writer.ErrorFmt("T", "{:p} {}", address, longText);
    expected.push_back(fmt::format("{:p} {}", address, longText));
    writer.FatalFmt("T", "no arguments, {{braces}} and 100%");
    expected.push_back(fmt::format("no arguments, {{braces}} and 100%"));
    // A view into the caller's data cannot wait: its text is made at once.
    writer.InfoFmt("T", "items {}", fmt::join(items, ","));
    expected.push_back("items 1,2,3");

    // Every source is changed or freed after its call; matching texts show the arguments were
    // copied when the entry was made.
    std::strcpy(buffer, "overwritten!");
    owned.assign(40, '?');
    longText.clear();
    longText.shrink_to_fit();
  }
  EXPECT_EQ(writer.Texts(), expected);
  // All entries but the last, the fmt::join one, must be kept deferred.
  for (std::size_t i = 0; i + 1 < expected.size(); ++i) EXPECT_TRUE(writer.Deferred(i)) << expected[i];
  EXPECT_FALSE(writer.Deferred(expected.size() - 1));
}

TEST_F(LogsPipeWriter, FormattedEntriesReachTheFileAsTheCallerFormattedThem) {
  std::vector<std::string> expected;
  {
    ZEL::TLogWriter writer(FFolder, "Mod", 4000 * 1024, 30);
    // 2000 entries, each id overwritten right after its call, so any late read of the caller's
    // string would show '#'.
    for (int i = 0; i < 2000; ++i) {
      std::string id = fmt::format("edge-{:04}", i);
      writer.InfoFmt("MQTTService", "Recognized type = {} for {} ({:.2f})", i % 7, id, i / 3.0);
      expected.push_back(fmt::format("Recognized type = {} for {} ({:.2f})", i % 7, id, i / 3.0));
      id.assign(id.size(), '#');  // gone before the writer gets to it, most likely
    }
    writer.Flush();  // not a shutdown: Flush alone must find every line in the file
    const auto lines = ZEL::Test::LogFileLines(File00());
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
      ASSERT_TRUE(lines[i].ends_with("[INFO] [MQTTService] " + expected[i])) << lines[i];
  }
}

TEST_F(LogsPipeWriter, ShutdownWritesEveryQueuedEntry) {
  constexpr int cEntries = 30000;  // several times what the queue holds: callers wait for room
  {
    ZEL::TLogWriter writer(FFolder, "Mod", 64 * 1024 * 1024, 30);
    for (int i = 0; i < cEntries; ++i) writer.DebugFmt("Q", "entry {}", i);
    writer.Shutdown();
    // A zero timeout returns true only because Shutdown already left nothing queued.
    EXPECT_TRUE(writer.Flush(milliseconds(0))) << "nothing left to wait for";
  }
  const auto lines = ZEL::Test::LogFileLines(File00());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(cEntries));
  for (int i = 0; i < cEntries; ++i) ASSERT_TRUE(lines[i].ends_with(fmt::format("[Q] entry {}", i))) << lines[i];
}

TEST_F(LogsPipeWriter, TheWriterThreadIsNamedAndEndsWithShutdown) {
  // Counts this process's threads named "ZELLog" by reading each task's comm file under
  // /proc/self/task.
  const auto named = [] {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::string name;
      std::getline(std::ifstream(task.path() / "comm"), name);
      count += name == "ZELLog";
    }
    return count;
  };
  const int before = named();  // the process writer may be running too
  ZEL::TLogWriter writer(FFolder, "Mod", 4000 * 1024, 30);
  writer.Info("T", "x");
  writer.Flush();
  // One more thread while this writer runs; Shutdown must end it.
  EXPECT_EQ(named(), before + 1);
  writer.Shutdown();
  EXPECT_EQ(named(), before);
}

TEST_F(LogsPipeWriter, CaptureRecordsAtOnceOnTheCallersThread) {
  ZEL::TLogWriter writer(FFolder, "Mod", 4000 * 1024, 30);
  // Logged before the capture exists, so it must not be recorded.
  writer.Info("Before", "not seen");
  ZEL::LogsPipe::TLogCapture capture;
  writer.ErrorFmt("TZELEdgeService.Find", "Edge {} not found", "E1");
  writer.Debug("Other", "x");
  const auto all = capture.Entries();  // no flush: recorded as the entry was made
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].Type, TLogType::Error);
  EXPECT_EQ(all[0].Message, "Edge E1 not found");
  ASSERT_EQ(capture.WithTag("Other").size(), 1u);
  // Clear empties the capture while it keeps recording.
  capture.Clear();
  EXPECT_TRUE(capture.Entries().empty());
}

TEST_F(LogsPipeWriter, AfterShutdownEntriesGoToStandardError) {
  ZEL::TLogWriter writer(FFolder, "Mod", 4000 * 1024, 30);
  writer.Info("T", "before");
  writer.Shutdown();  // drains: "before" is in the file without a Flush
  testing::internal::CaptureStderr();
  // After Shutdown, both plain and formatted entries are written to standard error, and Flush
  // still returns true within its timeout.
  writer.Info("T", "after");
  writer.WarnFmt("T", "after {} with {}", 2, std::string("arguments"));
  EXPECT_TRUE(writer.Flush(milliseconds(100)));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[INFO] [T] after\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[WARNING] [T] after 2 with arguments\n"), std::string::npos) << err;
  const auto lines = ZEL::Test::LogFileLines(File00());
  // The file holds only the entry made before Shutdown.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[T] before"), std::string::npos);
}

TEST_F(LogsPipeWriter, FolderThatCannotBeMadeLeavesTheProgramLoggingToStandardError) {
  // A regular file at "blocker" means the folder blocker/ZELLogs cannot be made.
  std::ofstream(FFolder + "/blocker") << "a file where the folder should be";
  testing::internal::CaptureStderr();
  {
    ZEL::TLogWriter writer(FFolder + "/blocker/ZELLogs", "Mod", 4000 * 1024, 30);
    EXPECT_FALSE(writer.WritesToFiles());
    writer.Info("T", "first");
    writer.Info("T", "second");
    writer.Flush();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string why = "ZELLog: cannot make the log folder \"" + FFolder + "/blocker/ZELLogs\"";
  const auto at = err.find(why);
  ASSERT_NE(at, std::string::npos) << err;
  // The failure is told once, although two entries then went to standard error.
  EXPECT_EQ(err.find("ZELLog:", at + 1), std::string::npos) << "said once";
  EXPECT_NE(err.find("[INFO] [T] first\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[INFO] [T] second\n"), std::string::npos) << err;
}

TEST(LogsPipe, LogsPathIsTheUserDataFolderOrTheOverride) {
  {
    ZEL::Test::TScopedEnv noOverride("ZEL_LOGS_DIR", nullptr);
    // The default folder is ZELLogs under XDG_DATA_HOME, which the test environment must set;
    // LogsPath also makes that folder.
    const std::string expected = std::string(std::getenv("XDG_DATA_HOME")) + "/ZELLogs";
    EXPECT_EQ(ZEL::LogsPipe::LogsPath(), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
  }
  const std::string base = ZEL::Test::NewTempFolder("logspath");
  // The override has a trailing slash and parents that do not exist yet.
  ZEL::Test::TScopedEnv over("ZEL_LOGS_DIR", (base + "/a/b/").c_str());
  EXPECT_EQ(ZEL::LogsPipe::LogsPath(), base + "/a/b") << "no trailing delimiter";
  EXPECT_TRUE(std::filesystem::is_directory(base + "/a/b")) << "made with its parents";
}

TEST(LogsPipe, TheProcessWriterWritesTheProgramsFile00) {
  ZEL::LogsPipe::ZELLog().Info("Application", "Application startup sequence....");
  ZEL::LogsPipe::Flush();
  // The module name is the test program's own name, which also names its log files.
  EXPECT_EQ(ZEL::LogsPipe::ModuleName(), "zel_core_tests");
  ZEL::Test::TScopedEnv noOverride("ZEL_LOGS_DIR", nullptr);
  const std::string file = ZEL::LogsPipe::LogsPath() + "/zel_core_tests.00..txt";
  EXPECT_NE(ZEL::Test::LogFileText(file).find("[INFO] [Application] Application startup sequence....\r\n"),
            std::string::npos);
}
