#include "controls/ui_automation.h"

#include "core/command_switches.h"
#include "forms/form_components.h"
#include "platform/format_settings.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QGroupBox>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>

#include <atomic>

namespace kvx {

namespace {

// -1: not decided yet. The program installs the providers before it has read
// its command line, so the switch is read when the first control asks.
std::atomic<int> gUIAutomation{-1};

bool AutomationOn()
{
    int state = gUIAutomation.load();
    if (state < 0) {
        state = HasCommandSwitch(QStringLiteral("UIAUTOMATION")) ? 1 : 0;
        gUIAutomation.store(state);
    }
    return state == 1;
}

bool IsEdit(const QObject* c)
{
    return qobject_cast<const QLineEdit*>(c) || qobject_cast<const QPlainTextEdit*>(c)
        || qobject_cast<const QTextEdit*>(c);
}

QString EditTextOf(const QObject* c)
{
    if (auto* e = qobject_cast<const QLineEdit*>(c))
        return e->text();
    if (auto* m = qobject_cast<const QPlainTextEdit*>(c))
        return m->toPlainText();
    if (auto* t = qobject_cast<const QTextEdit*>(c))
        return t->toPlainText();
    return QString();
}

// Text read as a truth value: "true" in any case or a nonzero number.
bool TextReadsTrue(const QString& Text)
{
    const QString t = Text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && v != 0;
}

// Qt asks for every object that gets the focus, the browser engine's own
// among them, which carry no type information a vptr check could read: the
// check is off here, and the object is only asked what Qt itself asks.
__attribute__((no_sanitize("vptr"))) QAccessibleInterface* ProviderFactory(const QString&, QObject* Obj)
{
    if (!Obj || !Obj->isWidgetType() || !AutomationOn())
        return nullptr;
    if (Obj->metaObject()->indexOfClassInfo("KvxUIAutomationHost") < 0)
        return nullptr;
    return new TUIAccessibleControl(static_cast<QWidget*>(Obj));
}

} // namespace

bool UIAutomationActive() { return AutomationOn(); }
void SetUIAutomationActive(bool Active) { gUIAutomation = Active ? 1 : 0; }

void InstallUIAutomationProviders()
{
    static bool installed = false;
    gUIAutomation = -1;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(&ProviderFactory);
    }
}

// ---- Provider ----------------------------------------------------------------------------------

TUIAccessibleControl* TUIAccessibleControl::CreateAccesibleObject(QWidget* Control)
{
    return Control && AutomationOn() ? new TUIAccessibleControl(Control) : nullptr;
}

TUIAccessibleControl::TUIAccessibleControl(QWidget* Control) : QAccessibleWidget(Control) {}

HRESULT TUIAccessibleControl::GetPropertyValue(int PropertyId, QVariant& Value) const
{
    QWidget* c = Control();
    Value = QVariant();
    switch (PropertyId) {
    case UIA_ControlTypePropertyId: {
        int type = 0;
        if (IsEdit(c))
            type = UIA_EditControlTypeId;
        else if (qobject_cast<QComboBox*>(c))
            type = UIA_ComboBoxControlTypeId;
        else if (qobject_cast<QPushButton*>(c))
            type = UIA_ButtonControlTypeId;
        else if (qobject_cast<QGroupBox*>(c))
            type = UIA_GroupControlTypeId;
        else if (qobject_cast<QTabWidget*>(c) || qobject_cast<QTabBar*>(c))
            type = UIA_TabControlTypeId;
        else if (qobject_cast<QLabel*>(c))
            type = UIA_TextControlTypeId;
        Value = static_cast<std::int32_t>(type);
        return S_OK;
    }
    case UIA_NamePropertyId: {
        auto* check = qobject_cast<QCheckBox*>(c);
        if (check && !check->text().isEmpty()) {
            Value = check->text();
            return S_OK;
        }
        const int tag = ComponentTag(c);
        Value = tag > 0 ? c->objectName() + QLatin1Char('_') + QString::number(tag) : c->objectName();
        return S_OK;
    }
    case UIA_AutomationIdPropertyId:
        Value = c->objectName();
        return S_OK;
    case UIA_ClassNamePropertyId:
        Value = KvxClassName(c);
        return S_OK;
    case UIA_ProviderDescriptionPropertyId: {
        QString text;
        if (IsEdit(c))
            text = EditTextOf(c);
        else if (auto* combo = qobject_cast<QComboBox*>(c))
            text = combo->currentText();
        else
            ReadCaption(c, text);
        Value = text;
        return S_OK;
    }
    default:
        return S_FALSE;
    }
}

bool TUIAccessibleControl::Get_IsReadOnly() const { return !Control()->isEnabled(); }

QString TUIAccessibleControl::Get_Value() const
{
    QWidget* c = Control();
    if (IsEdit(c))
        return EditTextOf(c);
    if (auto* combo = qobject_cast<QComboBox*>(c))
        return combo->currentText();
    if (auto* label = qobject_cast<QLabel*>(c))
        return label->text();
    if (auto* check = qobject_cast<QCheckBox*>(c))
        return check->isChecked() ? QStringLiteral("True") : QStringLiteral("False");
    return QString();
}

void TUIAccessibleControl::SetValue(const QString& Text)
{
    QWidget* c = Control();
    if (auto* e = qobject_cast<QLineEdit*>(c)) {
        e->setText(Text);
    } else if (auto* m = qobject_cast<QPlainTextEdit*>(c)) {
        m->setPlainText(Text);
    } else if (auto* combo = qobject_cast<QComboBox*>(c)) {
        // Only a drop-down list picks by text; the list compares without case.
        if (combo->isEditable())
            return;
        const int i = combo->findText(Text, Qt::MatchFixedString);
        if (i >= 0)
            combo->setCurrentIndex(i);
    } else if (auto* check = qobject_cast<QCheckBox*>(c)) {
        check->setChecked(TextReadsTrue(Text));
    }
}

QString TUIAccessibleControl::text(QAccessible::Text t) const
{
    QVariant v;
    switch (t) {
    case QAccessible::Name:
        GetPropertyValue(UIA_NamePropertyId, v);
        return v.toString();
    case QAccessible::Value:
        return Get_Value();
    case QAccessible::Description:
        GetPropertyValue(UIA_ProviderDescriptionPropertyId, v);
        return v.toString();
    default:
        return QAccessibleWidget::text(t);
    }
}

void TUIAccessibleControl::setText(QAccessible::Text t, const QString& text)
{
    if (t == QAccessible::Value)
        SetValue(text);
    else
        QAccessibleWidget::setText(t, text);
}

QAccessible::Role TUIAccessibleControl::role() const
{
    QVariant v;
    GetPropertyValue(UIA_ControlTypePropertyId, v);
    switch (v.toInt()) {
    case UIA_EditControlTypeId: return QAccessible::EditableText;
    case UIA_ComboBoxControlTypeId: return QAccessible::ComboBox;
    case UIA_ButtonControlTypeId: return QAccessible::Button;
    case UIA_GroupControlTypeId: return QAccessible::Grouping;
    case UIA_TabControlTypeId: return QAccessible::PageTabList;
    case UIA_TextControlTypeId: return QAccessible::StaticText;
    default:
        return qobject_cast<QCheckBox*>(Control()) ? QAccessible::CheckBox : QAccessibleWidget::role();
    }
}

QAccessible::State TUIAccessibleControl::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = Get_IsReadOnly();
    if (auto* check = qobject_cast<QCheckBox*>(Control())) {
        s.checkable = true;
        s.checked = check->isChecked();
    }
    return s;
}

// ---- Interposers -------------------------------------------------------------------------------

TCustomMaskEdit::TCustomMaskEdit(QWidget* Parent) : QLineEdit(Parent) {}

void TCustomMaskEdit::SetEditMask(const QString& Mask)
{
    if (Mask == FEditMask)
        return;
    FEditMask = Mask;
    setInputMask(QtInputMaskOf(Mask));
}

QChar TCustomMaskEdit::MaskBlank() const
{
    const QStringList parts = FEditMask.split(QLatin1Char(';'));
    return parts.size() >= 3 && !parts[2].isEmpty() ? parts[2].at(0) : QChar(u'_');
}

QString QtInputMaskOf(const QString& EditMask)
{
    if (EditMask.isEmpty())
        return QString();
    const QStringList parts = EditMask.split(QLatin1Char(';'));
    const QString& mask = parts[0];
    QString out;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask[i];
        switch (c.unicode()) {
        case u'!': case u'<': case u'>':
            break;   // blank trimming and case marks: the Qt mask keeps blanks itself
        case u'0': out += QLatin1Char('9'); break;   // required digit
        case u'9': out += QLatin1Char('0'); break;   // optional digit
        case u'#': out += QLatin1Char('#'); break;
        case u'L': out += QLatin1Char('A'); break;
        case u'l': out += QLatin1Char('a'); break;
        case u'A': out += QLatin1Char('N'); break;
        case u'a': out += QLatin1Char('n'); break;
        case u'C': out += QLatin1Char('X'); break;
        case u'c': out += QLatin1Char('x'); break;
        case u'/': out += QLatin1Char('\\') + QString(FormatSettings().DateSeparator); break;
        case u':': out += QLatin1String("\\:"); break;
        case u'\\':
            if (i + 1 < mask.size())
                out += QLatin1Char('\\') + mask[++i];
            break;
        default: out += QLatin1Char('\\') + c; break;
        }
    }
    const QChar blank = parts.size() >= 3 && !parts[2].isEmpty() ? parts[2].at(0) : QChar(u'_');
    return out + QLatin1Char(';') + blank;
}

} // namespace kvx
