#include "platform/thread.h"

#include <exception>
#include <stdexcept>

#include "platform/app_exception.h"

namespace platform {

TThread::TThread() : FOwnerQueue(TOwnerQueue::Current()) {}

TThread::~TThread() {
  try {
    WaitFor();
  } catch (...) {
    // Only reached when the thread destroys itself, which the owner-only rule forbids.
    std::terminate();
  }
}

void TThread::Start() {
  FThread = std::thread([this] { Body(); });
}

void TThread::Body() noexcept {
  try {
    Execute();
  } catch (...) {
    HandleApplicationException(std::current_exception());
  }
  FFinished.store(true, std::memory_order_release);
  FOwnerQueue->Notify();
}

void TThread::WaitFor() {
  if (!FThread.joinable()) return;
  if (IsCurrentThread()) throw std::logic_error("a thread cannot wait for its own end");
  if (FOwnerQueue->IsOwnerThread()) FOwnerQueue->ServiceUntil([this] { return Finished(); });
  FThread.join();
}

}  // namespace platform
