// The report-screen library: a report's query screen is kept per user, under
// the query form's class name, in the current user's registry hive
// ("Software\Kovara\9.0\SorguEkranlari"), as a JSON text of
//   - the criteria table's used cells (the properties the screen's lists are
//     rebuilt from: sort reference, caption, row reference, value, kind);
//   - the value of every named input control of the form (texts, check
//     states, choices, dates and numbers).
// Saving replaces what was kept; restoring writes it back (the criteria table
// whole: a cell the saved screen left empty is emptied) and answers whether a
// screen was kept. A form that is no report query screen is neither saved nor
// restored.
#include "../entry_guard.h"

#include "forms/basis_kvx_form.h"
#include "platform/registry.h"
#include "platform/utf16_text.h"
#include "reporting/datamodule/report_draft_runner.h"

#include <kovara/kvx_report_screen_dll.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

namespace {

thread_local QString tLastError;

const QString ScreensKey = QStringLiteral("Software\\Kovara\\9.0\\SorguEkranlari");
constexpr int CriteriaRows = 500;
constexpr int CriteriaProperties[] = {1, 2, 5, 7, 22};

struct TQueryScreen {
    kvx::TBasisKvxForm* Form = nullptr;
    kvx::IReportQueryForm* Query = nullptr;
    QString Name;
};

// The form behind the bridge, when it is a report query screen.
TQueryScreen ScreenOf(kvx_form Form)
{
    auto* bridge = static_cast<kvx::IKovaraDataBridge*>(Form);
    if (!bridge)
        return {};
    QVariant address;
    if (kvx::Failed(bridge->GetFormInstance(&address)))
        return {};
    auto* form = reinterpret_cast<kvx::TBasisKvxForm*>(static_cast<quintptr>(address.toULongLong()));
    auto* query = dynamic_cast<kvx::IReportQueryForm*>(form);
    if (!query)
        return {};
    QString name;
    if (kvx::Failed(bridge->GetObjectIdentifier(form, &name)) || name.isEmpty())
        name = QString::fromLatin1(form->metaObject()->className());
    return {form, query, name};
}

// A number that came back from JSON as a double is the integer it was.
QVariant FromJson(const QJsonValue& Value)
{
    if (Value.isDouble() && Value.toDouble() == static_cast<double>(Value.toInteger()))
        return static_cast<int>(Value.toInteger());
    return Value.toVariant();
}

// The form's input controls by name; the line edit inside a combo box or a
// spin box belongs to that control.
QList<QWidget*> InputControls(QWidget& Form)
{
    QList<QWidget*> controls;
    for (QWidget* w : Form.findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || qobject_cast<QComboBox*>(w->parentWidget())
            || qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
            continue;
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w)
            || qobject_cast<QPlainTextEdit*>(w) || (qobject_cast<QAbstractButton*>(w) && w->property("checkable").toBool()))
            controls << w;
    }
    return controls;
}

QJsonValue ControlValue(QWidget* W)
{
    if (auto* e = qobject_cast<QLineEdit*>(W))
        return e->text();
    if (auto* c = qobject_cast<QComboBox*>(W))
        return c->isEditable() ? QJsonValue(c->currentText()) : QJsonValue(c->currentIndex());
    if (auto* d = qobject_cast<QDateTimeEdit*>(W))
        return d->dateTime().toString(Qt::ISODate);
    if (auto* s = qobject_cast<QSpinBox*>(W))
        return s->value();
    if (auto* s = qobject_cast<QDoubleSpinBox*>(W))
        return s->value();
    if (auto* s = qobject_cast<QAbstractSpinBox*>(W))
        return s->text();
    if (auto* p = qobject_cast<QPlainTextEdit*>(W))
        return p->toPlainText();
    return qobject_cast<QAbstractButton*>(W)->isChecked();
}

void SetControlValue(QWidget* W, const QJsonValue& V)
{
    if (auto* e = qobject_cast<QLineEdit*>(W))
        e->setText(V.toString());
    else if (auto* c = qobject_cast<QComboBox*>(W))
        c->isEditable() ? c->setCurrentText(V.toString()) : c->setCurrentIndex(V.toInt());
    else if (auto* d = qobject_cast<QDateTimeEdit*>(W))
        d->setDateTime(QDateTime::fromString(V.toString(), Qt::ISODate));
    else if (auto* s = qobject_cast<QSpinBox*>(W))
        s->setValue(V.toInt());
    else if (auto* s = qobject_cast<QDoubleSpinBox*>(W))
        s->setValue(V.toDouble());
    else if (auto* p = qobject_cast<QPlainTextEdit*>(W))
        p->setPlainText(V.toString());
    else if (auto* b = qobject_cast<QAbstractButton*>(W))
        b->setChecked(V.toBool());
}

QJsonObject ScreenState(const TQueryScreen& Screen)
{
    QJsonArray cells;
    for (int row = 0; row < CriteriaRows; ++row)
        for (int property : CriteriaProperties) {
            const QVariant v = Screen.Query->CriteriaCell(row, property);
            if (v.isValid() && !v.isNull())
                cells.append(QJsonArray{row, property, QJsonValue::fromVariant(v)});
        }
    QJsonObject controls;
    for (QWidget* w : InputControls(*Screen.Form))
        controls.insert(w->objectName(), ControlValue(w));
    return {{QStringLiteral("Kisitlar"), cells}, {QStringLiteral("Kontroller"), controls}};
}

void RestoreScreen(const TQueryScreen& Screen, const QJsonObject& State)
{
    QMap<QPair<int, int>, QVariant> saved;
    for (const QJsonValue& cell : State.value(QStringLiteral("Kisitlar")).toArray()) {
        const QJsonArray c = cell.toArray();
        saved.insert({c.at(0).toInt(), c.at(1).toInt()}, FromJson(c.at(2)));
    }
    for (int row = 0; row < CriteriaRows; ++row)
        for (int property : CriteriaProperties) {
            const QVariant value = saved.value({row, property});
            const QVariant now = Screen.Query->CriteriaCell(row, property);
            if (value.isValid() || (now.isValid() && !now.isNull()))
                Screen.Query->SetCriteriaCell(row, property, value);
        }
    const QJsonObject controls = State.value(QStringLiteral("Kontroller")).toObject();
    for (QWidget* w : InputControls(*Screen.Form))
        if (controls.contains(w->objectName()))
            SetControlValue(w, controls.value(w->objectName()));
}

} // namespace

KVX_EXPORT kvx_status OnSorguSakla(kvx_data_global, kvx_form Form)
{
    tLastError.clear();
    return kvx::plugins::GuardedEntry(tLastError, "report-screen library", [&]() -> kvx_status {
        const TQueryScreen screen = ScreenOf(Form);
        if (!screen.Query)
            return KVX_S_OK;
        kvx::TRegistry reg;
        if (!reg.OpenKey(ScreensKey, true))
            throw kvx::Exception(QStringLiteral("The key %1 cannot be opened for writing").arg(ScreensKey));
        reg.WriteString(screen.Name,
                        QString::fromUtf8(QJsonDocument(ScreenState(screen)).toJson(QJsonDocument::Compact)));
        return KVX_S_OK;
    });
}

KVX_EXPORT kvx_status OnSorguOku(kvx_data_global, kvx_form Form, kvx_bool* Result)
{
    tLastError.clear();
    return kvx::plugins::GuardedEntry(tLastError, "report-screen library", [&]() -> kvx_status {
        if (!Result)
            return KVX_E_INVALIDARG;
        *Result = 0;
        const TQueryScreen screen = ScreenOf(Form);
        kvx::TRegistry reg(kvx::HKEY_CURRENT_USER, kvx::TRegAccess::Read);
        if (!screen.Query || !reg.OpenKeyReadOnly(ScreensKey) || !reg.ValueExists(screen.Name))
            return KVX_S_OK;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(reg.ReadString(screen.Name).toUtf8(), &error);
        if (!doc.isObject())
            throw kvx::Exception(QStringLiteral("The kept query screen %1 cannot be read: %2")
                                     .arg(screen.Name, error.errorString()));
        RestoreScreen(screen, doc.object());
        *Result = 1;
        return KVX_S_OK;
    });
}

KVX_EXPORT kvx_status KvxGetLastErrorText(kvx_char16* Buffer, int32_t Capacity)
{
    return kvx::CopyToUtf16Buffer(tLastError, Buffer, Capacity);
}
