#include "app/verification.h"

#include <optional>
#include <utility>

#include "platform/registry.h"

namespace app {
namespace {

// The settings file in the installation folder; nothing when the key names no folder, since the
// settings would then land where VYX never reads them.
std::optional<std::string> SettingsPath(const platform::TRegistry& Registry) {
  const std::string Folder = Registry.ReadString(InstallDirValue);
  if (Folder.empty()) return std::nullopt;
  return Folder + SettingsFileName;
}

void CloseQuietly(cport::TCustomComPort& Port) noexcept {
  try {
    Port.ClosePort();
  } catch (...) {
    // The failure being reported matters more; destroying the port releases it in any case.
  }
}

// Closes the port when the command ends early, so that a failed verification does not keep the
// port held from VYX and every other program.
class TCloseUnlessDone {
 public:
  explicit TCloseUnlessDone(cport::TCustomComPort& Port) : FPort(&Port) {}
  TCloseUnlessDone(const TCloseUnlessDone&) = delete;
  TCloseUnlessDone& operator=(const TCloseUnlessDone&) = delete;
  ~TCloseUnlessDone() { CloseNow(); }
  void CloseNow() noexcept {
    if (FPort != nullptr) CloseQuietly(*std::exchange(FPort, nullptr));
  }
  void Done() { FPort = nullptr; }

 private:
  cport::TCustomComPort* FPort;
};

}  // namespace

void RunVerification(cport::TCustomComPort& VYX, const std::string& PortChoice,
                     const TVerifiedSelectors& Selectors, const TMessagePresenter& ShowMessage) {
  // The registry access is released on every way out, with the object.
  platform::TRegistry Registry;
  Registry.SetRootKey(platform::HKEY_LOCAL_MACHINE);
  // Read only: a standard user may read HKEY_LOCAL_MACHINE but not write it.
  std::optional<std::string> Path;
  if (Registry.OpenKeyReadOnly(VYXKey)) Path = SettingsPath(Registry);
  if (!Path) {
    ShowMessage(TMsgDlgType::mtError, NotInstalledText);
    return;
  }

  VYX.ReadSettings(cport::ssIniFile, *Path);
  VYX.SetPort(PortChoice);

  try {
    VYX.OpenPort();
  } catch (...) {
    // A failure after the device was opened (the monitor, the signal reads) leaves it open.
    CloseQuietly(VYX);
    ShowMessage(TMsgDlgType::mtError, CannotOpenText);
    return;
  }
  TCloseUnlessDone Closer(VYX);

  // The five values reach the open device together, in one application at the hold's end.
  cport::TSettingsUpdateHold Hold(VYX);
  for (cport::TComSelect* Selector : Selectors) Selector->ApplyToPort();
  Hold.Release();

  Path = SettingsPath(Registry);
  if (!Path) {
    Closer.CloseNow();
    ShowMessage(TMsgDlgType::mtError, NotInstalledText);
    return;
  }
  VYX.WriteSettings(cport::ssIniFile, *Path);
  VYX.ClosePort();
  Closer.Done();
  Registry.CloseKey();

  ShowMessage(TMsgDlgType::mtInformation, VerifiedText);
}

}  // namespace app
