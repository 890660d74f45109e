/*
 * Turns a port error code into its message and builds EComPort from it. Code N reads entry N-1 of
 * PortErrorTexts, and a code outside 1 to 22 gives an empty text instead of reading outside the
 * array. The two-code constructor appends the system code in parentheses; the one-code constructor
 * stores -1 as the system code.
 */
#include "comport/com_errors.h"

#include <string>

namespace cport {

// Entry order is the code order: entry i holds the text of code i+1, so an insertion here shifts
// every later code's message.
const std::array<std::string_view, 22> PortErrorTexts = {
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

namespace {

// For example, code 16 reads index 15, "Failed to store settings", while 0 or 23 returns an empty
// string.
std::string TextOf(std::int32_t Code) {
  if (Code < 1 || Code > static_cast<std::int32_t>(PortErrorTexts.size())) return {};
  return std::string(PortErrorTexts[static_cast<std::size_t>(Code - 1)]);
}

}  // namespace

// For example, EComPort(7, 31) carries "SetCommState function failed (win error code: 31)".
EComPort::EComPort(std::int32_t PortErrorCode, std::int32_t SystemErrorCode)
    : Exception(TextOf(PortErrorCode) + " (win error code: " + std::to_string(SystemErrorCode) +
                ")"),
      FSystemErrorCode(SystemErrorCode),
      FPortErrorCode(PortErrorCode) {}

EComPort::EComPort(std::int32_t PortErrorCode)
    : Exception(TextOf(PortErrorCode)), FSystemErrorCode(-1), FPortErrorCode(PortErrorCode) {}

}  // namespace cport
