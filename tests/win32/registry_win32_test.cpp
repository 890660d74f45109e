// What the registry object shows only on the Windows registry functions: the stored forms and the
// 32-bit view, in a scratch key of the test environment's. The behaviour every system shares is in
// tests/platform/registry_test.cpp.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
