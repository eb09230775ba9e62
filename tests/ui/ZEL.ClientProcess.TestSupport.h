#pragma once
// The program itself, started as a user starts it, with a log folder of its own (tests that
// hold the program's path in ZEL_CLIENT_PROGRAM only).

#include "TestSupport.h"
#include "Core/ZEL.LogsPipe.TestFiles.h"

#include <QDateTime>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <signal.h>
#include <sys/types.h>

#ifdef ZEL_CLIENT_PROGRAM

namespace ZEL::Test {

class TClientProcess {
public:
  // AInChild runs in the child before the program starts (async-signal-safe calls only).
  explicit TClientProcess(std::function<void()> AInChild = {}) {
    QProcessEnvironment LEnv = QProcessEnvironment::systemEnvironment();
    LEnv.insert("QT_QPA_PLATFORM", "offscreen");
    LEnv.insert("ZEL_LOGS_DIR", QString::fromStdString(Logs));
    Process.setProcessEnvironment(LEnv);
    if (AInChild) Process.setChildProcessModifier(AInChild);
    Process.start(ZEL_CLIENT_PROGRAM, {});
  }
  ~TClientProcess() {
    if (Process.state() == QProcess::NotRunning) return;
    Process.kill();
    Process.waitForFinished(30000);
  }
  TClientProcess(const TClientProcess&) = delete;
  TClientProcess& operator=(const TClientProcess&) = delete;

  // Its current log file, and the file's text.
  std::string LogPath() const {
    return Logs + "/" + std::filesystem::path(ZEL_CLIENT_PROGRAM).filename().string() + ".00..txt";
  }
  std::string Log() const { return LogFileText(LogPath()); }
  bool Logged(const std::string& AText) const { return Log().find(AText) != std::string::npos; }
  // From the first line that holds AFrom to the first one after it that holds ATo, by the
  // program's own time stamps: how long it took, whatever delayed the process around it.
  std::optional<std::chrono::milliseconds> LoggedBetween(const std::string& AFrom, const std::string& ATo) const {
    const auto LStamp = [](const std::string& ALine) {
      return QDateTime::fromString(QString::fromStdString(ALine.substr(0, ALine.find(' '))), Qt::ISODateWithMs);
    };
    std::optional<QDateTime> LFrom;
    for (const std::string& LLine : LogFileLines(LogPath())) {
      if (!LFrom) {
        if (LLine.find(AFrom) != std::string::npos) LFrom = LStamp(LLine);
      } else if (LLine.find(ATo) != std::string::npos) {
        const QDateTime LTo = LStamp(LLine);
        if (!LFrom->isValid() || !LTo.isValid()) return std::nullopt;
        return std::chrono::milliseconds(LFrom->msecsTo(LTo));
      }
    }
    return std::nullopt;
  }
  // Standard error so far.
  const std::string& Errors() {
    FErrors += Process.readAllStandardError().toStdString();
    return FErrors;
  }
  bool Running() const { return Process.state() == QProcess::Running; }
  // Waits until APredicate holds, or the program has ended; whether it holds.
  bool WaitFor(const std::function<bool()>& APredicate) {
    using namespace std::chrono_literals;
    return WaitUntil([&] { return APredicate() || Process.state() == QProcess::NotRunning; }, 120s) && APredicate();
  }
  void Send(int ASignal) { ASSERT_EQ(::kill(static_cast<pid_t>(Process.processId()), ASignal), 0); }
  // Whether the program ends by itself, not killed by a signal, with ACode.
  ::testing::AssertionResult EndsWith(int ACode) {
    if (!Process.waitForFinished(60000)) return ::testing::AssertionFailure() << "it did not end";
    if (Process.exitStatus() != QProcess::NormalExit)
      return ::testing::AssertionFailure() << "it was ended by a signal (" << Process.exitCode() << ")";
    if (Process.exitCode() != ACode) return ::testing::AssertionFailure() << "it ended with " << Process.exitCode();
    return ::testing::AssertionSuccess();
  }

  const std::string Logs = NewTempFolder("clientlogs");
  QProcess Process;

private:
  std::string FErrors;
};

}  // namespace ZEL::Test

#endif
