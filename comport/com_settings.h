/// @file
/// @brief The four settings objects that every port owns: parity, flow control, timeouts and
/// queue sizes.
///
/// A setter stores a changed value and then asks the owning port, if any, to re-apply its group,
/// raising what the port's re-application raises (EComPort 7, 8 or 9 on an open port). Copying
/// (Assign/AssignTo) writes the fields directly and applies nothing. An object belongs to its port
/// and to the port's thread.
#pragma once

#include <cstdint>
#include <string>

#include "comport/com_types.h"
#include "platform/component.h"
#include "platform/export.h"

namespace cport {

class TCustomComPort;

/// Base of the settings objects: the link to the owning port.
///
/// A port makes and owns its four objects; an object made on its own (to copy from with the
/// port's SetParity and the like) has no port, and its setters only store.
class VYX_COMPORT_API TComSettingsObject : public platform::TPersistent {
 public:
  /// The port that owns this object, null for one made on its own.
  TCustomComPort* ComPort() const { return FComPort; }

 protected:
  friend class TCustomComPort;
  /// Stores Value in Field; true when it differed.
  template <typename T>
  static bool StoreIfChanged(T& Field, T Value) {
    if (Field == Value) return false;
    Field = Value;
    return true;
  }

  TCustomComPort* FComPort = nullptr;  ///< The owning port, or null.
};

/// Parity: the kind of parity bit, whether received parity is checked, and whether a byte with a
/// parity error is replaced. Line settings: a change is applied to an open port at once.
class VYX_COMPORT_API TComParity : public TComSettingsObject {
 public:
  std::string ClassName() const override { return "TComParity"; }

  ///@{
  /// The parity bit. Default prNone; a value outside TParityBits raises std::invalid_argument.
  TParityBits Bits() const { return FBits; }
  void SetBits(TParityBits Value);
  ///@}
  ///@{
  /// Whether received parity is checked (and leRxParity reported). Default false.
  bool Check() const { return FCheck; }
  void SetCheck(bool Value);
  ///@}
  ///@{
  /// Whether, with Check on, a byte with a parity error is replaced by ReplaceChar. Default false.
  bool Replace() const { return FReplace; }
  void SetReplace(bool Value);
  ///@}
  ///@{
  /// The byte that replaces one with a parity error. Default 0.
  char ReplaceChar() const { return FReplaceChar; }
  void SetReplaceChar(char Value);
  ///@}

 protected:
  /// Copies the fields into Dest, a TComParity; another class raises platform::EConvertError.
  void AssignTo(platform::TPersistent* Dest) const override;

 private:
  VYX_COMPORT_HIDDEN void Changed();

  TParityBits FBits = prNone;
  bool FCheck = false;
  bool FReplace = false;
  char FReplaceChar = 0;
};

/// Flow control: the handshake lines, the software handshake and its characters. Line settings:
/// a change is applied to an open port at once. The defaults amount to fcNone.
class VYX_COMPORT_API TComFlowControl : public TComSettingsObject {
 public:
  std::string ClassName() const override { return "TComFlowControl"; }

  ///@{
  /// Whether output waits for CTS. Default false.
  bool OutCTSFlow() const { return FOutCTSFlow; }
  void SetOutCTSFlow(bool Value);
  ///@}
  ///@{
  /// Whether output waits for DSR. Default false.
  bool OutDSRFlow() const { return FOutDSRFlow; }
  void SetOutDSRFlow(bool Value);
  ///@}
  ///@{
  /// How DTR is driven. Default dtrDisable; a value outside the type raises
  /// std::invalid_argument.
  TDTRFlowControl ControlDTR() const { return FControlDTR; }
  void SetControlDTR(TDTRFlowControl Value);
  ///@}
  ///@{
  /// How RTS is driven. Default rtsDisable; a value outside the type raises
  /// std::invalid_argument.
  TRTSFlowControl ControlRTS() const { return FControlRTS; }
  void SetControlRTS(TRTSFlowControl Value);
  ///@}
  ///@{
  /// Whether output obeys Xon/Xoff from the far end. Default false.
  bool XonXoffOut() const { return FXonXoffOut; }
  void SetXonXoffOut(bool Value);
  ///@}
  ///@{
  /// Whether input is throttled by sending Xon/Xoff. Default false.
  bool XonXoffIn() const { return FXonXoffIn; }
  void SetXonXoffIn(bool Value);
  ///@}
  ///@{
  /// Whether input is ignored while DSR is off. Default false.
  bool DSRSensitivity() const { return FDSRSensitivity; }
  void SetDSRSensitivity(bool Value);
  ///@}
  ///@{
  /// Whether output goes on after an Xoff was sent. Default false.
  bool TxContinueOnXoff() const { return FTxContinueOnXoff; }
  void SetTxContinueOnXoff(bool Value);
  ///@}
  ///@{
  /// The Xon character. Default 17.
  char XonChar() const { return FXonChar; }
  void SetXonChar(char Value);
  ///@}
  ///@{
  /// The Xoff character. Default 19.
  char XoffChar() const { return FXoffChar; }
  void SetXoffChar(char Value);
  ///@}

  /// The preset that the RTS, CTS and Xon/Xoff fields amount to (fcCustom for any other mix).
  TFlowControl FlowControl() const;
  /// Sets those four fields to the preset (fcCustom leaves them) and always re-applies once.
  void SetFlowControl(TFlowControl Value);

 protected:
  /// Copies the fields into Dest, a TComFlowControl; another class raises
  /// platform::EConvertError.
  void AssignTo(platform::TPersistent* Dest) const override;

 private:
  VYX_COMPORT_HIDDEN void Changed();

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

/// Timeouts of reads and writes, in milliseconds, as the Windows driver takes them (-1 stands for
/// the largest value). Applied to an open port at once; Linux keeps them. The port's Read never
/// waits, whatever they say.
class VYX_COMPORT_API TComTimeouts : public TComSettingsObject {
 public:
  std::string ClassName() const override { return "TComTimeouts"; }

  ///@{
  /// The longest gap between two received bytes; -1 (the default) with no totals makes the
  /// driver's reads return at once with what has arrived.
  std::int32_t ReadInterval() const { return FReadInterval; }
  void SetReadInterval(std::int32_t Value);
  ///@}
  ///@{
  /// Per byte asked for, added to a read's time limit. Default 0.
  std::int32_t ReadTotalMultiplier() const { return FReadTotalMultiplier; }
  void SetReadTotalMultiplier(std::int32_t Value);
  ///@}
  ///@{
  /// Fixed part of a read's time limit. Default 0.
  std::int32_t ReadTotalConstant() const { return FReadTotalConstant; }
  void SetReadTotalConstant(std::int32_t Value);
  ///@}
  ///@{
  /// Per byte written, added to a write's time limit. Default 100.
  std::int32_t WriteTotalMultiplier() const { return FWriteTotalMultiplier; }
  void SetWriteTotalMultiplier(std::int32_t Value);
  ///@}
  ///@{
  /// Fixed part of a write's time limit. Default 1000.
  std::int32_t WriteTotalConstant() const { return FWriteTotalConstant; }
  void SetWriteTotalConstant(std::int32_t Value);
  ///@}

 protected:
  /// Copies the fields into Dest, a TComTimeouts; another class raises platform::EConvertError.
  void AssignTo(platform::TPersistent* Dest) const override;

 private:
  VYX_COMPORT_HIDDEN void Changed();

  std::int32_t FReadInterval = -1;
  std::int32_t FReadTotalMultiplier = 0;
  std::int32_t FReadTotalConstant = 0;
  std::int32_t FWriteTotalMultiplier = 100;
  std::int32_t FWriteTotalConstant = 1000;
};

/// The sizes of the device's input and output queues, in bytes. Applied to an open port at once.
/// Sizes are kept even: a positive odd size is stored one lower.
class VYX_COMPORT_API TComBuffer : public TComSettingsObject {
 public:
  std::string ClassName() const override { return "TComBuffer"; }

  ///@{
  /// The input queue's size. Default 1024.
  std::int32_t InputSize() const { return FInputSize; }
  void SetInputSize(std::int32_t Value);
  ///@}
  ///@{
  /// The output queue's size. Default 1024.
  std::int32_t OutputSize() const { return FOutputSize; }
  void SetOutputSize(std::int32_t Value);
  ///@}

 protected:
  /// Copies the fields into Dest, a TComBuffer; another class raises platform::EConvertError.
  void AssignTo(platform::TPersistent* Dest) const override;

 private:
  VYX_COMPORT_HIDDEN void SetSize(std::int32_t& Field, std::int32_t Value);

  std::int32_t FInputSize = 1024;
  std::int32_t FOutputSize = 1024;
};

}  // namespace cport
