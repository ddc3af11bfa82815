#include "database/db_texts.h"

#include "database/database_errors.h"
#include "platform/exception.h"

#include <QMutex>

namespace kvx {

namespace {

QMutex& ProviderLock()
{
    static QMutex m;
    return m;
}

TDBTextProvider& Provider()
{
    static TDBTextProvider p;
    return p;
}

TDBTextProvider CurrentProvider()
{
    QMutexLocker lock(&ProviderLock());
    return Provider();
}

QString BuiltInDbText(int Number)
{
    switch (Number) {
    case -1410: return QStringLiteral("SQL cümlesi boş!");
    case -1412: return QStringLiteral("Ek tablonun alan sayısı (SuppFieldCount) belirtilmemiş!");
    case -1414: return QStringLiteral("Ek tablonun bağlantı alanı (\"*\" satırı) belirtilmemiş!");
    default: return QString();
    }
}

} // namespace

void SetDBTextProvider(TDBTextProvider provider)
{
    QMutexLocker lock(&ProviderLock());
    Provider() = std::move(provider);
}

void ResetDBTextProvider() { SetDBTextProvider(TDBTextProvider()); }

QString DBMessageText(int Number)
{
    const TDBTextProvider p = CurrentProvider();
    if (p.CurrentModuleText) {
        const QString t = p.CurrentModuleText(Number);
        if (!t.isEmpty())
            return t;
    }
    const QString layerText = DatabaseText(Number);
    if (!layerText.isEmpty())
        return layerText;
    const QString builtIn = BuiltInDbText(Number);
    if (!builtIn.isEmpty())
        return builtIn;
    throw Exception(QStringLiteral("Text %1 not found").arg(Number));
}

QString DBModuleText(int ModuleCode, int Number)
{
    const TDBTextProvider p = CurrentProvider();
    if (!p.ModuleText)
        throw Exception(QStringLiteral("Text %1 of module %2 not found").arg(Number).arg(ModuleCode));
    return p.ModuleText(ModuleCode, Number);
}

} // namespace kvx
