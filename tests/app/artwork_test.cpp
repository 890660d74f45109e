// The application icon, the button glyph and the icon file made for Windows.
#include <QImageReader>
#include <QSet>
#include <QtTest>

#include "app/qt/artwork.h"

namespace {

// Counts distinct ARGB values after converting to one format, so one colour at two alpha levels
// counts twice.
int ColourCount(const QImage& Image) {
  QSet<QRgb> Colours;
  const QImage Argb = Image.convertToFormat(QImage::Format_ARGB32);
  for (int Y = 0; Y < Argb.height(); ++Y)
    for (int X = 0; X < Argb.width(); ++X) Colours.insert(Argb.pixel(X, Y));
  return static_cast<int>(Colours.size());
}

}  // namespace

class TArtworkTest : public QObject {
  Q_OBJECT

 private slots:
  // Each of 16 and 32 pixels must come back at exactly that size and within 256 colours, what an
  // 8-bit icon image can hold.
  void IconHasBothSizesInAtMost256Colours() {
    const QIcon Icon = app::ApplicationIcon();
    for (int Size : {16, 32}) {
      const QImage Image = Icon.pixmap(Size, Size).toImage();
      QCOMPARE(Image.size(), QSize(Size, Size));
      QVERIFY(ColourCount(Image) <= 256);
    }
  }

  void GlyphDrawsItsBottomLeftColourTransparent() {
    const QImage Glyph = app::ButtonGlyph().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(Glyph.size(), QSize(16, 16));
    QVERIFY(ColourCount(Glyph) <= 16);
    // Pixel (0, 15) is the bottom-left corner, which must be fully transparent.
    QCOMPARE(qAlpha(Glyph.pixel(0, 15)), 0);
    int Opaque = 0;
    for (int Y = 0; Y < 16; ++Y)
      for (int X = 0; X < 16; ++X) {
        const QRgb Pixel = Glyph.pixel(X, Y);
        if (qAlpha(Pixel) == 0) continue;
        ++Opaque;
        QVERIFY2((Pixel & 0xFFFFFF) != 0xFFFFFF, "a white pixel is still drawn");
      }
    // More than 32 drawn pixels, so a glyph that came out wholly transparent fails.
    QVERIFY(Opaque > 32);
  }

  void IconFileHoldsTheSameImagesAsTheProgramIcon() {
    // Without Qt's ICO plugin the file cannot be read, so the test is skipped rather than failed.
    if (!QImageReader::supportedImageFormats().contains("ico"))
      QSKIP("Qt's ICO image plugin is not installed");
    QImageReader Reader(QStringLiteral(VYX_DARODI_ICO));
    QCOMPARE(Reader.imageCount(), 2);
    const QIcon Icon = app::ApplicationIcon();
    for (int Index = 0; Index < 2; ++Index) {
      QVERIFY(Reader.jumpToImage(Index));
      const QImage FromFile = Reader.read().convertToFormat(QImage::Format_ARGB32);
      QVERIFY2(!FromFile.isNull(), qPrintable(Reader.errorString()));
      const int Size = FromFile.width();
      // The file's images may come in either order: each is matched by its own width against the
      // program icon's pixmap of that size, pixel for pixel in ARGB32.
      QVERIFY(Size == 16 || Size == 32);
      QCOMPARE(FromFile.height(), Size);
      QCOMPARE(FromFile, Icon.pixmap(Size, Size).toImage().convertToFormat(QImage::Format_ARGB32));
    }
  }
};

QTEST_MAIN(TArtworkTest)
#include "artwork_test.moc"
