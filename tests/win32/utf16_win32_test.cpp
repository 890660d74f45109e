// The one converter between our UTF-8 texts and the UTF-16 of the W functions: what it does with
// text that is not well formed. A caption, a message or a path that holds a stray byte still
// reaches the window or the file system, with the replacement character where the stray byte was.
#include "platform/win32/utf16_win32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::win32::Utf16;
using platform::win32::Utf8;

constexpr wchar_t Replacement = 0xFFFD;

// What stands between the "A" and the "B" that a converted text must keep; "?" when they are lost.
std::wstring BetweenAAndB(const std::wstring& Converted) {
  if (Converted.size() < 2 || Converted.front() != L'A' || Converted.back() != L'B') return L"?";
  return Converted.substr(1, Converted.size() - 2);
}

// Malformed UTF-8 becomes one replacement character or more (how many is the system's choice for
// some forms), never nothing, and the letters around it stay. (Wine 8 also swallows the ASCII byte
// that follows a form cut two or more bytes short, such as a lone 0xE9: no case here is one.)
TEST(Utf16Win32Test, MalformedUtf8BecomesTheReplacementCharacter) {
  const struct {
    const char* Why;
    std::string Bytes;
  } Cases[] = {
      {"a lone continuation byte", "\x80"},
      {"a lead byte without its continuation", "\xC3"},
      {"a three-byte form cut short", "\xE6\x97"},
      {"a four-byte form cut short", "\xF0\x9F\x98"},
      {"an overlong slash", "\xC0\xAF"},
      {"an encoded surrogate", "\xED\xA0\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
      {"bytes that UTF-8 never uses", "\xFE\xFF"},
      {"a CP1252 letter, as a single byte", "\xF9"},
  };
  for (const auto& Case : Cases) {
    const std::wstring Middle = BetweenAAndB(Utf16("A" + Case.Bytes + "B"));
    EXPECT_FALSE(Middle.empty()) << Case.Why;
    EXPECT_EQ(Middle.find_first_not_of(Replacement), std::wstring::npos) << Case.Why;
  }
  // Alone, at the very end of a text as at its start.
  EXPECT_EQ(Utf16("\xC3"), std::wstring(1, Replacement));
  EXPECT_EQ(Utf16("COM3\xE6\x97"), L"COM3" + std::wstring(1, Replacement));
}

// The reverse way: a lone surrogate (in a window text, a file name another program made) becomes
// the replacement character's three bytes, and well-formed text passes whole both ways.
TEST(Utf16Win32Test, LoneSurrogatesBecomeTheReplacementCharacterAndWholeTextRoundTrips) {
  const std::string Bytes = "\xEF\xBF\xBD";
  EXPECT_EQ(Utf8(std::wstring{L'A', wchar_t(0xD800), L'B'}), "A" + Bytes + "B");
  EXPECT_EQ(Utf8(std::wstring{L'A', wchar_t(0xDC00)}), "A" + Bytes);
  EXPECT_EQ(Utf8(std::wstring{wchar_t(0xDE00), wchar_t(0xD83D)}), Bytes + Bytes);

  const std::string Whole = "Parità Ελληνικά 日本語 😀";
  EXPECT_EQ(Utf16(Whole), L"Parità Ελληνικά 日本語 😀");
  EXPECT_EQ(Utf8(Utf16(Whole)), Whole);
  EXPECT_EQ(Utf16(""), L"");
  EXPECT_EQ(Utf8(L""), "");
}

}  // namespace
