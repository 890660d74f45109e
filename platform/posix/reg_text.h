// The text of a .reg file as regedit reads and writes it: its headers and byte-order marks, value
// lines and their names, quoted texts, hex lists, and the lines of a text located by offsets, so
// that a hive keeps its text once and finds its values in place. Pure functions on strings: no
// state, thread-safe; a text that does not parse is reported by a false result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/reg_hive.h"
#include "platform/posix/store_text.h"

namespace platform::posix {

inline constexpr std::string_view HeaderVersion5 = "Windows Registry Editor Version 5.00";
inline constexpr std::string_view HeaderVersion4 = "REGEDIT4";
inline constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
inline constexpr std::string_view Utf16LeBom = "\xFF\xFE";

// The UTF-8 text of a UTF-16LE file, strictly (odd bytes or a lone surrogate fail, so that the text
// encodes back to the same bytes), allocated once.
bool DecodeUtf16LeText(std::string_view Bytes, std::string& Text);
// UTF-8 to UTF-16LE; false for bytes that are not UTF-8.
bool Utf8ToUtf16Le(std::string_view Text, std::string& Out);

// Names as written between their quotes ("raw", with \\ and \" escapes), compared as their texts
// compare without regard to ASCII letter case.
int CompareNames(std::string_view RawA, std::string_view RawB);
bool SameName(std::string_view Raw, std::string_view Name);
std::string NameText(std::string_view Raw);
// FNV-1a of the name's folded text.
std::uint64_t NameHash(std::string_view Raw);

// A text in quotes, with \\ and \" escaped.
std::string Quoted(std::string_view Text);
// Bytes as "01,ff,2a".
std::string HexList(std::string_view Bytes);
bool HasLineBreakOrZero(std::string_view Text);

// One line of a text: its text is [Begin, TextEnd) (a "\r" before the "\n" belongs to the line
// end), and the next line starts at Next (the text's end after the last line).
struct TLineSpan {
  std::size_t Begin, TextEnd, Next;
};

TLineSpan LineAt(std::string_view Text, std::size_t Begin);
std::string_view LineText(std::string_view Text, const TLineSpan& Line);

// Where a value stands in the text: from the start of its first line to the end of its last
// line's text (a hex list can go on over several lines).
struct TValueSpan {
  std::size_t Begin, TextEnd, Next;
  std::string_view Name;  // as written between the quotes; empty for "@"
};

// The raw name of the value line that starts at Begin.
std::string_view RawNameAt(std::string_view Text, std::size_t Begin);
// Parses the value whose first line starts at Begin (its first non-blank byte is '"' or '@') and
// tells where it ends. Value, when given, receives what it holds; without it the value is only
// checked.
bool ParseValueAt(std::string_view Text, std::size_t Begin, bool Version5, TValueSpan& Span,
                  TRegValue* Value);

// Calls Visit with the place of each value line in [From, To) of a text that parsed.
template <typename TVisit>
void ForEachValueSpan(std::string_view Text, std::size_t From, std::size_t To, TVisit&& Visit) {
  for (std::size_t Pos = From; Pos < To;) {
    const TLineSpan Line = LineAt(Text, Pos);
    const std::string_view Start = TrimLeftBlanks(LineText(Text, Line));
    if (Start.empty() || (Start.front() != '"' && Start.front() != '@')) {
      Pos = Line.Next;
      continue;
    }
    TValueSpan Span;
    ParseValueAt(Text, Pos, true, Span, nullptr);
    Visit(static_cast<const TValueSpan&>(Span));
    Pos = Span.Next;
  }
}

// Whether a key line's Path names Key itself (Whole) or Key or one of its subkeys.
bool PathNames(std::string_view Path, const TKeyPath& Key, bool Whole);
// The path's name at Depth, when its names down to there are Key's.
std::optional<std::string_view> SpellingAt(std::string_view Path, const TKeyPath& Key,
                                           std::size_t Depth);
std::string Spliced(std::string_view Text, std::size_t From, std::size_t To,
                    std::string_view Insert);

}  // namespace platform::posix
