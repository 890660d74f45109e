#include "app/main_form.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <optional>
#include <string>

#include "app/artwork.h"
#include "app/error_box.h"
#include "app/message_dialog.h"
#include "platform/registry.h"
#include "ui_main_form.h"

namespace {

// Where VYX's installer records its installation folder, under HKEY_LOCAL_MACHINE.
constexpr char VYXKey[] = "Software\\Falmoria\\VYX";
constexpr char NotInstalledText[] = "VYX non è installato correttamente su questa macchina.";
// Two lines joined by a lone carriage return, as VYX's users know the message.
constexpr char CannotOpenText[] =
    "Impossibile aprire la porta COM selezionata.\rControllare che esista o che non sia già in "
    "uso.";
constexpr char VerifiedText[] = "Impostazioni verificate con successo.";

// The settings file in the installation folder; nothing when the key names no folder, since the
// settings would then land where VYX never reads them.
std::optional<std::string> SettingsPath(const platform::TRegistry& Registry) {
  const std::string Folder = Registry.ReadString("InstallDir");
  if (Folder.empty()) return std::nullopt;
  return Folder + "\\VYX.INI";
}

void CloseQuietly(cport::TCustomComPort& Port) noexcept {
  try {
    Port.ClosePort();
  } catch (...) {
    // The failure being reported matters more; destroying the port releases it in any case.
  }
}

// Closes the port when the command ends early, so that a failed verification does not keep the
// port held from VYX and every other program.
class TCloseUnlessDone {
 public:
  explicit TCloseUnlessDone(cport::TCustomComPort& Port) : FPort(&Port) {}
  TCloseUnlessDone(const TCloseUnlessDone&) = delete;
  TCloseUnlessDone& operator=(const TCloseUnlessDone&) = delete;
  ~TCloseUnlessDone() {
    if (FPort != nullptr) CloseQuietly(*FPort);
  }
  void Done() { FPort = nullptr; }

 private:
  cport::TCustomComPort* FPort;
};

}  // namespace

QFont DesignFont() {
  QFont Font(QStringLiteral("Liberation Sans Narrow"));
  Font.setPixelSize(11);
  Font.setWeight(QFont::Normal);
  Font.setStyleHint(QFont::SansSerif);
  return Font;
}

TForm1::TForm1(QWidget* Parent)
    : QWidget(Parent), platform::TComponent(nullptr), FUi(std::make_unique<Ui::TForm1>()) {
  SetName("Form1");
  // The font comes first: the controls measure their texts as they are made, and with the
  // application's font still in place they would load it only to measure again.
  setFont(DesignFont());
  FUi->setupUi(this);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(230, 230);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);

  RadioGroup1 = FUi->RadioGroup1;
  BitBtn1 = FUi->BitBtn1;
  Label2 = FUi->Label2;
  Combo2 = FUi->Combo2;
  Combo3 = FUi->Combo3;
  Label3 = FUi->Label3;
  Label4 = FUi->Label4;
  Combo4 = FUi->Combo4;
  Combo5 = FUi->Combo5;
  Label5 = FUi->Label5;
  Label6 = FUi->Label6;
  Combo6 = FUi->Combo6;
  RadioGroup1Items = {FUi->RadioGroup1Item0, FUi->RadioGroup1Item1, FUi->RadioGroup1Item2,
                      FUi->RadioGroup1Item3};
  BitBtn1->setIcon(app::ButtonGlyph());

  // Each selector gets its kind first (which fills its list), then its stored text and index.
  struct TSelectorDesign {
    cport::TComComboBox* Combo;
    cport::TComProperty Kind;
    const char* Text;
    int Index;
  };
  const TSelectorDesign Selectors[] = {
      {Combo2, cport::cpBaudRate, "115200", 13},     {Combo3, cport::cpDataBits, "8", 3},
      {Combo4, cport::cpStopBits, "1", 0},           {Combo5, cport::cpParity, "None", 0},
      {Combo6, cport::cpFlowControl, "Hardware", 0},
  };
  for (const TSelectorDesign& Selector : Selectors) {
    Selector.Combo->SetComProperty(Selector.Kind);
    Selector.Combo->SetText(Selector.Text);
    Selector.Combo->SetItemIndex(Selector.Index);
  }

  CreateVYX();
  // Only now, with VYX holding its design settings, does each selector bind and read its value:
  // bound earlier, it would read the creation defaults and the verification would write those.
  for (const TSelectorDesign& Selector : Selectors) Selector.Combo->SetComPort(VYX);

  connect(BitBtn1, &QPushButton::clicked, this,
          [this] { app::RunGuarded([this] { BitBtn1Click(); }); });
}

TForm1::~TForm1() = default;

void TForm1::CreateVYX() {
  VYX = new cport::TComPort(this);
  VYX->SetName("VYX");
  // The design settings, set the way a stored layout sets them: inside the loading state.
  VYX->BeginLoading();
  VYX->SetPort("COM1");
  VYX->SetBaudRate(cport::br115200);
  VYX->Parity().SetBits(cport::prNone);
  VYX->SetStopBits(cport::sbOneStopBit);
  VYX->SetDataBits(cport::dbEight);
  VYX->SetEvents(cport::AllComEvents);
  VYX->Buffer().SetInputSize(8192);
  VYX->Buffer().SetOutputSize(8192);
  VYX->FlowControl().SetOutCTSFlow(true);
  VYX->FlowControl().SetOutDSRFlow(false);
  VYX->FlowControl().SetControlDTR(cport::dtrHandshake);
  VYX->FlowControl().SetControlRTS(cport::rtsHandshake);
  VYX->FlowControl().SetXonXoffOut(false);
  VYX->FlowControl().SetXonXoffIn(false);
  VYX->SetSyncMethod(cport::smNone);
  VYX->Loaded();
}

void TForm1::ShowCentred() {
  // With its native window made, the window knows the frame around it where the system tells.
  (void)winId();
  const QScreen* Screen = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (Screen != nullptr)
    move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frameGeometry().size(),
                             Screen->availableGeometry())
             .topLeft());
  show();
}

int TForm1::RadioGroup1ItemIndex() const {
  for (std::size_t Index = 0; Index < RadioGroup1Items.size(); ++Index)
    if (RadioGroup1Items[Index]->isChecked()) return static_cast<int>(Index);
  return -1;
}

void TForm1::BitBtn1Click() {
  // The registry access is released on every way out, with the object.
  platform::TRegistry Registry;
  Registry.SetRootKey(platform::HKEY_LOCAL_MACHINE);
  // Read only: a standard user may read HKEY_LOCAL_MACHINE but not write it.
  std::optional<std::string> Path;
  if (Registry.OpenKeyReadOnly(VYXKey)) Path = SettingsPath(Registry);
  if (!Path) {
    app::MessageDlg(NotInstalledText, app::TMsgDlgType::mtError);
    return;
  }

  VYX->ReadSettings(cport::ssIniFile, *Path);
  VYX->SetPort(
      RadioGroup1Items[static_cast<std::size_t>(RadioGroup1ItemIndex())]->text().toStdString());

  TCloseUnlessDone Closer(*VYX);
  try {
    VYX->OpenPort();
  } catch (...) {
    CloseQuietly(*VYX);
    app::MessageDlg(CannotOpenText, app::TMsgDlgType::mtError);
    return;
  }

  cport::TSettingsUpdateHold Hold(*VYX);
  for (cport::TComComboBox* Combo : {Combo2, Combo3, Combo4, Combo5, Combo6}) Combo->ApplyToPort();
  Hold.Release();

  Path = SettingsPath(Registry);
  if (!Path) {
    CloseQuietly(*VYX);
    app::MessageDlg(NotInstalledText, app::TMsgDlgType::mtError);
    return;
  }
  VYX->WriteSettings(cport::ssIniFile, *Path);
  VYX->ClosePort();
  Closer.Done();
  Registry.CloseKey();

  app::MessageDlg(VerifiedText, app::TMsgDlgType::mtInformation);
}
