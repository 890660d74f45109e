// Settings selectors: drop-down lists of the values of one port setting, by their text forms.
//
// Ownership: a TComComboBox belongs to its Qt parent widget; it never owns a port.
// Threading: the widgets belong to the user-interface thread.
// Errors: filling and selecting do not fail. Where Qt calls into a selector, a failure is caught
// there and handed to platform::HandleApplicationException, so it never unwinds through Qt.
#pragma once

#include "comport_controls/com_combo_box.h"
#include "comport_controls/com_property.h"
