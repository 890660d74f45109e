// vyx_darodi: checks and records the serial-port settings of VYX. One window, no command line.
#include <QApplication>

#include "app/qt/artwork.h"
#include "app/qt/error_box.h"
#include "app/qt/main_form.h"
#include "app/qt/owner_queue_hook.h"
#include "app/store_problem_report.h"

int main(int argc, char* argv[]) {
  QApplication Application(argc, argv);
  // No application display name: Qt would append it to every window title, and the messages are
  // captioned exactly "Error" and "Information". The window and the error box carry the title.
  QApplication::setWindowIcon(app::ApplicationIcon());
  app::InstallErrorBox();
  app::InstallStoreProblemReport();
  // Deliveries that other threads hand to this one (port events) run from Qt's event loop.
  const app::TOwnerQueueHook OwnerQueueHook;
  int ExitCode = 1;
  app::RunGuarded([&ExitCode] {
    TForm1 Form1;
    Form1.ShowCentred();
    ExitCode = QApplication::exec();
  });
  return ExitCode;
}
