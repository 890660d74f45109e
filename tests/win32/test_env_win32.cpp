// The test environment on Windows: environment overrides and the scratch registry.
#include <cstdlib>
#include <random>

#include "tests/fakes/test_support.h"

#include "platform/win32/windows_api.h"

namespace test_support {

TScopedEnv::TScopedEnv(std::string Name, std::optional<std::string> Value)
    : FName(std::move(Name)) {
  if (const char* Old = std::getenv(FName.c_str())) FOld = Old;
  // An empty value to _putenv_s removes the variable.
  ::_putenv_s(FName.c_str(), Value ? Value->c_str() : "");
}

TScopedEnv::~TScopedEnv() {
  ::_putenv_s(FName.c_str(), FOld ? FOld->c_str() : "");
}

// Nothing to hold: the key's name is enough to remove it.
struct TScratchRegistry::TPlace {};

TScratchRegistry::TScratchRegistry() {
  std::random_device Seed;
  FScratch = "Software\\VYX-test-" + std::to_string(Seed()) + std::to_string(Seed());
}

TScratchRegistry::~TScratchRegistry() {
  // The program's registry object sees the 32-bit view of HKEY_LOCAL_MACHINE\Software.
  const std::string Name = FScratch.substr(FScratch.find('\\') + 1);
  for (::HKEY Root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    ::HKEY Software = nullptr;
    if (::RegOpenKeyExA(Root, "Software", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &Software) ==
        ERROR_SUCCESS) {
      ::RegDeleteTreeA(Software, Name.c_str());
      ::RegDeleteKeyExA(Software, Name.c_str(), KEY_WOW64_32KEY, 0);
      ::RegCloseKey(Software);
    }
  }
}

}  // namespace test_support
