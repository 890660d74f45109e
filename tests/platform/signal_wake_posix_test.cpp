// The helper thread woken by a real-time signal: a call blocked outside poll() ends promptly when
// the helper is stopped, and the signal is never one the application handles.
#include "platform/posix/signal_wake.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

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
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Reading.load() && std::chrono::steady_clock::now() < Deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(Reading.load()) << "the helper's body never ran";
    // A stop that never ends the read fails the test; the blocked thread cannot be got back, so
    // the suite ends there rather than hang.
    auto Stopped = std::async(std::launch::async, [&] { Helper.Stop(); });
    if (Stopped.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "stopping did not end the blocked read";
      std::fflush(nullptr);
      std::_Exit(1);
    }
    EXPECT_FALSE(Helper.Running());
  }
  ::close(Pipe[0]);
  ::close(Pipe[1]);
}

}  // namespace
