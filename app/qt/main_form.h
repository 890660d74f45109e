// TForm1 on Qt: the program's one window, made from the design's table (app/form_design.h). It
// shows the port choice, the five line-setting selectors and the Verifica button, and owns the port
// component VYX.
//
// Ownership: Qt's parent links own the controls; the component framework owns VYX (the window is
// its owner). QWidget is the first base, so the component part, and with it VYX, is destroyed
// while the controls still exist; the selectors bound to VYX hear its removal and unbind.
// Threading: user-interface thread only.
// Errors: a failure of the button's handler is caught where Qt calls in and shown in the
// application's error box.
#pragma once

#include <QFont>
#include <QWidget>
#include <array>
#include <string>
#include <string_view>

#include "comport/CPort.h"
#include "comport_controls/CPortCtl.h"
#include "platform/component.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

class TForm1 : public QWidget, public platform::TComponent {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* Parent = nullptr);
  ~TForm1() override;

  std::string ClassName() const override { return "TForm1"; }

  // Moves the window to the middle of its screen and shows it.
  void ShowCentred();

  // Position of the checked radio button in RadioGroup1, -1 for none.
  int RadioGroup1ItemIndex() const;

  // The window's members under their layout names, in their declared order.
  cport::TComPort* VYX = nullptr;
  QGroupBox* RadioGroup1 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QLabel* Label2 = nullptr;
  cport::TComComboBox* Combo2 = nullptr;
  cport::TComComboBox* Combo3 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  cport::TComComboBox* Combo4 = nullptr;
  cport::TComComboBox* Combo5 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label6 = nullptr;
  cport::TComComboBox* Combo6 = nullptr;
  // The buttons of RadioGroup1: "COM3" to "COM6".
  std::array<QRadioButton*, 4> RadioGroup1Items{};

 protected:
  // The Verifica button's handler: the verification command (app/verification.h) with this
  // window's radio choice, selectors and message dialog. Virtual so that tests can make it fail.
  virtual void BitBtn1Click();

 private:
  void CreateControls();
  // Sizes every label to its caption (app/form_design.h: LabelBounds). Where the font in use is
  // too wide for a label's room, as where the system substitutes another font for the design's,
  // the labels take a narrower face of the same look, else a smaller size, one for them all.
  void SizeLabels();
  void SetTabOrder();
  // The control made from the design's row called Name.
  QWidget* Child(std::string_view Name) const;
};

// The window's font: a free stand-in for the 8-point MS Sans Serif of the design, 11 pixels
// high, narrow enough for every caption to fit its designed width. Where the system lacks it,
// fontconfig substitutes another, and the labels size themselves to that (TForm1::SizeLabels).
QFont DesignFont();
