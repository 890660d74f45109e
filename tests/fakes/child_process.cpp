/*
 * Forks a child that runs an optional preparation step and then a test body, and carries the
 * child's verdict text back to the parent over a pipe. The child's exit code tells pass, fail or
 * skip. RunWithTmpfs's preparation gives the child its own mount namespace with a tmpfs, and the
 * two helpers at the end are meant to run inside such a child.
 */
#include "tests/fakes/child_process.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

namespace fakes {

namespace {

// The parent maps ChildSkipped to Skipped and ChildPassed to Passed; any other status is a
// failure.
enum : int { ChildPassed = 0, ChildFailed = 1, ChildSkipped = 77 };

void WriteAll(int Fd, const std::string& Text) {
  std::size_t Done = 0;
  while (Done < Text.size()) {
    ssize_t Count = ::write(Fd, Text.data() + Done, Text.size() - Done);
    if (Count < 0 && errno == EINTR) continue;
    // A failed or zero-byte write ends the loop silently, so the parent may get a truncated
    // message.
    if (Count <= 0) return;
    Done += static_cast<std::size_t>(Count);
  }
}

TChildResult Run(const std::function<std::string()>& Prepare, const TChildBody& Body) {
  int Pipe[2];
  // O_CLOEXEC keeps the pipe ends from surviving an exec done by the body.
  if (::pipe2(Pipe, O_CLOEXEC) != 0) return {false, false, "pipe failed"};
  const pid_t Child = ::fork();
  if (Child < 0) return {false, false, "fork failed"};
  if (Child == 0) {
    ::close(Pipe[0]);
    int Code = ChildPassed;
    // Non-empty preparation text means the case is skipped and Body never runs.
    std::string Message = Prepare ? Prepare() : std::string();
    if (!Message.empty()) {
      Code = ChildSkipped;
    } else {
      try {
        Message = Body();
      } catch (const std::exception& E) {
        Message = std::string("exception: ") + E.what();
      } catch (...) {
        Message = "unknown exception";
      }
      if (!Message.empty()) Code = ChildFailed;
    }
    // _exit skips atexit handlers and stdio flushing of buffers copied from the parent.
    WriteAll(Pipe[1], Message);
    ::_exit(Code);
  }
  ::close(Pipe[1]);
  std::string Message;
  char Buffer[512];
  // End of file arrives only once every write end is closed, which is why the parent closes its
  // own copy first.
  for (;;) {
    ssize_t Count = ::read(Pipe[0], Buffer, sizeof Buffer);
    if (Count < 0 && errno == EINTR) continue;
    if (Count <= 0) break;
    Message.append(Buffer, static_cast<std::size_t>(Count));
  }
  ::close(Pipe[0]);
  int Status = 0;
  while (::waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal, such as RunBounded's alarm, counts as failed, not skipped.
  if (!WIFEXITED(Status)) return {false, false, "the child died: " + Message};
  // A non-passing exit with no text still gets a reason, for example "exit status 1".
  if (WEXITSTATUS(Status) != ChildPassed && Message.empty())
    Message = "exit status " + std::to_string(WEXITSTATUS(Status));
  return {WEXITSTATUS(Status) == ChildSkipped, WEXITSTATUS(Status) == ChildPassed, Message};
}

}  // namespace

TChildResult RunInChild(const TChildBody& Body) {
  return Run(nullptr, Body);
}

TChildResult RunWithTmpfs(const std::string& Folder, std::size_t SizeBytes,
                          const TChildBody& Body) {
  return Run(
      [&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0)
          return std::string("unshare(CLONE_NEWNS) refused: ") + std::strerror(errno);
        // Recursive private propagation keeps the tmpfs mount below from reaching the parent's
        // namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
          return std::string("making / private refused: ") + std::strerror(errno);
        // SizeBytes 65536 gives "size=65536,mode=0755".
        const std::string Options = "size=" + std::to_string(SizeBytes) + ",mode=0755";
        if (::mount("tmpfs", Folder.c_str(), "tmpfs", 0, Options.c_str()) != 0)
          return std::string("mounting a tmpfs refused: ") + std::strerror(errno);
        return {};
      },
      Body);
}

std::string FillFileSystem(const std::string& Folder) {
  const std::string Path = Folder + "/filler";
  int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (Fd < 0) return "cannot create the filler file";
  const std::string Block(4096, 'f');
  for (;;) {
    ssize_t Count = ::write(Fd, Block.data(), Block.size());
    if (Count > 0) continue;
    const int Error = errno;
    ::close(Fd);
    // Only ENOSPC counts as full; any other stop is reported with its error text.
    if (Count < 0 && Error == ENOSPC) return {};
    return std::string("filling stopped with: ") + std::strerror(Error);
  }
}

std::string ShowReadOnlyWithWritableFile(const std::string& Store, const std::string& View,
                                         const std::string& Name) {
  const std::string File = View + "/" + Name;
  // The three mounts run in order; the first refusal stops the rest, and earlier mounts stay in
  // place.
  if (::mount(Store.c_str(), View.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      ::mount(nullptr, View.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0 ||
      ::mount((Store + "/" + Name).c_str(), File.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return "bind mounts refused";
  return {};
}

}  // namespace fakes
