// Text forms of the port settings: any text, through every conversion back to a value and out
// to text again. A value read from text always has a text of its own, which reads back as it.
#include <string>
#include <string_view>

#include "comport/com_text.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

template <typename T>
void RoundTrip(std::string_view Text, T (*FromText)(std::string_view), std::string (*ToText)(T)) {
  const T Value = FromText(Text);
  const std::string Out = ToText(Value);
  FUZZ_CHECK(!Out.empty());
  FUZZ_CHECK(FromText(Out) == Value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  RoundTrip(Text, cport::BaudRateFromText, cport::TextFromBaudRate);
  RoundTrip(Text, cport::StopBitsFromText, cport::TextFromStopBits);
  RoundTrip(Text, cport::DataBitsFromText, cport::TextFromDataBits);
  RoundTrip(Text, cport::ParityFromText, cport::TextFromParity);
  RoundTrip(Text, cport::FlowControlFromText, cport::TextFromFlowControl);
  RoundTrip(Text, cport::DTRControlFromText, cport::TextFromDTRControl);
  RoundTrip(Text, cport::RTSControlFromText, cport::TextFromRTSControl);

  const bool Flag = cport::BoolFromText(Text);
  FUZZ_CHECK(cport::BoolFromText(cport::TextFromBool(Flag)) == Flag);

  const char Code = cport::CharFromText(Text);
  const std::string CodeText = cport::TextFromChar(Code);
  FUZZ_CHECK(!CodeText.empty());
  FUZZ_CHECK(cport::CharFromText(CodeText) == Code);

  FUZZ_CHECK(cport::SameTextIgnoringCase(Text, Text));
  std::string Upper(Text);
  for (char& C : Upper)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  FUZZ_CHECK(cport::SameTextIgnoringCase(Text, Upper));
  return 0;
}
