#include "ZEL.Utils.UTF8.h"

#include <cstdint>
#include <cstring>

namespace ZEL::Utils::UTF8 {

namespace {

// The length of the well-formed sequence at AAt (1 to 4), or 0 when none starts there;
// AValid then holds how many bytes form the maximal part that could have been one.
std::size_t SequenceAt(const unsigned char* AAt, const unsigned char* AEnd, std::size_t& AValid) {
  const unsigned char c = *AAt;
  AValid = 1;
  if (c < 0x80) return 1;
  std::size_t more = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    more = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    more = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    more = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t i = 1; i <= more; ++i) {
    if (AAt + i >= AEnd) return 0;
    const unsigned char b = AAt[i];
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
    AValid = i + 1;
  }
  return more + 1;
}

// Where the first byte that is not ASCII is, eight bytes at a time (text is nearly all ASCII).
std::size_t AsciiPrefix(std::string_view AText) {
  std::size_t i = 0;
  for (; i + 8 <= AText.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, AText.data() + i, sizeof word);
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < AText.size() && static_cast<unsigned char>(AText[i]) < 0x80) ++i;
  return i;
}

}  // namespace

bool IsWellFormed(std::string_view AText) {
  const auto* p = reinterpret_cast<const unsigned char*>(AText.data()) + AsciiPrefix(AText);
  const auto* end = reinterpret_cast<const unsigned char*>(AText.data()) + AText.size();
  std::size_t valid = 0;
  while (p < end) {
    const std::size_t n = SequenceAt(p, end, valid);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

std::size_t Repair(std::string& AText) {
  static constexpr std::string_view cReplacement = "\xEF\xBF\xBD";
  if (IsWellFormed(AText)) return 0;
  std::string out;
  out.reserve(AText.size() + 16);
  std::size_t replaced = 0;
  const auto* begin = reinterpret_cast<const unsigned char*>(AText.data());
  const auto* p = begin;
  const auto* end = begin + AText.size();
  while (p < end) {
    std::size_t valid = 0;
    const std::size_t n = SequenceAt(p, end, valid);
    if (n != 0) {
      out.append(reinterpret_cast<const char*>(p), n);
      p += n;
    } else {
      out += cReplacement;
      ++replaced;
      p += valid;
    }
  }
  AText = std::move(out);
  return replaced;
}

}  // namespace ZEL::Utils::UTF8
