// EComPort: the one exception class of the serial-port component, with its numbered errors.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/component.h"

namespace cport {

inline constexpr std::int32_t peOpenPort = 1;
inline constexpr std::int32_t peWriteFile = 2;
inline constexpr std::int32_t peReadFile = 3;
inline constexpr std::int32_t peInvalidAsync = 4;
inline constexpr std::int32_t pePurgeComm = 5;
inline constexpr std::int32_t peAsyncStatus = 6;
inline constexpr std::int32_t peSetCommState = 7;
inline constexpr std::int32_t peSetCommTimeouts = 8;
inline constexpr std::int32_t peSetupComm = 9;
inline constexpr std::int32_t peClearCommError = 10;
inline constexpr std::int32_t peModemStatus = 11;
inline constexpr std::int32_t peEscapeComm = 12;
inline constexpr std::int32_t peTransmitChar = 13;
inline constexpr std::int32_t peSyncMethodConnected = 14;
inline constexpr std::int32_t peEnumPorts = 15;
inline constexpr std::int32_t peStoreSettings = 16;
inline constexpr std::int32_t peLoadSettings = 17;
inline constexpr std::int32_t peLinkRegistration = 18;
inline constexpr std::int32_t peLedState = 19;
inline constexpr std::int32_t peWaitWithThread = 20;
inline constexpr std::int32_t peWaitForEvent = 21;
inline constexpr std::int32_t peRxBufLinked = 22;

// The message text of each code; index 0 stands for code 1.
extern const std::array<std::string_view, 22> PortErrorTexts;

class EComPort : public platform::Exception {
 public:
  // Code with the operating system's error code: "<text> (win error code: <SystemErrorCode>)".
  EComPort(std::int32_t PortErrorCode, std::int32_t SystemErrorCode);
  // Code alone: the text unchanged, SystemErrorCode -1.
  explicit EComPort(std::int32_t PortErrorCode);

  std::int32_t SystemErrorCode() const noexcept { return FSystemErrorCode; }
  std::int32_t PortErrorCode() const noexcept { return FPortErrorCode; }

 private:
  std::int32_t FSystemErrorCode;
  std::int32_t FPortErrorCode;
};

}  // namespace cport
