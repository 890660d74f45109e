// Reading what has arrived: the one data call of the port, for the handlers of OnRxChar, whose
// count says how many bytes wait in the input queue.
#include "comport/com_errors.h"
#include "comport/com_port.h"

namespace cport {

std::int32_t TCustomComPort::Read(void* Buffer, std::int32_t Count) {
  if (Count <= 0) return 0;
  std::uint32_t Taken = 0;
  platform::TSysError Code = platform::ERROR_INVALID_HANDLE;
  if (FDeviceHandle != platform::INVALID_HANDLE_VALUE)
    Code = platform::SerialApi().ReadFile(FDeviceHandle, Buffer, static_cast<std::uint32_t>(Count),
                                          Taken);
  if (Code != platform::ERROR_SUCCESS) throw EComPort(peReadFile, static_cast<std::int32_t>(Code));
  return static_cast<std::int32_t>(Taken);
}

}  // namespace cport
