// Where DLLs come from once the program has restricted the search. This suite starts as the program
// does: its first statement, before any case, is the program's, so that every case (the port
// list's among them, and tests/wine/dll_search_test.sh, which plants DLLs beside this suite) runs
// as it runs in the program.
#include "platform/win32/dll_search_win32.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/fakes/test_support.h"

#include "platform/win32/windows_api.h"

namespace {

const bool StartedAsTheProgram = platform::win32::LoadDllsFromTheSystemFolderOnly();

// Makes a folder the current one for its lifetime.
class TCurrentFolder {
 public:
  explicit TCurrentFolder(const std::wstring& Folder) {
    const DWORD Length = ::GetCurrentDirectoryW(MAX_PATH, FOld);
    FChanged = Length > 0 && Length < MAX_PATH && ::SetCurrentDirectoryW(Folder.c_str());
  }
  TCurrentFolder(const TCurrentFolder&) = delete;
  TCurrentFolder& operator=(const TCurrentFolder&) = delete;
  ~TCurrentFolder() {
    if (FChanged) ::SetCurrentDirectoryW(FOld);
  }
  bool Changed() const { return FChanged; }

 private:
  wchar_t FOld[MAX_PATH] = {};
  bool FChanged = false;
};

// A real DLL, a copy of one of the system's under a name that no system folder holds, lies in the
// current folder, where the usual search order would find it by name: after the program's first
// statement it is found only by its full path.
TEST(DllSearchWin32Test, ADllInTheCurrentFolderIsLoadedOnlyByItsFullPath) {
  ASSERT_TRUE(platform::win32::DllSearchFlagsAvailable());
  ASSERT_TRUE(StartedAsTheProgram) << "SetDefaultDllDirectories failed";

  test_support::TTempDir Dir;
  const std::wstring Folder =
      std::filesystem::absolute(test_support::PathOf(Dir.Path())).make_preferred().wstring();
  const std::wstring Probe = Folder + L"\\vyx_probe.dll";
  wchar_t System[MAX_PATH];
  const UINT Length = ::GetSystemDirectoryW(System, MAX_PATH);
  ASSERT_TRUE(Length > 0 && Length < MAX_PATH);
  ASSERT_TRUE(
      ::CopyFileW((std::wstring(System, Length) + L"\\msimg32.dll").c_str(), Probe.c_str(), FALSE))
      << ::GetLastError();

  {
    const TCurrentFolder Current(Folder);
    ASSERT_TRUE(Current.Changed());
    ::SetLastError(ERROR_SUCCESS);
    const HMODULE ByName = ::LoadLibraryW(L"vyx_probe.dll");
    EXPECT_EQ(ByName, nullptr) << "found by name in the current folder";
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    if (ByName != nullptr) ::FreeLibrary(ByName);
  }
  // The file itself loads: only its place kept it out.
  const HMODULE ByPath = ::LoadLibraryW(Probe.c_str());
  EXPECT_NE(ByPath, nullptr) << ::GetLastError();
  if (ByPath != nullptr) ::FreeLibrary(ByPath);
}

}  // namespace
