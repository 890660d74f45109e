/*
 * Tests the port list and the COM name lookup against a registry hive file that each test writes,
 * or leaves out, under a fresh temporary directory named by XDG_CONFIG_DIRS. EnumPorts appends the
 * COM names mapped in the hive's SERIALCOMM key, in file order and with a trailing colon, and then
 * the COM names of the /dev/ttyS ports the machine has. ComDevicePath turns a COM name into a
 * device path, through the same mapping or else through the ttyS number. A hive that cannot be
 * read makes both give nothing.
 */
#include "platform/port_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/com_name_map.h"
#include "platform/posix/reg_hive.h"
#include "tests/fakes/test_support.h"

namespace {

using platform::posix::ComDevicePath;
using platform::posix::ComNameMappings;
using test_support::TScopedEnv;
using test_support::TTempDir;
using test_support::WriteFileBytes;

class PortListTest : public ::testing::Test {
 protected:
  // Creates the directory that WriteHive writes into, under the path that FSystem puts into
  // XDG_CONFIG_DIRS.
  PortListTest() { std::filesystem::create_directories(FDir / "sys/vyx_darodi"); }

  void WriteHive(const std::string& Contents) {
    WriteFileBytes(FDir / "sys/vyx_darodi/HKEY_LOCAL_MACHINE.reg", Contents);
  }

  TTempDir FDir;
  // Declared after FDir, so the environment is restored before the directory is removed.
  TScopedEnv FSystem{"XDG_CONFIG_DIRS", FDir / "sys"};
};

// The expected result COM3, COM7, COM12, COM21, COM20 skips the dword value, the LPT1 name and the
// second device that is mapped to COM3. It also writes com7 in upper case and treats /dev/RENAMED
// as /dev/renamed.
const char* const SerialCommHive =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n"
    "\"/dev/ttyUSB0\"=\"COM3\"\n"
    "\"/dev/pts/5\"=\"com7\"\n"
    "\"/dev/number\"=dword:00000001\n"
    "\"/dev/printer\"=\"LPT1\"\n"
    "\"/dev/second\"=\"COM3\"\n"
    "\"/dev/ttyS0\"=\"COM12\"\n"
    // A device given another name later keeps its place with its last name, which frees the
    // first one for the next device.
    "\"/dev/renamed\"=\"COM20\"\n"
    "\"/dev/next\"=\"COM20\"\n"
    "\"/dev/RENAMED\"=\"COM21\"\n";

// The ttyS ports the machine happens to have can only be checked for their form: COMn names that
// stand for an existing /dev/ttyS(n-1), after the mapped ports, never a mapped name again.
void ExpectProbedPortsFollow(const std::vector<std::string>& Names, std::size_t Mapped) {
  std::set<std::string> Seen;
  for (std::size_t I = 0; I < Names.size(); ++I) {
    EXPECT_TRUE(Seen.insert(Names[I]).second) << "listed twice: " << Names[I];
    if (I < Mapped) continue;
    const std::string& Name = Names[I];
    ASSERT_TRUE(Name.starts_with("COM") && Name.ends_with(":")) << Name;
    // stoi stops at the trailing colon, so COM1: gives 1, which stands for /dev/ttyS0.
    int Number = std::stoi(Name.substr(3));
    EXPECT_TRUE(std::filesystem::exists("/dev/ttyS" + std::to_string(Number - 1))) << Name;
  }
}

TEST_F(PortListTest, MappedPortsComeFirstInFileOrderThenTheSerialPorts) {
  WriteHive(SerialCommHive);
  // The "kept" entry shows that EnumPorts appends to Names rather than replacing it.
  std::vector<std::string> Names = {"kept"};
  ASSERT_EQ(platform::EnumPorts(Names), platform::ERROR_SUCCESS);
  ASSERT_GE(Names.size(), 6u);
  EXPECT_EQ((std::vector<std::string>(Names.begin(), Names.begin() + 6)),
            (std::vector<std::string>{"kept", "COM3:", "COM7:", "COM12:", "COM21:", "COM20:"}));
  ExpectProbedPortsFollow({Names.begin() + 1, Names.end()}, 5);

  std::vector<platform::posix::TComNameMapping> Mappings = ComNameMappings();
  // One mapping for each listed name, probed ports included; names are stored without the colon
  // and in upper case.
  ASSERT_EQ(Mappings.size(), Names.size() - 1);
  EXPECT_EQ(Mappings[1].ComName, "COM7");
  EXPECT_EQ(Mappings[1].DevicePath, "/dev/pts/5");
}

TEST_F(PortListTest, WithoutAHiveOnlyTheSerialPortsAreListed) {
  std::vector<std::string> Names;
  ASSERT_EQ(platform::EnumPorts(Names), platform::ERROR_SUCCESS);
  ExpectProbedPortsFollow(Names, 0);
}

TEST_F(PortListTest, ComNamesResolveToTheirDevices) {
  WriteHive(SerialCommHive);
  const struct {
    const char* Name;
    std::optional<std::string> Path;
  } Cases[] = {
      {"COM3", "/dev/ttyUSB0"},  // the first device of a name mapped twice
      {"COM20", "/dev/next"},
      {"COM21", "/dev/renamed"},
      {"com7", "/dev/pts/5"},
      {"COM07", "/dev/pts/5"},
      {"COM12", "/dev/ttyS0"},
      {"COM1", "/dev/ttyS0"},  // unmapped: the serial port, whatever else maps its device
      {"Com2", "/dev/ttyS1"},
      {"COM256", "/dev/ttyS255"},
      {"COM0", std::nullopt},
      {"COM", std::nullopt},
      {"COM3:", std::nullopt},
      {"COM-1", std::nullopt},
      {"LPT1", std::nullopt},
      {"COM99999999999", std::nullopt},
  };
  // A leading zero is accepted, while a trailing colon, a zero, a sign, a missing number or a
  // number too large gives no path.
  for (const auto& Case : Cases) EXPECT_EQ(ComDevicePath(Case.Name), Case.Path) << Case.Name;
}

TEST_F(PortListTest, UnreadableHiveIsReportedAndNothingIsGuessed) {
  const std::string Mapping =
      "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n\"/dev/ttyUSB0\"=\"COM1\"\n";
  const std::string Valid = "Windows Registry Editor Version 5.00\n\n" + Mapping;
  // The second case pads a valid hive with newlines until it is one byte larger than
  // MaxHiveFileBytes.
  const struct {
    const char* Why;
    std::string Hive;
  } Cases[] = {
      {"no header", Mapping},
      {"larger than a hive may be",
       Valid + std::string(platform::posix::MaxHiveFileBytes + 1 - Valid.size(), '\n')},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    WriteHive(Case.Hive);
    std::vector<std::string> Names = {"kept"};
    // An unreadable hive is an error, and Names is left exactly as it was given.
    EXPECT_EQ(platform::EnumPorts(Names), platform::ERROR_BADDB);
    EXPECT_EQ(Names, std::vector<std::string>{"kept"});
    EXPECT_TRUE(ComNameMappings().empty());
    // /dev/ttyS0 could be the wrong device when the map cannot be read.
    EXPECT_EQ(ComDevicePath("COM1"), std::nullopt);
  }
}

}  // namespace
