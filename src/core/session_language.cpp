#include "core/session_language.h"

#include "core/basis_class.h"
#include "platform/format_settings.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>
#include <mutex>

namespace kvx {

namespace {

std::mutex gLanguageMutex;
std::unique_ptr<QTranslator> gQtTranslator;

void InstallQtTranslation(const QString& Name)
{
    if (gQtTranslator) {
        QCoreApplication::removeTranslator(gQtTranslator.get());
        gQtTranslator.reset();
    }
    if (Name.isEmpty() || !QCoreApplication::instance())
        return;
    auto translator = std::make_unique<QTranslator>();
    // A missing translation (the package is not installed) leaves Qt's English words.
    if (!translator->load(Name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return;
    QCoreApplication::installTranslator(translator.get());
    gQtTranslator = std::move(translator);
}

} // namespace

bool IsTurkishLanguage(std::uint8_t Language) { return Language == 0 || Language == 4; }

QString QtTranslationName(std::uint8_t Language)
{
    return IsTurkishLanguage(Language) ? QStringLiteral("qtbase_tr") : QString();
}

void ApplySessionLanguage(std::uint8_t Language)
{
    std::lock_guard lock(gLanguageMutex);
    if (IsTurkishLanguage(Language)) {
        SetFormatSettings(TFormatSettings::Turkish());
        QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    } else {
        ResetFormatSettings();
        QLocale::setDefault(QLocale::system());
    }
    InstallQtTranslation(QtTranslationName(Language));
}

void ApplySessionLanguage(const TBasisClass& Session) { ApplySessionLanguage(Session.Kovara_Dil()); }

} // namespace kvx
