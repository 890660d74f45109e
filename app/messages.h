// The program's own texts and message kinds, and the rule by which a failure's message becomes the
// text of the application's error box. Toolkit-free: both windows show these.
//
// Texts are UTF-8; a window converts them where its toolkit takes them.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace app {

// The application title: window caption and error box caption.
inline constexpr char ApplicationTitle[] = "USB Manager for VYX";

// The verification's three messages.
inline constexpr char NotInstalledText[] = "VYX non è installato correttamente su questa macchina.";
// Two lines joined by a lone carriage return, as VYX's users know the message.
inline constexpr char CannotOpenText[] =
    "Impossibile aprire la porta COM selezionata.\rControllare che esista o che non sia già in "
    "uso.";
inline constexpr char VerifiedText[] = "Impostazioni verificate con successo.";

// The kind of a message: its dialog's caption and icon.
enum class TMsgDlgType { mtError, mtInformation };

// The caption of a message dialog of that kind: "Error" or "Information".
const char* MessageCaption(TMsgDlgType DlgType);

// What shows one of the program's messages, modally, and returns when the user has closed it.
using TMessagePresenter = std::function<void(TMsgDlgType DlgType, const std::string& Msg)>;

// The box's text for a failure message: a full stop is added when the message is not empty and
// its last byte sorts after '.'.
std::string ErrorBoxText(std::string_view Message);

// The message of a failure; a failure that is not a std::exception gets a generic one.
std::string FailureMessage(const std::exception_ptr& Failure);

}  // namespace app
