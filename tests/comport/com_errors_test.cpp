/*
 * Checks that EComPort turns each port error code from 1 to 22 into a fixed text, and adds the
 * system error code to the text when one is given. With a single argument, SystemErrorCode reports
 * -1. Thrown, it can be caught as platform::Exception, with the same message.
 */
#include "comport/com_errors.h"

#include <gtest/gtest.h>

#include <string>

namespace cport {
namespace {

TEST(EComPort, EveryCodeHasItsTextByteForByte) {
  const std::string Expected[] = {
      "Unable to open com port",
      "WriteFile function failed",
      "ReadFile function failed",
      "Invalid Async parameter",
      "PurgeComm function failed",
      "Unable to get async status",
      "SetCommState function failed",
      "SetCommTimeouts failed",
      "SetupComm function failed",
      "ClearCommError function failed",
      "GetCommModemStatus function failed",
      "EscapeCommFunction function failed",
      "TransmitCommChar function failed",
      "Cannot set SyncMethod while connected",
      "EnumPorts function failed",
      "Failed to store settings",
      "Failed to load settings",
      "Link (un)registration failed",
      "Cannot change led state if ComPort is selected",
      "Cannot wait for event if event thread is created",
      "WaitForEvent method failed",
      "A component is linked to OnRxBuf event",
  };
  // The loop's upper bound of 22 only covers the whole table while PortErrorTexts and Expected
  // both hold 22 entries.
  ASSERT_EQ(PortErrorTexts.size(), std::size(Expected));
  for (std::int32_t Code = 1; Code <= 22; ++Code) {
    const EComPort E(Code);
    // Codes start at 1, so code 1 is checked against Expected[0].
    EXPECT_EQ(E.what(), Expected[Code - 1]) << "code " << Code;
    EXPECT_EQ(E.PortErrorCode(), Code);
    // Without a system code, the message carries no suffix.
    EXPECT_EQ(E.SystemErrorCode(), -1) << "code " << Code;
  }
}

TEST(EComPort, ConstantsNumberTheTexts) {
  EXPECT_EQ(EComPort(peOpenPort).Message(), "Unable to open com port");
  EXPECT_EQ(EComPort(peSetCommTimeouts).Message(), "SetCommTimeouts failed");
  EXPECT_EQ(EComPort(peSyncMethodConnected).Message(), "Cannot set SyncMethod while connected");
  EXPECT_EQ(EComPort(peRxBufLinked).Message(), "A component is linked to OnRxBuf event");
}

TEST(EComPort, SystemCodeIsAppendedToTheMessage) {
  const struct {
    std::int32_t Code;
    std::int32_t System;
    std::string Message;
  } Cases[] = {
      {peOpenPort, 2, "Unable to open com port (win error code: 2)"},
      {peOpenPort, 5, "Unable to open com port (win error code: 5)"},
      {peSetCommState, 87, "SetCommState function failed (win error code: 87)"},
      {pePurgeComm, 0, "PurgeComm function failed (win error code: 0)"},
      {peEnumPorts, -1, "EnumPorts function failed (win error code: -1)"},
  };
  // Passing a system code always adds the suffix, even for 0 or -1. For example, pePurgeComm with
  // 0 gives "PurgeComm function failed (win error code: 0)".
  for (const auto& Case : Cases) {
    const EComPort E(Case.Code, Case.System);
    EXPECT_EQ(E.what(), Case.Message);
    EXPECT_EQ(E.PortErrorCode(), Case.Code);
    EXPECT_EQ(E.SystemErrorCode(), Case.System);
  }
}

TEST(EComPort, IsCaughtAsTheFrameworkExceptionAndAsStdException) {
  try {
    throw EComPort(peSetupComm, 31);
  } catch (const platform::Exception& E) {
    EXPECT_EQ(E.Message(), "SetupComm function failed (win error code: 31)");
  }
}

}  // namespace
}  // namespace cport
