#include "ZEL.PlatformLog.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>

#include "ZEL.Time.h"

namespace ZEL {

// No system log on the desktop.
void TPlatformLog::Debug(std::string_view, std::string_view) {}
void TPlatformLog::Info(std::string_view, std::string_view) {}
void TPlatformLog::Warning(std::string_view, std::string_view) {}
void TPlatformLog::Error(std::string_view, std::string_view) {}
void TPlatformLog::Fatal(std::string_view, std::string_view) {}
void TPlatformLog::Verbose(std::string_view, std::string_view) {}

std::string TPlatformLog::FormatLogItem(const TLogItem& AItem, bool /*ALongFormat*/) {
  std::string out;
  AppendLogItem(out, AItem);
  return out;
}

namespace {

// A control character other than tab would reach the file raw: a NUL ends the line for most
// readers, others move the cursor. Line breaks are handled apart (see AppendEscaped).
bool IsRawControl(unsigned char C) { return (C < 0x20 && C != '\t') || C == 0x7F; }

void AppendHex(std::string& AOut, unsigned char C) {
  static constexpr char digits[] = "0123456789ABCDEF";
  AOut += "\\x";
  AOut += digits[C >> 4];
  AOut += digits[C & 0x0F];
}

// U+0085, U+2028 or U+2029 at AText[AAt] (their UTF-8 forms): line breaks to Unicode readers.
std::size_t UnicodeBreakAt(std::string_view AText, std::size_t AAt) {
  const auto c = static_cast<unsigned char>(AText[AAt]);
  if (c == 0xC2 && AAt + 1 < AText.size() && static_cast<unsigned char>(AText[AAt + 1]) == 0x85) return 2;
  if (c == 0xE2 && AAt + 2 < AText.size() && static_cast<unsigned char>(AText[AAt + 1]) == 0x80 &&
      (static_cast<unsigned char>(AText[AAt + 2]) == 0xA8 || static_cast<unsigned char>(AText[AAt + 2]) == 0xA9))
    return 3;
  return 0;
}

// The text with each raw control character written as "\xNN" and each Unicode line break as
// "\uNNNN". Messages carry text from outside (payloads, answers): no line of it may start a
// line of the file that reads as an entry. With AMultiLine a line break (LF or CR LF) goes on
// in a continuation line that begins with cContinuation; a lone CR, which some readers take
// for a line break, is escaped. Without it every line break is escaped.
void AppendEscaped(std::string& AOut, std::string_view AText, bool AMultiLine) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < AText.size(); ++i) {
    const auto c = static_cast<unsigned char>(AText[i]);
    std::size_t size = 1;  // of what is written otherwise at i
    if (c == 0xC2 || c == 0xE2) {
      size = UnicodeBreakAt(AText, i);
      if (size == 0) continue;
    } else if (!IsRawControl(c)) {
      continue;
    }
    AOut.append(AText.data() + from, i - from);
    if (size > 1) {
      AOut += size == 2 ? "\\u0085" : static_cast<unsigned char>(AText[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
    } else if (AMultiLine && (c == '\n' || (c == '\r' && i + 1 < AText.size() && AText[i + 1] == '\n'))) {
      if (c == '\r') size = 2;
      AOut += "\r\n";
      AOut += TPlatformLog::cContinuation;
    } else {
      AppendHex(AOut, c);
    }
    i += size - 1;
    from = i + 1;
  }
  AOut.append(AText.data() + from, AText.size() - from);
}

}  // namespace

void TPlatformLog::AppendLogItem(std::string& AOut, const TLogItem& AItem) {
  PlatformLog::AppendLocalISO8601(AOut, AItem.TimeStamp);
  AOut += " [TID ";
  const fmt::format_int tid(AItem.ThreadID);
  AOut.append(tid.data(), tid.size());
  AOut += "] [";
  AOut += LogTypeName(AItem.LogType);
  AOut += "] [";
  AppendEscaped(AOut, AItem.Tag, false);
  AOut += "] ";
  AppendEscaped(AOut, AItem.Message, true);
}

}  // namespace ZEL

namespace ZEL::PlatformLog {

namespace {

// The text up to the milliseconds and the offset text change once a second, so each thread
// keeps the last second's (the writer thread renders thousands of lines in one).
struct TStampCache {
  std::int64_t Second = INT64_MIN;
  int OffsetMinutes = 0;
  std::uint64_t ZoneGeneration = 0;
  char Head[20] = {};  // "YYYY-MM-DDTHH:MM:SS."
  char Tail[8] = {};   // "Z" or "+HH:MM"
  std::size_t TailSize = 0;
};

void Digits(char* AOut, int AValue, int ACount) {
  for (int i = ACount - 1; i >= 0; --i) {
    AOut[i] = static_cast<char>('0' + AValue % 10);
    AValue /= 10;
  }
}

}  // namespace

void AppendLocalISO8601(std::string& AOut, std::chrono::system_clock::time_point ATime) {
  thread_local TStampCache C;
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(ATime);
  const std::int64_t second = std::chrono::floor<std::chrono::seconds>(ms).time_since_epoch().count();
  const int milli = static_cast<int>(ms.time_since_epoch().count() - second * 1000);
  // A zone change (tests switch TZ) makes the cached text stale within the same second.
  const std::uint64_t generation = Time::ZoneGeneration();
  if (second != C.Second || generation != C.ZoneGeneration) {
    const Time::TLocalTime L = Time::ToLocal(ms);
    char* h = C.Head;
    Digits(h, L.Year, 4), h[4] = '-', Digits(h + 5, L.Month, 2), h[7] = '-';
    Digits(h + 8, L.Day, 2), h[10] = 'T', Digits(h + 11, L.Hour, 2), h[13] = ':';
    Digits(h + 14, L.Minute, 2), h[16] = ':', Digits(h + 17, L.Second, 2), h[19] = '.';
    if (L.OffsetMinutes == 0) {
      C.Tail[0] = 'Z';
      C.TailSize = 1;
    } else {
      const int offset = std::abs(L.OffsetMinutes);
      C.Tail[0] = L.OffsetMinutes > 0 ? '+' : '-';
      Digits(C.Tail + 1, offset / 60, 2), C.Tail[3] = ':', Digits(C.Tail + 4, offset % 60, 2);
      C.TailSize = 6;
    }
    C.Second = second;
    C.ZoneGeneration = generation;
  }
  char milliText[3];
  Digits(milliText, milli, 3);
  AOut.append(C.Head, sizeof C.Head);
  AOut.append(milliText, sizeof milliText);
  AOut.append(C.Tail, C.TailSize);
}

std::string LocalISO8601(std::chrono::system_clock::time_point ATime) {
  std::string out;
  AppendLocalISO8601(out, ATime);
  return out;
}

}  // namespace ZEL::PlatformLog
