// Runs a part of a test in a forked child, for what the test process itself must not do: take a
// mount namespace of its own, or be killed. The child reports through a pipe; gtest assertions
// do not cross the fork, so the body returns its verdict as text.
#pragma once

#include <functional>
#include <string>

namespace fakes {

struct TChildResult {
  bool Skipped = false;  // the system refused what the case needs; Message says what
  bool Passed = false;
  std::string Message;  // why it failed, or why it was skipped
};

// The body's verdict: empty text when it passed, otherwise what went wrong.
using TChildBody = std::function<std::string()>;

// Forks; the child calls Body and ends with _exit. Exceptions from Body fail the case.
TChildResult RunInChild(const TChildBody& Body);

// As RunInChild, but the child first takes a private mount namespace (nothing it mounts is seen
// outside it) and mounts a tmpfs of SizeBytes on Folder, which must exist. Skipped where unshare
// or mount is refused (no CAP_SYS_ADMIN, or a container that forbids it).
TChildResult RunWithTmpfs(const std::string& Folder, std::size_t SizeBytes, const TChildBody& Body);

// Fills the file system that holds Folder until a write fails with ENOSPC; empty text on success.
std::string FillFileSystem(const std::string& Folder);

// In a child of RunWithTmpfs: shows the folder Store again at View, read-only (it takes no new
// file), with its file Name bind-mounted writable over it; empty text on success.
std::string ShowReadOnlyWithWritableFile(const std::string& Store, const std::string& View,
                                         const std::string& Name);

}  // namespace fakes
