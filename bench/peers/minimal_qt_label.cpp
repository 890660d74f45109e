// The minimal Qt window with one word of text in the program's font: what showing any text costs
// at start-up (the font database: fontconfig's configuration and caches, FreeType, HarfBuzz),
// beside the empty window of minimal_qt_window.cpp.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QWidget>

int main(int argc, char* argv[]) {
  QApplication Application(argc, argv);
  QWidget Window;
  Window.setFixedSize(230, 230);
  QFont Font(QStringLiteral("Liberation Sans Narrow"));
  Font.setPixelSize(11);
  Window.setFont(Font);
  QLabel Label(QStringLiteral("Velocità"), &Window);
  Label.setGeometry(6, 75, 38, 13);
  Window.show();
  return QApplication::exec();
}
