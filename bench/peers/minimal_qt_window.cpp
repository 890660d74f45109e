// The floor for the program's start-up: a Qt Widgets program that shows one empty window of the
// program's window size and nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
  QApplication Application(argc, argv);
  QWidget Window;
  Window.setFixedSize(230, 230);
  Window.show();
  return QApplication::exec();
}
