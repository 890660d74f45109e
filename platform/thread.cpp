#include "platform/thread.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "platform/app_exception.h"

namespace platform {
namespace {

std::atomic<int> LiveThreads{0};

}  // namespace

TThread::TThread() : FOwnerQueue(TOwnerQueue::Current()) {
  LiveThreads.fetch_add(1, std::memory_order_relaxed);
}

TThread::~TThread() {
  try {
    WaitFor();
  } catch (...) {
    // Only reached when the thread destroys itself other than through FreeOnTerminate.
    std::terminate();
  }
  LiveThreads.fetch_sub(1, std::memory_order_relaxed);
}

int TThread::LiveCount() noexcept {
  return LiveThreads.load(std::memory_order_relaxed);
}

void TThread::Start() {
  std::lock_guard Guard(FStartLock);
  FThread = std::thread([this] {
    { std::lock_guard Started(FStartLock); }
    Body();
  });
}

void TThread::Body() noexcept {
  try {
    Execute();
  } catch (...) {
    HandleApplicationException(std::current_exception());
  }
  if (FState.exchange(Ended, std::memory_order_acq_rel) == FreeWhenEnded) {
    // Nobody holds the object any more, and nobody waits for the thread.
    FThread.detach();
    delete this;
    return;
  }
  FOwnerQueue->Notify();
}

void TThread::FreeOnTerminate(std::unique_ptr<TThread> Thread) {
  if (!Thread || !Thread->FThread.joinable()) return;
  int Expected = Running;
  if (Thread->FState.compare_exchange_strong(Expected, FreeWhenEnded, std::memory_order_acq_rel))
    Thread.release();  // the body frees it when it ends
  // Otherwise the body has ended already: it is waited for, briefly, and freed here.
}

void TThread::WaitFor() {
  if (!FThread.joinable()) return;
  if (IsCurrentThread()) throw std::logic_error("a thread cannot wait for its own end");
  if (FOwnerQueue->IsOwnerThread()) FOwnerQueue->ServiceUntil([this] { return Finished(); });
  FThread.join();
}

}  // namespace platform
