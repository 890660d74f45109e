// The program's version information and manifest, linked into this suite from the same resource
// script and read back as Windows reads them. Both carry the project's version, VYX_VERSION_QUAD
// ("1.0.0.0" for the project's 1.0), given by the build.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/windows_api.h"

namespace {

// The project's version as the two 32-bit halves of a VS_FIXEDFILEINFO version.
struct TVersionWords {
  DWORD MS = 0;
  DWORD LS = 0;
};
TVersionWords ProjectVersionWords() {
  unsigned Parts[4] = {};
  EXPECT_EQ(
      std::sscanf(VYX_VERSION_QUAD, "%u.%u.%u.%u", &Parts[0], &Parts[1], &Parts[2], &Parts[3]), 4);
  return {(Parts[0] << 16) | Parts[1], (Parts[2] << 16) | Parts[3]};
}

std::string Manifest() {
  const HRSRC Found = ::FindResourceA(nullptr, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  if (Found == nullptr) return {};
  const HGLOBAL Loaded = ::LoadResource(nullptr, Found);
  return std::string(static_cast<const char*>(::LockResource(Loaded)),
                     ::SizeofResource(nullptr, Found));
}

TEST(ResourcesWin32Test, ManifestAsksForCommonControlsAndDpiAwarenessButNoExecutionLevel) {
  const std::string Text = Manifest();
  ASSERT_FALSE(Text.empty()) << "no manifest resource";
  EXPECT_NE(Text.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string::npos);
  EXPECT_NE(Text.find(">PerMonitorV2<"), std::string::npos);
  EXPECT_NE(Text.find(">true/pm<"), std::string::npos);
  // An execution level would end the redirection of a standard user's writes.
  EXPECT_EQ(Text.find("requestedExecutionLevel"), std::string::npos);
  EXPECT_EQ(Text.find("trustInfo"), std::string::npos);
  // The program's own assembly carries the project's version.
  EXPECT_NE(Text.find(std::string("name=\"VYX.vyx_darodi\" version=\"") + VYX_VERSION_QUAD + "\""),
            std::string::npos)
      << Text;
}

TEST(ResourcesWin32Test, VersionInformationNamesTheProgramWithTheProjectVersion) {
  char Path[MAX_PATH] = {};
  ASSERT_GT(::GetModuleFileNameA(nullptr, Path, MAX_PATH), 0u);
  DWORD Ignored = 0;
  const DWORD Size = ::GetFileVersionInfoSizeA(Path, &Ignored);
  ASSERT_GT(Size, 0u);
  std::vector<char> Info(Size);
  ASSERT_TRUE(::GetFileVersionInfoA(Path, 0, Size, Info.data()));

  VS_FIXEDFILEINFO* Fixed = nullptr;
  UINT Length = 0;
  ASSERT_TRUE(::VerQueryValueA(Info.data(), "\\", reinterpret_cast<void**>(&Fixed), &Length));
  const TVersionWords Version = ProjectVersionWords();
  EXPECT_EQ(Fixed->dwFileVersionMS, Version.MS);
  EXPECT_EQ(Fixed->dwFileVersionLS, Version.LS);
  EXPECT_EQ(Fixed->dwProductVersionMS, Version.MS);
  EXPECT_EQ(Fixed->dwProductVersionLS, Version.LS);
  EXPECT_EQ(Fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  const struct {
    const char* Name;
    const char* Value;
  } Strings[] = {
      {"FileDescription", "USB Manager for VYX"}, {"ProductName", "USB Manager for VYX"},
      {"OriginalFilename", "vyx_darodi.exe"},     {"FileVersion", VYX_VERSION_QUAD},
      {"ProductVersion", VYX_VERSION_QUAD},
  };
  for (const auto& String : Strings) {
    char* Value = nullptr;
    const std::string Query = std::string("\\StringFileInfo\\041004E4\\") + String.Name;
    ASSERT_TRUE(
        ::VerQueryValueA(Info.data(), Query.c_str(), reinterpret_cast<void**>(&Value), &Length))
        << String.Name;
    EXPECT_STREQ(Value, String.Value) << String.Name;
  }
}

}  // namespace
