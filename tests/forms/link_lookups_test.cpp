// Link lookups and the link wizard: the lookup definitions, the lookup call
// and how its result becomes a link.
#include "forms/link_lookups.h"

#include "forms/link_wizard.h"
#include "form_test_env.h"

#include "common/thrown_message.h"

#include <kovara/kvx_lookup_dll.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kvx::test {
namespace {

TEST(LinkLookupTable, DefinitionsAreWellFormedAndCoverTheirActions)
{
    const auto& table = LinkLookupByAction();
    EXPECT_EQ(table.size(), 154);
    int defined = 0;
    for (auto it = table.begin(); it != table.end(); ++it) {
        SCOPED_TRACE(static_cast<int>(it.key()));
        if (it.value().isEmpty())
            continue;
        ++defined;
        QJsonParseError error{};
        const QJsonObject d = QJsonDocument::fromJson(it.value().toUtf8(), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError);
        EXPECT_FALSE(d.value(QStringLiteral("TableName")).toString().isEmpty());
        EXPECT_GT(d.value(QStringLiteral("CaptionDilKodu")).toInt(), 0);
        const QJsonArray fields = d.value(QStringLiteral("Fields")).toArray();
        EXPECT_GE(fields.size(), 1);
        EXPECT_LE(fields.size(), LookupColumnCount);
        // The clause is joined to the session's restriction with " And ".
        if (d.value(QStringLiteral("AddWhereXValue")).toBool()) {
            EXPECT_FALSE(d.value(QStringLiteral("WhereClause")).toString().trimmed().isEmpty());
        }
        // Every action with a lookup is the action of some screen, or the wizard
        // could never reach it.
        EXPECT_TRUE(std::any_of(LinkActionByProgram().begin(), LinkActionByProgram().end(),
                                [&](TKvxLinkAction a) { return a == it.key(); }) || it.key() == ActIsEmriUstIEAcik);
    }
    EXPECT_EQ(defined, 46);
    for (TKvxLinkAction without : {ActLocalDepo, ActIsEmriUstIEKapali, ActAlIrsTopFat, ActHovantaSatis})
        EXPECT_FALSE(table.contains(without)) << without;
    EXPECT_TRUE(HasLinkLookup(ActIsEmriUstIEAcik));
    EXPECT_FALSE(HasLinkLookup(ActIsEmriUstIEKapali));
    EXPECT_FALSE(HasLinkLookup(ActSthar));
    const QString dat = QJsonDocument::fromJson(table.value(ActDAT).toUtf8()).object().value("WhereClause").toString();
    EXPECT_EQ(dat, QStringLiteral("FTIRSIP = '8' AND (\t(ISNULL(YEDEK, '') = 'D') OR (ISNULL(YEDEK, '') <> 'X')\t)"));
}

TEST(LinkLookupResult, ValuesSplitAtSemicolonsAndBlanksOutsideQuotes)
{
    struct Case {
        QString Text;
        QStringList Values;
    };
    for (const Case& c : {Case{"", {}}, Case{"   ", {}}, Case{"F1;C1", {"F1", "C1"}},
                          Case{"F1;CARI 01", {"F1", "CARI", "01"}}, Case{"F1;\"CARI 01\"", {"F1", "CARI 01"}},
                          Case{"  F1 ;  C1", {"F1", "C1"}}, Case{"F1;", {"F1", ""}}, Case{";x", {"", "x"}},
                          Case{"\"a \"\"b\"\"\";c", {"a \"b\"", "c"}}, Case{"\"open", {"open"}},
                          Case{"a\tb", {"a", "b"}}}) {
        SCOPED_TRACE(c.Text.toStdString());
        EXPECT_EQ(SplitLookupResult(c.Text), c.Values);
    }
}

class LinkLookups : public FormSession {
protected:
    void SetUp() override
    {
        FormSession::SetUp();
        inst.Put(StandInFile("../support_dlls_lookup/VujoDB.DLL"), inst.Ortak(), QStringLiteral("VujoDB.DLL"));
        session->SetDataBaseName(QStringLiteral("TESTCO"));
        session->SetTblWhrFNValue(3);
        PreviousSelector = SetLinkFormSelector(nullptr);
    }
    void TearDown() override
    {
        if (GenelDLLHandle(gdLookupDLL))
            PickAnswer(u"");
        SetLinkFormSelector(PreviousSelector);
        FormSession::TearDown();
    }
    // The answer of the next pick lists (loads the library when needed).
    void PickAnswer(const char16_t* answer)
    {
        if (!GenelDLLHandle(gdLookupDLL))
            ShowLinkLookup(ActStsabit);
        using SetFn = void (*)(kvx_text);
        const auto set = reinterpret_cast<SetFn>(ResolveInModule(GenelDLLHandle(gdLookupDLL), "KvxTestSetPickAnswer"));
        ASSERT_NE(set, nullptr);
        set(answer);
    }
    QStringList Calls() { return RecordedCalls(GenelDLLHandle(gdLookupDLL)).filter(QStringLiteral("RCall")); }

    TLinkFormSelector PreviousSelector;
};

TEST_F(LinkLookups, TheLookupListsTheDefinitionsColumnsUnderTheSessionsRestriction)
{
    PickAnswer(u"F-1;C1");
    EXPECT_EQ(ShowLinkLookup(ActSatFat), QStringLiteral("F-1;C1"));
    const QString call = Calls().last();
    EXPECT_TRUE(call.startsWith(QStringLiteral(
        "RCallExtended key= table=FATREHBER return= columns=10 [FATIRS_NO:T1/1047:1 CARI_KODU:T1/943:1 "
        "Cari_Isim:T1/1122:1 TARIH:T1/503:11 ACIKLAMA:T1/731:1 GIB_FATIRS_NO:T1/3739:1] caption=T1/1802 "
        "restriction=FTIRSIP='1' And ")))
        << call.toStdString();
    EXPECT_TRUE(call.contains(QStringLiteral("restriction=FTIRSIP='1' And ") + session->WhereXValue()
                              + QStringLiteral(" options=9 values=0 ")))
        << call.toStdString();

    // Without the session's restriction, and a column of unspecified type.
    ShowLinkLookup(ActMakBkmTalepKayitlari);
    EXPECT_TRUE(Calls().last().contains(QStringLiteral(
        "table=FAILUREPREQUISITION return= columns=5 [CODE:T43/465:255 OWNER:T43/375:255 DESCRIPTION:T43/376:255] "
        "caption=T43/694 restriction= options=9")))
        << Calls().last().toStdString();
}

TEST_F(LinkLookups, ColumnsPastTheDefinitionAreUnused)
{
    const QJsonArray fields = QJsonDocument::fromJson(
        R"([{"FieldName":"DISTINCT KOD","DisplayDilKodu":5,"DisplayDilModul":4,"FieldType":-1}])").array();
    const TLookupColumn first = ReadLookupColumn(fields, 0);
    EXPECT_EQ(first.FieldName, QStringLiteral("DISTINCT KOD"));
    EXPECT_EQ(first.Caption, QStringLiteral("T4/5"));
    EXPECT_EQ(static_cast<int>(first.FieldType), 255);
    const TLookupColumn past = ReadLookupColumn(fields, 1);
    EXPECT_EQ(past.FieldName, QString());
    EXPECT_EQ(past.Caption, QString());
    EXPECT_EQ(static_cast<int>(past.FieldType), 0);
}

TEST_F(LinkLookups, AScreensLookupGivesItsLink)
{
    PickAnswer(u"ÇAY-01;\"Çay 1 kg\"");
    const auto link = TKvxFormlinkFactory::GetKvxLinkWithLookup(4, 16);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->ToJson(), QStringLiteral(R"({"Controls":[{"PropName":"","Value":"\u00c7AY-01","Name":"STOK_KODUDB"}]})"));
    EXPECT_TRUE(link->isValid());

    const int before = Calls().size();
    EXPECT_EQ(TKvxFormlinkFactory::GetKvxLinkWithLookup(3, 7), nullptr) << "a screen without an action";
    const auto noLookup = TKvxFormlinkFactory::GetKvxLinkWithLookup(4, 18);
    ASSERT_TRUE(noLookup);
    EXPECT_EQ(noLookup->Count(), 1);
    EXPECT_FALSE(noLookup->isValid());
    EXPECT_EQ(Calls().size(), before) << "no lookup window for either";
}

TEST_F(LinkLookups, TheWizardNamesThePickedRecordAndScreen)
{
    SetLinkFormSelector([](TKvxLinkInfo& info) { info = {QStringLiteral("Satış Faturası"), ActSatFat}; });
    PickAnswer(u"F-1;C1");
    const auto link = TKvxFormlinkFactory::ShowLinkWizard();
    EXPECT_EQ(LinkProgramKey(link->ModulNo, link->ProgramNo), QStringLiteral("1#1"));
    EXPECT_EQ(link->Description, QStringLiteral("F-1 - Satış Faturası"));

    PickAnswer(u" ");  // a row without a key value
    const auto nothingPicked = TKvxFormlinkFactory::ShowLinkWizard();
    EXPECT_FALSE(nothingPicked->isValid());
    EXPECT_EQ(nothingPicked->Description, QString());

    SetLinkFormSelector([](TKvxLinkInfo&) {});
    const int before = Calls().size();
    const auto cancelled = TKvxFormlinkFactory::ShowLinkWizard();
    EXPECT_TRUE(cancelled->EmptyLink());
    EXPECT_TRUE(cancelled->isValid());
    EXPECT_EQ(cancelled->Count(), 0);
    EXPECT_EQ(cancelled->Description, QString());
    EXPECT_EQ(Calls().size(), before);
}

TEST_F(LinkLookups, TheWizardWithoutItsScreenListSaysSo)
{
    EXPECT_TRUE(kvxtest::ThrownMessage<Exception>([] { TKvxFormlinkFactory::ShowLinkWizard(); })
                    .contains(QStringLiteral("no link selection form")));
}

} // namespace
} // namespace kvx::test
