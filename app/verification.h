// The Verifica command, toolkit-free: finds VYX through the registry, loads its settings file into
// the port component, sets the chosen port, opens it, applies the five selectors' chosen values to
// the open device in one go, saves the settings, closes the port and tells the user. Each window
// calls it from its button's handler and gives it only what is its own: the radio choice, the five
// selectors and a way to show a message.
//
// Threading: the user-interface thread, which owns the port; runs to its end before returning.
// Errors: the three outcomes the user is told about (not installed, the port cannot be opened,
// verified) are messages. Every other failure (an InstallDir of another type, a settings file that
// cannot be read or written, a device that refuses the chosen settings, a close that fails) ends
// the command and reaches the caller, for the application's error box. The registry access is
// released on every way out, and so is a port the command opened.
#pragma once

#include <array>
#include <string>

#include "app/messages.h"
#include "comport/com_port.h"
#include "comport_controls/com_select.h"

namespace app {

// Where VYX's installer records its installation folder, under HKEY_LOCAL_MACHINE.
inline constexpr char VYXKey[] = "Software\\Falmoria\\VYX";
inline constexpr char InstallDirValue[] = "InstallDir";
// Appended to the installation folder as it reads: the settings file.
inline constexpr char SettingsFileName[] = "\\VYX.INI";

// The selectors Combo2 to Combo6 (baud rate, data bits, stop bits, parity, flow control), applied
// in that order.
using TVerifiedSelectors = std::array<cport::TComSelect*, 5>;

// Runs the command on VYX. PortChoice is the text of the chosen radio item ("COM3" to "COM6").
void RunVerification(cport::TCustomComPort& VYX, const std::string& PortChoice,
                     const TVerifiedSelectors& Selectors, const TMessagePresenter& ShowMessage);

}  // namespace app
