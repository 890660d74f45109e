// INI files on Windows: the profile functions themselves. A batch keeps its writes and hands them
// to the profile functions at commit, one by one and in order: that keeps their rules, and the
// redirection of a legacy program's writes under Program Files, exactly as single writes have them,
// but a commit that fails part-way (or a power loss meanwhile) keeps the writes made before it.
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"
#include "platform/text_to_int.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

// Reads one key with a given default; the buffer grows until the value fits.
std::string ReadProfileText(const std::string& Section, const std::string& Ident,
                            const char* Default, const std::string& FileName) {
  std::vector<char> Buffer(256);
  for (;;) {
    const DWORD Length =
        ::GetPrivateProfileStringA(Section.c_str(), Ident.c_str(), Default, Buffer.data(),
                                   static_cast<DWORD>(Buffer.size()), FileName.c_str());
    // A value that filled the buffer may have been cut short.
    if (Length + 1 < Buffer.size()) return std::string(Buffer.data(), Length);
    Buffer.resize(Buffer.size() * 2);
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

// Names as the profile functions match them: blanks around them ignored, letter case too.
bool SameName(std::string_view A, std::string_view B) {
  return ::lstrcmpiA(std::string(TrimBlanks(A)).c_str(), std::string(TrimBlanks(B)).c_str()) == 0;
}

// The text the profile functions give back for Value once written. They may drop blanks and
// quotes, each version in its own way, so a scratch file of that one key asks them.
std::string ReadBack(const std::string& Section, const std::string& Ident,
                     const std::string& Value) {
  char Folder[MAX_PATH + 1];
  char Scratch[MAX_PATH + 1];
  const DWORD Length = ::GetTempPathA(sizeof Folder, Folder);
  if (Length == 0 || Length > MAX_PATH || ::GetTempFileNameA(Folder, "vyx", 0, Scratch) == 0)
    return Value;
  std::string Result = Value;
  if (::WritePrivateProfileStringA(Section.c_str(), Ident.c_str(), Value.c_str(), Scratch))
    Result = ReadProfileText(Section, Ident, "", Scratch);
  ::DeleteFileA(Scratch);
  return Result;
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
  // The profile function cuts trailing blanks off a default, so absence is told by two
  // defaults that no single stored value can both equal; the caller's default is then kept whole.
  std::string Value = ReadProfileText(Section, Ident, "\x01", FFileName);
  if (Value != "\x01") return Value;
  if (ReadProfileText(Section, Ident, "\x02", FFileName) == "\x02") return Default;
  return Value;
}

std::int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Ident,
                                   std::int32_t Default) const {
  return TextToInt(ReadString(Section, Ident, {})).value_or(Default);
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident,
                           const std::string& Value) {
  // The profile function would write these as they are, breaking the file's other lines.
  const std::string_view SectionName = TrimBlanks(Section);
  const std::string_view KeyName = TrimBlanks(Ident);
  if (!FitsOnOneLine(Section) || !FitsOnOneLine(Ident) || !FitsOnOneLine(Value) ||
      SectionName.find(']') != std::string_view::npos || KeyName.empty() ||
      KeyName.find('=') != std::string_view::npos || KeyName.front() == ';' ||
      KeyName.front() == '[')
    throw EIniFileException("Unable to write to " + FFileName, ERROR_INVALID_PARAMETER);
  if (FUpdate) {
    FUpdate->Writes.push_back({Section, Ident, Value});
    return;
  }
  if (!::WritePrivateProfileStringA(Section.c_str(), Ident.c_str(), Value.c_str(),
                                    FFileName.c_str()))
    throw EIniFileException("Unable to write to " + FFileName, win32::LastError());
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
  for (const TUpdate::TWrite& Write : Update->Writes)
    if (!::WritePrivateProfileStringA(Write.Section.c_str(), Write.Ident.c_str(),
                                      Write.Value.c_str(), FFileName.c_str()))
      throw EIniFileException("Unable to write to " + FFileName, win32::LastError());
}

void TIniFile::CancelUpdate() noexcept {
  FUpdateDepth = 0;
  FUpdate.reset();
}

}  // namespace platform
