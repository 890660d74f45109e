#include "platform/posix/reg_hive.h"

#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

void AppendUtf8(std::string& Out, std::uint32_t Code) {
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
bool Utf16LeToUtf8(std::string_view Bytes, std::string& Out, bool Strict, bool StopAtZero) {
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
// Text starts just after the opening quote; on success Rest is what follows the closing quote.
bool ParseQuoted(std::string_view Text, std::string& Out, std::string_view& Rest) {
  Out.clear();
  for (std::size_t I = 0; I < Text.size(); ++I) {
    char C = Text[I];
    if (C == '"') {
      Rest = Text.substr(I + 1);
      return true;
    }
    if (C == '\\' && I + 1 < Text.size() && (Text[I + 1] == '\\' || Text[I + 1] == '"')) {
      Out += Text[++I];
      continue;
    }
    Out += C;
  }
  return false;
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

// "01,ff,2a" (blanks allowed, a trailing comma too) into bytes.
bool ParseHexBytes(std::string_view List, std::string& Out) {
  Out.clear();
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
    Out += static_cast<char>(Value);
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
  std::string Path;
  THiveFileKey Key;
  std::shared_ptr<const TRegHive> Hive;
};

std::atomic<std::uint64_t> ParsedFiles{0};
std::mutex HiveCacheLock;
std::vector<THiveCacheEntry> HiveCache;  // one entry per file path, few paths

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

}  // namespace

TSysError TRegHive::LoadShared(HKEY Root, std::shared_ptr<const TRegHive>& Hive) {
  Hive.reset();
  const std::optional<std::string> Path = HiveFilePath(Root);
  struct stat Info {};
  if (Path && ::stat(Path->c_str(), &Info) == 0 && S_ISREG(Info.st_mode)) {
    std::lock_guard Guard(HiveCacheLock);
    for (const THiveCacheEntry& Entry : HiveCache) {
      if (Entry.Path == *Path && Entry.Key == THiveFileKey(Info)) {
        Hive = Entry.Hive;
        return ERROR_SUCCESS;
      }
    }
  }
  auto Fresh = std::make_shared<TRegHive>();
  Info = {};
  if (TSysError Error = Fresh->LoadFile(Root, &Info)) return Error;
  if (Info.st_ino != 0 && !RecentlyChanged(Info)) {
    std::lock_guard Guard(HiveCacheLock);
    auto Known = std::find_if(HiveCache.begin(), HiveCache.end(),
                              [&](const THiveCacheEntry& Entry) { return Entry.Path == *Path; });
    if (Known != HiveCache.end())
      *Known = {*Path, THiveFileKey(Info), Fresh};
    else
      HiveCache.push_back({*Path, THiveFileKey(Info), Fresh});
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

TSysError TRegHive::LoadFile(HKEY Root, struct stat* Info) {
  std::optional<std::string> Path = HiveFilePath(Root);
  if (!Path) return Root == HKEY_CURRENT_USER ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_HANDLE;
  FFilePath = *Path;
  FRootName = RootName(Root);
  // The user's configuration stays private to the user (XDG); the system's is readable by all.
  FFolderMode = Root == HKEY_CURRENT_USER ? 0700 : 0755;

  std::string Bytes;
  bool Missing = false;
  FLines.clear();
  FSections.clear();
  FEncoding = TEncoding::Utf8;
  FVersion5 = true;
  FHasHeader = false;
  FLineEnd = "\n";
  if (TSysError Error = ReadFileContents(FFilePath, Bytes, Missing, Info)) {
    if (Missing) return ERROR_SUCCESS;
    return Error;
  }

  ParsedFiles.fetch_add(1);
  std::string Text;
  if (Bytes.starts_with(Utf16LeBom)) {
    FEncoding = TEncoding::Utf16Le;
    if (!Utf16LeToUtf8(std::string_view(Bytes).substr(2), Text, true, false)) return ERROR_BADDB;
  } else if (Bytes.starts_with(Utf8Bom)) {
    FEncoding = TEncoding::Utf8Bom;
    Text = Bytes.substr(3);
  } else if (Bytes.starts_with("\xFE\xFF")) {
    return ERROR_BADDB;  // UTF-16BE: no Windows tool writes it
  } else {
    Text = std::move(Bytes);
  }
  FLineEnd = FileLineEnd(Text);
  std::vector<TTextLine> Split;
  SplitLines(Text, Split);
  FLines.reserve(Split.size());
  for (const TTextLine& Line : Split)
    FLines.push_back({std::string(Line.Text), std::string(Line.End)});
  return Parse();
}

TSysError TRegHive::Parse() {
  FSections.clear();
  FHasHeader = false;
  std::size_t Index = 0;
  for (; Index < FLines.size(); ++Index) {
    std::string_view Line = TrimBlanks(FLines[Index].Text);
    if (Line.empty()) continue;
    if (Line == HeaderVersion5) {
      FVersion5 = true;
    } else if (Line == HeaderVersion4) {
      FVersion5 = false;
    } else {
      return ERROR_BADDB;
    }
    FHasHeader = true;
    ++Index;
    break;
  }
  for (; Index < FLines.size(); ++Index) {
    std::string_view Line = TrimBlanks(FLines[Index].Text);
    if (Line.empty() || Line.front() == ';' || Line.front() == '#') continue;
    if (Line.front() == '[') {
      if (Line.size() < 3 || Line.back() != ']' || Line[1] == '-') return ERROR_BADDB;
      std::string_view Path = Line.substr(1, Line.size() - 2);
      std::size_t Slash = Path.find('\\');
      TSection Section{{}, !SameTextAscii(Path.substr(0, Slash), FRootName), Index, {}};
      for (std::string_view Rest = Slash == std::string_view::npos ? "" : Path.substr(Slash + 1);
           !Rest.empty();) {
        std::size_t Next = Rest.find('\\');
        if (Next != 0) Section.Key.emplace_back(Rest.substr(0, Next));
        if (Next == std::string_view::npos) break;
        Rest.remove_prefix(Next + 1);
      }
      FSections.push_back(std::move(Section));
      continue;
    }
    if ((Line.front() == '"' || Line.front() == '@') && !FSections.empty()) {
      TValueEntry Entry;
      if (!ParseValue(Index, Entry)) return ERROR_BADDB;
      FSections.back().Values.push_back(std::move(Entry));
      continue;
    }
    return ERROR_BADDB;
  }
  return ERROR_SUCCESS;
}

// Parses the value that starts at line Index; Index moves to its last line.
bool TRegHive::ParseValue(std::size_t& Index, TValueEntry& Entry) const {
  Entry.FirstLine = Index;
  std::string_view Line = TrimLeftBlanks(FLines[Index].Text);
  TRegValue& Value = Entry.Value;
  std::string_view Rest;
  if (Line.front() == '@') {
    Rest = Line.substr(1);
  } else if (!ParseQuoted(Line.substr(1), Value.Name, Rest)) {
    return false;
  }
  Rest = TrimLeftBlanks(Rest);
  if (Rest.empty() || Rest.front() != '=') return false;
  Rest = TrimLeftBlanks(Rest.substr(1));

  if (!Rest.empty() && Rest.front() == '"') {
    std::string_view After;
    if (!ParseQuoted(Rest.substr(1), Value.Text, After) || !OnlyCommentLeft(After)) return false;
    Value.Type = REG_SZ;
    std::size_t Zero = Value.Text.find('\0');
    if (Zero != std::string::npos) Value.Text.resize(Zero);
    Entry.LastLine = Index;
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
    Value.Type = REG_DWORD;
    for (int Shift = 0; Shift < 32; Shift += 8) Value.Data += static_cast<char>(Number >> Shift);
    Entry.LastLine = Index;
    return true;
  }
  if (!StartsWithText(Rest, "hex")) return false;
  Rest.remove_prefix(3);
  Value.Type = REG_BINARY;
  if (!Rest.empty() && Rest.front() == '(') {
    std::size_t Close = Rest.find(')');
    if (Close == std::string_view::npos || Close < 2 || Close > 9) return false;
    Value.Type = 0;
    for (char C : Rest.substr(1, Close - 1)) {
      if (HexDigit(C) < 0) return false;
      Value.Type = Value.Type * 16 + static_cast<std::uint32_t>(HexDigit(C));
    }
    Rest.remove_prefix(Close + 1);
  }
  if (Rest.empty() || Rest.front() != ':') return false;
  // A long list goes on over lines that end in a backslash.
  std::string List(Rest.substr(1));
  for (;;) {
    std::string_view Trimmed = TrimBlanks(List);
    if (Trimmed.empty() || Trimmed.back() != '\\' || Index + 1 >= FLines.size()) break;
    List.assign(Trimmed.substr(0, Trimmed.size() - 1));
    List += TrimLeftBlanks(FLines[++Index].Text);
  }
  Entry.LastLine = Index;
  if (!ParseHexBytes(List, Value.Data)) return false;
  if (Value.Type == REG_SZ || Value.Type == REG_EXPAND_SZ) {
    if (FVersion5) {
      Utf16LeToUtf8(Value.Data, Value.Text, false, true);
    } else {
      Value.Text = Value.Data.substr(0, Value.Data.find('\0'));
    }
  }
  return true;
}

bool TRegHive::SameKey(const TKeyPath& A, const TKeyPath& B) const {
  if (A.size() != B.size()) return false;
  for (std::size_t I = 0; I < A.size(); ++I)
    if (!SameTextAscii(A[I], B[I])) return false;
  return true;
}

bool TRegHive::KeyExists(const TKeyPath& Key) const {
  if (Key.empty()) return true;  // the root key always exists
  for (const TSection& Section : FSections) {
    if (Section.Foreign || Section.Key.size() < Key.size()) continue;
    if (SameKey(TKeyPath(Section.Key.begin(), Section.Key.begin() + Key.size()), Key)) return true;
  }
  return false;
}

std::vector<TRegValue> TRegHive::Values(const TKeyPath& Key) const {
  std::vector<TRegValue> Result;
  for (const TSection& Section : FSections) {
    if (Section.Foreign || !SameKey(Section.Key, Key)) continue;
    for (const TValueEntry& Entry : Section.Values) {
      bool Replaced = false;
      for (TRegValue& Known : Result) {
        if (SameTextAscii(Known.Name, Entry.Value.Name)) {
          std::string Name = std::move(Known.Name);
          Known = Entry.Value;
          Known.Name = std::move(Name);
          Replaced = true;
          break;
        }
      }
      if (!Replaced) Result.push_back(Entry.Value);
    }
  }
  return Result;
}

std::optional<TRegValue> TRegHive::FindValue(const TKeyPath& Key, std::string_view Name) const {
  std::optional<TRegValue> Found;
  for (const TSection& Section : FSections) {
    if (Section.Foreign || !SameKey(Section.Key, Key)) continue;
    for (const TValueEntry& Entry : Section.Values)
      if (SameTextAscii(Entry.Value.Name, Name)) Found = Entry.Value;
  }
  return Found;
}

TSysError TRegHive::CreateKey(const TKeyPath& Key) {
  if (KeyExists(Key)) return ERROR_SUCCESS;
  AppendSection(Key, std::nullopt);
  return Save();
}

TSysError TRegHive::SetString(const TKeyPath& Key, std::string_view Name, std::string_view Text) {
  Text = Text.substr(0, Text.find('\0'));
  std::string Data;
  if (Text.find_first_of("\r\n") == std::string_view::npos) {
    Data = Quoted(Text);
  } else if (FVersion5) {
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

  const TValueEntry* Last = nullptr;
  const TSection* LastSection = nullptr;
  for (const TSection& Section : FSections) {
    if (Section.Foreign || !SameKey(Section.Key, Key)) continue;
    LastSection = &Section;
    for (const TValueEntry& Entry : Section.Values)
      if (SameTextAscii(Entry.Value.Name, Name)) Last = &Entry;
  }
  if (Last != nullptr) {
    // The value's own line(s) become the new line, in the file's spelling of the name; its line
    // end stays.
    std::string Line = LineFor(Last->Value.Name);
    std::string End = FLines[Last->LastLine].End;
    FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(Last->FirstLine) + 1,
                 FLines.begin() + static_cast<std::ptrdiff_t>(Last->LastLine) + 1);
    FLines[Last->FirstLine] = {std::move(Line), std::move(End)};
  } else if (LastSection != nullptr) {
    InsertLineAfter(
        LastSection->Values.empty() ? LastSection->HeaderLine : LastSection->Values.back().LastLine,
        LineFor(Name));
  } else {
    AppendSection(Key, LineFor(Name));
  }
  return Save();
}

void TRegHive::InsertLineAfter(std::size_t Index, std::string Text) {
  if (FLines[Index].End.empty()) FLines[Index].End = FLineEnd;
  FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(Index) + 1,
                {std::move(Text), FLineEnd});
}

void TRegHive::AppendSection(const TKeyPath& Key, std::optional<std::string> ValueLine) {
  if (!FHasHeader) {
    FLines.clear();  // at most blank lines: nothing to keep
    FLines.push_back({std::string(HeaderVersion5), FLineEnd});
    FHasHeader = true;
    FVersion5 = true;
  }
  if (FLines.back().End.empty()) FLines.back().End = FLineEnd;
  if (!TrimBlanks(FLines.back().Text).empty()) FLines.push_back({"", FLineEnd});

  // Parent keys keep the spelling the file already gives them.
  std::string Header = "[" + FRootName;
  for (std::size_t I = 0; I < Key.size(); ++I) {
    std::string Name = Key[I];
    for (const TSection& Section : FSections) {
      if (Section.Foreign || Section.Key.size() <= I) continue;
      TKeyPath Prefix(Section.Key.begin(),
                      Section.Key.begin() + static_cast<std::ptrdiff_t>(I) + 1);
      if (SameKey(Prefix,
                  TKeyPath(Key.begin(), Key.begin() + static_cast<std::ptrdiff_t>(I) + 1))) {
        Name = Section.Key[I];
        break;
      }
    }
    Header += "\\" + Name;
  }
  Header += "]";
  FLines.push_back({std::move(Header), FLineEnd});
  if (ValueLine) FLines.push_back({std::move(*ValueLine), FLineEnd});
}

TSysError TRegHive::Save() {
  // The edit must leave a file that parses; anything else is a fault here, never written out.
  if (Parse() != ERROR_SUCCESS) return ERROR_BADDB;
  std::string Text;
  for (const TLine& Line : FLines) {
    Text += Line.Text;
    Text += Line.End;
  }
  std::string Bytes;
  switch (FEncoding) {
    case TEncoding::Utf8:
      Bytes = std::move(Text);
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
  std::string Folder = FFilePath.substr(0, FFilePath.find_last_of('/'));
  if (TSysError Error = MakeFolders(Folder, FFolderMode)) return Error;
  return ReplaceFileContents(FFilePath, Bytes);
}

}  // namespace platform::posix
