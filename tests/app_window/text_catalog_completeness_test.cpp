// The message-text library's catalogue holds every text the program asks for:
// the numbers its sources name (text_number_scan.h) and those of the tables
// it walks at run time (the grid texts, the report book's menus, the default
// parameters of every scheduled task type, the link lookups' windows).
#include "text_number_scan.h"

#include "core/module_table.h"
#include "forms/grid_strings.h"
#include "forms/link_lookups.h"
#include "plugins/yermali/text_catalog.h"
#include "reporting/reportbook/spreadsheet_texts.h"
#include "services/scheduler_task_defaults.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>

using namespace kvx;
using namespace kvx::test::textscan;

namespace {

texts::TTextCatalog RepositoryCatalog()
{
    QFile file(QStringLiteral(KVX_SOURCE_DIR "/data/texts/texts.tsv"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "data/texts/texts.tsv cannot be read";
    QStringList errors;
    texts::TTextCatalog catalog = texts::TTextCatalog::Parse(file.readAll(), &errors);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    return catalog;
}

// Answers every question of the task defaults with "yes", so that every row
// and every choice is made, and notes each text it is asked for.
class TRecordingDefaultsSource final : public ITaskDefaultsSource {
public:
    explicit TRecordingDefaultsSource(std::vector<TTextRef>& Refs) : FRefs(Refs) {}
    QString Text(TKovaraModul Module, int Number) override
    {
        FRefs.push_back({ModulNumber(Module), Number, QStringLiteral("scheduled task defaults"), QString()});
        return QStringLiteral("text");
    }
    bool HasOtherPlants() override { return true; }
    bool FlexibleStructure() override { return true; }
    bool HeadOffice() override { return true; }
    int BranchCount() override { return 2; }
    bool ProjectsOn() override { return true; }
    bool ParentWorkOrders() override { return true; }
    QChar StockCostMethod() override { return u'A'; }
    int FiscalYear() override { return 2026; }
    bool HasProgramParam(const QString&, const QString&) override { return true; }
    QString BranchCondition() override { return QStringLiteral(" (SUBE_KODU = 1) "); }
    TDateTime Now() override { return TDateTime(46000.5); }

private:
    std::vector<TTextRef>& FRefs;
};

std::vector<TTextRef> TablesTheProgramWalks()
{
    std::vector<TTextRef> refs;
    int count = 0;
    const TGridTextEntry* grid = GridTextTable(&count);
    for (int i = 0; i < count; ++i) {
        for (const int n : {grid[i].Number, grid[i].Number2})
            if (n != 0)
                refs.push_back({kCommonTexts, std::abs(n), QStringLiteral("grid texts"), QString::fromUtf8(grid[i].English)});
    }
    reportbook::LocalizeSpreadSheetStrings(0, [&refs](int Number) {
        refs.push_back({kCommonTexts, Number, QStringLiteral("report book menus"), QString()});
        return QStringLiteral("text");
    });
    reportbook::ResetSpreadSheetTexts();
    // The caption and column headers of each link lookup's window.
    const auto& lookups = LinkLookupByAction();
    for (auto it = lookups.begin(); it != lookups.end(); ++it) {
        const QJsonObject definition = QJsonDocument::fromJson(it.value().toUtf8()).object();
        if (definition.isEmpty())
            continue;
        const QString where = QStringLiteral("link lookup of ") + definition.value(QStringLiteral("TableName")).toString();
        refs.push_back({definition.value(QStringLiteral("CaptionDilModul")).toInt(),
                        definition.value(QStringLiteral("CaptionDilKodu")).toInt(), where, QString()});
        for (const QJsonValue& field : definition.value(QStringLiteral("Fields")).toArray())
            refs.push_back({field[QStringLiteral("DisplayDilModul")].toInt(), field[QStringLiteral("DisplayDilKodu")].toInt(),
                            where, QString()});
    }
    TRecordingDefaultsSource source(refs);
    for (int type = 0; type < 256; ++type) {
        TScheduleTaskParams params;
        SetDefaultParams(static_cast<std::uint8_t>(type), params, source);
    }
    return refs;
}

} // namespace

TEST(TextCatalogCompleteness, EveryTextTheProgramAsksForIsInTheCatalogue)
{
    const texts::TTextCatalog catalog = RepositoryCatalog();
    const TSourceScan scan(QStringLiteral(KVX_SOURCE_DIR "/src"));
    ASSERT_GT(scan.FileCount(), 500) << "the sources were not found";

    QStringList problems;
    std::vector<TTextRef> refs = scan.Scan(problems);
    const std::vector<TTextRef> walked = TablesTheProgramWalks();
    refs.insert(refs.end(), walked.begin(), walked.end());
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    EXPECT_GT(refs.size(), 700u);

    // One line per missing text, with where it is asked for and the design's
    // words beside the call when there are any.
    std::map<std::pair<int, int>, const TTextRef*> missing;
    for (const TTextRef& r : refs)
        if (!catalog.Find(r.Module, r.Number) && !missing.count({r.Module, r.Number}))
            missing[{r.Module, r.Number}] = &r;
    QStringList lines;
    for (const auto& [key, r] : missing)
        lines << QStringLiteral("%1\t%2\t%3\t%4").arg(key.first).arg(key.second).arg(r->Design, r->Where);
    EXPECT_TRUE(lines.isEmpty()) << lines.size() << " texts are missing from data/texts/texts.tsv:\n"
                                 << lines.join(u'\n').toStdString();
}
