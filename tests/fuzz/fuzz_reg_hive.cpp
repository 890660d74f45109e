// Registry hive files: any bytes as the HKEY_LOCAL_MACHINE file, loaded, looked into and changed.
// A key's listing names each value once, with what a look-up by that name finds. A change must
// read back after a fresh load and leave every other value as it was; a change that fails must
// leave the file byte for byte as it was.
#include <fuzzer/FuzzedDataProvider.h>

#include <sys/stat.h>
#include <array>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/reg_hive.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using platform::HKEY_LOCAL_MACHINE;
using platform::posix::TKeyPath;
using platform::posix::TRegHive;
using platform::posix::TRegValue;

// Keys and value names that differ whatever the letter case.
const std::array<TKeyPath, 5> Keys = {
    TKeyPath{}, TKeyPath{"Software"}, TKeyPath{"Software", "Falmoria", "VYX"},
    TKeyPath{"HARDWARE", "DEVICEMAP", "SERIALCOMM"}, TKeyPath{"k"}};
constexpr std::array<const char*, 4> Names = {"InstallDir", "Port", "", "x"};

std::string HivePath() {
  static const std::string Path = [] {
    const std::string Folder = fuzz::TempFolder();
    if (::setenv("XDG_CONFIG_DIRS", Folder.c_str(), 1) != 0) std::abort();
    std::string Sub = Folder + "/vyx_darodi";
    (void)::mkdir(Sub.c_str(), 0755);
    return Sub + "/HKEY_LOCAL_MACHINE.reg";
  }();
  return Path;
}

std::string ReadBack(const std::string& Path) {
  std::string Bytes;
  if (std::FILE* File = std::fopen(Path.c_str(), "rb")) {
    char Buffer[4096];
    std::size_t Count;
    while ((Count = std::fread(Buffer, 1, sizeof Buffer, File)) > 0) Bytes.append(Buffer, Count);
    std::fclose(File);
  }
  return Bytes;
}

bool SameContents(const TRegValue& A, const TRegValue& B) {
  return A.Type == B.Type && A.Text == B.Text && A.Data == B.Data;
}

bool SameValues(const std::vector<TRegValue>& A, const std::vector<TRegValue>& B) {
  if (A.size() != B.size()) return false;
  for (std::size_t I = 0; I < A.size(); ++I)
    if (A[I].Name != B[I].Name || !SameContents(A[I], B[I])) return false;
  return true;
}

std::string Folded(std::string Name) {
  for (char& C : Name)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return Name;
}

// Each name once (whatever its letter case), with the contents a look-up by it finds.
bool ListingAgreesWithLookUps(const TRegHive& Hive, const TKeyPath& Key,
                              const std::vector<TRegValue>& Listed) {
  std::set<std::string> Names;
  for (const TRegValue& Value : Listed) {
    if (!Names.insert(Folded(Value.Name)).second) return false;
    const std::optional<TRegValue> Found = Hive.FindValue(Key, Value.Name);
    if (!Found || !SameContents(*Found, Value)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  const TKeyPath& Key = Keys[Input.ConsumeIntegralInRange<std::size_t>(0, Keys.size() - 1)];
  const std::string Name = Names[Input.ConsumeIntegralInRange<std::size_t>(0, Names.size() - 1)];
  const bool AsDword = Input.ConsumeBool();
  const std::uint32_t Number = Input.ConsumeIntegral<std::uint32_t>();
  // Printable ASCII with quotes, backslashes and line breaks: every escape the writer has.
  std::string Text = Input.ConsumeRandomLengthString(24);
  for (char& C : Text)
    if ((static_cast<unsigned char>(C) < 0x20 && C != '\n' && C != '\r') ||
        static_cast<unsigned char>(C) > 0x7E)
      C = '_';
  const std::string Contents = Input.ConsumeRemainingBytesAsString();

  const std::string Path = HivePath();
  fuzz::WriteFile(Path, Contents);
  TKeyPath Split;
  (void)platform::posix::SplitKeyPath(Contents, Split);

  TRegHive Hive;
  if (Hive.Load(HKEY_LOCAL_MACHINE) != platform::ERROR_SUCCESS) return 0;
  std::vector<std::vector<TRegValue>> Before;
  for (const TKeyPath& K : Keys) {
    (void)Hive.KeyExists(K);
    Before.push_back(Hive.Values(K));
    FUZZ_CHECK(ListingAgreesWithLookUps(Hive, K, Before.back()));
    for (const char* N : Names) (void)Hive.FindValue(K, N);
  }

  const platform::TSysError Error =
      AsDword ? Hive.SetDword(Key, Name, Number) : Hive.SetString(Key, Name, Text);
  if (Error != platform::ERROR_SUCCESS) {
    FUZZ_CHECK(ReadBack(Path) == Contents);
    return 0;
  }

  TRegHive Again;
  FUZZ_CHECK(Again.Load(HKEY_LOCAL_MACHINE) == platform::ERROR_SUCCESS);
  FUZZ_CHECK(Again.KeyExists(Key));
  const std::optional<TRegValue> Stored = Again.FindValue(Key, Name);
  FUZZ_CHECK(Stored.has_value());
  if (AsDword) {
    FUZZ_CHECK(Stored->Type == platform::posix::REG_DWORD);
    FUZZ_CHECK(Stored->Data.size() == 4);
  } else {
    FUZZ_CHECK(Stored->Type == platform::posix::REG_SZ);
    FUZZ_CHECK(Stored->Text == Text);
  }
  for (std::size_t I = 0; I < Keys.size(); ++I) {
    if (&Keys[I] == &Key) continue;
    FUZZ_CHECK(SameValues(Again.Values(Keys[I]), Before[I]));
  }
  return 0;
}
