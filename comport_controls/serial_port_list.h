/// @file
/// @brief The names of the system's COM ports, as a port-name selector lists them.
#pragma once

#include <string>
#include <vector>

#include "platform/export.h"

namespace cport {

/// Appends the system's COM port names to List ("COM3"), in the system's order, unsorted. On
/// Windows they come from the print spooler's port list; on Linux the ports named in the registry
/// hive's SERIALCOMM key come first, then COMn for each /dev/ttyS(n-1) with a UART behind it. Any
/// thread.
/// @throws EComPort 15 with the system's code when the system cannot give its list; nothing is
///   appended then.
VYX_COMPORT_API void ListSerialPorts(std::vector<std::string>& List);

/// The filter ListSerialPorts applies to the system's names: only names whose first three
/// characters are exactly "COM" (capitals) are kept, each without the colon that ends it. Pure.
VYX_COMPORT_API void AppendComPortNames(const std::vector<std::string>& SystemNames,
                                        std::vector<std::string>& List);

}  // namespace cport
