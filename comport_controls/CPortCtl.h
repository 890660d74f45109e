/// @file
/// @brief Settings selectors: drop-down lists of the values of one port setting, by their text
/// forms.
///
/// TComSelect, TComComboBinding, TStrings and ListSerialPorts are plain C++ (VyxComPort::controls,
/// or vyx-comport in pkg-config); TComComboBox is the Qt widget on top of them
/// (VyxComPort::widgets). Code without Qt includes their own headers instead of this one; on
/// Windows the native drop-down list is comport_controls/win32/com_combo_box_win32.h.
///
/// **Ownership:** a TComComboBox belongs to its Qt parent widget and owns its TComSelect; neither
/// owns the port it is bound to nor the list it fills. A bound port that is destroyed first
/// unbinds them.
///
/// **Threads:** the user-interface thread, which is also the thread of the bound port.
///
/// **Errors:** filling a list of fixed texts and selecting entries do not fail. The system's port
/// list fails with EComPort code 15, and writing into a port fails as the port's setters do; both
/// reach the caller. Where Qt calls in (a pick by the user with AutoApply on), a failure is caught
/// and handed to platform::HandleApplicationException, so it never unwinds through Qt.
#pragma once

#include "comport_controls/com_combo_binding.h"
#include "comport_controls/com_combo_box.h"
#include "comport_controls/com_property.h"
#include "comport_controls/com_select.h"
#include "comport_controls/com_strings.h"
#include "comport_controls/serial_port_list.h"
