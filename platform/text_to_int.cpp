/*
 * Parses numbers by the rules of text_to_int.h. After leading spaces, a hexadecimal prefix sends
 * the rest to HexToInt; otherwise an optional sign and decimal digits are accumulated with a range
 * check.
 */
#include "platform/text_to_int.h"

namespace platform {

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

namespace {

std::optional<std::int32_t> HexToInt(std::string_view Digits) {
  if (Digits.empty()) return std::nullopt;
  std::uint32_t Value = 0;
  int Significant = 0;
  for (char C : Digits) {
    const int D = HexDigit(C);
    if (D < 0) return std::nullopt;
    // Leading zeros are not counted, so "$000000001" (nine digits) is accepted, while a ninth
    // significant digit is refused before the shift would push bits out of 32.
    if (Significant > 0 || D != 0) ++Significant;
    if (Significant > 8) return std::nullopt;
    Value = (Value << 4) | static_cast<std::uint32_t>(D);
  }
  // The 32-bit pattern is reinterpreted: "$FFFFFFFF" gives 0xFFFFFFFF, which reads as -1.
  return static_cast<std::int32_t>(Value);
}

}  // namespace

std::optional<std::int32_t> TextToInt(std::string_view Text) {
  std::size_t Pos = Text.find_first_not_of(' ');
  if (Pos == std::string_view::npos) return std::nullopt;
  Text.remove_prefix(Pos);

  if (Text[0] == '$' || Text[0] == 'x' || Text[0] == 'X') return HexToInt(Text.substr(1));
  if (Text.size() > 1 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X'))
    return HexToInt(Text.substr(2));

  bool Negative = false;
  if (Text[0] == '+' || Text[0] == '-') {
    Negative = Text[0] == '-';
    Text.remove_prefix(1);
  }
  // A lone "+" or "-" is not a number.
  if (Text.empty()) return std::nullopt;
  // Accumulate the magnitude in 64 bits and stop as soon as it leaves the 32-bit range.
  const std::int64_t Limit = Negative ? 2147483648LL : 2147483647LL;
  std::int64_t Magnitude = 0;
  for (char C : Text) {
    if (C < '0' || C > '9') return std::nullopt;
    Magnitude = Magnitude * 10 + (C - '0');
    // "-2147483648" reaches the negative Limit exactly and passes; "2147483648" exceeds 2147483647
    // and is refused.
    if (Magnitude > Limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(Negative ? -Magnitude : Magnitude);
}

}  // namespace platform
