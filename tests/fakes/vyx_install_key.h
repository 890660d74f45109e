// VYX's registration, HKEY_LOCAL_MACHINE\Software\Falmoria\VYX, for one test, written through the
// program's own registry object. On POSIX the key lands in the hive that the test has pointed the
// registry at (a TScratchRegistry, a TComNameHive), which goes away with it. On Windows it is the
// machine's real key: what the object made is removed again when it goes, and a machine where VYX
// is registered already must be left alone (Existed() tells the test to skip).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace fakes {

class TVYXInstallKey {
 public:
  TVYXInstallKey();
  TVYXInstallKey(const TVYXInstallKey&) = delete;
  TVYXInstallKey& operator=(const TVYXInstallKey&) = delete;
  ~TVYXInstallKey();

  // Whether the key was there before this object: then nothing may be written.
  bool Existed() const { return FExisted; }

  // Makes the key, with InstallDir as a text value when given.
  void Register(const std::optional<std::string>& InstallDir);
  // Makes the key with InstallDir as a number.
  void RegisterNumber(std::int32_t InstallDir);

 private:
  bool FExisted = false;
  bool FVendorExisted = false;  // Software\Falmoria
  bool FWritten = false;
};

// Removes Key (a path under HKEY_LOCAL_MACHINE) with everything below it; per system.
void RemoveLocalMachineKey(const std::string& Key);

}  // namespace fakes
