// UTF-16 text with its byte-order mark read as UTF-8.
#include <gtest/gtest.h>

#include "comun/latin1.hpp"

TEST(Utf16, BothByteOrdersSurrogatesAndFaults) {
  using comun::utf16_a_utf8;
  const std::string le("\xFF\xFE" "a\0\xF1\0\x3D\xD8\x00\xDE", 10);  // "a", "ñ", U+1F600
  EXPECT_EQ(utf16_a_utf8(le), "a\xC3\xB1\xF0\x9F\x98\x80");
  const std::string be("\xFE\xFF\0a\0\xF1\xD8\x3D\xDE\x00", 10);
  EXPECT_EQ(utf16_a_utf8(be), "a\xC3\xB1\xF0\x9F\x98\x80");
  // A lone surrogate and an odd last byte become U+FFFD.
  EXPECT_EQ(utf16_a_utf8(std::string("\xFF\xFE\x00\xD8" "b\0c", 7)), "\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(utf16_a_utf8("\xFF\xFE"), "");
  for (const char* otro : {"", "a", "date,open", "\xEF\xBB\xBF" "date", "\xFE"}) EXPECT_EQ(utf16_a_utf8(otro), std::nullopt);
}
