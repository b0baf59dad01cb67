/*
 * Pins the range and the spelling ParseIndex accepts: leading zeros pass, while signs, blanks,
 * exponents and hex do not.
 */
#include "cli/index_argument.h"

#include <gtest/gtest.h>

namespace tabrix_cli {
namespace {

TEST(ParseIndex, TakesPlainDecimalsBelowTwoToThe32Only) {
  EXPECT_EQ(ParseIndex("0"), 0u);
  EXPECT_EQ(ParseIndex("00042"), 42u);
  EXPECT_EQ(ParseIndex("4294967295"), 4294967295u);
  // 4294967296 is one past the largest index.
  for (const char* bad :
       {"", "-1", "+1", " 1", "1 ", "4294967296", "99999999999", "1e3", "0x10", "12a"}) {
    EXPECT_FALSE(ParseIndex(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace tabrix_cli
