/*
 * Builds the registry object's exceptions: each raiser joins a fixed text with the quoted name and
 * a system code. RefuseZeroBytes checks a name and text before a write.
 */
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

// An empty Text holds no zero byte, so RefuseZeroBytes(Name) checks the name alone.
bool HoldsZeroByte(std::string_view Text) {
  return Text.find('\0') != std::string_view::npos;
}

void RefuseZeroBytes(const std::string& Name, std::string_view Text) {
  if (HoldsZeroByte(Name) || HoldsZeroByte(Text))
    RaiseRegistrySetFailed(Name, ERROR_INVALID_PARAMETER);
}

}  // namespace platform
