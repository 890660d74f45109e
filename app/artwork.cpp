/*
 * Builds the application icon and the button glyph from a compiled-in Qt resource collection,
 * which is registered on first use.
 */
#include "app/artwork.h"

#include <QBitmap>
#include <QImage>

// The resources are compiled into a static library, so they are registered by hand.
static void InitArtworkResources() {
  // A function-local static is initialised once, even with concurrent callers, so the registration
  // runs only once however many pictures are made.
  static const bool Done = [] {
    Q_INIT_RESOURCE(vyx_darodi);
    return true;
  }();
  (void)Done;
}

namespace app {

QIcon ApplicationIcon() {
  InitArtworkResources();
  QIcon Icon;
  Icon.addFile(QStringLiteral(":/vyx_darodi/vyx_darodi_16.xpm"), QSize(16, 16));
  Icon.addFile(QStringLiteral(":/vyx_darodi/vyx_darodi_32.xpm"), QSize(32, 32));
  return Icon;
}

QPixmap ButtonGlyph() {
  InitArtworkResources();
  const QImage Image(QStringLiteral(":/vyx_darodi/verifica_glyph.xpm"));
  if (Image.isNull()) return {};
  QPixmap Glyph = QPixmap::fromImage(Image);
  const QColor Transparent = Image.pixelColor(0, Image.height() - 1);
  Glyph.setMask(Glyph.createMaskFromColor(Transparent, Qt::MaskInColor));
  return Glyph;
}

}  // namespace app
