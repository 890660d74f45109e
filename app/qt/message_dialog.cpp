#include "app/qt/message_dialog.h"

#include <utility>

namespace app {
namespace {

void ShowMessageDialog(TMsgDlgType DlgType, const std::string& Msg) {
  MakeMessageDialog(Msg, DlgType)->exec();
}

TMessagePresenter& Presenter() {
  static TMessagePresenter Installed = ShowMessageDialog;
  return Installed;
}

}  // namespace

TMessagePresenter SetMessagePresenter(TMessagePresenter Replacement) {
  return std::exchange(Presenter(), std::move(Replacement));
}

void MessageDlg(const std::string& Msg, TMsgDlgType DlgType) {
  if (const TMessagePresenter& Show = Presenter()) Show(DlgType, Msg);
}

std::unique_ptr<QMessageBox> MakeMessageDialog(const std::string& Msg, TMsgDlgType DlgType) {
  const bool Error = DlgType == TMsgDlgType::mtError;
  // Qt breaks lines only at a line feed; a lone carriage return would show as nothing.
  QString Text = QString::fromUtf8(Msg.data(), static_cast<qsizetype>(Msg.size()));
  Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar('\r'), QChar('\n'));
  // No parent: the dialog is centred on the screen, not on the window.
  auto Box = std::make_unique<QMessageBox>(Error ? QMessageBox::Critical : QMessageBox::Information,
                                           QString::fromUtf8(MessageCaption(DlgType)), Text,
                                           QMessageBox::Ok);
  Box->setTextFormat(Qt::PlainText);
  return Box;
}

}  // namespace app
