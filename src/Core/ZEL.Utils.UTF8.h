#pragma once
// Text from the network (broker payloads, backend answers) is UTF-8 by contract, but one
// stray byte must not cost the whole message: the JSON parser refuses ill-formed text.

#include <cstddef>
#include <string>
#include <string_view>

namespace ZEL::Utils::UTF8 {

// True when AText is well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF, no cut sequence).
bool IsWellFormed(std::string_view AText);

// Replaces each ill-formed sequence of AText by U+FFFD, one for each maximal part of a
// sequence that could have been well-formed (as the Unicode standard recommends), and gives
// how many it replaced; 0 leaves AText as it was.
std::size_t Repair(std::string& AText);

}  // namespace ZEL::Utils::UTF8
