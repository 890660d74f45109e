// The port list on Linux: the COM names of the name map, each with the colon that the Windows
// spooler puts after a port name.
#include "platform/port_list.h"
#include "platform/posix/com_name_map.h"

namespace platform {

TSysError EnumPorts(std::vector<std::string>& Names) {
  std::vector<posix::TComNameMapping> Mappings;
  if (TSysError Error = posix::ReadComNameMappings(Mappings)) return Error;
  for (const posix::TComNameMapping& Mapping : Mappings) Names.push_back(Mapping.ComName + ":");
  return ERROR_SUCCESS;
}

}  // namespace platform
