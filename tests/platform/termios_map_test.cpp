// The decisions of the terminal mapping that need no device: when the driver's RS-485 mode is
// turned on or put back for RTS toggling, the mode asked for, and which failures mean that the
// driver has no such mode.
#include "platform/posix/termios_map.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

namespace {

using namespace platform;
using platform::posix::TRs485Step;

// The kernel's RS-485 mode flags (linux/serial.h).
constexpr std::uint32_t Enabled = 1u << 0, RtsOnSend = 1u << 1, RtsAfterSend = 1u << 2,
                        RxDuringTx = 1u << 4;

// A step other than kLeave is expected only on a change. kTurnOn is expected when toggling is
// asked for and the mode is not yet ours. kPutBack is expected when the mode is ours and any other
// RTS control is asked for.
TEST(TermiosMap, Rs485ModeIsTurnedOnForToggleAndPutBackWhenControlLeavesIt) {
  const struct {
    const char* Why;
    std::uint32_t RtsControl;
    bool OursInForce;
    TRs485Step Expected;
  } Cases[] = {
      {"toggle, mode not yet ours", RTS_CONTROL_TOGGLE, false, TRs485Step::kTurnOn},
      {"toggle again, mode already ours", RTS_CONTROL_TOGGLE, true, TRs485Step::kLeave},
      {"toggle to handshake", RTS_CONTROL_HANDSHAKE, true, TRs485Step::kPutBack},
      {"toggle to on", RTS_CONTROL_ENABLE, true, TRs485Step::kPutBack},
      {"toggle to off", RTS_CONTROL_DISABLE, true, TRs485Step::kPutBack},
      {"handshake, never toggled", RTS_CONTROL_HANDSHAKE, false, TRs485Step::kLeave},
      {"on, never toggled", RTS_CONTROL_ENABLE, false, TRs485Step::kLeave},
      {"off, never toggled", RTS_CONTROL_DISABLE, false, TRs485Step::kLeave},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(posix::Rs485StepFor(Case.RtsControl, Case.OursInForce), Case.Expected) << Case.Why;
}

// Enabled and RtsOnSend are set and RtsAfterSend is cleared, while every other bit passes through.
// For example, Enabled|RtsAfterSend (5) becomes Enabled|RtsOnSend (3), and bit 20 survives
// untouched.
TEST(TermiosMap, Rs485ToggleModeRaisesRtsWhileSendingAndKeepsTheDriversOtherFlags) {
  const struct {
    const char* Why;
    std::uint32_t Previous;
    std::uint32_t Expected;
  } Cases[] = {
      {"mode off", 0, Enabled | RtsOnSend},
      {"mode on with RTS after sending", Enabled | RtsAfterSend, Enabled | RtsOnSend},
      {"both RTS flags", RtsOnSend | RtsAfterSend, Enabled | RtsOnSend},
      {"receiving during sending kept", RxDuringTx, Enabled | RtsOnSend | RxDuringTx},
      {"unknown high flag kept", 1u << 20, Enabled | RtsOnSend | (1u << 20)},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(posix::Rs485ToggleFlags(Case.Previous), Case.Expected) << Case.Why;
}

// Only ENOTTY, EINVAL and EOPNOTSUPP count as the driver lacking RS-485. Errors such as EIO, EBADF
// and EPERM are real failures and must not trigger the fallback.
TEST(TermiosMap, OnlyAMissingRs485ModeFallsBackToPlainRts) {
  const struct {
    int Errno;
    bool Unsupported;
  } Cases[] = {
      {ENOTTY, true}, {EINVAL, true}, {EOPNOTSUPP, true},
      {EIO, false},   {EBADF, false}, {EPERM, false},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(posix::Rs485Unsupported(Case.Errno), Case.Unsupported) << Case.Errno;
}

}  // namespace
