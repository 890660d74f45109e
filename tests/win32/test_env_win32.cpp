// Environment overrides on Windows: an empty value to _putenv_s removes the variable.
#include <cstdlib>

#include "tests/fakes/test_support.h"

namespace test_support {

TScopedEnv::TScopedEnv(std::string Name, std::optional<std::string> Value)
    : FName(std::move(Name)) {
  if (const char* Old = std::getenv(FName.c_str())) FOld = Old;
  ::_putenv_s(FName.c_str(), Value ? Value->c_str() : "");
}

TScopedEnv::~TScopedEnv() {
  ::_putenv_s(FName.c_str(), FOld ? FOld->c_str() : "");
}

}  // namespace test_support
