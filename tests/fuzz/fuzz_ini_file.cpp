// INI files: any bytes on disk, then reads and one write. A write must read back as written and
// leave every other key's value as it was. Then a batch of a few writes, any text included: it must
// refuse what the writes one by one refuse, read on the way what they leave, and leave their bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdio>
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

std::string ReadWholeFile(const std::string& Path) {
  std::string Bytes;
  if (std::FILE* File = std::fopen(Path.c_str(), "rb")) {
    char Buffer[4096];
    for (std::size_t Count; (Count = std::fread(Buffer, 1, sizeof Buffer, File)) > 0;)
      Bytes.append(Buffer, Count);
    std::fclose(File);
  }
  return Bytes;
}

struct TWrite {
  std::string Section, Key, Value;
};

// The writes as one batch and one by one, each on its own copy of Contents.
void CheckBatch(const std::vector<TWrite>& Writes, const std::string& Contents) {
  const std::string OneByOnePath = fuzz::TempFolder() + "/one_by_one.ini";
  const std::string BatchPath = fuzz::TempFolder() + "/batch.ini";
  fuzz::WriteFile(OneByOnePath, Contents);
  fuzz::WriteFile(BatchPath, Contents);
  platform::TIniFile OneByOne(OneByOnePath), Batch(BatchPath);
  Batch.BeginUpdate();
  for (const TWrite& Write : Writes) {
    bool Refused = false, BatchRefused = false;
    try {
      OneByOne.WriteString(Write.Section, Write.Key, Write.Value);
    } catch (const platform::EIniFileException&) {
      Refused = true;
    }
    try {
      Batch.WriteString(Write.Section, Write.Key, Write.Value);
    } catch (const platform::EIniFileException&) {
      BatchRefused = true;
    }
    FUZZ_CHECK(Refused == BatchRefused);
  }
  for (const char* S : Sections)
    for (const char* K : Keys)
      FUZZ_CHECK(Batch.ReadString(S, K, Absent) == OneByOne.ReadString(S, K, Absent));
  Batch.CommitUpdate();
  FUZZ_CHECK(ReadWholeFile(BatchPath) == ReadWholeFile(OneByOnePath));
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
  std::vector<TWrite> Batch(Input.ConsumeIntegralInRange<std::size_t>(0, 6));
  for (TWrite& Write : Batch)
    Write = {Sections[Input.ConsumeIntegralInRange<std::size_t>(0, 3)],
             Keys[Input.ConsumeIntegralInRange<std::size_t>(0, 4)],
             Input.ConsumeRandomLengthString(12)};
  const std::string Contents = Input.ConsumeRemainingBytesAsString();
  CheckBatch(Batch, Contents);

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
