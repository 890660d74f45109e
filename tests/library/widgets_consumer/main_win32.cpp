// The native drop-down selector as another program uses it: a baud-rate selector over a COMBOBOX
// bound to a port lists the rates and shows the port's; a pick by the user with AutoApply on (the
// list's CBN_SELCHANGE, as its window hands it on) writes the port.
#include <cstdio>

#include "comport/CPort.h"
#include "comport_controls/win32/com_combo_box_win32.h"

int main() {
  const HWND Combo = ::CreateWindowExW(0, L"COMBOBOX", L"", WS_POPUP | CBS_DROPDOWNLIST, 0, 0, 120,
                                       200, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (Combo == nullptr) {
    std::printf("no COMBOBOX: %lu\n", ::GetLastError());
    return 1;
  }
  {
    cport::TComPort Port(nullptr);
    Port.SetBaudRate(cport::br115200);
    cport::win32::TComComboBox Selector(Combo);
    Selector.SetComProperty(cport::cpBaudRate);
    Selector.SetComPort(&Port);
    std::printf("selector: %d entries, showing %s\n",
                static_cast<int>(::SendMessageW(Combo, CB_GETCOUNT, 0, 0)),
                Selector.Text().c_str());
    Selector.SetAutoApply(true);
    Selector.SetText("9600");
    Selector.Command(MAKEWPARAM(::GetDlgCtrlID(Combo), CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(Combo));
    std::printf("port after a pick: %s baud\n", cport::TextFromBaudRate(Port.BaudRate()).c_str());
  }
  ::DestroyWindow(Combo);
  return 0;
}
