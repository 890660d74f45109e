#include "platform/registry_errors.h"

#include "platform/registry.h"

namespace platform {
namespace {

[[noreturn]] void RaiseFor(const char* Text, const std::string& Name, TSysError Code) {
  throw ERegistryException(std::string(Text) + " '" + Name + "'", Code);
}

}  // namespace

void RaiseRegistrySetFailed(const std::string& Name, TSysError Code) {
  RaiseFor("Failed to set data for", Name, Code);
}

void RaiseRegistryGetFailed(const std::string& Name, TSysError Code) {
  RaiseFor("Failed to get data for", Name, Code);
}

void RaiseRegistryInvalidType(const std::string& Name) {
  RaiseFor("Invalid data type for", Name, ERROR_INVALID_DATA);
}

}  // namespace platform
