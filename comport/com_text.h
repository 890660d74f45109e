// Text forms of the port settings: the texts that settings stores keep and selectors show, and the
// tolerant conversions back. Every conversion is a pure function that never fails: a text that
// names no value gives that conversion's fixed fallback, and a value outside its enumeration gives
// the empty text.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "comport/com_types.h"

namespace cport {

// The texts of each enumeration's values, in ordinal order.
extern const std::array<std::string_view, 16> BaudRateTexts;
extern const std::array<std::string_view, 3> StopBitsTexts;
extern const std::array<std::string_view, 4> DataBitsTexts;
extern const std::array<std::string_view, 5> ParityTexts;
extern const std::array<std::string_view, 4> FlowControlTexts;
extern const std::array<std::string_view, 3> DTRControlTexts;
extern const std::array<std::string_view, 4> RTSControlTexts;

std::string TextFromBaudRate(TBaudRate Value);
std::string TextFromStopBits(TStopBits Value);
std::string TextFromDataBits(TDataBits Value);
std::string TextFromParity(TParityBits Value);
std::string TextFromFlowControl(TFlowControl Value);
std::string TextFromDTRControl(TDTRFlowControl Value);
std::string TextFromRTSControl(TRTSFlowControl Value);

// Whole-text matches, letters a to z compared as capitals; nothing is trimmed.
TBaudRate BaudRateFromText(std::string_view Text);          // fallback br9600
TStopBits StopBitsFromText(std::string_view Text);          // fallback sbOneStopBit
TDataBits DataBitsFromText(std::string_view Text);          // fallback dbEight
TParityBits ParityFromText(std::string_view Text);          // fallback prNone
TFlowControl FlowControlFromText(std::string_view Text);    // fallback fcCustom
TDTRFlowControl DTRControlFromText(std::string_view Text);  // fallback dtrDisable
TRTSFlowControl RTSControlFromText(std::string_view Text);  // fallback rtsDisable

// "Yes" and "No"; reading is true only for "YES" in any letter case.
std::string TextFromBool(bool Value);
bool BoolFromText(std::string_view Text);

// Codes 33 to 127 stand for themselves; every other code is "#" and the code in decimal. Reading
// takes the first character, or after a leading "#" any number the text-to-integer conversion
// accepts, modulo 256 (code 0 when it accepts none).
std::string TextFromChar(char Value);
char CharFromText(std::string_view Text);

// Equal as whole texts with the letters a to z compared as capitals (and no other folding).
bool SameTextIgnoringCase(std::string_view A, std::string_view B);

}  // namespace cport
