/*
 * Lets a form's script be edited beside its line numbers, checked and saved. The dialog does not
 * know where the script is kept: it receives the text and hands the edited one to the save
 * function it was given. Saving goes through the syntax check first, and a failure at either step
 * leaves the dialog open with the reason in the status label. The editor draws the line numbers on
 * a child strip that lies in its left viewport margin.
 */
#include "plugins/kvxscript/script_designer.h"

#include "plugins/kvxscript/form_script.h"
#include "core/message_texts.h"
#include "platform/exception.h"

#include <QRegularExpression>

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

namespace kvx::script {

namespace {

// The strip only passes its size and painting on to the editor, because the block geometry it
// needs is protected in QPlainTextEdit.
class TLineNumberArea : public QWidget {
public:
    explicit TLineNumberArea(TScriptEditor* Editor) : QWidget(Editor), FEditor(Editor) {}
    QSize sizeHint() const override { return {FEditor->NumberAreaWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent* Event) override { FEditor->PaintNumbers(Event); }

private:
    TScriptEditor* FEditor;
};

} // namespace

TScriptEditor::TScriptEditor(QWidget* Parent) : QPlainTextEdit(Parent), FNumberArea(new TLineNumberArea(this))
{
    // Set before the tab stop and the margin, as both are measured with this font.
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 4);
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { setViewportMargins(NumberAreaWidth(), 0, 0, 0); });
    // A scroll by dy moves the strip's pixels along with the text; otherwise just the changed band
    // is repainted.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (dy)
            FNumberArea->scroll(0, dy);
        else
            FNumberArea->update(0, rect.y(), FNumberArea->width(), rect.height());
    });
    // blockCountChanged has not fired yet, so the first margin is set by hand.
    setViewportMargins(NumberAreaWidth(), 0, 0, 0);
}

int TScriptEditor::NumberAreaWidth() const
{
    const int digits = QString::number(std::max(1, blockCount())).size();
    return 8 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 3);
}

void TScriptEditor::resizeEvent(QResizeEvent* Event)
{
    QPlainTextEdit::resizeEvent(Event);
    const QRect r = contentsRect();
    // Qt also calls this when the viewport changes size, so a margin widened for one more digit
    // widens the strip too.
    FNumberArea->setGeometry(r.left(), r.top(), NumberAreaWidth(), r.height());
}

void TScriptEditor::PaintNumbers(QPaintEvent* Event)
{
    QPainter painter(FNumberArea);
    painter.fillRect(Event->rect(), palette().color(QPalette::AlternateBase));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    QTextBlock block = firstVisibleBlock();
    // This is a viewport position, usable in the strip as it stands because both start at the same
    // height: the top margin is 0.
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    // Starts at the first visible block and stops below the area to repaint, so the cost does not
    // grow with the script's length.
    while (block.isValid() && top <= Event->rect().bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        if (block.isVisible())
            painter.drawText(0, top, FNumberArea->width() - 4, height, Qt::AlignRight | Qt::AlignVCenter,
                             QString::number(block.blockNumber() + 1));
        top += height;
        block = block.next();
    }
}

void TScriptEditor::GoToLine(int Line)
{
    const QTextBlock block = document()->findBlockByNumber(std::max(Line - 1, 0));
    QTextCursor cursor(block);
    setTextCursor(cursor);
    centerCursor();
    setFocus();
}

QString DesignerTitle(const QString& FormCaption)
{
    // The form's title may carry the modified mark of Qt or, after the form
    // menu's key-controls command, a list of lines: its first line names it.
    QString caption = FormCaption.section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0);
    caption.remove(QStringLiteral("[*]"));
    // Trimmed after the mark is out, so a caption of just "[*]" ends up empty and the title stands
    // alone.
    caption = caption.trimmed();
    const QString title = MessageTextOrNumber(2443, kCommonModule);
    return caption.isEmpty() ? title : title + QStringLiteral(" - ") + caption;
}

TScriptDesigner::TScriptDesigner(const QString& FormCaption, const QString& Text, TSaveFn Save, QWidget* Parent)
    : QDialog(Parent), FEditor(new TScriptEditor(this)), FStatus(new QLabel(this)),
      FCheck(new QPushButton(QStringLiteral("Sözdizimini Denetle"), this)),
      FSave(new QPushButton(QStringLiteral("Kaydet"), this)), FCancel(new QPushButton(QStringLiteral("Vazgeç"), this)),
      FSaveFn(std::move(Save))
{
    setObjectName(QStringLiteral("frmScriptDesigner"));
    setWindowTitle(DesignerTitle(FormCaption));
    resize(720, 480);
    FEditor->setObjectName(QStringLiteral("edtScript"));
    FEditor->setPlainText(Text);
    FStatus->setObjectName(QStringLiteral("lblDurum"));
    FStatus->setWordWrap(true);
    FCheck->setObjectName(QStringLiteral("btnDenetle"));
    FSave->setObjectName(QStringLiteral("btnKaydet"));
    FCancel->setObjectName(QStringLiteral("btnVazgec"));
    FSave->setDefault(false);
    // Without auto-default, Enter in the dialog does not press Save; the same goes for the check
    // button below.
    FSave->setAutoDefault(false);
    FCheck->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(FStatus, 1);
    buttons->addWidget(FCheck);
    buttons->addWidget(FSave);
    buttons->addWidget(FCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FEditor, 1);
    layout->addLayout(buttons);

    connect(FCheck, &QPushButton::clicked, this, [this] { CheckSyntax(); });
    connect(FSave, &QPushButton::clicked, this, [this] { SaveClicked(); });
    // Leaves without asking, and the edited text is dropped.
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TScriptDesigner::CheckSyntax()
{
    const TScriptSyntax syntax = CheckScriptSyntax(FEditor->toPlainText());
    if (syntax.Ok()) {
        FStatus->setText(QStringLiteral("Sözdizimi doğru."));
        return true;
    }
    // The message is put in last, so a percent sign and digit inside it are not taken for a
    // placeholder.
    FStatus->setText(QStringLiteral("Satır %1: %2").arg(syntax.Line).arg(syntax.Message));
    // Moves the cursor and the focus to the faulty line, ready for typing.
    FEditor->GoToLine(syntax.Line);
    return false;
}

void TScriptDesigner::SaveClicked()
{
    // A text with a syntax error never reaches the save function.
    if (!CheckSyntax())
        return;
    // Qt does not support exceptions leaving a slot, so a failed save is caught here; the text
    // stays in the editor for another try.
    try {
        FSaveFn(FEditor->toPlainText());
    } catch (const std::exception& e) {
        FStatus->setText(QStringLiteral("Betik kaydedilemedi: ") + ExceptionMessage(e));
        return;
    }
    // Reached only after the save function has returned, so an accepted dialog means the script
    // was handed over without an error.
    accept();
}

} // namespace kvx::script
