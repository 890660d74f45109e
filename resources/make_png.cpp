// vyx_make_png: turns the XPM icon images into the PNG files that a Linux desktop's icon theme
// looks up.
//
//   vyx_make_png INPUT.xpm OUTPUT.png
//
// Runs at build time on the host; QImage reads XPM and writes PNG without a display.
#include <QImage>
#include <cstdio>

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vyx_make_png INPUT.xpm OUTPUT.png\n");
    return 2;
  }
  const QImage Image(QString::fromLocal8Bit(argv[1]));
  if (Image.isNull()) {
    std::fprintf(stderr, "vyx_make_png: cannot read %s\n", argv[1]);
    return 1;
  }
  if (!Image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "vyx_make_png: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
