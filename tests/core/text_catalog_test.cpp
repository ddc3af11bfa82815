// The message-text library the program ships (Ortak/Yermali.DLL): its
// catalogue's rules, the texts it serves through the framework's lookup, and
// the one rule for a text it lacks.
#include "core/basis_class.h"
#include "core/message_texts.h"
#include "core/support_dll_slots.h"
#include "plugins/yermali/text_catalog.h"
#include "support_dll_test_env.h"

#include <kovara/kvx_message_dll.h>

#include <QLibrary>

using namespace kvx;
using namespace kvx::test;
using kvx::texts::TCatalogLanguage;
using kvx::texts::TTextCatalog;

namespace {

QString ShippedMessageLibrary() { return QStringLiteral(KVX_BINARY_DIR "/Ortak/Yermali.DLL"); }

// Gives each test a session rooted in its own temporary installation. The message library is not
// copied by SetUp, so a test can look at the case without it and call PutLibrary when it needs the
// real texts.
class ShippedMessageTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = TBasisClass::Create(TKovaraProgram::kpSarnit);
        session->SetRootProgDir(inst.Root());
    }
    // The session ends first, then the libraries are closed, and the folder with their files goes
    // last, when the fixture itself is destroyed.
    void TearDown() override
    {
        session.reset();
        UnloadAllSupportDlls();
    }
    void PutLibrary() { inst.Put(ShippedMessageLibrary(), inst.Ortak(), QStringLiteral("Yermali.DLL")); }

    TInstallation inst;
    std::unique_ptr<TBasisClass> session;
};

} // namespace

TEST(TextCatalog, ReadsLinesAndRefusesTheBrokenOnes)
{
    struct Case {
        const char* Line;
        const char* Turkish;   // nullptr: the line is refused
        const char* Error;     // part of the reason given
    };
    const Case cases[] = {
        {"255\t6302\tZamanlanmış Görevlere Ekle\tAdd to Scheduled Tasks", "Zamanlanmış Görevlere Ekle", ""},
        {"255\t7205\tKısıt sorgusu çalıştırılamadı:\\n\tThe query cannot run:\\n", "Kısıt sorgusu çalıştırılamadı:\r\n", ""},
        {"1\t10\tA\\tB \\\\ C \\x\tA", "A\tB \\ C \\x", ""},
        {"255\t1\tTamam", nullptr, "3 fields instead of 4"},
        {"255\t1\tTamam\tOK\textra", nullptr, "5 fields instead of 4"},
        {"23\t1\tTamam\tOK", nullptr, "'23' is not a module code"},
        {"255\t0\tTamam\tOK", nullptr, "'0' is not a positive text number"},
        {"255\t-5\tTamam\tOK", nullptr, "'-5' is not a positive text number"},
        {"255\t1\t \tOK", nullptr, "has an empty column"},
        {"255\t1\tTamam\t", nullptr, "has an empty column"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        QStringList errors;
        // The comment and the blank line are skipped but still counted, which makes the tested
        // line number 3. The CR before the line feed must not pass for content, or the last case
        // would not have an empty column.
        const QByteArray text = QByteArray("# a comment\n\n") + c.Line + "\r\n";
        const TTextCatalog catalog = TTextCatalog::Parse(text, &errors);
        if (c.Turkish) {
            ASSERT_EQ(catalog.Entries().size(), 1u) << errors.join(u'\n').toStdString();
            EXPECT_EQ(catalog.Entries().front().Turkish, QString::fromUtf8(c.Turkish));
            EXPECT_EQ(catalog.Entries().front().Line, 3);
        } else {
            EXPECT_TRUE(catalog.Entries().empty());
            // One broken line gives exactly one reason. The check stops the test on failure
            // because front() needs a non-empty list.
            ASSERT_EQ(errors.size(), 1);
            EXPECT_TRUE(errors.front().startsWith(QStringLiteral("line 3: "))) << errors.front().toStdString();
            EXPECT_TRUE(errors.front().contains(QString::fromUtf8(c.Error))) << errors.front().toStdString();
        }
    }
}

TEST(TextCatalog, RefusesATextTooLongForTheBufferAndASecondLineForOneText)
{
    QStringList errors;
    const QByteArray longText(256, 'a');
    const TTextCatalog catalog = TTextCatalog::Parse("255\t1\tTamam\tOK\n255\t1\tPeki\tFine\n1\t2\t" + longText
                                                         + "\tx\n1\t3\t" + longText.left(255) + "\tx\n",
                                                     &errors);
    ASSERT_EQ(errors.size(), 2) << errors.join(u'\n').toStdString();
    EXPECT_EQ(errors[0], QStringLiteral("line 2: text 1 of module 255 is given again (first on line 1)"));
    EXPECT_EQ(errors[1], QStringLiteral("line 3: text 2 of module 1 is longer than 255 characters"));
    EXPECT_EQ(catalog.Text(255, 1, TCatalogLanguage::Turkish), QStringLiteral("Tamam"));
    EXPECT_EQ(catalog.Text(1, 3, TCatalogLanguage::Turkish).size(), 255);
}

TEST(TextCatalog, TurkishAndAzerbaijaniSessionsReadTurkishEveryOtherLanguageEnglish)
{
    // The first element names std::pair because the bare braces after it give the compiler no type
    // to deduce.
    for (const auto& [language, column] : {std::pair{0, TCatalogLanguage::Turkish}, {4, TCatalogLanguage::Turkish},
                                           {1, TCatalogLanguage::English}, {2, TCatalogLanguage::English},
                                           {3, TCatalogLanguage::English}}) {
        SCOPED_TRACE(language);
        EXPECT_EQ(texts::CatalogLanguageOf(static_cast<std::uint8_t>(language)), column);
    }
}

TEST_F(ShippedMessageTexts, TextsComeInTheSessionsLanguageByModuleAndNumber)
{
    PutLibrary();
    // The update window's own texts, as its design has them.
    EXPECT_EQ(GetMessageText(3700, 1), QStringLiteral("E-Fatura Cari Güncelleme"));
    EXPECT_EQ(GetMessageText(4297, 1), QStringLiteral("Online E-Fatura Carilerini Güncelle"));
    // A negative number reads module 255 without naming it: -6302 gives the same text as 6302 with
    // module 255.
    EXPECT_EQ(GetMessageText(-6302), QStringLiteral("Zamanlanmış Görevlere Ekle"));
    EXPECT_EQ(GetMessageText(6302, 255), GetMessageText(-6302));
    EXPECT_EQ(GetMessageText(3700, 48), GetMessageText(3700, 1)) << "foreign trade reads the invoice texts";
    EXPECT_EQ(GetMessageText(3700, 4), QString()) << "a text of another module is another text";
    EXPECT_EQ(GetMessageText(999999, 255), QString()) << "an unknown text is empty, not an error";

    // The language is looked at for each text, so a change takes effect on the next lookup with
    // the library still loaded. Language 4 reads the Turkish column again.
    session->SetKovara_Dil(1);
    EXPECT_EQ(GetMessageText(3700, 1), QStringLiteral("E-Invoice Party Update"));
    session->SetKovara_Dil(4);
    EXPECT_EQ(GetMessageText(3700, 1), QStringLiteral("E-Fatura Cari Güncelleme"));
}

TEST_F(ShippedMessageTexts, TheEntryPointCutsToTheBufferAndRefusesAPositionOutsideTheModuleTable)
{
    // Loaded directly instead of through a slot, so the raw status codes and the buffer can be
    // checked without the framework's handling in between.
    QLibrary library(ShippedMessageLibrary());
    ASSERT_TRUE(library.load()) << library.errorString().toStdString();
    const auto getMessage = reinterpret_cast<kvx_get_message_fn>(library.resolve(KVX_GET_MESSAGE_ENTRY));
    const auto lastError = reinterpret_cast<kvx_last_error_fn>(library.resolve(KVX_LAST_ERROR_ENTRY));
    ASSERT_TRUE(getMessage && lastError);

    // Room for five characters and the terminator, so "Zamanlanmış Görevlere Ekle" is cut to
    // "Zaman".
    Utf16Buffer small(6);
    void* cell = nullptr;
    // The first argument is a position in the module table, not a module code: position 23 leads
    // to a text of module 255, although the catalogue refuses 23 as a code.
    EXPECT_EQ(getMessage(23, 0, 6302, small.Data(), small.Capacity(), nullptr, &cell), KVX_S_TRUNCATED);
    EXPECT_EQ(small.Text(), QStringLiteral("Zaman"));
    EXPECT_EQ(cell, nullptr) << "the library keeps no language library of its own";

    Utf16Buffer buffer(256);
    EXPECT_EQ(getMessage(95, 0, 6302, buffer.Data(), buffer.Capacity(), nullptr, &cell), KVX_E_INVALIDARG);
    Utf16Buffer error(256);
    lastError(error.Data(), error.Capacity());
    EXPECT_EQ(error.Text(), QStringLiteral("GetMessage: 95 is not a position of the module table"));
    // A capacity of 0 has no room even for a terminator, so it is an invalid argument and not a
    // truncation.
    EXPECT_EQ(getMessage(23, 0, 6302, buffer.Data(), 0, nullptr, &cell), KVX_E_INVALIDARG);
}

TEST_F(ShippedMessageTexts, AMissingTextKeepsTheDesignOrShowsItsNumberNeverAKey)
{
    // Without the library every text is missing; with it, only unknown ones.
    for (const bool withLibrary : {false, true}) {
        SCOPED_TRACE(withLibrary);
        // The first pass looks for texts while the file is absent, which must neither raise nor be
        // remembered: after the copy is put in place, the lookups below the loop find real texts
        // in the same session.
        if (withLibrary)
            PutLibrary();
        EXPECT_EQ(TextOrDesign(999999, 255, "&Tamam"), QStringLiteral("&Tamam"));
        EXPECT_EQ(MessageTextOrNumber(999999, 255), QStringLiteral("Metin bulunamadı [999999]"));
        // The number is shown as the caller gave it, with its sign.
        EXPECT_EQ(MessageTextOrNumber(-999998), QStringLiteral("Metin bulunamadı [-999998]"));
    }
    // The negative number decides over the module 1 passed with it, and the design text gives way
    // because the library has this one.
    EXPECT_EQ(TextOrDesign(-6302, 1, "Görev"), QStringLiteral("Zamanlanmış Görevlere Ekle"));
    EXPECT_EQ(MessageTextOrNumber(5412, 255), QStringLiteral("Lütfen bekleyiniz..."));
    session->SetKovara_Dil(1);
    // The replacement text follows the session's language as well.
    EXPECT_EQ(MessageTextOrNumber(999999, 255), QStringLiteral("Text not found [999999]"));
}
