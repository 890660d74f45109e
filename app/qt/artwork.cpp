#include "app/qt/artwork.h"

#include <QBitmap>
#include <QImage>

// The XPM images are C arrays, compiled in and decoded by Qt's own XPM reader: going through an
// image file would have Qt load every image-format plugin at start-up before trying its built-in
// readers.
#include "resources/verifica_glyph.xpm"
#include "resources/vyx_darodi_16.xpm"
#include "resources/vyx_darodi_32.xpm"

namespace app {

QIcon ApplicationIcon() {
  QIcon Icon;
  Icon.addPixmap(QPixmap(vyx_darodi_16));
  Icon.addPixmap(QPixmap(vyx_darodi_32));
  return Icon;
}

QPixmap ButtonGlyph() {
  const QImage Image(verifica_glyph);
  if (Image.isNull()) return {};
  QPixmap Glyph = QPixmap::fromImage(Image);
  const QColor Transparent = Image.pixelColor(0, Image.height() - 1);
  Glyph.setMask(Glyph.createMaskFromColor(Transparent, Qt::MaskInColor));
  return Glyph;
}

}  // namespace app
