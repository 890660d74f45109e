#include "platform/posix/reg_hive.h"

#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/posix/atomic_file.h"
#include "platform/posix/store_text.h"

namespace platform::posix {

namespace {

constexpr std::string_view HeaderVersion5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view HeaderVersion4 = "REGEDIT4";
constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LeBom = "\xFF\xFE";

// Counts the bytes that a conversion gives, so that its result can be allocated once.
struct TByteCount {
  std::size_t Size = 0;
  void clear() { Size = 0; }
  TByteCount& operator+=(char) {
    ++Size;
    return *this;
  }
};

template <typename TOut>
void AppendUtf8(TOut& Out, std::uint32_t Code) {
  if (Code < 0x80) {
    Out += static_cast<char>(Code);
  } else if (Code < 0x800) {
    Out += static_cast<char>(0xC0 | (Code >> 6));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else if (Code < 0x10000) {
    Out += static_cast<char>(0xE0 | (Code >> 12));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (Code >> 18));
    Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  }
}

// UTF-16LE to UTF-8. Strict (a lone surrogate fails) when the result must encode back to the
// same bytes; lenient (U+FFFD) for value data that is only read.
template <typename TOut>
bool Utf16LeToUtf8(std::string_view Bytes, TOut& Out, bool Strict, bool StopAtZero) {
  Out.clear();
  if (Strict && Bytes.size() % 2 != 0) return false;
  const std::size_t Units = Bytes.size() / 2;
  auto Unit = [&](std::size_t I) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(Bytes[2 * I])) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(Bytes[2 * I + 1])) << 8);
  };
  for (std::size_t I = 0; I < Units; ++I) {
    std::uint32_t Code = Unit(I);
    if (Code == 0 && StopAtZero) break;
    if (Code >= 0xD800 && Code < 0xDC00 && I + 1 < Units && Unit(I + 1) >= 0xDC00 &&
        Unit(I + 1) < 0xE000) {
      Code = 0x10000 + ((Code - 0xD800) << 10) + (Unit(I + 1) - 0xDC00);
      ++I;
    } else if (Code >= 0xD800 && Code < 0xE000) {
      if (Strict) return false;
      Code = 0xFFFD;
    }
    AppendUtf8(Out, Code);
  }
  return true;
}

// UTF-8 to UTF-16LE; false for bytes that are not UTF-8.
bool Utf8ToUtf16Le(std::string_view Text, std::string& Out) {
  Out.clear();
  Out.reserve(2 * Text.size());
  std::size_t I = 0;
  while (I < Text.size()) {
    const auto Byte = [&](std::size_t K) { return static_cast<unsigned char>(Text[K]); };
    std::uint32_t Code;
    std::size_t Length;
    unsigned char Lead = Byte(I);
    if (Lead < 0x80) {
      Code = Lead, Length = 1;
    } else if (Lead >= 0xC2 && Lead < 0xE0) {
      Code = Lead & 0x1F, Length = 2;
    } else if (Lead >= 0xE0 && Lead < 0xF0) {
      Code = Lead & 0x0F, Length = 3;
    } else if (Lead >= 0xF0 && Lead < 0xF5) {
      Code = Lead & 0x07, Length = 4;
    } else {
      return false;
    }
    if (I + Length > Text.size()) return false;
    for (std::size_t K = 1; K < Length; ++K) {
      if ((Byte(I + K) & 0xC0) != 0x80) return false;
      Code = (Code << 6) | (Byte(I + K) & 0x3F);
    }
    if ((Length == 3 && Code < 0x800) || (Length == 4 && (Code < 0x10000 || Code > 0x10FFFF)) ||
        (Code >= 0xD800 && Code < 0xE000))
      return false;
    I += Length;
    auto Put = [&](std::uint32_t U) {
      Out += static_cast<char>(U & 0xFF);
      Out += static_cast<char>(U >> 8);
    };
    if (Code >= 0x10000) {
      Put(0xD800 + ((Code - 0x10000) >> 10));
      Put(0xDC00 + ((Code - 0x10000) & 0x3FF));
    } else {
      Put(Code);
    }
  }
  return true;
}

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

bool StartsWithText(std::string_view Text, std::string_view Prefix) {
  return Text.size() >= Prefix.size() && SameTextAscii(Text.substr(0, Prefix.size()), Prefix);
}

// What may follow a complete value on its line: blanks and a comment.
bool OnlyCommentLeft(std::string_view Rest) {
  Rest = TrimLeftBlanks(Rest);
  return Rest.empty() || Rest.front() == ';';
}

// A quoted text with \\ and \" escapes (any other backslash stays as written, as in regedit).
// Text starts just after the opening quote; on success Rest is what follows the closing quote and
// Out, when given, receives the text.
bool ParseQuoted(std::string_view Text, std::string* Out, std::string_view& Rest) {
  if (Out != nullptr) Out->clear();
  for (std::size_t Pos = 0;;) {
    std::size_t Stop = Pos;
    while (Stop < Text.size() && Text[Stop] != '"' && Text[Stop] != '\\') ++Stop;
    if (Stop == Text.size()) return false;
    if (Out != nullptr) Out->append(Text.substr(Pos, Stop - Pos));
    if (Text[Stop] == '"') {
      Rest = Text.substr(Stop + 1);
      return true;
    }
    const bool Escape = Stop + 1 < Text.size() && (Text[Stop + 1] == '\\' || Text[Stop + 1] == '"');
    if (Out != nullptr) *Out += Text[Escape ? Stop + 1 : Stop];
    Pos = Escape ? Stop + 2 : Stop + 1;
  }
}

// The bytes of a value name as written between its quotes, unescaped, one at a time; -1 at the end.
class TNameBytes {
 public:
  explicit TNameBytes(std::string_view Raw) : FRaw(Raw) {}
  int Next() {
    if (FPos >= FRaw.size()) return -1;
    char C = FRaw[FPos++];
    if (C == '\\' && FPos < FRaw.size() && (FRaw[FPos] == '\\' || FRaw[FPos] == '"'))
      C = FRaw[FPos++];
    return static_cast<unsigned char>(C);
  }

 private:
  std::string_view FRaw;
  std::size_t FPos = 0;
};

int FoldedNext(TNameBytes& Bytes) {
  const int C = Bytes.Next();
  return C < 0 ? C : static_cast<unsigned char>(AsciiUpper(static_cast<char>(C)));
}

// Orders two raw names as their texts compare without regard to ASCII letter case.
int CompareNames(std::string_view RawA, std::string_view RawB) {
  TNameBytes A(RawA), B(RawB);
  for (;;) {
    const int CA = FoldedNext(A), CB = FoldedNext(B);
    if (CA != CB) return CA < CB ? -1 : 1;
    if (CA < 0) return 0;
  }
}

bool SameName(std::string_view Raw, std::string_view Name) {
  TNameBytes Bytes(Raw);
  for (char C : Name)
    if (FoldedNext(Bytes) != static_cast<unsigned char>(AsciiUpper(C))) return false;
  return Bytes.Next() < 0;
}

std::string NameText(std::string_view Raw) {
  if (Raw.find('\\') == std::string_view::npos) return std::string(Raw);
  std::string Name;
  TNameBytes Bytes(Raw);
  for (int C = Bytes.Next(); C >= 0; C = Bytes.Next()) Name += static_cast<char>(C);
  return Name;
}

// FNV-1a of the name's folded text.
std::uint64_t NameHash(std::string_view Raw) {
  std::uint64_t Hash = 14695981039346656037u;
  TNameBytes Bytes(Raw);
  for (int C = FoldedNext(Bytes); C >= 0; C = FoldedNext(Bytes)) {
    Hash ^= static_cast<std::uint64_t>(C);
    Hash *= 1099511628211u;
  }
  return Hash;
}

std::string Quoted(std::string_view Text) {
  std::string Out = "\"";
  for (char C : Text) {
    if (C == '\\' || C == '"') Out += '\\';
    Out += C;
  }
  Out += '"';
  return Out;
}

// "01,ff,2a" (blanks allowed, a trailing comma too) into bytes; Out may be left out to check the
// list only.
bool ParseHexBytes(std::string_view List, std::string* Out) {
  if (Out != nullptr) Out->clear();
  List = TrimBlanks(List);
  if (!List.empty() && List.front() == ';') return true;
  while (!List.empty()) {
    std::size_t Comma = List.find(',');
    std::string_view Item = TrimBlanks(List.substr(0, Comma));
    if (Item.empty() && Comma == std::string_view::npos) break;
    if (Item.empty() || Item.size() > 2) return false;
    int Value = 0;
    for (char C : Item) {
      int Digit = HexDigit(C);
      if (Digit < 0) return false;
      Value = Value * 16 + Digit;
    }
    if (Out != nullptr) *Out += static_cast<char>(Value);
    if (Comma == std::string_view::npos) break;
    List = TrimLeftBlanks(List.substr(Comma + 1));
  }
  return true;
}

std::string HexList(std::string_view Bytes) {
  static const char Digits[] = "0123456789abcdef";
  std::string Out;
  for (std::size_t I = 0; I < Bytes.size(); ++I) {
    if (I > 0) Out += ',';
    auto Byte = static_cast<unsigned char>(Bytes[I]);
    Out += Digits[Byte >> 4];
    Out += Digits[Byte & 15];
  }
  return Out;
}

bool HasLineBreakOrZero(std::string_view Text) {
  return Text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string EnvValue(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value != nullptr ? Value : "";
}

std::string HomeFolder() {
  std::string Home = EnvValue("HOME");
  if (!Home.empty()) return Home;
  struct passwd Entry;
  struct passwd* Found = nullptr;
  char Buffer[4096];
  if (::getpwuid_r(::getuid(), &Entry, Buffer, sizeof Buffer, &Found) == 0 && Found != nullptr &&
      Found->pw_dir != nullptr)
    return Found->pw_dir;
  return {};
}

std::string_view RootName(HKEY Root) {
  if (Root == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  if (Root == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  return {};
}

// One line of a text: its text is [Begin, TextEnd) (a "\r" before the "\n" belongs to the line
// end), and the next line starts at Next (the text's end after the last line).
struct TLineSpan {
  std::size_t Begin, TextEnd, Next;
};

TLineSpan LineAt(std::string_view Text, std::size_t Begin) {
  const std::size_t Newline = Text.find('\n', Begin);
  if (Newline == std::string_view::npos) return {Begin, Text.size(), Text.size()};
  const std::size_t End = Newline > Begin && Text[Newline - 1] == '\r' ? Newline - 1 : Newline;
  return {Begin, End, Newline + 1};
}

std::string_view LineText(std::string_view Text, const TLineSpan& Line) {
  return Text.substr(Line.Begin, Line.TextEnd - Line.Begin);
}

// Where a value stands in the text: from the start of its first line to the end of its last
// line's text (a hex list can go on over several lines).
struct TValueSpan {
  std::size_t Begin, TextEnd, Next;
  std::string_view Name;  // as written between the quotes; empty for "@"
};

// The name part of a value line whose first non-blank byte is '"' or '@': Raw as written between
// the quotes, Rest what follows. Name, when given, receives the name's text.
bool SplitValueName(std::string_view Line, std::string_view& Raw, std::string_view& Rest,
                    std::string* Name) {
  Line = TrimLeftBlanks(Line);
  if (Line.front() == '@') {
    Raw = {};
    Rest = Line.substr(1);
    if (Name != nullptr) Name->clear();
    return true;
  }
  const std::string_view Quoted = Line.substr(1);
  if (!ParseQuoted(Quoted, Name, Rest)) return false;
  Raw = Quoted.substr(0, Quoted.size() - Rest.size() - 1);
  return true;
}

std::string_view RawNameAt(std::string_view Text, std::size_t Begin) {
  std::string_view Raw, Rest;
  SplitValueName(LineText(Text, LineAt(Text, Begin)), Raw, Rest, nullptr);
  return Raw;
}

// Parses the value whose first line starts at Begin (its first non-blank byte is '"' or '@') and
// tells where it ends. Value, when given, receives what it holds; without it the value is only
// checked.
bool ParseValueAt(std::string_view Text, std::size_t Begin, bool Version5, TValueSpan& Span,
                  TRegValue* Value) {
  const TLineSpan First = LineAt(Text, Begin);
  Span = {Begin, First.TextEnd, First.Next, {}};
  if (Value != nullptr) *Value = {};
  std::string_view Rest;
  if (!SplitValueName(LineText(Text, First), Span.Name, Rest,
                      Value != nullptr ? &Value->Name : nullptr))
    return false;
  Rest = TrimLeftBlanks(Rest);
  if (Rest.empty() || Rest.front() != '=') return false;
  Rest = TrimLeftBlanks(Rest.substr(1));

  if (!Rest.empty() && Rest.front() == '"') {
    std::string_view After;
    if (!ParseQuoted(Rest.substr(1), Value != nullptr ? &Value->Text : nullptr, After) ||
        !OnlyCommentLeft(After))
      return false;
    if (Value != nullptr) {
      Value->Type = REG_SZ;
      Value->Text.resize(std::min(Value->Text.size(), Value->Text.find('\0')));
    }
    return true;
  }
  if (StartsWithText(Rest, "dword:")) {
    std::string_view Digits = Rest.substr(6);
    std::size_t Count = 0;
    std::uint32_t Number = 0;
    while (Count < Digits.size() && HexDigit(Digits[Count]) >= 0) {
      Number = Number * 16 + static_cast<std::uint32_t>(HexDigit(Digits[Count]));
      ++Count;
    }
    if (Count == 0 || Count > 8 || !OnlyCommentLeft(Digits.substr(Count))) return false;
    if (Value != nullptr) {
      Value->Type = REG_DWORD;
      for (int Shift = 0; Shift < 32; Shift += 8) Value->Data += static_cast<char>(Number >> Shift);
    }
    return true;
  }
  if (!StartsWithText(Rest, "hex")) return false;
  Rest.remove_prefix(3);
  std::uint32_t Type = REG_BINARY;
  if (!Rest.empty() && Rest.front() == '(') {
    std::size_t Close = Rest.find(')');
    if (Close == std::string_view::npos || Close < 2 || Close > 9) return false;
    Type = 0;
    for (char C : Rest.substr(1, Close - 1)) {
      if (HexDigit(C) < 0) return false;
      Type = Type * 16 + static_cast<std::uint32_t>(HexDigit(C));
    }
    Rest.remove_prefix(Close + 1);
  }
  if (Rest.empty() || Rest.front() != ':') return false;
  // A long list goes on over lines that end in a backslash: the list so far, less its trailing
  // blanks and the backslash, is joined to the next line less its leading blanks. The joined list
  // grows at its end only, so a list of many lines costs time linear in its length.
  std::string_view List = TrimBlanks(Rest.substr(1));
  std::string Joined;
  while (!List.empty() && List.back() == '\\' && Span.Next < Text.size()) {
    const TLineSpan Line = LineAt(Text, Span.Next);
    if (List.data() != Joined.data()) {
      // Room for the whole list at once, which would otherwise be copied as it grows: the lines
      // that can go on are those that end in a backslash or are blank, and one more.
      std::size_t Room = List.size();
      for (std::size_t Pos = Span.Next; Pos < Text.size();) {
        const TLineSpan Next = LineAt(Text, Pos);
        const std::string_view Joinable = TrimLeftBlanks(LineText(Text, Next));
        Room += Joinable.size();
        if (!TrimBlanks(Joinable).empty() && TrimBlanks(Joinable).back() != '\\') break;
        Pos = Next.Next;
      }
      Joined.reserve(Room);
      Joined.assign(List);
    } else {
      Joined.resize(List.size());
    }
    Joined.pop_back();
    Joined += TrimLeftBlanks(LineText(Text, Line));
    Span.TextEnd = Line.TextEnd;
    Span.Next = Line.Next;
    List = TrimBlanks(Joined);
  }
  if (!ParseHexBytes(List, Value != nullptr ? &Value->Data : nullptr)) return false;
  if (Value != nullptr) {
    Value->Type = Type;
    if (Type == REG_SZ || Type == REG_EXPAND_SZ) {
      if (Version5) {
        Utf16LeToUtf8(Value->Data, Value->Text, false, true);
      } else {
        Value->Text = Value->Data.substr(0, Value->Data.find('\0'));
      }
    }
  }
  return true;
}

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

// The names of a key line's path below its root, one at a time; empty names are skipped.
class TKeyNames {
 public:
  explicit TKeyNames(std::string_view Path) : FRest(Path) {}
  bool Next(std::string_view& Name) {
    while (!FRest.empty()) {
      const std::size_t Slash = FRest.find('\\');
      Name = FRest.substr(0, Slash);
      FRest = Slash == std::string_view::npos ? std::string_view() : FRest.substr(Slash + 1);
      if (!Name.empty()) return true;
    }
    return false;
  }

 private:
  std::string_view FRest;
};

// Whether a key line's Path names Key itself (Whole) or Key or one of its subkeys.
bool PathNames(std::string_view Path, const TKeyPath& Key, bool Whole) {
  TKeyNames Names(Path);
  std::string_view Name;
  std::size_t Depth = 0;
  while (Names.Next(Name)) {
    if (Depth == Key.size()) return !Whole;
    if (!SameTextAscii(Name, Key[Depth++])) return false;
  }
  return Depth == Key.size();
}

// The path's name at Depth, when its names down to there are Key's.
std::optional<std::string_view> SpellingAt(std::string_view Path, const TKeyPath& Key,
                                           std::size_t Depth) {
  TKeyNames Names(Path);
  std::string_view Name;
  for (std::size_t I = 0; I <= Depth; ++I)
    if (!Names.Next(Name) || !SameTextAscii(Name, Key[I])) return std::nullopt;
  return Name;
}

std::string Spliced(std::string_view Text, std::size_t From, std::size_t To,
                    std::string_view Insert) {
  std::string Out;
  Out.reserve(Text.size() - (To - From) + Insert.size());
  Out.append(Text.substr(0, From));
  Out.append(Insert);
  Out.append(Text.substr(To));
  return Out;
}

}  // namespace

bool SplitKeyPath(std::string_view Path, TKeyPath& Key) {
  Key.clear();
  if (!Path.empty() && Path.front() == '\\') Path.remove_prefix(1);
  if (!Path.empty() && Path.back() == '\\') Path.remove_suffix(1);
  if (Path.empty()) return true;
  while (true) {
    std::size_t Slash = Path.find('\\');
    std::string_view Name = Path.substr(0, Slash);
    if (Name.empty() || HasLineBreakOrZero(Name)) return false;
    Key.emplace_back(Name);
    if (Slash == std::string_view::npos) return true;
    Path.remove_prefix(Slash + 1);
  }
}

std::optional<std::string> HiveFilePath(HKEY Root) {
  // The platform's own rules for where configuration lives (XDG base directories): only absolute
  // folders count; HKEY_LOCAL_MACHINE takes the first system folder, HKEY_CURRENT_USER the user's.
  std::string Folder;
  if (Root == HKEY_LOCAL_MACHINE) {
    std::string Dirs = EnvValue("XDG_CONFIG_DIRS");
    std::size_t Start = 0;
    while (Start <= Dirs.size() && Folder.empty()) {
      std::size_t Colon = Dirs.find(':', Start);
      std::string Entry = Dirs.substr(Start, Colon - Start);
      if (!Entry.empty() && Entry.front() == '/') Folder = Entry;
      if (Colon == std::string::npos) break;
      Start = Colon + 1;
    }
    if (Folder.empty()) Folder = "/etc/xdg";
  } else if (Root == HKEY_CURRENT_USER) {
    Folder = EnvValue("XDG_CONFIG_HOME");
    if (Folder.empty() || Folder.front() != '/') {
      std::string Home = HomeFolder();
      if (Home.empty()) return std::nullopt;
      Folder = Home + "/.config";
    }
  } else {
    return std::nullopt;
  }
  return Folder + "/vyx_darodi/" + std::string(RootName(Root)) + ".reg";
}

namespace {

// What identifies one version of a hive file.
struct THiveFileKey {
  dev_t Device;
  ino_t Inode;
  off_t Size;
  timespec Modified, Changed;

  explicit THiveFileKey(const struct stat& Info)
      : Device(Info.st_dev),
        Inode(Info.st_ino),
        Size(Info.st_size),
        Modified(Info.st_mtim),
        Changed(Info.st_ctim) {}
  bool operator==(const THiveFileKey& Other) const {
    return Device == Other.Device && Inode == Other.Inode && Size == Other.Size &&
           Modified.tv_sec == Other.Modified.tv_sec && Modified.tv_nsec == Other.Modified.tv_nsec &&
           Changed.tv_sec == Other.Changed.tv_sec && Changed.tv_nsec == Other.Changed.tv_nsec;
  }
};

struct THiveCacheEntry {
  HKEY Root;
  std::string Path;
  THiveFileKey Key;
  std::shared_ptr<const TRegHive> Hive;
};

std::atomic<std::uint64_t> ParsedFiles{0};
std::mutex HiveCacheLock;
std::vector<THiveCacheEntry> HiveCache;  // at most one entry per root key

std::vector<THiveCacheEntry>::iterator CacheEntryOf(HKEY Root) {
  return std::find_if(HiveCache.begin(), HiveCache.end(),
                      [&](const THiveCacheEntry& Entry) { return Entry.Root == Root; });
}

// A file changed this recently could change again, in place and to the same size, within the
// granularity of its timestamps (a clock tick at most) and keep all five; it is read again next
// time instead of being cached.
bool RecentlyChanged(const struct stat& Info) {
  constexpr std::int64_t Window = 50'000'000;  // nanoseconds
  timespec Now{};
  ::clock_gettime(CLOCK_REALTIME, &Now);
  const std::int64_t Age =
      (static_cast<std::int64_t>(Now.tv_sec) - Info.st_ctim.tv_sec) * 1'000'000'000 +
      (Now.tv_nsec - Info.st_ctim.tv_nsec);
  return Age < Window;
}

// Listing values sorts one 64-bit word per value: where the value starts in the text below, a
// hash of its name above, so that the assignments of each name come together in file order.
constexpr unsigned OffsetBits = 25;
constexpr std::uint64_t OffsetMask = (std::uint64_t{1} << OffsetBits) - 1;
// A text is at most one and a half times the file (UTF-16 in three UTF-8 bytes).
static_assert(MaxHiveFileBytes / 2 * 3 <= OffsetMask);

}  // namespace

TSysError ReadHiveFile(const std::string& Path, std::size_t Limit, std::string& Bytes,
                       bool& Missing, struct stat* Status) {
  const TSysError Error = ReadFileContents(Path, Bytes, Missing, Status, Limit);
  return Error == ERROR_FILE_TOO_LARGE ? ERROR_BADDB : Error;
}

TSysError TRegHive::LoadShared(HKEY Root, std::shared_ptr<const TRegHive>& Hive) {
  Hive.reset();
  const std::optional<std::string> Path = HiveFilePath(Root);
  if (!Path) return Root == HKEY_CURRENT_USER ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_HANDLE;
  struct stat Info {};
  const bool Regular = ::stat(Path->c_str(), &Info) == 0 && S_ISREG(Info.st_mode);
  {
    std::lock_guard Guard(HiveCacheLock);
    auto Cached = CacheEntryOf(Root);
    if (Cached != HiveCache.end()) {
      if (Regular && Cached->Path == *Path && Cached->Key == THiveFileKey(Info)) {
        Hive = Cached->Hive;
        return ERROR_SUCCESS;
      }
      // The root's file is not the one parsed any more (changed, moved, gone or refused): its old
      // parse is not kept beside the new one.
      HiveCache.erase(Cached);
    }
  }
  auto Fresh = std::make_shared<TRegHive>();
  Info = {};
  if (TSysError Error = Fresh->LoadFile(Root, *Path, &Info)) return Error;
  if (Info.st_ino != 0 && !RecentlyChanged(Info)) {
    std::lock_guard Guard(HiveCacheLock);
    THiveCacheEntry Entry{Root, *Path, THiveFileKey(Info), Fresh};
    auto Cached = CacheEntryOf(Root);
    if (Cached != HiveCache.end())
      *Cached = std::move(Entry);
    else
      HiveCache.push_back(std::move(Entry));
  }
  Hive = std::move(Fresh);
  return ERROR_SUCCESS;
}

std::uint64_t TRegHive::FilesParsed() {
  return ParsedFiles.load();
}

TSysError TRegHive::Load(HKEY Root) {
  std::shared_ptr<const TRegHive> Shared;
  if (TSysError Error = LoadShared(Root, Shared)) return Error;
  *this = *Shared;
  return ERROR_SUCCESS;
}

TSysError TRegHive::LoadFile(HKEY Root, const std::string& Path, struct stat* Info) {
  FFilePath = Path;
  FRootName = RootName(Root);
  // The user's configuration stays private to the user (XDG); the system's is readable by all.
  FFolderMode = Root == HKEY_CURRENT_USER ? 0700 : 0755;
  FEncoding = TEncoding::Utf8;
  FLineEnd = "\n";
  FText.clear();
  FLayout = {};

  std::string Bytes;
  bool Missing = false;
  if (TSysError Error = ReadHiveFile(FFilePath, MaxHiveFileBytes, Bytes, Missing, Info)) {
    if (Missing) return ERROR_SUCCESS;
    return Error;
  }

  ParsedFiles.fetch_add(1);
  if (Bytes.starts_with(Utf16LeBom)) {
    FEncoding = TEncoding::Utf16Le;
    const std::string_view Wide = std::string_view(Bytes).substr(Utf16LeBom.size());
    TByteCount Size;
    if (!Utf16LeToUtf8(Wide, Size, true, false)) return ERROR_BADDB;
    FText.reserve(Size.Size);
    Utf16LeToUtf8(Wide, FText, true, false);
  } else if (Bytes.starts_with(Utf8Bom)) {
    FEncoding = TEncoding::Utf8Bom;
    Bytes.erase(0, Utf8Bom.size());
    FText = std::move(Bytes);
  } else if (Bytes.starts_with("\xFE\xFF")) {
    return ERROR_BADDB;  // UTF-16BE: no Windows tool writes it
  } else {
    FText = std::move(Bytes);
  }
  FLineEnd = FileLineEnd(FText);
  return Parse(FText, FRootName, FLayout);
}

TSysError TRegHive::Parse(std::string_view Text, std::string_view RootName, TLayout& Layout) {
  Layout = {};
  std::size_t Pos = 0;
  while (Pos < Text.size()) {
    const TLineSpan Line = LineAt(Text, Pos);
    Pos = Line.Next;
    const std::string_view Trimmed = TrimBlanks(LineText(Text, Line));
    if (Trimmed.empty()) continue;
    if (Trimmed == HeaderVersion5) {
      Layout.Version5 = true;
    } else if (Trimmed == HeaderVersion4) {
      Layout.Version5 = false;
    } else {
      return ERROR_BADDB;
    }
    Layout.HasHeader = true;
    break;
  }
  bool InSection = false;  // of any root
  bool InOwnSection = false;
  while (Pos < Text.size()) {
    const TLineSpan Line = LineAt(Text, Pos);
    const std::string_view Trimmed = TrimBlanks(LineText(Text, Line));
    if (Trimmed.empty() || Trimmed.front() == ';' || Trimmed.front() == '#') {
      Pos = Line.Next;
      continue;
    }
    if (Trimmed.front() == '[') {
      if (Trimmed.size() < 3 || Trimmed.back() != ']' || Trimmed[1] == '-') return ERROR_BADDB;
      if (InOwnSection) Layout.Sections.back().BodyEnd = static_cast<std::uint32_t>(Line.Begin);
      const std::string_view Path = Trimmed.substr(1, Trimmed.size() - 2);
      InSection = true;
      // A key of another root is kept in the file but never looked at.
      InOwnSection = SameTextAscii(Path.substr(0, Path.find('\\')), RootName);
      if (InOwnSection)
        Layout.Sections.push_back(
            {static_cast<std::uint32_t>(Line.Begin), static_cast<std::uint32_t>(Text.size())});
      Pos = Line.Next;
      continue;
    }
    if ((Trimmed.front() == '"' || Trimmed.front() == '@') && InSection) {
      TValueSpan Span;
      if (!ParseValueAt(Text, Pos, Layout.Version5, Span, nullptr)) return ERROR_BADDB;
      Pos = Span.Next;
      continue;
    }
    return ERROR_BADDB;
  }
  return ERROR_SUCCESS;
}

std::string_view TRegHive::SectionPath(const TSection& Section) const {
  const std::string_view Line = TrimBlanks(LineText(FText, LineAt(FText, Section.Header)));
  const std::string_view Path = Line.substr(1, Line.size() - 2);
  const std::size_t Slash = Path.find('\\');
  return Slash == std::string_view::npos ? std::string_view() : Path.substr(Slash + 1);
}

template <typename TVisit>
void TRegHive::ForEachSpan(const TKeyPath& Key, TVisit&& Visit) const {
  for (const TSection& Section : FLayout.Sections)
    if (PathNames(SectionPath(Section), Key, true))
      ForEachValueSpan(FText, LineAt(FText, Section.Header).Next, Section.BodyEnd, Visit);
}

bool TRegHive::KeyExists(const TKeyPath& Key) const {
  if (Key.empty()) return true;  // the root key always exists
  return std::any_of(
      FLayout.Sections.begin(), FLayout.Sections.end(),
      [&](const TSection& Section) { return PathNames(SectionPath(Section), Key, false); });
}

void TRegHive::ForEachValue(const TKeyPath& Key,
                            const std::function<void(const TRegValue&)>& Visit) const {
  // Counted first: a vector that grows by doubling could hold three times what it needs.
  std::size_t Count = 0;
  ForEachSpan(Key, [&](const TValueSpan&) { ++Count; });
  std::vector<std::uint64_t> Words;
  Words.reserve(Count);
  ForEachSpan(Key, [&](const TValueSpan& Span) {
    Words.push_back((NameHash(Span.Name) & ~OffsetMask) | Span.Begin);
  });
  std::sort(Words.begin(), Words.end());
  auto NameOf = [&](std::uint64_t Word) { return RawNameAt(FText, Word & OffsetMask); };

  // Each name becomes one word in place: where it first appears above, its last assignment below.
  std::size_t Kept = 0;
  for (std::size_t Run = 0; Run < Words.size();) {
    std::size_t RunEnd = Run + 1;
    while (RunEnd < Words.size() && (Words[RunEnd] & ~OffsetMask) == (Words[Run] & ~OffsetMask))
      ++RunEnd;
    // Different names that share a hash are told apart by their texts, each still in file order.
    if (RunEnd - Run > 1)
      std::stable_sort(
          Words.begin() + static_cast<std::ptrdiff_t>(Run),
          Words.begin() + static_cast<std::ptrdiff_t>(RunEnd),
          [&](std::uint64_t A, std::uint64_t B) { return CompareNames(NameOf(A), NameOf(B)) < 0; });
    for (std::size_t First = Run; First < RunEnd;) {
      std::size_t Last = First;
      while (Last + 1 < RunEnd && CompareNames(NameOf(Words[Last + 1]), NameOf(Words[First])) == 0)
        ++Last;
      Words[Kept++] = (Words[First] & OffsetMask) << 32 | (Words[Last] & OffsetMask);
      First = Last + 1;
    }
    Run = RunEnd;
  }
  Words.resize(Kept);
  std::sort(Words.begin(), Words.end());

  for (const std::uint64_t Word : Words) {
    TRegValue Value;
    TValueSpan Span;
    const std::size_t First = Word >> 32, Last = Word & 0xFFFFFFFFu;
    ParseValueAt(FText, Last, FLayout.Version5, Span, &Value);
    if (First != Last) Value.Name = NameText(RawNameAt(FText, First));
    Visit(Value);
  }
}

std::vector<TRegValue> TRegHive::Values(const TKeyPath& Key) const {
  std::vector<TRegValue> Result;
  ForEachValue(Key, [&](const TRegValue& Value) { Result.push_back(Value); });
  return Result;
}

std::optional<TRegValue> TRegHive::FindValue(const TKeyPath& Key, std::string_view Name) const {
  std::optional<std::size_t> Last;
  ForEachSpan(Key, [&](const TValueSpan& Span) {
    if (SameName(Span.Name, Name)) Last = Span.Begin;
  });
  if (!Last) return std::nullopt;
  TRegValue Value;
  TValueSpan Span;
  ParseValueAt(FText, *Last, FLayout.Version5, Span, &Value);
  return Value;
}

TSysError TRegHive::CreateKey(const TKeyPath& Key) {
  if (KeyExists(Key)) return ERROR_SUCCESS;
  return Save(WithSection(Key, std::nullopt));
}

TSysError TRegHive::SetString(const TKeyPath& Key, std::string_view Name, std::string_view Text) {
  Text = Text.substr(0, Text.find('\0'));
  std::string Data;
  if (Text.find_first_of("\r\n") == std::string_view::npos) {
    Data = Quoted(Text);
  } else if (FLayout.Version5) {
    std::string Wide;
    if (!Utf8ToUtf16Le(Text, Wide)) return ERROR_INVALID_PARAMETER;
    Data = "hex(1):" + HexList(Wide + std::string(2, '\0'));
  } else {
    Data = "hex(1):" + HexList(std::string(Text) + '\0');
  }
  return SetValueLine(Key, Name, std::move(Data));
}

TSysError TRegHive::SetDword(const TKeyPath& Key, std::string_view Name, std::uint32_t Value) {
  char Data[16];
  std::snprintf(Data, sizeof Data, "dword:%08x", static_cast<unsigned>(Value));
  return SetValueLine(Key, Name, Data);
}

TSysError TRegHive::SetValueLine(const TKeyPath& Key, std::string_view Name, std::string Data) {
  if (HasLineBreakOrZero(Name)) return ERROR_INVALID_PARAMETER;
  auto LineFor = [&](std::string_view Spelling) {
    return (Spelling.empty() ? std::string("@") : Quoted(Spelling)) + "=" + Data;
  };

  // The last assignment of the value, and the last line of the key's last section.
  std::optional<TValueSpan> Last;
  std::optional<TLineSpan> End;
  for (const TSection& Section : FLayout.Sections) {
    if (!PathNames(SectionPath(Section), Key, true)) continue;
    End = LineAt(FText, Section.Header);
    ForEachValueSpan(FText, End->Next, Section.BodyEnd, [&](const TValueSpan& Span) {
      End = TLineSpan{Span.Begin, Span.TextEnd, Span.Next};
      if (SameName(Span.Name, Name)) Last = Span;
    });
  }
  if (Last) {
    // The value's own line(s) become the new line, in the file's spelling of the name; its line
    // end stays.
    return Save(Spliced(FText, Last->Begin, Last->TextEnd, LineFor(NameText(Last->Name))));
  }
  if (End) {
    // After the key's last value; a last line of the file gets a line end first.
    const std::string Line = LineFor(Name) + FLineEnd;
    if (End->TextEnd == End->Next)
      return Save(Spliced(FText, End->Next, End->Next, FLineEnd + Line));
    return Save(Spliced(FText, End->Next, End->Next, Line));
  }
  return Save(WithSection(Key, LineFor(Name)));
}

std::string TRegHive::WithSection(const TKeyPath& Key, std::optional<std::string> ValueLine) const {
  // A file without the header holds at most blank lines: nothing to keep.
  std::string Text = FLayout.HasHeader ? FText : std::string(HeaderVersion5) + FLineEnd;
  if (Text.back() != '\n') Text += FLineEnd;
  // A blank line before the new key line, unless the file ends in one.
  const std::string_view Lines(Text.data(), Text.size() - 1);
  if (!TrimBlanks(Lines.substr(Lines.find_last_of('\n') + 1)).empty()) Text += FLineEnd;

  // Parent keys keep the spelling the file already gives them.
  std::string Header = "[" + FRootName;
  for (std::size_t Depth = 0; Depth < Key.size(); ++Depth) {
    std::string_view Name = Key[Depth];
    for (const TSection& Section : FLayout.Sections) {
      if (std::optional<std::string_view> Spelled = SpellingAt(SectionPath(Section), Key, Depth)) {
        Name = *Spelled;
        break;
      }
    }
    Header += '\\';
    Header += Name;
  }
  Text += Header + "]" + FLineEnd;
  if (ValueLine) Text += *ValueLine + FLineEnd;
  return Text;
}

TSysError TRegHive::Save(std::string Text) {
  std::string Bytes;
  switch (FEncoding) {
    case TEncoding::Utf8:
      break;
    case TEncoding::Utf8Bom:
      Bytes = std::string(Utf8Bom) + Text;
      break;
    case TEncoding::Utf16Le: {
      std::string Wide;
      if (!Utf8ToUtf16Le(Text, Wide)) return ERROR_INVALID_PARAMETER;
      Bytes = std::string(Utf16LeBom) + Wide;
      break;
    }
  }
  const std::string_view Contents = FEncoding == TEncoding::Utf8 ? std::string_view(Text) : Bytes;
  // A file that the reader would refuse is never written, nor is an edit that does not parse
  // (that would be a fault here).
  if (Contents.size() > MaxHiveFileBytes) return ERROR_BADDB;
  TLayout Layout;
  if (Parse(Text, FRootName, Layout) != ERROR_SUCCESS) return ERROR_BADDB;
  std::string Folder = FFilePath.substr(0, FFilePath.find_last_of('/'));
  if (TSysError Error = MakeFolders(Folder, FFolderMode)) return Error;
  if (TSysError Error = ReplaceFileContents(FFilePath, Contents)) return Error;
  FText = std::move(Text);
  FLayout = std::move(Layout);
  return ERROR_SUCCESS;
}

}  // namespace platform::posix
