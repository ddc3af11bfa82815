#include "forms/grid_strings.h"

#include "core/message_texts.h"
#include "core/thread_contexts.h"
#include "core/basis_class.h"

#include <QHash>
#include <QMutex>

#include <iterator>

namespace kvx {

namespace {

using G = TGridTextGroup;

// The grid, filter and filter-builder numbers are fetched from the common
// module explicitly; the pivot grid's negative numbers address it as well.
const TGridTextEntry Table[] = {
    {G::Grid, "You cannot create recursive levels", 5428, 0, nullptr},
    {G::Grid, "Delete record?", 5429, 0, nullptr},
    {G::Grid, "Delete all selected records?", 5430, 0, nullptr},
    {G::Grid, "<No data to display>", 5431, 0, nullptr},
    {G::Grid, "Click here to add a new row", 5432, 0, nullptr},
    {G::Grid, "<Filter is Empty>", 5433, 0, nullptr},
    {G::Grid, "Customization", 5435, 0, nullptr},
    {G::Grid, "Columns", 5434, 0, nullptr},
    {G::Grid, "Drag a column header here to group by that column", 5436, 0, nullptr},
    {G::Grid, "Customize...", 2584, 0, nullptr},
    {G::Grid, "Click here to show/hide/move columns", 5437, 0, nullptr},
    {G::Grid, "Bands", 5438, 0, nullptr},
    {G::Grid, "Click here to show/hide/move bands", 5439, 0, nullptr},
    {G::Grid, "Rows", 5440, 0, nullptr},
    {G::Grid, GridMissingIntermediaryText, 5441, 5442, nullptr},
    {G::Grid, "Grid control does not exist", 5443, 0, nullptr},
    {G::Grid, "Component does not exist", 5444, 0, nullptr},
    {G::Grid, "Import error", 5445, 0, nullptr},
    {G::Grid, "Grid view does not exist", 5446, 0, nullptr},
    {G::Filter, "equals", 1230, 0, nullptr},
    {G::Filter, "does not equal", 4214, 0, nullptr},
    {G::Filter, "is less than", 1231, 0, nullptr},
    {G::Filter, "is less than or equal to", 1232, 0, nullptr},
    {G::Filter, "is greater than", 1233, 0, nullptr},
    {G::Filter, "is greater than or equal to", 1234, 0, nullptr},
    {G::Filter, "like", 4215, 0, nullptr},
    {G::Filter, "not like", 4216, 0, nullptr},
    {G::Filter, "between", 1235, 0, nullptr},
    {G::Filter, "not between", 5447, 0, nullptr},
    {G::Filter, "in", 5448, 0, nullptr},
    {G::Filter, "not in", 5449, 0, nullptr},
    {G::Filter, "is yesterday", 4121, 0, nullptr},
    {G::Filter, "is today", 4104, 0, nullptr},
    {G::Filter, "is tomorrow", 4120, 0, nullptr},
    {G::Filter, "is last week", 4123, 0, nullptr},
    {G::Filter, "is last month", 4125, 0, nullptr},
    {G::Filter, "is last year", 4127, 0, nullptr},
    {G::Filter, "is this week", 5453, 0, nullptr},
    {G::Filter, "is this month", 5454, 0, nullptr},
    {G::Filter, "is this year", 5455, 0, nullptr},
    {G::Filter, "is next week", 4122, 0, nullptr},
    {G::Filter, "is next month", 4124, 0, nullptr},
    {G::Filter, "is next year", 4126, 0, nullptr},
    {G::Filter, "and", 1216, 0, nullptr},
    {G::Filter, "or", 1217, 0, nullptr},
    {G::Filter, "not", 1912, 0, nullptr},
    {G::Filter, "blank", 2624, 0, nullptr},
    {G::Filter, "is blank", 4193, 0, nullptr},
    {G::Filter, "is not blank", 5456, 0, nullptr},
    {G::Filter, "begins with", 4280, 0, nullptr},
    {G::Filter, "does not begin with", 5457, 0, nullptr},
    {G::Filter, "ends with", 5458, 0, nullptr},
    {G::Filter, "does not end with", 5459, 0, nullptr},
    {G::Filter, "contains", 5460, 0, nullptr},
    {G::Filter, "does not contain", 5461, 0, nullptr},
    {G::Filter, "(All)", 779, 0, nullptr},
    {G::Filter, "(Custom...)", 50, 0, nullptr},
    {G::Filter, "(Blanks)", 5462, 0, nullptr},
    {G::Filter, "(NonBlanks)", 5463, 0, nullptr},
    {G::FilterBuilder, "AND", 1216, 0, nullptr},
    {G::FilterBuilder, "OR", 1217, 0, nullptr},
    {G::FilterBuilder, "NOT AND", 5464, 0, nullptr},
    {G::FilterBuilder, "NOT OR", 5465, 0, nullptr},
    {G::FilterBuilder, "Filter", 5466, 0, nullptr},
    {G::FilterBuilder, "Add &Condition", 5467, 0, nullptr},
    {G::FilterBuilder, "Add &Group", 5468, 0, nullptr},
    {G::FilterBuilder, "&Remove Row", 5469, 0, nullptr},
    {G::FilterBuilder, "Clear &All", 5470, 0, nullptr},
    {G::FilterBuilder, "press the button to add a new condition", 5471, 0, nullptr},
    {G::FilterBuilder, "applies to the following conditions", 5472, 0, nullptr},
    {G::FilterBuilder, "<root>", 5473, 0, nullptr},
    {G::FilterBuilder, "<empty>", 5474, 0, nullptr},
    {G::FilterBuilder, "Can't build filter from source", 5475, 0, nullptr},
    {G::FilterBuilder, "Custom Filter", 5476, 0, nullptr},
    {G::FilterBuilder, "Invalid value", 5477, 0, nullptr},
    {G::FilterBuilder, "Use", 5478, 0, nullptr},
    {G::FilterBuilder, "to represent any single character", 5479, 0, nullptr},
    {G::FilterBuilder, "to represent any series of characters", 5480, 0, nullptr},
    {G::FilterBuilder, "Dialog: AND", 1216, 0, nullptr},
    {G::FilterBuilder, "Dialog: OR", 1217, 0, nullptr},
    {G::FilterBuilder, "Show rows where:", 5481, 0, nullptr},
    {G::FilterBuilder, "Apply Filter", 5489, 0, nullptr},
    {G::FilterBuilder, "Click here to define a filter", 7247, 0, nullptr},
    {G::FilterBuilder, "Filter builder", 5482, 0, nullptr},
    {G::FilterBuilder, "untitled.flt", 0, 0, "isimsiz.flt"},
    {G::FilterBuilder, "Open an existing filter", 5483, 0, nullptr},
    {G::FilterBuilder, "Save the active filter to file", 5484, 0, nullptr},
    {G::FilterBuilder, "&Save As...", 5485, 0, nullptr},
    {G::FilterBuilder, "&Open...", 5486, 0, nullptr},
    {G::FilterBuilder, "&Apply", 5487, 0, nullptr},
    {G::FilterBuilder, "OK", 23, 0, nullptr},
    {G::FilterBuilder, "Cancel", 24, 0, nullptr},
    {G::FilterBuilder, "Filters (*.flt)|*.flt", 5488, 0, nullptr},
    {G::PivotGrid, "Data", -7036, 0, nullptr},
    {G::PivotGrid, "Drop Filter Fields Here", -7037, 0, nullptr},
    {G::PivotGrid, "Drop Data Fields Here", -7038, 0, nullptr},
    {G::PivotGrid, "Drop Row Fields Here", -7039, 0, nullptr},
    {G::PivotGrid, "Drop Column Fields Here", -7040, 0, nullptr},
    {G::PivotGrid, "Grand Total", -7041, 0, nullptr},
    {G::PivotGrid, "<No data to display>", -7042, 0, nullptr},
    {G::PivotGrid, "Add To", -7043, 0, nullptr},
    {G::PivotGrid, "Drag Items to the PivotGrid", -7044, 0, nullptr},
    {G::PivotGrid, "PivotGrid Field List", -7045, 0, nullptr},
    {G::PivotGrid, "Measure Groups", -7046, 0, nullptr},
    {G::PivotGrid, "Row Area", -7047, 0, nullptr},
    {G::PivotGrid, "Column Area", -7048, 0, nullptr},
    {G::PivotGrid, "Filter Area", -7049, 0, nullptr},
    {G::PivotGrid, "Data Area", -7050, 0, nullptr},
    {G::PivotGrid, "%s Total", -7051, 0, nullptr},
    {G::PivotGrid, "%s Count", -7052, 0, nullptr},
    {G::PivotGrid, "%s Sum", -7053, 0, nullptr},
    {G::PivotGrid, "%s Min", -7054, 0, nullptr},
    {G::PivotGrid, "%s Max", -7055, 0, nullptr},
    {G::PivotGrid, "%s Average", -7056, 0, nullptr},
    {G::PivotGrid, "%s StdDev", -7057, 0, nullptr},
    {G::PivotGrid, "%s StdDevP", -7058, 0, nullptr},
    {G::PivotGrid, "%s Var", -7059, 0, nullptr},
    {G::PivotGrid, "%s VarP", -7060, 0, nullptr},
    {G::PivotGrid, "%s Custom", -7061, 0, nullptr},
    {G::PivotGrid, "Others", -7062, 0, nullptr},
    {G::PivotGrid, "(Show All)", -7063, 0, nullptr},
    {G::PivotGrid, "OK", -7064, 0, nullptr},
    {G::PivotGrid, "Cancel", -7065, 0, nullptr},
    {G::PivotGrid, "Qtr %d", -7066, 0, nullptr},
    {G::PivotGrid, "Field must be in data area!", -7067, 0, nullptr},
    {G::PivotGrid, "Invalid layout!", -7068, 0, nullptr},
    {G::PivotGrid, "Not implemented yet!", -7069, 0, nullptr},
    {G::PivotGrid, "Hide", -7070, 0, nullptr},
    {G::PivotGrid, "Order", -7071, 0, nullptr},
    {G::PivotGrid, "Move to Beginning", -7072, 0, nullptr},
    {G::PivotGrid, "Move to End", -7073, 0, nullptr},
    {G::PivotGrid, "Move to Left", -7074, 0, nullptr},
    {G::PivotGrid, "Move to Right", -7075, 0, nullptr},
    {G::PivotGrid, "Expand", -7076, 0, nullptr},
    {G::PivotGrid, "Collapse", -7077, 0, nullptr},
    {G::PivotGrid, "Expand All", -7078, 0, nullptr},
    {G::PivotGrid, "Collapse All", -7079, 0, nullptr},
    {G::PivotGrid, "Show Field List", -7080, 0, nullptr},
    {G::PivotGrid, "Hide Field List", -7081, 0, nullptr},
    {G::PivotGrid, "Show Prefilter Dialog", -7082, 0, nullptr},
    {G::PivotGrid, "Sort by this column", -7083, 0, nullptr},
    {G::PivotGrid, "Sort by this row", -7084, 0, nullptr},
    {G::PivotGrid, "Remove All Sorting", -7085, 0, nullptr},
    {G::PivotGrid, "<Prefilter is Empty>", -7086, 0, nullptr},
    {G::PivotGrid, "Prefilter...", -7087, 0, nullptr},
    {G::PivotGrid, "Connect using", -7088, 0, nullptr},
    {G::PivotGrid, "Analysis server", -7089, 0, nullptr},
    {G::PivotGrid, "Cube file", -7090, 0, nullptr},
    {G::PivotGrid, "File", -7091, 0, nullptr},
    {G::PivotGrid, "Server", -7092, 0, nullptr},
    {G::PivotGrid, "Database", -7093, 0, nullptr},
    {G::PivotGrid, "Cube", -7094, 0, nullptr},
    {G::PivotGrid, "Measures", -7095, 0, nullptr},
    {G::PivotGrid, "KPIs", -7096, 0, nullptr},
    {G::PivotGrid, "Sets", -7097, 0, nullptr},
    {G::PivotGrid, "Unsupported data provider version:%d", -7098, 0, nullptr},
    {G::PivotGrid, "Invalid %s cube name.", -7099, 0, nullptr},
    {G::PivotGrid, "Provider version doesn't match the OLAP data source version", -7100, 0, nullptr},
    {G::PivotGrid, "Update", -7101, 0, nullptr},
    {G::PivotGrid, "Defer Layout Update", -7102, 0, nullptr},
    {G::PivotGrid, "Drag fields to the pivot grid", -7103, 0, nullptr},
    {G::PivotGrid, "Drag fields between areas below:", -7104, 0, nullptr},
    {G::PivotGrid, "Field list: Filter Area", -7105, 0, nullptr},
    {G::PivotGrid, "Field list: Column Area", -7106, 0, nullptr},
    {G::PivotGrid, "Field list: Row Area", -7107, 0, nullptr},
    {G::PivotGrid, "Field list: Data Area", -7108, 0, nullptr},
    {G::PivotGrid, "Areas Section Only (1 by 4)", -7109, 0, nullptr},
    {G::PivotGrid, "Areas Section Only (2 by 2)", -7110, 0, nullptr},
    {G::PivotGrid, "Fields Section and Areas Section Stacked", -7111, 0, nullptr},
    {G::PivotGrid, "Fields Section and Areas Section Side-By-Side", -7112, 0, nullptr},
    {G::PivotGrid, "Fields Section Only", -7113, 0, nullptr},
    {G::PivotGrid, "Bad", -7114, 0, nullptr},
    {G::PivotGrid, "Neutral", -7115, 0, nullptr},
    {G::PivotGrid, "Good", -7116, 0, nullptr},
    {G::PivotGrid, "Going Down", -7117, 0, nullptr},
    {G::PivotGrid, "No Change", -7118, 0, nullptr},
    {G::PivotGrid, "Going Up", -7119, 0, nullptr},
};


// What a Turkish user reads where no replacement was made.
const struct {
    TGridTextGroup Group;
    const char* English;
    const char* Turkish;
} TurkishBuiltIns[] = {
    {G::Grid, "Delete record?", "Kayıt silinsin mi?"},
    {G::Grid, "Delete all selected records?", "Seçili kayıtların hepsi silinsin mi?"},
    {G::Grid, "<No data to display>", "<Gösterilecek kayıt yok>"},
    {G::Grid, "<Filter is Empty>", "<Filtre boş>"},
    {G::Grid, "Customization", "Özelleştirme"},
    {G::Grid, "Columns", "Kolonlar"},
    {G::Grid, "Drag a column header here to group by that column",
     "Gruplamak istediğiniz kolonun başlığını buraya sürükleyin"},
    {G::Grid, "Customize...", "Özelleştir..."},
    {G::Filter, "equals", "eşittir"},
    {G::Filter, "does not equal", "eşit değildir"},
    {G::Filter, "is less than", "küçüktür"},
    {G::Filter, "is less than or equal to", "küçük veya eşittir"},
    {G::Filter, "is greater than", "büyüktür"},
    {G::Filter, "is greater than or equal to", "büyük veya eşittir"},
    {G::Filter, "is blank", "boştur"},
    {G::Filter, "is not blank", "boş değildir"},
    {G::Filter, "begins with", "ile başlar"},
    {G::Filter, "does not begin with", "ile başlamaz"},
    {G::Filter, "ends with", "ile biter"},
    {G::Filter, "does not end with", "ile bitmez"},
    {G::Filter, "contains", "içerir"},
    {G::Filter, "does not contain", "içermez"},
};

bool EnglishSession()
{
    const TBasisClass* session = CurrentBasisClass();
    return session && session->Kovara_Dil() == 1;
}

struct TTexts {
    QMutex Lock;
    QHash<QString, QString> Replaced;
};
TTexts& Texts()
{
    static TTexts texts;
    return texts;
}

QString Key(TGridTextGroup group, const QString& english)
{
    return QString::number(static_cast<int>(group)) + QLatin1Char('|') + english;
}

QString Fetch(const TGridTextEntry& e)
{
    if (e.Number == 0)
        return QString::fromUtf8(e.Literal);
    if (e.Number < 0)
        return GetMessageText(e.Number);
    QString text = GetMessageText(e.Number, kCommonModule);
    if (e.Number2 != 0)
        text += QStringLiteral("\r\n") + GetMessageText(e.Number2, kCommonModule);
    return text;
}

} // namespace

const TGridTextEntry* GridTextTable(int* Count)
{
    if (Count)
        *Count = static_cast<int>(std::size(Table));
    return Table;
}

void LocalizeGridStrings()
{
    const TBasisClass* session = CurrentBasisClass();
    if (session && session->Kovara_Dil() == 1)
        return;
    try {
        for (const TGridTextEntry& e : Table) {
            const QString text = Fetch(e);
            QMutexLocker lock(&Texts().Lock);
            Texts().Replaced.insert(Key(e.Group, QString::fromUtf8(e.English)), text);
        }
    } catch (...) {
        // One guard for the whole table: what was replaced stays replaced,
        // the rest keeps its built-in text.
    }
}

QString GridText(TGridTextGroup Group, const QString& English)
{
    {
        QMutexLocker lock(&Texts().Lock);
        const auto it = Texts().Replaced.constFind(Key(Group, English));
        if (it != Texts().Replaced.cend())
            return *it;
    }
    if (!EnglishSession()) {
        for (const auto& t : TurkishBuiltIns)
            if (t.Group == Group && English == QLatin1String(t.English))
                return QString::fromUtf8(t.Turkish);
    }
    return English;
}

void ResetGridTexts()
{
    QMutexLocker lock(&Texts().Lock);
    Texts().Replaced.clear();
}

void SetGridTextForTests(TGridTextGroup Group, const QString& English, const QString& Text)
{
    QMutexLocker lock(&Texts().Lock);
    Texts().Replaced.insert(Key(Group, English), Text);
}

QString GridOwnText(TGridOwnText Text)
{
    static const struct {
        const char* Turkish;
        const char* English;
    } texts[] = {
        {"Artan Sırala", "Sort Ascending"},
        {"Azalan Sırala", "Sort Descending"},
        {"Sıralamayı Kaldır", "Clear Sorting"},
        {"Bu Kolona Göre Grupla", "Group By This Column"},
        {"Gruplamadan Çıkar", "Remove from Grouping"},
        {"Gruplamayı Kaldır", "Clear Grouping"},
        {"Gruplama Kutusu", "Group By Box"},
        {"Tümünü Aç", "Expand All"},
        {"Tümünü Kapat", "Collapse All"},
        {"Kolonu Sığdır", "Best Fit"},
        {"Tüm Kolonları Sığdır", "Best Fit (all columns)"},
        {"Filtre Satırı", "Filter Row"},
        {"%1 kayıt", "%1 records"},
        {"Kayıt Sil", "Delete Record"},
    };
    const auto& t = texts[static_cast<std::size_t>(Text)];
    return QString::fromUtf8(EnglishSession() ? t.English : t.Turkish);
}

} // namespace kvx
