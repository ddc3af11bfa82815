#pragma once
// The window in which an administrator writes a form's script: the text with
// line numbers, a syntax check that names the line of the first error (and
// puts the cursor on it), save and cancel. A text with a syntax error is not
// saved. Main thread only.
#include <QDialog>
#include <QPlainTextEdit>

#include <functional>

class QLabel;
class QPushButton;

namespace kvx::script {

// The script text with its line numbers in a margin on the left.
class TScriptEditor : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TScriptEditor(QWidget* Parent = nullptr);
    int NumberAreaWidth() const;
    void PaintNumbers(QPaintEvent* Event);
    void GoToLine(int Line);

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    QWidget* FNumberArea;
};

// The window's title: the catalogue's "Betik Tasarımı" and, after a dash, the
// first line of the form's title (without Qt's modified mark); the word
// alone for a form without a title.
QString DesignerTitle(const QString& FormCaption);

class TScriptDesigner : public QDialog {
    Q_OBJECT

public:
    // Save writes the text; a failing save raises (shown by the window).
    using TSaveFn = std::function<void(const QString& Text)>;
    TScriptDesigner(const QString& FormCaption, const QString& Text, TSaveFn Save, QWidget* Parent = nullptr);

    TScriptEditor* Editor() const { return FEditor; }
    QLabel* Status() const { return FStatus; }
    QPushButton* CheckButton() const { return FCheck; }
    QPushButton* SaveButton() const { return FSave; }
    QPushButton* CancelButton() const { return FCancel; }

    // Checks the text and shows the result; true when it is sound.
    bool CheckSyntax();

private:
    void SaveClicked();

    TScriptEditor* FEditor;
    QLabel* FStatus;
    QPushButton* FCheck;
    QPushButton* FSave;
    QPushButton* FCancel;
    TSaveFn FSaveFn;
};

} // namespace kvx::script
