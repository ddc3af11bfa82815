#pragma once
// The QR and bar-code reader of a form: a scanner that types what it reads
// (as hand scanners do) fills the code box, and Enter hands the code to the
// control that had the focus on the form.
#include <QDialog>
#include <QPointer>

class QLineEdit;

namespace kvx::plugins {

class TCodeReaderDialog : public QDialog {
    Q_OBJECT
public:
    explicit TCodeReaderDialog(QWidget* Parent = nullptr);

    QLineEdit* Code() const { return FCode; }

private:
    QLineEdit* FCode = nullptr;
};

// Reads a code for Form and writes it into Target's text (a control with a
// writable "text" property); nothing when the user cancels or reads nothing.
void ReadCodeInto(QWidget* Form, QWidget* Target);

} // namespace kvx::plugins
