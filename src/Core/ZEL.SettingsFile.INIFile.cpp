/*
 * Keeps the program's settings in an INI file held in memory and written back to disk. The file
 * lies in the folder named by ZEL_SETTINGS_DIR, or in the user's documents folder when that
 * variable is unset or empty. Every typed read and write goes through RunLocked, which takes the
 * barrier, works on the in-memory container, and releases the barrier through BarrierUnlock.
 * BarrierUnlock first writes the whole file with UpdateFile, so a read also rewrites the file.
 * HeldString reads without the barrier: under FCS, unless the calling thread already holds the
 * barrier.
 */
#include "ZEL.SettingsFile.INIFile.h"

#include "ZEL.LogsPipe.h"

#include <QDir>
#include <QStandardPaths>
#include <QString>

#include <cstdlib>

namespace ZEL::SettingsFile::INIFile {

std::string SettingsFolder() {
  // An empty variable counts as unset, so a ZEL_SETTINGS_DIR set to "" falls back to the documents
  // folder.
  if (const QByteArray dir = qgetenv("ZEL_SETTINGS_DIR"); !dir.isEmpty()) return dir.toStdString();
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
}

std::string SettingsFilePath() {
  // The name is converted from UTF-8 with its explicit size, so SettingsFileName needs no
  // terminating null.
  return QDir(QString::fromStdString(SettingsFolder()))
      .filePath(QString::fromUtf8(SettingsFileName.data(),
                                  static_cast<qsizetype>(SettingsFileName.size())))
      .toStdString();
}

}  // namespace ZEL::SettingsFile::INIFile

namespace ZEL {

// The path is resolved once, at construction, so a later change of ZEL_SETTINGS_DIR does not move
// an existing object's file.
TZELSettingsFileIni::TZELSettingsFileIni()
    : TZELSettingsFileIni(SettingsFile::INIFile::SettingsFilePath()) {}

TZELSettingsFileIni::TZELSettingsFileIni(std::string AFileName) {
  FContainer = std::make_unique<TZELMemIniFile>(std::move(AFileName));
}

// The container is destroyed in the body, before any base-class destructor runs.
TZELSettingsFileIni::~TZELSettingsFileIni() { FContainer.reset(); }

void TZELSettingsFileIni::WriteContent() {
  // A thread that holds the barrier writes straight away without taking FCS.
  if (HeldByCallingThread()) {
    FContainer->UpdateFile();
    return;
  }
  // An unlock without a lock still writes, but never alongside a holder's change.
  std::lock_guard<std::mutex> guard(FCS);
  FContainer->UpdateFile();
}

// Writes before releasing, so the next holder finds the file already updated. Whether the write
// returns or throws, the base BarrierUnlock runs exactly once.
void TZELSettingsFileIni::BarrierUnlock() {
  try {
    WriteContent();
  } catch (...) {
    // A failed write must not leave the barrier taken: every later access would be refused.
    TZELThreadSafeObject::BarrierUnlock();
    throw;
  }
  TZELThreadSafeObject::BarrierUnlock();
}

// Whether the operation returns or throws, the barrier is released and the file written.
void TZELSettingsFileIni::RunLocked(const std::function<void(TZELMemIniFile&)>& AOperation) {
  BarrierLock();
  try {
    AOperation(*FContainer);
  } catch (...) {
    // The operation's own error is the one the caller gets.
    try {
      BarrierUnlock();
    } catch (const std::exception& E) {
      // A failure of that write is only logged, so it does not replace the operation's exception.
      ZEL::LogsPipe::ZELLog().ErrorFmt("TZELSettingsFileIni.BarrierUnlock", "{}: {}",
                                       ZEL::Exceptions::ClassNameOf(E), E.what());
    }
    throw;
  }
  BarrierUnlock();
}

std::string TZELSettingsFileIni::HeldString(std::string_view ACategory, std::string_view AParam,
                                            std::string_view ADefaultValue) {
  // A thread that holds the barrier reads the container directly, so this read does not wait on
  // FCS.
  if (HeldByCallingThread()) return FContainer->ReadString(ACategory, AParam, ADefaultValue);
  std::lock_guard<std::mutex> guard(FCS);
  return FContainer->ReadString(ACategory, AParam, ADefaultValue);
}

std::string TZELSettingsFileIni::ReadString(std::string_view ACategory, std::string_view AParam,
                                            std::string_view ADefaultValue) {
  std::string result;
  // The result is filled inside the locked operation and returned only after the barrier is
  // released and the file written.
  RunLocked([&](TZELMemIniFile& F) { result = F.ReadString(ACategory, AParam, ADefaultValue); });
  return result;
}

void TZELSettingsFileIni::WriteString(std::string_view ACategory, std::string_view AParam,
                                      std::string_view AValue) {
  RunLocked([&](TZELMemIniFile& F) { F.WriteString(ACategory, AParam, AValue); });
}

std::int32_t TZELSettingsFileIni::ReadInteger(std::string_view ACategory,
                                              std::string_view AParam,
                                              std::int32_t ADefaultValue) {
  std::int32_t result = ADefaultValue;
  RunLocked([&](TZELMemIniFile& F) { result = F.ReadInteger(ACategory, AParam, ADefaultValue); });
  return result;
}

void TZELSettingsFileIni::WriteInteger(std::string_view ACategory, std::string_view AParam,
                                       std::int32_t AValue) {
  RunLocked([&](TZELMemIniFile& F) { F.WriteInteger(ACategory, AParam, AValue); });
}

std::int64_t TZELSettingsFileIni::ReadInt64(std::string_view ACategory, std::string_view AParam,
                                            std::int64_t ADefaultValue) {
  std::int64_t result = ADefaultValue;
  RunLocked([&](TZELMemIniFile& F) { result = F.ReadInt64(ACategory, AParam, ADefaultValue); });
  return result;
}

void TZELSettingsFileIni::WriteInt64(std::string_view ACategory, std::string_view AParam,
                                     std::int64_t AValue) {
  RunLocked([&](TZELMemIniFile& F) { F.WriteInt64(ACategory, AParam, AValue); });
}

bool TZELSettingsFileIni::ReadBool(std::string_view ACategory, std::string_view AParam,
                                   bool ADefaultValue) {
  bool result = ADefaultValue;
  RunLocked([&](TZELMemIniFile& F) { result = F.ReadBool(ACategory, AParam, ADefaultValue); });
  return result;
}

void TZELSettingsFileIni::WriteBool(std::string_view ACategory, std::string_view AParam,
                                    bool AValue) {
  RunLocked([&](TZELMemIniFile& F) { F.WriteBool(ACategory, AParam, AValue); });
}

double TZELSettingsFileIni::ReadDouble(std::string_view ACategory, std::string_view AParam,
                                       double ADefaultValue) {
  double result = ADefaultValue;
  RunLocked([&](TZELMemIniFile& F) { result = F.ReadDouble(ACategory, AParam, ADefaultValue); });
  return result;
}

void TZELSettingsFileIni::WriteDouble(std::string_view ACategory, std::string_view AParam,
                                      double AValue) {
  RunLocked([&](TZELMemIniFile& F) { F.WriteDouble(ACategory, AParam, AValue); });
}

}  // namespace ZEL
