/*
 * Picks a dialog caption by kind and turns a failure into the error box's text.
 */
#include "app/messages.h"

namespace app {

const char* MessageCaption(TMsgDlgType DlgType) {
  return DlgType == TMsgDlgType::mtError ? "Error" : "Information";
}

std::string ErrorBoxText(std::string_view Message) {
  std::string Text(Message);
  // The comparison is unsigned, so UTF-8 tail bytes sort high and get a stop; "Done!" stays as it
  // is, because '!' sorts before '.'.
  if (!Text.empty() && static_cast<unsigned char>(Text.back()) > static_cast<unsigned char>('.'))
    Text += '.';
  return Text;
}

std::string FailureMessage(const std::exception_ptr& Failure) {
  if (!Failure) return "Unknown error";
  try {
    std::rethrow_exception(Failure);
  } catch (const std::exception& Error) {
    return Error.what();
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace app
