/*
 * Exercises TCustomPrm, a list of group, key and value texts, through its interface: adding,
 * overwriting, reading by name, record key or position, and loading from a query. The calls return
 * a status and fill an out parameter, so small helpers wrap them and hand back the value. Loading
 * takes its rows from an opener function that is set for the whole process; the tests replace it
 * with rows held in memory, so no database is needed.
 */
#include "common/fake_sql_session.h"
#include "common/ole_out.h"
#include "common/thrown_message.h"
#include "core/custom_prm.h"
#include "platform/format_settings.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kvx;

namespace {

const QString G = QStringLiteral("GENEL");
const QString X = QStringLiteral("X");

// Rows served from memory, in order; optionally failing after some rows.
class TMemoryRows : public IPrgItemRows {
public:
    // failAfter is the number of rows served before Next throws, and -1 turns the failure off.
    // freed may be null; otherwise its target must outlive this object, because the destructor
    // writes to it.
    TMemoryRows(std::vector<TPrgItemRow> rows, int failAfter, bool* freed)
        : FRows(std::move(rows)), FFailAfter(failAfter), FFreed(freed) {}
    ~TMemoryRows() override
    {
        // Lets a test see that the loader has destroyed the rows it was given, also when reading
        // ended in an exception.
        if (FFreed)
            *FFreed = true;
    }
    bool Next(TPrgItemRow& row) override
    {
        // Checked before the end of the rows, so a failAfter equal to the row count throws instead
        // of ending normally. With three rows and failAfter 2, two calls deliver a row and the
        // third throws.
        if (FFailAfter >= 0 && FPos == static_cast<std::size_t>(FFailAfter))
            throw Exception(QStringLiteral("connection lost"));
        if (FPos >= FRows.size())
            return false;
        row = FRows[FPos++];
        return true;
    }

private:
    std::vector<TPrgItemRow> FRows;
    int FFailAfter;
    bool* FFreed;
    std::size_t FPos = 0;
};

// Installs an opener for the test's lifetime and restores the previous one.
class ScopedOpener {
public:
    // SetPrgItemsOpener hands back the opener it replaces. The openers passed in may capture
    // locals by reference, so declare those locals before the guard: it is then destroyed first
    // and no opener is left pointing at dead variables.
    explicit ScopedOpener(TPrgItemsOpener o) : FPrevious(SetPrgItemsOpener(std::move(o))) {}
    ~ScopedOpener() { SetPrgItemsOpener(std::move(FPrevious)); }

private:
    TPrgItemsOpener FPrevious;
};

// Gives an empty text for an absent entry; use Found to tell that apart from an entry whose value
// is empty.
QString Str(const ICustomPrmPtr& prm, const QString& g, const QString& k)
{
    return test::OutValue<QString>([&](QString* v) { return prm->GrpStrValue(g, k, v); });
}

// A WordBool is true for any nonzero value, so it is compared with zero and not with one.
bool Found(const ICustomPrmPtr& prm, const QString& g, const QString& k)
{
    return test::OutValue<WordBool>([&](WordBool* v) { return prm->FindGrpVal(g, k, v); }) != 0;
}

// Reads by record key, which is the group, the character 0x1B and the key in one text.
QString ValueOf(const ICustomPrmPtr& prm, const QString& recKey)
{
    return test::OutValue<QString>([&](QString* v) { return prm->Get_Value(recKey, v); });
}

int CountOf(const ICustomPrmPtr& prm)
{
    return test::OutValue<std::int32_t>([&](std::int32_t* v) { return prm->Get_Count(v); });
}

// The message a failing status carries to the caller.
TEST(CustomPrm, FirstEntryWinsWhileValueOverwrites)
{
    const ICustomPrmPtr prm(new TCustomPrm());
    ASSERT_EQ(prm->AddPrgItem(G, X, QStringLiteral("1")), S_OK);
    // A duplicate still reports S_OK but leaves the stored value alone; Set_Value is the call that
    // replaces it.
    ASSERT_EQ(prm->AddPrgItem(G, X, QStringLiteral("2")), S_OK);
    EXPECT_EQ(Str(prm, G, X), QStringLiteral("1"));
    // The record key is spelled out here and built by ParamRecKey below, so both must give the
    // same layout.
    EXPECT_EQ(ValueOf(prm, G + QChar(0x1B) + X), QStringLiteral("1"));
    ASSERT_EQ(prm->Set_Value(ParamRecKey(G, X), QStringLiteral("2")), S_OK);
    EXPECT_EQ(Str(prm, G, X), QStringLiteral("2"));

    // A record key without the escape: an entry with empty group and key, found
    // only by that record key.
    ASSERT_EQ(prm->Set_Value(QStringLiteral("DIVAExternalData"), QStringLiteral("v")), S_OK);
    // DIVA and ExternalData joined spell the same letters, but without the escape between them
    // they are another record key.
    EXPECT_FALSE(Found(prm, QStringLiteral("DIVA"), QStringLiteral("ExternalData")));
    EXPECT_EQ(ValueOf(prm, QStringLiteral("DIVAExternalData")), QStringLiteral("v"));

    // Positions follow the order of adding.
    ASSERT_EQ(prm->AddPrgItem(QStringLiteral("RAPOR"), QStringLiteral("URL"), QStringLiteral("http://r")), S_OK);
    // Three entries from four new texts: the second add of the same group and key made none.
    EXPECT_EQ(CountOf(prm), 3);
    const QStringList expected[] = {{G, X, QStringLiteral("2")},
                                    {QString(), QString(), QStringLiteral("v")},
                                    {QStringLiteral("RAPOR"), QStringLiteral("URL"), QStringLiteral("http://r")}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(test::OutValue<QString>([&](QString* v) { return prm->Get_Groups(i, v); }), expected[i][0]) << i;
        EXPECT_EQ(test::OutValue<QString>([&](QString* v) { return prm->Get_Keys(i, v); }), expected[i][1]) << i;
        EXPECT_EQ(test::OutValue<QString>([&](QString* v) { return prm->Get_Values(i, v); }), expected[i][2]) << i;
    }
    // Positions run from 0 to the count less one, so 3 is just past the end. The text starts as
    // "old" to show that a failing call clears it.
    QString out = QStringLiteral("old");
    EXPECT_EQ(prm->Get_Values(3, &out), E_UNEXPECTED);
    EXPECT_EQ(out, QString());
    // OleCheck turns the failing status back into an exception, whose message names the position
    // asked for.
    EXPECT_EQ(kvxtest::ThrownMessage<Exception>([&] { OleCheck(prm->Get_Groups(-1, &out)); }), QStringLiteral("List index out of bounds (-1)"));
    EXPECT_EQ(kvxtest::ThrownMessage<Exception>([&] { OleCheck(prm->Get_Keys(3, &out)); }), QStringLiteral("List index out of bounds (3)"));
}

TEST(CustomPrm, TextsAreCutToTheirFieldWidths)
{
    const ICustomPrmPtr prm(new TCustomPrm());
    // Groups and keys hold 50 characters and values 255. Each text is longer than its field, and
    // its tail differs from the part before it, so a cut at the wrong place shows.
    const QString longGroup = QString(50, QLatin1Char('G')) + QString(10, QLatin1Char('g'));
    // Ş takes two bytes in UTF-8, so a width counted in bytes would keep only 25 of them.
    const QString longKey = QString(50, u'Ş') + QStringLiteral("0123456789");
    const QString longValue = QString(255, QLatin1Char('v')) + QStringLiteral("tail");
    ASSERT_EQ(prm->AddPrgItem(longGroup, longKey, longValue), S_OK);

    // The texts searched for are not cut: the 60-character names used for adding find nothing,
    // while their first 50 characters do.
    EXPECT_FALSE(Found(prm, longGroup, longKey));
    EXPECT_TRUE(Found(prm, longGroup.left(50), longKey.left(50)));
    EXPECT_EQ(Str(prm, longGroup.left(50), longKey.left(50)), longValue.left(255));
    EXPECT_EQ(test::OutValue<QString>([&](QString* v) { return prm->Get_Groups(0, v); }), longGroup.left(50));

    // The cut texts are the entry's identity: a second item differing only past
    // the width is the same entry, and the first value stays.
    ASSERT_EQ(prm->AddPrgItem(longGroup.left(50) + QStringLiteral("other"), longKey, QStringLiteral("x")), S_OK);
    EXPECT_EQ(CountOf(prm), 1);

    // Value writes are cut too.
    ASSERT_EQ(prm->Set_Value(QStringLiteral("K"), longValue), S_OK);
    EXPECT_EQ(ValueOf(prm, QStringLiteral("K")).size(), 255);
}

TEST(CustomPrm, TypedReadsFollowTheProcessFormatSettings)
{
    // The format settings belong to the whole process. The destructor puts them back even when a
    // failing ASSERT leaves the test early.
    struct RestoreSettings {
        TFormatSettings saved = FormatSettings();
        ~RestoreSettings() { SetFormatSettings(saved); }
    } restore;
    SetFormatSettings(TFormatSettings::Turkish());

    const ICustomPrmPtr prm(new TCustomPrm());
    for (const auto& [key, text] : {std::pair{"DOT", "1.5"}, std::pair{"COMMA", "1,5"}, std::pair{"INT", "42"},
                                    std::pair{"DATE", "24.12.2023"}, std::pair{"WORD", "abc"}})
        ASSERT_EQ(prm->AddPrgItem(G, QString::fromLatin1(key), QString::fromLatin1(text)), S_OK);

    const auto dbl = [&](const char* key) {
        return test::OutValue<double>([&](double* v) { return prm->GrpDblVal(G, QString::fromLatin1(key), v); });
    };
    // The Turkish decimal separator is the comma, yet a dot is accepted too: both texts read as
    // 1.5.
    EXPECT_EQ(dbl("DOT"), 1.5);
    EXPECT_EQ(dbl("COMMA"), 1.5);
    EXPECT_EQ(test::OutValue<std::int32_t>([&](std::int32_t* v) { return prm->GrpIntVal(G, QStringLiteral("INT"), v); }), 42);
    // The text is read day first, and the result is the number that TDateTime holds for that day.
    EXPECT_EQ(test::OutValue<double>([&](double* v) { return prm->GrpDateVal(G, QStringLiteral("DATE"), v); }),
              TDateTime::FromDate(QDate(2023, 12, 24)).Value());

    // An absent entry reads as empty text, and fails every conversion; so does
    // a text that is no number or date.
    EXPECT_EQ(Str(prm, G, QStringLiteral("NONE")), QString());
    // The nonzero start shows that a failed conversion sets the out value to 0 instead of leaving
    // it.
    std::int32_t i = 7;
    double d = 7;
    EXPECT_EQ(kvxtest::ThrownMessage<Exception>([&] { OleCheck(prm->GrpIntVal(G, QStringLiteral("NONE"), &i)); }),
              QStringLiteral("'' is not a valid integer value"));
    EXPECT_EQ(i, 0);
    // An integer read does not round or cut a fraction: "1.5" is refused.
    EXPECT_EQ(kvxtest::ThrownMessage<Exception>([&] { OleCheck(prm->GrpIntVal(G, QStringLiteral("DOT"), &i)); }),
              QStringLiteral("'1.5' is not a valid integer value"));
    EXPECT_EQ(kvxtest::ThrownMessage<Exception>([&] { OleCheck(prm->GrpDblVal(G, QStringLiteral("WORD"), &d)); }),
              QStringLiteral("'abc' is not a valid floating point value"));
    EXPECT_EQ(kvxtest::ThrownMessage<Exception>([&] { OleCheck(prm->GrpDateVal(G, QStringLiteral("WORD"), &d)); }),
              QStringLiteral("'abc' is not a valid date"));
    // Reading an absent key adds nothing; these are the five entries added at the start.
    EXPECT_EQ(CountOf(prm), 5);
}

TEST(CustomPrm, LoadReadsTheCompanyRowsFirstRowWinning)
{
    test::FakeSqlSession session;
    // The session is not passed to the list, but its values show up in the query: FIRMA01 as
    // SIRKET_KODU, and 0 and 1 in the two IN lists. Each list also holds -1, so rows stored with
    // -1 are selected as well.
    session.DataBaseName = QStringLiteral("FIRMA01");
    session.DefaultDBValues = {QStringLiteral("SUBE_KODU=0"), QStringLiteral("ISLETME_KODU=1")};

    QStringList seenSql;
    bool freed = false;
    // The opener receives the query as separate pieces of text and gives the rows away: the loader
    // owns and frees them.
    ScopedOpener opener([&](const QStringList& sql) -> std::unique_ptr<IPrgItemRows> {
        seenSql = sql;
        return std::make_unique<TMemoryRows>(
            std::vector<TPrgItemRow>{{G, X, QStringLiteral("first")},
                                     {QStringLiteral("FATURA"), QStringLiteral("CARIGUNCELLEDEFAULT"), QStringLiteral("E")},
                                     {G, X, QStringLiteral("second")},
                                     {InternalObjGroup(), QStringLiteral("TREPORTLIST"), QStringLiteral("140000")}},
            -1, &freed);
    });

    const ICustomPrmPtr prm(new TCustomPrm());
    ASSERT_EQ(prm->Set_Value(QStringLiteral("{$INTERNALENTKEY}"), QStringLiteral("3")), S_OK);
    ASSERT_EQ(prm->LoadPrgItems(), S_OK);

    EXPECT_EQ(seenSql, (QStringList{QStringLiteral("SELECT  GRUPKOD, ANAHTAR, DEGER FROM KOVARA..PRGOZELPRM"),
                                    QStringLiteral(" WHERE PAKETNO = 0 AND SIRKET_KODU = 'FIRMA01'"
                                                   " AND (SUBE_KODU IN (-1,0) ) AND (ISLETME_KODU IN (-1,1) )")}));
    EXPECT_TRUE(freed);
    // The reload dropped the value written before; a row of the object group
    // is not taken.
    EXPECT_EQ(CountOf(prm), 2);
    // Four rows make two entries: the second G and X row is a duplicate, and the last row is
    // refused.
    EXPECT_EQ(Str(prm, G, X), QStringLiteral("first"));
    EXPECT_EQ(Str(prm, QStringLiteral("FATURA"), QStringLiteral("CARIGUNCELLEDEFAULT")), QStringLiteral("E"));
    EXPECT_EQ(ValueOf(prm, QStringLiteral("{$INTERNALENTKEY}")), QString());
    EXPECT_FALSE(Found(prm, InternalObjGroup(), QStringLiteral("TREPORTLIST")));
}

TEST(CustomPrm, LoadFailures)
{
    const ICustomPrmPtr prm(new TCustomPrm());
    ASSERT_EQ(prm->AddPrgItem(G, X, QStringLiteral("1")), S_OK);

    // No database at all, or a query that cannot be opened: an empty list, no error.
    {
        ScopedOpener none(nullptr);
        ASSERT_EQ(prm->LoadPrgItems(), S_OK);
        // The entry added above is gone too, so the list is emptied even when nothing can be read
        // in its place.
        EXPECT_EQ(CountOf(prm), 0);
    }
    // Added again so that the next load has something to drop.
    ASSERT_EQ(prm->AddPrgItem(G, X, QStringLiteral("1")), S_OK);
    {
        ScopedOpener failing([](const QStringList&) -> std::unique_ptr<IPrgItemRows> {
            throw Exception(QStringLiteral("Invalid object name 'KOVARA..PRGOZELPRM'."));
        });
        ASSERT_EQ(prm->LoadPrgItems(), S_OK);
        EXPECT_EQ(CountOf(prm), 0);
    }

    // A failure while reading: the status fails with its message after the
    // rows are let go, and the rows read so far stay.
    bool freed = false;
    // With failAfter 2 the rows X and Y are delivered and Z is not, which leaves two entries.
    ScopedOpener breaking([&](const QStringList&) -> std::unique_ptr<IPrgItemRows> {
        return std::make_unique<TMemoryRows>(
            std::vector<TPrgItemRow>{{G, X, QStringLiteral("1")}, {G, QStringLiteral("Y"), QStringLiteral("2")},
                                     {G, QStringLiteral("Z"), QStringLiteral("3")}},
            2, &freed);
    });
    EXPECT_EQ(kvxtest::ThrownMessage<Exception>([&] { OleCheck(prm->LoadPrgItems()); }), QStringLiteral("connection lost"));
    EXPECT_TRUE(freed);
    EXPECT_EQ(CountOf(prm), 2);
    EXPECT_EQ(Str(prm, G, QStringLiteral("Y")), QStringLiteral("2"));
}

TEST(CustomPrm, ObjectGroupIsRefusedAndNamesAreNotDispatched)
{
    const ICustomPrmPtr prm(new TCustomPrm());
    // The refusal is silent: both ways of adding report S_OK, so the status does not tell whether
    // the entry was stored.
    ASSERT_EQ(prm->AddPrgItem(InternalObjGroup(), QStringLiteral("TREPORTLIST"), QStringLiteral("4096")), S_OK);
    ASSERT_EQ(prm->Set_Value(ParamRecKey(InternalObjGroup(), QStringLiteral("TVELQORPRGOBJ")), QStringLiteral("8192")),
              S_OK);
    EXPECT_EQ(CountOf(prm), 0);
    EXPECT_EQ(Str(prm, InternalObjGroup(), QStringLiteral("TREPORTLIST")), QString());

    // Without type information the list is reached through the interface only.
    const IDispatchPtr disp = prm.As<IDispatch>();
    ASSERT_TRUE(disp);
    QList<DISPID> ids;
    EXPECT_TRUE(Failed(disp->GetIDsOfNames({QStringLiteral("Count")}, &ids)));
    EXPECT_THROW(DispGetProperty(disp, QStringLiteral("Count")), EOleSysError);
}

} // namespace
