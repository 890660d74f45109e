// The stop event on Windows: a manual-reset event object, waited for with the device's own event.
#include <system_error>

#include "platform/serial_device.h"
#include "platform/win32/windows_api.h"

namespace platform {

TStopEvent::TStopEvent()
    : FNative(reinterpret_cast<std::intptr_t>(::CreateEventA(nullptr, TRUE, FALSE, nullptr))) {
  // A stop that could never be signalled would leave its waiter unstoppable.
  if (FNative == 0)
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                            "CreateEventA");
}

TStopEvent::~TStopEvent() {
  ::CloseHandle(reinterpret_cast<HANDLE>(FNative));
}

void TStopEvent::Set() noexcept {
  ::SetEvent(reinterpret_cast<HANDLE>(FNative));
}

bool TStopEvent::IsSet() const noexcept {
  return ::WaitForSingleObject(reinterpret_cast<HANDLE>(FNative), 0) == WAIT_OBJECT_0;
}

}  // namespace platform
