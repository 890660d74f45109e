// Environment overrides on POSIX.
#include <cstdlib>

#include "tests/fakes/test_support.h"

namespace test_support {

TScopedEnv::TScopedEnv(std::string Name, std::optional<std::string> Value)
    : FName(std::move(Name)) {
  if (const char* Old = std::getenv(FName.c_str())) FOld = Old;
  if (Value)
    ::setenv(FName.c_str(), Value->c_str(), 1);
  else
    ::unsetenv(FName.c_str());
}

TScopedEnv::~TScopedEnv() {
  if (FOld)
    ::setenv(FName.c_str(), FOld->c_str(), 1);
  else
    ::unsetenv(FName.c_str());
}

}  // namespace test_support
