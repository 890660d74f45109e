// What the registry object shows only on the Windows registry functions: the stored forms and the
// 32-bit view, in a scratch key of the test environment's. The behaviour every system shares is in
// tests/platform/registry_test.cpp.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fakes/test_support.h"
#include "tests/platform/registry_fixture.h"

// Our root keys by other names: <windows.h> turns the usual ones into its own macros.
namespace {
constexpr platform::HKEY CurrentUser = platform::HKEY_CURRENT_USER;
constexpr platform::HKEY LocalMachine = platform::HKEY_LOCAL_MACHINE;
}  // namespace

#include "platform/win32/windows_api.h"

namespace {

using platform::ERegistryException;
using platform::TRegistry;

constexpr REGSAM View32 = KEY_WOW64_32KEY;

using RegistryWin32Test = registry_test::TScratchRegistryTest;

TEST_F(RegistryWin32Test, StringsAreStoredWithTheirTerminatingZero) {
  Open(CurrentUser, "VYX").WriteString("Port", "COM3");
  char Data[16] = {};
  DWORD Type = 0, Size = sizeof Data;
  ::HKEY Raw = nullptr;
  ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, Key("VYX").c_str(), 0, KEY_READ | View32, &Raw),
            ERROR_SUCCESS);
  ASSERT_EQ(::RegQueryValueExA(Raw, "Port", nullptr, &Type, reinterpret_cast<BYTE*>(Data), &Size),
            ERROR_SUCCESS);
  ::RegCloseKey(Raw);
  EXPECT_EQ(Type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(Size, 5u);
  EXPECT_STREQ(Data, "COM3");
}

TEST_F(RegistryWin32Test, ExpandableAndUnterminatedStringsAreReadAsStored) {
  Open(CurrentUser, "VYX");
  ::HKEY Raw = nullptr;
  ASSERT_EQ(
      ::RegOpenKeyExA(HKEY_CURRENT_USER, Key("VYX").c_str(), 0, KEY_ALL_ACCESS | View32, &Raw),
      ERROR_SUCCESS);
  const char Expand[] = "%WINDIR%\\VYX";
  ::RegSetValueExA(Raw, "Expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(Expand),
                   sizeof Expand);
  ::RegSetValueExA(Raw, "Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>("COM4"), 4);
  const BYTE Bytes[] = {1, 2, 3, 4};
  ::RegSetValueExA(Raw, "Binary", 0, REG_BINARY, Bytes, sizeof Bytes);
  ::RegCloseKey(Raw);

  EXPECT_EQ(FRegistry.ReadString("Expand"), "%WINDIR%\\VYX");
  EXPECT_EQ(FRegistry.ReadString("Bare"), "COM4");
  EXPECT_THROW_MESSAGE(FRegistry.ReadString("Binary"), ERegistryException,
                       "Invalid data type for 'Binary'");
  EXPECT_THROW_MESSAGE(FRegistry.ReadInteger("Binary"), ERegistryException,
                       "Invalid data type for 'Binary'");
}

// The 32-bit program sees the 32-bit view of HKEY_LOCAL_MACHINE\Software, where a 32-bit
// installer writes; a 64-bit build made for testing must find the same values.
TEST_F(RegistryWin32Test, LocalMachineSoftwareIsThe32BitView) {
  Open(LocalMachine, "Falmoria\\VYX").WriteString("InstallDir", "C:\\VYX");
  ::HKEY Raw = nullptr;
  ASSERT_EQ(::RegOpenKeyExA(HKEY_LOCAL_MACHINE, Key("Falmoria\\VYX").c_str(), 0,
                            KEY_READ | KEY_WOW64_32KEY, &Raw),
            ERROR_SUCCESS);
  ::RegCloseKey(Raw);

  BOOL Wow64 = FALSE;
  ::IsWow64Process(::GetCurrentProcess(), &Wow64);
  if (sizeof(void*) == 4 && !Wow64) GTEST_SKIP() << "a 32-bit system has one view only";
  // On a 64-bit system the 32-bit view lives under WOW6432Node of the 64-bit one.
  const std::string Redirected = "Software\\WOW6432Node" + Key("Falmoria\\VYX").substr(8);
  ASSERT_EQ(
      ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, Redirected.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &Raw),
      ERROR_SUCCESS)
      << Redirected;
  ::RegCloseKey(Raw);
}

// Paths, names and values are UTF-8 on our side and reach the registry as UTF-16, so other
// programs (and the W functions) see the letters themselves, whatever the system's code page.
TEST_F(RegistryWin32Test, TextsOutsideTheCodePageAreStoredAsTheirLetters) {
  const std::string Folder = "C:\\Ελληνικά 日本語\\😀";
  Open(CurrentUser, "Falmoria\\Ελληνικά").WriteString("日本語", Folder);
  ::HKEY Raw = nullptr;
  const std::string Scratch = Key("");  // letters of ASCII only
  const std::wstring Path = std::wstring(Scratch.begin(), Scratch.end()) + L"Falmoria\\Ελληνικά";
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, Path.c_str(), 0, KEY_ALL_ACCESS | View32, &Raw),
            ERROR_SUCCESS);
  wchar_t Data[64] = {};
  DWORD Type = 0, Size = sizeof Data;
  ASSERT_EQ(
      ::RegQueryValueExW(Raw, L"日本語", nullptr, &Type, reinterpret_cast<BYTE*>(Data), &Size),
      ERROR_SUCCESS);
  const std::wstring Expected = L"C:\\Ελληνικά 日本語\\😀";
  EXPECT_EQ(Type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(Size, (Expected.size() + 1) * sizeof(wchar_t));
  EXPECT_EQ(std::wstring(Data), Expected);
  // And what another program stores with the W functions reads back as UTF-8.
  const std::wstring Other = L"D:\\日本";
  ::RegSetValueExW(Raw, L"Ε", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(Other.c_str()),
                   static_cast<DWORD>((Other.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(Raw);
  EXPECT_EQ(FRegistry.ReadString("Ε"), "D:\\日本");
  EXPECT_EQ(FRegistry.ReadString("日本語"), Folder);
  EXPECT_TRUE(FRegistry.ValueExists("日本語"));
  EXPECT_FALSE(FRegistry.ValueExists("日本"));
}

// String data as another program may have stored it: not UTF-16, or without its terminating zero.
// It reads as text, with the replacement character where a letter cannot be made.
TEST_F(RegistryWin32Test, StringDataThatIsNotValidUtf16ReadsAsText) {
  const std::string Replacement = "\xEF\xBF\xBD";
  const struct {
    const char* Why;
    std::vector<BYTE> Data;
    std::string Expected;
  } Cases[] = {
      {"odd length: the last byte is dropped", {'C', 0, 'O', 0, 'M'}, "CO"},
      {"one byte alone", {'C'}, ""},
      {"no data at all", {}, ""},
      {"no terminating zero", {'C', 0, 'O', 0, 'M', 0, '4', 0}, "COM4"},
      {"text after the terminating zero", {'A', 0, 0, 0, 'B', 0, 0, 0}, "A"},
      {"a lone high surrogate", {'A', 0, 0x00, 0xD8, 'B', 0, 0, 0}, "A" + Replacement + "B"},
      {"a lone low surrogate at the end, unterminated", {'A', 0, 0x00, 0xDC}, "A" + Replacement},
      {"two high surrogates, then a low one",
       {0x3D, 0xD8, 0x3D, 0xD8, 0x00, 0xDE, 0, 0},
       Replacement + "\xF0\x9F\x98\x80"},
      {"a high surrogate cut by the odd last byte", {'A', 0, 0x3D, 0xD8, 0x00}, "A" + Replacement},
  };
  Open(CurrentUser, "VYX");
  ::HKEY Raw = nullptr;
  ASSERT_EQ(
      ::RegOpenKeyExA(HKEY_CURRENT_USER, Key("VYX").c_str(), 0, KEY_ALL_ACCESS | View32, &Raw),
      ERROR_SUCCESS);
  for (const auto& Case : Cases) {
    for (const DWORD Type : {DWORD{REG_SZ}, DWORD{REG_EXPAND_SZ}}) {
      ASSERT_EQ(::RegSetValueExW(Raw, L"Odd", 0, Type, Case.Data.data(),
                                 static_cast<DWORD>(Case.Data.size())),
                ERROR_SUCCESS)
          << Case.Why;
      EXPECT_EQ(FRegistry.ReadString("Odd"), Case.Expected)
          << Case.Why << (Type == REG_SZ ? " (REG_SZ)" : " (REG_EXPAND_SZ)");
    }
  }
  ::RegCloseKey(Raw);
}

}  // namespace
