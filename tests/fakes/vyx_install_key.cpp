/*
 * Writes VYX's key under HKEY_LOCAL_MACHINE for one test and removes it afterwards. The
 * constructor notes whether VYX's key and the vendor key already exist. Both writers refuse when
 * VYX's key existed, and the destructor removes only what this object made.
 */
#include "tests/fakes/vyx_install_key.h"

#include <stdexcept>

#include "platform/registry.h"

namespace fakes {
namespace {

constexpr char VendorKey[] = "Software\\Falmoria";
constexpr char VYXKey[] = "Software\\Falmoria\\VYX";

bool KeyExists(const char* Key) {
  platform::TRegistry Registry;
  Registry.SetRootKey(platform::HKEY_LOCAL_MACHINE);
  return Registry.OpenKeyReadOnly(Key);
}

platform::TRegistry& OpenForWriting(platform::TRegistry& Registry, bool Existed) {
  if (Existed) throw std::logic_error("VYX is registered on this machine; its key stays as it is");
  Registry.SetRootKey(platform::HKEY_LOCAL_MACHINE);
  // Throws when the key cannot be opened for writing, so FWritten is not set.
  if (!Registry.OpenKey(VYXKey, true)) throw std::runtime_error("cannot make VYX's key");
  return Registry;
}

}  // namespace

TVYXInstallKey::TVYXInstallKey()
    : FExisted(KeyExists(VYXKey)), FVendorExisted(KeyExists(VendorKey)) {}

TVYXInstallKey::~TVYXInstallKey() {
  if (!FWritten) return;
  try {
    // If the vendor key was there before, only VYX's key is removed; otherwise the vendor key is
    // removed, with VYX's key below it.
    RemoveLocalMachineKey(FVendorExisted ? VYXKey : VendorKey);
  } catch (...) {
    // A key left behind is no reason to end the suite.
  }
}

void TVYXInstallKey::Register(const std::optional<std::string>& InstallDir) {
  platform::TRegistry Registry;
  OpenForWriting(Registry, FExisted);
  // FWritten is set before the value is written, so a key whose value write throws is still
  // removed.
  FWritten = true;
  // Without InstallDir, the key is left with no InstallDir value.
  if (InstallDir) Registry.WriteString("InstallDir", *InstallDir);
}

void TVYXInstallKey::RegisterNumber(std::int32_t InstallDir) {
  platform::TRegistry Registry;
  OpenForWriting(Registry, FExisted);
  FWritten = true;
  Registry.WriteInteger("InstallDir", InstallDir);
}

}  // namespace fakes
