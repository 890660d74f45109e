// The notify window on Windows: a message-only window of the creating thread whose procedure
// calls the window procedure we were given. Send carries the message in a hand-over, so that a
// failure travels back to the sender; messages other code sends to the handle reach the procedure
// directly, and their failures go to the application exception hook.
#include <memory>
#include <utility>

#include "platform/app_exception.h"
#include "platform/win32/owner_thread_win32.h"

namespace platform {
namespace win32 {
namespace {

class TWin32NotifyWindow final : public TNotifyWindow::TImpl, private THiddenWindow {
 public:
  TWin32NotifyWindow(TWindowProc Proc, std::shared_ptr<TOwnerQueue> Owner)
      : THiddenWindow("VyxNotifyWindow"),
        FProc(std::make_shared<const TWindowProc>(std::move(Proc))),
        FOwnerQueue(std::move(Owner)) {}

  std::intptr_t Send(std::uint32_t Msg, std::uintptr_t WParam, std::intptr_t LParam) override {
    // The procedure may free the window: the call keeps what it runs, and nothing of the window is
    // touched once it has been delivered.
    std::intptr_t Result = 0;
    const std::shared_ptr<const TWindowProc> Proc = FProc;
    const std::function<void()> Call = [&] { Result = (*Proc)(Msg, WParam, LParam); };
    THandOver Record(this, Call);
    const HWND Target = Window();
    if (FOwnerQueue->IsOwnerThread()) {
      // The system calls the procedure at once, as a subroutine.
      Deliver(Target, Record);
      if (Record.Failure) std::rethrow_exception(Record.Failure);
    } else {
      const std::shared_ptr<TOwnerQueue> Owner = FOwnerQueue;
      static_cast<TWin32OwnerQueue&>(Owner->Impl()).HandOver(Target, Record);
    }
    return Result;
  }

  std::uintptr_t Handle() const noexcept override {
    return reinterpret_cast<std::uintptr_t>(Window());
  }

 private:
  LRESULT Other(UINT Msg, WPARAM WParam, LPARAM LParam) noexcept override {
    try {
      const std::shared_ptr<const TWindowProc> Proc = FProc;
      return (*Proc)(Msg, WParam, LParam);
    } catch (...) {
      HandleApplicationException(std::current_exception());
      return 0;
    }
  }

  std::shared_ptr<const TWindowProc> FProc;
  std::shared_ptr<TOwnerQueue> FOwnerQueue;
};

}  // namespace
}  // namespace win32

std::unique_ptr<TNotifyWindow::TImpl> NewNotifyWindowImpl(TWindowProc Proc,
                                                          std::shared_ptr<TOwnerQueue> Owner) {
  return std::make_unique<win32::TWin32NotifyWindow>(std::move(Proc), std::move(Owner));
}

}  // namespace platform
