// Saving and loading a port's settings in an INI file or under a registry key. One table names
// every key with its group, its value form and its setting; the two writers and the two readers
// walk it through a small accessor per store, so the key list exists once.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "comport/com_errors.h"
#include "comport/com_port.h"
#include "comport/com_text.h"
#include "platform/ini_file.h"
#include "platform/registry.h"

namespace cport {
namespace {

using TGetText = std::string (*)(const TCustomComPort&);
using TSetText = void (*)(TCustomComPort&, const std::string&);
using TGetInteger = std::int32_t (*)(const TCustomComPort&);
using TSetInteger = void (*)(TCustomComPort&, std::int32_t);

// One stored key. A text key has GetText/SetText, an integer key GetInteger/SetInteger.
struct TSettingKey {
  TSettingGroup Group;
  const char* Name;
  TGetText GetText = nullptr;
  TSetText SetText = nullptr;
  TGetInteger GetInteger = nullptr;
  TSetInteger SetInteger = nullptr;
  // "CustomBaudRate": stored only while the rate is brCustom, and read with a fixed default.
  bool CustomRateOnly = false;
};

constexpr std::int32_t CustomBaudRateDefault = 9600;

TSettingKey TextKey(TSettingGroup Group, const char* Name, TGetText Get, TSetText Set) {
  return {Group, Name, Get, Set, nullptr, nullptr, false};
}
TSettingKey IntegerKey(TSettingGroup Group, const char* Name, TGetInteger Get, TSetInteger Set,
                       bool CustomRateOnly = false) {
  return {Group, Name, nullptr, nullptr, Get, Set, CustomRateOnly};
}

using P = TCustomComPort;
using S = const std::string&;

// The order is the stored order that VYX's files have always had: groups basic, others, parity,
// buffer, timeouts, flow control; output size before input size, each constant before its
// multiplier, Xoff before Xon.
const std::array<TSettingKey, 29>& SettingKeys() {
  static const std::array<TSettingKey, 29> Keys{
      TextKey(
          sgBasic, "Port", [](const P& C) { return C.Port(); }, [](P& C, S T) { C.SetPort(T); }),
      TextKey(
          sgBasic, "BaudRate", [](const P& C) { return TextFromBaudRate(C.BaudRate()); },
          [](P& C, S T) { C.SetBaudRate(BaudRateFromText(T)); }),
      IntegerKey(
          sgBasic, "CustomBaudRate", [](const P& C) { return C.CustomBaudRate(); },
          [](P& C, std::int32_t V) { C.SetCustomBaudRate(V); }, true),
      TextKey(
          sgBasic, "StopBits", [](const P& C) { return TextFromStopBits(C.StopBits()); },
          [](P& C, S T) { C.SetStopBits(StopBitsFromText(T)); }),
      TextKey(
          sgBasic, "DataBits", [](const P& C) { return TextFromDataBits(C.DataBits()); },
          [](P& C, S T) { C.SetDataBits(DataBitsFromText(T)); }),
      TextKey(
          sgBasic, "Parity", [](const P& C) { return TextFromParity(C.Parity().Bits()); },
          [](P& C, S T) { C.Parity().SetBits(ParityFromText(T)); }),
      TextKey(
          sgBasic, "FlowControl",
          [](const P& C) { return TextFromFlowControl(C.FlowControl().FlowControl()); },
          [](P& C, S T) { C.FlowControl().SetFlowControl(FlowControlFromText(T)); }),
      TextKey(
          sgOthers, "EventChar", [](const P& C) { return TextFromChar(C.EventChar()); },
          [](P& C, S T) { C.SetEventChar(CharFromText(T)); }),
      TextKey(
          sgOthers, "DiscardNull", [](const P& C) { return TextFromBool(C.DiscardNull()); },
          [](P& C, S T) { C.SetDiscardNull(BoolFromText(T)); }),
      TextKey(
          sgParity, "Parity.Check", [](const P& C) { return TextFromBool(C.Parity().Check()); },
          [](P& C, S T) { C.Parity().SetCheck(BoolFromText(T)); }),
      TextKey(
          sgParity, "Parity.Replace", [](const P& C) { return TextFromBool(C.Parity().Replace()); },
          [](P& C, S T) { C.Parity().SetReplace(BoolFromText(T)); }),
      TextKey(
          sgParity, "Parity.ReplaceChar",
          [](const P& C) { return TextFromChar(C.Parity().ReplaceChar()); },
          [](P& C, S T) { C.Parity().SetReplaceChar(CharFromText(T)); }),
      IntegerKey(
          sgBuffer, "Buffer.OutputSize", [](const P& C) { return C.Buffer().OutputSize(); },
          [](P& C, std::int32_t V) { C.Buffer().SetOutputSize(V); }),
      IntegerKey(
          sgBuffer, "Buffer.InputSize", [](const P& C) { return C.Buffer().InputSize(); },
          [](P& C, std::int32_t V) { C.Buffer().SetInputSize(V); }),
      IntegerKey(
          sgTimeouts, "Timeouts.ReadInterval",
          [](const P& C) { return C.Timeouts().ReadInterval(); },
          [](P& C, std::int32_t V) { C.Timeouts().SetReadInterval(V); }),
      IntegerKey(
          sgTimeouts, "Timeouts.ReadTotalConstant",
          [](const P& C) { return C.Timeouts().ReadTotalConstant(); },
          [](P& C, std::int32_t V) { C.Timeouts().SetReadTotalConstant(V); }),
      IntegerKey(
          sgTimeouts, "Timeouts.ReadTotalMultiplier",
          [](const P& C) { return C.Timeouts().ReadTotalMultiplier(); },
          [](P& C, std::int32_t V) { C.Timeouts().SetReadTotalMultiplier(V); }),
      IntegerKey(
          sgTimeouts, "Timeouts.WriteTotalConstant",
          [](const P& C) { return C.Timeouts().WriteTotalConstant(); },
          [](P& C, std::int32_t V) { C.Timeouts().SetWriteTotalConstant(V); }),
      IntegerKey(
          sgTimeouts, "Timeouts.WriteTotalMultiplier",
          [](const P& C) { return C.Timeouts().WriteTotalMultiplier(); },
          [](P& C, std::int32_t V) { C.Timeouts().SetWriteTotalMultiplier(V); }),
      TextKey(
          sgFlowControl, "FlowControl.ControlRTS",
          [](const P& C) { return TextFromRTSControl(C.FlowControl().ControlRTS()); },
          [](P& C, S T) { C.FlowControl().SetControlRTS(RTSControlFromText(T)); }),
      TextKey(
          sgFlowControl, "FlowControl.ControlDTR",
          [](const P& C) { return TextFromDTRControl(C.FlowControl().ControlDTR()); },
          [](P& C, S T) { C.FlowControl().SetControlDTR(DTRControlFromText(T)); }),
      TextKey(
          sgFlowControl, "FlowControl.DSRSensitivity",
          [](const P& C) { return TextFromBool(C.FlowControl().DSRSensitivity()); },
          [](P& C, S T) { C.FlowControl().SetDSRSensitivity(BoolFromText(T)); }),
      TextKey(
          sgFlowControl, "FlowControl.OutCTSFlow",
          [](const P& C) { return TextFromBool(C.FlowControl().OutCTSFlow()); },
          [](P& C, S T) { C.FlowControl().SetOutCTSFlow(BoolFromText(T)); }),
      TextKey(
          sgFlowControl, "FlowControl.OutDSRFlow",
          [](const P& C) { return TextFromBool(C.FlowControl().OutDSRFlow()); },
          [](P& C, S T) { C.FlowControl().SetOutDSRFlow(BoolFromText(T)); }),
      TextKey(
          sgFlowControl, "FlowControl.TxContinueOnXoff",
          [](const P& C) { return TextFromBool(C.FlowControl().TxContinueOnXoff()); },
          [](P& C, S T) { C.FlowControl().SetTxContinueOnXoff(BoolFromText(T)); }),
      TextKey(
          sgFlowControl, "FlowControl.XonXoffIn",
          [](const P& C) { return TextFromBool(C.FlowControl().XonXoffIn()); },
          [](P& C, S T) { C.FlowControl().SetXonXoffIn(BoolFromText(T)); }),
      TextKey(
          sgFlowControl, "FlowControl.XonXoffOut",
          [](const P& C) { return TextFromBool(C.FlowControl().XonXoffOut()); },
          [](P& C, S T) { C.FlowControl().SetXonXoffOut(BoolFromText(T)); }),
      TextKey(
          sgFlowControl, "FlowControl.XoffChar",
          [](const P& C) { return TextFromChar(C.FlowControl().XoffChar()); },
          [](P& C, S T) { C.FlowControl().SetXoffChar(CharFromText(T)); }),
      TextKey(
          sgFlowControl, "FlowControl.XonChar",
          [](const P& C) { return TextFromChar(C.FlowControl().XonChar()); },
          [](P& C, S T) { C.FlowControl().SetXonChar(CharFromText(T)); }),
  };
  return Keys;
}

// What the walks need of a store. Defaults are the INI reader's; the registry has none.
class TSettingsAccess {
 public:
  virtual ~TSettingsAccess() = default;
  virtual void WriteText(const char* Key, const std::string& Value) = 0;
  virtual void WriteInteger(const char* Key, std::int32_t Value) = 0;
  virtual std::string ReadText(const char* Key, const std::string& Default) = 0;
  virtual std::int32_t ReadInteger(const char* Key, std::int32_t Default) = 0;
};

class TIniAccess final : public TSettingsAccess {
 public:
  TIniAccess(platform::TIniFile& IniFile, const std::string& Section)
      : FIniFile(IniFile), FSection(Section) {}
  void WriteText(const char* Key, const std::string& Value) override {
    FIniFile.WriteString(FSection, Key, Value);
  }
  void WriteInteger(const char* Key, std::int32_t Value) override {
    FIniFile.WriteInteger(FSection, Key, Value);
  }
  std::string ReadText(const char* Key, const std::string& Default) override {
    return FIniFile.ReadString(FSection, Key, Default);
  }
  std::int32_t ReadInteger(const char* Key, std::int32_t Default) override {
    return FIniFile.ReadInteger(FSection, Key, Default);
  }

 private:
  platform::TIniFile& FIniFile;
  const std::string& FSection;
};

class TRegistryAccess final : public TSettingsAccess {
 public:
  explicit TRegistryAccess(platform::TRegistry& Registry) : FRegistry(Registry) {}
  void WriteText(const char* Key, const std::string& Value) override {
    FRegistry.WriteString(Key, Value);
  }
  void WriteInteger(const char* Key, std::int32_t Value) override {
    FRegistry.WriteInteger(Key, Value);
  }
  // An absent string value reads as empty text, an absent integer value raises.
  std::string ReadText(const char* Key, const std::string&) override {
    return FRegistry.ReadString(Key);
  }
  std::int32_t ReadInteger(const char* Key, std::int32_t) override {
    return FRegistry.ReadInteger(Key);
  }

 private:
  platform::TRegistry& FRegistry;
};

void WriteKeys(const TCustomComPort& Port, TSettingsAccess& Store) {
  const TSettingGroups Saved = Port.SavedGroups();
  for (const TSettingKey& Key : SettingKeys()) {
    if (!Saved.Contains(Key.Group)) continue;
    if (Key.CustomRateOnly && Port.BaudRate() != brCustom) continue;
    if (Key.GetText != nullptr)
      Store.WriteText(Key.Name, Key.GetText(Port));
    else
      Store.WriteInteger(Key.Name, Key.GetInteger(Port));
  }
}

// Each key is set through its setter before the next is read: the flow-control preset first,
// the single flow-control keys after it, and "CustomBaudRate" only under the rate just read.
void ReadKeys(TCustomComPort& Port, TSettingsAccess& Store) {
  const TSettingGroups Saved = Port.SavedGroups();
  for (const TSettingKey& Key : SettingKeys()) {
    if (!Saved.Contains(Key.Group)) continue;
    if (Key.CustomRateOnly && Port.BaudRate() != brCustom) continue;
    if (Key.GetText != nullptr) {
      Key.SetText(Port, Store.ReadText(Key.Name, Key.GetText(Port)));
    } else {
      const std::int32_t Default =
          Key.CustomRateOnly ? CustomBaudRateDefault : Key.GetInteger(Port);
      Key.SetInteger(Port, Store.ReadInteger(Key.Name, Default));
    }
  }
}

}  // namespace

void TCustomComPort::WriteSettings(TSettingsStore Store, const std::string& Location) {
  try {
    if (Store == ssIniFile) {
      // One batch, one replacement of the file: a failure part-way leaves the old file whole (the
      // batch is dropped with the object).
      platform::TIniFile IniFile(Location);
      IniFile.BeginUpdate();
      WriteIniSettings(IniFile);
      IniFile.CommitUpdate();
    } else if (Store == ssRegistry) {
      platform::TRegistry Registry;
      OpenSettingsKey(Registry, Location, Name());
      WriteRegistrySettings(Registry);
    }
  } catch (...) {
    // The store's own message and code are dropped on purpose: callers see one failure.
    throw EComPort(peStoreSettings);
  }
}

void TCustomComPort::ReadSettings(TSettingsStore Store, const std::string& Location) {
  BeginSettingsUpdate();
  bool Failed = false;
  try {
    if (Store == ssIniFile) {
      // Every key from one reading of the file. The commit writes nothing unless an overriding
      // reader wrote keys of its own.
      platform::TIniFile IniFile(Location);
      IniFile.BeginUpdate();
      ReadIniSettings(IniFile);
      IniFile.CommitUpdate();
    } else if (Store == ssRegistry) {
      platform::TRegistry Registry;
      OpenSettingsKey(Registry, Location, Name());
      ReadRegistrySettings(Registry);
    }
  } catch (...) {
    Failed = true;
  }
  // Settings read before a failure are kept and still reach an open device.
  try {
    EndSettingsUpdate();
  } catch (...) {
    Failed = true;
  }
  if (Failed) throw EComPort(peLoadSettings);
}

void TCustomComPort::WriteRegistrySettings(platform::TRegistry& Registry) {
  TRegistryAccess Access(Registry);
  WriteKeys(*this, Access);
}

void TCustomComPort::WriteIniSettings(platform::TIniFile& IniFile) {
  TIniAccess Access(IniFile, Name());
  WriteKeys(*this, Access);
}

void TCustomComPort::ReadRegistrySettings(platform::TRegistry& Registry) {
  TRegistryAccess Access(Registry);
  ReadKeys(*this, Access);
}

void TCustomComPort::ReadIniSettings(platform::TIniFile& IniFile) {
  TIniAccess Access(IniFile, Name());
  ReadKeys(*this, Access);
}

void TCustomComPort::OpenSettingsKey(platform::TRegistry& Registry, const std::string& Location,
                                     const std::string& Name) {
  const std::string::size_type Slash = Location.find('\\');
  // No backslash: no root is chosen and no key opened; writes then fail, reads find nothing.
  if (Slash == std::string::npos) return;
  const std::string_view Root = std::string_view(Location).substr(0, Slash);
  if (SameTextIgnoringCase(Root, "HKEY_LOCAL_MACHINE"))
    Registry.SetRootKey(platform::HKEY_LOCAL_MACHINE);
  else if (SameTextIgnoringCase(Root, "HKEY_CURRENT_USER"))
    Registry.SetRootKey(platform::HKEY_CURRENT_USER);
  std::string Path = Location.substr(Slash + 1);
  if (Path.empty()) throw platform::Exception("The registry location names no key");
  if (Path.back() != '\\') Path += '\\';
  Path += Name;
  // The outcome is not looked at: a key that cannot be opened makes the writes fail.
  (void)Registry.OpenKey(Path, true);
}

}  // namespace cport
