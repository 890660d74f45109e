// The registry object on the Windows registry functions, in a scratch key of each root that the
// fixture removes again.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/fakes/test_support.h"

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

::HKEY Native(platform::HKEY Root) {
  return reinterpret_cast<::HKEY>(
      static_cast<ULONG_PTR>(static_cast<LONG>(static_cast<std::uint32_t>(Root))));
}

class RegistryWin32Test : public ::testing::Test {
 protected:
  RegistryWin32Test() {
    std::random_device Seed;
    FScratch = "Software\\VYX-test-" + std::to_string(Seed()) + std::to_string(Seed());
  }
  ~RegistryWin32Test() override {
    FRegistry.CloseKey();
    for (platform::HKEY Root : {CurrentUser, LocalMachine}) {
      ::HKEY Software = nullptr;
      if (::RegOpenKeyExA(Native(Root), "Software", 0, KEY_ALL_ACCESS | View32, &Software) ==
          ERROR_SUCCESS) {
        ::RegDeleteTreeA(Software, FScratch.substr(9).c_str());
        ::RegDeleteKeyExA(Software, FScratch.substr(9).c_str(), View32, 0);
        ::RegCloseKey(Software);
      }
    }
  }

  std::string Key(const std::string& Below) const { return FScratch + "\\" + Below; }

  TRegistry& Open(platform::HKEY Root, const std::string& Below, bool CanCreate = true) {
    FRegistry.SetRootKey(Root);
    EXPECT_TRUE(FRegistry.OpenKey(Key(Below), CanCreate)) << Below;
    return FRegistry;
  }

  std::string FScratch;
  TRegistry FRegistry;
};

TEST_F(RegistryWin32Test, NewObjectHasTheUserRootAndNoKey) {
  EXPECT_EQ(FRegistry.RootKey(), CurrentUser);
  EXPECT_FALSE(FRegistry.HasCurrentKey());
  EXPECT_EQ(FRegistry.ReadString("Port"), "");
  EXPECT_FALSE(FRegistry.ValueExists("Port"));
}

TEST_F(RegistryWin32Test, WrittenValuesRoundTripInBothRoots) {
  for (platform::HKEY Root : {CurrentUser, LocalMachine}) {
    TRegistry& Reg = Open(Root, "Falmoria\\VYX");
    Reg.WriteString("InstallDir", "C:\\Program Files\\VYX\\");
    Reg.WriteString("Empty", "");
    Reg.WriteInteger("Count", 42);
    Reg.WriteInteger("Negative", -2);
    Reg.WriteString("", "default");

    TRegistry Other;
    Other.SetRootKey(Root);
    ASSERT_TRUE(Other.OpenKeyReadOnly(Key("falmoria\\vyx\\")));
    EXPECT_EQ(Other.CurrentPath(), Key("falmoria\\vyx\\"));
    EXPECT_EQ(Other.ReadString("installdir"), "C:\\Program Files\\VYX\\");
    EXPECT_TRUE(Other.ValueExists("Empty"));
    EXPECT_EQ(Other.ReadString("Empty"), "");
    EXPECT_EQ(Other.ReadInteger("Count"), 42);
    EXPECT_EQ(Other.ReadInteger("Negative"), -2);
    EXPECT_EQ(Other.ReadString(""), "default");
    EXPECT_EQ(Other.ReadString("Absent"), "");
    EXPECT_FALSE(Other.ValueExists("Absent"));
  }
}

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

TEST_F(RegistryWin32Test, FailuresCarryTheDesignTexts) {
  TRegistry& Reg = Open(CurrentUser, "VYX");
  Reg.WriteInteger("Number", 1);
  Reg.WriteString("Text", "1");
  EXPECT_THROW_MESSAGE(Reg.ReadString("Number"), ERegistryException,
                       "Invalid data type for 'Number'");
  EXPECT_THROW_MESSAGE(Reg.ReadInteger("Text"), ERegistryException, "Invalid data type for 'Text'");
  try {
    Reg.ReadInteger("Absent");
    ADD_FAILURE() << "no failure";
  } catch (const ERegistryException& E) {
    EXPECT_EQ(std::string(E.what()), "Failed to get data for 'Absent'");
    EXPECT_EQ(E.Code(), static_cast<platform::TSysError>(ERROR_FILE_NOT_FOUND));
  }

  Reg.CloseKey();
  EXPECT_THROW_MESSAGE(Reg.WriteString("Port", "COM3"), ERegistryException,
                       "Failed to set data for 'Port'");
  EXPECT_THROW_MESSAGE(Reg.WriteInteger("Port", 3), ERegistryException,
                       "Failed to set data for 'Port'");
  EXPECT_THROW_MESSAGE(Reg.ReadInteger("Port"), ERegistryException,
                       "Failed to get data for 'Port'");

  ASSERT_TRUE(Reg.OpenKeyReadOnly(Key("VYX")));
  try {
    Reg.WriteString("Port", "COM3");
    ADD_FAILURE() << "a read-only key took a value";
  } catch (const ERegistryException& E) {
    EXPECT_EQ(std::string(E.what()), "Failed to set data for 'Port'");
    EXPECT_EQ(E.Code(), static_cast<platform::TSysError>(ERROR_ACCESS_DENIED));
  }
}

TEST_F(RegistryWin32Test, MissingKeyIsCreatedOnlyWhenAskedTo) {
  FRegistry.SetRootKey(LocalMachine);
  EXPECT_FALSE(FRegistry.OpenKey(Key("Falmoria\\VYX"), false));
  EXPECT_FALSE(FRegistry.HasCurrentKey());
  EXPECT_FALSE(FRegistry.OpenKeyReadOnly(Key("Falmoria\\VYX")));
  ASSERT_TRUE(FRegistry.OpenKey(Key("Falmoria\\VYX"), true));
  // A failed open closes the key that was open.
  EXPECT_FALSE(FRegistry.OpenKey(Key("Other"), false));
  EXPECT_FALSE(FRegistry.HasCurrentKey());
  EXPECT_EQ(FRegistry.CurrentPath(), "");
  EXPECT_TRUE(FRegistry.OpenKey(Key("Falmoria\\VYX"), false));
  FRegistry.SetRootKey(CurrentUser);
  EXPECT_FALSE(FRegistry.HasCurrentKey());
  EXPECT_FALSE(FRegistry.OpenKey(Key("Falmoria\\VYX"), false));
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
