// The helper thread woken by a real-time signal: a call blocked outside poll() ends promptly when
// the helper is stopped, and the signal is never one the application handles.
#include "platform/posix/signal_wake.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

using platform::posix::TSignalWokenThread;

extern "C" void ApplicationHandler(int) {}

TEST(SignalWakeTest, ApplicationHandlersAreNeverReplaced) {
  if (platform::posix::WakeSignalChosen())
    GTEST_SKIP() << "the wake signal was chosen earlier in this process";
  // The application handles the top real-time signal itself.
  struct sigaction Mine {};
  Mine.sa_handler = ApplicationHandler;
  sigemptyset(&Mine.sa_mask);
  struct sigaction Before {};
  ASSERT_EQ(::sigaction(SIGRTMAX, &Mine, &Before), 0);
  const int Chosen = platform::posix::WakeSignal();
  EXPECT_NE(Chosen, SIGRTMAX);
  EXPECT_GE(Chosen, SIGRTMIN);
  struct sigaction After {};
  ASSERT_EQ(::sigaction(SIGRTMAX, nullptr, &After), 0);
  EXPECT_EQ(After.sa_handler, ApplicationHandler);
  struct sigaction Ours {};
  ASSERT_EQ(::sigaction(Chosen, nullptr, &Ours), 0);
  EXPECT_EQ(Ours.sa_flags & SA_RESTART, 0) << "an interrupted call must return";
  ::sigaction(SIGRTMAX, &Before, nullptr);
}

TEST(SignalWakeTest, StoppingEndsACallBlockedOutsidePoll) {
  int Pipe[2];
  ASSERT_EQ(::pipe(Pipe), 0);
  std::atomic<bool> Reading{false};
  {
    TSignalWokenThread Helper;
    ASSERT_TRUE(Helper.Start([&](const std::atomic<bool>& Stopping) {
      char Byte;
      while (!Stopping.load()) {
        Reading = true;
        // Nothing is ever written: only the signal ends this read.
        (void)!::read(Pipe[0], &Byte, 1);
      }
    }));
    while (!Reading.load()) std::this_thread::yield();
    Helper.Stop();
    EXPECT_FALSE(Helper.Running());
  }
  ::close(Pipe[0]);
  ::close(Pipe[1]);
}

}  // namespace
