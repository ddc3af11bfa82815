#pragma once
// Menu and desktop-widget images.
//
// Every menu entry (module and program) of the family's desktop shows a
// picture chosen by a four-digit image code, and every desktop widget class
// has an image number. The pictures are the menu image library's resources
// "KOVARAMENURED_<code>" (forms/menu_images_pack.h); the code of each menu
// entry comes from a fixed table of (product line, module, program) keys.
//
// TPngLoadHelper lists and loads the library's pictures; TKovaraMenuImageManager
// keeps the three process-wide tables. Main thread only.
#include "forms/menu_images_pack.h"

#include <QString>
#include <QStringList>

namespace kvx {

class TPngLoadHelper {
public:
    // Opens the menu image library and lists its pictures whose name passes
    // AResFilter (PassesFilter).
    explicit TPngLoadHelper(const QString& AResFilter);

    bool IsLoaded() const { return FLibrary.IsLoaded(); }
    const QStringList& ResourceNameList() const { return FResourceNameList; }
    const QString& ResourceNameFilter() const { return FResourceNameFilter; }
    void ClearResourceNameList() { FResourceNameList.clear(); }

    // Appends the named picture to the list and returns its position; -1 when
    // the library is not loaded. A picture that is missing or not a readable
    // PNG raises Exception " ResourceId not found <name>".
    int InsertImageToImgListFromResource(TKvxImageList& AImglist, const QString& AResname);
    // Appends every listed picture in list order; the position of the last
    // one, -1 when nothing is listed.
    int InsertImageToImgListFromResource(TKvxImageList& AImglist);

    // A name passes when its part before the first "_" equals the filter
    // exactly (letter case counts). A name without "_" and an empty filter
    // never pass.
    static bool PassesFilter(const QString& Name, const QString& Filter);

private:
    TImageLibrary FLibrary;
    QStringList FResourceNameList;
    QString FResourceNameFilter;
};

class TKovaraMenuImageManager {
public:
    // Creates the code table (filled at once from the pack's table) when it
    // does not exist yet.
    static void InitLoad();
    // Clears imgList, fills it with every menu picture in name order and
    // indexes them by code (the name's last four characters). Running it
    // again rebuilds the index. A picture that cannot be read raises (see
    // TPngLoadHelper); the pictures added before it stay, the index stays as
    // it was.
    static void FillImageList(TKvxImageList& imgList);
    // The image code of a menu entry for the session's product line:
    // the table's code, except that a module node (AprogramNo -1) with child
    // entries never takes it; without a code AMenuHint, or "0000" when that
    // is empty.
    static QString GetImageKod(int Amodulno, int AprogramNo, const QString& AMenuHint, bool AHasChildMenu);
    // Position of the code's picture; 0 for an empty or unknown code.
    static int GetImageIndex(const QString& ImageKod);
    // Adds a key unless it is there (the first code stays).
    static void AddToImageList(int AKovaraProgram, int Amodulno, int AprogramNo, const QString& ImageKod);
    // Fills the table of the 24 desktop widget classes (again on a second call).
    static void FillWidgetImageList();
    // Image number of a widget class (exact name); 0 when unknown.
    static int GetWidgetImageIndex(const QString& widgetClassName);
    // Opens the library for this one picture and appends it (see TPngLoadHelper).
    static int InsertImageToImgListFromResource(TKvxImageList& AImglist, const QString& AResname);

    // "<product line>#<module>#<program>".
    static QString MenuImageKey(int AKovaraProgram, int Amodulno, int AprogramNo);
};

// The filter of the menu pictures.
inline constexpr char MenuImageResourcePrefix[] = "KOVARAMENURED";

} // namespace kvx
