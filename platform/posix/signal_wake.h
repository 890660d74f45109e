// Linux: a helper thread for a call that blocks outside poll() (TIOCMIWAIT), which neither
// close() nor a hang-up wakes on every driver. The one dependable wake-up is a signal whose
// handler is installed without SA_RESTART: the call then fails with EINTR. The signal is a
// real-time one, chosen and installed once per process among those the application leaves at
// their default, so an application's own handler is never replaced.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform::posix {

// The real-time signal that wakes helper threads, installing its handler on first use; 0 when
// the application handles every real-time signal itself (helpers then cannot be started).
int WakeSignal();
// Whether WakeSignal has already made its choice in this process.
bool WakeSignalChosen();

// Runs Body on a thread of its own, with the wake signal unblocked there. Body must return soon
// after Stopping turns true; a blocking call it makes fails with EINTR when the signal arrives.
class TSignalWokenThread {
 public:
  using TBody = std::function<void(const std::atomic<bool>& Stopping)>;

  TSignalWokenThread() = default;
  TSignalWokenThread(const TSignalWokenThread&) = delete;
  TSignalWokenThread& operator=(const TSignalWokenThread&) = delete;
  ~TSignalWokenThread() { Stop(); }

  // False when no wake signal is to be had (nothing started) or a thread is already running.
  bool Start(TBody Body);
  // Sets Stopping and sends the signal again and again until the body has returned; then joins.
  void Stop() noexcept;
  bool Running() const { return FThread.joinable(); }

 private:
  std::atomic<bool> FStopping{false};
  std::mutex FLock;
  std::condition_variable FEnded;
  bool FDone = false;
  std::thread FThread;
};

}  // namespace platform::posix
