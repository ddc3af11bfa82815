// Entry points of the message-text library "Yermali.DLL"
// (kovara/kvx_message_dll.h): the texts of the catalogue compiled into the
// library (text_catalog.h), in the column of the session's language.
//
// The library keeps no language libraries of its own: the framework's cell
// for a module's language library is left as it is.
#include "plugins/yermali/text_catalog.h"

#include "core/module_table.h"
#include "platform/utf16_text.h"

#include <kovara/kvx_message_dll.h>

#include <QFile>

namespace {

using kvx::texts::TTextCatalog;

thread_local QString tLastError;

const QString kCatalogResource = QStringLiteral(":/kovara/yermali/texts.tsv");

// Read once, on the first text asked for; a catalogue that cannot be read
// fails every call with the reason rather than answering empty texts.
struct TLoadedCatalog {
    TTextCatalog Catalog;
    QString Error;
};

const TLoadedCatalog& LoadedCatalog()
{
    static const TLoadedCatalog loaded = [] {
        TLoadedCatalog l;
        QFile file(kCatalogResource);
        if (!file.open(QIODevice::ReadOnly)) {
            l.Error = QStringLiteral("The text catalogue of Yermali.DLL cannot be read: ") + file.errorString();
            return l;
        }
        l.Catalog = TTextCatalog::Parse(file.readAll());
        return l;
    }();
    return loaded;
}

kvx_status Fail(const QString& Message, kvx_status Status)
{
    tLastError = Message;
    return Status;
}

} // namespace

KVX_EXPORT kvx_status GetMessage(uint8_t module_index, uint8_t language, int32_t number, kvx_char16* buffer,
                                 int32_t capacity, kvx_data_global context, void** language_library)
{
    (void)context;
    (void)language_library;
    try {
        tLastError.clear();
        if (!buffer || capacity <= 0)
            return Fail(QStringLiteral("GetMessage: no buffer for the text"), KVX_E_INVALIDARG);
        buffer[0] = 0;
        if (module_index >= kvx::ModulNumbers.size())
            return Fail(QStringLiteral("GetMessage: %1 is not a position of the module table").arg(module_index),
                        KVX_E_INVALIDARG);
        const TLoadedCatalog& loaded = LoadedCatalog();
        if (!loaded.Error.isEmpty())
            return Fail(loaded.Error, KVX_E_FAIL);
        const QString text = loaded.Catalog.Text(kvx::ModulNumbers[module_index], number,
                                                 kvx::texts::CatalogLanguageOf(language));
        return kvx::CopyToUtf16Buffer(text, buffer, capacity);
    } catch (const std::exception& e) {
        return Fail(QString::fromLocal8Bit(e.what()), KVX_E_UNEXPECTED);
    } catch (...) {
        return Fail(QStringLiteral("Unexpected failure in the message-text library"), KVX_E_UNEXPECTED);
    }
}

KVX_EXPORT kvx_status KvxGetLastErrorText(kvx_char16* buffer, int32_t capacity)
{
    return kvx::CopyToUtf16Buffer(tLastError, buffer, capacity);
}
