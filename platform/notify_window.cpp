/*
 * Hands each TNotifyWindow call to its system form, made with the creating thread's owner queue,
 * and counts the windows alive in the process for LiveCount.
 */
#include "platform/notify_window.h"

#include <atomic>
#include <utility>

#include "platform/owner_thread_impl.h"

namespace platform {
namespace {

std::atomic<int> LiveWindows{0};

}  // namespace

std::intptr_t DefWindowProc(std::uint32_t, std::uintptr_t, std::intptr_t) noexcept {
  return 0;
}

TNotifyWindow::TNotifyWindow(TWindowProc Proc)
    : FImpl(NewNotifyWindowImpl(std::move(Proc), TOwnerQueue::Current())) {
  LiveWindows.fetch_add(1, std::memory_order_relaxed);
}

TNotifyWindow::~TNotifyWindow() {
  // The system window is destroyed first, so the count falls only once that window is gone, and a
  // count of 0 means none is left.
  FImpl.reset();
  LiveWindows.fetch_sub(1, std::memory_order_relaxed);
}

std::intptr_t TNotifyWindow::Send(std::uint32_t Msg, std::uintptr_t WParam, std::intptr_t LParam) {
  return FImpl->Send(Msg, WParam, LParam);
}

std::uintptr_t TNotifyWindow::Handle() const noexcept {
  return FImpl->Handle();
}

int TNotifyWindow::LiveCount() noexcept {
  return LiveWindows.load(std::memory_order_relaxed);
}

}  // namespace platform
