#include "platform/shared_library.h"
#include "platform/utf16_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvx;

namespace {

const QString kStandInDir = QStringLiteral(KVX_BINARY_DIR "/tests/fixtures/standin_library");

using EchoFn = kvx_status (*)(kvx_text, kvx_char16*, int32_t);
using FailFn = kvx_status (*)(kvx_status, kvx_text);

} // namespace

TEST(SharedLibrary, FindsFilesByExactNameThenCaseThenSharedObjectNames)
{
    struct Case {
        QStringList files;
        const char* wanted;
        const char* found;   // "" for none
    } cases[] = {
        {{"yermali.dll", "Yermali.DLL"}, "Yermali.DLL", "Yermali.DLL"},
        {{"yermali.dll"}, "Yermali.DLL", "yermali.dll"},
        {{"yermali.DLL", "Yermali.dll"}, "YERMALI.DLL", "Yermali.dll"},   // several: the first by sort order
        {{"libYermali.so"}, "Yermali.DLL", "libYermali.so"},
        {{"libyermali.so", "YERMALI.so"}, "Yermali.DLL", "YERMALI.so"},
        {{"Zuvos.dll", "Yermali.DLL.bak"}, "Yermali.DLL", ""},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        for (const QString& f : c.files) {
            QFile file(dir.filePath(f));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const QString found = FindLibraryFile(dir.path(), QString::fromUtf8(c.wanted));
        EXPECT_EQ(found.isEmpty() ? QString() : QFileInfo(found).fileName(), QString::fromUtf8(c.found))
            << c.wanted << " among " << c.files.join(u',').toStdString();
        EXPECT_EQ(FindLibraryPath(dir.filePath(QString::fromUtf8(c.wanted))), found);
    }
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("yermali.dll")));   // a folder is no library
    EXPECT_TRUE(FindLibraryFile(dir.path(), QStringLiteral("Yermali.DLL")).isEmpty());
}

TEST(SharedLibrary, LoadsByAnyCaseAndCallsEntryPointsWithUtf16Texts)
{
    SharedLibrary lib;
    ASSERT_TRUE(lib.Load(kStandInDir + QStringLiteral("/KVXSTANDIN.DLL"))) << lib.ErrorString().toStdString();
    EXPECT_EQ(QFileInfo(lib.FileName()).fileName(), QStringLiteral("KvxStandIn.dll"));

    const auto echo = lib.ResolveAs<EchoFn>("KvxStandInEcho");
    ASSERT_NE(echo, nullptr);
    const QString text = QStringLiteral("Ağaç İşçi");
    Utf16Buffer out;
    EXPECT_EQ(echo(Utf16Arg(text), out.Data(), out.Capacity()), KVX_S_OK);
    EXPECT_EQ(out.Text(), QStringLiteral("echo:Ağaç İşçi"));
    Utf16Buffer small(8);
    EXPECT_EQ(echo(Utf16Arg(text), small.Data(), small.Capacity()), KVX_S_TRUNCATED);
    EXPECT_EQ(small.Text(), QStringLiteral("echo:Ağ"));

    EXPECT_EQ(lib.Resolve("KvxStandInMissing"), nullptr);

    const auto fail = lib.ResolveAs<FailFn>("KvxStandInFail");
    ASSERT_NE(fail, nullptr);
    const kvx_status status = fail(KVX_E_WARNING, Utf16Arg(QStringLiteral("Kayıt kilitli")));
    EXPECT_TRUE(KVX_FAILED(status));
    EXPECT_EQ(status, KVX_E_WARNING);
    EXPECT_EQ(lib.LastErrorText(), QStringLiteral("Kayıt kilitli"));

    EXPECT_TRUE(lib.Unload());
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_EQ(lib.Resolve("KvxStandInEcho"), nullptr);
    EXPECT_TRUE(lib.LastErrorText().isEmpty());
}

TEST(SharedLibrary, ReportsFilesThatAreMissingOrNoLibrary)
{
    SharedLibrary lib;
    EXPECT_FALSE(lib.Load(kStandInDir + QStringLiteral("/Yermali.DLL")));
    EXPECT_TRUE(lib.ErrorString().contains(QStringLiteral("Yermali.DLL")));

    QTemporaryDir dir;
    QFile junk(dir.filePath(QStringLiteral("ZuvosDLL.DLL")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a library");
    junk.close();
    EXPECT_FALSE(lib.Load(dir.filePath(QStringLiteral("zuvosdll.dll"))));
    EXPECT_FALSE(lib.ErrorString().isEmpty());
    EXPECT_FALSE(lib.IsLoaded());

    // The running module itself.
    EXPECT_EQ(QFileInfo(SharedLibrary::ThisModuleFileName()).canonicalFilePath(),
              QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    EXPECT_TRUE(lib.LoadThisModule());
}

TEST(Utf16Text, BufferConventions)
{
    EXPECT_TRUE(FromUtf16(nullptr).isEmpty());
    EXPECT_EQ(*Utf16Arg(QString()), u'\0');   // never null, an empty text is a zero

    kvx_char16 buf[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(CopyToUtf16Buffer(QStringLiteral("ab"), buf, 4), KVX_S_OK);
    EXPECT_EQ(FromUtf16(buf, 4), QStringLiteral("ab"));
    // A character outside the BMP is never cut in half.
    EXPECT_EQ(CopyToUtf16Buffer(QStringLiteral("ab😀"), buf, 4), KVX_S_TRUNCATED);
    EXPECT_EQ(FromUtf16(buf, 4), QStringLiteral("ab"));
    EXPECT_EQ(CopyToUtf16Buffer(QStringLiteral("a"), buf, 0), KVX_E_INVALIDARG);
}
