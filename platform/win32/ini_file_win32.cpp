// INI files on Windows: the profile functions themselves. A batch keeps its writes and hands them
// to the profile functions at commit, one by one and in order: that keeps their rules, and the
// redirection of a legacy program's writes under Program Files, exactly as single writes have them,
// but a commit that fails part-way (or a power loss meanwhile) keeps the writes made before it.
//
// The file name, UTF-8 on our side, reaches the W functions as UTF-16, so any folder name works;
// sections, keys and values pass through the ANSI code page, so that their bytes mean, and the file
// keeps, what the A functions made of them.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"
#include "platform/text_to_int.h"
#include "platform/win32/utf16_win32.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

using win32::Ansi;
using win32::Utf16FromAnsi;

// The full path that the profile functions make of FileName (a bare name lies in the Windows
// folder); nothing when it has MAX_PATH characters or more, as they build it in a buffer of that
// size and do not look whether it fitted.
std::optional<std::wstring> ProfilePath(const std::wstring& FileName) {
  wchar_t Full[MAX_PATH];
  if (FileName.find_first_of(L"\\/:") == std::wstring::npos) {
    const UINT Length = ::GetWindowsDirectoryW(Full, MAX_PATH);
    if (Length == 0 || Length >= MAX_PATH) return std::nullopt;
    std::wstring Path = std::wstring(Full, Length) + L"\\" + FileName;
    if (Path.size() >= MAX_PATH) return std::nullopt;
    return Path;
  }
  const DWORD Length = ::GetFullPathNameW(FileName.c_str(), MAX_PATH, Full, nullptr);
  if (Length == 0 || Length >= MAX_PATH) return std::nullopt;
  return std::wstring(Full, Length);
}

// A file as the profile functions are given it; Path is empty when they cannot take it.
struct TProfileFile {
  std::wstring Name;
  std::optional<std::wstring> Path;

  explicit TProfileFile(const std::string& FileName)
      : Name(win32::Utf16(FileName)), Path(ProfilePath(Name)) {}
};

// No value is longer than the file holds bytes (one byte gives at most one UTF-16 unit).
std::size_t FileSize(const std::wstring& Path) {
  WIN32_FILE_ATTRIBUTE_DATA Data{};
  if (!::GetFileAttributesExW(Path.c_str(), GetFileExInfoStandard, &Data)) return 0;
  return static_cast<std::size_t>((std::uint64_t{Data.nFileSizeHigh} << 32) | Data.nFileSizeLow);
}

// Reads one key with a given default. The buffer grows until the value fits, but never past the
// size of the file and the default together: nothing longer can come back, so a read whose buffer
// still comes back full (the file grew meanwhile) ends there with what it got.
std::string ReadProfileText(const std::wstring& Section, const std::wstring& Ident,
                            const std::wstring& Default, const std::wstring& FileName,
                            const std::wstring& Path) {
  const std::size_t Enough = std::max(FileSize(Path), Default.size()) + 2;
  std::vector<wchar_t> Buffer(256);
  for (;;) {
    const std::size_t Length = std::min<std::size_t>(
        ::GetPrivateProfileStringW(Section.c_str(), Ident.c_str(), Default.c_str(), Buffer.data(),
                                   static_cast<DWORD>(Buffer.size()), FileName.c_str()),
        Buffer.size() - 1);
    // A value that filled the buffer may have been cut short.
    if (Length + 1 < Buffer.size() || Buffer.size() >= Enough)
      return Ansi(std::wstring_view(Buffer.data(), Length));
    Buffer.resize(std::min(Buffer.size() * 2, Enough));
  }
}

// Texts that would break the line structure of the file and so change other keys.
bool FitsOnOneLine(std::string_view Text) {
  return Text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string_view TrimBlanks(std::string_view Text) {
  const std::size_t First = Text.find_first_not_of(" \t");
  if (First == std::string_view::npos) return {};
  return Text.substr(First, Text.find_last_not_of(" \t") - First + 1);
}

// Names as the profile functions match them: blanks around them ignored, letter case too, each
// character on its own (no language's rules).
bool SameName(std::string_view A, std::string_view B) {
  const std::wstring WideA = Utf16FromAnsi(TrimBlanks(A));
  const std::wstring WideB = Utf16FromAnsi(TrimBlanks(B));
  return ::CompareStringOrdinal(WideA.c_str(), static_cast<int>(WideA.size()), WideB.c_str(),
                                static_cast<int>(WideB.size()), TRUE) == CSTR_EQUAL;
}

// The text the profile functions give back for Value once written. They may drop blanks and
// quotes, each version in its own way, so a scratch file of that one key asks them.
std::string ReadBack(const std::string& Section, const std::string& Ident,
                     const std::string& Value) {
  wchar_t Folder[MAX_PATH + 1];
  wchar_t Scratch[MAX_PATH + 1];
  const DWORD Length = ::GetTempPathW(MAX_PATH + 1, Folder);
  if (Length == 0 || Length > MAX_PATH || ::GetTempFileNameW(Folder, L"vyx", 0, Scratch) == 0)
    return Value;
  std::string Result = Value;
  const std::wstring WideSection = Utf16FromAnsi(Section);
  const std::wstring WideIdent = Utf16FromAnsi(Ident);
  if (::WritePrivateProfileStringW(WideSection.c_str(), WideIdent.c_str(),
                                   Utf16FromAnsi(Value).c_str(), Scratch))
    Result = ReadProfileText(WideSection, WideIdent, L"", Scratch, Scratch);
  ::DeleteFileW(Scratch);
  return Result;
}

// Hands one write to the profile function; the system's code on failure.
void WriteProfileText(const TProfileFile& File, const std::string& FileName,
                      const std::string& Section, const std::string& Ident,
                      const std::string& Value) {
  if (!File.Path)
    throw EIniFileException("Unable to write to " + FileName, ERROR_FILENAME_EXCED_RANGE);
  if (!::WritePrivateProfileStringW(Utf16FromAnsi(Section).c_str(), Utf16FromAnsi(Ident).c_str(),
                                    Utf16FromAnsi(Value).c_str(), File.Name.c_str()))
    throw EIniFileException("Unable to write to " + FileName, win32::LastError());
}

}  // namespace

struct TIniFile::TUpdate {
  struct TWrite {
    std::string Section, Ident, Value;
  };
  std::vector<TWrite> Writes;

  const TWrite* LastWrite(const std::string& Section, const std::string& Ident) const {
    for (auto Write = Writes.rbegin(); Write != Writes.rend(); ++Write)
      if (SameName(Write->Section, Section) && SameName(Write->Ident, Ident)) return &*Write;
    return nullptr;
  }
};

TIniFile::TIniFile(std::string FileName) : FFileName(std::move(FileName)) {}

TIniFile::~TIniFile() = default;

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) const {
  if (FUpdate)
    if (const TUpdate::TWrite* Write = FUpdate->LastWrite(Section, Ident))
      return ReadBack(Section, Ident, Write->Value);
  const TProfileFile File(FFileName);
  if (!File.Path) return Default;
  const std::wstring WideSection = Utf16FromAnsi(Section);
  const std::wstring WideIdent = Utf16FromAnsi(Ident);
  // The profile function cuts trailing blanks off a default, so absence is told by two
  // defaults that no single stored value can both equal; the caller's default is then kept whole.
  std::string Value = ReadProfileText(WideSection, WideIdent, L"\x01", File.Name, *File.Path);
  if (Value != "\x01") return Value;
  if (ReadProfileText(WideSection, WideIdent, L"\x02", File.Name, *File.Path) == "\x02")
    return Default;
  return Value;
}

std::int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Ident,
                                   std::int32_t Default) const {
  return TextToInt(ReadString(Section, Ident, {})).value_or(Default);
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident,
                           const std::string& Value) {
  // The profile function would write these as they are, breaking the file's other lines. A
  // bracket is looked for among the code page's letters: in a double-byte code page (932) the
  // second byte of a letter may be the bracket's byte, and is no bracket. The other bytes looked
  // for are never such a second byte.
  const std::string_view SectionName = TrimBlanks(Section);
  const std::string_view KeyName = TrimBlanks(Ident);
  if (!FitsOnOneLine(Section) || !FitsOnOneLine(Ident) || !FitsOnOneLine(Value) ||
      Utf16FromAnsi(SectionName).find(L']') != std::wstring::npos || KeyName.empty() ||
      KeyName.find('=') != std::string_view::npos || KeyName.front() == ';' ||
      KeyName.front() == '[')
    throw EIniFileException("Unable to write to " + FFileName, ERROR_INVALID_PARAMETER);
  if (FUpdate) {
    FUpdate->Writes.push_back({Section, Ident, Value});
    return;
  }
  WriteProfileText(TProfileFile(FFileName), FFileName, Section, Ident, Value);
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
  const TProfileFile File(FFileName);
  for (const TUpdate::TWrite& Write : Update->Writes)
    WriteProfileText(File, FFileName, Write.Section, Write.Ident, Write.Value);
}

void TIniFile::CancelUpdate() noexcept {
  FUpdateDepth = 0;
  FUpdate.reset();
}

}  // namespace platform
