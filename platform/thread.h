// A thread in the manner of the component framework's thread class: created suspended, started
// once, with synchronised calls to the thread that created it (its owner) and a wait for its end
// that keeps servicing the owner's queue, so that a thread blocked in a Synchronize can finish.
//
// Ownership: the creator owns the object; it never frees itself. A derived class must end its body
// and call WaitFor in its own destructor, before its members go. Threading: Start and WaitFor
// belong to the owner; Synchronize to the thread's body. Errors: a failure that escapes Execute
// goes to the application exception hook; Start raises std::system_error when the system cannot
// make a thread; WaitFor from the thread itself raises std::logic_error.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/owner_thread.h"

namespace platform {

class TThread {
 public:
  TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  virtual ~TThread();

  void Start();
  // Returns once the body has ended. On the owner thread it services the owner's queue (only
  // that) meanwhile; a thread never started, or already waited for, returns at once.
  void WaitFor();
  bool Finished() const { return FFinished.load(std::memory_order_acquire); }
  bool IsCurrentThread() const { return std::this_thread::get_id() == FThread.get_id(); }
  const std::shared_ptr<TOwnerQueue>& OwnerQueue() const { return FOwnerQueue; }

 protected:
  virtual void Execute() = 0;
  // Runs Call on the owner thread; the body waits until it has run there.
  void Synchronize(const std::function<void()>& Call) { FOwnerQueue->Send(Call); }

 private:
  void Body() noexcept;

  std::shared_ptr<TOwnerQueue> FOwnerQueue;
  std::atomic<bool> FFinished{false};
  std::thread FThread;
};

}  // namespace platform
