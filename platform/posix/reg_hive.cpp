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
#include "platform/posix/reg_text.h"
#include "platform/posix/store_text.h"
#include "platform/store_problem.h"

namespace platform::posix {

namespace {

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
  HKEY Root;
  std::string Path;
  THiveFileKey Key;
  std::shared_ptr<const TRegHive> Hive;
};

std::atomic<std::uint64_t> ParsedFiles{0};
std::mutex HiveCacheLock;
std::vector<THiveCacheEntry> HiveCache;  // at most one entry per root key
// The problem last reported for each root's file, so that a file read at every look-up is
// reported once while it stays broken; a good read forgets it. Guarded by HiveCacheLock.
std::vector<std::pair<HKEY, std::string>> ReportedProblems;

// Reports Line for Root unless it was the last report for Root; an empty Line forgets the last.
void ReportProblemOnce(HKEY Root, const std::string& Line) {
  {
    std::lock_guard Guard(HiveCacheLock);
    auto Reported = std::find_if(ReportedProblems.begin(), ReportedProblems.end(),
                                 [&](const auto& Entry) { return Entry.first == Root; });
    if (Line.empty()) {
      if (Reported != ReportedProblems.end()) ReportedProblems.erase(Reported);
      return;
    }
    if (Reported != ReportedProblems.end()) {
      if (Reported->second == Line) return;
      Reported->second = Line;
    } else {
      ReportedProblems.emplace_back(Root, Line);
    }
  }
  ReportStoreProblem(Line);
}

// Why a hive file could not be read, from the read's error.
std::string ReadProblem(TSysError Error) {
  switch (Error) {
    case ERROR_BADDB:
      return "larger than the " + std::to_string(MaxHiveFileBytes >> 20) +
             " MB a hive file may hold; not read";
    case ERROR_ACCESS_DENIED:
      return "cannot be opened: access denied";
    case ERROR_PATH_NOT_FOUND:
      return "cannot be opened: a folder on its path is not a folder";
    default:
      return "cannot be read (system error " + std::to_string(Error) + ")";
  }
}

// The number of the line that starts at Begin, 1 for the first.
std::size_t LineNumber(std::string_view Text, std::size_t Begin) {
  std::size_t Number = 1;
  for (std::size_t Pos = 0; Pos < Begin && Pos < Text.size(); Pos = LineAt(Text, Pos).Next)
    ++Number;
  return Number;
}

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
  const bool Found = ::stat(Path->c_str(), &Info) == 0;
  const bool Regular = Found && S_ISREG(Info.st_mode);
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
  TProblem Problem;
  if (TSysError Error = Fresh->LoadFile(Root, *Path, &Info, Problem)) {
    if (Problem.Reason.empty())
      Problem.Reason = Found && !Regular ? "not a regular file" : ReadProblem(Error);
    ReportProblemOnce(Root, *Path + (Problem.Line != 0 ? ":" + std::to_string(Problem.Line) : "") +
                                ": " + Problem.Reason);
    return Error;
  }
  ReportProblemOnce(Root, {});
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

TSysError TRegHive::LoadFile(HKEY Root, const std::string& Path, struct stat* Info,
                             TProblem& Problem) {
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
    if (!DecodeUtf16LeText(std::string_view(Bytes).substr(Utf16LeBom.size()), FText)) {
      Problem.Reason = "not valid UTF-16 text after its UTF-16 byte-order mark";
      return ERROR_BADDB;
    }
  } else if (Bytes.starts_with(Utf8Bom)) {
    FEncoding = TEncoding::Utf8Bom;
    Bytes.erase(0, Utf8Bom.size());
    FText = std::move(Bytes);
  } else if (Bytes.starts_with("\xFE\xFF")) {
    // UTF-16BE: no Windows tool writes it
    Problem.Reason = "UTF-16 big-endian text; save it as UTF-8 or as regedit's UTF-16LE";
    return ERROR_BADDB;
  } else {
    FText = std::move(Bytes);
  }
  FLineEnd = FileLineEnd(FText);
  return Parse(FText, FRootName, FLayout, &Problem);
}

TSysError TRegHive::Parse(std::string_view Text, std::string_view RootName, TLayout& Layout,
                          TProblem* Problem) {
  const auto Fail = [&](std::size_t Begin, const char* Reason) {
    if (Problem != nullptr) *Problem = {LineNumber(Text, Begin), Reason};
    return ERROR_BADDB;
  };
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
      return Fail(Line.Begin,
                  "the first line is not \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\"");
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
      if (Trimmed.back() != ']') return Fail(Line.Begin, "the key line does not end in \"]\"");
      if (Trimmed.size() < 3) return Fail(Line.Begin, "the key line names no key");
      if (Trimmed[1] == '-') return Fail(Line.Begin, "a key to delete ([-...]) cannot be read");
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
    if (Trimmed.front() == '"' || Trimmed.front() == '@') {
      if (!InSection) return Fail(Line.Begin, "a value before the first key line");
      TValueSpan Span;
      if (!ParseValueAt(Text, Pos, Layout.Version5, Span, nullptr))
        return Fail(Line.Begin, "the value cannot be read (\"Name\"=\"text\", dword: or hex:)");
      Pos = Span.Next;
      continue;
    }
    return Fail(Line.Begin, "neither a key, a value nor a comment");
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
  if (Text.find('\0') != std::string_view::npos) return ERROR_INVALID_PARAMETER;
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
