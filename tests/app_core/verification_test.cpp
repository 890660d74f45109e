// The verification command without a window, on the scripted device, with VYX registered in the
// registry and its settings file in a temporary folder: what reaches the device and when, what the
// user is told and whether the port is still held at that moment, and which failures reach the
// error box. The same suite runs on every system.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/form_design.h"
#include "app/messages.h"
#include "app/verification.h"
#include "comport/CPort.h"
#include "comport_controls/com_select.h"
#include "platform/component.h"
#include "platform/registry.h"
#include "tests/fakes/scripted_serial.h"
#include "tests/fakes/test_support.h"
#include "tests/fakes/vyx_install_key.h"

namespace {

using app::TMsgDlgType;
using fakes::TSerialCall;

struct TShown {
  TMsgDlgType Kind;
  std::string Text;
  bool PortHeld;  // the device was still open while the user read the message
};

// A settings file whose every basic value differs from both the design and the picks below.
const std::string FileBefore =
    "[VYX]\nPort=COM9\nBaudRate=300\nStopBits=2\nDataBits=7\nParity=Even\nFlowControl=None\n";

// The file's lines, whatever line ends the system's profile functions write.
std::string Lines(std::string Bytes) {
  std::erase(Bytes, '\r');
  return Bytes;
}

class VerificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Key.Existed()) GTEST_SKIP() << "VYX is registered on this machine; its key is left alone";
    VYX = app::CreateVYX(&Owner);
    // The window's five selectors, bound to VYX, with the design's values chosen.
    for (std::size_t Index = 0; Index < Selectors.size(); ++Index) {
      Selectors[Index].BindProperty(app::SelectorDesigns[Index].Kind);
      Selectors[Index].ChooseText(app::SelectorDesigns[Index].Text);
      Selectors[Index].SetComPort(VYX);
    }
  }

  void Pick(std::array<const char*, 5> Texts) {
    for (std::size_t Index = 0; Index < Selectors.size(); ++Index)
      Selectors[Index].ChooseText(Texts[Index]);
  }
  std::string Ini() const { return Install.Path() + "/VYX.INI"; }
  void Run(const std::string& Choice = "COM3") {
    app::RunVerification(
        *VYX, Choice, {&Selectors[0], &Selectors[1], &Selectors[2], &Selectors[3], &Selectors[4]},
        [this](TMsgDlgType Kind, const std::string& Text) {
          Shown.push_back({Kind, Text, Device.OpenHandleCount() > 0});
        });
  }
  void ExpectOnly(TMsgDlgType Kind, const std::string& Text) {
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0].Kind, Kind);
    EXPECT_EQ(Shown[0].Text, Text);
    EXPECT_FALSE(Shown[0].PortHeld) << "the port was still held while the user read the message";
  }
  std::vector<TSerialCall> CallsAfterOpening() const {
    std::vector<TSerialCall> Calls = Device.Calls();
    // The opening's own application ends with its timeouts.
    for (std::size_t Index = 0; Index < Calls.size(); ++Index)
      if (Calls[Index].Name == "SetCommTimeouts")
        return std::vector<TSerialCall>(Calls.begin() + static_cast<long>(Index) + 1, Calls.end());
    return {};
  }

  test_support::TScratchRegistry Scratch;  // on POSIX the hives go to a temporary folder
  fakes::TVYXInstallKey Key;
  test_support::TTempDir Install;
  test_support::TExceptionRecorder Hook;  // the monitor's failures, which have no caller
  fakes::TScriptedSerial Device;
  platform::TScopedSerialApi UseDevice{Device};
  platform::TComponent Owner{nullptr};
  cport::TComPort* VYX = nullptr;
  std::array<cport::TComSelect, 5> Selectors;
  std::vector<TShown> Shown;
};

TEST_F(VerificationTest, PicksReachTheOpenDeviceInOneApplicationBeforeItCloses) {
  Key.Register(Install.Path());
  test_support::WriteFileBytes(Ini(), FileBefore);
  Pick({"57600", "6", "1.5", "Odd", "Software"});
  Run("COM4");
  ExpectOnly(TMsgDlgType::mtInformation, app::VerifiedText);

  const std::vector<TSerialCall> All = Device.Calls();
  ASSERT_FALSE(All.empty());
  EXPECT_EQ(All[0].Name, "CreateFileA");
  EXPECT_EQ(All[0].FileName, "\\\\.\\COM4");
  // The opening applies the file's values.
  const auto OpeningState = std::find_if(
      All.begin(), All.end(), [](const TSerialCall& Call) { return Call.Name == "SetCommState"; });
  ASSERT_NE(OpeningState, All.end());
  EXPECT_EQ(OpeningState->Dcb.BaudRate, 300u);

  // Then the picks, once, as one application of every group, before the port closes.
  std::vector<std::string> Applied;
  std::vector<TSerialCall> States;
  bool Closing = false;
  for (const TSerialCall& Call : CallsAfterOpening()) {
    if (Call.Name == "PurgeComm" || Call.Name == "CloseHandle") Closing = true;
    if (Call.Name != "SetupComm" && Call.Name != "SetCommState" && Call.Name != "SetCommTimeouts")
      continue;
    EXPECT_FALSE(Closing) << Call.Name << " after the closing began";
    Applied.push_back(Call.Name);
    if (Call.Name == "SetCommState") States.push_back(Call);
  }
  EXPECT_EQ(Applied, (std::vector<std::string>{"SetupComm", "SetCommState", "SetCommTimeouts"}));
  EXPECT_EQ(All.back().Name, "CloseHandle");
  ASSERT_EQ(States.size(), 1u);
  const platform::DCB& Dcb = States[0].Dcb;
  EXPECT_EQ(Dcb.BaudRate, 57600u);
  EXPECT_EQ(Dcb.ByteSize, 6);
  EXPECT_EQ(Dcb.StopBits, 1);  // one and a half
  EXPECT_EQ(Dcb.Parity, 1);    // odd
  EXPECT_EQ(Dcb.fOutX, 1u);
  EXPECT_EQ(Dcb.fInX, 1u);
  EXPECT_EQ(Dcb.fOutxCtsFlow, 0u);
  EXPECT_EQ(Device.OpenHandleCount(), 0);

  EXPECT_EQ(Lines(test_support::ReadFileBytes(Ini())),
            "[VYX]\nPort=COM4\nBaudRate=57600\nStopBits=1.5\nDataBits=6\nParity=Odd\n"
            "FlowControl=Software\n");
}

// A folder name outside every single-byte code page, given with the backslashes of a Windows
// path: the settings are read from and written into that very folder.
TEST_F(VerificationTest, InstallationFolderWithGreekAndJapaneseLettersIsVerifiedAndWritten) {
  const std::string Folder = "Ελληνικά 日本語";
  std::filesystem::create_directory(test_support::PathOf(Install / Folder));
  const std::string Settings = Install / Folder + "/VYX.INI";
  test_support::WriteFileBytes(Settings, "[Other]\nA=1\n" + FileBefore);
  Key.Register(Install.Path() + "\\" + Folder);
  Run("COM6");
  ExpectOnly(TMsgDlgType::mtInformation, app::VerifiedText);
  // The file's values reached the device: the file was read.
  const std::vector<TSerialCall> All = Device.Calls();
  const auto OpeningState = std::find_if(
      All.begin(), All.end(), [](const TSerialCall& Call) { return Call.Name == "SetCommState"; });
  ASSERT_NE(OpeningState, All.end());
  EXPECT_EQ(OpeningState->Dcb.BaudRate, 300u);
  EXPECT_EQ(Device.OpenHandleCount(), 0);
  EXPECT_EQ(Lines(test_support::ReadFileBytes(Settings)),
            "[Other]\nA=1\n[VYX]\nPort=COM6\nBaudRate=115200\nStopBits=1\nDataBits=8\n"
            "Parity=None\nFlowControl=Hardware\n");
  // Nothing went to a folder of a garbled name beside it.
  std::vector<std::filesystem::path> Beside;
  for (const auto& Entry :
       std::filesystem::directory_iterator(test_support::PathOf(Install.Path())))
    Beside.push_back(Entry.path().filename());
  EXPECT_EQ(Beside, std::vector<std::filesystem::path>{test_support::PathOf(Folder)});
}

TEST_F(VerificationTest, WithoutAnInstallationFolderNothingReachesTheDevice) {
  const struct {
    const char* Case;
    bool Registered;
    std::optional<std::string> InstallDir;
  } Cases[] = {
      {"no key", false, std::nullopt},
      {"key without InstallDir", true, std::nullopt},
      {"empty InstallDir", true, ""},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Case);
    test_support::TScratchRegistry Hives;
    fakes::TVYXInstallKey Registration;
    if (Case.Registered) Registration.Register(Case.InstallDir);
    Shown.clear();
    Run();
    ExpectOnly(TMsgDlgType::mtError, app::NotInstalledText);
    EXPECT_TRUE(Device.Calls().empty());
    EXPECT_EQ(VYX->Port(), "COM1");
  }
}

TEST_F(VerificationTest, InstallDirOfAnotherTypeReachesTheCallerBeforeTheDevice) {
  Key.RegisterNumber(7);
  EXPECT_THROW_MESSAGE(Run(), platform::ERegistryException, "Invalid data type for 'InstallDir'");
  EXPECT_TRUE(Shown.empty());
  EXPECT_TRUE(Device.Calls().empty());
}

TEST_F(VerificationTest, FailedOpeningIsReportedWithThePortReleasedAndTheFileUntouched) {
  const struct {
    const char* Call;
    platform::TSysError Code;
    int Times;
  } Cases[] = {
      {"CreateFileA", 5, 1},    // held by another program
      {"SetCommState", 87, 1},  // the file's settings refused
      // After the device was opened and configured: the signals read for the opening report.
      {"GetCommModemStatus", 31, -1},
  };
  Key.Register(Install.Path());
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Call);
    test_support::WriteFileBytes(Ini(), FileBefore);
    Device.FailCall(Case.Call, Case.Code, Case.Times);
    Shown.clear();
    Run();
    Device.FailCall(Case.Call, platform::ERROR_SUCCESS, -1);
    ExpectOnly(TMsgDlgType::mtError, app::CannotOpenText);
    EXPECT_FALSE(VYX->Connected());
    EXPECT_EQ(Device.OpenHandleCount(), 0);
    EXPECT_EQ(test_support::ReadFileBytes(Ini()), FileBefore);
  }
}

TEST_F(VerificationTest, FailureAfterOpeningReachesTheErrorBoxAndFreesThePort) {
  const struct {
    const char* Call;  // fails once the port is open; empty: the file cannot be written
    std::int32_t Code;
    std::string Text;
  } Cases[] = {
      {"SetupComm", cport::peSetupComm, "SetupComm function failed (win error code: 31)"},
      {"SetCommState", cport::peSetCommState, "SetCommState function failed (win error code: 31)"},
      {"SetCommTimeouts", cport::peSetCommTimeouts, "SetCommTimeouts failed (win error code: 31)"},
      {"", cport::peStoreSettings, "Failed to store settings."},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    test_support::TScratchRegistry Hives;
    fakes::TVYXInstallKey Registration;
    Registration.Register(Install.Path() + (*Case.Call ? "" : "/missing"));
    VYX->SetOnAfterOpen([&](cport::TCustomComPort*) {
      if (*Case.Call) Device.FailCall(Case.Call, platform::ERROR_GEN_FAILURE);
    });
    Shown.clear();
    std::optional<std::int32_t> Code;
    std::string Text;
    try {
      Run();
    } catch (const cport::EComPort& Failure) {
      Code = Failure.PortErrorCode();
      Text = app::ErrorBoxText(Failure.what());
    }
    EXPECT_EQ(Code, Case.Code);
    EXPECT_EQ(Text, Case.Text);
    EXPECT_TRUE(Shown.empty());
    EXPECT_FALSE(VYX->Connected());
    EXPECT_EQ(Device.OpenHandleCount(), 0);
    EXPECT_FALSE(test_support::FileExists(Ini()));
  }
}

TEST_F(VerificationTest, InstallationGoneWhileThePortWasOpenIsReportedWithThePortReleased) {
  Key.Register(Install.Path());
  VYX->SetOnAfterOpen([&](cport::TCustomComPort*) { Key.Register(""); });
  Run();
  ExpectOnly(TMsgDlgType::mtError, app::NotInstalledText);
  EXPECT_EQ(Device.OpenHandleCount(), 0);
  EXPECT_FALSE(test_support::FileExists(Ini()));
}

}  // namespace
