#include "forms/menu_images_pack.h"

#include <QDir>
#include <QFile>
#include <QHash>

// The pack is compiled into the static library kvx_forms; its initialiser is
// referenced from here so that the linker keeps it.
static void InitImagePackResources() { Q_INIT_RESOURCE(kvx_image_pack); }

namespace kvx {

namespace {

const QString PackRoot = QStringLiteral(":/kvx/images/");

void EnsurePack()
{
    static const bool initialised = [] {
        InitImagePackResources();
        return true;
    }();
    (void)initialised;
}

// The library's base name without ".dll", upper-cased: the key of the folders.
QString LibraryKey(const QString& FileName)
{
    QString name = QFileInfo(FileName).fileName();
    if (name.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive))
        name.chop(4);
    return name.toUpper();
}

QHash<QString, QString>& TestFolders()
{
    static QHash<QString, QString> folders;
    return folders;
}

} // namespace

TImageLibrary TImageLibrary::Open(const QString& FileName)
{
    EnsurePack();
    const QString key = LibraryKey(FileName);
    if (key.isEmpty())
        return {};
    const QString folder = TestFolders().value(key);
    if (!folder.isEmpty())
        return QDir(folder).exists() ? TImageLibrary(QDir(folder).absolutePath() + u'/') : TImageLibrary();
    const QStringList libraries = QDir(PackRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& library : libraries)
        if (library.toUpper() == key)
            return TImageLibrary(PackRoot + library + u'/');
    return {};
}

QStringList TImageLibrary::ResourceNames(const QString& Kind) const
{
    if (!IsLoaded())
        return {};
    return QDir(FRoot + Kind).entryList(QDir::Files, QDir::Name);
}

bool TImageLibrary::HasResource(const QString& Kind, const QString& Name) const
{
    return IsLoaded() && !Name.isEmpty() && !Name.contains(u'/') && QFileInfo(FRoot + Kind + u'/' + Name).isFile();
}

QByteArray TImageLibrary::Resource(const QString& Kind, const QString& Name) const
{
    if (!HasResource(Kind, Name))
        return {};
    QFile file(FRoot + Kind + u'/' + Name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray ImagePackFile(const QString& Name)
{
    EnsurePack();
    QFile file(PackRoot + Name);
    if (Name.contains(u'/') || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QPixmap ResourceGlyph(const QString& PngName, bool Mirrored)
{
    const QByteArray data =
        TImageLibrary::Open(QString::fromLatin1(ImageResourceLibraryName)).Resource(QString::fromLatin1(ResourceKindPng), PngName);
    QPixmap glyph;
    if (data.isEmpty() || !glyph.loadFromData(data, "PNG"))
        return QPixmap();
    return Mirrored ? QPixmap::fromImage(glyph.toImage().mirrored(true, false)) : glyph;
}

void SetImageLibraryFolderForTestsOnly(const QString& FileName, const QString& Folder)
{
    if (Folder.isEmpty())
        TestFolders().remove(LibraryKey(FileName));
    else
        TestFolders().insert(LibraryKey(FileName), Folder);
}

int TKvxImageList::Add(const QPixmap& Image)
{
    FImages.append(Image);
    return Count() - 1;
}

void TKvxImageList::Insert(int Index, const QPixmap& Image)
{
    FImages.insert(std::clamp(Index, 0, Count()), Image);
}

void TKvxImageList::Delete(int Index)
{
    if (Index >= 0 && Index < Count())
        FImages.removeAt(Index);
}

QPixmap TKvxImageList::Image(int Index) const
{
    return Index >= 0 && Index < Count() ? FImages.at(Index) : QPixmap();
}

} // namespace kvx
