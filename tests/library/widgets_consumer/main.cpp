// The Qt selector widget as another program uses it: a baud-rate selector bound to a port lists
// the rates and shows the port's; a pick by the user with AutoApply on writes the port.
#include <QApplication>
#include <cstdio>

#include "comport/CPort.h"
#include "comport_controls/CPortCtl.h"

int main(int Argc, char** Argv) {
  QApplication App(Argc, Argv);
  cport::TComPort Port(nullptr);
  Port.SetBaudRate(cport::br115200);
  cport::TComComboBox Selector;
  Selector.SetComProperty(cport::cpBaudRate);
  Selector.SetComPort(&Port);
  std::printf("selector: %d entries, showing %s\n", Selector.count(), Selector.Text().c_str());
  Selector.SetAutoApply(true);
  Selector.SetText("9600");
  Selector.Binding().UserPicked();
  std::printf("port after a pick: %s baud\n", cport::TextFromBaudRate(Port.BaudRate()).c_str());
  return 0;
}
