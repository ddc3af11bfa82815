/*
 * Checks that pictures are found by name in the image-resource library and that the gamma chunk is
 * cut out of PNG bytes without changing the colours. The glyph test reads the library as it
 * stands, while the tests for missing pictures and for bitmaps put a temporary folder in its place
 * and fill it with small generated files. The resource object is shared by the whole process, so
 * it is reloaded after each switch of folder. The gamma test needs no library: it builds its bytes
 * with the two helpers and lets Qt decode them before and after.
 */
#include "controls/kvx_button_type.h"
#include "controls/resource.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <zlib.h>

using namespace kvx;

namespace {

const QString ImageLibrary = QString::fromLatin1(ImageResourceLibraryName);

QByteArray Png(QImage::Format Format, QColor Colour)
{
    QImage image(4, 4, Format);
    if (Format == QImage::Format_Indexed8) {
        // An indexed image holds table positions instead of colours, so the colour becomes entry 0
        // and every pixel points to it.
        image.setColorTable({Colour.rgb()});
        image.fill(0);
    } else {
        image.fill(Colour);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The PNG with a gAMA chunk (gamma 1.0) right after its header chunk.
QByteArray WithGamma(const QByteArray& Png)
{
    QByteArray chunk("gAMA");
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    chunk.append("\x00\x01\x86\xa0", 4);
    QByteArray crc(4, '\0');
    // A PNG checksum covers the chunk's type and data but not its length, so the length is built
    // apart and put in front later.
    qToBigEndian<quint32>(crc32(0, reinterpret_cast<const Bytef*>(chunk.constData()), chunk.size()), crc.data());
    QByteArray length(4, '\0');
    qToBigEndian<quint32>(4, length.data());
    // Signature of 8 bytes, then the header chunk: 12 bytes for length, type and checksum plus 13
    // of data. The new chunk therefore starts at byte 33.
    const qsizetype afterHeader = 8 + 12 + 13;
    return Png.left(afterHeader) + length + chunk + crc + Png.mid(afterHeader);
}

// The image-resource library read from a folder for the duration of a test.
class TImageLibraryFolder {
public:
    TImageLibraryFolder()
    {
        SetImageLibraryFolderForTestsOnly(ImageLibrary, FDir.path());
        TKovaraResourceObj::Instance().ReloadForTestsOnly();
    }
    // This body runs before FDir is destroyed, so the shared object is reloaded while the folder
    // still exists.
    ~TImageLibraryFolder()
    {
        SetImageLibraryFolderForTestsOnly(ImageLibrary, QString());
        TKovaraResourceObj::Instance().ReloadForTestsOnly();
    }
    // Kind is the subfolder and Name the file name without an extension. The file is closed on
    // return, so a lookup right afterwards sees all of it. A failed ASSERT leaves only this
    // method, not the test that called it.
    void Put(const QString& Kind, const QString& Name, const QByteArray& Data) const
    {
        QDir(FDir.path()).mkpath(Kind);
        QFile file(FDir.path() + u'/' + Kind + u'/' + Name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Data);
    }

private:
    QTemporaryDir FDir;
};

} // namespace

TEST(ResourceImages, EveryButtonTypeHasItsGlyphInThePack)
{
    // A button type added between the two bounds is covered without a change here. kbtnCustom has
    // an empty name and must stay outside them.
    for (int type = kbtnOk; type < KvxButtonTypeCount; ++type) {
        const QString name = KvxButtonResourceName(TKvxButtonType(type));
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(name.startsWith(QLatin1String("PNG")) && name.endsWith(QLatin1String("_16")));
        QImage glyph;
        TKovaraResourceObj::Instance().GetPNGImage(glyph, name);
        EXPECT_FALSE(glyph.isNull());
        EXPECT_EQ(glyph.size(), QSize(16, 16));
    }
    EXPECT_EQ(KvxButtonResourceName(kbtnCustom), QString());
    EXPECT_EQ(KvxButtonResourceName(kbtnExportXls), QStringLiteral("PNGEXPORTXLS_16"));
    EXPECT_EQ(KvxButtonResourceName(kbtnEMail), QStringLiteral("PNGEMAIL_16"));
    EXPECT_FALSE(TKovaraResourceObj::Instance().GetIcon(QStringLiteral("KFORMICONENTERP")).isNull());
}

TEST(ResourceImages, MissingOrBrokenPictureLeavesTheImageAsItWas)
{
    TImageLibraryFolder library;
    library.Put(QStringLiteral("png"), QStringLiteral("BROKEN_16"), QByteArrayLiteral("\x89PNG broken"));
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::green);
    for (const char* name : {"BROKEN_16", "ABSENT_16", ""}) {
        SCOPED_TRACE(name);
        // A fresh copy for each name, so a change made under one name cannot hide behind the next.
        QImage kept = image;
        TKovaraResourceObj::Instance().GetPNGImage(kept, QString::fromLatin1(name));
        EXPECT_EQ(kept, image);
    }
    EXPECT_TRUE(TKovaraResourceObj::Instance().GetIcon(QStringLiteral("ABSENT")).isNull());
}

TEST(ResourceImages, BitmapIsFoundUnderItsPlainNameOrWith256)
{
    TImageLibraryFolder library;
    library.Put(QStringLiteral("bitmap"), QStringLiteral("BasGFrm256"), Png(QImage::Format_RGB32, Qt::red));
    library.Put(QStringLiteral("bitmap"), QStringLiteral("RaporUstBar"), Png(QImage::Format_RGB32, Qt::blue));
    TKovaraResourceObj& resources = TKovaraResourceObj::Instance();
    EXPECT_FALSE(resources.GetBitMap(QStringLiteral("BasGFrm")).isNull());
    EXPECT_FALSE(resources.GetBitMap(QStringLiteral("RaporUstBar")).isNull());
    EXPECT_TRUE(resources.GetBitMap(QStringLiteral("Absent")).isNull());

    struct Case {
        const char* Name;
        int Index;
        bool Found;
        int Position;  // where the new bitmap lands in a list of three
    };
    // An index inside the list inserts there, while -1 and 9 append, which is position 3. An
    // absent bitmap leaves the three entries alone, and its position is not looked at.
    for (const Case& c : {Case{"BasGFrm", -1, true, 3}, Case{"BasGFrm", 0, true, 0}, Case{"RaporUstBar", 1, true, 1},
                          Case{"RaporUstBar", 9, true, 3}, Case{"Absent", 0, false, -1}}) {
        SCOPED_TRACE(QStringLiteral("%1 at %2").arg(QLatin1String(c.Name)).arg(c.Index).toStdString());
        TKvxImageList list;
        for (int i = 0; i < 3; ++i)
            list.Add(QPixmap(16, 16));  // the library's bitmaps are 4 by 4
        EXPECT_EQ(resources.GetImageList(list, QString::fromLatin1(c.Name), c.Index), c.Found);
        EXPECT_EQ(list.Count(), c.Found ? 4 : 3);
        if (c.Found) {
            EXPECT_EQ(list.Image(c.Position).width(), 4) << "the library's bitmap, not one of the list's own";
        }
    }
}

TEST(ResourceImages, GammaChunkIsDroppedFromColourPicturesOnly)
{
    struct Case {
        const char* Label;
        QByteArray Png;
        bool Stripped;
    };
    const Case cases[] = {
        {"RGB with alpha", WithGamma(Png(QImage::Format_ARGB32, Qt::red)), true},
        {"RGB", WithGamma(Png(QImage::Format_RGB888, Qt::red)), true},
        {"palette", WithGamma(Png(QImage::Format_Indexed8, Qt::red)), true},
        {"grey", WithGamma(Png(QImage::Format_Grayscale8, Qt::gray)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        // Without this check, a picture that never had the chunk would pass as stripped.
        ASSERT_TRUE(c.Png.contains("gAMA"));
        const QByteArray out = StripPngGamma(c.Png);
        EXPECT_EQ(!out.contains("gAMA"), c.Stripped);
        // The whole chunk goes: 4 bytes each of length, type, data and checksum, 16 in all.
        EXPECT_EQ(out.size(), c.Stripped ? c.Png.size() - 16 : c.Png.size());
        QImage before, after;
        ASSERT_TRUE(before.loadFromData(c.Png, "PNG"));
        ASSERT_TRUE(after.loadFromData(out, "PNG"));
        EXPECT_EQ(after.pixel(1, 1), before.pixel(1, 1));
    }
    // The header chunk ends at byte 33, so 40 bytes break off inside the gamma chunk, after its
    // length and three letters of its type.
    const QByteArray cut = WithGamma(Png(QImage::Format_ARGB32, Qt::red)).left(40);
    EXPECT_EQ(StripPngGamma(cut), cut) << "a cut-short picture is left to the decoder";
    EXPECT_EQ(StripPngGamma(QByteArrayLiteral("GIF89a")), QByteArrayLiteral("GIF89a"));
}
