#include "platform/posix/signal_wake.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>

namespace platform::posix {
namespace {

std::once_flag WakeSignalOnce;
std::atomic<int> ChosenSignal{-1};

// Does nothing: its only purpose is to make the blocking call fail with EINTR.
extern "C" void IgnoreWakeSignal(int) {}

int ChooseWakeSignal() {
  // From the top down: applications that use real-time signals mostly take the low ones.
  for (int Signal = SIGRTMAX; Signal >= SIGRTMIN; --Signal) {
    struct sigaction Current {};
    if (::sigaction(Signal, nullptr, &Current) != 0) continue;
    const bool Default = (Current.sa_flags & SA_SIGINFO) == 0 && Current.sa_handler == SIG_DFL;
    if (!Default) continue;
    struct sigaction Wake {};
    Wake.sa_handler = IgnoreWakeSignal;
    sigemptyset(&Wake.sa_mask);
    Wake.sa_flags = 0;  // no SA_RESTART: the interrupted call must return
    if (::sigaction(Signal, &Wake, nullptr) == 0) return Signal;
  }
  return 0;
}

}  // namespace

int WakeSignal() {
  std::call_once(WakeSignalOnce, [] { ChosenSignal.store(ChooseWakeSignal()); });
  return ChosenSignal.load();
}

bool WakeSignalChosen() {
  return ChosenSignal.load() >= 0;
}

bool TSignalWokenThread::Start(TBody Body) {
  const int Signal = WakeSignal();
  if (Signal == 0 || FThread.joinable()) return false;
  FStopping.store(false);
  FDone = false;
  FThread = std::thread([this, Signal, Body = std::move(Body)] {
    sigset_t Wake;
    sigemptyset(&Wake);
    sigaddset(&Wake, Signal);
    ::pthread_sigmask(SIG_UNBLOCK, &Wake, nullptr);
    Body(FStopping);
    {
      std::lock_guard Guard(FLock);
      FDone = true;
    }
    FEnded.notify_all();
  });
  return true;
}

void TSignalWokenThread::Stop() noexcept {
  if (!FThread.joinable()) return;
  FStopping.store(true);
  const int Signal = ChosenSignal.load();
  std::unique_lock Guard(FLock);
  // The signal may land just before the body enters its blocking call and be lost; it is sent
  // again until the body confirms its end. This wait runs only while stopping.
  while (!FDone) {
    ::pthread_kill(FThread.native_handle(), Signal);
    FEnded.wait_for(Guard, std::chrono::milliseconds(1), [this] { return FDone; });
  }
  Guard.unlock();
  FThread.join();
}

}  // namespace platform::posix
