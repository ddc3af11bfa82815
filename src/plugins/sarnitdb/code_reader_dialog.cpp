#include "code_reader_dialog.h"

#include "core/message_texts.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvx::plugins {

TCodeReaderDialog::TCodeReaderDialog(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("FrmKarekodBarkod"));
    setWindowTitle(GetMessageText(7710, 255));
    auto* prompt = new QLabel(GetMessageText(7711, 255), this);
    prompt->setObjectName(QStringLiteral("lblOkut"));
    prompt->setWordWrap(true);
    FCode = new QLineEdit(this);
    FCode->setObjectName(QStringLiteral("edtKod"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(GetMessageText(23, 255));
    buttons->button(QDialogButtonBox::Cancel)->setText(GetMessageText(24, 255));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(FCode);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    FCode->setFocus();
    resize(400, sizeHint().height());
}

void ReadCodeInto(QWidget* Form, QWidget* Target)
{
    const QPointer<QWidget> target(Target);
    TCodeReaderDialog dialog(Form);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString code = dialog.Code()->text().trimmed();
    if (code.isEmpty() || !target)
        return;
    target->setProperty("text", code);
    target->setFocus();
}

} // namespace kvx::plugins
