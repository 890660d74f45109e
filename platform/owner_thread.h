/// @file
/// @brief Owner-thread delivery: the queue through which other threads hand a thread calls to
/// run; a port's events reach their handlers through it under smThreadSync and smWindowSync.
///
/// Every thread has one queue (TOwnerQueue::Current()). The thread class's Synchronize and the
/// notify window's sent messages go through it. The owning thread runs the calls when it services
/// its queue: a program with an event loop installs a wake hook that makes the loop call Service;
/// a thread without one services the queue itself (WaitAndService, ServiceUntil).
///
/// On Windows each queue has a hidden message window of its owner thread and a hand-over is a
/// message sent to it, so any message loop of the owner (GetMessage, a toolkit's loop) runs it
/// too. The system then also dispatches, whenever the owner services its queue, the messages other
/// threads sent to the owner's other windows, and a thread waiting in Send runs what others send
/// to its own windows meanwhile; posted, input, paint and timer messages never run in a service.
/// Elsewhere the queue is a list guarded by a lock.
///
/// Ownership: Current() gives a shared handle; the queue lives while its thread or a sender holds
/// it. Threads: Send, Notify and SetWakeHook may be called from any thread; Service, ServiceUntil
/// and WaitAndService only on the owning thread. Errors: a failure raised by a call travels back to
/// its sender; the queue itself raises nothing but std::logic_error for use from the wrong thread
/// and for a hand-over to a thread that has ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/export.h"

namespace platform {

/// A thread's queue of calls handed over by other threads (see the file's description).
class VYX_COMPORT_API TOwnerQueue {
 public:
  /// The calling thread's queue, made on first use.
  static std::shared_ptr<TOwnerQueue> Current();

  TOwnerQueue(const TOwnerQueue&) = delete;
  TOwnerQueue& operator=(const TOwnerQueue&) = delete;
  ~TOwnerQueue();

  /// Whether the calling thread owns this queue.
  bool IsOwnerThread() const { return std::this_thread::get_id() == FOwner; }

  /// Runs Call on the owning thread and returns once it has run there, raising again what it
  /// raised. On the owning thread itself Call runs at once.
  void Send(const std::function<void()>& Call);

  /// Runs every call handed over so far, in order; returns how many ran.
  int Service();
  /// Services the queue until Done() holds. Done is asked again after every call and after every
  /// Notify; nothing but this queue is serviced meanwhile.
  void ServiceUntil(const std::function<bool()>& Done);
  /// Waits until a call was handed over or TimeoutMs passed (-1: no limit), then services the
  /// queue; returns how many calls ran. For owners without an event loop.
  int WaitAndService(std::int32_t TimeoutMs);
  /// Makes ServiceUntil ask its condition again. Any thread.
  void Notify();
  /// Calls handed over and not yet run.
  std::size_t Pending();

  /// Called on the sending thread with each hand-over, so that an event loop learns it has work.
  /// The hook must not wait for the owner thread: on Windows it runs just before the message is
  /// sent, and a Service meanwhile waits for that message.
  void SetWakeHook(std::function<void()> Hook);

  /// The system's form of the queue (internal; the notify window uses it).
  class TImpl;
  /// The system's form of the queue (internal).
  TImpl& Impl() noexcept { return *FImpl; }

 private:
  VYX_COMPORT_HIDDEN TOwnerQueue();
  VYX_COMPORT_HIDDEN void RequireOwner() const;

  const std::thread::id FOwner;
  const std::unique_ptr<TImpl> FImpl;
};

}  // namespace platform
