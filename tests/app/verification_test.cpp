// The Verifica command end to end on the real window: a registry hive and VYX.INI in temporary
// folders, the COM port mapped to a pseudo-terminal that the test made, and the messages caught
// where the command shows them.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/qt/error_box.h"
#include "app/qt/main_form.h"
#include "app/qt/message_dialog.h"
#include "platform/registry.h"
#include "tests/fakes/pty_pair.h"
#include "tests/fakes/scripted_serial.h"
#include "tests/fakes/test_support.h"

namespace {

using test_support::FileExists;
using test_support::ReadFileBytes;
using test_support::WriteFileBytes;

// Shown as an error when the registry gives no usable installation folder; all three registration
// rows below expect exactly this text.
const std::string NotInstalled = "VYX non è installato correttamente su questa macchina.";
// The two sentences are joined by a carriage return rather than a newline, and the comparison is
// exact, so that separator must match byte for byte.
const std::string CannotOpen =
    "Impossibile aprire la porta COM selezionata.\rControllare che esista o che non sia già in "
    "uso.";
const std::string Verified = "Impostazioni verificate con successo.";

// The file a first run writes with the window's design values and COM3.
const std::string DesignSection =
    "[VYX]\nPort=COM3\nBaudRate=115200\nStopBits=1\nDataBits=8\nParity=None\n"
    "FlowControl=Hardware\n";

// A machine of its own: COM3 to COM6 on pseudo-terminals, and VYX registered (or not) with an
// installation folder.
class TWorld {
 public:
  // FUserHive points XDG_CONFIG_HOME at FUserFolder for as long as the world lives. Its
  // initializer reads FUserFolder's path, so FUserFolder must stay declared above it.
  TWorld() : FUserHive("XDG_CONFIG_HOME", FUserFolder.Path()) {
    // COM3 to COM6 each get one pseudo-terminal, in that order, so DevicePath(0) is COM3, the port
    // the window's design choice opens.
    for (const char* Com : {"COM3", "COM4", "COM5", "COM6"}) {
      // Each pair is held by a unique_ptr, so the slave path that DevicePath returns stays valid
      // while the vector grows.
      FPtys.push_back(std::make_unique<fakes::TPtyPair>());
      FHive.Map(Com, FPtys.back()->SlavePath());
    }
  }
  // Writes the VYX key, with InstallDir when given.
  void Register(const std::optional<std::string>& InstallDir) {
    platform::TRegistry Registry;
    Registry.SetRootKey(platform::HKEY_LOCAL_MACHINE);
    // Passing true lets OpenKey create the key. A failed QVERIFY returns only from this helper,
    // and the calling test then goes on without a key.
    QVERIFY(Registry.OpenKey("Software\\Falmoria\\VYX", true));
    // Without a value only the key is created, which is the key-without-InstallDir row.
    if (InstallDir) Registry.WriteString("InstallDir", *InstallDir);
  }
  void RegisterNumber() {
    platform::TRegistry Registry;
    Registry.SetRootKey(platform::HKEY_LOCAL_MACHINE);
    QVERIFY(Registry.OpenKey("Software\\Falmoria\\VYX", true));
    // An integer where a string is read makes the read throw; the window shows that in its error
    // box.
    Registry.WriteInteger("InstallDir", 7);
  }
  const std::string& Install() const { return FInstall.Path(); }
  std::string Ini() const { return FInstall / "VYX.INI"; }
  const std::string& DevicePath(int Index) const { return FPtys.at(Index)->SlavePath(); }

 private:
  test_support::TTempDir FUserFolder;
  test_support::TScopedEnv FUserHive;
  fakes::TComNameHive FHive;
  std::vector<std::unique_ptr<fakes::TPtyPair>> FPtys;
  // Declared last, so it is destroyed first, before the pseudo-terminals and the environment
  // setting.
  test_support::TTempDir FInstall;
};

// Everything the two presenters caught during one test function, in the order it was shown.
struct TShown {
  std::vector<std::pair<app::TMsgDlgType, std::string>> Messages;
  std::vector<std::string> ErrorBoxes;
};

}  // namespace

class TVerificationTest : public QObject {
  Q_OBJECT

 private:
  TShown FShown;
  // The presenters in place before init; cleanup puts them back, so the replacement lasts only one
  // test function.
  app::TMessagePresenter FSavedMessages;
  app::TErrorBoxPresenter FSavedErrorBox;

  // The checks right after each press rely on the command having finished when the click returns.
  void Press(TForm1& Form) { QTest::mouseClick(Form.BitBtn1, Qt::LeftButton); }

  void ExpectOnlyMessage(app::TMsgDlgType Kind, const std::string& Text) {
    QCOMPARE(FShown.ErrorBoxes, std::vector<std::string>{});
    QCOMPARE(FShown.Messages.size(), std::size_t{1});
    QVERIFY(FShown.Messages[0].first == Kind);
    QCOMPARE(FShown.Messages[0].second, Text);
  }
  void ExpectOnlyErrorBox(const std::string& Text) {
    QVERIFY(FShown.Messages.empty());
    QCOMPARE(FShown.ErrorBoxes, std::vector<std::string>{Text});
  }

 private slots:
  void init() {
    // Cleared first, so the counts each test checks include only its own presses.
    FShown = {};
    // SetMessagePresenter returns the presenter it replaces; keeping it lets cleanup restore it.
    FSavedMessages =
        app::SetMessagePresenter([this](app::TMsgDlgType Kind, const std::string& Text) {
          FShown.Messages.emplace_back(Kind, Text);
        });
    FSavedErrorBox = app::SetErrorBoxPresenter(
        [this](const std::string& Text) { FShown.ErrorBoxes.push_back(Text); });
  }
  void cleanup() {
    app::SetMessagePresenter(FSavedMessages);
    app::SetErrorBoxPresenter(FSavedErrorBox);
  }

  // Row 0 registers nothing, row 1 only the key, and row 2 the key with an empty InstallDir.
  void WithoutAnInstallationFolderNothingIsTouched_data() {
    QTest::addColumn<int>("Registration");
    QTest::newRow("no key") << 0;
    QTest::newRow("key without InstallDir") << 1;
    QTest::newRow("empty InstallDir") << 2;
  }
  void WithoutAnInstallationFolderNothingIsTouched() {
    QFETCH(int, Registration);
    TWorld World;
    if (Registration == 1) World.Register(std::nullopt);
    if (Registration == 2) World.Register("");
    // This machine may already have a VYX.INI in the root folder, so the test checks only that its
    // existence does not change.
    const bool RootFileBefore = FileExists("/VYX.INI");
    TForm1 Form;
    Press(Form);
    ExpectOnlyMessage(app::TMsgDlgType::mtError, NotInstalled);
    // The component keeps its default port, so the choice was never applied.
    QCOMPARE(Form.VYX->Port(), std::string("COM1"));
    QVERIFY(!Form.VYX->Connected());
    QVERIFY(!FileExists(World.Ini()));
    QCOMPARE(FileExists("/VYX.INI"), RootFileBefore);
  }

  // A value of the wrong type goes to the error box rather than to the not-installed message.
  void InstallDirOfAnotherTypeReachesTheErrorBox() {
    TWorld World;
    World.RegisterNumber();
    TForm1 Form;
    Press(Form);
    ExpectOnlyErrorBox("Invalid data type for 'InstallDir'");
    QVERIFY(!Form.VYX->Connected());
  }

  void FirstRunCreatesTheFileAndASecondRunLeavesItAsItIs() {
    TWorld World;
    World.Register(World.Install());
    TForm1 Form;
    Press(Form);
    ExpectOnlyMessage(app::TMsgDlgType::mtInformation, Verified);
    QCOMPARE(ReadFileBytes(World.Ini()), DesignSection);
    QVERIFY(!Form.VYX->Connected());
    // The second press finds the file already equal to what it would write and leaves every byte
    // as it is.
    Press(Form);
    QCOMPARE(FShown.Messages.size(), std::size_t{2});
    QCOMPARE(FShown.Messages[1].second, Verified);
    QCOMPARE(ReadFileBytes(World.Ini()), DesignSection);
  }

  void InstallDirEndingInABackslashIsUsedAsItReads() {
    TWorld World;
    // A trailing backslash on a POSIX path still leads to the install folder, and the file is
    // written there.
    World.Register(World.Install() + "\\");
    TForm1 Form;
    Press(Form);
    ExpectOnlyMessage(app::TMsgDlgType::mtInformation, Verified);
    QCOMPARE(ReadFileBytes(World.Ini()), DesignSection);
  }

  void ChoicesOverrideTheFileWhileEveryOtherByteStays() {
    TWorld World;
    World.Register(World.Install());
    const std::string Before =
        "; VYX settings\r\n[Other]\r\nA=1\r\n[VYX]\r\nPort=COM9\r\nBaudRate=9600\r\n"
        "DataBits=7\r\nStopBits=2\r\nParity=Even\r\nFlowControl=None\r\n"
        "Buffer.InputSize=2048\r\n\r\n[Tail]\r\nB=2";
    // The file uses carriage-return line ends and has sections around [VYX], a comment and an
    // unsaved key. Only the six saved values may change, in place and in their original order.
    WriteFileBytes(World.Ini(), Before);
    TForm1 Form;
    // The window is shown and exposed so that mouse and key clicks reach real widgets.
    Form.ShowCentred();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    QRadioButton* Com6 = Form.RadioGroup1Items[3];
    QTest::mouseClick(Com6, Qt::LeftButton, {}, QPoint(6, Com6->height() / 2));  // its indicator
    QVERIFY(Com6->isChecked());
    Form.Combo2->setFocus();
    QTest::keyClick(Form.Combo2, Qt::Key_Down);  // 115200 -> 128000
    Press(Form);
    ExpectOnlyMessage(app::TMsgDlgType::mtInformation, Verified);
    QCOMPARE(ReadFileBytes(World.Ini()),
             std::string("; VYX settings\r\n[Other]\r\nA=1\r\n[VYX]\r\nPort=COM6\r\n"
                         "BaudRate=128000\r\nDataBits=8\r\nStopBits=1\r\nParity=None\r\n"
                         "FlowControl=Hardware\r\nBuffer.InputSize=2048\r\n\r\n[Tail]\r\nB=2"));
    // Keys outside the saved groups are neither read nor written.
    QCOMPARE(Form.VYX->Buffer().InputSize(), 8192);
    QCOMPARE(Form.Combo2->Text(), std::string("128000"));
  }

  void CustomBaudRateIsWrittenWithTheRateInForce_data() {
    QTest::addColumn<std::string>("Before");
    QTest::addColumn<std::string>("After");
    // With no file, the custom rate in force is the component's own from creation, 9600, and the
    // keys follow the design order.
    QTest::newRow("rate from creation")
        << std::string()
        << std::string(
               "[VYX]\nPort=COM3\nBaudRate=Custom\nCustomBaudRate=9600\nStopBits=1\n"
               "DataBits=8\nParity=None\nFlowControl=Hardware\n");
    // The loaded rate of 250000 is kept and the lowercase value is written back as Custom. The
    // file's two keys stay first and the missing keys are appended.
    QTest::newRow("rate loaded from the file")
        << std::string("[VYX]\nBaudRate=custom\nCustomBaudRate=250000\n")
        << std::string(
               "[VYX]\nBaudRate=Custom\nCustomBaudRate=250000\nPort=COM3\nStopBits=1\n"
               "DataBits=8\nParity=None\nFlowControl=Hardware\n");
  }
  void CustomBaudRateIsWrittenWithTheRateInForce() {
    QFETCH(std::string, Before);
    QFETCH(std::string, After);
    TWorld World;
    World.Register(World.Install());
    if (!Before.empty()) WriteFileBytes(World.Ini(), Before);
    TForm1 Form;
    Form.Combo2->setFocus();
    QTest::keyClick(Form.Combo2, Qt::Key_Home);  // "Custom"
    Press(Form);
    ExpectOnlyMessage(app::TMsgDlgType::mtInformation, Verified);
    QCOMPARE(ReadFileBytes(World.Ini()), After);
  }

  void PortHeldByAnotherProgramCannotBeOpened_data() {
    // The port is held either by an exclusive flock on it or by a UUCP lock file that names a live
    // process.
    QTest::addColumn<bool>("ThroughLockFile");
    QTest::newRow("flock") << false;
    QTest::newRow("UUCP lock file") << true;
  }
  void PortHeldByAnotherProgramCannotBeOpened() {
    QFETCH(bool, ThroughLockFile);
    TWorld World;
    World.Register(World.Install());
    const std::string Before = "[VYX]\nPort=COM5\nBaudRate=300\n";
    WriteFileBytes(World.Ini(), Before);

    int Holder = -1;
    std::string LockFile;
    if (ThroughLockFile) {
      if (::access("/run/lock", W_OK) != 0) QSKIP("/run/lock is missing or not writable");
      // For example, /dev/pts/3 becomes pts/3, and then LCK..pts_3 once the slash is replaced.
      std::string Name = World.DevicePath(0).substr(5);  // "pts/N"
      std::replace(Name.begin(), Name.end(), '/', '_');
      LockFile = "/run/lock/LCK.." + Name;
      // The lock file names this test's own process, which stays alive for the whole run.
      WriteFileBytes(LockFile, std::to_string(::getpid()) + "\n");
    } else {
      Holder = ::open(World.DevicePath(0).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      QVERIFY(Holder >= 0);
      // LOCK_NB makes the call fail at once instead of waiting if something else already holds the
      // lock.
      QCOMPARE(::flock(Holder, LOCK_EX | LOCK_NB), 0);
    }
    TForm1 Form;
    Press(Form);
    // The lock is released before any comparison, because a failed QCOMPARE returns at once and
    // would leave it in place.
    if (!LockFile.empty()) std::filesystem::remove(LockFile);
    if (Holder >= 0) ::close(Holder);

    // The file says COM5, yet the locked device is COM3's, so the port opened is the window's
    // choice.
    ExpectOnlyMessage(app::TMsgDlgType::mtError, CannotOpen);
    QCOMPARE(ReadFileBytes(World.Ini()), Before);
    QVERIFY(!Form.VYX->Connected());
  }

  void UnwritableSettingsFileReachesTheErrorBoxAndFreesThePort_data() {
    QTest::addColumn<std::string>("Folder");
    QTest::newRow("missing folder") << std::string("missing");
    QTest::newRow("path through a regular file") << std::string("file");
  }
  void UnwritableSettingsFileReachesTheErrorBoxAndFreesThePort() {
    QFETCH(std::string, Folder);
    TWorld World;
    // A regular file named file sits in the install folder, so the file row registers a path that
    // runs through it.
    WriteFileBytes(World.Install() + "/file", "not a folder");
    World.Register(World.Install() + "/" + Folder);
    TForm1 Form;
    Press(Form);
    ExpectOnlyErrorBox("Failed to store settings.");
    QVERIFY(!Form.VYX->Connected());

    // Another program may take the port at once, and a run that can write succeeds.
    cport::TComPort Other(nullptr);
    Other.SetPort("COM3");
    Other.SetEvents({});
    Other.OpenPort();
    QVERIFY(Other.Connected());
    Other.ClosePort();
    // Registering the real folder and clearing FShown makes the next press count on its own.
    World.Register(World.Install());
    FShown = {};
    Press(Form);
    ExpectOnlyMessage(app::TMsgDlgType::mtInformation, Verified);
    QCOMPARE(ReadFileBytes(World.Ini()), DesignSection);
  }

  void ClosingTheWindowReleasesAPortWhoseCloseFailed() {
    TWorld World;
    World.Register(World.Install());
    fakes::TScriptedSerial Device;
    platform::TScopedSerialApi UseDevice(Device);
    // PurgeComm fails with ERROR_GEN_FAILURE, shown in the box as code 31, so the closing fails
    // and the handle stays open.
    Device.FailCall("PurgeComm", platform::ERROR_GEN_FAILURE, -1);
    {
      TForm1 Form;
      Press(Form);
      ExpectOnlyErrorBox("PurgeComm function failed (win error code: 31)");
      QVERIFY(Form.VYX->Connected());
      QCOMPARE(Device.OpenHandleCount(), 1);
    }
    // Destroying the window at the end of the block released the handle that the failed close left
    // open.
    QCOMPARE(Device.OpenHandleCount(), 0);
  }
};

QTEST_MAIN(TVerificationTest)
#include "verification_test.moc"
