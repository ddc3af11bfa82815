#pragma once
// TKovaraResourceObj: the process-wide loader of the image-resource library's
// bitmaps, icons and PNG pictures (the library "KvxGrpRc.DLL", built into the
// program as part of the image pack, forms/menu_images_pack.h), so that every
// screen shows the same glyph for the same action. Main thread only.
//
// A missing picture is not an error: the getters give a null picture or
// leave the caller's image as it was, and buttons then show no glyph.
#include "forms/menu_images_pack.h"

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

namespace kvx {

class TKovaraResourceObj {
public:
    // The one loader of the process, created on first use.
    static TKovaraResourceObj& Instance();

    // The bitmap of that name, or of the name + "256" when there is none;
    // a null pixmap when neither exists.
    QPixmap GetBitMap(const QString& BitMapName);
    // The icon of that name; a null icon when there is none.
    QIcon GetIcon(const QString& IconName);
    // Loads the PNG of that name into APngObject (its gamma chunk removed,
    // see StripPngGamma); anything that fails leaves APngObject unchanged.
    void GetPNGImage(QImage& APngObject, const QString& PNGName);
    // The library; null when it cannot be opened (then it is tried again at
    // the next call).
    const TImageLibrary* GetResourceHandle();
    // Adds the bitmap BitMapName to CustomImage: appended for Index -1, else
    // inserted at Index (at most at the end). False when there is no such
    // bitmap (the list is left as it was).
    bool GetImageList(TKvxImageList& CustomImage, const QString& BitMapName, int Index);

    // Forgets the opened library, so that the next call opens it again
    // (after SetImageLibraryFolderForTestsOnly).
    void ReloadForTestsOnly() { FLibrary = TImageLibrary(); }

private:
    TKovaraResourceObj() = default;
    bool EnsureLoaded();
    QByteArray Picture(const char* Kind, const QString& Name);

    TImageLibrary FLibrary;
};

// A PNG of colour type 2, 3 or 6 (RGB, palette, RGB with alpha) without its
// gamma chunk: a glyph is meant to show the colours as stored, not corrected
// for the gamma of the machine it was drawn on. Anything else comes back as
// it was.
QByteArray StripPngGamma(const QByteArray& Png);

} // namespace kvx
