// The registry object's behaviour as the component relies on it, on every system, in a scratch
// place of the test environment's: on Windows a fresh key of the real registry, on POSIX hive files
// in a temporary folder. What only the POSIX object promises (the .reg files themselves) is in
// registry_posix_test.cpp.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <functional>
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

// The registry's functions end a name or text at a zero byte: a write of "Port\0x" would replace
// Port, a text "COM4\0junk" would be stored as "COM4", a path "VYX\0Other" would open VYX. None
// of them reaches the registry.
TEST_F(RegistryTest, ZeroBytesInNamesTextsAndPathsAreRefusedNotCut) {
  TRegistry& Reg = Open(HKEY_CURRENT_USER, "VYX");
  Reg.WriteString("Port", "COM3");
  Reg.WriteInteger("Count", 7);
  const struct {
    const char* Why;
    std::string Name;
    std::function<void()> Write;
  } Writes[] = {
      {"a text with a zero byte", "Port", [&] { Reg.WriteString("Port", "COM4\0junk"s); }},
      {"a text ending in a zero byte", "Port", [&] { Reg.WriteString("Port", "COM4\0"s); }},
      {"a string's name with a zero byte", "Port\0x"s,
       [&] { Reg.WriteString("Port\0x"s, "COM4"); }},
      {"a name of one zero byte (the default value's)", "\0"s,
       [&] { Reg.WriteString("\0"s, "COM4"); }},
      {"an integer's name with a zero byte", "Count\0x"s,
       [&] { Reg.WriteInteger("Count\0x"s, 8); }},
  };
  for (const auto& Write : Writes) {
    try {
      Write.Write();
      ADD_FAILURE() << Write.Why << ": written";
    } catch (const ERegistryException& E) {
      EXPECT_EQ(E.Message(), "Failed to set data for '" + Write.Name + "'") << Write.Why;
      EXPECT_EQ(E.Code(), platform::ERROR_INVALID_PARAMETER) << Write.Why;
    }
  }
  EXPECT_EQ(Reg.ReadString("Port"), "COM3");
  EXPECT_EQ(Reg.ReadInteger("Count"), 7);
  EXPECT_FALSE(Reg.ValueExists(""));

  // Nor does such a name read the shorter one.
  EXPECT_FALSE(Reg.ValueExists("Port\0x"s));
  EXPECT_EQ(Reg.ReadString("Port\0x"s), "");
  try {
    Reg.ReadInteger("Count\0x"s);
    ADD_FAILURE() << "the shorter name was read";
  } catch (const ERegistryException& E) {
    EXPECT_EQ(E.Code(), platform::ERROR_FILE_NOT_FOUND);
  }

  // A path with a zero byte opens no key and makes none.
  for (const bool CanCreate : {false, true}) {
    EXPECT_FALSE(FRegistry.OpenKey(Key("VYX\0Other"s), CanCreate)) << CanCreate;
    EXPECT_FALSE(FRegistry.HasCurrentKey());
  }
  EXPECT_FALSE(FRegistry.OpenKeyReadOnly(Key("VYX") + "\0"s));
  EXPECT_FALSE(FRegistry.HasCurrentKey());
  EXPECT_FALSE(FRegistry.OpenKey(Key("VYX\\Other"), false));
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
