/*
 * Finds each 0xEF lead byte, rewrites each well-formed sequence EF 9E/9F 80..BF as one byte, and
 * copies the text between matches unchanged; text with no 0xEF comes back untouched.
 */
#include "RawBytes.h"

namespace ZelSim {

std::string WithRawBytes(std::string AText) {
  std::size_t at = AText.find('\xEF');
  if (at == std::string::npos) return AText;
  std::string out;
  out.reserve(AText.size());
  std::size_t from = 0;
  for (; at != std::string::npos && at + 2 < AText.size(); at = AText.find('\xEF', at + 1)) {
    const auto b1 = static_cast<unsigned char>(AText[at + 1]);
    const auto b2 = static_cast<unsigned char>(AText[at + 2]);
    if ((b1 != 0x9E && b1 != 0x9F) || b2 < 0x80 || b2 > 0xBF) continue;
    out.append(AText, from, at - from);
    // U+F780 + n is EF 9E 80+n (n < 64) or EF 9F 80+(n-64).
    out += static_cast<char>(0x80 + (b1 == 0x9F ? 0x40 : 0) + (b2 - 0x80));
    from = at + 3;
    // Moves past the sequence's last byte so the next search starts after it. For example, EF 9F
    // 81 gives 0x80 + 0x40 + 0x01 = 0xC1.
    at += 2;
  }
  out.append(AText, from, std::string::npos);
  return out;
}

}  // namespace ZelSim
