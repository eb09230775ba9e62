/*
 * Packs the log folder into a zip archive in the documents folder. Make first copies the logs into
 * a snapshot folder, so the archive is read from a fixed copy rather than from files that may
 * still be written. It then lists the snapshot's regular files sorted by entry name and deflates
 * each into the archive. The snapshot, the archive and every copied file are made readable by the
 * owner only. Each failure is thrown as EInOutError. A partly written archive is closed before the
 * error goes on.
 */
#include "ZEL.LogsArchive.h"

#include "ZEL.Files.h"
#include "ZEL.LogsPipe.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QFile>

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZEL::LogsArchive {

namespace {

namespace fs = std::filesystem;

ILogWriter& Log() { return LogsPipe::ZELLog(); }

// The "True" or "False" text written into debug lines.
const char* BoolText(bool AValue) { return AValue ? "True" : "False"; }

QString QPath(const fs::path& APath) { return QString::fromStdString(APath.string()); }

// Copies the folder's regular files and subfolders; links are left out. The copy, as the log
// itself, is the user's alone: folders 0700, files 0600.
void CopyFolder(const fs::path& AFrom, const fs::path& ATo) {
  if (!Files::MakePrivateFolders(ATo.string()))
    throw EInOutError(fmt::format("Cannot make the folder \"{}\": {}", ATo.string(), std::strerror(errno)));
  for (const fs::directory_entry& LEntry : fs::directory_iterator(AFrom)) {
    // symlink_status keeps links from being followed, so links are neither copied nor descended
    // into.
    const fs::file_status LStatus = LEntry.symlink_status();
    const fs::path LTarget = ATo / LEntry.path().filename();
    if (fs::is_directory(LStatus))
      CopyFolder(LEntry.path(), LTarget);
    else if (fs::is_regular_file(LStatus)) {
      fs::copy_file(LEntry.path(), LTarget, fs::copy_options::overwrite_existing);
      // The copied file is set to 0600 whatever mode the original had.
      fs::permissions(LTarget, fs::perms::owner_read | fs::perms::owner_write);
    }
  }
}

// Every regular file below AFolder with its entry name (relative, '/'-separated), sorted.
std::vector<std::pair<fs::path, std::string>> FilesOf(const fs::path& AFolder) {
  std::vector<std::pair<fs::path, std::string>> LFiles;
  // Directory links are not followed by default, and the regular-file test skips links to files.
  for (auto LIt = fs::recursive_directory_iterator(AFolder); LIt != fs::recursive_directory_iterator(); ++LIt) {
    if (!fs::is_regular_file(LIt->symlink_status())) continue;
    const std::string LName = LIt->path().lexically_relative(AFolder).generic_string();
    // A name that leaves the folder would unpack outside it.
    if (LName.empty() || LName.rfind("..", 0) == 0 || fs::path(LName).is_absolute()) {
      Log().WarnFmt(cLogTag, "Log file \"{}\" left out: no path inside the folder.", LIt->path().string());
      continue;
    }
    LFiles.emplace_back(LIt->path(), LName);
  }
  // Sorted by entry name, so the archive's order does not depend on how the folder happens to
  // list.
  std::sort(LFiles.begin(), LFiles.end(), [](const auto& A, const auto& B) { return A.second < B.second; });
  return LFiles;
}

// Makes the (empty) archive file for the user alone; an existing one is emptied and made so.
void MakePrivateFile(const std::string& APath) {
  // The 0600 mode applies only when the file is created; fchmod also sets it on a file that
  // already existed.
  const int LFd = ::open(APath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (LFd < 0 || ::fchmod(LFd, 0600) != 0) {
    // errno is saved first because close could change it.
    const int LErrno = errno;
    if (LFd >= 0) ::close(LFd);
    throw EInOutError(fmt::format("Cannot create \"{}\": {}", APath, std::strerror(LErrno)));
  }
  ::close(LFd);
}

// Copies the file in 64 KiB chunks into one deflated entry; a short write closes the entry and
// throws.
void AddFile(QuaZip& AZip, const fs::path& AFile, const std::string& AName) {
  QFile LIn(QPath(AFile));
  if (!LIn.open(QIODevice::ReadOnly))
    throw EInOutError(fmt::format("Cannot read \"{}\": {}", AFile.string(), LIn.errorString().toStdString()));
  QuaZipFile LOut(&AZip);
  if (!LOut.open(QIODevice::WriteOnly, QuaZipNewInfo(QString::fromStdString(AName), QPath(AFile)), nullptr, 0,
                 Z_DEFLATED, Z_DEFAULT_COMPRESSION))
    throw EInOutError(fmt::format("Cannot add \"{}\" to the archive (error {}).", AName, LOut.getZipError()));
  char LBuffer[64 * 1024];
  for (qint64 LRead; (LRead = LIn.read(LBuffer, sizeof LBuffer)) > 0;) {
    if (LOut.write(LBuffer, LRead) != LRead) {
      LOut.close();
      throw EInOutError(fmt::format("Cannot write \"{}\" into the archive.", AName));
    }
  }
  // A read error ends the loop just as the end of the file does, so it is checked after the entry
  // is closed.
  const bool LReadFailed = LIn.error() != QFileDevice::NoError;
  LOut.close();
  if (LReadFailed)
    throw EInOutError(fmt::format("Cannot read \"{}\": {}", AFile.string(), LIn.errorString().toStdString()));
  // Errors from closing the entry show up only here.
  if (LOut.getZipError() != 0)
    throw EInOutError(fmt::format("Cannot write \"{}\" into the archive (error {}).", AName, LOut.getZipError()));
}

}  // namespace

// Day, month and year, then hour, minute and second, each zero-padded. Two archives made in the
// same second share a name, and the later one empties and replaces the earlier.
std::string ArchiveFileName(Time::TInstant ANow) {
  const Time::TLocalTime L = Time::ToLocal(ANow);
  return fmt::format("ZELLogs_{:02}{:02}{:04}_{:02}{:02}{:02}.zip", L.Day, L.Month, L.Year, L.Hour, L.Minute,
                     L.Second);
}

TArchive Make(const std::string& ADocumentsFolder, const std::string& ALogsFolder, Time::TInstant ANow) {
  const fs::path LDocuments(ADocumentsFolder);
  TArchive LResult;
  LResult.Path = (LDocuments / ArchiveFileName(ANow)).string();
  Log().InfoFmt(cLogTag, "Log arch file: {} ", LResult.Path);

  const fs::path LSnapshot = LDocuments / "ZELLogsSnapshot";
  // symlink_status makes a dangling link count as existing, so it is removed too.
  const bool LExists = fs::exists(fs::symlink_status(LSnapshot));
  Log().DebugFmt(cLogTag, "LLogsSnapshot path: {} Exists: {} ", LSnapshot.string(), BoolText(LExists));
  if (LExists) {
    Log().Debug(cLogTag, "Deleting existing snapshot copy...");
    // The old snapshot is removed whole, so log files deleted since the last run are not packed
    // again.
    fs::remove_all(LSnapshot);
    Log().Debug(cLogTag, "Deleting existing snapshot copy... done.");
  }
  Log().Debug(cLogTag, "Making logs snapshot...");
  CopyFolder(fs::path(ALogsFolder), LSnapshot);
  Log().Debug(cLogTag, "Making logs snapshot... done.");

  Log().DebugFmt(cLogTag, "Opening zip \"{}\" to write...", LResult.Path);
  // The file is made owner-only before QuaZip opens it; opening it again for writing keeps those
  // permissions.
  MakePrivateFile(LResult.Path);
  QuaZip LZip(QString::fromStdString(LResult.Path));
  if (!LZip.open(QuaZip::mdCreate))
    throw EInOutError(fmt::format("Cannot create \"{}\" (error {}).", LResult.Path, LZip.getZipError()));
  Log().DebugFmt(cLogTag, "Opening zip \"{}\" to write... done.", LResult.Path);
  try {
    const auto LFiles = FilesOf(LSnapshot);
    Log().Debug(cLogTag, "LLogsSnapshot files count: " + std::to_string(LFiles.size()));
    for (const auto& [LFile, LName] : LFiles) {
      Log().Debug(cLogTag, "Log file: " + LFile.string());
      AddFile(LZip, LFile, LName);
      ++LResult.Files;
    }
    Log().Debug(cLogTag, "Adding files to zip... done.");
  } catch (...) {
    LZip.close();
    throw;
  }
  LZip.close();
  // Errors while closing the archive surface only here.
  if (LZip.getZipError() != 0)
    throw EInOutError(fmt::format("Cannot finish \"{}\" (error {}).", LResult.Path, LZip.getZipError()));
  Log().Debug(cLogTag, "Archive is done.");
  Log().DebugFmt(cLogTag, "Logs archive path: \"{}\" Exists: {} ", LResult.Path, BoolText(fs::exists(LResult.Path)));
  return LResult;
}

}  // namespace ZEL::LogsArchive
