// The port-name selector's list on the print spooler's real list.
#include "comport_controls/serial_port_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/port_list.h"

namespace {

TEST(SerialPortListWin32Test, ListsTheSpoolersComPortsInItsOrderWithoutColons) {
  std::vector<std::string> System;
  ASSERT_EQ(platform::EnumPorts(System), platform::ERROR_SUCCESS);
  // The list handed in already holds an entry, and the selector must keep it in front and add the
  // ports after it.
  std::vector<std::string> Expected = {"kept"};
  // Only the spooler's COM names are expected, in its order, each with its last character cut, so
  // "COM3:" becomes "COM3".
  for (const std::string& Name : System)
    if (Name.starts_with("COM")) Expected.push_back(Name.substr(0, Name.size() - 1));

  std::vector<std::string> List = {"kept"};
  cport::ListSerialPorts(List);
  EXPECT_EQ(List, Expected);
  // Starts at 1 to pass over the kept entry.
  for (std::size_t I = 1; I < List.size(); ++I) {
    EXPECT_TRUE(List[I].starts_with("COM")) << List[I];
    EXPECT_EQ(List[I].find(':'), std::string::npos) << List[I];
  }
}

}  // namespace
