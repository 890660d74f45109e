/*
 * Converts each port setting to and from its text through one table per enumeration, whose entry
 * at a value's ordinal is that value's text. Value-to-text reads that entry through TextAt.
 * Text-to-value scans the table through ValueOf with SameTextIgnoringCase and returns a fixed
 * fallback when nothing matches. Bools and characters have their own forms and use no table.
 */
#include "comport/com_text.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/text_to_int.h"

namespace cport {

// Entries must stay in the enumeration's order, since the ordinal is the index: br9600 is ordinal
// 7, and entry 7 is "9600".
const std::array<std::string_view, 16> BaudRateTexts = {
    "Custom", "110",   "300",   "600",   "1200",  "2400",   "4800",   "9600",
    "14400",  "19200", "38400", "56000", "57600", "115200", "128000", "256000"};
const std::array<std::string_view, 3> StopBitsTexts = {"1", "1.5", "2"};
const std::array<std::string_view, 4> DataBitsTexts = {"5", "6", "7", "8"};
const std::array<std::string_view, 5> ParityTexts = {"None", "Odd", "Even", "Mark", "Space"};
const std::array<std::string_view, 4> FlowControlTexts = {"Hardware", "Software", "None", "Custom"};
const std::array<std::string_view, 3> DTRControlTexts = {"Disable", "Enable", "Handshake"};
const std::array<std::string_view, 4> RTSControlTexts = {"Disable", "Enable", "Handshake",
                                                         "Toggle"};

namespace {

char Upper(char C) {
  // Only a to z are folded; every other byte, including those above 127, is compared unchanged.
  return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C;
}

// The entry at the value's ordinal; empty text for a value outside the table.
std::string TextAt(std::span<const std::string_view> Table, std::uint8_t Ordinal) {
  return Ordinal < Table.size() ? std::string(Table[Ordinal]) : std::string();
}

// The ordinal of the first entry equal to Text, or Fallback.
template <typename T>
T ValueOf(std::span<const std::string_view> Table, std::string_view Text, T Fallback) {
  // The first equal entry wins: "1.5" stops at ordinal 1, giving sbOne5StopBits, and "custom"
  // gives brCustom rather than the fallback.
  for (std::size_t Ordinal = 0; Ordinal < Table.size(); ++Ordinal)
    if (SameTextIgnoringCase(Table[Ordinal], Text)) return static_cast<T>(Ordinal);
  return Fallback;
}

}  // namespace

bool SameTextIgnoringCase(std::string_view A, std::string_view B) {
  // Nothing is trimmed, so "9600 " differs in length from "9600", fails here and ends in the
  // fallback.
  if (A.size() != B.size()) return false;
  for (std::size_t I = 0; I < A.size(); ++I)
    if (Upper(A[I]) != Upper(B[I])) return false;
  return true;
}

std::string TextFromBaudRate(TBaudRate Value) {
  return TextAt(BaudRateTexts, Value);
}
std::string TextFromStopBits(TStopBits Value) {
  return TextAt(StopBitsTexts, Value);
}
std::string TextFromDataBits(TDataBits Value) {
  return TextAt(DataBitsTexts, Value);
}
std::string TextFromParity(TParityBits Value) {
  return TextAt(ParityTexts, Value);
}
std::string TextFromFlowControl(TFlowControl Value) {
  return TextAt(FlowControlTexts, Value);
}
std::string TextFromDTRControl(TDTRFlowControl Value) {
  return TextAt(DTRControlTexts, Value);
}
std::string TextFromRTSControl(TRTSFlowControl Value) {
  return TextAt(RTSControlTexts, Value);
}

TBaudRate BaudRateFromText(std::string_view Text) {
  // "9601" matches no entry and also gives br9600, so a caller cannot tell an unknown text from
  // "9600".
  return ValueOf(BaudRateTexts, Text, br9600);
}
TStopBits StopBitsFromText(std::string_view Text) {
  return ValueOf(StopBitsTexts, Text, sbOneStopBit);
}
TDataBits DataBitsFromText(std::string_view Text) {
  return ValueOf(DataBitsTexts, Text, dbEight);
}
TParityBits ParityFromText(std::string_view Text) {
  return ValueOf(ParityTexts, Text, prNone);
}
TFlowControl FlowControlFromText(std::string_view Text) {
  return ValueOf(FlowControlTexts, Text, fcCustom);
}
TDTRFlowControl DTRControlFromText(std::string_view Text) {
  return ValueOf(DTRControlTexts, Text, dtrDisable);
}
TRTSFlowControl RTSControlFromText(std::string_view Text) {
  return ValueOf(RTSControlTexts, Text, rtsDisable);
}

std::string TextFromBool(bool Value) {
  return Value ? "Yes" : "No";
}

bool BoolFromText(std::string_view Text) {
  // "Y", "True" and "1" all give false.
  return SameTextIgnoringCase(Text, "YES");
}

std::string TextFromChar(char Value) {
  const auto Code = static_cast<unsigned char>(Value);
  // Space (32) and control codes fall outside this range, so the text never holds blanks: 13 gives
  // "#13", and byte 200 is read unsigned and gives "#200".
  if (Code >= 33 && Code <= 127) return std::string(1, Value);
  std::string Text(1, '#');
  Text += std::to_string(Code);
  return Text;
}

char CharFromText(std::string_view Text) {
  if (Text.empty()) return 0;
  // A lone "#" stands for '#' itself, so '#' (35) round-trips as "#". Otherwise only the first
  // character counts: "AB" gives 'A'.
  if (Text[0] != '#' || Text.size() == 1) return Text[0];
  const std::optional<std::int32_t> Code = platform::TextToInt(Text.substr(1));
  // Only the low 8 bits are kept: "#300" gives 300 & 0xFF = 44. A number the conversion rejects
  // gives code 0.
  return Code ? static_cast<char>(static_cast<std::uint32_t>(*Code) & 0xFFu) : char{0};
}

}  // namespace cport
