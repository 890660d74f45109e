// The registry object's behaviour as the component relies on it, on every system, in a scratch
// place of the test environment's: on Windows a fresh key of the real registry, on POSIX hive files
// in a temporary folder. What only the POSIX object promises (the .reg files themselves) is in
// registry_posix_test.cpp.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fakes/test_support.h"
#include "tests/platform/registry_fixture.h"

namespace {

using namespace std::string_literals;
using platform::ERegistryException;
using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;
using platform::TRegistry;

using RegistryTest = registry_test::TScratchRegistryTest;

TEST_F(RegistryTest, NewObjectHasTheUserRootAndNoKey) {
  EXPECT_EQ(FRegistry.RootKey(), HKEY_CURRENT_USER);
  EXPECT_FALSE(FRegistry.HasCurrentKey());
  EXPECT_EQ(FRegistry.CurrentPath(), "");
  EXPECT_EQ(FRegistry.ReadString("Port"), "");
  EXPECT_FALSE(FRegistry.ValueExists("Port"));
}

TEST_F(RegistryTest, WrittenValuesRoundTripInBothRoots) {
  for (platform::HKEY Root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    SCOPED_TRACE(Root == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE");
    TRegistry& Reg = Open(Root, "Falmoria\\VYX");
    Reg.WriteString("InstallDir", "C:\\Program Files\\\"VYX\"\\");
    Reg.WriteString("Empty", "");
    Reg.WriteInteger("Count", 42);
    Reg.WriteInteger("Negative", -2);
    Reg.WriteString("", "default");
    Reg.WriteString("Lines", "a\r\nb");
    Reg.WriteString("Zero", "ab\0cd"s);
    Reg.WriteInteger("Retyped", 1);
    Reg.WriteString("Retyped", "now text");

    TRegistry Other;
    Other.SetRootKey(Root);
    ASSERT_TRUE(Other.OpenKeyReadOnly(Key("falmoria\\vyx\\")));
    EXPECT_EQ(Other.CurrentPath(), Key("falmoria\\vyx\\"));
    EXPECT_EQ(Other.ReadString("installdir"), "C:\\Program Files\\\"VYX\"\\");
    EXPECT_TRUE(Other.ValueExists("Empty"));
    EXPECT_EQ(Other.ReadString("Empty"), "");
    EXPECT_EQ(Other.ReadInteger("Count"), 42);
    EXPECT_EQ(Other.ReadInteger("Negative"), -2);
    EXPECT_EQ(Other.ReadString(""), "default");
    EXPECT_EQ(Other.ReadString("Lines"), "a\r\nb");
    EXPECT_EQ(Other.ReadString("Zero"), "ab");  // a stored string ends at its first zero
    EXPECT_EQ(Other.ReadString("Retyped"), "now text");
    EXPECT_EQ(Other.ReadString("Absent"), "");
    EXPECT_FALSE(Other.ValueExists("Absent"));
  }
}

TEST_F(RegistryTest, FailuresCarryTheDesignTexts) {
  TRegistry& Reg = Open(HKEY_CURRENT_USER, "VYX");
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
    EXPECT_EQ(E.Code(), platform::ERROR_FILE_NOT_FOUND);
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
    EXPECT_EQ(E.Code(), platform::ERROR_ACCESS_DENIED);
  }
  EXPECT_FALSE(Reg.ValueExists("Port"));
}

TEST_F(RegistryTest, MissingKeyIsCreatedOnlyWhenAskedTo) {
  FRegistry.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(FRegistry.OpenKey(Key("Falmoria\\VYX"), false));
  EXPECT_FALSE(FRegistry.HasCurrentKey());
  EXPECT_FALSE(FRegistry.OpenKeyReadOnly(Key("Falmoria\\VYX")));
  ASSERT_TRUE(FRegistry.OpenKey(Key("Falmoria\\VYX"), true));
  // A failed open closes the key that was open.
  EXPECT_FALSE(FRegistry.OpenKey(Key("Other"), false));
  EXPECT_FALSE(FRegistry.HasCurrentKey());
  EXPECT_EQ(FRegistry.CurrentPath(), "");
  EXPECT_TRUE(FRegistry.OpenKey(Key("Falmoria\\VYX"), false));
  // The parent was made on the way; the key belongs to its own root only.
  EXPECT_TRUE(FRegistry.OpenKey(Key("falmoria"), false));
  FRegistry.SetRootKey(HKEY_CURRENT_USER);
  EXPECT_FALSE(FRegistry.HasCurrentKey());
  EXPECT_FALSE(FRegistry.OpenKey(Key("Falmoria\\VYX"), false));
}

}  // namespace
