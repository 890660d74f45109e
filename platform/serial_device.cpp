/*
 * Chooses the serial layer in use: a test's replacement from an atomic pointer, or the operating
 * system's own when none is set.
 */
#include "platform/serial_device.h"

#include <atomic>
#include <cstring>

#include "platform/serial_os.h"

namespace platform {
namespace {

std::atomic<TSerialApi*> ReplacedApi{nullptr};

}  // namespace

std::uint32_t DcbFlagWord(const DCB& Dcb) {
  std::uint32_t Word;
  // Offset 8 is after DCBlength and BaudRate, where the bit-field word starts; memcpy reads it
  // without naming a bit field.
  std::memcpy(&Word, reinterpret_cast<const unsigned char*>(&Dcb) + 8, sizeof Word);
  return Word;
}

TSysError TSerialApi::ReadFile(THandle, void*, std::uint32_t, std::uint32_t& Read) {
  Read = 0;
  return ERROR_INVALID_FUNCTION;
}

TSerialApi& SerialApi() {
  TSerialApi* Api = ReplacedApi.load(std::memory_order_acquire);
  return Api != nullptr ? *Api : OperatingSystemSerialApi();
}

TSerialApi* SetSerialApi(TSerialApi* Api) {
  // Keeping nullptr for the system's own layer means SetSerialApi never returns null.
  if (Api == &OperatingSystemSerialApi()) Api = nullptr;
  TSerialApi* Previous = ReplacedApi.exchange(Api, std::memory_order_acq_rel);
  return Previous != nullptr ? Previous : &OperatingSystemSerialApi();
}

}  // namespace platform
