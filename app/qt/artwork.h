// The program's pictures, XPM images from resources/ compiled in: the application icon and the
// Verifica button glyph.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace app {

// The application icon, with its 16 x 16 and 32 x 32 images.
QIcon ApplicationIcon();

// The 16 x 16 button glyph, with every pixel of its bottom-left pixel's colour transparent.
QPixmap ButtonGlyph();

}  // namespace app
