#pragma once
// The program's real words in the screenshots: a screenshot run (the
// environment variable KVX_SCREENSHOT_RUN) reads the texts the stand-ins of
// the hosting application and of the message library would answer from the
// catalogue that the message-text library ships (data/texts/texts.tsv), in
// Turkish. Every other run keeps the stand-ins' keys ("T255/44"), which the
// tests compare.
#include "core/sl_global_intf.h"

#include "common/sl_global_stub.h"

#include <QString>

#include <cstdint>

namespace kvxtest {

bool IsScreenshotRun();
// The catalogue's text of Module/Number in a screenshot run (Key when the
// catalogue lacks it); Key in every other run.
QString TextForRun(std::int32_t Module, std::int32_t Number, const QString& Key);
// The catalogue's text of Module/Number, in Turkish or English; empty when it
// has none.
QString CatalogText(std::int32_t Module, std::int32_t Number, bool English = false);

// A hosting application that answers every text from the catalogue.
struct TCatalogHost : kvx::test::TSLGlobalStub {
    kvx::HRESULT GetMessageText(std::int32_t Number, std::int32_t Module, QString* Text) override
    {
        *Text = CatalogText(Module, Number);
        return kvx::S_OK;
    }
};

} // namespace kvxtest
