/// @file
/// @brief EComPort, the one exception class of the serial-port component, and its numbered errors.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/component.h"
#include "platform/export.h"

namespace cport {

/** @name Port error codes
 *  The codes of EComPort::PortErrorCode(); PortErrorTexts holds their messages.
 */
///@{
inline constexpr std::int32_t peOpenPort = 1;         ///< "Unable to open com port"
inline constexpr std::int32_t peWriteFile = 2;        ///< "WriteFile function failed"
inline constexpr std::int32_t peReadFile = 3;         ///< "ReadFile function failed"
inline constexpr std::int32_t peInvalidAsync = 4;     ///< "Invalid Async parameter"
inline constexpr std::int32_t pePurgeComm = 5;        ///< "PurgeComm function failed"
inline constexpr std::int32_t peAsyncStatus = 6;      ///< "Unable to get async status"
inline constexpr std::int32_t peSetCommState = 7;     ///< "SetCommState function failed"
inline constexpr std::int32_t peSetCommTimeouts = 8;  ///< "SetCommTimeouts failed"
inline constexpr std::int32_t peSetupComm = 9;        ///< "SetupComm function failed"
inline constexpr std::int32_t peClearCommError = 10;  ///< "ClearCommError function failed"
inline constexpr std::int32_t peModemStatus = 11;     ///< "GetCommModemStatus function failed"
inline constexpr std::int32_t peEscapeComm = 12;      ///< "EscapeCommFunction function failed"
inline constexpr std::int32_t peTransmitChar = 13;    ///< "TransmitCommChar function failed"
/// "Cannot set SyncMethod while connected"
inline constexpr std::int32_t peSyncMethodConnected = 14;
inline constexpr std::int32_t peEnumPorts = 15;         ///< "EnumPorts function failed"
inline constexpr std::int32_t peStoreSettings = 16;     ///< "Failed to store settings"
inline constexpr std::int32_t peLoadSettings = 17;      ///< "Failed to load settings"
inline constexpr std::int32_t peLinkRegistration = 18;  ///< "Link (un)registration failed"
/// "Cannot change led state if ComPort is selected"
inline constexpr std::int32_t peLedState = 19;
/// "Cannot wait for event if event thread is created"
inline constexpr std::int32_t peWaitWithThread = 20;
inline constexpr std::int32_t peWaitForEvent = 21;  ///< "WaitForEvent method failed"
inline constexpr std::int32_t peRxBufLinked = 22;   ///< "A component is linked to OnRxBuf event"
///@}

/// The message text of each code, fixed English texts; index 0 stands for code 1.
VYX_COMPORT_API extern const std::array<std::string_view, 22> PortErrorTexts;

/// The failure of a port operation: a code from 1 to 22 (peOpenPort and the others) and, where a
/// system call failed, the operating system's error code.
///
/// The message is the code's text from PortErrorTexts, followed by " (win error code: N)" when
/// there is a system code. System codes are Windows error codes on every system (Linux errno
/// values are mapped: 2 for a missing device, 5 for one held elsewhere or not permitted). Thrown
/// by value, caught by reference; safe to pass between threads.
class VYX_COMPORT_API EComPort : public platform::Exception {
 public:
  /// Code with the operating system's error code: "<text> (win error code: <SystemErrorCode>)".
  EComPort(std::int32_t PortErrorCode, std::int32_t SystemErrorCode);
  /// Code alone: the text unchanged, SystemErrorCode -1.
  explicit EComPort(std::int32_t PortErrorCode);

  /// The operating system's error code, -1 when none was involved.
  std::int32_t SystemErrorCode() const noexcept { return FSystemErrorCode; }
  /// The port error code, 1 to 22.
  std::int32_t PortErrorCode() const noexcept { return FPortErrorCode; }

 private:
  std::int32_t FSystemErrorCode;
  std::int32_t FPortErrorCode;
};

}  // namespace cport
