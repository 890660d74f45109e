// The application's error box on Qt: a modal critical box captioned with the application title,
// one OK button, the failure's message made by ErrorBoxText (app/messages.h).
//
// ReportApplicationException, InstallErrorBox and RunGuarded (app/error_report.h) are defined here
// for Qt. A failure reported from another thread is queued to the user-interface thread; without a
// QCoreApplication nothing is shown. The presenter is replaced from the user-interface thread only.
#pragma once

#include <functional>
#include <string>

#include "app/error_report.h"
#include "app/messages.h"

namespace app {

// What shows a finished box text. The default is the modal critical box; tests put a recorder
// here. Returns the presenter it replaces.
using TErrorBoxPresenter = std::function<void(const std::string& Text)>;
TErrorBoxPresenter SetErrorBoxPresenter(TErrorBoxPresenter Presenter);

}  // namespace app
