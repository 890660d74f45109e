/// @file
/// @brief TComSelect: the toolkit-free half of a settings selector.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "comport/com_port.h"
#include "comport/com_types.h"
#include "comport_controls/com_property.h"
#include "comport_controls/com_strings.h"
#include "platform/export.h"

namespace cport {

/// The toolkit-free half of a settings selector: it fills the list of texts for one setting of a
/// port, remembers the value chosen from it, reads the port's value and writes the chosen one back
/// through the port's own setters.
///
/// Ownership: owns nothing it points at. The list belongs to the control it serves; the port
/// belongs to whoever created it. A bound port that is destroyed first unbinds the selector
/// (removal notice), so the selector never writes to a freed port.
/// Threads: the thread the port belongs to.
/// Errors: failures of the port's setters (EComPort) and of the system's port list (code 15)
/// reach the caller.
class VYX_COMPORT_API TComSelect {
 public:
  /// A selector of no kind (cpNone), with no list and no port.
  TComSelect();
  TComSelect(const TComSelect&) = delete;
  TComSelect& operator=(const TComSelect&) = delete;
  /// Forgets the bound port (and its removal notice).
  ~TComSelect();

  /** @name Chosen values */
  ///@{
  /// The chosen value of its kind; only the current kind's one means anything.
  const std::string& ChosenPort() const { return FChosenPort; }
  TBaudRate ChosenBaudRate() const { return FChosenBaudRate; }
  TDataBits ChosenDataBits() const { return FChosenDataBits; }
  TStopBits ChosenStopBits() const { return FChosenStopBits; }
  TParityBits ChosenParity() const { return FChosenParity; }
  TFlowControl ChosenFlowControl() const { return FChosenFlowControl; }
  ///@}

  ///@{
  /// The list filled for the kind (not owned); none means there is nothing to fill.
  TStrings* ItemList() const { return FItemList; }
  void SetItemList(TStrings* Value) { FItemList = Value; }
  ///@}

  /// The setting served (BindProperty sets it).
  TComProperty ComProperty() const { return FComProperty; }

  ///@{
  /// The bound port (not owned); binding only links it, it reads nothing (see ReadFromPort).
  TCustomComPort* ComPort() const { return FComPort; }
  void SetComPort(TCustomComPort* Value);
  ///@}
  /// Called after a bound port has been destroyed and forgotten.
  void SetOnPortRemoved(std::function<void()> Value) { FOnPortRemoved = std::move(Value); }

  ///@{
  /// Whether ChooseText writes the chosen value into the port at once. Default false.
  bool AutoApply() const { return FAutoApply; }
  void SetAutoApply(bool Value) { FAutoApply = Value; }
  ///@}

  /// Stores Kind and refills the list with its texts, in enumeration order (the port kind: the
  /// system's COM ports). The list is emptied first, so it stays empty when the port list fails.
  /// @throws EComPort 15 when the system's port list cannot be read.
  void BindProperty(TComProperty Kind);
  /// Stores the value that Text names (a conversion's fallback for a text naming none) for the
  /// current kind; then, with AutoApply on, ApplyToPort.
  void ChooseText(std::string_view Text);
  /// Writes the chosen value of the current kind into the bound port through its setter, which
  /// may raise (EComPort on an open port that refuses it).
  void ApplyToPort();
  /// Finds the port's current value in the list (whole text, letters a to z in any case) and
  /// makes the entry found the chosen value. Gives its position, -1 when it is not listed (the
  /// chosen value stays), and nothing with no bound port or kind cpNone.
  std::optional<int> ReadFromPort();

 private:
  class TPortLink;

  VYX_COMPORT_HIDDEN void StoreChoice(std::string_view Text);
  VYX_COMPORT_HIDDEN std::string PortValueText() const;
  VYX_COMPORT_HIDDEN void PortRemoved();

  std::string FChosenPort;
  TBaudRate FChosenBaudRate = brCustom;
  TDataBits FChosenDataBits = dbFive;
  TStopBits FChosenStopBits = sbOneStopBit;
  TParityBits FChosenParity = prNone;
  TFlowControl FChosenFlowControl = fcHardware;
  TStrings* FItemList = nullptr;
  TComProperty FComProperty = cpNone;
  TCustomComPort* FComPort = nullptr;
  bool FAutoApply = false;
  std::function<void()> FOnPortRemoved;
  std::unique_ptr<TPortLink> FPortLink;  // hears the bound port's removal notice
};

}  // namespace cport
