#include <gtest/gtest.h>

#include <string>

#include "ZEL.Utils.UTF8.h"

namespace {

namespace U = ZEL::Utils::UTF8;

// Each ill-formed part becomes one U+FFFD, as decoders that follow the Unicode standard's
// recommendation make it (the browsers, Python's "replace"), and nothing around it is lost.
TEST(UTF8, IllFormedSequencesBecomeOneReplacementEach) {
  const std::string R = "\xEF\xBF\xBD";
  const struct {
    const char* Name;
    std::string Text, Repaired;
    std::size_t Count;
  } cases[] = {
      {"ASCII", "Door open", "Door open", 0},
      {"well-formed 2, 3, 4 bytes", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\xA5", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\xA5",
       0},
      {"edges of the range", "\xC2\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF", "\xC2\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF", 0},
      {"a stray byte", "Door \xFF open", "Door " + R + " open", 1},
      {"a lone continuation byte", "a\x80z", "a" + R + "z", 1},
      {"two stray bytes in a row", "\xFE\xFF", R + R, 2},
      {"overlong form", "\xC0\xAF", R + R, 2},
      {"surrogate", "\xED\xA0\x80", R + R + R, 3},
      {"past U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R, 4},
      {"cut three-byte sequence", "x\xE2\x82y", "x" + R + "y", 1},
      {"cut four-byte sequence at the end", "x\xF0\x9F\x94", "x" + R, 1},
      {"lead byte before ASCII", "\xC3(", R + "(", 1},
      {"NUL stays", std::string("a\0b", 3), std::string("a\0b", 3), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string text = c.Text;
    EXPECT_EQ(U::IsWellFormed(c.Text), c.Count == 0);
    EXPECT_EQ(U::Repair(text), c.Count);
    EXPECT_EQ(text, c.Repaired);
    EXPECT_TRUE(U::IsWellFormed(text));
  }
}

// The fast path reads eight bytes at a time: a fault in the tail past the last whole word,
// or right after a long ASCII run, is found as well.
TEST(UTF8, FaultsAfterLongAsciiRunsAreFound) {
  for (std::size_t at = 0; at < 20; ++at) {
    std::string text(19, 'a');
    text.insert(at, 1, '\xFF');
    EXPECT_FALSE(U::IsWellFormed(text)) << at;
    EXPECT_EQ(U::Repair(text), 1u) << at;
    EXPECT_EQ(text.size(), 22u) << at;
  }
}

}  // namespace
