// Where a settings file write goes and where it is refused: a symbolic link is followed only where
// nobody but the caller or the folder's owner could have planted it, every link on the way judged
// in the folder that holds it; a file the caller may not write stays byte for byte; and a read
// opens nothing but a regular file.
#include "platform/posix/atomic_file.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/ini_file.h"
#include "tests/fakes/hostile_entry.h"
#include "tests/fakes/pty_pair.h"
#include "tests/fakes/test_support.h"

namespace platform::posix {
namespace {

using test_support::ReadFileBytes;
using test_support::TTempDir;
using test_support::WriteFileBytes;

// Ids that own nothing else on the system: the owner of a shared folder, and another user who may
// write in it (a member of its group, say).
constexpr uid_t FolderOwner = 4343;
constexpr uid_t Stranger = 4242;

enum class TOwner { kCaller, kFolderOwner, kStranger };

uid_t IdOf(TOwner Owner) {
  switch (Owner) {
    case TOwner::kCaller:
      return ::geteuid();
    case TOwner::kFolderOwner:
      return FolderOwner;
    case TOwner::kStranger:
      return Stranger;
  }
  return Stranger;
}

// Owner first: a change of owner would clear set-id bits given before it.
void MakeFolder(const std::string& Path, uid_t Owner, mode_t Mode) {
  ASSERT_EQ(::mkdir(Path.c_str(), 0700), 0) << Path;
  ASSERT_EQ(::chown(Path.c_str(), Owner, Owner), 0) << Path;
  ASSERT_EQ(::chmod(Path.c_str(), Mode), 0) << Path;
}

void MakeLink(const std::string& Text, const std::string& Path, uid_t Owner) {
  ASSERT_EQ(::symlink(Text.c_str(), Path.c_str()), 0) << Path;
  ASSERT_EQ(::fchownat(AT_FDCWD, Path.c_str(), Owner, Owner, AT_SYMLINK_NOFOLLOW), 0) << Path;
}

// Every regular file under Folder with its contents and every link with its text: a write that
// went astray, or a draft left behind, shows as a difference.
std::map<std::string, std::string> Snapshot(const std::string& Folder) {
  std::map<std::string, std::string> Entries;
  for (const auto& Entry : std::filesystem::recursive_directory_iterator(Folder)) {
    const std::string Path = Entry.path().string().substr(Folder.size() + 1);
    if (Entry.is_symlink())
      Entries[Path] = "-> " + std::filesystem::read_symlink(Entry.path()).string();
    else if (Entry.is_regular_file())
      Entries[Path] = ReadFileBytes(Entry.path().string());
  }
  return Entries;
}

class AtomicFileLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "folders and links of other users need root to make";
  }
};

TEST_F(AtomicFileLinks, LinkInAFolderOthersMayWriteIsFollowedOnlyWhenItsOwnerIsTrusted) {
  const struct {
    const char* Why;
    mode_t FolderMode;
    TOwner LinkOwner;
    bool Followed;
  } Cases[] = {
      {"sticky world-writable folder, the caller's link", 01777, TOwner::kCaller, true},
      {"sticky world-writable folder, its owner's link", 01777, TOwner::kFolderOwner, true},
      {"sticky world-writable folder, a stranger's link", 01777, TOwner::kStranger, false},
      {"group-writable folder, the caller's link", 0775, TOwner::kCaller, true},
      {"group-writable folder, its owner's link", 0775, TOwner::kFolderOwner, true},
      {"group-writable folder, a stranger's link", 0775, TOwner::kStranger, false},
      {"world-writable folder without the sticky bit, a stranger's link", 0757, TOwner::kStranger,
       false},
      {"folder only its owner writes, a stranger's link", 0755, TOwner::kStranger, true},
      {"folder only its owner writes, its owner's link", 0755, TOwner::kFolderOwner, true},
  };
  for (const auto& Case : Cases) {
    for (const bool Dangling : {false, true}) {
      SCOPED_TRACE(std::string(Case.Why) + (Dangling ? ", dangling" : ", to a file"));
      TTempDir Dir;
      const std::string Shared = Dir / "shared", Target = Dir / "target.ini";
      MakeFolder(Shared, FolderOwner, Case.FolderMode);
      if (!Dangling) WriteFileBytes(Target, "old");
      MakeLink(Target, Shared + "/VYX.INI", IdOf(Case.LinkOwner));
      auto Expected = Snapshot(Dir.Path());
      if (Case.Followed) Expected["target.ini"] = "new";

      EXPECT_EQ(ReplaceFileContents(Shared + "/VYX.INI", "new"),
                Case.Followed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
      EXPECT_EQ(Snapshot(Dir.Path()), Expected);
    }
  }
}

TEST_F(AtomicFileLinks, EveryLinkOnTheWayIsJudgedInTheFolderThatHoldsIt) {
  struct TLink {
    const char* Path;
    const char* Text;
    TOwner Owner;
  };
  const struct {
    const char* Why;
    std::vector<TLink> Links;
    const char* Write;
    TSysError Code;
    const char* Written;  // the file that gets the new contents
  } Cases[] = {
      {"a private folder's link on to a stranger's link in a shared folder",
       {{"private/VYX.INI", "../shared/VYX.INI", TOwner::kCaller},
        {"shared/VYX.INI", "../target.ini", TOwner::kStranger}},
       "private/VYX.INI",
       ERROR_ACCESS_DENIED,
       nullptr},
      {"a shared folder owner's link on to a stranger's link in a private folder",
       {{"shared/VYX.INI", "../private/next", TOwner::kFolderOwner},
        {"private/next", "../target.ini", TOwner::kStranger}},
       "shared/VYX.INI",
       ERROR_SUCCESS,
       "target.ini"},
      {"a stranger's link in the shared folder that a folder link leads to",
       {{"private/in", "../shared", TOwner::kCaller},
        {"shared/VYX.INI", "../target.ini", TOwner::kStranger}},
       "private/in/VYX.INI",
       ERROR_ACCESS_DENIED,
       nullptr},
      {"a stranger's folder link in a shared folder, to a private folder",
       {{"shared/sub", "../private", TOwner::kStranger}},
       "shared/sub/VYX.INI",
       ERROR_ACCESS_DENIED,
       nullptr},
      {"a relative link goes on from the folder that holds it, not from the path written",
       {{"private/in", "../shared/deep", TOwner::kCaller},
        {"shared/deep/VYX.INI", "../target.ini", TOwner::kCaller}},
       "private/in/VYX.INI",
       ERROR_SUCCESS,
       "shared/target.ini"},
      {"a link to itself",
       {{"private/VYX.INI", "VYX.INI", TOwner::kCaller}},
       "private/VYX.INI",
       SysErrorFromErrno(ELOOP),
       nullptr},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    TTempDir Dir;
    MakeFolder(Dir / "private", ::geteuid(), 0755);
    MakeFolder(Dir / "shared", FolderOwner, 0775);
    MakeFolder(Dir / "shared/deep", ::geteuid(), 0755);
    // Where a lexical reading of the links would write instead.
    for (const char* File : {"target.ini", "private/target.ini", "shared/target.ini"})
      WriteFileBytes(Dir / File, "old");
    for (const TLink& Link : Case.Links) MakeLink(Link.Text, Dir / Link.Path, IdOf(Link.Owner));
    auto Expected = Snapshot(Dir.Path());
    if (Case.Written != nullptr) Expected[Case.Written] = "new";

    EXPECT_EQ(ReplaceFileContents(Dir / Case.Write, "new"), Case.Code);
    EXPECT_EQ(Snapshot(Dir.Path()), Expected);
  }
}

// The unprivileged id a child process takes to write as a user who is not root.
constexpr uid_t User = Stranger;
// A group that users share a folder through.
constexpr gid_t SharingGroup = 4444;

// Drops to Uid, with the group of the same number and, when given, Extra; empty text on success.
std::string BecomeUser(uid_t Uid = User, gid_t Extra = 0) {
  const int Count = Extra != 0 ? 1 : 0;
  if (::setgroups(Count, &Extra) != 0 || ::setgid(Uid) != 0 || ::setuid(Uid) != 0)
    return std::string("cannot drop privileges: ") + std::strerror(errno);
  return {};
}

TEST(AtomicFileRights, FileTheCallerMayNotWriteIsRefusedByteForByteWhateverTheFolderAllows) {
  if (::geteuid() != 0) GTEST_SKIP() << "taking another user's id needs root";
  enum class TFileOwner { kUser, kRoot, kRootWithUsersGroup };
  const struct {
    const char* Why;
    mode_t FolderMode;  // the folder is the user's
    TFileOwner Owner;
    mode_t FileMode;
    TSysError Code;
  } Cases[] = {
      {"the user's read-only file", 0755, TFileOwner::kUser, 0444, ERROR_ACCESS_DENIED},
      {"root's file only root writes", 0755, TFileOwner::kRoot, 0644, ERROR_ACCESS_DENIED},
      {"the user's read-only file in a folder that takes no new file", 0555, TFileOwner::kUser,
       0444, ERROR_ACCESS_DENIED},
      {"the user's writable file", 0755, TFileOwner::kUser, 0644, ERROR_SUCCESS},
      {"a file the user's group may write", 0755, TFileOwner::kRootWithUsersGroup, 0664,
       ERROR_SUCCESS},
      {"the user's writable file in a folder that takes no new file (in place)", 0555,
       TFileOwner::kUser, 0644, ERROR_SUCCESS},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    TTempDir Dir;
    ASSERT_EQ(::chmod(Dir.Path().c_str(), 0755), 0);  // for the user to reach the folder
    const std::string Folder = Dir / "vyx", File = Folder + "/VYX.INI";
    ASSERT_EQ(::mkdir(Folder.c_str(), 0755), 0);
    ASSERT_EQ(::chown(Folder.c_str(), User, User), 0);
    WriteFileBytes(File, "[VYX]\r\nPort=COM3\r\n");
    const uid_t FileUid = Case.Owner == TFileOwner::kUser ? User : 0;
    const gid_t FileGid = Case.Owner == TFileOwner::kRoot ? 0 : User;
    ASSERT_EQ(::chown(File.c_str(), FileUid, FileGid), 0);
    ASSERT_EQ(::chmod(File.c_str(), Case.FileMode), 0);
    ASSERT_EQ(::chmod(Folder.c_str(), Case.FolderMode), 0);
    struct stat Before {};
    ASSERT_EQ(::stat(File.c_str(), &Before), 0);

    EXPECT_EQ(fakes::RunBounded([&]() -> std::string {
                if (std::string Error = BecomeUser(); !Error.empty()) return Error;
                const TSysError Code = ReplaceFileContents(File, "[VYX]\r\nPort=COM4\r\n");
                if (Code != Case.Code) return "the write gave code " + std::to_string(Code);
                return {};
              }),
              "");
    struct stat After {};
    ASSERT_EQ(::stat(File.c_str(), &After), 0);
    EXPECT_EQ(After.st_mode, Before.st_mode);
    if (Case.Code == ERROR_SUCCESS) {
      EXPECT_EQ(ReadFileBytes(File), "[VYX]\r\nPort=COM4\r\n");
    } else {
      EXPECT_EQ(ReadFileBytes(File), "[VYX]\r\nPort=COM3\r\n");
      EXPECT_EQ(After.st_ino, Before.st_ino) << "the file was replaced";
      EXPECT_EQ(After.st_uid, Before.st_uid) << "the file changed hands";
      EXPECT_EQ(Snapshot(Folder).size(), 1u) << "a draft was left behind";
    }
    ASSERT_EQ(::chmod(Folder.c_str(), 0755), 0);  // for the temporary folder's removal
  }
}

TEST(AtomicFileRights, ReadOnlyIniFileFailsTheWriteWithAccessDenied) {
  if (::geteuid() != 0) GTEST_SKIP() << "taking another user's id needs root";
  TTempDir Dir;
  ASSERT_EQ(::chmod(Dir.Path().c_str(), 0755), 0);
  const std::string Folder = Dir / "vyx", File = Folder + "/VYX.INI";
  ASSERT_EQ(::mkdir(Folder.c_str(), 0755), 0);
  ASSERT_EQ(::chown(Folder.c_str(), User, User), 0);
  const std::string Locked = "[VYX]\nPort=COM3\nBaudRate=9600\n";
  WriteFileBytes(File, Locked);
  ASSERT_EQ(::chown(File.c_str(), User, User), 0);
  ASSERT_EQ(::chmod(File.c_str(), 0444), 0);

  EXPECT_EQ(fakes::RunBounded([&]() -> std::string {
              if (std::string Error = BecomeUser(); !Error.empty()) return Error;
              try {
                TIniFile(File).WriteString("VYX", "Port", "COM5");
              } catch (const EIniFileException& E) {
                if (E.Code() == ERROR_ACCESS_DENIED) return {};
                return "failed with code " + std::to_string(E.Code());
              }
              return "the write succeeded";
            }),
            "");
  EXPECT_EQ(ReadFileBytes(File), Locked);
}

// A folder and its file that the members of a group share: whoever writes, the file keeps its
// group and mode, so the next member may still write it.
TEST(AtomicFileRights, FileSharedThroughItsGroupStaysWritableForEveryMember) {
  if (::geteuid() != 0) GTEST_SKIP() << "taking other users' ids needs root";
  TTempDir Dir;
  ASSERT_EQ(::chmod(Dir.Path().c_str(), 0755), 0);
  const std::string Folder = Dir / "vyx", File = Folder + "/VYX.INI";
  MakeFolder(Folder, 0, 0775);
  ASSERT_EQ(::chown(Folder.c_str(), 0, SharingGroup), 0);
  WriteFileBytes(File, "[VYX]\nPort=COM3\n");
  ASSERT_EQ(::chown(File.c_str(), 0, SharingGroup), 0);
  ASSERT_EQ(::chmod(File.c_str(), 0664), 0);
  for (const uid_t Member : {Stranger, FolderOwner}) {
    SCOPED_TRACE("user " + std::to_string(Member));
    const std::string Contents = "[VYX]\nPort=COM" + std::to_string(Member) + "\n";
    EXPECT_EQ(fakes::RunBounded([&]() -> std::string {
                if (std::string Error = BecomeUser(Member, SharingGroup); !Error.empty())
                  return Error;
                const TSysError Code = ReplaceFileContents(File, Contents);
                return Code == ERROR_SUCCESS ? "" : "the write gave code " + std::to_string(Code);
              }),
              "");
    EXPECT_EQ(ReadFileBytes(File), Contents);
    struct stat Info {};
    ASSERT_EQ(::stat(File.c_str(), &Info), 0);
    EXPECT_EQ(Info.st_gid, SharingGroup);
    EXPECT_EQ(Info.st_mode & 07777, 0664u);
  }
}

TEST(AtomicFileRights, RootStillWritesAReadOnlyFileKeepingItsMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "root's rights are what this case shows";
  TTempDir Dir;
  const std::string File = Dir / "VYX.INI";
  WriteFileBytes(File, "old");
  ASSERT_EQ(::chmod(File.c_str(), 0444), 0);
  EXPECT_EQ(ReplaceFileContents(File, "new"), ERROR_SUCCESS);
  EXPECT_EQ(ReadFileBytes(File), "new");
  struct stat Info {};
  ASSERT_EQ(::stat(File.c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 07777, 0444u);
}

// A settings file that is a terminal or a FIFO is refused without being opened: opening a serial
// port raises its modem lines, and a FIFO nobody writes would block.
TEST(AtomicFileReads, ReadOpensNothingButARegularFile) {
  TTempDir Dir;
  fakes::TPtyPair Pty;
  const std::string Pending = "pending\n";
  ASSERT_EQ(::write(Pty.Master(), Pending.data(), Pending.size()),
            static_cast<ssize_t>(Pending.size()));
  pollfd Ready{Pty.Slave(), POLLIN, 0};
  ASSERT_EQ(::poll(&Ready, 1, 5000), 1) << "the bytes did not reach the port side";
  const std::string Fifo = Dir / "fifo";
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(Pty.SlavePath(), Dir / "VYX.INI");

  const struct {
    const char* Why;
    std::string Path;
    std::string Behind;  // what must not be opened
  } Cases[] = {
      {"a link to a terminal with input pending", Dir / "VYX.INI", Pty.SlavePath()},
      {"a FIFO nobody writes", Fifo, Fifo},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    fakes::TOpenWatch Watch(Case.Behind);
    EXPECT_EQ(fakes::RunBounded([&]() -> std::string {
                std::string Contents;
                bool Missing = true;
                const TSysError Code = ReadFileContents(Case.Path, Contents, Missing);
                if (Code != ERROR_ACCESS_DENIED || Missing)
                  return "the read gave code " + std::to_string(Code);
                return {};
              }),
              "");
    EXPECT_FALSE(Watch.Opened());
  }
  int Queued = 0;
  ASSERT_EQ(::ioctl(Pty.Slave(), FIONREAD, &Queued), 0);
  EXPECT_EQ(Queued, static_cast<int>(Pending.size())) << "the terminal's input was consumed";
}

}  // namespace
}  // namespace platform::posix
