#include "forms/form_defaults.h"

#include "core/ui_dll_calls.h"
#include "platform/exception.h"

#include <QGuiApplication>
#include <QListWidget>
#include <QMetaMethod>
#include <QMetaType>
#include <QScreen>

namespace kvx {

TFormDefaults& FormDefaults()
{
    static TFormDefaults defaults = [] {
        TFormDefaults d;
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            d.MainAreaWidth = screen->geometry().width();
            d.MainAreaHeight = screen->geometry().height();
        }
        return d;
    }();
    return defaults;
}

std::int32_t GetCheckListMask(const QListWidget& List)
{
    std::uint32_t mask = 0;
    for (int i = 0; i < List.count(); ++i) {
        if (List.item(i)->checkState() == Qt::Checked)
            mask |= 1u << (i % 32);
    }
    return static_cast<std::int32_t>(mask);
}

QStringList SplitCommaText(const QString& Text)
{
    QStringList out;
    int i = 0;
    const int n = Text.size();
    auto separator = [](QChar c) { return c == u',' || c.unicode() <= u' '; };
    while (i < n) {
        while (i < n && Text[i].unicode() <= u' ' && Text[i] != u',')
            ++i;
        if (i >= n)
            break;
        QString item;
        if (Text[i] == u'"') {
            ++i;
            while (i < n) {
                if (Text[i] == u'"') {
                    if (i + 1 < n && Text[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += Text[i++];
            }
        } else {
            while (i < n && !separator(Text[i]))
                item += Text[i++];
        }
        out << item;
        while (i < n && Text[i].unicode() <= u' ' && Text[i] != u',')
            ++i;
        if (i < n && Text[i] == u',') {
            ++i;
            // A comma at the end leaves one more, empty value.
            if (i >= n)
                out << QString();
        }
    }
    return out;
}

void CheckListFromCommaText(QListWidget& List, const QString& Text)
{
    if (Text.isEmpty())
        return;
    const QStringList names = SplitCommaText(Text);
    for (int i = 0; i < List.count(); ++i)
        List.item(i)->setCheckState(Qt::Unchecked);
    for (const QString& name : names) {
        if (name.isEmpty())
            continue;
        for (int i = 0; i < List.count(); ++i) {
            if (List.item(i)->text().compare(name, Qt::CaseInsensitive) == 0)
                List.item(i)->setCheckState(Qt::Checked);
        }
    }
}

namespace {

QMetaMethod FindEventSignal(const QObject* obj, const QString& propName)
{
    QString base = propName;
    if (base.startsWith(QLatin1String("On"), Qt::CaseInsensitive))
        base = base.mid(2);
    if (base.isEmpty())
        return {};
    base[0] = base[0].toLower();
    const QStringList candidates{base, base + QStringLiteral("ed"), base + QStringLiteral("d")};
    const QMetaObject* meta = obj->metaObject();
    for (const QString& name : candidates) {
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod m = meta->method(i);
            if (m.methodType() == QMetaMethod::Signal && QString::fromLatin1(m.name()) == name &&
                m.parameterCount() <= 1)
                return m;
        }
    }
    return {};
}

// Whether anything receives the signal: Qt keeps that question to the
// object itself, so it is asked through the object's own access.
struct TSignalProbe : QObject {
    static bool Connected(const QObject* obj, const QMetaMethod& signal)
    {
        return (obj->*(&TSignalProbe::isSignalConnected))(signal);
    }
};

} // namespace

void InvokeMethodProperty(QObject* Instance, const QString& PropName)
{
    try {
        const QMetaMethod signal = Instance ? FindEventSignal(Instance, PropName) : QMetaMethod();
        if (!signal.isValid() || !TSignalProbe::Connected(Instance, signal))
            throw Exception(QStringLiteral(" %1 is not implemented ").arg(PropName));
        if (signal.parameterCount() == 0) {
            signal.invoke(Instance, Qt::DirectConnection);
        } else {
            // The one argument of the event gets its type's default value.
            const QMetaType type = signal.parameterMetaType(0);
            QVariant value(type);
            signal.invoke(Instance, Qt::DirectConnection, QGenericArgument(type.name(), value.constData()));
        }
    } catch (const Exception& e) {
        ShowMesaj(e.Message(), 32);
    }
}

} // namespace kvx
