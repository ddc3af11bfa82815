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

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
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

// The party update speaks only through the catalogue: each text its sources
// ask for has Turkish and English words with the same values in them, and
// no failure, box or progress line of its own files is written out in code.
TEST(TextCatalogCompleteness, TheUpdateSaysEverythingInTheCataloguesWordsInBothLanguages)
{
    const texts::TTextCatalog catalog = RepositoryCatalog();
    const TSourceScan scan(QStringLiteral(KVX_SOURCE_DIR "/src"));
    QStringList problems;
    const std::vector<TTextRef> refs = scan.Scan(problems);
    const auto updatePath = [](const QString& Where) {
        return Where.startsWith(QLatin1String("app/")) || Where.startsWith(QLatin1String("app_window/efatcari_form"))
               || Where.startsWith(QLatin1String("app_window/desktop_theme"));
    };
    static const QRegularExpression placeholder(QStringLiteral("%\\d"));
    auto placeholders = [](const QString& Text) {
        QStringList found;
        auto it = placeholder.globalMatch(Text);
        while (it.hasNext())
            found << it.next().captured();
        found.sort();
        return found;
    };
    QStringList lines;
    int asked = 0;
    for (const TTextRef& r : refs) {
        if (!updatePath(r.Where))
            continue;
        ++asked;
        const texts::TCatalogText* t = catalog.Find(r.Module, r.Number);
        if (!t || t->Turkish.trimmed().isEmpty() || t->English.trimmed().isEmpty())
            lines << QStringLiteral("%1/%2 (%3) has no Turkish or no English words").arg(r.Module).arg(r.Number).arg(r.Where);
        else if (placeholders(t->Turkish) != placeholders(t->English))
            lines << QStringLiteral("%1/%2: the two languages carry different values").arg(r.Module).arg(r.Number);
        else if (!r.Design.isEmpty() && !t->Turkish.startsWith(r.Design))
            lines << QStringLiteral("%1/%2 (%3): the words beside the call differ from the catalogue's").arg(r.Module).arg(r.Number).arg(r.Where);
    }
    EXPECT_GT(asked, 60) << "the update's texts were not found";

    // Words written out where a user or a log would read them.
    static const QRegularExpression literal(QStringLiteral(
        R"((?:Exception|Error|Warning|Refused|RaiseWarning|ShowMesaj|ShowError|ShowWarning|ShowInformation|Phase|Note|Busy)\(\s*QStringLiteral\("[A-Za-z])"));
    QDirIterator files(QStringLiteral(KVX_SOURCE_DIR "/src/app"), {QStringLiteral("*.cpp")}, QDir::Files);
    QStringList sources;
    while (files.hasNext())
        sources << files.next();
    sources << QStringLiteral(KVX_SOURCE_DIR "/src/app_window/efatcari_form.cpp");
    for (const QString& path : sources) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString text = WithoutComments(QString::fromUtf8(f.readAll()));
        auto it = literal.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            lines << QStringLiteral("%1:%2: words written out in code: %3")
                         .arg(QFileInfo(path).fileName())
                         .arg(text.left(m.capturedStart()).count(u'\n') + 1)
                         .arg(text.mid(m.capturedStart(), 80).section(u'\n', 0, 0));
        }
    }
    EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
}
