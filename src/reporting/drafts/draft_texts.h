#pragma once
// Texts by number for the report drafts and their dialogs. A caption that
// cannot be fetched (no message library, no session) reads as empty text:
// a missing caption must not stop a report from being saved or shown.
#include "core/message_texts.h"
#include "core/module_table.h"
#include "platform/exception.h"

#include <QString>

namespace kvx::reporting {

inline QString DraftText(std::int32_t Number, std::int32_t Module = kCommonModule)
{
    try {
        return GetMessageText(Number, Module);
    } catch (const std::exception&) {
        return QString();
    }
}

inline QString DraftText(std::int32_t Number, TKovaraModul Module)
{
    return DraftText(Number, ModulNumber(Module));
}

} // namespace kvx::reporting
