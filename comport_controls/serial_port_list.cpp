/*
 * Reads the system's port names, keeps only the COM ones and strips a trailing colon.
 */
#include "comport_controls/serial_port_list.h"

#include "comport/com_errors.h"
#include "platform/port_list.h"

namespace cport {

void ListSerialPorts(std::vector<std::string>& List) {
  // A separate vector leaves List untouched when EnumPorts fails and the throw leaves.
  std::vector<std::string> SystemNames;
  if (const platform::TSysError Code = platform::EnumPorts(SystemNames))
    throw EComPort(peEnumPorts, static_cast<std::int32_t>(Code));
  AppendComPortNames(SystemNames, List);
}

void AppendComPortNames(const std::vector<std::string>& SystemNames,
                        std::vector<std::string>& List) {
  for (const std::string& Name : SystemNames) {
    // Case-sensitive prefix test: "COM3:" becomes "COM3", "COM3" is kept as it is, and "LPT1:" is
    // dropped.
    if (!Name.starts_with("COM")) continue;
    List.push_back(Name.ends_with(':') ? Name.substr(0, Name.size() - 1) : Name);
  }
}

}  // namespace cport
