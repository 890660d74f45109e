// Placeholder until the termios backend lands: every device is missing.
#include "platform/serial_os.h"

namespace platform {
namespace {

class TMissingSerialApi final : public TSerialApi {
 public:
  TSysError CreateFileA(const std::string&, THandle& Handle) override {
    Handle = INVALID_HANDLE_VALUE;
    return ERROR_FILE_NOT_FOUND;
  }
  TSysError CloseHandle(THandle) override { return ERROR_INVALID_HANDLE; }
  TSysError SetupComm(THandle, std::uint32_t, std::uint32_t) override {
    return ERROR_INVALID_HANDLE;
  }
  TSysError SetCommState(THandle, const DCB&) override { return ERROR_INVALID_HANDLE; }
  TSysError SetCommTimeouts(THandle, const COMMTIMEOUTS&) override { return ERROR_INVALID_HANDLE; }
  TSysError PurgeComm(THandle, std::uint32_t) override { return ERROR_INVALID_HANDLE; }
  TSysError SetCommMask(THandle, std::uint32_t) override { return ERROR_INVALID_HANDLE; }
  TSysError WaitCommEvent(THandle, const TStopEvent&, std::uint32_t&) override {
    return ERROR_INVALID_HANDLE;
  }
  TSysError ClearCommError(THandle, std::uint32_t&, COMSTAT&) override {
    return ERROR_INVALID_HANDLE;
  }
  TSysError GetCommModemStatus(THandle, std::uint32_t&) override { return ERROR_INVALID_HANDLE; }
};

}  // namespace

TSerialApi& OperatingSystemSerialApi() {
  static TMissingSerialApi Api;
  return Api;
}

}  // namespace platform
