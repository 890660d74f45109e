// The notify window on POSIX systems: no window at all, its procedure runs as a call handed to
// the owner thread's queue.
#include <utility>

#include "platform/owner_thread_impl.h"

namespace platform {
namespace {

class TPosixNotifyWindow final : public TNotifyWindow::TImpl {
 public:
  TPosixNotifyWindow(TWindowProc Proc, std::shared_ptr<TOwnerQueue> Owner)
      : FProc(std::move(Proc)), FOwnerQueue(std::move(Owner)) {}

  std::intptr_t Send(std::uint32_t Msg, std::uintptr_t WParam, std::intptr_t LParam) override {
    std::intptr_t Result = 0;
    FOwnerQueue->Send([&] { Result = FProc(Msg, WParam, LParam); });
    return Result;
  }
  std::uintptr_t Handle() const noexcept override { return 0; }

 private:
  TWindowProc FProc;
  std::shared_ptr<TOwnerQueue> FOwnerQueue;
};

}  // namespace

std::unique_ptr<TNotifyWindow::TImpl> NewNotifyWindowImpl(TWindowProc Proc,
                                                          std::shared_ptr<TOwnerQueue> Owner) {
  return std::make_unique<TPosixNotifyWindow>(std::move(Proc), std::move(Owner));
}

}  // namespace platform
