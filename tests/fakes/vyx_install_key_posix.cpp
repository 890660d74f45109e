// VYX's key on POSIX lives in a hive file of the test's own temporary folder, which goes away with
// the folder.
#include "tests/fakes/vyx_install_key.h"

namespace fakes {

void RemoveLocalMachineKey(const std::string&) {}

}  // namespace fakes
