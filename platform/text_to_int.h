// Text-to-integer conversion with the rules every stored or typed number is read by: leading
// spaces, then either "$", "x", "X", "0x" or "0X" with at most eight significant hexadecimal digits
// (a 32-bit pattern, so "$FFFFFFFF" is -1), or an optional sign with decimal digits in the 32-bit
// signed range. The digits must run to the end of the text. Pure function, thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// The number the text holds, or nothing when it is not a number by the rules above.
std::optional<std::int32_t> TextToInt(std::string_view Text);

// The value of one hexadecimal digit of either case, or -1 when C is not one.
int HexDigit(char C);

}  // namespace platform
