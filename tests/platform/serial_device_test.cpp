/*
 * Checks that the serial layer's DCB record lays out and packs its bit fields the way the Windows
 * record does. Compile-time checks pin each field's byte offset, so a layout that drifts fails the
 * build rather than a test. A table of cases then sets one flag field, or one mix of them, on a
 * zeroed record and compares DcbFlagWord's result with the expected word.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "platform/serial_device.h"

namespace {

using platform::DCB;

// The byte offsets of the Windows record: a driver reads the DCB at these places.
static_assert(offsetof(DCB, BaudRate) == 4);
static_assert(offsetof(DCB, wReserved) == 12);
static_assert(offsetof(DCB, XonLim) == 14);
static_assert(offsetof(DCB, XoffLim) == 16);
static_assert(offsetof(DCB, ByteSize) == 18);
static_assert(offsetof(DCB, Parity) == 19);
static_assert(offsetof(DCB, StopBits) == 20);
static_assert(offsetof(DCB, XonChar) == 21);
static_assert(offsetof(DCB, XoffChar) == 22);
static_assert(offsetof(DCB, ErrorChar) == 23);
static_assert(offsetof(DCB, EofChar) == 24);
static_assert(offsetof(DCB, EvtChar) == 25);
static_assert(offsetof(DCB, wReserved1) == 26);

// Fields only labels a failing case; Set writes its fields onto a zeroed record; Word is the flags
// word DcbFlagWord must return for it.
struct TFlagCase {
  const char* Fields;
  void (*Set)(DCB&);
  std::uint32_t Word;
};

const TFlagCase FlagCases[] = {
    {"none", [](DCB&) {}, 0x0000},
    {"fBinary", [](DCB& D) { D.fBinary = 1; }, 0x0001},
    {"fParity", [](DCB& D) { D.fParity = 1; }, 0x0002},
    {"fOutxCtsFlow", [](DCB& D) { D.fOutxCtsFlow = 1; }, 0x0004},
    {"fOutxDsrFlow", [](DCB& D) { D.fOutxDsrFlow = 1; }, 0x0008},
    {"fDtrControl enable", [](DCB& D) { D.fDtrControl = platform::DTR_CONTROL_ENABLE; }, 0x0010},
    {"fDtrControl handshake", [](DCB& D) { D.fDtrControl = platform::DTR_CONTROL_HANDSHAKE; },
     0x0020},
    {"fDsrSensitivity", [](DCB& D) { D.fDsrSensitivity = 1; }, 0x0040},
    {"fTXContinueOnXoff", [](DCB& D) { D.fTXContinueOnXoff = 1; }, 0x0080},
    {"fOutX", [](DCB& D) { D.fOutX = 1; }, 0x0100},
    {"fInX", [](DCB& D) { D.fInX = 1; }, 0x0200},
    {"fErrorChar", [](DCB& D) { D.fErrorChar = 1; }, 0x0400},
    {"fNull", [](DCB& D) { D.fNull = 1; }, 0x0800},
    {"fRtsControl enable", [](DCB& D) { D.fRtsControl = platform::RTS_CONTROL_ENABLE; }, 0x1000},
    {"fRtsControl handshake", [](DCB& D) { D.fRtsControl = platform::RTS_CONTROL_HANDSHAKE; },
     0x2000},
    {"fRtsControl toggle", [](DCB& D) { D.fRtsControl = platform::RTS_CONTROL_TOGGLE; }, 0x3000},
    {"fAbortOnError", [](DCB& D) { D.fAbortOnError = 1; }, 0x4000},
    {"hardware flow of the main window's port",
     [](DCB& D) {
       // Traced: fBinary 0x0001 + fOutxCtsFlow 0x0004 + DTR handshake 0x0020 + RTS handshake
       // 0x2000 give 0x2025.
       D.fBinary = 1;
       D.fOutxCtsFlow = 1;
       D.fDtrControl = platform::DTR_CONTROL_HANDSHAKE;
       D.fRtsControl = platform::RTS_CONTROL_HANDSHAKE;
     },
     0x2025},
};

TEST(DcbFlagWordTest, EachFieldSitsOnItsWindowsBits) {
  for (const TFlagCase& Case : FlagCases) {
    // Zeroed first, so every bit in the word must come from Case.Set. BaudRate at offset 4 and
    // wReserved at 12 bracket the flags word and are filled with ones.
    DCB Dcb{};
    Dcb.BaudRate = 0xFFFFFFFF;  // neighbours must not leak into the word
    Dcb.wReserved = 0xFFFF;
    Case.Set(Dcb);
    EXPECT_EQ(platform::DcbFlagWord(Dcb), Case.Word) << Case.Fields;
  }
}

}  // namespace
