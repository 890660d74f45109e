// The test environment on Windows: environment overrides, the scratch registry, removing folders.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "tests/fakes/test_support.h"

#include "platform/win32/windows_api.h"

namespace test_support {

TScopedEnv::TScopedEnv(std::string Name, std::optional<std::string> Value)
    : FName(std::move(Name)) {
  if (const char* Old = std::getenv(FName.c_str())) FOld = Old;
  // An empty value to _putenv_s removes the variable.
  ::_putenv_s(FName.c_str(), Value ? Value->c_str() : "");
}

TScopedEnv::~TScopedEnv() {
  ::_putenv_s(FName.c_str(), FOld ? FOld->c_str() : "");
}

// Nothing to hold: the key's name is enough to remove it.
struct TScratchRegistry::TPlace {};

TScratchRegistry::TScratchRegistry() {
  std::random_device Seed;
  FScratch = "Software\\VYX-test-" + std::to_string(Seed()) + std::to_string(Seed());
}

TScratchRegistry::~TScratchRegistry() {
  // The program's registry object sees the 32-bit view of HKEY_LOCAL_MACHINE\Software.
  const std::string Name = FScratch.substr(FScratch.find('\\') + 1);
  for (::HKEY Root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    ::HKEY Software = nullptr;
    if (::RegOpenKeyExA(Root, "Software", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &Software) ==
        ERROR_SUCCESS) {
      ::RegDeleteTreeA(Software, Name.c_str());
      ::RegDeleteKeyExA(Software, Name.c_str(), KEY_WOW64_32KEY, 0);
      ::RegCloseKey(Software);
    }
  }
}

namespace {

// Folder is a full path with the \\?\ prefix, which lifts MAX_PATH, where the C runtime's folder
// listing (and so std::filesystem::remove_all) stops.
void RemoveLongTree(const std::wstring& Folder) {
  WIN32_FIND_DATAW Found;
  const HANDLE Search = ::FindFirstFileW((Folder + L"\\*").c_str(), &Found);
  if (Search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring Name = Found.cFileName;
      if (Name == L"." || Name == L"..") continue;
      const std::wstring Path = Folder + L"\\" + Name;
      if ((Found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::SetFileAttributesW(Path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(Path.c_str());
      } else if ((Found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        ::RemoveDirectoryW(Path.c_str());  // a link: not what it links to
      } else {
        RemoveLongTree(Path);
      }
    } while (::FindNextFileW(Search, &Found));
    ::FindClose(Search);
  }
  ::RemoveDirectoryW(Folder.c_str());
}

}  // namespace

void RemoveTree(const std::string& Path) {
  std::error_code Failed;
  const std::filesystem::path Full = std::filesystem::absolute(PathOf(Path), Failed);
  if (!Failed) RemoveLongTree(L"\\\\?\\" + Full.lexically_normal().make_preferred().wstring());
}

}  // namespace test_support
