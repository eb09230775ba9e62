#pragma once
// JSON text holds only well-formed UTF-8, so a test that needs a byte which is not (a stray
// 0xFF in a caption) writes it as a code point the seed never uses: U+F780 to U+F7FF stand
// for the single bytes 0x80 to 0xFF, and go out so on the broker and in REST answers.

#include <string>

namespace ZelSim {

// AText with every U+F780..U+F7FF (UTF-8 EF 9E 80 to EF 9F BF) replaced by its raw byte.
std::string WithRawBytes(std::string AText);

}  // namespace ZelSim
