/*
 * Tells Wine from Windows by whether the loaded ntdll exports wine_get_version, and reads
 * environment variables, giving an unset one as empty text.
 */
#include "tests/win32/win32_test_support.h"

#include <cstdlib>

#include "platform/win32/windows_api.h"

namespace win32_test {

bool UnderWine() {
  const HMODULE Ntdll = ::GetModuleHandleA("ntdll.dll");
  return Ntdll != nullptr && ::GetProcAddress(Ntdll, "wine_get_version") != nullptr;
}

std::string Environment(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value != nullptr ? Value : "";
}

}  // namespace win32_test
