// The names of the system's COM ports, as a port-name selector lists them.
#pragma once

#include <string>
#include <vector>

namespace cport {

// Appends the system's COM port names to List ("COM3"), in the system's order, unsorted. Raises
// EComPort code 15 with the system's code when the system cannot give its list; nothing is
// appended then.
void ListSerialPorts(std::vector<std::string>& List);

// The filter ListSerialPorts applies to the system's names: only names whose first three
// characters are exactly "COM" (capitals) are kept, each without the colon that ends it.
void AppendComPortNames(const std::vector<std::string>& SystemNames,
                        std::vector<std::string>& List);

}  // namespace cport
