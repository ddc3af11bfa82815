/*
 * Checks how menu pictures are loaded from an image library and found again by four-digit codes.
 * TPngLoadHelper lists the resources whose name prefix matches and puts their pictures into a
 * TKvxImageList, while TKovaraMenuImageManager fills a whole list, maps a code to its position and
 * picks the code for a module and program. The library folder, the code index and the current
 * session are shared state outside the tests, so a test that redirects the library has to undo
 * that before it ends. The last test covers the separate numbering of widget classes.
 */
#include "forms/menu_images.h"

#include "core/basis_class.h"
#include "platform/exception.h"

#include "common/thrown_message.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvx;

namespace {

const QString MenuLibrary = QString::fromLatin1(MenuImageLibraryName);

// Pads with zeros to four digits, so 7 gives "0007" and 292 gives "0292".
QString Code(int Number) { return QStringLiteral("%1").arg(Number, 4, 10, QChar(u'0')); }

// A menu image library on disk in place of the pack, for the duration of a test.
class TMenuLibraryFolder {
public:
    TMenuLibraryFolder()
    {
        // Pictures are written below rcdata, and saving a file does not create its directory, so
        // the subfolder must exist before the first Put call.
        QDir(FDir.path()).mkpath(QStringLiteral("rcdata"));
        SetImageLibraryFolderForTestsOnly(MenuLibrary, FDir.path());
    }
    // The destructor body runs before FDir is destroyed, so the redirection ends while the
    // temporary folder still exists.
    ~TMenuLibraryFolder() { SetImageLibraryFolderForTestsOnly(MenuLibrary, QString()); }
    QString Path(const QString& Name) const { return FDir.path() + QStringLiteral("/rcdata/") + Name; }
    void PutPicture(const QString& Name, QColor Colour) const
    {
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(Colour);
        // The resource names have no file extension, so the format must be given explicitly. A
        // failed ASSERT leaves only this helper; the calling test goes on with its next statement.
        ASSERT_TRUE(picture.save(Path(Name), "PNG"));
    }
    void PutText(const QString& Name, const QByteArray& Text) const
    {
        QFile file(Path(Name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Text);
    }

private:
    QTemporaryDir FDir;
};

} // namespace

TEST(MenuImages, EveryImageCodeOfThePackGivesAPicture)
{
    TPngLoadHelper helper(QString::fromLatin1(MenuImageResourcePrefix));
    ASSERT_TRUE(helper.IsLoaded());
    EXPECT_EQ(helper.ResourceNameList().size(), 293) << "codes 0000 to 0292";
    TKvxImageList list;
    for (int number = 0; number <= 292; ++number) {
        const QString name = QStringLiteral("KOVARAMENURED_") + Code(number);
        SCOPED_TRACE(name.toStdString());
        // A negative position means that nothing was added, so it has to be ruled out before it is
        // used as an index into the list.
        const int position = helper.InsertImageToImgListFromResource(list, name);
        ASSERT_GE(position, 0);
        EXPECT_FALSE(list.Image(position).isNull());
    }
}

TEST(MenuImages, FilledListIsIndexedByCodeAndCanBeFilledAgain)
{
    TKvxImageList list;
    // This stray picture would make the count 294 and shift each code by one if the fill appended
    // to the existing contents.
    list.Add(QPixmap(16, 16));
    for (int run = 0; run < 2; ++run) {
        TKovaraMenuImageManager::FillImageList(list);
        EXPECT_EQ(list.Count(), 293) << "the list is cleared before it is filled";
        EXPECT_EQ(TKovaraMenuImageManager::GetImageIndex(QStringLiteral("0236")), 236);
        EXPECT_EQ(TKovaraMenuImageManager::GetImageIndex(QStringLiteral("0001")), 1);
    }
    // Position 0 is also the place of code "0000", so a caller cannot tell an unknown code from
    // that picture by the result alone.
    EXPECT_EQ(TKovaraMenuImageManager::GetImageIndex(QString()), 0);
    EXPECT_EQ(TKovaraMenuImageManager::GetImageIndex(QStringLiteral("9999")), 0);
}

TEST(MenuImages, ImageCodeOfAMenuEntry)
{
    struct Case {
        TKovaraProgram Line;
        int Module, Program;
        const char* Hint;
        bool HasChildren;
        const char* Code;
    };
    // The rows show the order of precedence. Module 14 with program 997 has a code of its own, so
    // "0213" wins over the hint "0005"; 77 with 3 has none, so the hint "0042" is taken, and
    // without a hint the result is "0000". For kpSarnit module 1 without a program, the children
    // decide between "0000" and "0236", unless a hint is given. The same module under kpHovanta
    // gives "0000", so the codes depend on the program line.
    const Case cases[] = {
        {TKovaraProgram::kpSarnit, 1, -1, "", true, "0000"},
        {TKovaraProgram::kpSarnit, 1, -1, "", false, "0236"},
        {TKovaraProgram::kpSarnit, 1, -1, "0100", true, "0100"},
        {TKovaraProgram::kpSarnit, 1, 1, "", true, "0079"},
        {TKovaraProgram::kpSarnit, 14, 997, "0005", false, "0213"},
        {TKovaraProgram::kpSarnit, 77, 3, "0042", false, "0042"},
        {TKovaraProgram::kpSarnit, 77, 3, "", false, "0000"},
        {TKovaraProgram::kpHovanta, 201, -1, "", false, "0266"},
        {TKovaraProgram::kpHovanta, 1, -1, "", false, "0000"},
        {TKovaraProgram::kpVELQOR, 450, -1, "", false, "0232"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1#%2#%3").arg(int(c.Line)).arg(c.Module).arg(c.Program).toStdString());
        // GetImageKod takes no program line as an argument; it comes from the session, which must
        // therefore stay alive until the call has returned.
        const auto session = TBasisClass::Create(c.Line);
        EXPECT_EQ(TKovaraMenuImageManager::GetImageKod(c.Module, c.Program, QString::fromLatin1(c.Hint), c.HasChildren),
                  QString::fromLatin1(c.Code));
    }
}

TEST(MenuImages, AddedKeyKeepsTheFirstCode)
{
    const auto session = TBasisClass::Create(TKovaraProgram::kpSarnit);
    // Module 1 with program 1 already has "0079", so the added "0999" is ignored. The pair 901 and
    // 7 is new: it takes "0042", and the later "0043" changes nothing.
    TKovaraMenuImageManager::AddToImageList(0, 1, 1, QStringLiteral("0999"));
    EXPECT_EQ(TKovaraMenuImageManager::GetImageKod(1, 1, QString(), false), QStringLiteral("0079"));
    TKovaraMenuImageManager::AddToImageList(0, 901, 7, QStringLiteral("0042"));
    TKovaraMenuImageManager::AddToImageList(0, 901, 7, QStringLiteral("0043"));
    EXPECT_EQ(TKovaraMenuImageManager::GetImageKod(901, 7, QString(), false), QStringLiteral("0042"));
}

TEST(MenuImages, OnlyNamesWhosePrefixIsExactlyTheFilterAreListed)
{
    struct Case {
        const char* Name;
        const char* Filter;
        bool Passes;
    };
    // The prefix ends at the first underscore, which is why the name with "_X_" passes. A name
    // without an underscore has no prefix, and an empty filter matches nothing, even where the
    // text before the underscore is empty too.
    const Case cases[] = {
        {"KOVARAMENURED_0001", "KOVARAMENURED", true},
        {"KOVARAMENURED_X_0002", "KOVARAMENURED", true},
        {"KOVARAMENUREDX_0001", "KOVARAMENURED", false},
        {"XKOVARAMENURED_0001", "KOVARAMENURED", false},
        {"kovaramenured_0001", "KOVARAMENURED", false},
        {"KOVARAMENURED", "KOVARAMENURED", false},
        {"_KOVARAMENURED", "", false},
        {"KOVARAMENURED_0001", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TPngLoadHelper::PassesFilter(QString::fromLatin1(c.Name), QString::fromLatin1(c.Filter)), c.Passes);
    }
}

TEST(MenuImages, UnreadablePictureStopsTheFillAndLeavesTheIndex)
{
    TKvxImageList list;
    // This must run before the folder is redirected, because the last check needs an index built
    // from the full set of codes.
    TKovaraMenuImageManager::FillImageList(list);  // an index from the pack
    TMenuLibraryFolder library;
    library.PutPicture(QStringLiteral("KOVARAMENURED_0007"), Qt::red);
    library.PutText(QStringLiteral("KOVARAMENURED_0008"), QByteArrayLiteral("not a picture"));
    library.PutPicture(QStringLiteral("XKOVARAMENURED_0009"), Qt::blue);
    TPngLoadHelper helper(QString::fromLatin1(MenuImageResourcePrefix));
    EXPECT_EQ(helper.ResourceNameList(),
              QStringList({QStringLiteral("KOVARAMENURED_0007"), QStringLiteral("KOVARAMENURED_0008")}));

    EXPECT_EQ(kvxtest::ThrownMessage<Exception>([&] { TKovaraMenuImageManager::FillImageList(list); }),
              QStringLiteral(" ResourceId not found KOVARAMENURED_0008"));
    // Picture 0007 was added before 0008 failed. The index still says 236 for "0236" although the
    // list now holds one picture, so after a failed fill the two no longer belong together.
    EXPECT_EQ(list.Count(), 1) << "the pictures before the unreadable one stay";
    EXPECT_EQ(TKovaraMenuImageManager::GetImageIndex(QStringLiteral("0236")), 236);
}

TEST(MenuImages, WithoutTheLibraryNothingIsListedOrAdded)
{
    SetImageLibraryFolderForTestsOnly(MenuLibrary, QStringLiteral("/nonexistent/menu-images"));
    TPngLoadHelper helper(QString::fromLatin1(MenuImageResourcePrefix));
    TKvxImageList list;
    // These checks use EXPECT rather than ASSERT so that a failure still reaches the last line,
    // which ends the redirection for the tests that follow.
    EXPECT_FALSE(helper.IsLoaded());
    EXPECT_TRUE(helper.ResourceNameList().isEmpty());
    EXPECT_EQ(helper.InsertImageToImgListFromResource(list, QStringLiteral("KOVARAMENURED_0001")), -1);
    EXPECT_EQ(helper.InsertImageToImgListFromResource(list), -1);
    SetImageLibraryFolderForTestsOnly(MenuLibrary, QString());
}

TEST(MenuImages, WidgetClassesHaveTheirImageNumbers)
{
    TKovaraMenuImageManager::FillWidgetImageList();
    // The second fill must not append the classes again or move their numbers.
    TKovaraMenuImageManager::FillWidgetImageList();
    EXPECT_EQ(TKovaraMenuImageManager::GetWidgetImageIndex(QStringLiteral("TfrmDashBoardWidget")), 17);
    EXPECT_EQ(TKovaraMenuImageManager::GetWidgetImageIndex(QStringLiteral("TFrmWidgetVistamo")), 18);
    EXPECT_EQ(TKovaraMenuImageManager::GetWidgetImageIndex(QStringLiteral("TfrmVideoList")), 24);
    // Class names are compared with their case, so the lower-case spelling counts as unknown and
    // gives 0, as an empty name does.
    EXPECT_EQ(TKovaraMenuImageManager::GetWidgetImageIndex(QStringLiteral("tfrmdashboardwidget")), 0);
    EXPECT_EQ(TKovaraMenuImageManager::GetWidgetImageIndex(QString()), 0);
}
