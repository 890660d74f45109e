/// @file
/// @brief TCustomComPort and TComPort: one serial port, its settings and its connection.
///
/// Ownership: a port owns its four settings objects and, while open, its device handle, its
/// monitor thread and (under smWindowSync) its notify window; it closes the port when destroyed.
/// Threads: a port belongs to the thread that opens it (see TCustomComPort). Errors: EComPort,
/// raised where the failure happens; the port keeps no error state.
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
#include "platform/export.h"
#include "platform/serial_device.h"

namespace platform {
class TIniFile;
class TNotifyWindow;
class TRegistry;
}  // namespace platform

namespace cport {

class TCustomComPort;
class TComThread;

/// A handler that is told only which port the event came from.
using TNotifyEvent = std::function<void(TCustomComPort* Sender)>;
/// OnRxChar's handler: Count bytes are waiting in the input queue (read them with Read).
using TRxCharEvent = std::function<void(TCustomComPort* Sender, std::int32_t Count)>;
/// OnRxBuf's handler: Count bytes at Buffer. The port stores it but never calls it.
using TRxBufEvent =
    std::function<void(TCustomComPort* Sender, const void* Buffer, std::int32_t Count)>;
/// A modem line's handler: OnOff is the line's new state.
using TComSignalEvent = std::function<void(TCustomComPort* Sender, bool OnOff)>;
/// OnError's handler: the line errors read when the event came.
using TComErrorEvent = std::function<void(TCustomComPort* Sender, TComErrors Errors)>;

/// "COM" and a number from 1 to 96 for a port text ("com12" gives "COM12", "7" gives "COM7");
/// anything unreadable or out of range gives "COM1". Pure; never fails.
VYX_COMPORT_API std::string NormalizePortName(std::string_view Text);

/// The bits per second a baud-rate value stands for; brCustom stands for CustomRate.
/// @throws std::invalid_argument for a value outside TBaudRate.
VYX_COMPORT_API std::uint32_t BaudRateValue(TBaudRate Rate, std::int32_t CustomRate);

/// One serial port: its settings, opening and closing the device, the event monitor, line status,
/// reading what has arrived, and saving and loading the settings.
///
/// **Ownership.** A port made with an owner component is destroyed by that owner; one made
/// without is owned by its creator (std::unique_ptr). The port owns its four settings objects
/// (Parity(), FlowControl(), Timeouts(), Buffer()) for its whole life and, while open, the device
/// handle, the monitor thread and, under smWindowSync, the notify window. Destroying an open port
/// closes it.
///
/// **Threads.** A port is used from the thread that opens it, its owner thread. While it is open
/// with Events() not empty, a monitor thread (TComThread) waits on the device. Under smThreadSync
/// and smWindowSync the event handlers run on the owner thread when that thread services its
/// queue (platform::TOwnerQueue: an event loop's wake hook, or WaitAndService); under smNone they
/// run on the monitor thread. A port is never closed from inside one of its own event handlers:
/// ClosePort there raises std::logic_error, as closing would wait for the delivery it runs in. A
/// handler may free its port.
///
/// **Errors.** Every failure the port detects raises EComPort with a code from 1 to 22 and, where
/// a system call failed, the system's code; the port keeps no error state. A value outside its
/// enumeration raises std::invalid_argument. Failures with no caller to return to (a port stored as
/// connected that fails to open when loading ends, an event action that fails during a delivery)
/// go to platform::HandleApplicationException.
///
/// **Handlers.** Each handler (OnRxChar() and the others) is called through its Fire operation,
/// and not at all while unassigned. A handler runs on the thread that SyncMethod() chooses. It
/// may free its port, but not close it or change its Port(); what the handler itself holds goes
/// with the port, so it touches none of that afterwards. A failure it raises during a delivery
/// goes to the application exception hook and the batch goes on.
///
/// **Settings.** A setter stores a changed value and re-applies its group (line settings, timeouts
/// or queue sizes) to an open port at once; BeginSettingsUpdate and EndSettingsUpdate hold that
/// back and apply everything once. A re-application that the device refuses raises EComPort 7
/// (SetCommState), 8 (SetCommTimeouts) or 9 (SetupComm) with the system's code.
class VYX_COMPORT_API TCustomComPort : public platform::TComponent {
 public:
  /// A closed port named "COM1" with the default settings (9600 baud, 8 data bits, 1 stop bit,
  /// no parity, no flow control, all events watched, smThreadSync); AOwner, if any, owns it.
  explicit TCustomComPort(platform::TComponent* AOwner);
  /// Closes an open port (failures are dropped: nobody could handle them) and frees everything
  /// the port holds.
  ~TCustomComPort() override;

  std::string ClassName() const override { return "TCustomComPort"; }

  /// Ends loading; a port stored as connected opens now, and a failure to open goes to the
  /// application exception hook.
  void Loaded() override;

  /// Opens the device "\\.\<Port>" exclusively, applies every setting, starts the monitor (when
  /// Events() is not empty) and reports the modem lines, then calls OnAfterOpen. Does nothing
  /// when the port is open already or being designed.
  /// @throws EComPort 1 when the device cannot be opened (code 5: held by another program, 2: no
  ///   such port), 7, 8 or 9 when it refuses a setting; the port is then closed again.
  void OpenPort();
  /// Reports the modem lines off, aborts pending transfers, stops the monitor and waits for it,
  /// closes the handle and calls OnAfterClose. Does nothing on a closed port.
  /// @throws std::logic_error inside one of this port's own event handlers.
  /// @throws EComPort 5 when the pending transfers cannot be aborted.
  void ClosePort();
  /// Holds re-application of changed settings; calls nest.
  void BeginSettingsUpdate();
  /// Ends one hold; the last one applies every group once to an open port, raising what a setter
  /// would.
  void EndSettingsUpdate();

  /// Writes the keys of SavedGroups() into the section named after the component (Name()) of the
  /// INI file Location (Store ssIniFile), or under the registry key Location\\Name() (ssRegistry,
  /// Location starting with the root key's name). Every key is written or none is.
  /// @throws EComPort 16, without a system code, on any failure.
  void WriteSettings(TSettingsStore Store, const std::string& Location);
  /// Reads the keys of SavedGroups() from where WriteSettings puts them, through the settings'
  /// text forms; a missing key keeps its setting. Re-application is held during the read and
  /// applied once at the end.
  /// @throws EComPort 17, without a system code, on any failure.
  void ReadSettings(TSettingsStore Store, const std::string& Location);

  ///@{
  /// Whether the port is open. Setting it opens or closes the port (OpenPort, ClosePort); while
  /// loading or designing it only records the wish.
  bool Connected() const { return FConnected; }
  void SetConnected(bool Value);
  ///@}
  ///@{
  /// The line speed; brCustom uses CustomBaudRate(). Default br9600.
  TBaudRate BaudRate() const { return FBaudRate; }
  void SetBaudRate(TBaudRate Value);
  ///@}
  ///@{
  /// The bits per second under brCustom. Default 9600.
  std::int32_t CustomBaudRate() const { return FCustomBaudRate; }
  void SetCustomBaudRate(std::int32_t Value);
  ///@}
  ///@{
  /// The port's name, "COM1" to "COM96" (normalised by NormalizePortName). Changing it on an
  /// open port closes the old device and opens the new one. Default "COM1". On Linux the name
  /// leads to a device through the registry hive's SERIALCOMM key (see the guide).
  const std::string& Port() const { return FPort; }
  void SetPort(std::string_view Value);
  ///@}
  ///@{
  /// Stop bits. Default sbOneStopBit.
  TStopBits StopBits() const { return FStopBits; }
  void SetStopBits(TStopBits Value);
  ///@}
  ///@{
  /// Data bits. Default dbEight.
  TDataBits DataBits() const { return FDataBits; }
  void SetDataBits(TDataBits Value);
  ///@}
  ///@{
  /// Whether received null bytes are dropped. Default false.
  bool DiscardNull() const { return FDiscardNull; }
  void SetDiscardNull(bool Value);
  ///@}
  ///@{
  /// The character whose arrival is evRxFlag. Default 0.
  char EventChar() const { return FEventChar; }
  void SetEventChar(char Value);
  ///@}
  ///@{
  /// The events the monitor watches; none means no monitor. Takes effect at the next opening.
  /// Default AllComEvents.
  TComEvents Events() const { return FEvents; }
  void SetEvents(TComEvents Value) { FEvents = Value; }
  ///@}
  ///@{
  /// How events reach the handlers (TSyncMethod). Default smThreadSync.
  /// @throws EComPort 14 when set on an open port.
  TSyncMethod SyncMethod() const { return FSyncMethod; }
  void SetSyncMethod(TSyncMethod Value);
  ///@}
  ///@{
  /// The groups of settings that WriteSettings and ReadSettings store. Default {sgBasic}.
  TSettingGroups SavedGroups() const { return FSavedGroups; }
  void SetSavedGroups(TSettingGroups Value) { FSavedGroups = Value; }
  ///@}

  ///@{
  /// Parity. The port owns the object; setting copies Value's fields and re-applies once.
  TComParity& Parity() { return *FParity; }
  const TComParity& Parity() const { return *FParity; }
  void SetParity(const TComParity& Value);
  ///@}
  ///@{
  /// Flow control. The port owns the object; setting copies Value's fields and re-applies once.
  TComFlowControl& FlowControl() { return *FFlowControl; }
  const TComFlowControl& FlowControl() const { return *FFlowControl; }
  void SetFlowControl(const TComFlowControl& Value);
  ///@}
  ///@{
  /// Timeouts. The port owns the object; setting copies Value's fields and re-applies once.
  TComTimeouts& Timeouts() { return *FTimeouts; }
  const TComTimeouts& Timeouts() const { return *FTimeouts; }
  void SetTimeouts(const TComTimeouts& Value);
  ///@}
  ///@{
  /// Queue sizes. The port owns the object; setting copies Value's fields and re-applies once.
  TComBuffer& Buffer() { return *FBuffer; }
  const TComBuffer& Buffer() const { return *FBuffer; }
  void SetBuffer(const TComBuffer& Value);
  ///@}

  /// The open device's handle, platform::INVALID_HANDLE_VALUE while closed. It stays the port's.
  platform::THandle DeviceHandle() const { return FDeviceHandle; }
  /// Whether a monitor thread is running (the port is open and Events() was not empty).
  bool MonitorActive() const { return FMonitorActive; }
  /// The monitor thread while it runs, else null. The port owns it.
  TComThread* MonitorThread() const { return FMonitorThread.get(); }
  /// The notify window while the monitor runs under smWindowSync, else null. The port owns it.
  platform::TNotifyWindow* NotifyWindow() const { return FNotifyWindow.get(); }

  /// The number of bytes waiting in the input queue. Reading it also clears the line errors.
  /// @throws EComPort 10 with the system's code (the invalid-handle code on a closed port).
  std::int32_t InputQueueCount();
  /// The line errors since the last look, which this look clears. leRxParity is reported only
  /// with Parity().Check() on. On Linux they come from the driver's error counters; a
  /// pseudo-terminal has none and reports no error.
  /// @throws EComPort 10 with the system's code (the invalid-handle code on a closed port).
  TComErrors LineErrors();
  /// The modem lines that are on now. A pseudo-terminal has none: every line reads as off.
  /// @throws EComPort 11 with the system's code (the invalid-handle code on a closed port).
  TComLineSignals ModemSignals();
  /// Takes at most Count bytes from the input queue into Buffer and returns how many it took;
  /// a Count of 0 or less takes nothing. It takes what has arrived and never waits for more,
  /// whatever the Timeouts() say; in an OnRxChar handler the handler's count has arrived. Call it
  /// from the thread that handles the port's events.
  /// @throws EComPort 3 with the system's code (the invalid-handle code on a closed port).
  std::int32_t Read(void* Buffer, std::int32_t Count);
  /// How many BeginSettingsUpdate calls are in force.
  std::int32_t UpdateHold() const { return FUpdateHold; }

  // Handlers: see "Handlers" in the class description.

  ///@{
  /// Bytes arrived (evRxChar); the count is what waits in the input queue.
  const TRxCharEvent& OnRxChar() const { return FOnRxChar; }
  void SetOnRxChar(TRxCharEvent Value) { FOnRxChar = std::move(Value); }
  ///@}
  ///@{
  /// Stored for derived ports; the port itself never calls it.
  const TRxBufEvent& OnRxBuf() const { return FOnRxBuf; }
  void SetOnRxBuf(TRxBufEvent Value) { FOnRxBuf = std::move(Value); }
  ///@}
  ///@{
  /// The output queue ran empty (evTxEmpty; Linux never reports it).
  const TNotifyEvent& OnTxEmpty() const { return FOnTxEmpty; }
  void SetOnTxEmpty(TNotifyEvent Value) { FOnTxEmpty = std::move(Value); }
  ///@}
  ///@{
  /// A break was received (evBreak).
  const TNotifyEvent& OnBreak() const { return FOnBreak; }
  void SetOnBreak(TNotifyEvent Value) { FOnBreak = std::move(Value); }
  ///@}
  ///@{
  /// The ring indicator changed (evRing).
  const TNotifyEvent& OnRing() const { return FOnRing; }
  void SetOnRing(TNotifyEvent Value) { FOnRing = std::move(Value); }
  ///@}
  ///@{
  /// CTS changed (evCTS), and at opening and closing with its state.
  const TComSignalEvent& OnCTSChange() const { return FOnCTSChange; }
  void SetOnCTSChange(TComSignalEvent Value) { FOnCTSChange = std::move(Value); }
  ///@}
  ///@{
  /// DSR changed (evDSR), and at opening and closing with its state.
  const TComSignalEvent& OnDSRChange() const { return FOnDSRChange; }
  void SetOnDSRChange(TComSignalEvent Value) { FOnDSRChange = std::move(Value); }
  ///@}
  ///@{
  /// The carrier detect line (RLSD) changed (evRLSD), and at opening and closing with its state.
  const TComSignalEvent& OnRLSDChange() const { return FOnRLSDChange; }
  void SetOnRLSDChange(TComSignalEvent Value) { FOnRLSDChange = std::move(Value); }
  ///@}
  ///@{
  /// Line errors (evError), with the errors read and cleared for the event.
  const TComErrorEvent& OnError() const { return FOnError; }
  void SetOnError(TComErrorEvent Value) { FOnError = std::move(Value); }
  ///@}
  ///@{
  /// The event character arrived (evRxFlag; Linux never reports it).
  const TNotifyEvent& OnRxFlag() const { return FOnRxFlag; }
  void SetOnRxFlag(TNotifyEvent Value) { FOnRxFlag = std::move(Value); }
  ///@}
  ///@{
  /// The port has opened.
  const TNotifyEvent& OnAfterOpen() const { return FOnAfterOpen; }
  void SetOnAfterOpen(TNotifyEvent Value) { FOnAfterOpen = std::move(Value); }
  ///@}
  ///@{
  /// The port has closed.
  const TNotifyEvent& OnAfterClose() const { return FOnAfterClose; }
  void SetOnAfterClose(TNotifyEvent Value) { FOnAfterClose = std::move(Value); }
  ///@}
  ///@{
  /// The port is about to open.
  const TNotifyEvent& OnBeforeOpen() const { return FOnBeforeOpen; }
  void SetOnBeforeOpen(TNotifyEvent Value) { FOnBeforeOpen = std::move(Value); }
  ///@}
  ///@{
  /// The port is about to close.
  const TNotifyEvent& OnBeforeClose() const { return FOnBeforeClose; }
  void SetOnBeforeClose(TNotifyEvent Value) { FOnBeforeClose = std::move(Value); }
  ///@}
  ///@{
  /// The input queue reached 80 % of its size (evRx80Full).
  const TNotifyEvent& OnRx80Full() const { return FOnRx80Full; }
  void SetOnRx80Full(TNotifyEvent Value) { FOnRx80Full = std::move(Value); }
  ///@}

 protected:
  /** @name Settings stores
   *  The walks behind WriteSettings and ReadSettings; each takes a store object already bound to
   *  its file or open at its key. The store classes are internal: an override passes the object
   *  on to the base class's walk.
   */
  ///@{
  /// Writes the keys to the open registry key.
  virtual void WriteRegistrySettings(platform::TRegistry& Registry);
  /// Writes the keys to the INI file's section.
  virtual void WriteIniSettings(platform::TIniFile& IniFile);
  /// Reads the keys from the open registry key.
  virtual void ReadRegistrySettings(platform::TRegistry& Registry);
  /// Reads the keys from the INI file's section.
  virtual void ReadIniSettings(platform::TIniFile& IniFile);
  ///@}

  /// Opens the device; raises EComPort 1 with the system's code when it cannot.
  virtual void AcquireHandle();
  /// Closes the device handle, if any; a failure to close is dropped.
  virtual void ReleaseHandle();
  /// Applies queue sizes, line settings and timeouts, in this order.
  virtual void ApplyAllSettings();

  /** @name Fire operations */
  ///@{
  /// Calls the handler of the same name, if one is assigned; a derived port overrides it to react
  /// itself.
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
  ///@}

  /** @name Re-application
   *  Each hands its group of settings to the open device; each does nothing on a closed port,
   *  under an update hold, while loading or while designing.
   */
  ///@{
  /// The line settings (the device control block); EComPort 7 when refused.
  virtual void ApplyLineSettings();
  /// The timeouts; EComPort 8 when refused.
  virtual void ApplyTimeoutSettings();
  /// The queue sizes; EComPort 9 when refused.
  virtual void ApplyQueueSizes();
  ///@}

  /// Aborts pending transfers; EComPort 5 when it cannot.
  void AbortPendingIO();

  /// Runs the action of each event of a batch in a fixed order (ProcessOrder). A failure inside
  /// an action goes to the application exception hook and the batch goes on.
  void ProcessEvents(TComEvents Events);
  /** @name Event actions */
  ///@{
  /// The action of one event: reads what the event is about (the input count, the line errors,
  /// a modem line) and fires its handler.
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
  ///@}
  /// The notify window's procedure: PortEventMessage runs the action of the event its first
  /// parameter names; anything else goes to the default procedure.
  std::intptr_t NotifyWindowProc(std::uint32_t Msg, std::uintptr_t WParam, std::intptr_t LParam);
  /// Reports CTS, DSR and RLSD to their handlers: read afresh from the device (Current) or as off.
  void BroadcastSignals(bool Current);

  /** @name Opening and closing notices */
  ///@{
  /// A step around opening or closing: fires the before or after handler; after opening the
  /// modem lines are reported as they are, and before closing as off.
  void ProcessBeforeOpen();
  void ProcessAfterOpen();
  void ProcessBeforeClose();
  void ProcessAfterClose();
  ///@}

 private:
  // Selects the root named before the first backslash of Location and opens (creating it) the key
  // below it, ending in Name.
  VYX_COMPORT_HIDDEN static void OpenSettingsKey(platform::TRegistry& Registry,
                                                 const std::string& Location,
                                                 const std::string& Name);

  friend class TComParity;
  friend class TComFlowControl;
  friend class TComTimeouts;
  friend class TComBuffer;
  friend class TComThread;

  VYX_COMPORT_HIDDEN bool ApplySkipped() const;
  VYX_COMPORT_HIDDEN platform::DCB BuildDcb() const;
  VYX_COMPORT_HIDDEN platform::COMMTIMEOUTS BuildTimeouts() const;
  VYX_COMPORT_HIDDEN void StartMonitor();
  // Stops the monitor and waits for its end; inside a delivery of this port's events on this
  // thread (only destruction gets there) it abandons the monitor instead, handing it the device
  // handle, since waiting would wait for the very delivery it runs in.
  VYX_COMPORT_HIDDEN void StopMonitor();
  // The steps of closing an open port, from the before-close notices to the after-close one.
  VYX_COMPORT_HIDDEN void CloseOpenPort();
  // Whether this thread is inside a delivery of this port's events, at any depth.
  VYX_COMPORT_HIDDEN bool InsideOwnDelivery() const;
  // Raises std::logic_error when called inside a delivery of this port's events on this thread:
  // closing would wait for the very delivery it runs in.
  VYX_COMPORT_HIDDEN void RefuseCloseInsideDelivery() const;
  // Tells the deliveries of this port running on this thread that the port is being freed: they
  // run no further action of their batch.
  VYX_COMPORT_HIDDEN void EndOwnDeliveries() const noexcept;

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

/// Holds re-application of a port's settings for its lifetime (BeginSettingsUpdate and
/// EndSettingsUpdate, on every path).
///
/// Release, or the end of the guard's life on the normal path, ends the hold; a failure of the
/// final application then reaches the caller. When the guard ends because another failure is
/// unwinding, a failure of the final application cannot travel with it and goes to the
/// application exception hook instead. The guard does not own the port, which must outlive it.
class VYX_COMPORT_API TSettingsUpdateHold {
 public:
  /// Begins the hold on Port.
  explicit TSettingsUpdateHold(TCustomComPort& Port)
      : FPort(&Port), FUncaught(std::uncaught_exceptions()) {
    Port.BeginSettingsUpdate();
  }
  TSettingsUpdateHold(const TSettingsUpdateHold&) = delete;
  TSettingsUpdateHold& operator=(const TSettingsUpdateHold&) = delete;
  /// Ends the hold unless Release did; see the class for where a failure goes.
  ~TSettingsUpdateHold() noexcept(false);
  /// Ends the hold now (once); a failure of the final application reaches the caller.
  void Release();

 private:
  TCustomComPort* FPort;
  int FUncaught;  // failures already unwinding when the hold began
};

/// The port as placed on a window: every setting and handler of TCustomComPort, nothing added.
class VYX_COMPORT_API TComPort : public TCustomComPort {
 public:
  using TCustomComPort::TCustomComPort;
  std::string ClassName() const override { return "TComPort"; }
};

}  // namespace cport
