// Text-to-integer conversion: any bytes, checked against a plain restatement of its rules.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text_to_int.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The rules once more, written for clarity rather than speed: leading spaces; "$", "x", "X", "0x"
// or "0X" and at most eight significant hex digits; or a sign and decimal digits in 32-bit range.
std::optional<std::int32_t> Reference(std::string_view Text) {
  while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
  std::string_view Hex;
  bool IsHex = false;
  if (Text.starts_with("0x") || Text.starts_with("0X")) {
    Hex = Text.substr(2);
    IsHex = true;
  } else if (!Text.empty() && (Text.front() == '$' || Text.front() == 'x' || Text.front() == 'X')) {
    Hex = Text.substr(1);
    IsHex = true;
  }
  if (IsHex) {
    if (Hex.empty()) return std::nullopt;
    std::uint64_t Value = 0;
    for (char C : Hex) {
      int D = (C >= '0' && C <= '9')   ? C - '0'
              : (C >= 'a' && C <= 'f') ? C - 'a' + 10
              : (C >= 'A' && C <= 'F') ? C - 'A' + 10
                                       : -1;
      if (D < 0) return std::nullopt;
      Value = Value * 16 + static_cast<unsigned>(D);
      if (Value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(Value));
  }
  bool Negative = false;
  if (!Text.empty() && (Text.front() == '+' || Text.front() == '-')) {
    Negative = Text.front() == '-';
    Text.remove_prefix(1);
  }
  if (Text.empty()) return std::nullopt;
  __int128 Value = 0;
  for (char C : Text) {
    if (C < '0' || C > '9') return std::nullopt;
    Value = Value * 10 + (C - '0');
    if (Value > (static_cast<__int128>(1) << 32)) return std::nullopt;
  }
  if (Negative) Value = -Value;
  if (Value < INT32_MIN || Value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(Value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  const std::optional<std::int32_t> Got = platform::TextToInt(Text);
  FUZZ_CHECK(Got == Reference(Text));
  // Whatever converts, its decimal text converts back to the same number.
  if (Got) FUZZ_CHECK(platform::TextToInt(std::to_string(*Got)) == Got);
  return 0;
}
