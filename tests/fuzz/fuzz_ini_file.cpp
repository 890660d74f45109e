// INI files: any bytes on disk, then reads and one write. A write must read back as written and
// leave every other key's value as it was.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <string>
#include <vector>

#include "platform/ini_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Names that differ from each other whatever the letter case, so a write to one never touches
// another; with case variants so that matching without regard to case is exercised.
constexpr std::array<const char*, 4> Sections = {"VYX", "vyx", "Other", " Spaced "};
constexpr std::array<const char*, 5> Keys = {"Port", "PORT", "BaudRate", "Buffer.InputSize", "k"};
// A default no file can hold (a value never holds a zero byte).
const std::string Absent("\0absent", 7);

bool SameName(const std::string& A, const std::string& B) {
  auto Trim = [](std::string S) {
    S.erase(0, S.find_first_not_of(" \t"));
    S.erase(S.find_last_not_of(" \t") + 1);
    for (char& C : S)
      if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
    return S;
  };
  return Trim(A) == Trim(B);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  const std::string Section = Sections[Input.ConsumeIntegralInRange<std::size_t>(0, 3)];
  const std::string Key = Keys[Input.ConsumeIntegralInRange<std::size_t>(0, 4)];
  // A value that reads back unchanged: no blanks at its ends, no quotes around it, one line.
  std::string Value = Input.ConsumeRandomLengthString(16);
  for (char& C : Value)
    if (static_cast<unsigned char>(C) < 0x21 || C == '"' || C == '\'' || C == 0x7F) C = '_';
  const std::string Contents = Input.ConsumeRemainingBytesAsString();

  const std::string Path = fuzz::TempFolder() + "/fuzz.ini";
  fuzz::WriteFile(Path, Contents);
  platform::TIniFile Ini(Path);

  struct TSeen {
    std::string Section, Key, Value;
  };
  std::vector<TSeen> Before;
  for (const char* S : Sections)
    for (const char* K : Keys) {
      Before.push_back({S, K, Ini.ReadString(S, K, Absent)});
      (void)Ini.ReadInteger(S, K, -7);
    }

  try {
    Ini.WriteString(Section, Key, Value);
  } catch (const platform::EIniFileException&) {
    return 0;  // nothing was written, so nothing to check
  }
  FUZZ_CHECK(Ini.ReadString(Section, Key, Absent) == Value);
  for (const TSeen& Seen : Before) {
    if (SameName(Seen.Section, Section) && SameName(Seen.Key, Key)) continue;
    FUZZ_CHECK(Ini.ReadString(Seen.Section, Seen.Key, Absent) == Seen.Value);
  }
  return 0;
}
