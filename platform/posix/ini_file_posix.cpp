// INI files on POSIX, read and edited as bytes. A write changes only the bytes of the one value it
// sets (or inserts one line, or appends one section), then replaces the file atomically. Lines end
// in CR LF, LF or a lone CR, as the Windows profile functions read them; a line the write adds
// takes the file's own line end. The file is walked line by line in place: reading keeps nothing
// per line, so memory stays at the size of the file whatever its content.
#include <optional>
#include <string>
#include <string_view>

#include "platform/ini_file.h"
#include "platform/posix/atomic_file.h"
#include "platform/posix/store_text.h"
#include "platform/text_to_int.h"

namespace platform {

namespace {

using posix::SameTextAscii;
using posix::TrimBlanks;
using posix::TrimLeftBlanks;
using posix::TTextLine;

// The next line of Contents from Position on; false at the end. A line ends at CR LF, LF or a
// lone CR; the last line may have no end.
bool NextLine(std::string_view Contents, std::size_t& Position, TTextLine& Line) {
  if (Position >= Contents.size()) return false;
  const std::size_t Start = Position;
  std::size_t End = Start;
  while (End < Contents.size() && Contents[End] != '\n' && Contents[End] != '\r') ++End;
  std::size_t Next = End;
  if (Next < Contents.size()) {
    if (Contents[Next] == '\r' && Next + 1 < Contents.size() && Contents[Next + 1] == '\n') ++Next;
    ++Next;
  }
  Line = {Contents.substr(Start, End - Start), Contents.substr(End, Next - End)};
  Position = Next;
  return true;
}

// The line end a file uses, judged by its first one; a file without one gets LF.
std::string_view FileLineEnd(std::string_view Contents) {
  std::size_t Position = 0;
  TTextLine Line;
  while (NextLine(Contents, Position, Line))
    if (!Line.End.empty()) return Line.End;
  return "\n";
}

enum class TLineKind { Other, Section, Key };

struct TIniLine {
  TLineKind Kind = TLineKind::Other;
  std::string_view Name;       // section or key name, without blanks
  std::size_t Start = 0;       // offsets into the file's bytes
  std::size_t ValueStart = 0;  // the first byte of a key's value, after "=" and blanks
  std::size_t TextEnd = 0;     // where the line end begins
  std::size_t End = 0;         // after the line end
  bool HasLineEnd = false;
};

TIniLine Classify(std::string_view Contents, const TTextLine& Line) {
  TIniLine Result;
  Result.Start = static_cast<std::size_t>(Line.Text.data() - Contents.data());
  Result.TextEnd = Result.Start + Line.Text.size();
  Result.End = Result.TextEnd + Line.End.size();
  Result.HasLineEnd = !Line.End.empty();
  std::string_view Text = TrimLeftBlanks(Line.Text);
  if (Text.empty() || Text.front() == ';') return Result;
  if (Text.front() == '[') {
    Result.Kind = TLineKind::Section;
    Result.Name = TrimBlanks(Text.substr(1, Text.find(']') - 1));
    return Result;
  }
  std::size_t Equals = Line.Text.find('=');
  if (Equals == std::string_view::npos) return Result;
  Result.Kind = TLineKind::Key;
  Result.Name = TrimBlanks(Line.Text.substr(0, Equals));
  std::string_view Value = TrimLeftBlanks(Line.Text.substr(Equals + 1));
  Result.ValueStart = Result.TextEnd - Value.size();
  return Result;
}

// Where a key sits in a file: the first section of that name and, in it, the first such key.
struct TKeyPlace {
  bool SectionFound = false;
  std::optional<TIniLine> Key;
  TIniLine LastKeyOrHeader;  // a missing key goes after this line
};

TKeyPlace FindKey(std::string_view Contents, std::string_view Section, std::string_view Ident) {
  // A UTF-8 byte-order mark is not part of the first line.
  std::size_t Position = Contents.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  TKeyPlace Place;
  bool InSection = false;
  TTextLine Text;
  while (NextLine(Contents, Position, Text)) {
    TIniLine Line = Classify(Contents, Text);
    if (Line.Kind == TLineKind::Section) {
      if (InSection) break;  // the first of duplicate sections wins
      if (SameTextAscii(Line.Name, Section)) {
        InSection = Place.SectionFound = true;
        Place.LastKeyOrHeader = Line;
      }
    } else if (Line.Kind == TLineKind::Key && InSection) {
      Place.LastKeyOrHeader = Line;
      if (SameTextAscii(Line.Name, Ident)) {
        Place.Key = Line;
        break;  // the first of duplicate keys wins
      }
    }
  }
  return Place;
}

std::string ReadContents(const std::string& FileName) {
  std::string Contents;
  bool Missing = false;
  if (posix::ReadFileContents(posix::NativePath(FileName), Contents, Missing) != ERROR_SUCCESS)
    Contents.clear();
  return Contents;
}

[[noreturn]] void RaiseWriteFailed(const std::string& FileName, TSysError Code) {
  throw EIniFileException("Unable to write to " + FileName, Code);
}

// Texts that would break the line structure of the file and so change other keys.
bool FitsOnOneLine(std::string_view Text) {
  return Text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

TIniFile::TIniFile(std::string FileName) : FFileName(std::move(FileName)) {}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) const {
  std::string Contents = ReadContents(FFileName);
  TKeyPlace Place = FindKey(Contents, TrimBlanks(Section), TrimBlanks(Ident));
  if (!Place.Key) return Default;
  std::string_view Value = TrimBlanks(std::string_view(Contents).substr(
      Place.Key->ValueStart, Place.Key->TextEnd - Place.Key->ValueStart));
  if (Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') &&
      Value.back() == Value.front())
    Value = Value.substr(1, Value.size() - 2);
  return std::string(Value);
}

std::int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Ident,
                                   std::int32_t Default) const {
  return TextToInt(ReadString(Section, Ident, {})).value_or(Default);
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident,
                           const std::string& Value) {
  std::string_view SectionName = TrimBlanks(Section);
  std::string_view KeyName = TrimBlanks(Ident);
  if (!FitsOnOneLine(Section) || !FitsOnOneLine(Ident) || !FitsOnOneLine(Value) ||
      SectionName.find(']') != std::string_view::npos || KeyName.empty() ||
      KeyName.find('=') != std::string_view::npos || KeyName.front() == ';' ||
      KeyName.front() == '[')
    RaiseWriteFailed(FFileName, ERROR_INVALID_PARAMETER);

  const std::string Path = posix::NativePath(FFileName);
  std::string Old;
  bool Missing = false;
  if (TSysError Error = posix::ReadFileContents(Path, Old, Missing); Error && !Missing)
    RaiseWriteFailed(FFileName, Error);

  const std::string_view LineEnd = FileLineEnd(Old);
  TKeyPlace Place = FindKey(Old, SectionName, KeyName);
  std::string New;
  if (Place.Key) {
    New.reserve(Old.size() + Value.size() + LineEnd.size());
    New.append(Old, 0, Place.Key->ValueStart).append(Value);
    // The entry is written as a complete line, as Windows does.
    if (!Place.Key->HasLineEnd) New += LineEnd;
    New.append(Old, Place.Key->TextEnd);
  } else if (Place.SectionFound) {
    const TIniLine& After = Place.LastKeyOrHeader;
    New = Old.substr(0, After.End);
    if (!After.HasLineEnd) New += LineEnd;
    New.append(KeyName).append("=").append(Value).append(LineEnd);
    New += Old.substr(After.End);
  } else {
    New = Old;
    if (!New.empty() && New.back() != '\n' && New.back() != '\r') New += LineEnd;
    New.append("[").append(SectionName).append("]").append(LineEnd);
    New.append(KeyName).append("=").append(Value).append(LineEnd);
  }
  if (TSysError Error = posix::ReplaceFileContents(Path, New)) RaiseWriteFailed(FFileName, Error);
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Ident,
                            std::int32_t Value) {
  WriteString(Section, Ident, std::to_string(Value));
}

}  // namespace platform
