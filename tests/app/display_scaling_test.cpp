// The window at a screen scale of Qt's (QT_SCALE_FACTOR) and in the fonts that fontconfig offers
// (FONTCONFIG_FILE), with real fonts: every caption whole in its control's own font, each label
// short of its selector, the selectors at the design's places, and the text at the design's size
// in logical pixels, which Qt scales with everything else. CMake runs this suite at the scales
// 1, 1.25, 1.5 and 2, with the system's fonts, without Liberation Sans Narrow, and with DejaVu
// Sans's core faces alone (VYX_TEST_FONTS names which).
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionComboBox>
#include <QtTest>
#include <cmath>

#include "app/form_design.h"
#include "app/qt/main_form.h"

namespace {

QRect ToRect(const app::TBounds& Bounds) {
  return {Bounds.Left, Bounds.Top, Bounds.Width, Bounds.Height};
}

// The width a text takes in Font, in logical pixels, rounded up.
int TextWidth(const QFont& Font, const QString& Text) {
  return static_cast<int>(std::ceil(QFontMetricsF(Font).horizontalAdvance(Text)));
}

QString Describe(const QFont& Font) {
  const QFontInfo Info(Font);
  return QString("%1 %2 at %3 px").arg(Info.family(), Info.styleName()).arg(Info.pixelSize());
}

}  // namespace

class TDisplayScalingTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The fonts asked for are the fonts in use: a configuration that did not load would test the
    // system's fonts again.
    const QString Fonts = qEnvironmentVariable("VYX_TEST_FONTS", "system");
    if (Fonts == "hide_liberation_sans_narrow") {
      QVERIFY(!QFontDatabase::hasFamily("Liberation Sans Narrow"));
    } else if (Fonts == "dejavu_sans_core") {
      QStringList Families = QFontDatabase::families();
      for (const char* Generic : {"Monospace", "Sans Serif", "Serif"}) Families.removeOne(Generic);
      QCOMPARE(Families, QStringList{"DejaVu Sans"});
      QStringList Styles = QFontDatabase::styles("DejaVu Sans");
      Styles.sort();
      QCOMPARE(Styles, (QStringList{"Bold", "Book"}));
    } else {
      QCOMPARE(Fonts, QString("system"));
    }
    const double Scale = qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble();
    TForm1 Form;
    Form.ShowCentred();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    QCOMPARE(Form.devicePixelRatio(), Scale);
    qInfo("scale %g, window font %s, labels %s", Scale, qPrintable(Describe(Form.font())),
          qPrintable(Describe(Form.Label6->font())));
  }

  void WindowKeepsItsLogicalSizeAndTheTextItsDesignSize() {
    TForm1 Form;
    QCOMPARE(Form.size(), QSize(230, 230));
    QCOMPARE(QFontInfo(Form.font()).pixelSize(), 11);
    for (const QWidget* Control : Form.findChildren<QWidget*>()) {
      if (Control->objectName().startsWith("qt_") || qobject_cast<const QLabel*>(Control)) continue;
      QVERIFY2(Control->font() == Form.font(), qPrintable(Control->objectName()));
    }
    // The selectors stay at the design's places, whatever the labels need.
    for (const app::TSelectorDesign& Selector : app::SelectorDesigns) {
      const auto* Combo = Form.findChild<QWidget*>(QString::fromUtf8(Selector.Name.data()));
      QVERIFY(Combo != nullptr);
      QCOMPARE(Combo->geometry(), ToRect(app::ControlDesign(Selector.Name).Bounds));
    }
  }

  void LabelsShowTheirCaptionsWholeShortOfTheirSelectorsInOneFont() {
    TForm1 Form;
    const QFont LabelFont = Form.Label2->font();
    QVERIFY2(QFontInfo(LabelFont).pixelSize() >= app::LabelMinimumPixelSize,
             qPrintable(Describe(LabelFont)));
    QVERIFY2(QFontInfo(LabelFont).pixelSize() <= QFontInfo(Form.font()).pixelSize(),
             qPrintable(Describe(LabelFont)));
    for (const app::TControlDesign& Design : app::Form1Controls) {
      if (Design.Kind != app::TControlKind::Label) continue;
      const auto* Label = Form.findChild<QLabel*>(QString::fromUtf8(Design.Name.data()));
      const auto* Selector = Form.findChild<QWidget*>(QString::fromUtf8(Design.Names.data()));
      QVERIFY(Label != nullptr && Selector != nullptr);
      const QString Name = Label->objectName() + " in " + Describe(Label->font()) + ": " +
                           QString("%1,%2 %3x%4")
                               .arg(Label->x())
                               .arg(Label->y())
                               .arg(Label->width())
                               .arg(Label->height());
      QVERIFY2(Label->font() == LabelFont, qPrintable(Name));
      QVERIFY2(TextWidth(Label->font(), Label->text()) <= Label->width(), qPrintable(Name));
      QVERIFY2(Label->sizeHint().width() <= Label->width(), qPrintable(Name));
      QVERIFY2(Label->sizeHint().height() <= Label->height(), qPrintable(Name));
      QVERIFY2(Label->x() + Label->width() + app::LabelGap <= Selector->x(), qPrintable(Name));
      // Never narrower than designed, nor moved off its line.
      const QRect Designed = ToRect(Design.Bounds);
      QVERIFY2(Label->x() == Designed.x() && Label->width() >= Designed.width(), qPrintable(Name));
      QVERIFY2(std::abs(Label->geometry().center().y() - Designed.center().y()) <= 1,
               qPrintable(Name));
    }
  }

  void OtherCaptionsAreWholeInTheirControlsOwnFont() {
    TForm1 Form;
    for (const QRadioButton* Item : Form.RadioGroup1Items) {
      QVERIFY2(Item->sizeHint().width() <= Item->width(), qPrintable(Item->text()));
      QVERIFY2(Item->sizeHint().height() <= Item->height(), qPrintable(Item->text()));
    }
    QVERIFY(Form.RadioGroup1->minimumSizeHint().width() <= Form.RadioGroup1->width());
    const QPushButton* Button = Form.BitBtn1;
    const int Margin = Button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, Button);
    QVERIFY(Button->iconSize().width() + 4 + TextWidth(Button->font(), Button->text()) +
                2 * Margin <=
            Button->width());
    QVERIFY(QFontMetrics(Button->font()).height() + Margin <= Button->height());
    for (const cport::TComComboBox* Combo :
         {Form.Combo2, Form.Combo3, Form.Combo4, Form.Combo5, Form.Combo6}) {
      QStyleOptionComboBox Option;
      Option.initFrom(Combo);
      const QRect Field = Combo->style()->subControlRect(QStyle::CC_ComboBox, &Option,
                                                         QStyle::SC_ComboBoxEditField, Combo);
      for (int Index = 0; Index < Combo->count(); ++Index)
        QVERIFY2(TextWidth(Combo->font(), Combo->itemText(Index)) <= Field.width(),
                 qPrintable(Combo->objectName() + ": " + Combo->itemText(Index)));
      QVERIFY2(QFontMetrics(Combo->font()).height() <= Field.height(),
               qPrintable(Combo->objectName()));
    }
  }
};

QTEST_MAIN(TDisplayScalingTest)
#include "display_scaling_test.moc"
