// The base form's links: the link of the shown record, the log report, the
// writing of link values into controls, label links and the navigator's items.
#include "forms/basis_kvx_form.h"

#include "core/kovara_warning.h"
#include "core/message_texts.h"
#include "core/ui_dll_calls.h"
#include "database/database_errors.h"
#include "database/xkvx_set.h"
#include "forms/data_import.h"
#include "forms/form_components.h"
#include "forms/form_defaults.h"
#include "forms/form_link.h"
#include "forms/link_actions.h"
#include "platform/format_settings.h"
#include "platform/text_trim.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMetaProperty>

namespace kvx {

namespace {

constexpr int kLinkCopiedText = -6156;
constexpr int kRecordStateText = -4756;
constexpr std::uint8_t kInformationBox = 2;

TRecordStateSetter& RecordStateSetter()
{
    static TRecordStateSetter setter;
    return setter;
}

// The property of Obj with that name, letter case aside (the family's
// property names are case-insensitive, Qt's are not); invalid when none.
QMetaProperty FindProperty(const QObject* Obj, const QString& Name)
{
    const QMetaObject* meta = Obj->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (QString::fromLatin1(property.name()).compare(Name, Qt::CaseInsensitive) == 0)
            return property;
    }
    return QMetaProperty();
}

bool IsCheckBox(const QObject* Control)
{
    const auto* button = qobject_cast<const QAbstractButton*>(Control);
    return button && button->isCheckable();
}

// E/1/TRUE check, H/0/-1/FALSE uncheck; nullopt for anything else.
std::optional<bool> CheckBoxValue(const QString& Value)
{
    if (Value == u"E" || Value == u"1" || Value.compare(u"TRUE", Qt::CaseInsensitive) == 0)
        return true;
    if (Value == u"H" || Value == u"0" || Value == u"-1" || Value.compare(u"FALSE", Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

double NumberOr(const QString& Text, double Default)
{
    double value = 0.0;
    return TryStrToFloat(Text, value) ? value : Default;
}

// Writes Value by the property's kind: integers and numbers read from the
// text (0 when it does not read), texts as they are; other kinds stay.
void WritePropertyByKind(QObject* Target, const QMetaProperty& Property, const QString& Value)
{
    bool ok = false;
    switch (Property.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const qlonglong number = Value.trimmed().toLongLong(&ok);
        Property.write(Target, ok ? number : 0);
        break;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = NumberOr(Value, 0.0);
        Property.write(Target, number);
        break;
    }
    case QMetaType::QString:
        Property.write(Target, Value);
        break;
    default:
        break;
    }
}

QWidget* AsWidget(QObject* Obj) { return qobject_cast<QWidget*>(Obj); }


} // namespace

TRecordStateSetter SetRecordStateSetter(TRecordStateSetter Setter)
{
    return std::exchange(RecordStateSetter(), std::move(Setter));
}

const QStringList& TBasisKvxForm::LinkSettableProperties()
{
    // The value properties of the controls link actions fill; nothing that
    // changes how a control looks or behaves.
    static const QStringList names{QStringLiteral("Text"),    QStringLiteral("Date"),
                                   QStringLiteral("Checked"), QStringLiteral("Value"),
                                   QStringLiteral("ItemIndex"), QStringLiteral("YapKod")};
    return names;
}

void TBasisKvxForm::SetControlValues(const QString& Json, bool StopAtEmpty)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(Json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw Exception(QStringLiteral("The link values are not JSON: %1 at offset %2")
                            .arg(error.errorString())
                            .arg(error.offset));
    const QJsonValue controls = document.object().value(QStringLiteral("Controls"));
    if (!document.isObject() || !controls.isArray())
        throw Exception(QStringLiteral("The link values have no \"Controls\" array"));
    raise();
    activateWindow();
    for (const QJsonValue& element : controls.toArray()) {
        if (!SetControlValue(element.toObject(), StopAtEmpty))
            return;
    }
}

// One element; false when the filling ends here.
bool TBasisKvxForm::SetControlValue(const QJsonObject& Element, bool StopAtEmpty)
{
    const QString name = Element.value(QStringLiteral("Name")).toString();
    QString value = Element.value(QStringLiteral("Value")).toString();
    QString propName = Element.value(QStringLiteral("PropName")).toString();
    if (propName.isEmpty())
        propName = QStringLiteral("Text");
    QObject* control = GetComponentByNameEx(name);
    if (!control)
        return true;
    if (QWidget* w = AsWidget(control); w && (!w->isEnabled() || w->isHidden()))
        return true;
    QObject* target = control;
    const QString cls = KvxClassName(control).toUpper();
    if (cls == u"TSUREGIRFR")
        target = control->findChild<QObject*>(propName);
    if (!target)
        return true;
    const QString targetCls = KvxClassName(target).toUpper();
    if (targetCls == u"TDBESNEKYAP" || targetCls == u"TESNEKYAP") {
        propName = QStringLiteral("YapKod");
    } else if (targetCls == u"TDBCHECKLISTBOX") {
        if (auto* list = qobject_cast<QListWidget*>(target)) {
            CheckListFromCommaText(*list, value);
            value = QString::number(GetCheckListMask(*list));
        }
    } else if (targetCls == u"TKALEMEDIT") {
        propName = QStringLiteral("Text");
    }
    QWidget* targetWidget = AsWidget(target);
    const bool canFocus = targetWidget && targetWidget->isEnabled() && targetWidget->isVisible()
                          && targetWidget->focusPolicy() != Qt::NoFocus;
    if (canFocus)
        targetWidget->setFocus();
    if (TrimBlanks(value).isEmpty()) {
        if (canFocus)
            targetWidget->setFocus();
        if (StopAtEmpty)
            return false;
        focusNextChild();
        return true;
    }
    WriteLinkValue(target, targetCls, propName, value);
    focusNextChild();
    CheckActiveControl(*this, target, propName);
    return true;
}

void TBasisKvxForm::WriteLinkValue(QObject* Target, const QString& ClassName, const QString& PropName,
                                   const QString& Value)
{
    if (const auto* aware = dynamic_cast<const IKvxDataLinkControl*>(Target); aware && aware->LinkedField()) {
        TXField* field = aware->LinkedField();
        const TFieldType type = field->DataType();
        auto write = [&] {
            if (type == ftDate || type == ftTime || type == ftDateTime)
                field->SetAsDateTime(TDateTime(NumberOr(Value, TDateTime::FromDate(QDate(100, 1, 1)))));
            else
                field->SetAsString(Value);
        };
        try {
            write();
        } catch (const EDatabaseError&) {
            // The dataset enters edit mode by itself when a field is written;
            // a refusal is tried once more, and a second one passes on.
            write();
        }
        return;
    }
    if (ClassName == u"TDBESNEKYAP" || ClassName == u"TESNEKYAP") {
        const int index = Target->metaObject()->indexOfProperty(PropName.toLatin1().constData());
        if (index >= 0)
            Target->metaObject()->property(index).write(Target, Value);
        return;
    }
    if (IsCheckBox(Target)) {
        const std::optional<bool> checked = CheckBoxValue(Value);
        if (!checked)
            throw EDataImportException(QStringLiteral("Ekran Tarafýnda Hata Alýndý (SetControlValues)"),
                                       qobject_cast<QWidget*>(Target));
        static_cast<QAbstractButton*>(Target)->setChecked(*checked);
        return;
    }
    if (auto* combo = qobject_cast<QComboBox*>(Target); combo && PropName.compare(u"ITEMINDEX", Qt::CaseInsensitive) == 0) {
        bool ok = false;
        const int index = Value.trimmed().toInt(&ok);
        const int before = combo->currentIndex();
        combo->setCurrentIndex(ok ? index : 0);
        // The screen reacts to the change as to a user's choice, also when the
        // index stays the same.
        if (combo->currentIndex() == before)
            emit combo->currentIndexChanged(before);
        return;
    }
    if (ClassName == u"TKALEMEDIT") {
        if (const QMetaProperty property = FindProperty(Target, QStringLiteral("Text")); property.isValid())
            property.write(Target, Value);
        return;
    }
    // A link comes from outside the screen: only value properties may be set.
    if (!LinkSettableProperties().contains(PropName, Qt::CaseInsensitive))
        throw EKovaraWarning(QStringLiteral("A link may not set the property \"%1\" of %2")
                                 .arg(PropName, Target->objectName()));
    if (const QMetaProperty property = FindProperty(Target, PropName); property.isValid() && property.isWritable())
        WritePropertyByKind(Target, property, Value);
}

std::unique_ptr<TKvxFormLink> TBasisKvxForm::GenerateLink(bool aWithClipboard)
{
    const TKvxLinkAction action = TKvxFormlinkFactory::GetLinkAction(KvxMdlNo(), KvxPrgNo());
    std::unique_ptr<TKvxFormLink> link = TKvxFormlinkFactory::GetKvxLink(action, GetLogKeyData());
    link->Description = Caption();
    // A link without a target (the screen has no link action) opens nothing:
    // there is nothing worth copying.
    if (aWithClipboard && link->isValid() && !link->EmptyLink()) {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(link->ClipboardText());
        QString text = GetMessageText(kLinkCopiedText);
        if (const qsizetype at = text.indexOf(QStringLiteral("%s")); at >= 0)
            text.replace(at, 2, link->GetLinkControl(0).CtrlValue);
        ShowMesaj(text, kInformationBox);
    }
    return link;
}

void TBasisKvxForm::LogAc()
{
    const QStringList keys = GetLogKeyData();
    QStringList values{DateToStr(TDateTime(TDateTime::EmptyDate)), DateToStr(TDateTime::FromDate(QDate(2079, 1, 1))),
                       QStringLiteral("1"), QString::number(GetCurrentModulNo()),
                       QString::number(GetCurrentProgramNo())};
    const bool anyEmpty = std::any_of(keys.begin(), keys.end(), [](const QString& k) { return k.isEmpty(); });
    values << (anyEmpty ? QStringLiteral("0") : QStringLiteral("1"));
    values << keys;
    TKvxFormlinkFactory::GetKvxLink(ActBelgeBazindaLogRaporu, values)->LinkExecute();
}

void TBasisKvxForm::InstallLabelLink(QObject* Control)
{
    auto* label = dynamic_cast<IKvxLinkLabel*>(Control);
    if (!label || label->HasKvxlinkExecute())
        return;
    QPointer<TBasisKvxForm> self(this);
    label->SetOnKvxlinkExecute([self](QObject* Sender) {
        if (self)
            self->RefreshLabelLinkValues(Sender);
    });
}

void TBasisKvxForm::RefreshLabelLinkValues(QObject* Sender)
{
    auto* label = dynamic_cast<IKvxLinkLabel*>(Sender);
    TKvxFormLink* link = label ? label->KvxFormLink() : nullptr;
    if (!link || (link->ModulNo == KvxMdlNo() && link->ProgramNo == KvxPrgNo()))
        return;
    for (int i = 0; i < link->Count(); ++i) {
        TKvxFormLinkControl& entry = link->GetLinkControl(i);
        if (!entry.RefCtrlName)
            continue;
        QString text;
        entry.CtrlValue = ReadText(entry.RefCtrlName, text) ? text : QString();
    }
}

void TBasisKvxForm::FillItemCaption(TKvxFieldItem& Item)
{
    if (Item.ControlName.isEmpty())
        return;
    try {
        auto* control = findChild<QWidget*>(Item.ControlName);
        if (!control)
            return;
        Item.Control = control;
        QString caption;
        QString name = Item.ControlName;
        QObject* source = control;
        // A control without a caption of its own is named by its "_L" label
        // (and that one's, and so on).
        while (source && !ReadCaption(source, caption)) {
            name += QStringLiteral("_L");
            source = GetComponentByNameEx(name);
        }
        if (source)
            Item.Caption = caption;
    } catch (const Exception&) {
        // A caption the navigator cannot show leaves the item as it was.
    }
}

void TBasisKvxForm::FillItemText(TKvxRecordStateItem& Item)
{
    if (RecordStateSetter()) {
        RecordStateSetter()(Item, 0);
    } else {
        Item.StateKind = 0;
    }
    Item.Text = GetMessageText(kRecordStateText);
}

} // namespace kvx
