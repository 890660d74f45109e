/*
 * Setters of the four settings objects a port owns. Each setter first rejects an enumeration value
 * past its type's last one with std::invalid_argument. It then stores through StoreIfChanged and,
 * only when the value differed, calls its group's Changed, which asks the owning port to re-apply
 * line settings, timeouts or queue sizes. With no port, Changed does nothing. SetFlowControl and
 * the queue sizes take their own paths, and AssignTo copies fields straight into a target of the
 * same class without applying anything.
 */
#include "comport/com_settings.h"

#include "comport/com_port.h"
#include "comport/com_range.h"

namespace cport {

// Parity.

void TComParity::Changed() {
  // Parity and flow control both re-apply through ApplyLineSettings, so an exception from it
  // reaches the setter's caller after the new value is already stored.
  if (FComPort != nullptr) FComPort->ApplyLineSettings();
}

void TComParity::SetBits(TParityBits Value) {
  // Checked before storing, so a rejected value leaves FBits as it was and applies nothing.
  CheckInRange(Value, prSpace, "Parity.Bits");
  if (StoreIfChanged(FBits, Value)) Changed();
}
void TComParity::SetCheck(bool Value) {
  if (StoreIfChanged(FCheck, Value)) Changed();
}
void TComParity::SetReplace(bool Value) {
  if (StoreIfChanged(FReplace, Value)) Changed();
}
void TComParity::SetReplaceChar(char Value) {
  if (StoreIfChanged(FReplaceChar, Value)) Changed();
}

void TComParity::AssignTo(platform::TPersistent* Dest) const {
  // A null Dest, or one of another class, gives null here and goes to the base class's handling.
  auto* Target = dynamic_cast<TComParity*>(Dest);
  if (Target == nullptr) return TPersistent::AssignTo(Dest);
  // Written directly rather than through the setters, so the target's port, if any, is not asked
  // to re-apply.
  Target->FBits = FBits;
  Target->FCheck = FCheck;
  Target->FReplace = FReplace;
  Target->FReplaceChar = FReplaceChar;
}

// Flow control.

void TComFlowControl::Changed() {
  if (FComPort != nullptr) FComPort->ApplyLineSettings();
}

void TComFlowControl::SetOutCTSFlow(bool Value) {
  if (StoreIfChanged(FOutCTSFlow, Value)) Changed();
}
void TComFlowControl::SetOutDSRFlow(bool Value) {
  if (StoreIfChanged(FOutDSRFlow, Value)) Changed();
}
void TComFlowControl::SetControlDTR(TDTRFlowControl Value) {
  CheckInRange(Value, dtrHandshake, "FlowControl.ControlDTR");
  if (StoreIfChanged(FControlDTR, Value)) Changed();
}
void TComFlowControl::SetControlRTS(TRTSFlowControl Value) {
  CheckInRange(Value, rtsToggle, "FlowControl.ControlRTS");
  if (StoreIfChanged(FControlRTS, Value)) Changed();
}
void TComFlowControl::SetXonXoffOut(bool Value) {
  if (StoreIfChanged(FXonXoffOut, Value)) Changed();
}
void TComFlowControl::SetXonXoffIn(bool Value) {
  if (StoreIfChanged(FXonXoffIn, Value)) Changed();
}
void TComFlowControl::SetDSRSensitivity(bool Value) {
  if (StoreIfChanged(FDSRSensitivity, Value)) Changed();
}
void TComFlowControl::SetTxContinueOnXoff(bool Value) {
  if (StoreIfChanged(FTxContinueOnXoff, Value)) Changed();
}
void TComFlowControl::SetXonChar(char Value) {
  if (StoreIfChanged(FXonChar, Value)) Changed();
}
void TComFlowControl::SetXoffChar(char Value) {
  if (StoreIfChanged(FXoffChar, Value)) Changed();
}

// Only RTS, CTS and the two Xon/Xoff flags count; DTR, DSR and the characters do not. Example:
// rtsHandshake with OutCTSFlow true and both Xon/Xoff false gives fcHardware, while the same with
// XonXoffIn true gives fcCustom.
TFlowControl TComFlowControl::FlowControl() const {
  if (FControlRTS == rtsHandshake && FOutCTSFlow && !FXonXoffIn && !FXonXoffOut) return fcHardware;
  if (FControlRTS == rtsDisable && !FOutCTSFlow && FXonXoffIn && FXonXoffOut) return fcSoftware;
  if (FControlRTS == rtsDisable && !FOutCTSFlow && !FXonXoffIn && !FXonXoffOut) return fcNone;
  return fcCustom;
}

// The fields are written directly, not through their setters, so the port re-applies once at the
// end, even when nothing changed or the value is fcCustom.
void TComFlowControl::SetFlowControl(TFlowControl Value) {
  // Checked first, so a value past fcCustom raises before any field changes.
  CheckInRange(Value, fcCustom, "FlowControl.FlowControl");
  switch (Value) {
    case fcHardware:
      FControlRTS = rtsHandshake;
      FOutCTSFlow = true;
      FXonXoffIn = false;
      FXonXoffOut = false;
      break;
    case fcSoftware:
      FControlRTS = rtsDisable;
      FOutCTSFlow = false;
      FXonXoffIn = true;
      FXonXoffOut = true;
      break;
    case fcNone:
      FControlRTS = rtsDisable;
      FOutCTSFlow = false;
      FXonXoffIn = false;
      FXonXoffOut = false;
      break;
    case fcCustom:
      break;
  }
  Changed();
}

void TComFlowControl::AssignTo(platform::TPersistent* Dest) const {
  auto* Target = dynamic_cast<TComFlowControl*>(Dest);
  if (Target == nullptr) return TPersistent::AssignTo(Dest);
  Target->FOutCTSFlow = FOutCTSFlow;
  Target->FOutDSRFlow = FOutDSRFlow;
  Target->FControlDTR = FControlDTR;
  Target->FControlRTS = FControlRTS;
  Target->FXonXoffOut = FXonXoffOut;
  Target->FXonXoffIn = FXonXoffIn;
  Target->FDSRSensitivity = FDSRSensitivity;
  Target->FTxContinueOnXoff = FTxContinueOnXoff;
  Target->FXonChar = FXonChar;
  Target->FXoffChar = FXoffChar;
}

// Timeouts.

void TComTimeouts::Changed() {
  // Timeouts re-apply through their own port call, separately from the line settings.
  if (FComPort != nullptr) FComPort->ApplyTimeoutSettings();
}

void TComTimeouts::SetReadInterval(std::int32_t Value) {
  if (StoreIfChanged(FReadInterval, Value)) Changed();
}
void TComTimeouts::SetReadTotalMultiplier(std::int32_t Value) {
  if (StoreIfChanged(FReadTotalMultiplier, Value)) Changed();
}
void TComTimeouts::SetReadTotalConstant(std::int32_t Value) {
  if (StoreIfChanged(FReadTotalConstant, Value)) Changed();
}
void TComTimeouts::SetWriteTotalMultiplier(std::int32_t Value) {
  if (StoreIfChanged(FWriteTotalMultiplier, Value)) Changed();
}
void TComTimeouts::SetWriteTotalConstant(std::int32_t Value) {
  if (StoreIfChanged(FWriteTotalConstant, Value)) Changed();
}

void TComTimeouts::AssignTo(platform::TPersistent* Dest) const {
  auto* Target = dynamic_cast<TComTimeouts*>(Dest);
  if (Target == nullptr) return TPersistent::AssignTo(Dest);
  Target->FReadInterval = FReadInterval;
  Target->FReadTotalMultiplier = FReadTotalMultiplier;
  Target->FReadTotalConstant = FReadTotalConstant;
  Target->FWriteTotalMultiplier = FWriteTotalMultiplier;
  Target->FWriteTotalConstant = FWriteTotalConstant;
}

// Queue sizes.

void TComBuffer::SetSize(std::int32_t& Field, std::int32_t Value) {
  // Compared as given, stored even: 1025 over 1024 stores 1024 and still re-applies.
  if (Field == Value) return;
  // Zero and negative values are stored as given: -3 stays -3, while 7 becomes 6.
  Field = (Value > 0 && Value % 2 != 0) ? Value - 1 : Value;
  if (FComPort != nullptr) FComPort->ApplyQueueSizes();
}

// Both sizes share SetSize, which is handed the field to compare and store.
void TComBuffer::SetInputSize(std::int32_t Value) {
  SetSize(FInputSize, Value);
}
void TComBuffer::SetOutputSize(std::int32_t Value) {
  SetSize(FOutputSize, Value);
}

void TComBuffer::AssignTo(platform::TPersistent* Dest) const {
  auto* Target = dynamic_cast<TComBuffer*>(Dest);
  if (Target == nullptr) return TPersistent::AssignTo(Dest);
  Target->FInputSize = FInputSize;
  Target->FOutputSize = FOutputSize;
}

}  // namespace cport
