#include "ZEL.App.Instance.h"

#include "ZEL.App.Result.h"
#include "ZEL.App.Signals.h"
#include "ZEL.Dialogs.Follow.h"
#include "ZEL.Dialogs.h"
#include "ZEL.Files.h"
#include "ZEL.Forms.Startup.h"
#include "ZEL.LogsPipe.h"
#include "ZEL.SettingsFile.INIFile.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

namespace ZEL::App::Instance {

std::string LockFilePath() { return SettingsFile::INIFile::SettingsFilePath() + ".lock"; }

std::string RuntimeLockPath() {
  const QString LRuntime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (LRuntime.isEmpty()) return {};
  const QFileInfo LFolder(QString::fromStdString(SettingsFile::INIFile::SettingsFolder()));
  QString LKey = LFolder.canonicalFilePath();
  if (LKey.isEmpty()) LKey = QDir::cleanPath(LFolder.absoluteFilePath());
  const QByteArray LHash = QCryptographicHash::hash(LKey.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
  return QDir(LRuntime).filePath("ZELSettings." + QString::fromLatin1(LHash) + ".lock").toStdString();
}

namespace {

constexpr std::string_view cTag = "Application";

enum class TTake { Taken, Held, CannotMake };

// A lock file whose owner cannot be read (empty, or not what a client writes) that has not
// changed for this long. Younger, it may be one a starting client has made and not yet written.
bool IsAbandonedUnreadable(QLockFile& ALock, const QString& APath) {
  qint64 LPid = 0;
  QString LHost;
  QString LApp;
  if (ALock.getLockInfo(&LPid, &LHost, &LApp)) return false;
  const QFileInfo LInfo(APath);
  if (!LInfo.exists()) return false;
  const qint64 LAgeMs = LInfo.lastModified().msecsTo(QDateTime::currentDateTime());
  return std::abs(LAgeMs) > UnreadableLockAgeMs;
}

// The lock file names the host, the machine and its boot: made for the user alone.
bool TryLockPrivately(QLockFile& ALock) {
  const mode_t LOldMask = ::umask(077);
  const bool LTaken = ALock.tryLock(0);
  ::umask(LOldMask);
  return LTaken;
}

std::unique_ptr<QLockFile> MakeLock(const std::string& APath) {
  auto LLock = std::make_unique<QLockFile>(QString::fromStdString(APath));
  // Never stale by age: a client may run for weeks. A lock whose process is gone is stale.
  LLock->setStaleLockTime(0);
  return LLock;
}

TTake Take(QLockFile& ALock, const std::string& APath) {
  if (TryLockPrivately(ALock)) return TTake::Taken;
  // A crash between making and writing the lock, or a power loss, leaves one that names no
  // owner. The removal is refused while a running client holds the file.
  if (ALock.error() == QLockFile::LockFailedError && IsAbandonedUnreadable(ALock, QString::fromStdString(APath)) &&
      ALock.removeStaleLockFile() && TryLockPrivately(ALock))
    return TTake::Taken;
  return ALock.error() == QLockFile::LockFailedError ? TTake::Held : TTake::CannotMake;
}

const char* WhyNot(const QLockFile& ALock) {
  return ALock.error() == QLockFile::PermissionError ? "no permission to make it" : "it could not be made or written";
}

}  // namespace

std::unique_ptr<QLockFile> TakeLock() {
  // The folder is the user's alone, as the settings file in it.
  Files::MakePrivateFolders(SettingsFile::INIFile::SettingsFolder());
  const std::string LPath = LockFilePath();
  std::unique_ptr<QLockFile> LLock = MakeLock(LPath);
  const std::string LRuntimePath = RuntimeLockPath();
  switch (Take(*LLock, LPath)) {
    case TTake::Held: return nullptr;
    case TTake::Taken: {
      // A client that started while this folder took no file holds the runtime lock instead.
      if (LRuntimePath.empty()) return LLock;
      const std::unique_ptr<QLockFile> LRuntime = MakeLock(LRuntimePath);
      if (Take(*LRuntime, LRuntimePath) == TTake::Held) return nullptr;
      return LLock;
    }
    case TTake::CannotMake: break;
  }
  // Logged only once this client runs: a second one writes nothing into the first one's log.
  if (!LRuntimePath.empty()) {
    std::unique_ptr<QLockFile> LRuntime = MakeLock(LRuntimePath);
    switch (Take(*LRuntime, LRuntimePath)) {
      case TTake::Held: return nullptr;
      case TTake::Taken:
        LogsPipe::ZELLog().ErrorFmt(cTag,
                                    "Lock file \"{}\" cannot be made: {}. Another client for this settings folder "
                                    "is kept out with \"{}\".",
                                    LPath, WhyNot(*LLock), LRuntimePath);
        return LRuntime;
      case TTake::CannotMake: break;
    }
  }
  LogsPipe::ZELLog().ErrorFmt(
      cTag, "Lock file \"{}\" cannot be made: {}. A second client for this settings folder cannot be kept out.", LPath,
      WhyNot(*LLock));
  return LLock;
}

int TellAlreadyRunning() {
  std::fprintf(stderr, "%s\n", AlreadyRunningText);
  std::fflush(stderr);
  Signals::TEndOnSignals LSignals([](int) { QCoreApplication::exit(Result::AlreadyRunning); });
  // Shown once the loop runs, so that closing it can end the loop.
  QTimer::singleShot(0, qApp, [] {
    Dialogs::Dialogs().ShowMessage(nullptr, AlreadyRunningText, [] { QCoreApplication::exit(Result::AlreadyRunning); });
  });
  QApplication::exec();
  return Result::AlreadyRunning;
}

void TellUnguarded() {
  std::fprintf(stderr, "%s\n", UnguardedText);
  std::fflush(stderr);
  // The box waits for the start-up window: opened before it, on a desktop that does not place
  // windows, that window would cover the box.
  Dialogs::Follow::ShowMessageOnceShown(
      [](QWidget* AWindow) { return qobject_cast<TZELMainActivity*>(AWindow) != nullptr; }, UnguardedText);
}

}  // namespace ZEL::App::Instance
