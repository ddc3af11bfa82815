#pragma once
// The grids' menu texts a Turkish session shows (common texts by number),
// for the screenshots of the grids' popups.
#include "common/sl_global_stub.h"

#include <QHash>

#include <cstdlib>

namespace kvx::test {

struct TGridMenuTexts : TSLGlobalStub {
    HRESULT GetMessageText(std::int32_t number, std::int32_t, QString* text) override
    {
        static const QHash<int, QString> texts{
            {1466, QStringLiteral("Gönder")},          {5420, QStringLiteral("Excel")},
            {5421, QStringLiteral("Gruplama")},        {5650, QStringLiteral("Kolonları Sığdır")},
            {7246, QStringLiteral("Filtre Satırı")},   {5651, QStringLiteral("Görünüm Ayarları")},
            {5652, QStringLiteral("Görünümü Sakla")},  {5653, QStringLiteral("Standart Görünüm")},
            {5647, QStringLiteral("Word")},            {5648, QStringLiteral("Calculator")},
            {5649, QStringLiteral("Writer")},          {2494, QStringLiteral("Grafik Hazırla")},
            {5646, QStringLiteral("Akıllı Gride Gönder")}};
        *text = texts.value(std::abs(number), QStringLiteral("?"));
        return S_OK;
    }
};

} // namespace kvx::test
