// The port list from the print spooler.
#include "platform/port_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {
// Named before <windows.h>, whose macro of the same name would hide it.
constexpr platform::TSysError Success = platform::ERROR_SUCCESS;
}  // namespace

// Last: it brings in <windows.h>.
#include "platform/win32/windows_api.h"

namespace {

TEST(PortListWin32Test, NamesEndInAColonAndAreAppended) {
  std::vector<std::string> Names = {"kept"};
  ASSERT_EQ(platform::EnumPorts(Names), Success);
  ASSERT_FALSE(Names.empty());
  EXPECT_EQ(Names.front(), "kept");
  for (std::size_t I = 1; I < Names.size(); ++I) {
    EXPECT_GT(Names[I].size(), 1u) << Names[I];
    EXPECT_EQ(Names[I].back(), ':') << Names[I];
  }
  // The same system gives the same list in the same order.
  std::vector<std::string> Again = {"kept"};
  ASSERT_EQ(platform::EnumPorts(Again), Success);
  EXPECT_EQ(Again, Names);
}

// The libraries that a loaded image imports, from its import directory, in lower case.
std::vector<std::string> ImportedLibraries(HMODULE Module) {
  const auto* Base = reinterpret_cast<const BYTE*>(Module);
  const auto* Dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(Base);
  const auto* Nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(Base + Dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& Directory =
      Nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  std::vector<std::string> Names;
  if (Directory.VirtualAddress == 0) return Names;
  for (const auto* Entry =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(Base + Directory.VirtualAddress);
       Entry->Name != 0; ++Entry) {
    std::string Name(reinterpret_cast<const char*>(Base + Entry->Name));
    std::transform(Name.begin(), Name.end(), Name.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    Names.push_back(Name);
  }
  return Names;
}

// The folder a loaded module's file lies in.
std::wstring ModuleFolder(HMODULE Module) {
  wchar_t Path[MAX_PATH];
  const DWORD Length = ::GetModuleFileNameW(Module, Path, MAX_PATH);
  if (Length == 0 || Length >= MAX_PATH) return L"";
  const std::wstring File(Path, Length);
  return File.substr(0, File.find_last_of(L'\\'));
}

// The names of the system folder that this process's DLLs come from: System32; for a 32-bit
// program on 64-bit Windows also SysWOW64, where the system sends that program's System32.
std::vector<std::wstring> SystemFolders() {
  std::vector<std::wstring> Folders;
  wchar_t Folder[MAX_PATH];
  UINT Length = ::GetSystemDirectoryW(Folder, MAX_PATH);
  if (Length > 0 && Length < MAX_PATH) Folders.emplace_back(Folder, Length);
  BOOL Wow64 = FALSE;
  if (::IsWow64Process(::GetCurrentProcess(), &Wow64) && Wow64) {
    Length = ::GetSystemWow64DirectoryW(Folder, MAX_PATH);
    if (Length > 0 && Length < MAX_PATH) Folders.emplace_back(Folder, Length);
  }
  return Folders;
}

bool SameFolder(const std::wstring& A, const std::wstring& B) {
  return ::CompareStringOrdinal(A.c_str(), static_cast<int>(A.size()), B.c_str(),
                                static_cast<int>(B.size()), TRUE) == CSTR_EQUAL;
}

// A program that links the port list does not load the spooler with itself: under Wine that
// would bring the CUPS client and its libraries into every start. The first listing loads it from
// the system folder, whatever lies beside the program.
TEST(PortListWin32Test, SpoolerIsLoadedByTheFirstListingFromTheSystemFolder) {
  const std::vector<std::string> Imported = ImportedLibraries(::GetModuleHandleW(nullptr));
  ASSERT_THAT(Imported, testing::Contains("kernel32.dll")) << "the import directory was not read";
  EXPECT_THAT(Imported, testing::Not(testing::Contains("winspool.drv")));

  std::vector<std::string> Names;
  ASSERT_EQ(platform::EnumPorts(Names), Success);
  const HMODULE Spooler = ::GetModuleHandleW(L"winspool.drv");
  ASSERT_NE(Spooler, nullptr);
  const std::wstring Folder = ModuleFolder(Spooler);
  const std::vector<std::wstring> System = SystemFolders();
  ASSERT_FALSE(System.empty());
  EXPECT_TRUE(std::any_of(System.begin(), System.end(),
                          [&](const std::wstring& Name) { return SameFolder(Folder, Name); }))
      << "winspool.drv came from " << testing::PrintToString(Folder);
}

}  // namespace
