/// @file
/// @brief TThread: a thread in the manner of the component framework's thread class, the base of
/// a port's event monitor.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/export.h"
#include "platform/owner_thread.h"

namespace platform {

/// A thread created suspended and started once, with synchronised calls to the thread that
/// created it (its owner) and a wait for its end that keeps servicing the owner's queue, so that a
/// thread blocked in a Synchronize can finish.
///
/// Ownership: the creator owns the object; it frees itself only once handed to FreeOnTerminate.
/// A derived class must end its body and call WaitFor in its own destructor, before its members
/// go. Threads: Start and WaitFor belong to the owner; Synchronize to the thread's body. Errors: a
/// failure that escapes Execute goes to the application exception hook.
class VYX_COMPORT_API TThread {
 public:
  /// A thread not yet started, owned by the calling thread.
  TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  /// Waits for the body (see WaitFor).
  virtual ~TThread();

  /// Starts the body (Execute) on a new thread; once only.
  /// @throws std::system_error when the system cannot make a thread.
  void Start();
  /// Returns once the body has ended. On the owner thread it services the owner's queue (only
  /// that) meanwhile; a thread never started, or already waited for, returns at once.
  /// @throws std::logic_error when called from the thread itself.
  void WaitFor();
  /// Whether the body has ended.
  bool Finished() const { return FState.load(std::memory_order_acquire) == Ended; }
  /// Whether the calling thread is this thread.
  bool IsCurrentThread() const { return std::this_thread::get_id() == FThread.get_id(); }
  /// The queue of the owner thread, which Synchronize hands calls to.
  const std::shared_ptr<TOwnerQueue>& OwnerQueue() const { return FOwnerQueue; }

  /// Hands Thread over to itself: it is freed on its own thread once its body has ended, and
  /// nobody waits for it. For a holder that must not wait, such as one called back from inside
  /// the body. A body that has already ended (or never started) is freed here and now.
  static void FreeOnTerminate(std::unique_ptr<TThread> Thread);

  /// Thread objects alive in the process, for leak checks.
  static int LiveCount() noexcept;

 protected:
  /// The body, run on the new thread.
  virtual void Execute() = 0;
  /// Runs Call on the owner thread; the body waits until it has run there.
  void Synchronize(const std::function<void()>& Call) { FOwnerQueue->Send(Call); }

 private:
  enum TState : int { Running, Ended, FreeWhenEnded };

  VYX_COMPORT_HIDDEN void Body() noexcept;

  std::shared_ptr<TOwnerQueue> FOwnerQueue;
  std::atomic<int> FState{Running};
  // Held while the thread is made and stored: the body sees FThread once it has taken it.
  std::mutex FStartLock;
  std::thread FThread;
};

}  // namespace platform
