#include "common/catalog_texts.h"

#include "plugins/yermali/text_catalog.h"

#include <QFile>

namespace kvxtest {

namespace {

const kvx::texts::TTextCatalog& RepositoryTexts()
{
    static const kvx::texts::TTextCatalog catalog = [] {
        QFile file(QStringLiteral(KVX_SOURCE_DIR "/data/texts/texts.tsv"));
        return file.open(QIODevice::ReadOnly) ? kvx::texts::TTextCatalog::Parse(file.readAll())
                                              : kvx::texts::TTextCatalog();
    }();
    return catalog;
}

} // namespace

bool IsScreenshotRun() { return !qEnvironmentVariableIsEmpty("KVX_SCREENSHOT_RUN"); }

QString CatalogText(std::int32_t Module, std::int32_t Number, bool English)
{
    return RepositoryTexts().Text(Module, Number,
                                  English ? kvx::texts::TCatalogLanguage::English : kvx::texts::TCatalogLanguage::Turkish);
}

QString TextForRun(std::int32_t Module, std::int32_t Number, const QString& Key)
{
    if (!IsScreenshotRun())
        return Key;
    const QString text = CatalogText(Module, Number);
    return text.isEmpty() ? Key : text;
}

} // namespace kvxtest
