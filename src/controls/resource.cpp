#include "controls/resource.h"

#include <QtEndian>

namespace kvx {

namespace {

constexpr char PngSignature[] = "\x89PNG\r\n\x1a\n";
constexpr qsizetype PngSignatureSize = 8;
// Signature, IHDR length and type, width, height, bit depth.
constexpr qsizetype PngColourTypeOffset = PngSignatureSize + 8 + 9;

} // namespace

QByteArray StripPngGamma(const QByteArray& Png)
{
    if (Png.size() <= PngColourTypeOffset || !Png.startsWith(QByteArray(PngSignature, PngSignatureSize))
        || Png.mid(PngSignatureSize + 4, 4) != "IHDR")
        return Png;
    const auto colourType = static_cast<unsigned char>(Png[PngColourTypeOffset]);
    if (colourType != 2 && colourType != 3 && colourType != 6)
        return Png;
    QByteArray out = Png.left(PngSignatureSize);
    qsizetype pos = PngSignatureSize;
    while (pos + 12 <= Png.size()) {
        const qsizetype length = qFromBigEndian<quint32>(Png.constData() + pos);
        const qsizetype chunkSize = 12 + length;
        if (length < 0 || pos + chunkSize > Png.size())
            return Png;  // cut short: leave it to the decoder to judge
        if (Png.mid(pos + 4, 4) != "gAMA")
            out.append(Png.constData() + pos, chunkSize);
        pos += chunkSize;
    }
    return pos == Png.size() ? out : Png;
}

TKovaraResourceObj& TKovaraResourceObj::Instance()
{
    static TKovaraResourceObj instance;
    return instance;
}

bool TKovaraResourceObj::EnsureLoaded()
{
    if (!FLibrary.IsLoaded())
        FLibrary = TImageLibrary::Open(QString::fromLatin1(ImageResourceLibraryName));
    return FLibrary.IsLoaded();
}

const TImageLibrary* TKovaraResourceObj::GetResourceHandle() { return EnsureLoaded() ? &FLibrary : nullptr; }

QByteArray TKovaraResourceObj::Picture(const char* Kind, const QString& Name)
{
    return EnsureLoaded() ? FLibrary.Resource(QString::fromLatin1(Kind), Name) : QByteArray();
}

QPixmap TKovaraResourceObj::GetBitMap(const QString& BitMapName)
{
    QByteArray data = Picture(ResourceKindBitmap, BitMapName);
    if (data.isEmpty())
        data = Picture(ResourceKindBitmap, BitMapName + QStringLiteral("256"));
    QPixmap bitmap;
    if (!data.isEmpty())
        bitmap.loadFromData(data);
    return bitmap;
}

QIcon TKovaraResourceObj::GetIcon(const QString& IconName)
{
    QPixmap picture;
    const QByteArray data = Picture(ResourceKindIcon, IconName);
    if (data.isEmpty() || !picture.loadFromData(data))
        return QIcon();
    return QIcon(picture);
}

void TKovaraResourceObj::GetPNGImage(QImage& APngObject, const QString& PNGName)
{
    QImage picture;
    const QByteArray data = Picture(ResourceKindPng, PNGName);
    if (!data.isEmpty() && picture.loadFromData(StripPngGamma(data), "PNG"))
        APngObject = picture;
}

bool TKovaraResourceObj::GetImageList(TKvxImageList& CustomImage, const QString& BitMapName, int Index)
{
    const QPixmap bitmap = GetBitMap(BitMapName);
    if (bitmap.isNull())
        return false;
    if (Index == -1)
        CustomImage.Add(bitmap);
    else
        CustomImage.Insert(Index, bitmap);
    return true;
}

} // namespace kvx
