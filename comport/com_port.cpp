/*
 * Implements TCustomComPort: the four owned settings objects, the setters, opening and closing,
 * and handler firing. A setter checks the range, returns on an unchanged value, stores the value,
 * then calls ApplyLineSettings, ApplyTimeoutSettings or ApplyQueueSizes. Those do nothing while
 * the port is closed, loading, designing or under a settings hold. OpenPort fires BeforeOpen,
 * acquires the handle, applies all settings, starts the monitor, then fires AfterOpen and the
 * current signals; CloseOpenPort undoes these steps in reverse order. A failed system call raises
 * EComPort with both the port code and the system code.
 */
#include "comport/com_port.h"

#include <exception>
#include <iterator>
#include <utility>

#include "comport/com_errors.h"
#include "comport/com_range.h"
#include "comport/com_thread.h"
#include "platform/app_exception.h"
#include "platform/text_to_int.h"

namespace cport {

using platform::SerialApi;
using platform::TSysError;

namespace {

// Marked noreturn, so callers can raise inside an if with no else path after it.
[[noreturn]] void RaiseSystem(std::int32_t PortErrorCode, TSysError Code) {
  throw EComPort(PortErrorCode, static_cast<std::int32_t>(Code));
}

}  // namespace

// For example, "com5" gives "COM5", and "7" (no COM prefix) parses the whole text and gives
// "COM7". "COM0", "COM97" and text that TextToInt rejects all give "COM1".
std::string NormalizePortName(std::string_view Text) {
  // Only the first three characters are upper-cased, so "com" and "Com" match the prefix while the
  // rest is left for the number.
  std::string Prefix(Text.substr(0, 3));
  for (char& C : Prefix)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  const std::string_view NumberText = Prefix == "COM" ? Text.substr(3) : Text;
  std::int32_t Number = platform::TextToInt(NumberText).value_or(1);
  if (Number < 1 || Number > 96) Number = 1;
  return "COM" + std::to_string(Number);
}

std::uint32_t BaudRateValue(TBaudRate Rate, std::int32_t CustomRate) {
  // One entry per TBaudRate up to br256000; the static_assert stops the build if the enum's count
  // changes.
  static constexpr std::uint32_t Rates[] = {0,     110,    300,    600,   1200,  2400,
                                            4800,  9600,   14400,  19200, 38400, 56000,
                                            57600, 115200, 128000, 256000};
  static_assert(std::size(Rates) == br256000 + 1);
  CheckInRange(Rate, br256000, "BaudRate");
  // A custom rate is passed through as unsigned, for example 250000 unchanged.
  if (Rate == brCustom) return static_cast<std::uint32_t>(CustomRate);
  return Rates[Rate];
}

// Each settings object is created here and pointed back at this port. The port owns them, and the
// destructor resets them last.
TCustomComPort::TCustomComPort(platform::TComponent* AOwner) : TComponent(AOwner) {
  FParity = std::make_unique<TComParity>();
  FParity->FComPort = this;
  FFlowControl = std::make_unique<TComFlowControl>();
  FFlowControl->FComPort = this;
  FTimeouts = std::make_unique<TComTimeouts>();
  FTimeouts->FComPort = this;
  FBuffer = std::make_unique<TComBuffer>();
  FBuffer->FComPort = this;
}

// The existing close-path comment covers the handlers. CloseOpenPort runs only when the port is
// live and not designing.
TCustomComPort::~TCustomComPort() {
  // A port freed by one of its own handlers closes all the same, without waiting for its monitor
  // (StopMonitor), and the batch that called the handler stops there.
  EndOwnDeliveries();
  try {
    if (FConnected && !Designing()) CloseOpenPort();
  } catch (...) {
    // Nobody can handle a failure here; everything is released below regardless.
  }
  // Still connected when CloseOpenPort threw part way or the port was designing, so the monitor
  // and handle are released here without handlers.
  if (FConnected) {
    StopMonitor();
    // After StopMonitor abandoned a monitor from inside a delivery, FDeviceHandle is already
    // invalid, so this returns and leaves the handle to the monitor.
    ReleaseHandle();
    FConnected = false;
  }
  FBuffer.reset();
  FFlowControl.reset();
  FTimeouts.reset();
  FParity.reset();
}

// Settings.

void TCustomComPort::SetConnected(bool Value) {
  // While loading or designing only the flag is stored; Loaded opens the port later if it is true.
  if (Loading() || Designing()) {
    FConnected = Value;
    return;
  }
  // An unchanged value does nothing, so setting true twice opens the port once.
  if (Value == FConnected) return;
  if (Value)
    OpenPort();
  else
    ClosePort();
}

void TCustomComPort::SetBaudRate(TBaudRate Value) {
  CheckInRange(Value, br256000, "BaudRate");
  if (Value == FBaudRate) return;
  FBaudRate = Value;
  ApplyLineSettings();
}

void TCustomComPort::SetCustomBaudRate(std::int32_t Value) {
  if (Value == FCustomBaudRate) return;
  FCustomBaudRate = Value;
  ApplyLineSettings();
}

void TCustomComPort::SetPort(std::string_view Value) {
  std::string Name = NormalizePortName(Value);
  if (Name == FPort) return;
  // A reopen happens only for a live, open port; a closed port only takes the new name.
  const bool Reopen = FConnected && !Loading() && !Designing();
  // Refused before the name changes, so that Port still names the device that is open.
  if (Reopen) RefuseCloseInsideDelivery();
  FPort = std::move(Name);
  if (Reopen) {
    ClosePort();
    OpenPort();
  }
}

void TCustomComPort::SetStopBits(TStopBits Value) {
  CheckInRange(Value, sbTwoStopBits, "StopBits");
  if (Value == FStopBits) return;
  FStopBits = Value;
  ApplyLineSettings();
}

void TCustomComPort::SetDataBits(TDataBits Value) {
  CheckInRange(Value, dbEight, "DataBits");
  if (Value == FDataBits) return;
  FDataBits = Value;
  ApplyLineSettings();
}

void TCustomComPort::SetDiscardNull(bool Value) {
  if (Value == FDiscardNull) return;
  FDiscardNull = Value;
  ApplyLineSettings();
}

void TCustomComPort::SetEventChar(char Value) {
  if (Value == FEventChar) return;
  FEventChar = Value;
  ApplyLineSettings();
}

void TCustomComPort::SetSyncMethod(TSyncMethod Value) {
  CheckInRange(Value, smNone, "SyncMethod");
  if (Value == FSyncMethod) return;
  // The monitor and any notify window are built for the method in force at StartMonitor, so an
  // open port refuses the change.
  if (FConnected && !Loading() && !Designing()) throw EComPort(peSyncMethodConnected);
  FSyncMethod = Value;
}

// Assign copies the values into the owned object, and BuildDcb reads them all back, so parity and
// flow control both go out through the line settings.
void TCustomComPort::SetParity(const TComParity& Value) {
  FParity->Assign(&Value);
  ApplyLineSettings();
}

void TCustomComPort::SetFlowControl(const TComFlowControl& Value) {
  FFlowControl->Assign(&Value);
  ApplyLineSettings();
}

void TCustomComPort::SetTimeouts(const TComTimeouts& Value) {
  FTimeouts->Assign(&Value);
  ApplyTimeoutSettings();
}

void TCustomComPort::SetBuffer(const TComBuffer& Value) {
  FBuffer->Assign(&Value);
  ApplyQueueSizes();
}

// Connection.

void TCustomComPort::Loaded() {
  TComponent::Loaded();
  // Only a port stored as connected outside design opens here; an opening failure is reported
  // without leaving Loaded.
  if (!FConnected || Designing()) return;
  // The stored value only recorded the wish; clear it so that opening is not skipped.
  FConnected = false;
  try {
    OpenPort();
  } catch (...) {
    platform::HandleApplicationException(std::current_exception());
  }
}

void TCustomComPort::OpenPort() {
  // An already open port or a design-time port is left as it is, and no handlers fire.
  if (FConnected || Designing()) return;
  ProcessBeforeOpen();
  AcquireHandle();
  // Must come before ApplyAllSettings, whose apply methods skip while FConnected is false. On
  // failure the handle is released, the flag is cleared and the error rethrown; BeforeOpen has
  // fired but AfterOpen has not.
  FConnected = true;
  try {
    ApplyAllSettings();
  } catch (...) {
    ReleaseHandle();
    FConnected = false;
    throw;
  }
  StartMonitor();
  ProcessAfterOpen();
}

void TCustomComPort::ClosePort() {
  if (!FConnected || Designing()) return;
  // Refused before any close step runs, so a port asked to close from its own handler stays fully
  // open.
  RefuseCloseInsideDelivery();
  CloseOpenPort();
}

// BeforeClose first reports every signal as off, then fires its handler. Pending I/O is purged and
// the monitor stopped before the handle goes, and FConnected is cleared before AfterClose. If the
// purge throws, the later steps do not run and FConnected stays true.
void TCustomComPort::CloseOpenPort() {
  ProcessBeforeClose();
  AbortPendingIO();
  StopMonitor();
  ReleaseHandle();
  FConnected = false;
  ProcessAfterClose();
}

void TCustomComPort::AcquireHandle() {
  platform::THandle Handle = platform::INVALID_HANDLE_VALUE;
  // For example, FPort "COM3" opens "\\.\COM3".
  const TSysError Code = SerialApi().CreateFileA("\\\\.\\" + FPort, Handle);
  // A reported success with an invalid handle is raised as ERROR_INVALID_HANDLE, so the error
  // always carries a nonzero code.
  FDeviceHandle = Code == platform::ERROR_SUCCESS ? Handle : platform::INVALID_HANDLE_VALUE;
  if (FDeviceHandle == platform::INVALID_HANDLE_VALUE)
    RaiseSystem(peOpenPort,
                Code != platform::ERROR_SUCCESS ? Code : platform::ERROR_INVALID_HANDLE);
}

void TCustomComPort::ReleaseHandle() {
  if (FDeviceHandle == platform::INVALID_HANDLE_VALUE) return;
  // A handle that fails to close is gone all the same; there is nothing to retry.
  (void)SerialApi().CloseHandle(FDeviceHandle);
  FDeviceHandle = platform::INVALID_HANDLE_VALUE;
}

void TCustomComPort::AbortPendingIO() {
  // A nonzero code means failure, here and in the other apply methods.
  if (const TSysError Code =
          SerialApi().PurgeComm(FDeviceHandle, platform::PURGE_TXABORT | platform::PURGE_RXABORT))
    RaiseSystem(pePurgeComm, Code);
}

void TCustomComPort::ProcessBeforeOpen() {
  FireBeforeOpen();
}
void TCustomComPort::ProcessAfterOpen() {
  FireAfterOpen();
  BroadcastSignals(true);
}
void TCustomComPort::ProcessBeforeClose() {
  BroadcastSignals(false);
  FireBeforeClose();
}
void TCustomComPort::ProcessAfterClose() {
  FireAfterClose();
}

// Holds nest as a count.
void TCustomComPort::BeginSettingsUpdate() {
  ++FUpdateHold;
}

void TCustomComPort::EndSettingsUpdate() {
  // An End without a matching Begin is ignored. Only the End that brings the count to zero applies
  // all settings: Begin, Begin, End leaves 1 and applies nothing, and the next End applies.
  if (FUpdateHold <= 0) return;
  if (--FUpdateHold == 0) ApplyAllSettings();
}

// Applying settings.

bool TCustomComPort::ApplySkipped() const {
  return !FConnected || FUpdateHold != 0 || Designing() || Loading();
}

// Queue sizes, then line settings, then timeouts. Each step applies its own skip check and raises
// on its own failure, which stops the later steps.
void TCustomComPort::ApplyAllSettings() {
  ApplyQueueSizes();
  ApplyLineSettings();
  ApplyTimeoutSettings();
}

platform::DCB TCustomComPort::BuildDcb() const {
  // Indexed by TDataBits; the static_assert fixes dbEight at 3, which maps to 8 bits.
  static constexpr std::uint8_t ByteSizes[] = {5, 6, 7, 8};
  static_assert(std::size(ByteSizes) == dbEight + 1);
  // The setters keep every field in range; the tables are not read unchecked all the same.
  CheckInRange(FDataBits, dbEight, "DataBits");
  CheckInRange(FStopBits, sbTwoStopBits, "StopBits");
  CheckInRange(FParity->Bits(), prSpace, "Parity.Bits");
  platform::DCB Dcb{};
  Dcb.DCBlength = sizeof(platform::DCB);
  Dcb.BaudRate = BaudRateValue(FBaudRate, FCustomBaudRate);
  // The replacement character reaches the device only when both Check and Replace are on;
  // otherwise ErrorChar is 0.
  const bool ReplaceErrors = FParity->Check() && FParity->Replace();
  Dcb.fBinary = 1;
  Dcb.fParity = FParity->Check();
  Dcb.fOutxCtsFlow = FFlowControl->OutCTSFlow();
  Dcb.fOutxDsrFlow = FFlowControl->OutDSRFlow();
  Dcb.fDtrControl = FFlowControl->ControlDTR();
  Dcb.fDsrSensitivity = FFlowControl->DSRSensitivity();
  Dcb.fTXContinueOnXoff = FFlowControl->TxContinueOnXoff();
  Dcb.fOutX = FFlowControl->XonXoffOut();
  Dcb.fInX = FFlowControl->XonXoffIn();
  Dcb.fErrorChar = ReplaceErrors;
  Dcb.fNull = FDiscardNull;
  Dcb.fRtsControl = FFlowControl->ControlRTS();
  Dcb.fAbortOnError = 0;
  // Both flow limits are a quarter of the input queue size, for example 1024 gives 256.
  const auto Limit = static_cast<std::uint16_t>(FBuffer->InputSize() / 4);
  Dcb.XonLim = Limit;
  Dcb.XoffLim = Limit;
  Dcb.ByteSize = ByteSizes[FDataBits];
  Dcb.Parity = FParity->Bits();
  Dcb.StopBits = FStopBits;
  Dcb.XonChar = FFlowControl->XonChar();
  Dcb.XoffChar = FFlowControl->XoffChar();
  Dcb.ErrorChar = ReplaceErrors ? FParity->ReplaceChar() : char{0};
  Dcb.EvtChar = FEventChar;
  return Dcb;
}

platform::COMMTIMEOUTS TCustomComPort::BuildTimeouts() const {
  // The signed timeouts are passed as their unsigned bit patterns, in COMMTIMEOUTS field order:
  // read interval, read multiplier, read constant, write multiplier, write constant.
  auto Bits = [](std::int32_t Value) { return static_cast<std::uint32_t>(Value); };
  return {Bits(FTimeouts->ReadInterval()), Bits(FTimeouts->ReadTotalMultiplier()),
          Bits(FTimeouts->ReadTotalConstant()), Bits(FTimeouts->WriteTotalMultiplier()),
          Bits(FTimeouts->WriteTotalConstant())};
}

void TCustomComPort::ApplyLineSettings() {
  if (ApplySkipped()) return;
  const platform::DCB Dcb = BuildDcb();
  if (const TSysError Code = SerialApi().SetCommState(FDeviceHandle, Dcb))
    RaiseSystem(peSetCommState, Code);
}

void TCustomComPort::ApplyTimeoutSettings() {
  if (ApplySkipped()) return;
  if (const TSysError Code = SerialApi().SetCommTimeouts(FDeviceHandle, BuildTimeouts()))
    RaiseSystem(peSetCommTimeouts, Code);
}

void TCustomComPort::ApplyQueueSizes() {
  if (ApplySkipped()) return;
  // The input size comes before the output size.
  if (const TSysError Code =
          SerialApi().SetupComm(FDeviceHandle, static_cast<std::uint32_t>(FBuffer->InputSize()),
                                static_cast<std::uint32_t>(FBuffer->OutputSize())))
    RaiseSystem(peSetupComm, Code);
}

// Handlers.

void TCustomComPort::FireAfterClose() {
  // Each Fire method calls its handler only when one is assigned, so an unset event costs nothing.
  if (FOnAfterClose) FOnAfterClose(this);
}
void TCustomComPort::FireAfterOpen() {
  if (FOnAfterOpen) FOnAfterOpen(this);
}
void TCustomComPort::FireBeforeClose() {
  if (FOnBeforeClose) FOnBeforeClose(this);
}
void TCustomComPort::FireBeforeOpen() {
  if (FOnBeforeOpen) FOnBeforeOpen(this);
}
void TCustomComPort::FireRxChar(std::int32_t Count) {
  if (FOnRxChar) FOnRxChar(this, Count);
}
void TCustomComPort::FireRxBuf(const void* Buffer, std::int32_t Count) {
  if (FOnRxBuf) FOnRxBuf(this, Buffer, Count);
}
void TCustomComPort::FireTxEmpty() {
  if (FOnTxEmpty) FOnTxEmpty(this);
}
void TCustomComPort::FireBreak() {
  if (FOnBreak) FOnBreak(this);
}
void TCustomComPort::FireRing() {
  if (FOnRing) FOnRing(this);
}
void TCustomComPort::FireRxFlag() {
  if (FOnRxFlag) FOnRxFlag(this);
}
void TCustomComPort::FireCTSChange(bool OnOff) {
  if (FOnCTSChange) FOnCTSChange(this, OnOff);
}
void TCustomComPort::FireDSRChange(bool OnOff) {
  if (FOnDSRChange) FOnDSRChange(this, OnOff);
}
void TCustomComPort::FireError(TComErrors Errors) {
  if (FOnError) FOnError(this, Errors);
}
void TCustomComPort::FireRLSDChange(bool OnOff) {
  if (FOnRLSDChange) FOnRLSDChange(this, OnOff);
}
void TCustomComPort::FireRx80Full() {
  if (FOnRx80Full) FOnRx80Full(this);
}

// Update hold guard.

TSettingsUpdateHold::~TSettingsUpdateHold() noexcept(false) {
  // The exchange makes the hold end once, whether through Release or the destructor.
  TCustomComPort* Port = std::exchange(FPort, nullptr);
  if (Port == nullptr) return;
  // With no more exceptions in flight than FUncaught records, a failure of the final application
  // propagates out of this noexcept(false) destructor.
  if (std::uncaught_exceptions() <= FUncaught) {
    // Ended on the normal path: the caller sees a failure of the final application.
    Port->EndSettingsUpdate();
    return;
  }
  // Another failure is unwinding through the caller; a second one cannot travel with it.
  try {
    Port->EndSettingsUpdate();
  } catch (...) {
    platform::HandleApplicationException(std::current_exception());
  }
}

// Ends the hold early, so a failure reaches the caller directly; the destructor then finds no port
// and does nothing.
void TSettingsUpdateHold::Release() {
  TCustomComPort* Port = std::exchange(FPort, nullptr);
  if (Port != nullptr) Port->EndSettingsUpdate();
}

}  // namespace cport
