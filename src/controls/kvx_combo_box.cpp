#include "controls/kvx_combo_box.h"

#include "controls/control_rules.h"
#include "controls/kvx_edit.h"
#include "platform/app_exception_hook.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScopedValueRollback>

namespace kvx {

TKvxComboBox::TKvxComboBox(QWidget* Parent) : TComboBox(Parent), TFieldLinkedControl(new TFieldDataLink(this))
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    FDataLink->OnDataChange = [this] { DataChange(); };
    FDataLink->OnEditingChange = [this] { EditingChange(); };
    FDataLink->OnUpdateData = [this] { UpdateData(); };
    connect(this, &QComboBox::activated, this, [this](int) {
        if (FShowingField)
            return;
        if (EditRefused()) {
            DataChange();
            return;
        }
        FDataLink->Modified();
        if (OnChange)
            OnChange(this);
    });
    connect(this, &QComboBox::editTextChanged, this, [this](const QString&) {
        if (FShowingField || !lineEdit() || !lineEdit()->hasFocus())
            return;
        FDataLink->Edit();
        FDataLink->Modified();
        if (OnChange)
            OnChange(this);
    });
    EditingChange();
}

bool TKvxComboBox::EditRefused() { return FDataLink->DataSource() && !FDataLink->Edit(); }

void TKvxComboBox::DataChange()
{
    const QScopedValueRollback<bool> showing(FShowingField, true);
    const TXField* field = FDataLink->Field();
    if (!field) {
        setCurrentIndex(-1);
        setEditText(QString());
        return;
    }
    const QString value = field->AsString();
    if (!FValues.isEmpty()) {
        const qsizetype i = FValues.indexOf(value);
        if (i >= 0 && i < count()) {
            setCurrentIndex(int(i));
            setEditText(itemText(int(i)));
            if (WhenDataChangeInvokeSelfChange && OnChange)
                OnChange(this);
            return;
        }
    }
    setCurrentIndex(-1);
    setEditText(value);
}

void TKvxComboBox::UpdateData()
{
    TXField* field = FDataLink->Field();
    if (!field)
        return;
    const QString text = currentText();
    if (!FValues.isEmpty()) {
        const int i = findText(text, Qt::MatchExactly);
        if (i >= 0 && i < FValues.size()) {
            field->SetAsString(FValues[i]);
            return;
        }
    }
    field->SetAsString(text);
}

void TKvxComboBox::EditingChange()
{
    if (lineEdit())
        lineEdit()->setReadOnly(!FDataLink->Editing());
}

void TKvxComboBox::showPopup()
{
    FDataLink->Edit();
    TComboBox::showPopup();
}

void TKvxComboBox::hidePopup()
{
    if (!FDataLink->Editing())
        DataChange();
    TComboBox::hidePopup();
}

void TKvxComboBox::keyPressEvent(QKeyEvent* e)
{
    const int key = e->key();
    const bool arrow = key == Qt::Key_Up || key == Qt::Key_Down;
    const bool editingKey = key == Qt::Key_Backspace || key == Qt::Key_Delete || arrow
                            || key == Qt::Key_Left || key == Qt::Key_Right || !e->text().isEmpty();
    if (editingKey && !Key_UPDOWN_enable && EditRefused() && arrow) {
        e->accept();
        return;
    }
    const char16_t ch = TypedChar(e);
    if (ch == chEscape) {
        FDataLink->Reset();
        if (lineEdit())
            lineEdit()->selectAll();
        e->accept();
        return;
    }
    if (ch >= 32 && ch <= 255 && !IsValidFieldChar(FDataLink->Field(), QChar(ch))) {
        e->accept();
        return;
    }
    if (ch == chBackspace || ch == chCtrlV || ch == chCtrlX || (ch >= 32 && ch <= 255))
        FDataLink->Edit();
    TComboBox::keyPressEvent(e);
}

void TKvxComboBox::focusOutEvent(QFocusEvent* e)
{
    if (!FocusLeftControl(e)) {
        TComboBox::focusOutEvent(e);
        return;
    }
    try {
        FDataLink->UpdateRecord();
    } catch (...) {
        // The user corrects the value: the text is selected and the focus stays.
        if (lineEdit())
            lineEdit()->selectAll();
        setFocus(Qt::OtherFocusReason);
        HandleException(std::current_exception(), this);
        return;
    }
    TComboBox::focusOutEvent(e);
}

void TKvxComboBox::changeEvent(QEvent* e)
{
    TComboBox::changeEvent(e);
    if (e->type() == QEvent::EnabledChange)
        SyncCaptionLabel(this);
}

} // namespace kvx
