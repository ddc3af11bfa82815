#include "app/update_texts.h"

#include "core/message_texts.h"
#include "core/module_table.h"

#include <QLocale>

namespace kvx {

QString UpdateText(int Number, const char* Design)
{
    return TextOrDesign(Number, ModulNumber(TKovaraModul::kmFatura), Design);
}

QString UpdateCount(std::int64_t Value)
{
    // The session's language sets the default locale (core/session_language.h).
    return QLocale().toString(static_cast<qlonglong>(Value));
}

QString UpdatePercent(double Value, int Decimals)
{
    const QLocale locale;
    const QString number = locale.toString(Value, 'f', Decimals);
    const QLocale::Language language = locale.language();
    if (language == QLocale::Turkish || language == QLocale::Azerbaijani)
        return u'%' + number;
    return number + u'%';
}

} // namespace kvx
