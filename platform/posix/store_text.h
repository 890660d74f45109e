// Small text helpers shared by the INI-file and registry stores: ASCII-only case folding (names
// are matched the way the Windows profile and registry functions match them, whatever the locale)
// and blank trimming.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::posix {

inline char AsciiUpper(char C) {
  return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 32) : C;
}

inline bool SameTextAscii(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t I = 0; I < A.size(); ++I)
    if (AsciiUpper(A[I]) != AsciiUpper(B[I])) return false;
  return true;
}

inline bool IsBlank(char C) {
  return C == ' ' || C == '\t' || C == '\r' || C == '\v' || C == '\f';
}

inline std::string_view TrimBlanks(std::string_view Text) {
  while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && IsBlank(Text.back())) Text.remove_suffix(1);
  return Text;
}

inline std::string_view TrimLeftBlanks(std::string_view Text) {
  while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
  return Text;
}

// One line of a text file: its bytes and the line end that followed ("\r\n", "\n" or none).
struct TTextLine {
  std::string_view Text;
  std::string_view End;
};

// Splits on "\n"; a "\r" before it belongs to the line end. The last line may have no end.
inline void SplitLines(std::string_view Contents, std::vector<TTextLine>& Lines) {
  Lines.clear();
  std::size_t Start = 0;
  while (Start < Contents.size()) {
    std::size_t Newline = Contents.find('\n', Start);
    if (Newline == std::string_view::npos) {
      Lines.push_back({Contents.substr(Start), {}});
      break;
    }
    std::size_t TextEnd = Newline;
    if (TextEnd > Start && Contents[TextEnd - 1] == '\r') --TextEnd;
    Lines.push_back(
        {Contents.substr(Start, TextEnd - Start), Contents.substr(TextEnd, Newline + 1 - TextEnd)});
    Start = Newline + 1;
  }
}

// The line end a file uses, judged by its first line end; a file without one gets "\n".
inline std::string_view FileLineEnd(std::string_view Contents) {
  std::size_t Newline = Contents.find('\n');
  if (Newline != std::string_view::npos && Newline > 0 && Contents[Newline - 1] == '\r')
    return "\r\n";
  return "\n";
}

}  // namespace platform::posix
