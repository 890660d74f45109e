/*
 * A single table-driven test fixes which strings TextToInt turns into a 32-bit value and which it
 * refuses with nullopt, covering decimal with sign, the $, x, X and 0x hex prefixes, and the
 * limits of both.
 */
#include "platform/text_to_int.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// An Expected of nullopt means the text must be rejected.
struct TCase {
  std::string Text;
  std::optional<std::int32_t> Expected;
};

TEST(TextToInt, AcceptsAndRejectsByTheStoredNumberRules) {
  // Leading spaces are allowed, but tabs and trailing characters are not. A sign applies only to
  // decimal. Hex is read as 32 raw bits, so $FFFFFFFF gives -1. Nine significant hex digits are
  // refused, as in $100000000.
  const TCase Cases[] = {
      {"0", 0},
      {"5", 5},
      {" 5", 5},
      {"   42", 42},
      {"+7", 7},
      {"-3", -3},
      {"007", 7},  // leading zeros are decimal, not octal
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$A", 10},
      {"$41", 65},
      {"xff", 255},
      {"Xff", 255},
      {"0x2000", 8192},
      {"0X2000", 8192},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"$000000001", 1},  // leading zeros are not significant digits
      {"$100000000", std::nullopt},
      {" $10", 16},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"x", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"5 ", std::nullopt},
      {"\t5", std::nullopt},
      {"- 5", std::nullopt},
      {"-$A", std::nullopt},
      {"$G", std::nullopt},
      {"12a", std::nullopt},
      {"#-1", std::nullopt},
      {"#$41", std::nullopt},
      {"COM+7", std::nullopt},
      {"1.5", std::nullopt},
  };
  // The text is streamed into the failure so that a failing row names itself.
  for (const TCase& Case : Cases) {
    EXPECT_EQ(platform::TextToInt(Case.Text), Case.Expected) << "text: \"" << Case.Text << '"';
  }
}

}  // namespace
