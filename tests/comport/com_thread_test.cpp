// The monitor's mapping between event sets and the device's event mask.
#include "comport/com_thread.h"

#include <gtest/gtest.h>

namespace cport {
namespace {

// An event together with the single device mask bit the monitor uses for it.
struct TMaskCase {
  TComEvent Event;
  std::uint32_t Bit;
};

// Listed in bit order rather than in ProcessOrder; each event has a distinct bit.
const TMaskCase MaskCases[] = {
    {evRxChar, 0x0001}, {evTxEmpty, 0x0004},  {evRxFlag, 0x0002}, {evRing, 0x0100},
    {evBreak, 0x0040},  {evCTS, 0x0008},      {evDSR, 0x0010},    {evError, 0x0080},
    {evRLSD, 0x0020},   {evRx80Full, 0x0400},
};

// Each bit is checked three ways: a one-event set to mask, the single-bit lookup, and a mask back
// to a one-event set.
TEST(EventMaskTest, EachEventHasItsOwnMaskBitBothWays) {
  for (const TMaskCase& Case : MaskCases) {
    EXPECT_EQ(EventMaskFromEvents({Case.Event}), Case.Bit) << int(Case.Event);
    EXPECT_EQ(EventMaskBit(Case.Event), Case.Bit) << int(Case.Event);
    EXPECT_EQ(EventsFromEventMask(Case.Bit), TComEvents{Case.Event}) << int(Case.Event);
  }
}

TEST(EventMaskTest, WholeSetsAndBitsWithoutAnEvent) {
  // 0x05FF is the OR of all ten bits: the low nine give 0x01FF, and 0x0400 is added.
  EXPECT_EQ(EventMaskFromEvents(AllComEvents), 0x05FFu);
  EXPECT_EQ(EventMaskFromEvents({}), 0u);
  EXPECT_EQ(EventsFromEventMask(0x05FF), AllComEvents);
  // 0x0200 (a second event character) and the bits above EV_RX80FULL have no event.
  EXPECT_EQ(EventsFromEventMask(0x0600), TComEvents{evRx80Full});
  EXPECT_EQ(EventsFromEventMask(0xFFFFF800u | 0x0200), TComEvents{});
}

TEST(EventMaskTest, ActionsRunInTheFixedOrder) {
  const TComEvent Expected[] = {evError, evRxChar, evTxEmpty, evBreak, evRing,
                                evCTS,   evDSR,    evRxFlag,  evRLSD,  evRx80Full};
  // Checked before the loop so that indexing ProcessOrder stays in range; evError must come first.
  ASSERT_EQ(std::size(ProcessOrder), std::size(Expected));
  for (std::size_t I = 0; I < std::size(Expected); ++I) EXPECT_EQ(ProcessOrder[I], Expected[I]);
}

}  // namespace
}  // namespace cport
