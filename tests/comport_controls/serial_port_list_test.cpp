// The COM port list of a port-name selector: the filter over the system's names, and the whole
// road from the system's list (a real hive file) with its failure.
#include "comport_controls/serial_port_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comport/com_errors.h"
#include "tests/comport/com_test_support.h"
#include "tests/fakes/pty_pair.h"
#include "tests/fakes/test_support.h"

namespace cport {
namespace {

using Strings = std::vector<std::string>;
using testing::RaisesComPortError;

TEST(ListSerialPorts, KeepsNamesStartingWithCapitalComWithoutTheirColon) {
  const struct {
    const char* Name;
    Strings System;
    Strings Listed;
  } Cases[] = {
      {"the system's example", {"COM1:", "COM10:", "LPT1:", "com3:"}, {"COM1", "COM10"}},
      {"system order, no sorting", {"COM10:", "COM2:", "COM1:"}, {"COM10", "COM2", "COM1"}},
      {"duplicates stay", {"COM4:", "COM4:"}, {"COM4", "COM4"}},
      {"only a final colon goes", {"COM5", "COM:6:", "COMX:"}, {"COM5", "COM:6", "COMX"}},
      {"case-sensitive prefix", {"Com7:", "cOM8:", "CO:", ""}, {}},
      {"nothing listed", {}, {}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Strings List = {"kept"};
    AppendComPortNames(Case.System, List);
    Strings Expected = {"kept"};
    Expected.insert(Expected.end(), Case.Listed.begin(), Case.Listed.end());
    EXPECT_EQ(List, Expected);
  }
}

TEST(ListSerialPorts, ListsTheSystemsComPortsInItsOrder) {
  fakes::TComNameHive Hive;
  Hive.Map("COM10", Hive.Folder() / "dev10");
  Hive.Map("COM1", Hive.Folder() / "dev1");
  Hive.Map("LPT1", Hive.Folder() / "printer");
  Strings List = {"kept"};
  ListSerialPorts(List);
  ASSERT_GE(List.size(), 3u);
  EXPECT_EQ((Strings{List.begin(), List.begin() + 3}), (Strings{"kept", "COM10", "COM1"}));
  // Serial ports the machine itself has may follow; every one is a plain COM name.
  for (std::size_t I = 3; I < List.size(); ++I) {
    EXPECT_TRUE(List[I].starts_with("COM")) << List[I];
    EXPECT_FALSE(List[I].ends_with(":")) << List[I];
  }
}

TEST(ListSerialPorts, UnreadableSystemListRaisesCode15AndAppendsNothing) {
  fakes::TComNameHive Hive;
  test_support::WriteFileBytes(Hive.Folder() / "vyx_darodi/HKEY_LOCAL_MACHINE.reg",
                               "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n");
  Strings List = {"kept"};
  EXPECT_TRUE(RaisesComPortError([&] { ListSerialPorts(List); }, peEnumPorts, 1009,
                                 "EnumPorts function failed (win error code: 1009)"));
  EXPECT_EQ(List, Strings{"kept"});
}

}  // namespace
}  // namespace cport
