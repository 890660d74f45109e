// The window's design values as both windows take them: the table of controls, the radio group's
// columns, and start-up's selectors and port component, on selectors over a plain list.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "app/form_design.h"
#include "comport/CPort.h"
#include "comport_controls/com_combo_binding.h"

namespace {

// A drop-down's entries without a toolkit.
class TListItems : public cport::TComboItems {
 public:
  // A plain vector stands in for a drop-down, so the bindings can be checked without widgets.
  void Clear() override { FItems.clear(); }
  void Add(std::string_view Text) override { FItems.emplace_back(Text); }
  int Count() const override { return static_cast<int>(FItems.size()); }
  // at() throws for an index outside the list instead of reading past it.
  std::string Strings(int Index) const override { return FItems.at(std::size_t(Index)); }
  int ItemIndex() const override { return FIndex; }
  void SetItemIndex(int Index) override { FIndex = Index; }

 private:
  std::vector<std::string> FItems;
  // -1 means nothing is selected, which is the state before a binding picks an entry.
  int FIndex = -1;
};

// Once sorted, the tab orders must run from 0 to n-1: {0, 1, 2} passes, while {0, 2} fails at
// index 1.
TEST(FormDesignTest, EveryControlIsNamedOnceLiesInsideTheClientAreaAndTabOrderRunsWithoutGaps) {
  std::set<std::string_view> Names;
  std::vector<int> TabOrders;
  for (const app::TControlDesign& Control : app::Form1Controls) {
    SCOPED_TRACE(std::string(Control.Name));
    // insert reports false for a name seen before, which marks a duplicate.
    EXPECT_TRUE(Names.insert(Control.Name).second);
    // The lookup must return the table entry itself, not a copy, so the two addresses match.
    EXPECT_EQ(&app::ControlDesign(Control.Name), &Control);
    EXPECT_GE(Control.Bounds.Left, 0);
    EXPECT_GE(Control.Bounds.Top, 0);
    EXPECT_LE(Control.Bounds.Left + Control.Bounds.Width, app::Form1Design.ClientWidth);
    EXPECT_LE(Control.Bounds.Top + Control.Bounds.Height, app::Form1Design.ClientHeight);
    // Labels are exactly the controls without a tab stop, which a negative TabOrder marks.
    EXPECT_EQ(Control.TabOrder < 0, Control.Kind == app::TControlKind::Label);
    if (Control.TabOrder >= 0) TabOrders.push_back(Control.TabOrder);
  }
  std::sort(TabOrders.begin(), TabOrders.end());
  for (std::size_t Index = 0; Index < TabOrders.size(); ++Index)
    EXPECT_EQ(TabOrders[Index], static_cast<int>(Index));
  // An unknown name throws instead of returning some other entry.
  EXPECT_THROW(app::ControlDesign("Combo7"), std::out_of_range);
}

// "COM3" for the radio group's first button, a control's name otherwise.
std::vector<std::string> NamesOf(const std::vector<app::TFormWindow>& Windows) {
  // A window whose Item is 0 or more is a radio button and is named by its text; any other window
  // is named by its control.
  std::vector<std::string> Names;
  for (const app::TFormWindow& Window : Windows)
    Names.emplace_back(Window.Item >= 0 ? app::RadioGroup1ItemText(Window.Item)
                                        : Window.Control->Name);
  return Names;
}

TEST(FormDesignTest, TabChainVisitsTheRadioButtonsTheButtonThenTheSelectors) {
  EXPECT_EQ(NamesOf(app::TabChain()),
            (std::vector<std::string>{"COM3", "COM4", "COM5", "COM6", "BitBtn1", "Combo2", "Combo3",
                                      "Combo4", "Combo5", "Combo6"}));
}

TEST(FormDesignTest, ZOrderPutsEachLabelJustBeforeTheSelectorItNames) {
  EXPECT_EQ(NamesOf(app::ZOrder()),
            (std::vector<std::string>{"RadioGroup1", "COM3", "COM4", "COM5", "COM6", "BitBtn1",
                                      "Label2", "Combo2", "Label3", "Combo3", "Label4", "Combo4",
                                      "Label5", "Combo5", "Label6", "Combo6"}));
  // Among the tab stops the Z-order runs as the tab chain, which is what Tab follows on Win32.
  std::vector<app::TFormWindow> Stops;
  // Keeps the radio buttons and every tab-stop control except the group, whose place in the tab
  // chain its buttons take.
  for (const app::TFormWindow& Window : app::ZOrder())
    if (Window.Item >= 0 ||
        (Window.Control->TabOrder >= 0 && Window.Control->Kind != app::TControlKind::RadioGroup))
      Stops.push_back(Window);
  EXPECT_EQ(Stops, app::TabChain());
}

TEST(FormDesignTest, EveryLabelNamesOneSelectorAndNeverWraps) {
  std::set<std::string_view> Named;
  for (const app::TControlDesign& Control : app::Form1Controls) {
    if (Control.Kind != app::TControlKind::Label) {
      // Only labels name a selector; every other control must leave Names empty.
      EXPECT_TRUE(Control.Names.empty()) << Control.Name;
      continue;
    }
    SCOPED_TRACE(std::string(Control.Name));
    EXPECT_FALSE(Control.WordWrap);
    EXPECT_EQ(Control.Caption.find('&'), std::string_view::npos);  // no accelerator
    // Names must resolve to a ComComboBox; an unknown name would throw out_of_range here.
    EXPECT_EQ(app::ControlDesign(Control.Names).Kind, app::TControlKind::ComComboBox);
    EXPECT_TRUE(Named.insert(Control.Names).second);
  }
  // The names are distinct and there are as many as selector designs, so each selector has exactly
  // one label.
  EXPECT_EQ(Named.size(), app::SelectorDesigns.size());
}

// Turns bounds into text such as 6,171 82x13, so a mismatch prints readable values.
std::string Describe(const app::TBounds& Bounds) {
  return std::to_string(Bounds.Left) + "," + std::to_string(Bounds.Top) + " " +
         std::to_string(Bounds.Width) + "x" + std::to_string(Bounds.Height);
}

TEST(FormDesignTest, LabelsTakeTheirCaptionsSizeUpToTheirRoomAndSelectorsKeepTheirPlaces) {
  // A copy of Label6 with AutoSize off, which must keep its design bounds whatever caption is
  // measured.
  app::TControlDesign Fixed = app::ControlDesign("Label6");
  Fixed.AutoSize = false;
  // Each case gives a caption's measured extent at a resolution, and the bounds LabelBounds must
  // return. For example, Label2's 30x12 caption keeps the design's 38x13, and Label6's 99-wide
  // caption is cut to its 89 pixels of room.
  const struct {
    const char* Case;
    const app::TControlDesign* Label;
    int Dpi;
    app::TTextExtent Caption;
    app::TBounds Expected;
  } Cases[] = {
      {"the design's font at 96", &app::ControlDesign("Label6"), 96, {82, 13}, {6, 171, 82, 13}},
      {"a narrower caption keeps the design's width",
       &app::ControlDesign("Label2"),
       96,
       {30, 12},
       {6, 75, 38, 13}},
      {"a wider font", &app::ControlDesign("Label6"), 96, {87, 13}, {6, 171, 87, 13}},
      {"wider than the room: up to the gap before Combo6",
       &app::ControlDesign("Label6"),
       96,
       {99, 13},
       {6, 171, 89, 13}},
      {"a taller font grows evenly above and below",
       &app::ControlDesign("Label3"),
       96,
       {42, 16},
       {6, 98, 48, 16}},
      // 125 %: edges scaled one by one, 7.5 and 93.75 rounded to 8 and 94.
      {"at 120 pixels per inch", &app::ControlDesign("Label2"), 120, {49, 16}, {8, 94, 49, 16}},
      {"not sized to its caption", &Fixed, 96, {99, 16}, {6, 171, 82, 13}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Case);
    EXPECT_EQ(Describe(app::LabelBounds(*Case.Label, Case.Caption, Case.Dpi)),
              Describe(Case.Expected));
  }
  // Every label may reach to LabelGap scaled pixels before its selector's scaled place, whatever
  // the resolution.
  for (const int Dpi : {96, 120, 144, 168, 192, 240, 288}) {
    for (const app::TControlDesign& Label : app::Form1Controls) {
      if (!Label.AutoSize) continue;
      SCOPED_TRACE(std::string(Label.Name) + " at " + std::to_string(Dpi));
      // A 10000-pixel caption is wider than any room, so the result is the widest the label may
      // become.
      const app::TBounds Widest = app::LabelBounds(Label, {10000, 1}, Dpi);
      // The label's right edge plus the scaled gap lands exactly on the selector's scaled left
      // edge.
      EXPECT_EQ(Widest.Left + Widest.Width + app::ScaleToDpi(app::LabelGap, Dpi),
                app::ScaleToDpi(app::ControlDesign(Label.Names).Bounds.Left, Dpi));
      // LabelRoom must agree with that widest width.
      EXPECT_EQ(Widest.Width, app::LabelRoom(Label, Dpi));
    }
  }
  // Halves round away from zero: 6 at 120 is 7.5, so 8; -11 at 144 is -16.5, so -17; 13 at 240 is
  // 32.5, so 33.
  EXPECT_EQ(app::ScaleToDpi(6, 120), 8);
  EXPECT_EQ(app::ScaleToDpi(-11, 144), -17);
  EXPECT_EQ(app::ScaleToDpi(13, 240), 33);
}

TEST(FormDesignTest, LabelFontTriesNarrowerFacesThenSmallerSizesDownToTheMinimum) {
  // Faces whose characters are this many pixels wide at 11 pixels, narrower at smaller sizes.
  // The widest caption, "Controllo di flusso", has 19 characters; every label has 89 pixels of
  // room at 96 pixels per inch.
  const struct {
    const char* Case;
    std::vector<double> Faces;
    int Dpi;
    app::TLabelFont Expected;
  } Cases[] = {
      {"the font in use fits", {4.65, 4.0}, 96, {0, 11, true}},
      {"a narrower face fits at full size", {5.2, 5.0, 4.5}, 96, {2, 11, true}},
      {"a size smaller in the font in use before narrower faces", {5.0, 4.9}, 96, {0, 10, true}},
      {"a size smaller in a narrower face", {5.2, 5.0}, 96, {1, 10, true}},
      {"nothing fits: the closest face at the minimum", {9.0, 8.0, 8.5}, 96, {1, 8, false}},
      // 178 pixels of room at 192: 19 x 4.65 x 2 = 176.7.
      {"twice the resolution, twice the size", {4.65}, 192, {0, 22, true}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Case);
    std::set<int> Sizes;
    // 11 pixels at 96, and 22 at 192.
    const int Size = app::ScaleToDpi(11, Case.Dpi);
    // Sizes run from the full size down to the minimum, and at each size the faces are tried in
    // order; the first that fits wins. In the second case, at size 11 face 0 measures 99, face 1
    // measures 95 and face 2 measures 86, which is within 89, so the result is face 2 at 11, even
    // though face 0 at size 9 would also fit.
    const app::TLabelFont Got = app::ChooseLabelFont(
        static_cast<int>(Case.Faces.size()), Size, app::ScaleToDpi(8, Case.Dpi), Case.Dpi,
        [&](int Face, int AtSize, std::string_view Caption) {
          Sizes.insert(AtSize);
          return static_cast<int>(std::ceil(static_cast<double>(Caption.size()) *
                                            Case.Faces.at(std::size_t(Face)) * AtSize / 11));
        });
    // The third field is true when the choice fits. When nothing fits, the result is face 1, the
    // narrowest, at the minimum of 8.
    EXPECT_EQ(Got, Case.Expected) << "face " << Got.Face << ", " << Got.Size << " pixels";
    EXPECT_GE(*Sizes.begin(), app::ScaleToDpi(8, Case.Dpi));  // never measured below it
  }
}

// Indices 0 to 3 give COM3 to COM6; -1 and 4 throw out_of_range.
TEST(FormDesignTest, RadioItemTextIsThePortNameAndAnIndexOutsideTheGroupFails) {
  const struct {
    int Index;
    const char* Text;  // null: no such item
  } Cases[] = {{0, "COM3"}, {1, "COM4"}, {2, "COM5"}, {3, "COM6"}, {-1, nullptr}, {4, nullptr}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Index);
    if (Case.Text != nullptr)
      EXPECT_EQ(app::RadioGroup1ItemText(Case.Index), Case.Text);
    else
      EXPECT_THROW(app::RadioGroup1ItemText(Case.Index), std::out_of_range);
  }
}

// Buttons fill one column top to bottom before the next: index 1 sits under index 0, and index 2
// starts the second column at the top.
TEST(FormDesignTest, RadioButtonsFillTheirColumnsOneAfterTheOther) {
  const struct {
    const char* Case;
    app::TBounds Group;
    int Count;
    int Columns;
    std::vector<app::TBounds> Expected;
  } Cases[] = {
      {"the design's group",
       app::ControlDesign("RadioGroup1").Bounds,
       4,
       2,
       {{8, 14, 103, 21}, {8, 35, 103, 21}, {111, 14, 103, 21}, {111, 35, 103, 21}}},
      // Three in two columns: two in the first.
      {"odd count", {0, 0, 100, 62}, 3, 2, {{8, 14, 45, 22}, {8, 36, 45, 22}, {53, 14, 45, 22}}},
      // Height left over from the rows goes half above them.
      {"one column, height left over",
       {0, 0, 100, 62},
       3,
       1,
       {{8, 15, 90, 14}, {8, 29, 90, 14}, {8, 43, 90, 14}}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Case);
    for (int Index = 0; Index < Case.Count; ++Index) {
      const app::TBounds Got =
          app::RadioItemBounds(Case.Group, Index, Case.Count, Case.Columns, 13);
      const app::TBounds& Want = Case.Expected[std::size_t(Index)];
      EXPECT_EQ(Got, Want) << "button " << Index << ": " << Got.Left << "," << Got.Top << " "
                           << Got.Width << "x" << Got.Height;
    }
  }
  // The design's four buttons match the general layout for four items in two columns.
  for (int Index = 0; Index < 4; ++Index)
    EXPECT_EQ(app::RadioGroup1ItemBounds(Index),
              app::RadioItemBounds(app::ControlDesign("RadioGroup1").Bounds, Index, 4, 2, 13));
}

TEST(FormDesignTest, SelectorsShowTheirStoredEntriesAndTakeVYXsDesignValues) {
  platform::TComponent Owner(nullptr);
  std::array<TListItems, 5> Lists;
  std::array<std::unique_ptr<cport::TComComboBinding>, 5> Combos;
  // Five slots in SelectorDesigns order: baud rate, data bits, stop bits, parity and flow control.
  app::TSelectorBindings Bindings{};
  for (std::size_t Index = 0; Index < Combos.size(); ++Index) {
    Combos[Index] = std::make_unique<cport::TComComboBinding>(Lists[Index]);
    Bindings[Index] = Combos[Index].get();
  }
  // Creates VYX with Owner as its owner and binds each selector, which fills its list and selects
  // the design's entry.
  cport::TComPort* VYX = app::CreateVYXAndBindSelectors(&Owner, Bindings);

  ASSERT_NE(VYX, nullptr);
  EXPECT_EQ(VYX->Owner(), &Owner);
  EXPECT_EQ(VYX->Name(), "VYX");
  // The component has finished loading by the time the function returns.
  EXPECT_FALSE(VYX->Loading());
  EXPECT_FALSE(VYX->Connected());
  EXPECT_EQ(VYX->Port(), "COM1");
  EXPECT_TRUE(VYX->Events() == cport::AllComEvents);
  EXPECT_EQ(VYX->Buffer().InputSize(), 8192);
  EXPECT_EQ(VYX->Buffer().OutputSize(), 8192);
  EXPECT_EQ(VYX->SyncMethod(), cport::smNone);
  EXPECT_EQ(VYX->FlowControl().ControlDTR(), cport::dtrHandshake);
  EXPECT_EQ(VYX->FlowControl().ControlRTS(), cport::rtsHandshake);

  // Entry counts per list in that order, for example 16 baud rates and 3 stop-bit choices.
  const int Counts[] = {16, 4, 3, 5, 4};
  for (std::size_t Index = 0; Index < Combos.size(); ++Index) {
    const app::TSelectorDesign& Design = app::SelectorDesigns[Index];
    SCOPED_TRACE(std::string(Design.Name));
    EXPECT_EQ(Combos[Index]->ComPort(), VYX);
    EXPECT_EQ(Combos[Index]->ComProperty(), Design.Kind);
    EXPECT_EQ(Lists[Index].Count(), Counts[Index]);
    // The selected index and text come from the selector's design.
    EXPECT_EQ(Combos[Index]->ItemIndex(), Design.Index);
    EXPECT_EQ(Combos[Index]->Text(), Design.Text);
  }
  // What the verification will write unless the user picks another entry.
  EXPECT_EQ(Combos[0]->Selector().ChosenBaudRate(), cport::br115200);
  EXPECT_EQ(Combos[1]->Selector().ChosenDataBits(), cport::dbEight);
  EXPECT_EQ(Combos[2]->Selector().ChosenStopBits(), cport::sbOneStopBit);
  EXPECT_EQ(Combos[3]->Selector().ChosenParity(), cport::prNone);
  EXPECT_EQ(Combos[4]->Selector().ChosenFlowControl(), cport::fcHardware);
}

}  // namespace
