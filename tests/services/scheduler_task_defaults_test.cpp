/*
 * Checks the default parameter rows that SetDefaultParams makes for each predefined task type,
 * with the session and company facts supplied by a fake source instead of a database. One test
 * writes all types' rows as text and compares them with a stored fixture; the others change single
 * facts or look at repeated calls, a failing fact and a trip through JSON. Rows are built anew on
 * each request, so a change to the fake takes effect at the next call. The shared format settings
 * are set before each test and reset after it.
 */
#include "services/scheduler_task_defaults.h"

#include "platform/format_settings.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

using namespace kvx;

namespace {

// Session facts the tests choose. Texts are "<module code>:<number>", so a
// caption shows which module it was taken from.
class TFakeSource : public ITaskDefaultsSource {
public:
    QString Text(TKovaraModul Module, int Number) override
    {
        // For example, text 2300 of the module numbered 1 reads "1:2300", the caption the JSON
        // test expects.
        return QStringLiteral("%1:%2").arg(ModulNumber(Module)).arg(Number);
    }
    bool HasOtherPlants() override
    {
        if (PlantQueryFails)
            throw std::runtime_error("URMSUBEDEPO cannot be read");
        return OtherPlants;
    }
    bool FlexibleStructure() override { return Flexible; }
    bool HeadOffice() override { return Head; }
    int BranchCount() override { return Branches; }
    bool ProjectsOn() override { return Projects; }
    bool ParentWorkOrders() override { return ParentOrders; }
    QChar StockCostMethod() override { return CostMethod; }
    // Differs from the year in Now, so the fixture text shows which of the two a row took its year
    // from.
    int FiscalYear() override { return 2025; }
    bool HasProgramParam(const QString& Group, const QString& Key) override
    {
        return LineDiscount && Group == u"EFATURA" && Key == u"SATIRDA_ISKONTO_DIKKATE_ALMA";
    }
    QString BranchCondition() override { return QStringLiteral(" (SUBE_KODU = 3) "); }
    // Fixed so that dates in the text do not change from day to day. The single-digit day, month,
    // hour and minute make zero padding visible.
    TDateTime Now() override { return TDateTime::FromDateTime(QDateTime(QDate(2026, 3, 7), QTime(9, 5, 30))); }

    // These starting values enable the rows that depend on them, so a test can change one fact and
    // see what it disables. The cost method 'A' is neither 'F' nor 'L', the two that disable a row
    // in the cases below.
    bool OtherPlants = true;
    bool PlantQueryFails = false;
    bool Flexible = true;
    bool Head = true;
    int Branches = 2;
    bool Projects = true;
    bool ParentOrders = true;
    QChar CostMethod = u'A';
    bool LineDiscount = true;
};

class TaskDefaults : public ::testing::Test {
protected:
    void SetUp() override { SetFormatSettings(TFormatSettings::Turkish()); }
    void TearDown() override { ResetFormatSettings(); }

    TScheduleTaskParams Made(int Type)
    {
        TScheduleTaskParams params;
        // The type travels as one byte, so 0 to 255 is the full range; 256 would wrap to 0.
        SetDefaultParams(static_cast<std::uint8_t>(Type), params, Source);
        return params;
    }
    // Builds the whole set again on each call, so two calls around a change of Source compare
    // before and after. An unknown key records a failure and gives a blank row instead of null, so
    // callers can dereference the result.
    std::shared_ptr<TScheduleTaskParam> Param(int Type, const char* Key)
    {
        for (const auto& p : Made(Type))
            if (p->KEY == QLatin1StringView(Key))
                return p;
        ADD_FAILURE() << "type " << Type << " has no " << Key;
        return std::make_shared<TScheduleTaskParam>();
    }

    TFakeSource Source;
};

// Indexed by the numeric value of ValueType, so the order must follow that enum and a new value
// needs an entry here.
const char* const kValueTypes[] = {"variant", "s", "i", "b", "dt", "d", "t"};

// One line per parameter; choice lists and lookups are numbered in order of
// first use within the type, so a shared one shows the same number.
QString Dump(const TScheduleTaskParams& Params)
{
    std::map<const void*, int> ids;
    const auto id = [&](const void* p) {
        // The size is read before the insertion, so the first pointer gets 1, and emplace leaves a
        // known pointer's number as it is. Choice lists and lookups share the count: a list seen
        // first is #1, a lookup after it #2, and the same list again #1.
        const auto it = ids.emplace(p, static_cast<int>(ids.size()) + 1).first;
        return QString::number(it->second);
    };
    QString out;
    for (const auto& p : Params) {
        // An empty value prints as a bare dash, while a value that is itself a dash would stand in
        // quotes.
        QStringList parts = {p->KEY, QString::fromLatin1(kValueTypes[static_cast<int>(p->ValueType)]),
                             p->VALUE.isEmpty() ? QStringLiteral("-") : u'"' + p->VALUE + u'"', p->Description};
        if (!p->ENABLED)
            parts << QStringLiteral("disabled");
        // A new row's property name is "Text", so a row without a control still prints "control
        // .Text" unless the property was emptied too.
        if (!p->VCLControlName.isEmpty() || p->VCLControlPropName != u"")
            parts << QStringLiteral("control %1.%2").arg(p->VCLControlName, p->VCLControlPropName);
        if (p->DefaultValues) {
            QStringList choices;
            for (const TParamDefaultValue& v : *p->DefaultValues)
                choices << v.Value + u'=' + v.Caption;
            parts << QStringLiteral("choices#%1 %2").arg(id(p->DefaultValues.get()), choices.join(u", "));
        }
        if (p->LookupParam) {
            QStringList columns;
            for (const auto& c : p->LookupParam->ColumnList)
                columns << QStringLiteral("'%1'=%2").arg(c->FieldnameAlias(), c->Caption);
            parts << QStringLiteral("lookup#%1 %2(%3) where [%4]")
                         .arg(id(p->LookupParam.get()), p->LookupParam->TableName, columns.join(u", "),
                              p->LookupParam->Restriction);
        }
        // The linked row is named by its key, since an address would differ from run to run.
        if (p->FilterParam)
            parts << QStringLiteral("filter %1 on %2").arg(p->FilterParam->KEY, p->FilterFieldName);
        out += parts.join(QStringLiteral(" | ")) + u'\n';
    }
    return out;
}

} // namespace

// The whole table, checked against a reviewed text: every type from 0 to 255.
TEST_F(TaskDefaults, EveryTypesSetMatchesTheReviewedTable)
{
    QString actual;
    // Types without rows leave no trace in the text, so a type that gains rows shows up as a
    // difference. Each Dump starts its numbering at 1 again.
    for (int type = 0; type <= 255; ++type) {
        const TScheduleTaskParams params = Made(type);
        if (!params.empty())
            actual += QStringLiteral("type %1\n").arg(type) + Dump(params);
    }
    QFile golden(QStringLiteral(KVX_FIXTURES_DIR "/scheduler/default_params.txt"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const QString expected = QString::fromUtf8(golden.readAll());
    if (actual != expected) {
        // Written beside the build for a side-by-side look.
        QFile out(QStringLiteral(KVX_BINARY_DIR "/default_params.actual.txt"));
        if (out.open(QIODevice::WriteOnly))
            out.write(actual.toUtf8());
        ADD_FAILURE() << "the default sets differ from tests/fixtures/scheduler/default_params.txt; see "
                      << out.fileName().toStdString();
    }
}

TEST_F(TaskDefaults, EnablingRulesFollowTheSessionAndTheCompanyDatabase)
{
    struct Case {
        const char* Name;
        int Type;
        const char* Key;
        std::function<void(TFakeSource&)> Change;
    };
    const Case cases[] = {
        {"a single plant", 1, "MrpParam.FabrikaKodu", [](TFakeSource& s) { s.OtherPlants = false; }},
        {"no flexible structure", 2, "MRP.GnlYapKodDestek", [](TFakeSource& s) { s.Flexible = false; }},
        {"a branch for the branches row", 31, "eInvPrm.SubelerDahil", [](TFakeSource& s) { s.Head = false; }},
        {"a head office without branches", 38, "prmMal.SubeDahil", [](TFakeSource& s) { s.Branches = 0; }},
        {"a branch of a company with branches", 39, "prmMuh.SubelerDahil", [](TFakeSource& s) { s.Head = false; }},
        {"projects off", 32, "eInvPrm.BitProjeKodu", [](TFakeSource& s) { s.Projects = false; }},
        {"no parent work orders", 21, "IsEmPrm.IsEmriGruplamaSecenegi", [](TFakeSource& s) { s.ParentOrders = false; }},
        {"FIFO cost method", 38, "prmMal.SatIadeIgnore", [](TFakeSource& s) { s.CostMethod = u'F'; }},
        {"LIFO cost method", 38, "prmMal.SatIadeIgnore", [](TFakeSource& s) { s.CostMethod = u'L'; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Goes back to the enabling facts so that changes do not add up across cases. Checking for
        // enabled first shows that the changed fact is what disables the row.
        Source = TFakeSource();
        EXPECT_TRUE(Param(c.Type, c.Key)->ENABLED);
        c.Change(Source);
        EXPECT_FALSE(Param(c.Type, c.Key)->ENABLED);
    }
    // Whatever the facts, these rows start disabled.
    for (const auto& [type, key] : {std::pair{31, "eInvPrm.TeslimCari"}, {33, "eDisPrm.TeslimCari"},
                                    {29, "eArPrm.TeslimCari"}, {1, "MrpParam.SiparisBazindaAyrim"}})
        EXPECT_FALSE(Param(type, key)->ENABLED) << key;

    // A single plant leaves every plant row disabled at "00000".
    Source.OtherPlants = false;
    for (int type : {1, 2, 7, 20, 21})
        for (const auto& p : Made(type))
            if (p->KEY.endsWith(u".FabrikaKodu")) {
                EXPECT_FALSE(p->ENABLED) << p->KEY.toStdString();
                EXPECT_EQ(p->VALUE, QStringLiteral("00000"));
            }
}

TEST_F(TaskDefaults, TheLineDiscountDefaultIsThePlatformsBooleanTextOfTheProgramParameter)
{
    EXPECT_EQ(Param(31, "eInvPrm.SatirdaIskDikkatAlma")->VALUE, QStringLiteral("True"));
    Source.LineDiscount = false;
    EXPECT_EQ(Param(31, "eInvPrm.SatirdaIskDikkatAlma")->VALUE, QStringLiteral("False"));
    // Switched on again to show that the lower-case "false" of type 29 does not follow the
    // parameter.
    Source.LineDiscount = true;
    EXPECT_EQ(Param(29, "eArPrm.SatirdaIskDikkatAlma")->VALUE, QStringLiteral("false"));
}

TEST_F(TaskDefaults, EachCallAppendsAndMakesItsOwnLookups)
{
    TScheduleTaskParams params;
    SetDefaultParams(5, params, Source);
    SetDefaultParams(5, params, Source);
    // Type 5 has two rows, and the second call adds two more without looking for keys already
    // present.
    EXPECT_EQ(params.size(), 4u);

    const TScheduleTaskParams first = Made(6);
    const TScheduleTaskParams second = Made(6);
    EXPECT_EQ(first[0]->LookupParam, first[1]->LookupParam) << "a range shares its lookup";
    EXPECT_NE(first[0]->LookupParam, second[0]->LookupParam) << "calls do not share";
    // Widening one lookup's restriction changes the other end's too, and only that.
    first[0]->LookupParam->Restriction = QStringLiteral("STOK_KODU LIKE 'A%'");
    EXPECT_EQ(first[1]->LookupParam->Restriction, QStringLiteral("STOK_KODU LIKE 'A%'"));
    EXPECT_TRUE(second[1]->LookupParam->Restriction.isEmpty());
}

TEST_F(TaskDefaults, AFailingDatabaseFactLeavesTheRowsMadeBeforeIt)
{
    Source.PlantQueryFails = true;
    TScheduleTaskParams params;
    EXPECT_THROW(SetDefaultParams(1, params, Source), std::runtime_error);
    // Nothing is rolled back: the eleven rows made before the plant question stay in the list, so
    // a caller that catches the error holds a partial set.
    ASSERT_EQ(params.size(), 11u);
    EXPECT_EQ(params.back()->KEY, QStringLiteral("MrpParam.BitisSiparisNo"));
}

TEST_F(TaskDefaults, AnEmptyPropertyNameStaysEmpty)
{
    TScheduleTaskParams params;
    const auto p = AddDefaultParam(params, QStringLiteral("k"), QStringLiteral("v"), QStringLiteral("ctl"), QString(),
                                   TScheduleTaskParamValueType::valstring, QStringLiteral("d"), false, nullptr,
                                   nullptr, nullptr, QString());
    EXPECT_EQ(params.size(), 1u);
    EXPECT_EQ(p->VCLControlName, QStringLiteral("ctl"));
    // A new row starts with "Text", as the next check shows, so an empty argument must overwrite
    // that default and not be taken as "not given".
    EXPECT_TRUE(p->VCLControlPropName.isEmpty());
    EXPECT_EQ(TScheduleTaskParam().VCLControlPropName, QStringLiteral("Text"));
}

TEST_F(TaskDefaults, DefaultSetsTravelInTheTaskJson)
{
    TSchedulerTask task;
    task.SETTINGS().PredefinedTaskType = 40;
    SetDefaultParams(40, task.SETTINGS().PARAMS, Source);
    const auto back = TSchedulerTask::Deserialize(task.Serialize());
    const TScheduleTaskParams& params = back->SETTINGS().PARAMS;
    ASSERT_EQ(params.size(), 9u);
    EXPECT_EQ(params[0]->KEY, QStringLiteral("prmMuh.Yil"));
    // Letters outside ASCII must come through the JSON unchanged.
    EXPECT_EQ(params[3]->Description, QStringLiteral("Muhasebeleştirme Tipi"));
    ASSERT_TRUE(params[8]->DefaultValues);
    EXPECT_EQ(params[8]->DefaultValues->size(), 5u);
    EXPECT_EQ(params[8]->DefaultValues->at(4).Caption, QStringLiteral("1:2300"));
}
