#pragma once
// The dialog in which a user without a right asks an authorised user for it:
// what is asked for (module and program number), an explanation for the
// person who decides, and the buttons to send or drop the request. Named
// parts: "message", "screen", "note", "buttons" (with "send" and "cancel").
#include <QDialog>

class QPlainTextEdit;

namespace kvx::ui {

class TRightRequestDialog : public QDialog {
public:
    TRightRequestDialog(int ModuleNo, int ProgramNo, QWidget* Parent = nullptr);

    // What the user wrote, trimmed, at most NoteLength units.
    QString Note() const;
    static constexpr int NoteLength = 255;

private:
    QPlainTextEdit* FNote;
};

} // namespace kvx::ui
