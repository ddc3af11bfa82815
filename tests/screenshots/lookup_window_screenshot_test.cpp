// The pick-list window of our lookup library as a user sees it: single choice
// with a search typed, multiple choice with rows checked, the currency pick
// list, and the windows only to look at: the quick view of a record and the
// print list of a document.
#include "plugins/kvxlookup/lookup_views.h"
#include "plugins/kvxlookup/lookup_window.h"

#include "common/screenshot.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

using namespace kvx::lookup;

namespace {

TLookupRows Parties()
{
    const QStringList names = {
        QStringLiteral("Akdeniz Gıda Sanayi ve Ticaret A.Ş."), QStringLiteral("Boğaziçi Lojistik Ltd. Şti."),
        QStringLiteral("Çamlıca Yapı Malzemeleri"),            QStringLiteral("Ege Tekstil İhracat A.Ş."),
        QStringLiteral("Ilgaz Orman Ürünleri"),                 QStringLiteral("İstanbul Kırtasiye Pazarlama"),
        QStringLiteral("Karadeniz Fındık Kooperatifi"),        QStringLiteral("Şişli Elektronik Ticaret"),
    };
    const QStringList cities = {QStringLiteral("Antalya"), QStringLiteral("İstanbul"), QStringLiteral("İstanbul"),
                                QStringLiteral("İzmir"),   QStringLiteral("Kastamonu"), QStringLiteral("İstanbul"),
                                QStringLiteral("Giresun"), QStringLiteral("İstanbul")};
    TLookupRows rows;
    rows.Captions = {QStringLiteral("Kod"), QStringLiteral("Ünvan"), QStringLiteral("Şehir")};
    for (int i = 0; i < names.size(); ++i)
        rows.Rows.push_back({QStringLiteral("C%1").arg(100 + i * 7), names[i], cities[i]});
    return rows;
}

} // namespace

TEST(LookupWindowScreenshot, SingleAndMultipleChoice)
{
    struct Case {
        const char* Name;
        bool Multiple;
        QStringList Chosen;
        QString Typed;
        QString Count;
    };
    for (const Case& c : {Case{"lookup_window_single", false, {}, QStringLiteral("istanbul"),
                               QStringLiteral("4 / 8 kayıt")},
                          Case{"lookup_window_multiple", true, {QStringLiteral("C107"), QStringLiteral("C135")},
                               QString(), QStringLiteral("8 / 8 kayıt")}}) {
        SCOPED_TRACE(c.Name);
        TLookupWindow window(QStringLiteral("Cari Hesap Rehberi"), Parties(), c.Multiple, c.Chosen);
        window.findChild<QLineEdit*>(QStringLiteral("edtSearch"))->setText(c.Typed);
        kvxtest::SaveScreenshot(window, QString::fromLatin1(c.Name));
        kvxtest::ExpectControlsShownWhole(window, {QStringLiteral("edtSearch"), QStringLiteral("grdRows"),
                                                   QStringLiteral("lblCount"), QStringLiteral("btnOk"),
                                                   QStringLiteral("btnCancel")});
        EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("lblCount"))->text(), c.Count);
        EXPECT_TRUE(window.findChild<QPushButton*>(QStringLiteral("btnOk"))->isEnabled());
        const QTableView* grid = window.findChild<QTableView*>(QStringLiteral("grdRows"));
        EXPECT_TRUE(grid->currentIndex().isValid()) << "the cursor is on a row";
        EXPECT_EQ(window.ChosenValues(), c.Multiple ? c.Chosen : QStringList({QStringLiteral("C107")}));
    }
}

namespace {

TLookupRows RowsOf(const QStringList& Captions, const std::vector<QStringList>& Rows)
{
    TLookupRows rows;
    rows.Captions = Captions;
    rows.Rows = Rows;
    return rows;
}

} // namespace

TEST(LookupWindowScreenshot, CurrencyPickList)
{
    TLookupWindow window(QStringLiteral("Döviz Rehberi"),
                         RowsOf(CurrencySelect().Captions, {{"1", "USD", "ABD Doları"},
                                                            {"2", "EUR", "Euro"},
                                                            {"3", "GBP", "İngiliz Sterlini"},
                                                            {"4", "CHF", "İsviçre Frangı"},
                                                            {"5", "JPY", "Japon Yeni"}}),
                         false, {QStringLiteral("2")});
    kvxtest::SaveScreenshot(window, QStringLiteral("lookup_currency"));
    kvxtest::ExpectControlsShownWhole(window, {QStringLiteral("edtSearch"), QStringLiteral("grdRows"),
                                               QStringLiteral("btnOk"), QStringLiteral("btnCancel")});
    EXPECT_EQ(window.ChosenValues(), QStringList({"2"})) << "the cursor on the currency given";
}

TEST(LookupWindowScreenshot, QuickViewAndPrintList)
{
    TLookupWindow quickView(
        QStringLiteral("Hızlı Bakış - 120.01.0042"),
        // The screen's fields come with their captions, as the data gives them.
        QuickViewRows(RowsOf({"Cari Kodu", "Cari Adı", "İl", "Bakiye", "Son İşlem Tarihi"},
                             {{"120.01.0042", "Ege Tekstil İhracat A.Ş.", "İzmir", "1.250,50", "15.12.2026"}})),
        false, {});
    quickView.SetViewOnly();
    TLookupWindow printList(QStringLiteral("Basım Listesi - FTR2026000042"),
                            RowsOf(PrintListSelect(1, QStringLiteral("FTR2026000042")).Captions,
                                   {{"15.12.2026 14:05:12", "MEHMET", "8"}, {"12.12.2026 09:30:00", "AYŞE", "7"}}),
                            false, {});
    printList.SetViewOnly();
    for (auto [window, name] : {std::pair{&quickView, "lookup_quick_view"}, std::pair{&printList, "lookup_print_list"}}) {
        SCOPED_TRACE(name);
        kvxtest::SaveScreenshot(*window, QString::fromLatin1(name));
        kvxtest::ExpectControlsShownWhole(*window, {QStringLiteral("edtSearch"), QStringLiteral("grdRows"),
                                                    QStringLiteral("btnCancel")});
        EXPECT_FALSE(window->findChild<QPushButton*>(QStringLiteral("btnOk"))->isVisible());
        EXPECT_EQ(window->findChild<QPushButton*>(QStringLiteral("btnCancel"))->text(), QStringLiteral("Kapat"));
    }
}
