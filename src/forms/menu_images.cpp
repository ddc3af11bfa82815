#include "forms/menu_images.h"

#include "core/basis_class.h"
#include "core/thread_contexts.h"
#include "platform/exception.h"

#include <QHash>

#include <optional>

namespace kvx {

namespace {

struct TMenuImageTables {
    std::optional<QHash<QString, QString>> MenuImageCodeTable;
    std::optional<QHash<QString, int>> MenuImageIndexTable;
    std::optional<QHash<QString, int>> WidgetImageTable;
};

TMenuImageTables& Tables()
{
    static TMenuImageTables tables;
    return tables;
}

// The installation's table of (key, code) pairs, one "key code" per line;
// "#" at the start of a line makes it a comment.
void FillMenuImageTable(QHash<QString, QString>& Table)
{
    const QString text = QString::fromUtf8(ImagePackFile(QStringLiteral("menu_image_codes.txt")));
    for (const QString& raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        if (fields.size() != 2)
            throw Exception(QStringLiteral("The menu image code table has a line that is not \"key code\": %1").arg(line));
        if (!Table.contains(fields[0]))
            Table.insert(fields[0], fields[1]);
    }
}

int SessionProductLine()
{
    const TBasisClass* session = CurrentBasisClass();
    return session ? static_cast<int>(session->KovaraPrg()) : 0;
}

} // namespace

// ---- TPngLoadHelper --------------------------------------------------------------------------

TPngLoadHelper::TPngLoadHelper(const QString& AResFilter)
    : FLibrary(TImageLibrary::Open(QString::fromLatin1(MenuImageLibraryName)))
    , FResourceNameFilter(AResFilter)
{
    for (const QString& name : FLibrary.ResourceNames(QString::fromLatin1(ResourceKindRcData)))
        if (PassesFilter(name, FResourceNameFilter))
            FResourceNameList.append(name);
}

bool TPngLoadHelper::PassesFilter(const QString& Name, const QString& Filter)
{
    const qsizetype underscore = Name.indexOf(u'_');
    return !Filter.isEmpty() && underscore > 0 && Name.left(underscore) == Filter;
}

int TPngLoadHelper::InsertImageToImgListFromResource(TKvxImageList& AImglist, const QString& AResname)
{
    if (!IsLoaded())
        return -1;
    QPixmap picture;
    if (!picture.loadFromData(FLibrary.Resource(QString::fromLatin1(ResourceKindRcData), AResname), "PNG"))
        throw Exception(QStringLiteral(" ResourceId not found ") + AResname);
    return AImglist.Add(picture);
}

int TPngLoadHelper::InsertImageToImgListFromResource(TKvxImageList& AImglist)
{
    int last = -1;
    for (const QString& name : FResourceNameList)
        last = InsertImageToImgListFromResource(AImglist, name);
    return last;
}

// ---- TKovaraMenuImageManager -----------------------------------------------------------------

QString TKovaraMenuImageManager::MenuImageKey(int AKovaraProgram, int Amodulno, int AprogramNo)
{
    return QStringLiteral("%1#%2#%3").arg(AKovaraProgram).arg(Amodulno).arg(AprogramNo);
}

void TKovaraMenuImageManager::InitLoad()
{
    TMenuImageTables& t = Tables();
    if (!t.MenuImageCodeTable) {
        QHash<QString, QString> codes;
        FillMenuImageTable(codes);
        t.MenuImageCodeTable = std::move(codes);
    }
    if (!t.MenuImageIndexTable)
        t.MenuImageIndexTable.emplace();
    if (!t.WidgetImageTable)
        t.WidgetImageTable.emplace();
}

void TKovaraMenuImageManager::FillImageList(TKvxImageList& imgList)
{
    InitLoad();
    TPngLoadHelper helper(QString::fromLatin1(MenuImageResourcePrefix));
    imgList.Clear();
    helper.InsertImageToImgListFromResource(imgList);
    QHash<QString, int> index;
    const QStringList& names = helper.ResourceNameList();
    for (int i = 0; i < names.size(); ++i)
        index.insert(names[i].right(4), i);
    Tables().MenuImageIndexTable = std::move(index);
}

QString TKovaraMenuImageManager::GetImageKod(int Amodulno, int AprogramNo, const QString& AMenuHint,
                                             bool AHasChildMenu)
{
    InitLoad();
    QString code = Tables().MenuImageCodeTable->value(MenuImageKey(SessionProductLine(), Amodulno, AprogramNo));
    if (AprogramNo == -1 && AHasChildMenu)
        code.clear();
    if (code.isEmpty())
        code = AMenuHint.isEmpty() ? QStringLiteral("0000") : AMenuHint;
    return code;
}

int TKovaraMenuImageManager::GetImageIndex(const QString& ImageKod)
{
    InitLoad();
    return ImageKod.isEmpty() ? 0 : Tables().MenuImageIndexTable->value(ImageKod, 0);
}

void TKovaraMenuImageManager::AddToImageList(int AKovaraProgram, int Amodulno, int AprogramNo,
                                             const QString& ImageKod)
{
    InitLoad();
    const QString key = MenuImageKey(AKovaraProgram, Amodulno, AprogramNo);
    if (!Tables().MenuImageCodeTable->contains(key))
        Tables().MenuImageCodeTable->insert(key, ImageKod);
}

void TKovaraMenuImageManager::FillWidgetImageList()
{
    InitLoad();
    static const std::pair<const char*, int> widgets[] = {
        {"TMenuSearchWidget", 1},   {"TfrmIstekCevap", 2},      {"TDesktopRssWidget", 3},
        {"TfrmTRHarita", 4},        {"TfrmAcikIsGoster", 5},    {"TFrmPLEXOSender", 6},
        {"TSPCIzlemeForm", 7},      {"TFrmCalculator", 8},      {"TFrmNotes", 9},
        {"TFrmDovizWid", 10},       {"TFrmWidgetWeather", 11},  {"TfrmLogW", 12},
        {"TfrmWidgetNotification", 13}, {"TfrmWidgetIM", 14},   {"TFrmReminderWid", 15},
        {"TfrmTasks", 16},          {"TFrmWidgetVistamo", 18},  {"TfrmDashBoardWidget", 17},
        {"TfrmCekSenetWidget", 19}, {"TfrmLastForms", 20},      {"TfrmTaskManager", 21},
        {"TfrmCarbonFootprint", 22}, {"TfrmTahsilatOdemeWidget", 23}, {"TfrmVideoList", 24},
    };
    QHash<QString, int> table;
    for (const auto& [name, number] : widgets)
        table.insert(QString::fromLatin1(name), number);
    Tables().WidgetImageTable = std::move(table);
}

int TKovaraMenuImageManager::GetWidgetImageIndex(const QString& widgetClassName)
{
    InitLoad();
    return Tables().WidgetImageTable->value(widgetClassName, 0);
}

int TKovaraMenuImageManager::InsertImageToImgListFromResource(TKvxImageList& AImglist, const QString& AResname)
{
    TPngLoadHelper helper{QString()};
    return helper.InsertImageToImgListFromResource(AImglist, AResname);
}

} // namespace kvx
