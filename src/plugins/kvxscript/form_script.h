#pragma once
// A form's run-time script: where it is kept, how its syntax is checked, and
// how its handlers are tied to the form's events.
//
// A form class has one script for every user, kept in the common database's
// key/value store under the machine scope, key "FormScripts\<form class>",
// value "Script". The script runs once when the form attaches its engine; its
// top-level functions named "<component>_On<event>" then run on that event:
// "btnKaydet_OnClick" on the button's clicked(), "edtKod_OnTextChanged" on
// the edit's textChanged(...) (the handler gets no arguments; it reads the
// controls it needs), "Form_OnShow" when the form is shown, "Form_OnClose"
// when it closes.
//
// A script or handler that throws, or runs past the time limit, is stopped
// and reported with the framework's message box (to the log when the run is
// unattended); the form stays usable.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

namespace kvx {

class TScriptEngine;

namespace script {

inline constexpr int HandlerTimeLimitMs = 5000;

QString FormScriptKey(const QObject* Form);
QString ReadFormScript(const QObject* Form);
void WriteFormScript(const QObject* Form, const QString& Text);

// The first syntax error of Text (its line counted from 1), without running
// any of it; Line 0 and an empty message when the text is sound.
struct TScriptSyntax {
    int Line = 0;
    QString Message;
    bool Ok() const { return Message.isEmpty(); }
};
TScriptSyntax CheckScriptSyntax(const QString& Text);

// The script of one form, run on the form's engine and tied to its events.
class TFormScript : public QObject {
    Q_OBJECT

public:
    explicit TFormScript(QObject* Form);
    ~TFormScript() override;

    // Runs the stored script and ties its handlers; false (reported) when it
    // fails, and then no handler is tied.
    bool Start();
    // Unties every handler and starts the form's script anew (after a save).
    bool Restart();
    QObject* Form() const { return FForm; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void Fire(const QString& Handler);
    void BindHandlers();
    bool BindHandler(const QString& Handler);
    void Unbind();

    QPointer<QObject> FForm;
    QList<QMetaObject::Connection> FConnections;
    QStringList FFormHandlers;
};

} // namespace script
} // namespace kvx
