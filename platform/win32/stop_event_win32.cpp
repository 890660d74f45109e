// The stop event on Windows: a manual-reset event object, waited for on its own, with another
// stop event, or with the device's own event.
#include <system_error>

#include "platform/serial_device.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

// A negative time limit is none.
DWORD Milliseconds(std::int32_t TimeoutMs) {
  return TimeoutMs < 0 ? INFINITE : static_cast<DWORD>(TimeoutMs);
}

}  // namespace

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
  return Wait(0);
}

bool TStopEvent::Wait(std::int32_t TimeoutMs) const noexcept {
  return ::WaitForSingleObject(reinterpret_cast<HANDLE>(FNative), Milliseconds(TimeoutMs)) ==
         WAIT_OBJECT_0;
}

int TStopEvent::WaitAny(const TStopEvent& A, const TStopEvent& B, std::int32_t TimeoutMs) noexcept {
  // WaitForMultipleObjects reports the lowest index set, so A wins when both are.
  const HANDLE Events[] = {reinterpret_cast<HANDLE>(A.FNative),
                           reinterpret_cast<HANDLE>(B.FNative)};
  switch (::WaitForMultipleObjects(2, Events, FALSE, Milliseconds(TimeoutMs))) {
    case WAIT_OBJECT_0:
      return 0;
    case WAIT_OBJECT_0 + 1:
      return 1;
    default:
      return -1;
  }
}

}  // namespace platform
