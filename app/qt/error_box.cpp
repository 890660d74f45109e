#include "app/qt/error_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include "platform/app_exception.h"

namespace app {
namespace {

void ShowErrorBox(const std::string& Text) {
  QMessageBox Box(QMessageBox::Critical, QString::fromUtf8(ApplicationTitle),
                  QString::fromStdString(Text), QMessageBox::Ok, QApplication::activeWindow());
  // A message is never markup, whatever characters it holds.
  Box.setTextFormat(Qt::PlainText);
  Box.exec();
}

TErrorBoxPresenter& Presenter() {
  static TErrorBoxPresenter Installed = ShowErrorBox;
  return Installed;
}

void Present(const std::string& Text) noexcept {
  try {
    if (const TErrorBoxPresenter& Show = Presenter()) Show(Text);
  } catch (...) {
    // Showing the failure failed in turn; there is nobody left to tell.
  }
}

}  // namespace

TErrorBoxPresenter SetErrorBoxPresenter(TErrorBoxPresenter Replacement) {
  return std::exchange(Presenter(), std::move(Replacement));
}

void ReportApplicationException(std::exception_ptr Failure) noexcept {
  if (!Failure) return;
  try {
    QCoreApplication* Application = QCoreApplication::instance();
    if (Application == nullptr) return;
    std::string Text = ErrorBoxText(FailureMessage(Failure));
    if (QThread::currentThread() == Application->thread()) {
      Present(Text);
      return;
    }
    // Queued, not blocking: the reporting thread may be one that the user-interface thread is
    // waiting for (a monitor thread being stopped), and a blocking call would never return.
    QMetaObject::invokeMethod(
        Application, [Text = std::move(Text)] { Present(Text); }, Qt::QueuedConnection);
  } catch (...) {
    // Out of memory while building the text; nothing sensible is left to show.
  }
}

void InstallErrorBox() {
  platform::SetApplicationExceptionHandler(&ReportApplicationException);
}

}  // namespace app
