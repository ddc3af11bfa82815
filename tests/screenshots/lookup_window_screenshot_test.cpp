// The pick-list window of our lookup library as a user sees it: single choice
// with a search typed, and multiple choice with rows checked.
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
