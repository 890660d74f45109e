// The program's own messages on Qt: the standard modal message dialog, centred on the screen, with
// one OK button, captioned "Error" or "Information" by its kind (app/messages.h).
//
// Threading: user-interface thread only. The presenter is replaced from that thread only.
// Errors: showing a message does not fail.
#pragma once

#include <QMessageBox>
#include <memory>
#include <string>

#include "app/messages.h"

namespace app {

// What shows a message. The default builds the dialog with MakeMessageDialog and runs it modally;
// tests put a recorder here. Returns the presenter it replaces.
TMessagePresenter SetMessagePresenter(TMessagePresenter Presenter);

// Shows Msg through the installed presenter and returns when the user has closed it.
void MessageDlg(const std::string& Msg, TMsgDlgType DlgType);

// The dialog for a message, not yet shown. A carriage return in Msg starts a new line.
std::unique_ptr<QMessageBox> MakeMessageDialog(const std::string& Msg, TMsgDlgType DlgType);

}  // namespace app
