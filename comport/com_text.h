/// @file
/// @brief Text forms of the port settings: the texts that settings stores keep and selectors
/// show, and the tolerant conversions back.
///
/// Every conversion is a pure function that never fails and may be called from any thread: a text
/// that names no value gives that conversion's fixed fallback, and a value outside its enumeration
/// gives the empty text.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "comport/com_types.h"
#include "platform/export.h"

namespace cport {

/** @name Text tables
 *  The texts of each enumeration's values, in ordinal order ("9600", "1", "8", "None", ...).
 */
///@{
/// The texts of TBaudRate ("Custom", "110", ... "256000").
VYX_COMPORT_API extern const std::array<std::string_view, 16> BaudRateTexts;
/// The texts of TStopBits ("1", "1.5", "2").
VYX_COMPORT_API extern const std::array<std::string_view, 3> StopBitsTexts;
/// The texts of TDataBits ("5" to "8").
VYX_COMPORT_API extern const std::array<std::string_view, 4> DataBitsTexts;
/// The texts of TParityBits ("None", "Odd", "Even", "Mark", "Space").
VYX_COMPORT_API extern const std::array<std::string_view, 5> ParityTexts;
/// The texts of TFlowControl ("Hardware", "Software", "None", "Custom").
VYX_COMPORT_API extern const std::array<std::string_view, 4> FlowControlTexts;
/// The texts of TDTRFlowControl ("Disable", "Enable", "Handshake").
VYX_COMPORT_API extern const std::array<std::string_view, 3> DTRControlTexts;
/// The texts of TRTSFlowControl ("Disable", "Enable", "Handshake", "Toggle").
VYX_COMPORT_API extern const std::array<std::string_view, 4> RTSControlTexts;
///@}

/** @name Values to texts */
///@{
/// The value's text from its table; empty for a value outside its enumeration.
VYX_COMPORT_API std::string TextFromBaudRate(TBaudRate Value);
VYX_COMPORT_API std::string TextFromStopBits(TStopBits Value);
VYX_COMPORT_API std::string TextFromDataBits(TDataBits Value);
VYX_COMPORT_API std::string TextFromParity(TParityBits Value);
VYX_COMPORT_API std::string TextFromFlowControl(TFlowControl Value);
VYX_COMPORT_API std::string TextFromDTRControl(TDTRFlowControl Value);
VYX_COMPORT_API std::string TextFromRTSControl(TRTSFlowControl Value);
///@}

/** @name Texts to values
 *  Whole-text matches against the table, letters a to z compared as capitals; nothing is
 *  trimmed. A text that matches nothing gives the fallback named with each.
 */
///@{
VYX_COMPORT_API TBaudRate BaudRateFromText(std::string_view Text);  ///< Fallback br9600.
VYX_COMPORT_API TStopBits StopBitsFromText(std::string_view Text);  ///< Fallback sbOneStopBit.
VYX_COMPORT_API TDataBits DataBitsFromText(std::string_view Text);  ///< Fallback dbEight.
VYX_COMPORT_API TParityBits ParityFromText(std::string_view Text);  ///< Fallback prNone.
VYX_COMPORT_API TFlowControl FlowControlFromText(std::string_view Text);  ///< Fallback fcCustom.
/// Fallback dtrDisable.
VYX_COMPORT_API TDTRFlowControl DTRControlFromText(std::string_view Text);
/// Fallback rtsDisable.
VYX_COMPORT_API TRTSFlowControl RTSControlFromText(std::string_view Text);
///@}

/// "Yes" or "No".
VYX_COMPORT_API std::string TextFromBool(bool Value);
/// True only for "YES" in any letter case.
VYX_COMPORT_API bool BoolFromText(std::string_view Text);

/// The text of a character: codes 33 to 127 stand for themselves; every other code is "#" and the
/// code in decimal ("#0", "#13", "#200").
VYX_COMPORT_API std::string TextFromChar(char Value);
/// The character of a text: its first character, or after a leading "#" any number the
/// text-to-integer conversion accepts ("#13", "#$0D"), modulo 256; code 0 when it accepts none,
/// and for the empty text.
VYX_COMPORT_API char CharFromText(std::string_view Text);

/// Equal as whole texts with the letters a to z compared as capitals (and no other folding).
VYX_COMPORT_API bool SameTextIgnoringCase(std::string_view A, std::string_view B);

}  // namespace cport
