#pragma once
// The framework's exception dialog, titled "Uyarı" (EKovaraWarning) or
// "Hata" (any other class) in a Turkish program: the failure's message beside
// a warning or an error icon (the message without the lines that name the
// failing library or module, see ReadableMessage), an OK button and
// a Details button that shows, below them, what a person reporting the
// failure passes on (class, help context, time and the message). Named
// parts: "icon" (its accessible name says which kind), "message", "buttons",
// "detailsButton", "details".
#include <QDialog>

namespace kvx::ui {

class TExceptionDialog : public QDialog {
public:
    TExceptionDialog(const QString& ClassName, const QString& Message, int HelpContext, QWidget* Parent = nullptr);
};

// The library's own words in the program's language: Turkish when the
// application's locale is Turkish or Azerbaijani (a session of those
// languages sets it), else English.
QString UiWord(const char* Turkish, const char* English);

// The details text: "Class: ...", "Help context: ...", "Time: ...", an empty
// line and the message, its lines naming the library or module file with a
// label instead of their "Key=" ("Library: /opt/...", "File version: ...");
// the labels and the time in the program's language.
QString ExceptionDetails(const QString& ClassName, const QString& Message, int HelpContext);

// The message as the dialog's sentence: LF line breaks, without the lines
// that name the failing library or module file ("DLLName=", "File Name=",
// "File Path=", "File Ver="), which only the details show.
QString ReadableMessage(const QString& Message);

// CR LF line breaks (the framework's) as the LF widgets break lines at.
QString Displayed(QString Text);

} // namespace kvx::ui
