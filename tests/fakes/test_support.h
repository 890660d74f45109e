// Helpers shared by the test suites: temporary folders, environment overrides, file contents,
// a recorder for the application exception hook, and exception checks that look at the type and
// the message together. Paths are UTF-8 text on every system, as the program's are.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// Services this thread's owner queue until Done holds: a bounded poll, false after ten seconds.
bool Until(const std::function<bool()>& Done);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TTempDir {
 public:
  TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  ~TTempDir();
  const std::string& Path() const { return FPath; }
  std::string operator/(const std::string& Name) const { return FPath + "/" + Name; }

 private:
  std::string FPath;
};

// Sets (or, with nothing, unsets) an environment variable and restores it afterwards.
class TScopedEnv {
 public:
  TScopedEnv(std::string Name, std::optional<std::string> Value);
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;
  ~TScopedEnv();

 private:
  std::string FName;
  std::optional<std::string> FOld;
};

// A place in this system's registry that a test may write to, gone again afterwards: on Windows a
// fresh key under Software of each root key, removed with its subkeys; on POSIX the root keys'
// hive files in a temporary folder, named through the XDG variables while the object lives.
class TScratchRegistry {
 public:
  TScratchRegistry();
  TScratchRegistry(const TScratchRegistry&) = delete;
  TScratchRegistry& operator=(const TScratchRegistry&) = delete;
  ~TScratchRegistry();
  // The path, below either root key, of the scratch key's subkey Below.
  std::string Key(const std::string& Below) const { return FScratch + "\\" + Below; }

 private:
  struct TPlace;
  std::unique_ptr<TPlace> FPlace;
  std::string FScratch;
};

// A UTF-8 path as the file system library takes it (on Windows it would read the bytes in the
// system's code page instead).
std::filesystem::path PathOf(const std::string& Utf8);

// Removes a folder with everything in it, however long the paths inside; per system.
void RemoveTree(const std::string& Path);

std::string ReadFileBytes(const std::string& Path);
void WriteFileBytes(const std::string& Path, const std::string& Bytes);
bool FileExists(const std::string& Path);

// Installs itself as the application exception handler and keeps the messages it is given.
class TExceptionRecorder {
 public:
  TExceptionRecorder();
  TExceptionRecorder(const TExceptionRecorder&) = delete;
  TExceptionRecorder& operator=(const TExceptionRecorder&) = delete;
  ~TExceptionRecorder();
  std::vector<std::string> Messages() const;

 private:
  mutable std::mutex FLock;
  std::vector<std::string> FMessages;
};

// Ends the process with a message when a call that must return has not within ten seconds: a
// call blocked for good cannot be recovered in this process, and a hang must fail the suite.
class TWatchdog {
 public:
  explicit TWatchdog(const char* What);
  TWatchdog(const TWatchdog&) = delete;
  TWatchdog& operator=(const TWatchdog&) = delete;
  ~TWatchdog();

 private:
  std::mutex FLock;
  std::condition_variable FDone;
  bool FCancelled = false;
  std::thread FThread;
};

}  // namespace test_support

// Expects `statement` to throw `type` whose what() is exactly `message`.
#define EXPECT_THROW_MESSAGE(statement, type, message)              \
  do {                                                              \
    bool vyx_thrown_ = false;                                       \
    try {                                                           \
      statement;                                                    \
    } catch (const type& vyx_e_) {                                  \
      vyx_thrown_ = true;                                           \
      EXPECT_EQ(std::string(vyx_e_.what()), std::string(message));  \
    }                                                               \
    EXPECT_TRUE(vyx_thrown_) << #statement " did not throw " #type; \
  } while (false)
