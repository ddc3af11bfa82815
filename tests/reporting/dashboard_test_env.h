/*
 * The fixture's constructor installs a stub for message texts and builds the sales table, so a
 * test body starts with the same three rows. The helpers then work in a chain: a data set row is
 * inserted first, its generated key is read back, and visual rows are inserted that point to that
 * key. FourVisuals runs the whole chain and returns the visuals' ids as a filter dictionary. The
 * text provider is shared global state, so the destructor clears it.
 */
#pragma once
// A session on an embedded company database holding a small sales table
// (DWSATIS: three regions with turnover, target and count) and helpers that
// define dashboard data sets and visuals over it.
#include "automation/automation_test_env.h"
#include "common/catalog_texts.h"
#include "common/sl_global_stub.h"

#include "reporting/dashboard/dw_engine.h"

#include <QHash>

namespace kvx::test {

// AddVisual turns these values into a DWGORSEL row. Title fills both the name and the heading
// there, and Label goes into BASLIK_SAHASI.
struct VisualDef {
    VisualDef(int type, QString title, QString fields1 = {}, QString fields2 = {}, QString label = {},
              QString horizontalBar = QStringLiteral("0"), QString xTitle = {}, QString yTitle = {})
        : Type(type), Title(std::move(title)), Fields1(std::move(fields1)), Fields2(std::move(fields2)),
          Label(std::move(label)), HorizontalBar(std::move(horizontalBar)), XTitle(std::move(xTitle)),
          YTitle(std::move(yTitle))
    {
    }
    int Type;
    QString Title;
    QString Fields1;
    QString Fields2;
    QString Label;
    QString HorizontalBar;
    QString XTitle;
    QString YTitle;
};

// Texts by number read "T<module>/<number>".
struct DashboardTexts : TSLGlobalStub {
    // The number comes before the module in the parameters but after it in the text: number 7212
    // of module 255 gives "T255/7212" as the default handed to TextForRun.
    HRESULT GetMessageText(std::int32_t number, std::int32_t moduleNumber, QString* text) override
    {
        *text = kvxtest::TextForRun(moduleNumber, number, QStringLiteral("T%1/%2").arg(moduleNumber).arg(number));
        return S_OK;
    }
};

class DashboardTest : public AutomationTest {
protected:
    ~DashboardTest() override { SetCurrentSLGlobal(nullptr); }
    DashboardTest()
    {
        SetCurrentSLGlobal(ISLGlobalPtr(new DashboardTexts));
        Exec(QStringLiteral("CREATE TABLE DWSATIS (SIRA INT, BOLGE VARCHAR(20), CIRO FLOAT, HEDEF FLOAT, ADET INT)"));
        // This is the only region above its target (1500.5 against 1200), and the only turnover
        // with a fraction.
        Exec(QStringLiteral("INSERT INTO DWSATIS VALUES (1, 'Ege', 1500.5, 1200, 3)"));
        Exec(QStringLiteral("INSERT INTO DWSATIS VALUES (2, 'Marmara', 2500, 3000, 5)"));
        // The doubled quote stores O'Neil, so a region name with a quote in it passes through
        // whatever reads the table.
        Exec(QStringLiteral("INSERT INTO DWSATIS VALUES (3, 'O''Neil', 700, 800, 2)"));
    }

    // A company-database data set running "SELECT " + Query; returns its id.
    int AddKovaraSource(const QString& Query)
    {
        // Every data set gets the code 'S', so callers must tell them apart by the returned id.
        // Query leaves out the leading SELECT.
        Exec(QStringLiteral("INSERT INTO DWVERISETI (KOD, ACIKLAMA, VERIKAYNAGI, VTSORGU) VALUES ('S', 'Satış', 0, %1)")
                 .arg(SQLQuotedStr(Query)));
        return LastId(QStringLiteral("DWVERISETI"));
    }
    // Captioned: the data set names its columns as the user reads them, the
    // way a data set made for people to look at does.
    int AddSalesSource(bool Captioned = false)
    {
        // Both forms give the same four columns in the same order. SIRA only sorts the rows and is
        // not among the columns.
        return AddKovaraSource(Captioned ? QStringLiteral("BOLGE AS [Bölge], CIRO AS [Ciro], HEDEF AS [Hedef], "
                                                          "ADET AS [Adet] FROM DWSATIS ORDER BY SIRA")
                                         : QStringLiteral("BOLGE, CIRO, HEDEF, ADET FROM DWSATIS ORDER BY SIRA"));
    }
    // A sales column by its name in the plain or the captioned data set.
    static QString SalesField(const char* Name, bool Captioned)
    {
        // The captions must match the aliases in AddSalesSource. A name without a caption, such as
        // SIRA, comes back unchanged.
        static const QHash<QString, QString> captions{{QStringLiteral("BOLGE"), QStringLiteral("Bölge")},
                                                      {QStringLiteral("CIRO"), QStringLiteral("Ciro")},
                                                      {QStringLiteral("HEDEF"), QStringLiteral("Hedef")},
                                                      {QStringLiteral("ADET"), QStringLiteral("Adet")}};
        const QString name = QString::fromLatin1(Name);
        return Captioned ? captions.value(name, name) : name;
    }
    int AddVisual(const VisualDef& v, int Source)
    {
        // The six strings go through one arg call, which fills %3 to %8 together, so a marker
        // inside one of them is not filled by another.
        Exec(QStringLiteral("INSERT INTO DWGORSEL (KOD, GORSELADI, GORSELTIPI, BASLIK, SAHALAR1, SAHALAR2, BASLIK_SAHASI, "
                            "GOSTERGE_MINSDEGER, GOSTERGE_MAKSDEGER, GOSTERGE_YESILDEGER2, GOSTERGE_SARIDEGER2, "
                            "GOSTERGE_KIRMIZIDEGER2, YATAYCUBUK, XSAHABASLIK, YSAHABASLIK, SURE, VERISETIID) VALUES "
                            "('G', %1, %2, %1, %3, %4, %5, 0, 3000, 1000, 2000, 3000, %6, %7, %8, 0, %9)")
                 .arg(SQLQuotedStr(v.Title))
                 .arg(v.Type)
                 .arg(SQLQuotedStr(v.Fields1), SQLQuotedStr(v.Fields2), SQLQuotedStr(v.Label),
                      SQLQuotedStr(v.HorizontalBar), SQLQuotedStr(v.XTitle), SQLQuotedStr(v.YTitle))
                 .arg(Source));
        return LastId(QStringLiteral("DWGORSEL"));
    }
    // Gives the row just inserted as long as keys rise and nothing else inserts in between. Table
    // is joined into the statement as it stands, so it must be a plain table name.
    int LastId(const QString& Table)
    {
        TXQuery q;
        q.SetSQLText(QStringLiteral("SELECT MAX(INCKEYNO) M FROM ") + Table);
        q.Open();
        return q.FieldByName(QStringLiteral("M"))->AsInteger();
    }

    // Pie, bar-line, gauge and table over the sales table, in that order.
    std::unique_ptr<TFilterDict> FourVisuals(bool Captioned = false)
    {
        const int source = AddSalesSource(Captioned);
        const auto f = [Captioned](const char* Name) { return SalesField(Name, Captioned); };
        auto dict = std::make_unique<TFilterDict>();
        // The types run 2, 3, 1, 5, and the dictionary keeps that order. All four visuals share
        // one data set, and each gets an empty list, meaning no filter lines.
        for (const VisualDef& v : {VisualDef{2, QStringLiteral("Bölge cirosu"), f("CIRO"), {}, f("BOLGE")},
                                   VisualDef{3, QStringLiteral("Ciro ve hedef"), f("CIRO"), f("HEDEF"), f("BOLGE"),
                                             QStringLiteral("0"), QStringLiteral("Bölge"), QStringLiteral("Tutar")},
                                   VisualDef{1, QStringLiteral("Ciro göstergesi"), f("CIRO"), {}, f("BOLGE")},
                                   VisualDef{5, QStringLiteral("Satış tablosu")}})
            dict->emplaceBack(AddVisual(v, source), QStringList());
        return dict;
    }
};

} // namespace kvx::test
