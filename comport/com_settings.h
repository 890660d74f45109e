// The four settings objects that every port owns: parity, flow control, timeouts and queue sizes.
// A setter stores a changed value and then asks the owning port, if any, to re-apply its group.
// Copying (Assign/AssignTo) writes the fields directly and applies nothing.
#pragma once

#include <cstdint>
#include <string>

#include "comport/com_types.h"
#include "platform/component.h"

namespace cport {

class TCustomComPort;

// Base of the settings objects: the link to the owning port (none for an object made on its own).
class TComSettingsObject : public platform::TPersistent {
 public:
  TCustomComPort* ComPort() const { return FComPort; }

 protected:
  friend class TCustomComPort;
  // Stores Value in Field; true when it differed.
  template <typename T>
  static bool StoreIfChanged(T& Field, T Value) {
    if (Field == Value) return false;
    Field = Value;
    return true;
  }

  TCustomComPort* FComPort = nullptr;
};

class TComParity : public TComSettingsObject {
 public:
  std::string ClassName() const override { return "TComParity"; }

  TParityBits Bits() const { return FBits; }
  void SetBits(TParityBits Value);
  bool Check() const { return FCheck; }
  void SetCheck(bool Value);
  bool Replace() const { return FReplace; }
  void SetReplace(bool Value);
  char ReplaceChar() const { return FReplaceChar; }
  void SetReplaceChar(char Value);

 protected:
  void AssignTo(platform::TPersistent* Dest) const override;

 private:
  void Changed();

  TParityBits FBits = prNone;
  bool FCheck = false;
  bool FReplace = false;
  char FReplaceChar = 0;
};

class TComFlowControl : public TComSettingsObject {
 public:
  std::string ClassName() const override { return "TComFlowControl"; }

  bool OutCTSFlow() const { return FOutCTSFlow; }
  void SetOutCTSFlow(bool Value);
  bool OutDSRFlow() const { return FOutDSRFlow; }
  void SetOutDSRFlow(bool Value);
  TDTRFlowControl ControlDTR() const { return FControlDTR; }
  void SetControlDTR(TDTRFlowControl Value);
  TRTSFlowControl ControlRTS() const { return FControlRTS; }
  void SetControlRTS(TRTSFlowControl Value);
  bool XonXoffOut() const { return FXonXoffOut; }
  void SetXonXoffOut(bool Value);
  bool XonXoffIn() const { return FXonXoffIn; }
  void SetXonXoffIn(bool Value);
  bool DSRSensitivity() const { return FDSRSensitivity; }
  void SetDSRSensitivity(bool Value);
  bool TxContinueOnXoff() const { return FTxContinueOnXoff; }
  void SetTxContinueOnXoff(bool Value);
  char XonChar() const { return FXonChar; }
  void SetXonChar(char Value);
  char XoffChar() const { return FXoffChar; }
  void SetXoffChar(char Value);

  // The preset that the RTS, CTS and Xon/Xoff fields amount to.
  TFlowControl FlowControl() const;
  // Sets those four fields to the preset (fcCustom leaves them) and always re-applies once.
  void SetFlowControl(TFlowControl Value);

 protected:
  void AssignTo(platform::TPersistent* Dest) const override;

 private:
  void Changed();

  bool FOutCTSFlow = false;
  bool FOutDSRFlow = false;
  TDTRFlowControl FControlDTR = dtrDisable;
  TRTSFlowControl FControlRTS = rtsDisable;
  bool FXonXoffOut = false;
  bool FXonXoffIn = false;
  bool FDSRSensitivity = false;
  bool FTxContinueOnXoff = false;
  char FXonChar = 17;
  char FXoffChar = 19;
};

class TComTimeouts : public TComSettingsObject {
 public:
  std::string ClassName() const override { return "TComTimeouts"; }

  std::int32_t ReadInterval() const { return FReadInterval; }
  void SetReadInterval(std::int32_t Value);
  std::int32_t ReadTotalMultiplier() const { return FReadTotalMultiplier; }
  void SetReadTotalMultiplier(std::int32_t Value);
  std::int32_t ReadTotalConstant() const { return FReadTotalConstant; }
  void SetReadTotalConstant(std::int32_t Value);
  std::int32_t WriteTotalMultiplier() const { return FWriteTotalMultiplier; }
  void SetWriteTotalMultiplier(std::int32_t Value);
  std::int32_t WriteTotalConstant() const { return FWriteTotalConstant; }
  void SetWriteTotalConstant(std::int32_t Value);

 protected:
  void AssignTo(platform::TPersistent* Dest) const override;

 private:
  void Changed();

  std::int32_t FReadInterval = -1;
  std::int32_t FReadTotalMultiplier = 0;
  std::int32_t FReadTotalConstant = 0;
  std::int32_t FWriteTotalMultiplier = 100;
  std::int32_t FWriteTotalConstant = 1000;
};

class TComBuffer : public TComSettingsObject {
 public:
  std::string ClassName() const override { return "TComBuffer"; }

  // Queue sizes are kept even: a positive odd size is stored one lower.
  std::int32_t InputSize() const { return FInputSize; }
  void SetInputSize(std::int32_t Value);
  std::int32_t OutputSize() const { return FOutputSize; }
  void SetOutputSize(std::int32_t Value);

 protected:
  void AssignTo(platform::TPersistent* Dest) const override;

 private:
  void SetSize(std::int32_t& Field, std::int32_t Value);

  std::int32_t FInputSize = 1024;
  std::int32_t FOutputSize = 1024;
};

}  // namespace cport
