// The notify window on POSIX systems: no window at all, its procedure runs as a call handed to
// the owner thread's queue.
#include <memory>
#include <utility>

#include "platform/owner_thread_impl.h"

namespace platform {
namespace {

class TPosixNotifyWindow final : public TNotifyWindow::TImpl {
 public:
  TPosixNotifyWindow(TWindowProc Proc, std::shared_ptr<TOwnerQueue> Owner)
      : FProc(std::make_shared<const TWindowProc>(std::move(Proc))),
        FOwnerQueue(std::move(Owner)) {}

  std::intptr_t Send(std::uint32_t Msg, std::uintptr_t WParam, std::intptr_t LParam) override {
    // The procedure may free the window: the call keeps what it runs, and touches nothing of the
    // window afterwards.
    std::intptr_t Result = 0;
    const std::shared_ptr<const TWindowProc> Proc = FProc;
    const std::shared_ptr<TOwnerQueue> Queue = FOwnerQueue;
    Queue->Send([&] { Result = (*Proc)(Msg, WParam, LParam); });
    return Result;
  }
  std::uintptr_t Handle() const noexcept override { return 0; }

 private:
  std::shared_ptr<const TWindowProc> FProc;
  std::shared_ptr<TOwnerQueue> FOwnerQueue;
};

}  // namespace

std::unique_ptr<TNotifyWindow::TImpl> NewNotifyWindowImpl(TWindowProc Proc,
                                                          std::shared_ptr<TOwnerQueue> Owner) {
  return std::make_unique<TPosixNotifyWindow>(std::move(Proc), std::move(Owner));
}

}  // namespace platform
