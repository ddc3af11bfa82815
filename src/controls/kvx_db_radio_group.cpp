#include "controls/kvx_db_radio_group.h"

#include "platform/app_exception_hook.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

namespace kvx {

TKvxDBRadioGroup::TKvxDBRadioGroup(QWidget* Parent)
    : QGroupBox(Parent), TFieldLinkedControl(new TFieldDataLink(this)), FGroup(new QButtonGroup(this)),
      FGrid(new QGridLayout(this))
{
    FGroup->setExclusive(true);
    FDataLink->OnDataChange = [this] { DataChange(); };
    FDataLink->OnUpdateData = [this] { UpdateData(); };
    connect(FGroup, &QButtonGroup::idClicked, this, [this](int) { Clicked(); });
}

QStringList TKvxDBRadioGroup::Items() const
{
    QStringList out;
    for (const QRadioButton* b : FButtons)
        out << b->text();
    return out;
}

void TKvxDBRadioGroup::SetItems(const QStringList& Texts)
{
    if (Texts.size() == FButtons.size()) {
        for (int i = 0; i < Texts.size(); ++i)
            FButtons[i]->setText(Texts[i]);
        return;
    }
    qDeleteAll(FButtons);
    FButtons.clear();
    for (int i = 0; i < Texts.size(); ++i) {
        auto* b = new QRadioButton(Texts[i], this);
        b->setObjectName(objectName() + QString::number(i));
        FGroup->addButton(b, i);
        FButtons << b;
    }
    Layout();
    DataChange();
}

void TKvxDBRadioGroup::SetItemText(int Index, const QString& Text)
{
    if (QRadioButton* b = Button(Index))
        b->setText(Text);
}

void TKvxDBRadioGroup::SetValues(const QStringList& v)
{
    FValues = v;
    DataChange();
}

void TKvxDBRadioGroup::SetColumns(int v)
{
    FColumns = std::max(1, v);
    Layout();
}

void TKvxDBRadioGroup::Layout()
{
    for (int i = 0; i < FButtons.size(); ++i)
        FGrid->addWidget(FButtons[i], i / FColumns, i % FColumns);
}

QRadioButton* TKvxDBRadioGroup::Button(int Index) const
{
    return Index >= 0 && Index < FButtons.size() ? FButtons[Index] : nullptr;
}

int TKvxDBRadioGroup::ItemIndex() const { return FGroup->checkedId(); }

QString TKvxDBRadioGroup::ValueOf(int Index) const
{
    if (Index < 0 || Index >= FButtons.size())
        return QString();
    return FValues.isEmpty() ? FButtons[Index]->text() : FValues.value(Index);
}

QString TKvxDBRadioGroup::Value() const { return ValueOf(ItemIndex()); }

void TKvxDBRadioGroup::Choose(int Index)
{
    if (Index == ItemIndex())
        return;
    if (QRadioButton* b = Button(Index)) {
        b->setChecked(true);
    } else if (QAbstractButton* checked = FGroup->checkedButton()) {
        // An exclusive group never unchecks its last button by itself.
        FGroup->setExclusive(false);
        checked->setChecked(false);
        FGroup->setExclusive(true);
    }
    if (OnChange)
        OnChange(this);
}

void TKvxDBRadioGroup::Clicked()
{
    // The click already moved the check: show the field again when the
    // dataset refuses the change.
    if (FDataLink->DataSource() && !FDataLink->Edit()) {
        DataChange();
        return;
    }
    FDataLink->Modified();
    try {
        FDataLink->UpdateRecord();
    } catch (...) {
        // A value the field refuses: the field's value shows again.
        FDataLink->Reset();
        HandleException(std::current_exception(), this);
        return;
    }
    if (OnChange)
        OnChange(this);
}

void TKvxDBRadioGroup::DataChange()
{
    const TXField* field = FDataLink->Field();
    if (!field) {
        Choose(-1);
        return;
    }
    const QString value = field->AsString();
    int index = -1;
    for (int i = 0; i < FButtons.size() && index < 0; ++i) {
        if (ValueOf(i) == value)
            index = i;
    }
    Choose(index);
}

void TKvxDBRadioGroup::UpdateData()
{
    if (TXField* field = FDataLink->Field())
        field->SetAsString(Value());
}

} // namespace kvx
