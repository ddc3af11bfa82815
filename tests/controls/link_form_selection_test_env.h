#pragma once
// A company whose module and program tables list a few screens, with their
// names in a small text catalogue, for the link selection form.
#include "controls/link_form_selection.h"
#include "core/thread_contexts.h"
#include "database/business_area_test_env.h"
#include "database/query_cache.h"

#include "common/catalog_texts.h"
#include "common/sl_global_stub.h"

#include <QHash>

namespace kvx::test {

struct TLinkSelectionTexts : TSLGlobalStub {
    HRESULT GetMessageText(std::int32_t number, std::int32_t module, QString* text) override
    {
        static const QHash<QString, QString> texts{
            {"0/101", "Fatura"},          {"0/104", "Stok"},           {"0/109", "Müşteri Çekleri"},
            {"0/110", "Borç Çekleri"},    {"0/116", "Üretim"},          {"0/1001", "Satış Faturası"},
            {"0/1002", "Alış Faturası"},  {"0/1016", "Stok Kartı"},     {"0/1018", "Stok Hareketleri"},
            {"0/1612", "İş Emri"},        {"0/1602", "Üretim Sonu Kaydı"}, {"0/9003", "Alınan Çekler"},
            {"255/547", "Modül"},         {"255/579", "Prg.No"},        {"255/557", "Program Adı"},
            {"255/6149", "Bağlantı Ekranı Seçimi"}, {"255/4710", "Tümünü Aç"}, {"255/4711", "Tümünü Kapat"}};
        *text = kvxtest::TextForRun(module, number,
                                    texts.value(QStringLiteral("%1/%2").arg(module).arg(number),
                                                QStringLiteral("T%1/%2").arg(module).arg(number)));
        return S_OK;
    }
};

class LinkFormSelectionCompany : public BusinessAreaTestBase {
protected:
    LinkFormSelectionCompany()
    {
        S().SetKovara_Sube(1);
        // The grid asks the lookup library for the number-display settings,
        // the form the user-interface library for its theme.
        Inst.Put(StandInFile("../support_dlls_lookup/VujoDB.DLL"), Inst.Ortak(), QStringLiteral("VujoDB.DLL"));
        Inst.Put(UiDllFile(), Inst.Ortak(), QStringLiteral("ZuvosDLL.DLL"));
        Texts = new TLinkSelectionTexts;
        SetCurrentSLGlobal(ISLGlobalPtr(Texts));
        for (const char* row : {"1, 101", "4, 104", "9, 109", "10, 110", "16, 116"})
            Exec(QStringLiteral("INSERT INTO KOVARA..MODUL (MODUL_NO, MODUL_AD) VALUES (%1)").arg(QLatin1String(row)));
        for (const char* row : {"1, 1, 1001", "1, 2, 1002", "4, 16, 1016", "4, 18, 1018", "9, 3, 9003", "16, 2, 1602",
                                "16, 12, 1612", "10, 77, 1077"})
            Exec(QStringLiteral("INSERT INTO KOVARA..PROGRAM (MODUL_NO, PROGRAM_NO, PROGRAM_AD) VALUES (%1)")
                     .arg(QLatin1String(row)));
        SetParentWorkOrders(false);
        InstallLinkFormSelection();
    }
    ~LinkFormSelectionCompany() override
    {
        GetCacheQueryManager()->ClearAllQuery();
        SetCurrentSLGlobal(nullptr);
        UnloadAllSupportDlls();
    }
    void SetParentWorkOrders(bool inUse)
    {
        Exec(QStringLiteral("DELETE FROM URMPAR"));
        Exec(QStringLiteral("INSERT INTO URMPAR (SUBE_KODU, USTISEMRIKULLANIMI) VALUES (1, '%1')")
                 .arg(inUse ? QStringLiteral("E") : QStringLiteral("H")));
        GetCacheQueryManager()->ClearAllQuery();
    }
    // "<module>#<program> <program name>" of every listed row, in list order.
    static QStringList Listed(const TfrmLinkFormSelection& form)
    {
        QStringList out;
        for (int i = 0; form.Program(i); ++i) {
            const QObject* p = form.Program(i);
            out << QStringLiteral("%1#%2 %3")
                       .arg(p->property("ModNo").toInt())
                       .arg(p->property("ProgNo").toInt())
                       .arg(p->property("ProgName").toString());
        }
        return out;
    }

    TLinkSelectionTexts* Texts = nullptr;
};

} // namespace kvx::test
