#include "app/qt/main_form.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/form_design.h"
#include "app/qt/artwork.h"
#include "app/qt/error_box.h"
#include "app/qt/message_dialog.h"
#include "app/verification.h"

namespace {

QString FromUtf8(std::string_view Text) {
  return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

QRect ToRect(const app::TBounds& Bounds) {
  return {Bounds.Left, Bounds.Top, Bounds.Width, Bounds.Height};
}

// The width a caption takes in Font, in logical pixels, rounded up.
int CaptionWidth(const QFont& Font, const QString& Caption) {
  return static_cast<int>(std::ceil(QFontMetricsF(Font).horizontalAdvance(Caption)));
}

// Whether a style of a family is its narrower face of regular weight, upright.
bool IsNarrowStyle(const QString& Style) {
  if (!Style.contains("Condensed", Qt::CaseInsensitive) &&
      !Style.contains("Narrow", Qt::CaseInsensitive))
    return false;
  for (const char* Other :
       {"Bold", "Italic", "Oblique", "Light", "Thin", "Medium", "Black", "Heavy"})
    if (Style.contains(QLatin1String(Other), Qt::CaseInsensitive)) return false;
  return true;
}

// The faces the labels may take, the font in use first: then the condensed faces of its family
// that fontconfig offers, then named narrow faces of the same look, where the system has them.
// Faces, never a stretched rendering: asked for a stretch that its face lacks, Qt squeezes the
// glyphs.
std::vector<QFont> LabelFaces(const QFont& InUse) {
  std::vector<QFont> Faces{InUse};
  const QString Family = QFontInfo(InUse).family();
  for (const QString& Style : QFontDatabase::styles(Family)) {
    if (!IsNarrowStyle(Style)) continue;
    // The point size is replaced by the labels' pixel size.
    Faces.push_back(QFontDatabase::font(Family, Style, 8));
  }
  for (const char* Named :
       {"Liberation Sans Narrow", "Nimbus Sans Narrow", "DejaVu Sans Condensed", "Arial Narrow"}) {
    if (!QFontDatabase::hasFamily(QString::fromLatin1(Named))) continue;
    QFont Narrow(InUse);
    Narrow.setFamilies({QString::fromLatin1(Named)});
    Faces.push_back(Narrow);
  }
  return Faces;
}

QFont WithPixelSize(QFont Font, int Size) {
  Font.setPixelSize(Size);
  return Font;
}

}  // namespace

QFont DesignFont() {
  QFont Font(QStringLiteral("Liberation Sans Narrow"));
  Font.setPixelSize(-app::Form1Design.FontHeight);
  Font.setWeight(QFont::Normal);
  Font.setStyleHint(QFont::SansSerif);
  return Font;
}

TForm1::TForm1(QWidget* Parent) : QWidget(Parent), platform::TComponent(nullptr) {
  const app::TWindowDesign& Design = app::Form1Design;
  SetName(std::string(Design.Name));
  setObjectName(FromUtf8(Design.Name));
  // The font comes first: the controls measure their texts as they are made, and with the
  // application's font still in place they would load it only to measure again.
  setFont(DesignFont());
  setFixedSize(Design.ClientWidth, Design.ClientHeight);
  CreateControls();
  SizeLabels();
  SetTabOrder();
  setWindowTitle(FromUtf8(Design.Caption));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  BitBtn1->setIcon(app::ButtonGlyph());

  VYX = app::CreateVYXAndBindSelectors(
      this, {&Combo2->Binding(), &Combo3->Binding(), &Combo4->Binding(), &Combo5->Binding(),
             &Combo6->Binding()});

  connect(BitBtn1, &QPushButton::clicked, this,
          [this] { app::RunGuarded([this] { BitBtn1Click(); }); });
}

TForm1::~TForm1() = default;

void TForm1::CreateControls() {
  for (const app::TControlDesign& Design : app::Form1Controls) {
    QWidget* Control = nullptr;
    switch (Design.Kind) {
      case app::TControlKind::Label: {
        auto* Label = new QLabel(FromUtf8(Design.Caption), this);
        Label->setWordWrap(Design.WordWrap);
        Control = Label;
        break;
      }
      case app::TControlKind::RadioGroup: {
        RadioGroup1 = new QGroupBox(FromUtf8(Design.Caption), this);
        for (std::size_t Index = 0; Index < RadioGroup1Items.size(); ++Index) {
          auto* Item = new QRadioButton(FromUtf8(app::RadioGroup1Items[Index]), RadioGroup1);
          Item->setObjectName(QStringLiteral("RadioGroup1Item%1").arg(Index));
          Item->setGeometry(ToRect(app::RadioGroup1ItemBounds(static_cast<int>(Index))));
          Item->setChecked(static_cast<int>(Index) == app::RadioGroup1ItemIndex);
          RadioGroup1Items[Index] = Item;
        }
        Control = RadioGroup1;
        break;
      }
      case app::TControlKind::BitBtn: {
        BitBtn1 = new QPushButton(FromUtf8(Design.Caption), this);
        BitBtn1->setIconSize(QSize(16, 16));
        // Enter presses it while it has the focus, as Space does; it is never the window's
        // default button, which Enter would press from any control.
        BitBtn1->setAutoDefault(true);
        BitBtn1->setDefault(false);
        Control = BitBtn1;
        break;
      }
      case app::TControlKind::ComComboBox: {
        auto* Combo = new cport::TComComboBox(this);
        Combo->SetItemHeight(app::SelectorItemHeight);
        Combo->SetDropDownCount(app::SelectorDropDownCount);
        Control = Combo;
        break;
      }
    }
    Control->setObjectName(FromUtf8(Design.Name));
    Control->setGeometry(ToRect(Design.Bounds));
  }
  Label2 = qobject_cast<QLabel*>(Child("Label2"));
  Label3 = qobject_cast<QLabel*>(Child("Label3"));
  Label4 = qobject_cast<QLabel*>(Child("Label4"));
  Label5 = qobject_cast<QLabel*>(Child("Label5"));
  Label6 = qobject_cast<QLabel*>(Child("Label6"));
  Combo2 = qobject_cast<cport::TComComboBox*>(Child("Combo2"));
  Combo3 = qobject_cast<cport::TComComboBox*>(Child("Combo3"));
  Combo4 = qobject_cast<cport::TComComboBox*>(Child("Combo4"));
  Combo5 = qobject_cast<cport::TComComboBox*>(Child("Combo5"));
  Combo6 = qobject_cast<cport::TComComboBox*>(Child("Combo6"));
  // Screen readers name a selector after its label. No caption has an "&", so no accelerator is
  // linked.
  for (const app::TControlDesign& Design : app::Form1Controls)
    if (!Design.Names.empty())
      qobject_cast<QLabel*>(Child(Design.Name))->setBuddy(Child(Design.Names));
}

void TForm1::SizeLabels() {
  // Logical pixels: Qt scales them, and the text with them, to the screen.
  constexpr int Dpi = 96;
  const std::vector<QFont> Faces = LabelFaces(font());
  const app::TLabelFont Chosen = app::ChooseLabelFont(
      static_cast<int>(Faces.size()), font().pixelSize(), app::LabelMinimumPixelSize, Dpi,
      [&Faces](int Face, int Size, std::string_view Caption) {
        return CaptionWidth(WithPixelSize(Faces[static_cast<std::size_t>(Face)], Size),
                            FromUtf8(Caption));
      });
  const QFont LabelFont = WithPixelSize(Faces[static_cast<std::size_t>(Chosen.Face)], Chosen.Size);
  for (const app::TControlDesign& Design : app::Form1Controls) {
    if (!Design.AutoSize) continue;
    auto* Label = qobject_cast<QLabel*>(Child(Design.Name));
    if (LabelFont != font()) Label->setFont(LabelFont);
    const QSize Hint = Label->sizeHint();
    const int Width = std::max(Hint.width(), CaptionWidth(Label->font(), Label->text()));
    Label->setGeometry(ToRect(app::LabelBounds(Design, {Width, Hint.height()}, Dpi)));
  }
}

QWidget* TForm1::Child(std::string_view Name) const {
  return findChild<QWidget*>(FromUtf8(Name), Qt::FindDirectChildrenOnly);
}

void TForm1::SetTabOrder() {
  std::vector<QWidget*> Chain;
  for (const app::TFormWindow& Entry : app::TabChain())
    Chain.push_back(Entry.Item >= 0 ? RadioGroup1Items.at(static_cast<std::size_t>(Entry.Item))
                                    : Child(Entry.Control->Name));
  for (std::size_t Index = 1; Index < Chain.size(); ++Index)
    QWidget::setTabOrder(Chain[Index - 1], Chain[Index]);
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
  const int Chosen = RadioGroup1ItemIndex();
  app::RunVerification(
      *VYX, std::string(app::RadioGroup1ItemText(Chosen)),
      {&Combo2->Selector(), &Combo3->Selector(), &Combo4->Selector(), &Combo5->Selector(),
       &Combo6->Selector()},
      [](app::TMsgDlgType Kind, const std::string& Text) { app::MessageDlg(Text, Kind); });
}
