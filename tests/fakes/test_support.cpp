/*
 * Implements the shared test helpers: bounded waiting that services the thread's owner queue,
 * randomly named temporary folders, UTF-8 paths with whole-file reads and writes, a recorder
 * hooked into the application exception handler, and a watchdog thread that aborts the process on
 * a hang.
 */
#include "tests/fakes/test_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "platform/app_exception.h"
#include "platform/owner_thread.h"

namespace test_support {

bool Until(const std::function<bool()>& Done) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > Deadline) return false;
    // Done is checked after each round of WaitAndService(2). The deadline is only checked after
    // Done fails, so a Done that turns true in the last round still counts.
    platform::TOwnerQueue::Current()->WaitAndService(2);
  }
  return true;
}

TTempDir::TTempDir() {
  // A random name that nobody else has made yet: create_directory fails on an existing folder.
  const std::filesystem::path Base = std::filesystem::temp_directory_path();
  std::random_device Seed;
  std::mt19937_64 Random(Seed());
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    char Name[32];
    std::snprintf(Name, sizeof Name, "vyx-test-%012llx",
                  static_cast<unsigned long long>(Random() & 0xFFFFFFFFFFFFull));
    if (std::filesystem::create_directory(Base / Name)) {
      // Forward slashes on every system, as the suites join names with "/".
      const std::u8string Path = (Base / Name).generic_u8string();
      // The u8string's bytes are copied one by one, so FPath holds the UTF-8 text unchanged.
      FPath.assign(Path.begin(), Path.end());
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TTempDir::~TTempDir() {
  RemoveTree(FPath);
}

std::filesystem::path PathOf(const std::string& Utf8) {
  return std::filesystem::path(std::u8string(Utf8.begin(), Utf8.end()));
}

std::string ReadFileBytes(const std::string& Path) {
  std::ifstream In(PathOf(Path), std::ios::binary);
  if (!In) throw std::runtime_error("cannot read " + Path);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& Path, const std::string& Bytes) {
  // An existing file is replaced whole; a file that cannot be opened throws.
  std::ofstream Out(PathOf(Path), std::ios::binary | std::ios::trunc);
  if (!Out) throw std::runtime_error("cannot write " + Path);
  Out << Bytes;
}

bool FileExists(const std::string& Path) {
  return std::filesystem::exists(PathOf(Path));
}

TExceptionRecorder::TExceptionRecorder() {
  // The handler captures this, which is why the destructor uninstalls it. FLock guards FMessages
  // against handler calls from other threads.
  platform::SetApplicationExceptionHandler([this](std::exception_ptr Failure) {
    std::string Message;
    try {
      std::rethrow_exception(Failure);
    } catch (const std::exception& E) {
      Message = E.what();
    } catch (...) {
      // Exceptions not derived from std::exception are recorded as "<unknown>".
      Message = "<unknown>";
    }
    std::lock_guard Guard(FLock);
    FMessages.push_back(Message);
  });
}

TExceptionRecorder::~TExceptionRecorder() {
  platform::SetApplicationExceptionHandler(nullptr);
}

std::vector<std::string> TExceptionRecorder::Messages() const {
  std::lock_guard Guard(FLock);
  return FMessages;
}

// FThread is declared after FLock, FDone and FCancelled, so they exist before the thread starts.
TWatchdog::TWatchdog(const char* What)
    : FThread([this, What] {
        std::unique_lock Lock(FLock);
        // With the predicate, wait_for returns false only if FCancelled is still false after ten
        // seconds; spurious wake-ups just wait again.
        if (!FDone.wait_for(Lock, std::chrono::seconds(10), [this] { return FCancelled; })) {
          std::fprintf(stderr, "%s within ten seconds\n", What);
          std::fflush(stderr);
          std::abort();
        }
      }) {}

TWatchdog::~TWatchdog() {
  {
    std::lock_guard Lock(FLock);
    // FCancelled is set under the lock before the notify. The thread therefore sees it before
    // waiting, or it is woken.
    FCancelled = true;
  }
  FDone.notify_all();
  FThread.join();
}

}  // namespace test_support
