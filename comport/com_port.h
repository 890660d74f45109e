// TCustomComPort / TComPort: one serial port, its settings and its connection.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "comport/com_settings.h"
#include "comport/com_types.h"
#include "platform/component.h"
#include "platform/serial_device.h"

namespace platform {
class TIniFile;
class TNotifyWindow;
class TRegistry;
}  // namespace platform

namespace cport {

class TCustomComPort;
class TComThread;

using TNotifyEvent = std::function<void(TCustomComPort* Sender)>;
using TRxCharEvent = std::function<void(TCustomComPort* Sender, std::int32_t Count)>;
using TRxBufEvent =
    std::function<void(TCustomComPort* Sender, const void* Buffer, std::int32_t Count)>;
using TComSignalEvent = std::function<void(TCustomComPort* Sender, bool OnOff)>;
using TComErrorEvent = std::function<void(TCustomComPort* Sender, TComErrors Errors)>;

// "COM" and a number from 1 to 96 for a port text ("com12" -> "COM12", "7" -> "COM7"); anything
// unreadable or out of range gives "COM1".
std::string NormalizePortName(std::string_view Text);

// The bits per second a baud-rate value stands for; brCustom stands for CustomRate. A value
// outside TBaudRate raises std::invalid_argument.
std::uint32_t BaudRateValue(TBaudRate Rate, std::int32_t CustomRate);

class TCustomComPort : public platform::TComponent {
 public:
  explicit TCustomComPort(platform::TComponent* AOwner);
  ~TCustomComPort() override;

  std::string ClassName() const override { return "TCustomComPort"; }

  // Ends loading; a port stored as connected opens now, and a failure to open goes to the
  // application exception hook.
  void Loaded() override;

  // Connection. OpenPort and ClosePort do nothing when the port already is in the asked state or
  // the component is being designed.
  void OpenPort();
  void ClosePort();
  // Holds re-application of changed settings; the last matching EndSettingsUpdate applies all
  // groups once (on an open port).
  void BeginSettingsUpdate();
  void EndSettingsUpdate();

  // Settings persistence (com_settings_store.cpp): the keys of the SavedGroups, in the section or
  // under the key named after the component. Any failure raises EComPort 16 (writing) or 17
  // (reading) without a system code; reading holds re-application and applies once at the end.
  void WriteSettings(TSettingsStore Store, const std::string& Location);
  void ReadSettings(TSettingsStore Store, const std::string& Location);

  // Settings.
  bool Connected() const { return FConnected; }
  void SetConnected(bool Value);
  TBaudRate BaudRate() const { return FBaudRate; }
  void SetBaudRate(TBaudRate Value);
  std::int32_t CustomBaudRate() const { return FCustomBaudRate; }
  void SetCustomBaudRate(std::int32_t Value);
  const std::string& Port() const { return FPort; }
  void SetPort(std::string_view Value);
  TStopBits StopBits() const { return FStopBits; }
  void SetStopBits(TStopBits Value);
  TDataBits DataBits() const { return FDataBits; }
  void SetDataBits(TDataBits Value);
  bool DiscardNull() const { return FDiscardNull; }
  void SetDiscardNull(bool Value);
  char EventChar() const { return FEventChar; }
  void SetEventChar(char Value);
  TComEvents Events() const { return FEvents; }
  void SetEvents(TComEvents Value) { FEvents = Value; }
  TSyncMethod SyncMethod() const { return FSyncMethod; }
  void SetSyncMethod(TSyncMethod Value);
  TSettingGroups SavedGroups() const { return FSavedGroups; }
  void SetSavedGroups(TSettingGroups Value) { FSavedGroups = Value; }

  TComParity& Parity() { return *FParity; }
  const TComParity& Parity() const { return *FParity; }
  void SetParity(const TComParity& Value);
  TComFlowControl& FlowControl() { return *FFlowControl; }
  const TComFlowControl& FlowControl() const { return *FFlowControl; }
  void SetFlowControl(const TComFlowControl& Value);
  TComTimeouts& Timeouts() { return *FTimeouts; }
  const TComTimeouts& Timeouts() const { return *FTimeouts; }
  void SetTimeouts(const TComTimeouts& Value);
  TComBuffer& Buffer() { return *FBuffer; }
  const TComBuffer& Buffer() const { return *FBuffer; }
  void SetBuffer(const TComBuffer& Value);

  // Connection state, read only. The monitor and its notify window exist while the port is open
  // with events to watch (the window only under smWindowSync).
  platform::THandle DeviceHandle() const { return FDeviceHandle; }
  bool MonitorActive() const { return FMonitorActive; }
  TComThread* MonitorThread() const { return FMonitorThread.get(); }
  platform::TNotifyWindow* NotifyWindow() const { return FNotifyWindow.get(); }

  // Line status of the open device. Failures raise code 10 (the input count and the line
  // errors) or 11 (the modem signals) with the system code; a closed port gives the
  // invalid-handle code. Reading the line errors clears them, and so does reading the count.
  std::int32_t InputQueueCount();
  TComErrors LineErrors();
  TComLineSignals ModemSignals();
  std::int32_t UpdateHold() const { return FUpdateHold; }

  // Handlers. A handler may free its port (not close or move it); what the handler itself holds
  // goes with the port, so it touches none of that afterwards.
  const TRxCharEvent& OnRxChar() const { return FOnRxChar; }
  void SetOnRxChar(TRxCharEvent Value) { FOnRxChar = std::move(Value); }
  const TRxBufEvent& OnRxBuf() const { return FOnRxBuf; }
  void SetOnRxBuf(TRxBufEvent Value) { FOnRxBuf = std::move(Value); }
  const TNotifyEvent& OnTxEmpty() const { return FOnTxEmpty; }
  void SetOnTxEmpty(TNotifyEvent Value) { FOnTxEmpty = std::move(Value); }
  const TNotifyEvent& OnBreak() const { return FOnBreak; }
  void SetOnBreak(TNotifyEvent Value) { FOnBreak = std::move(Value); }
  const TNotifyEvent& OnRing() const { return FOnRing; }
  void SetOnRing(TNotifyEvent Value) { FOnRing = std::move(Value); }
  const TComSignalEvent& OnCTSChange() const { return FOnCTSChange; }
  void SetOnCTSChange(TComSignalEvent Value) { FOnCTSChange = std::move(Value); }
  const TComSignalEvent& OnDSRChange() const { return FOnDSRChange; }
  void SetOnDSRChange(TComSignalEvent Value) { FOnDSRChange = std::move(Value); }
  const TComSignalEvent& OnRLSDChange() const { return FOnRLSDChange; }
  void SetOnRLSDChange(TComSignalEvent Value) { FOnRLSDChange = std::move(Value); }
  const TComErrorEvent& OnError() const { return FOnError; }
  void SetOnError(TComErrorEvent Value) { FOnError = std::move(Value); }
  const TNotifyEvent& OnRxFlag() const { return FOnRxFlag; }
  void SetOnRxFlag(TNotifyEvent Value) { FOnRxFlag = std::move(Value); }
  const TNotifyEvent& OnAfterOpen() const { return FOnAfterOpen; }
  void SetOnAfterOpen(TNotifyEvent Value) { FOnAfterOpen = std::move(Value); }
  const TNotifyEvent& OnAfterClose() const { return FOnAfterClose; }
  void SetOnAfterClose(TNotifyEvent Value) { FOnAfterClose = std::move(Value); }
  const TNotifyEvent& OnBeforeOpen() const { return FOnBeforeOpen; }
  void SetOnBeforeOpen(TNotifyEvent Value) { FOnBeforeOpen = std::move(Value); }
  const TNotifyEvent& OnBeforeClose() const { return FOnBeforeClose; }
  void SetOnBeforeClose(TNotifyEvent Value) { FOnBeforeClose = std::move(Value); }
  const TNotifyEvent& OnRx80Full() const { return FOnRx80Full; }
  void SetOnRx80Full(TNotifyEvent Value) { FOnRx80Full = std::move(Value); }

 protected:
  // The store walks behind WriteSettings and ReadSettings; each takes a store object already bound
  // to its file or open at its key.
  virtual void WriteRegistrySettings(platform::TRegistry& Registry);
  virtual void WriteIniSettings(platform::TIniFile& IniFile);
  virtual void ReadRegistrySettings(platform::TRegistry& Registry);
  virtual void ReadIniSettings(platform::TIniFile& IniFile);

  virtual void AcquireHandle();
  virtual void ReleaseHandle();
  virtual void ApplyAllSettings();

  virtual void FireAfterClose();
  virtual void FireAfterOpen();
  virtual void FireBeforeClose();
  virtual void FireBeforeOpen();
  virtual void FireRxChar(std::int32_t Count);
  virtual void FireRxBuf(const void* Buffer, std::int32_t Count);
  virtual void FireTxEmpty();
  virtual void FireBreak();
  virtual void FireRing();
  virtual void FireRxFlag();
  virtual void FireCTSChange(bool OnOff);
  virtual void FireDSRChange(bool OnOff);
  virtual void FireError(TComErrors Errors);
  virtual void FireRLSDChange(bool OnOff);
  virtual void FireRx80Full();

  // Each hands its group of settings to the open device; each does nothing on a closed port,
  // under an update hold, while loading or while designing.
  virtual void ApplyLineSettings();
  virtual void ApplyTimeoutSettings();
  virtual void ApplyQueueSizes();

  void AbortPendingIO();

  // Event delivery. ProcessEvents runs the action of each event in a fixed order; each action
  // reads what its event is about and fires its handler. A failure inside an action of a batch
  // goes to the application exception hook and the batch goes on.
  void ProcessEvents(TComEvents Events);
  void ProcessRxChar();
  void ProcessTxEmpty();
  void ProcessBreak();
  void ProcessRing();
  void ProcessRxFlag();
  void ProcessCTSChange();
  void ProcessDSRChange();
  void ProcessError();
  void ProcessRLSDChange();
  void ProcessRx80Full();
  // The notify window's procedure: PortEventMessage runs the action of the event its first
  // parameter names; anything else goes to the default procedure.
  std::intptr_t NotifyWindowProc(std::uint32_t Msg, std::uintptr_t WParam, std::intptr_t LParam);
  // Reports CTS, DSR and RLSD: read afresh from the device (Current) or as off.
  void BroadcastSignals(bool Current);

  void ProcessBeforeOpen();
  void ProcessAfterOpen();
  void ProcessBeforeClose();
  void ProcessAfterClose();

 private:
  // Selects the root named before the first backslash of Location and opens (creating it) the key
  // below it, ending in Name.
  static void OpenSettingsKey(platform::TRegistry& Registry, const std::string& Location,
                              const std::string& Name);

  friend class TComParity;
  friend class TComFlowControl;
  friend class TComTimeouts;
  friend class TComBuffer;
  friend class TComThread;

  bool ApplySkipped() const;
  platform::DCB BuildDcb() const;
  platform::COMMTIMEOUTS BuildTimeouts() const;
  void StartMonitor();
  // Stops the monitor and waits for its end; inside a delivery of this port's events on this
  // thread (only destruction gets there) it abandons the monitor instead, handing it the device
  // handle, since waiting would wait for the very delivery it runs in.
  void StopMonitor();
  // The steps of closing an open port, from the before-close notices to the after-close one.
  void CloseOpenPort();
  // Whether this thread is inside a delivery of this port's events, at any depth.
  bool InsideOwnDelivery() const;
  // Raises std::logic_error when called inside a delivery of this port's events on this thread:
  // closing would wait for the very delivery it runs in.
  void RefuseCloseInsideDelivery() const;
  // Tells the deliveries of this port running on this thread that the port is being freed: they
  // run no further action of their batch.
  void EndOwnDeliveries() const noexcept;

  bool FMonitorActive = false;
  std::unique_ptr<platform::TNotifyWindow> FNotifyWindow;
  std::unique_ptr<TComThread> FMonitorThread;
  platform::THandle FDeviceHandle = platform::INVALID_HANDLE_VALUE;
  std::int32_t FUpdateHold = 0;
  bool FConnected = false;
  TBaudRate FBaudRate = br9600;
  std::int32_t FCustomBaudRate = 9600;
  std::string FPort = "COM1";
  TStopBits FStopBits = sbOneStopBit;
  TDataBits FDataBits = dbEight;
  bool FDiscardNull = false;
  char FEventChar = 0;
  TComEvents FEvents = AllComEvents;
  std::unique_ptr<TComBuffer> FBuffer;
  std::unique_ptr<TComParity> FParity;
  std::unique_ptr<TComTimeouts> FTimeouts;
  std::unique_ptr<TComFlowControl> FFlowControl;
  TSyncMethod FSyncMethod = smThreadSync;
  TSettingGroups FSavedGroups{sgBasic};

  TRxCharEvent FOnRxChar;
  TRxBufEvent FOnRxBuf;
  TNotifyEvent FOnTxEmpty;
  TNotifyEvent FOnBreak;
  TNotifyEvent FOnRing;
  TComSignalEvent FOnCTSChange;
  TComSignalEvent FOnDSRChange;
  TComSignalEvent FOnRLSDChange;
  TComErrorEvent FOnError;
  TNotifyEvent FOnRxFlag;
  TNotifyEvent FOnAfterOpen;
  TNotifyEvent FOnAfterClose;
  TNotifyEvent FOnBeforeOpen;
  TNotifyEvent FOnBeforeClose;
  TNotifyEvent FOnRx80Full;
};

// Holds re-application of a port's settings for its lifetime. Release, or the end of the guard's
// life on the normal path, ends the hold; a failure of the final application then reaches the
// caller. When the guard ends because another failure is unwinding, a failure of the final
// application cannot travel with it and goes to the application exception hook instead.
class TSettingsUpdateHold {
 public:
  explicit TSettingsUpdateHold(TCustomComPort& Port)
      : FPort(&Port), FUncaught(std::uncaught_exceptions()) {
    Port.BeginSettingsUpdate();
  }
  TSettingsUpdateHold(const TSettingsUpdateHold&) = delete;
  TSettingsUpdateHold& operator=(const TSettingsUpdateHold&) = delete;
  ~TSettingsUpdateHold() noexcept(false);
  void Release();

 private:
  TCustomComPort* FPort;
  int FUncaught;  // failures already unwinding when the hold began
};

// The port as placed on a window: every setting and handler of TCustomComPort, nothing added.
class TComPort : public TCustomComPort {
 public:
  using TCustomComPort::TCustomComPort;
  std::string ClassName() const override { return "TComPort"; }
};

}  // namespace cport
