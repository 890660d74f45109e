// INI files on POSIX, read and edited as bytes. A write changes only the bytes of the one value it
// sets (or inserts one line, or appends one section), then replaces the file atomically. Lines end
// in CR LF, LF or a lone CR, as the Windows profile functions read them; a line the write adds
// takes the file's own line end. The file is walked line by line in place: reading keeps nothing
// per line, so memory stays at the size of the file whatever its content.
//
// A batch reads the file once and keeps its bytes in stretches cut where a section line starts:
// each section the batch looks up becomes a small stretch of its own, which its writes edit with
// the very code of a single write, so the stretches joined are the bytes that the same writes one
// by one would have left; the commit sets the changed stretches into the bytes as read and
// replaces the file once with the result.
#include <sys/stat.h>

#include <algorithm>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ini_file.h"
#include "platform/posix/atomic_file.h"
#include "platform/posix/store_text.h"
#include "platform/text_to_int.h"

namespace platform {

namespace {

using posix::IsBlank;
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

// A UTF-8 byte-order mark at the start of a file is not part of its first line.
std::size_t ByteOrderMarkSize(std::string_view Contents) {
  return Contents.starts_with("\xEF\xBB\xBF") ? 3 : 0;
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
  std::size_t Position = ByteOrderMarkSize(Contents);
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

// The value at Place as the profile functions give it: without blanks around it and without one
// pair of matching quotes; Default when the key is absent.
std::string ValueAt(std::string_view Contents, const TKeyPlace& Place, const std::string& Default) {
  if (!Place.Key) return Default;
  std::string_view Value = TrimBlanks(
      Contents.substr(Place.Key->ValueStart, Place.Key->TextEnd - Place.Key->ValueStart));
  if (Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') &&
      Value.back() == Value.front())
    Value = Value.substr(1, Value.size() - 2);
  return std::string(Value);
}

// Old with one key set at Place: in place, as a new line after the last key of its section, or in
// a new section at the end.
std::string WithKeySet(std::string_view Old, const TKeyPlace& Place, std::string_view SectionName,
                       std::string_view KeyName, std::string_view Value, std::string_view LineEnd) {
  std::string New;
  New.reserve(Old.size() + SectionName.size() + KeyName.size() + Value.size() + 3 * LineEnd.size() +
              3);
  if (Place.Key) {
    New.append(Old.substr(0, Place.Key->ValueStart)).append(Value);
    // The entry is written as a complete line, as Windows does.
    if (!Place.Key->HasLineEnd) New += LineEnd;
    New.append(Old.substr(Place.Key->TextEnd));
  } else if (Place.SectionFound) {
    const TIniLine& After = Place.LastKeyOrHeader;
    New.append(Old.substr(0, After.End));
    if (!After.HasLineEnd) New += LineEnd;
    New.append(KeyName).append("=").append(Value).append(LineEnd);
    New.append(Old.substr(After.End));
  } else {
    New.append(Old);
    if (!New.empty() && New.back() != '\n' && New.back() != '\r') New += LineEnd;
    New.append("[").append(SectionName).append("]").append(LineEnd);
    New.append(KeyName).append("=").append(Value).append(LineEnd);
  }
  return New;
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

void CheckWritable(const std::string& FileName, const std::string& Section,
                   const std::string& Ident, const std::string& Value) {
  std::string_view SectionName = TrimBlanks(Section);
  std::string_view KeyName = TrimBlanks(Ident);
  if (!FitsOnOneLine(Section) || !FitsOnOneLine(Ident) || !FitsOnOneLine(Value) ||
      SectionName.find(']') != std::string_view::npos || KeyName.empty() ||
      KeyName.find('=') != std::string_view::npos || KeyName.front() == ';' ||
      KeyName.front() == '[')
    RaiseWriteFailed(FileName, ERROR_INVALID_PARAMETER);
}

// A stretch of the file in a batch: the bytes [Start, End) of the file as read or, once they
// change, a text of its own that takes their place. Stretches cover the file in order and are cut
// only where a section line starts, so the lines of a stretch are the file's own lines. The text of
// a stretch that is no section begins with the bytes it stands for (it may add a line end).
struct TStretch {
  std::size_t Start = 0;
  std::size_t End = 0;
  std::string Text;
  bool Owned = false;        // Text stands in place of the bytes
  bool Section = false;      // one whole section: its section line up to the next one
  bool AtFileStart = false;  // where a byte-order mark may sit
};

// Whether the "[" at At opens a section line: only blanks stand between it and the start of its
// line (Begin, or just after a line end).
bool OpensSectionLine(std::string_view Bytes, std::size_t Begin, std::size_t At,
                      std::size_t& LineStart) {
  LineStart = At;
  while (LineStart > Begin && Bytes[LineStart - 1] != '\n' && Bytes[LineStart - 1] != '\r') {
    if (!IsBlank(Bytes[LineStart - 1])) return false;
    --LineStart;
  }
  return true;
}

// The first section line named Name in Bytes: where it starts and where its section ends, at the
// next section line or at the end of Bytes. Only the lines that hold a "[" are looked at, so a
// large file is crossed at the speed of memchr.
bool FindSectionLines(std::string_view Bytes, bool AtFileStart, std::string_view Name,
                      std::size_t& Start, std::size_t& End) {
  const std::size_t Begin = AtFileStart ? ByteOrderMarkSize(Bytes) : 0;
  bool Found = false;
  for (std::size_t At = Bytes.find('[', Begin); At != std::string_view::npos;
       At = Bytes.find('[', At + 1)) {
    std::size_t LineStart = 0;
    if (!OpensSectionLine(Bytes, Begin, At, LineStart)) continue;
    if (Found) {
      End = LineStart;
      return true;
    }
    std::size_t Position = LineStart;
    TTextLine Text;
    NextLine(Bytes, Position, Text);
    if (SameTextAscii(Classify(Bytes, Text).Name, Name)) {
      Found = true;
      Start = LineStart;
    }
    At = Position - 1;  // the rest of the line opens nothing
  }
  End = Bytes.size();
  return Found;
}

}  // namespace

struct TIniFile::TUpdate {
  // What the reading reserves beyond the file's size for the batch's writes, so that the commit
  // sets them into the bytes as read without moving them to a larger buffer.
  static constexpr std::size_t GrowthRoom = 64 * 1024;

  bool Loaded = false;
  bool Written = false;                 // a write was made, whether or not it changed a byte
  TSysError LoadError = ERROR_SUCCESS;  // a failure to read other than a missing file
  std::string File;                     // the bytes as read
  std::string LineEnd;
  std::list<TStretch> Stretches;
  // Every section name looked up so far and its stretch; nullptr: no such section. A lookup names
  // the first section of that name, and no write makes a section line before it.
  struct TKnown {
    std::string Name;
    TStretch* Stretch;
  };
  std::vector<TKnown> Known;

  void Load(const std::string& FileName) {
    if (Loaded) return;
    Loaded = true;
    const std::string Path = posix::NativePath(FileName);
    struct stat Info;
    if (::stat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode))
      File.reserve(static_cast<std::size_t>(Info.st_size) + GrowthRoom);
    bool Missing = false;
    if (TSysError Error = posix::ReadFileContents(Path, File, Missing)) {
      File.clear();
      if (!Missing) LoadError = Error;
    }
    // Lines added later take this line end, so the first line end of the file never changes.
    LineEnd = FileLineEnd(File);
    if (!File.empty()) {
      TStretch& Whole = Stretches.emplace_back();
      Whole.End = File.size();
      Whole.AtFileStart = true;
    }
  }

  std::string_view Bytes(const TStretch& Stretch) const {
    if (Stretch.Owned) return Stretch.Text;
    return std::string_view(File).substr(Stretch.Start, Stretch.End - Stretch.Start);
  }

  TKnown& Lookup(std::string_view Name) {
    for (TKnown& Entry : Known)
      if (SameTextAscii(Entry.Name, Name)) return Entry;
    TKnown& Entry = Known.emplace_back(TKnown{std::string(Name), nullptr});
    // Stretches of sections already looked up hold other names.
    for (auto At = Stretches.begin(); At != Stretches.end(); ++At) {
      std::size_t Start = 0, End = 0;
      if (!At->Section && FindSectionLines(Bytes(*At), At->AtFileStart, Name, Start, End)) {
        Entry.Stretch = &CutOut(At, Start, End);
        break;
      }
    }
    return Entry;
  }

  // Gives the section [From, To) of a stretch a stretch of its own, with its own text to edit; the
  // bytes before and after it stay stretches as they were.
  TStretch& CutOut(std::list<TStretch>::iterator At, std::size_t From, std::size_t To) {
    const std::string_view Text = Bytes(*At);
    const std::size_t Length = At->End - At->Start;  // a line end added by the batch lies beyond
    auto Piece = [&](std::size_t PieceFrom, std::size_t PieceTo) {
      TStretch Result;
      Result.Start = At->Start + std::min(PieceFrom, Length);
      Result.End = At->Start + std::min(PieceTo, Length);
      if (At->Owned && PieceTo > Length) {
        Result.Text = std::string(Text.substr(PieceFrom, PieceTo - PieceFrom));
        Result.Owned = true;
      }
      return Result;
    };
    auto Next = std::next(At);
    if (To < Text.size()) Next = Stretches.insert(Next, Piece(To, Text.size()));
    TStretch& Section = *Stretches.insert(Next, Piece(From, To));
    Section.Text = std::string(Text.substr(From, To - From));
    Section.Owned = Section.Section = true;
    if (From == 0) {
      Stretches.erase(At);
    } else {
      TStretch Before = Piece(0, From);
      Before.AtFileStart = At->AtFileStart;
      *At = std::move(Before);
    }
    return Section;
  }

  std::string Read(std::string_view Section, std::string_view Ident, const std::string& Default) {
    const TStretch* Stretch = Lookup(Section).Stretch;
    if (Stretch == nullptr) return Default;
    const std::string_view Text = Bytes(*Stretch);
    return ValueAt(Text, FindKey(Text, Section, Ident), Default);
  }

  void Write(std::string_view Section, std::string_view Ident, std::string_view Value) {
    Written = true;
    TKnown& Entry = Lookup(Section);
    if (Entry.Stretch != nullptr) {
      const std::string_view Old = Entry.Stretch->Text;
      Entry.Stretch->Text =
          WithKeySet(Old, FindKey(Old, Section, Ident), Section, Ident, Value, LineEnd);
      return;
    }
    // A new section at the end of the file, after a line end of its own.
    for (auto Last = Stretches.rbegin(); Last != Stretches.rend(); ++Last) {
      const std::string_view Text = Bytes(*Last);
      if (Text.empty()) continue;
      if (Text.back() != '\n' && Text.back() != '\r') {
        Last->Text = std::string(Text) + LineEnd;
        Last->Owned = true;
      }
      break;
    }
    TStretch& Added = Stretches.emplace_back();
    Added.Start = Added.End = File.size();
    Added.Text = WithKeySet({}, TKeyPlace{}, Section, Ident, Value, LineEnd);
    Added.Owned = Added.Section = true;
    Entry.Stretch = &Added;
  }

  bool Changed() const {
    for (const TStretch& Stretch : Stretches)
      if (Stretch.Owned &&
          Stretch.Text != std::string_view(File).substr(Stretch.Start, Stretch.End - Stretch.Start))
        return true;
    return false;
  }

  // The file's new bytes, made in the buffer of the bytes as read: the stretches' texts are set
  // in from the last to the first, so each goes where its bytes still are.
  std::string Joined() {
    std::string Contents = std::move(File);
    for (auto Stretch = Stretches.rbegin(); Stretch != Stretches.rend(); ++Stretch)
      if (Stretch->Owned)
        Contents.replace(Stretch->Start, Stretch->End - Stretch->Start, Stretch->Text);
    return Contents;
  }
};

TIniFile::TIniFile(std::string FileName) : FFileName(std::move(FileName)) {}

TIniFile::~TIniFile() = default;

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) const {
  if (FUpdate) {
    FUpdate->Load(FFileName);
    return FUpdate->Read(TrimBlanks(Section), TrimBlanks(Ident), Default);
  }
  std::string Contents = ReadContents(FFileName);
  return ValueAt(Contents, FindKey(Contents, TrimBlanks(Section), TrimBlanks(Ident)), Default);
}

std::int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Ident,
                                   std::int32_t Default) const {
  return TextToInt(ReadString(Section, Ident, {})).value_or(Default);
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident,
                           const std::string& Value) {
  CheckWritable(FFileName, Section, Ident, Value);
  const std::string_view SectionName = TrimBlanks(Section);
  const std::string_view KeyName = TrimBlanks(Ident);
  if (FUpdate) {
    FUpdate->Load(FFileName);
    FUpdate->Write(SectionName, KeyName, Value);
    return;
  }

  const std::string Path = posix::NativePath(FFileName);
  std::string Old;
  bool Missing = false;
  if (TSysError Error = posix::ReadFileContents(Path, Old, Missing); Error && !Missing)
    RaiseWriteFailed(FFileName, Error);
  const std::string New = WithKeySet(Old, FindKey(Old, SectionName, KeyName), SectionName, KeyName,
                                     Value, FileLineEnd(Old));
  if (TSysError Error = posix::ReplaceFileContents(Path, New)) RaiseWriteFailed(FFileName, Error);
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Ident,
                            std::int32_t Value) {
  WriteString(Section, Ident, std::to_string(Value));
}

void TIniFile::BeginUpdate() {
  if (FUpdateDepth++ == 0) FUpdate = std::make_unique<TUpdate>();
}

void TIniFile::CommitUpdate() {
  if (FUpdateDepth == 0 || --FUpdateDepth > 0) return;
  // The batch ends here whatever the outcome.
  const std::unique_ptr<TUpdate> Update = std::move(FUpdate);
  if (!Update->Written) return;
  if (Update->LoadError) RaiseWriteFailed(FFileName, Update->LoadError);
  const std::string Path = posix::NativePath(FFileName);
  // Writes that, all told, give back the bytes as read leave the file alone; they still fail
  // where a write would, so that a read-only file refuses them whatever they hold.
  const TSysError Error = Update->Changed() ? posix::ReplaceFileContents(Path, Update->Joined())
                                            : posix::MayReplaceFile(Path);
  if (Error) RaiseWriteFailed(FFileName, Error);
}

void TIniFile::CancelUpdate() noexcept {
  FUpdateDepth = 0;
  FUpdate.reset();
}

}  // namespace platform
