/*
 * Checks the text forms of the port settings: seven enumerations converted both ways, plus yes/no
 * flags and single characters. Every from-text conversion is reached through one map keyed by its
 * name, so one case table covers all seven together with the value each falls back to. A generic
 * helper ties each stored table to its enumeration: entry K must hold ordinal K, and both
 * conversions must agree with that entry. Further tests round-trip every ordinal and every byte,
 * give empty text for values past the end of an enumeration, and fix how flags and characters,
 * including the '#code' form, are written and read.
 */
#include "comport/com_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

namespace cport {
namespace {

// Every from-text conversion, as a number, so that one table covers all seven and their fallbacks.
const std::map<std::string, std::function<int(std::string_view)>> FromText = {
    {"BaudRate", [](std::string_view T) { return int{BaudRateFromText(T)}; }},
    {"StopBits", [](std::string_view T) { return int{StopBitsFromText(T)}; }},
    {"DataBits", [](std::string_view T) { return int{DataBitsFromText(T)}; }},
    {"Parity", [](std::string_view T) { return int{ParityFromText(T)}; }},
    {"FlowControl", [](std::string_view T) { return int{FlowControlFromText(T)}; }},
    {"DTRControl", [](std::string_view T) { return int{DTRControlFromText(T)}; }},
    {"RTSControl", [](std::string_view T) { return int{RTSControlFromText(T)}; }},
};

// Per the cases, a text matches only when it is whole and equal apart from letter case; anything
// else falls back: br9600, sbOneStopBit, dbEight, prNone, fcCustom, dtrDisable or rtsDisable. For
// example "9601", " 9600" and "115200 " all give br9600, "1,5" gives sbOneStopBit, and "Toggle"
// gives dtrDisable because the DTR table has no such entry.
TEST(TextForms, FromTextMatchesWholeTextsLetterCaseAsideAndFallsBack) {
  // Conversion must be a key of FromText: at() throws std::out_of_range for a misspelt name, so a
  // typo fails the test instead of being skipped.
  const struct {
    const char* Conversion;
    std::string Text;
    int Expected;
  } Cases[] = {
      {"BaudRate", "115200", br115200},
      {"BaudRate", "custom", brCustom},
      {"BaudRate", "CUSTOM", brCustom},
      {"BaudRate", "110", br110},
      {"BaudRate", "256000", br256000},
      {"BaudRate", "9601", br9600},
      {"BaudRate", " 9600", br9600},
      {"BaudRate", "115200 ", br9600},
      {"BaudRate", "", br9600},
      {"StopBits", "1.5", sbOne5StopBits},
      {"StopBits", "1,5", sbOneStopBit},
      {"StopBits", "2", sbTwoStopBits},
      {"StopBits", "3", sbOneStopBit},
      {"DataBits", "5", dbFive},
      {"DataBits", "9", dbEight},
      {"DataBits", "", dbEight},
      {"Parity", "EVEN", prEven},
      {"Parity", "none", prNone},
      {"Parity", "space", prSpace},
      {"Parity", "Parity", prNone},
      {"FlowControl", "hardware", fcHardware},
      {"FlowControl", "None", fcNone},
      {"FlowControl", "xyz", fcCustom},
      {"FlowControl", "", fcCustom},
      {"DTRControl", "handshake", dtrHandshake},
      {"DTRControl", "Toggle", dtrDisable},
      {"RTSControl", "toggle", rtsToggle},
      {"RTSControl", "ENABLE", rtsEnable},
      {"RTSControl", "Enabled", rtsDisable},
      // Only a to z are folded: a byte above 127 is compared as it is.
      {"Parity", "\xC9VEN", prNone},
  };
  // The message names the conversion and quotes the text, so a failing row can be found among the
  // thirty.
  for (const auto& Case : Cases)
    EXPECT_EQ(FromText.at(Case.Conversion)(Case.Text), Case.Expected)
        << Case.Conversion << "FromText(\"" << Case.Text << "\")";
}

// Value and text of one table entry. Text views string literals from the initializer list, which
// outlive the helper call.
template <typename T>
struct TEntry {
  T Value;
  std::string_view Text;
};

// A table holds exactly Entries in ordinal order, and both conversions follow it.
template <typename T, std::size_t N>
void ExpectTable(const char* Name, const std::array<std::string_view, N>& Table,
                 std::string (*TextOf)(T), T (*ValueOf)(std::string_view),
                 std::initializer_list<TEntry<T>> Entries) {
  // The same helper runs for seven tables, so the trace adds the table name to each failure inside
  // it.
  SCOPED_TRACE(Name);
  // ASSERT returns from the helper when the sizes differ, before Table[Ordinal] could index past
  // N.
  ASSERT_EQ(Table.size(), Entries.size());
  std::size_t Ordinal = 0;
  for (const TEntry<T>& Entry : Entries) {
    // Entries must be listed in enumeration order, so the value with ordinal K sits at table index
    // K.
    EXPECT_EQ(int{Entry.Value}, static_cast<int>(Ordinal)) << Entry.Text;
    EXPECT_EQ(Table[Ordinal], Entry.Text) << "entry " << Ordinal;
    EXPECT_EQ(TextOf(Entry.Value), Entry.Text) << "value " << int{Entry.Value};
    // Reading back the exact stored text must give the entry's value, so the to-text and from-text
    // directions agree.
    EXPECT_EQ(ValueOf(Entry.Text), Entry.Value) << Entry.Text;
    ++Ordinal;
  }
}

// Table sizes are 16, 3, 4, 5, 4, 3 and 4. In the flow-control table fcHardware comes first with
// ordinal 0, so fcNone is ordinal 2.
TEST(TextForms, TablesHoldTheStoredTextsInOrdinalOrder) {
  ExpectTable("BaudRateTexts", BaudRateTexts, TextFromBaudRate, BaudRateFromText,
              {{brCustom, "Custom"},
               {br110, "110"},
               {br300, "300"},
               {br600, "600"},
               {br1200, "1200"},
               {br2400, "2400"},
               {br4800, "4800"},
               {br9600, "9600"},
               {br14400, "14400"},
               {br19200, "19200"},
               {br38400, "38400"},
               {br56000, "56000"},
               {br57600, "57600"},
               {br115200, "115200"},
               {br128000, "128000"},
               {br256000, "256000"}});
  ExpectTable("StopBitsTexts", StopBitsTexts, TextFromStopBits, StopBitsFromText,
              {{sbOneStopBit, "1"}, {sbOne5StopBits, "1.5"}, {sbTwoStopBits, "2"}});
  ExpectTable("DataBitsTexts", DataBitsTexts, TextFromDataBits, DataBitsFromText,
              {{dbFive, "5"}, {dbSix, "6"}, {dbSeven, "7"}, {dbEight, "8"}});
  ExpectTable(
      "ParityTexts", ParityTexts, TextFromParity, ParityFromText,
      {{prNone, "None"}, {prOdd, "Odd"}, {prEven, "Even"}, {prMark, "Mark"}, {prSpace, "Space"}});
  ExpectTable(
      "FlowControlTexts", FlowControlTexts, TextFromFlowControl, FlowControlFromText,
      {{fcHardware, "Hardware"}, {fcSoftware, "Software"}, {fcNone, "None"}, {fcCustom, "Custom"}});
  ExpectTable("DTRControlTexts", DTRControlTexts, TextFromDTRControl, DTRControlFromText,
              {{dtrDisable, "Disable"}, {dtrEnable, "Enable"}, {dtrHandshake, "Handshake"}});
  ExpectTable("RTSControlTexts", RTSControlTexts, TextFromRTSControl, RTSControlFromText,
              {{rtsDisable, "Disable"},
               {rtsEnable, "Enable"},
               {rtsHandshake, "Handshake"},
               {rtsToggle, "Toggle"}});
}

// Loop bounds equal the table sizes from the previous test, so each valid ordinal is converted to
// text and back once.
TEST(TextForms, EveryValueSurvivesARoundTrip) {
  for (int V = 0; V < 16; ++V)
    EXPECT_EQ(BaudRateFromText(TextFromBaudRate(TBaudRate(V))), V) << "baud rate " << V;
  for (int V = 0; V < 3; ++V)
    EXPECT_EQ(StopBitsFromText(TextFromStopBits(TStopBits(V))), V) << "stop bits " << V;
  for (int V = 0; V < 4; ++V)
    EXPECT_EQ(DataBitsFromText(TextFromDataBits(TDataBits(V))), V) << "data bits " << V;
  for (int V = 0; V < 5; ++V)
    EXPECT_EQ(ParityFromText(TextFromParity(TParityBits(V))), V) << "parity " << V;
  for (int V = 0; V < 4; ++V)
    EXPECT_EQ(FlowControlFromText(TextFromFlowControl(TFlowControl(V))), V) << "preset " << V;
  for (int V = 0; V < 3; ++V)
    EXPECT_EQ(DTRControlFromText(TextFromDTRControl(TDTRFlowControl(V))), V) << "DTR " << V;
  for (int V = 0; V < 4; ++V)
    EXPECT_EQ(RTSControlFromText(TextFromRTSControl(TRTSFlowControl(V))), V) << "RTS " << V;
  for (bool Flag : {false, true}) EXPECT_EQ(BoolFromText(TextFromBool(Flag)), Flag);
  // Covers all 256 byte values, both the ones written as themselves and the ones written in the
  // '#code' form.
  for (int Code = 0; Code < 256; ++Code) {
    const char C = static_cast<char>(Code);
    EXPECT_EQ(CharFromText(TextFromChar(C)), C) << "character " << Code;
  }
}

// Each enumeration is tried at its first invalid ordinal (16, 3, 4, 5, 4, 3), and the baud rate
// also at 200 and 255.
TEST(TextForms, ValueOutsideItsEnumerationGivesEmptyText) {
  for (int V : {16, 200, 255}) EXPECT_EQ(TextFromBaudRate(TBaudRate(V)), "") << V;
  EXPECT_EQ(TextFromStopBits(TStopBits(3)), "");
  EXPECT_EQ(TextFromDataBits(TDataBits(4)), "");
  EXPECT_EQ(TextFromParity(TParityBits(5)), "");
  EXPECT_EQ(TextFromFlowControl(TFlowControl(4)), "");
  EXPECT_EQ(TextFromDTRControl(TDTRFlowControl(3)), "");
  EXPECT_EQ(TextFromRTSControl(TRTSFlowControl(255)), "");
}

// Only "yes" in some letter case counts as true; padded text, "Y", "1", "True" and the empty text
// all read as false.
TEST(TextForms, FlagsAreYesOnlyForYesInAnyCase) {
  EXPECT_EQ(TextFromBool(true), "Yes");
  EXPECT_EQ(TextFromBool(false), "No");
  for (const char* Text : {"yes", "YES", "Yes", "yEs"}) EXPECT_TRUE(BoolFromText(Text)) << Text;
  for (const char* Text : {"Y", "Yes ", " Yes", "No", "", "1", "True", "true"})
    EXPECT_FALSE(BoolFromText(Text)) << '"' << Text << '"';
}

// Codes 33 to 127 are written as the character itself; all others are written as '#' plus the
// decimal code, so 32 gives "#32" and 128 gives "#128". Code 35 is '#' itself and stays a single
// character.
TEST(TextForms, CharactersBetween33And127StandForThemselves) {
  const struct {
    int Code;
    std::string Text;
  } Cases[] = {{0, "#0"}, {17, "#17"},   {32, "#32"},   {33, "!"},     {35, "#"},
               {65, "A"}, {127, "\x7F"}, {128, "#128"}, {200, "#200"}, {255, "#255"}};
  for (const auto& Case : Cases)
    EXPECT_EQ(TextFromChar(static_cast<char>(Case.Code)), Case.Text) << "code " << Case.Code;
}

// Per the cases, '#' followed by more text is read as a number modulo 256: "#257" gives 1, "#-1"
// gives 255, "#$41" and "#0x41" both give 'A', and a leading space is accepted. A bad tail
// ("#65x", "#+", "##") gives 0, and so does "#2147483648", which is 2 to the 31st. A lone "#" is
// that character; any other text gives its first byte, and empty text gives 0.
TEST(TextForms, CharFromTextReadsFirstCharacterOrHashCodeModulo256) {
  const struct {
    std::string Text;
    int Code;
  } Cases[] = {
      {"#17", 17}, {"#$41", 'A'}, {"# 65", 'A'}, {"#0x41", 'A'}, {"#256", 0},
      {"#257", 1}, {"#-1", 255},  {"#65x", 0},   {"#", '#'},     {"#+", 0},
      {"AB", 'A'}, {"", 0},       {"##", 0},     {"\xE0", 0xE0}, {"#2147483648", 0},
  };
  // The cast to unsigned char compares every code as 0 to 255, whether char is signed or not.
  for (const auto& Case : Cases)
    EXPECT_EQ(static_cast<unsigned char>(CharFromText(Case.Text)), Case.Code)
        << "CharFromText(\"" << Case.Text << "\")";
}

}  // namespace
}  // namespace cport
