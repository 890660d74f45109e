/*
 * Checks the calling thread and forwards the queue's operations to the system form made by
 * NewOwnerQueueImpl: servicing is refused off the owning thread, while Notify, Pending and the
 * wake hook pass straight through.
 */
#include "platform/owner_thread.h"

#include <stdexcept>
#include <utility>

#include "platform/owner_thread_impl.h"

namespace platform {
TOwnerQueue::TOwnerQueue() : FOwner(std::this_thread::get_id()), FImpl(NewOwnerQueueImpl()) {}

TOwnerQueue::~TOwnerQueue() = default;

std::shared_ptr<TOwnerQueue> TOwnerQueue::Current() {
  // A plain pointer: what holds the queue, and when it lets go, is the system's business.
  thread_local const std::shared_ptr<TOwnerQueue>* Held = nullptr;
  // On the first call on a thread, KeepUntilThreadEnds holds the new queue until the thread ends,
  // and later calls copy that held handle.
  if (!Held) Held = &KeepUntilThreadEnds(std::shared_ptr<TOwnerQueue>(new TOwnerQueue));
  return *Held;
}

void TOwnerQueue::RequireOwner() const {
  if (!IsOwnerThread())
    throw std::logic_error("an owner-thread queue is serviced only by its own thread");
}

void TOwnerQueue::Send(const std::function<void()>& Call) {
  // The owner runs Call itself, because the system form's Send waits for the owner to run it,
  // which the waiting owner never would.
  if (IsOwnerThread()) {
    Call();
    return;
  }
  FImpl->Send(Call);
}

int TOwnerQueue::Service() {
  RequireOwner();
  return FImpl->Service();
}

void TOwnerQueue::ServiceUntil(const std::function<bool()>& Done) {
  RequireOwner();
  FImpl->ServiceUntil(Done);
}

int TOwnerQueue::WaitAndService(std::int32_t TimeoutMs) {
  RequireOwner();
  return FImpl->WaitAndService(TimeoutMs);
}

void TOwnerQueue::Notify() {
  FImpl->Notify();
}

std::size_t TOwnerQueue::Pending() {
  return FImpl->Pending();
}

void TOwnerQueue::SetWakeHook(std::function<void()> Hook) {
  FImpl->SetWakeHook(std::move(Hook));
}

}  // namespace platform
