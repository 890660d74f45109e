// VYX's key on Windows is the machine's own, in the 32-bit view that the program reads.
#include "tests/fakes/vyx_install_key.h"

#include "platform/win32/windows_api.h"

namespace fakes {

void RemoveLocalMachineKey(const std::string& Key) {
  const std::size_t Split = Key.rfind('\\');
  const std::string Parent = Key.substr(0, Split);
  const std::string Name = Key.substr(Split + 1);
  ::HKEY Opened = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, Parent.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                      &Opened) != ERROR_SUCCESS)
    return;
  ::RegDeleteTreeA(Opened, Name.c_str());
  ::RegDeleteKeyExA(Opened, Name.c_str(), KEY_WOW64_32KEY, 0);
  ::RegCloseKey(Opened);
}

}  // namespace fakes
