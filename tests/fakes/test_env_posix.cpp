// The test environment on POSIX: environment overrides, the scratch registry, removing folders.
#include <cstdlib>
#include <filesystem>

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

// Both root keys' hive files in one temporary folder; the object makes them as it writes.
struct TScratchRegistry::TPlace {
  TTempDir Dir;
  TScopedEnv System{"XDG_CONFIG_DIRS", Dir / "sys"};
  TScopedEnv User{"XDG_CONFIG_HOME", Dir / "home"};
};

TScratchRegistry::TScratchRegistry()
    : FPlace(std::make_unique<TPlace>()), FScratch("Software\\VYX-test") {}

TScratchRegistry::~TScratchRegistry() = default;

void RemoveTree(const std::string& Path) {
  std::error_code Ignored;
  std::filesystem::remove_all(PathOf(Path), Ignored);
}

}  // namespace test_support
