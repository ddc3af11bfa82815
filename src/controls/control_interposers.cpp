#include "controls/control_interposers.h"

#include "database/xkvx_set.h"
#include "platform/format_settings.h"

#include <QEvent>
#include <QStatusBar>

namespace kvx {

namespace {

void EnableDirectChildren(QWidget& Container)
{
    for (QWidget* child : Container.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->setEnabled(Container.isEnabled());
}

} // namespace

void TGroupBox::changeEvent(QEvent* Event)
{
    QGroupBox::changeEvent(Event);
    if (Event->type() == QEvent::EnabledChange)
        EnableDirectChildren(*this);
}

void TPanel::changeEvent(QEvent* Event)
{
    if (Event->type() == QEvent::EnabledChange) {
        EnableDirectChildren(*this);
        return;
    }
    QFrame::changeEvent(Event);
}

void SetStatusBarSimpleText(QStatusBar* StatusBar, const QString& Value)
{
    if (StatusBar)
        StatusBar->showMessage(Value);
}

void DatasetFieldsToJson(const TXKvxSet& DataSet, const QList<TXField*>* Fields, TJsonValue& Json)
{
    Json = TJsonValue::Object();
    QList<TXField*> own;
    if (!Fields) {
        for (int i = 0; i < DataSet.FieldsCount(); ++i)
            own.append(DataSet.Field(i));
        Fields = &own;
    }
    for (const TXField* wanted : *Fields) {
        const TXField* field = wanted ? DataSet.FindField(wanted->FieldName()) : nullptr;
        if (!field)
            continue;
        const QString& name = field->FieldName();
        switch (field->DataType()) {
        case ftString:
            Json.Insert(name, field->AsString());
            break;
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftBytes: // open what bytes should give; they take the integer branch
            Json.Insert(name, field->AsInteger());
            break;
        case ftBoolean:
            Json.Insert(name, field->AsBoolean());
            break;
        case ftFloat:
            Json.Insert(name, field->AsFloat());
            break;
        case ftDate:
        case ftTime:
        case ftDateTime:
            if (field->AsDateTime() > 0)
                Json.Insert(name, DateTimeToStr(field->AsDateTime()));
            break;
        default:
            Json.Insert(name, field->AsString());
        }
    }
}

QString DatasetFieldsToJsonText(const TXKvxSet& DataSet)
{
    TJsonValue json;
    DatasetFieldsToJson(DataSet, nullptr, json);
    return ToJsonText(json, TJsonEscaping::On);
}

} // namespace kvx
