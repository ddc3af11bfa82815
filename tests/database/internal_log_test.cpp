// Texts of the internal log row, the preparation of SQL texts and the
// helpers for screens.
#include "database/internal_log.h"

#include "core/basis_class.h"
#include "database/db_texts.h"

#include <gtest/gtest.h>

using namespace kvx;

namespace {

// The message ends up inside XML that is itself an SQL literal, so its quote is doubled once for
// SQL: a'b is sent as a''b, and the database reads back a'b. Oracle gets the same XML, but both
// XML arguments are wrapped in XMLTYPE and the call stands in a BEGIN/END block.
TEST(InternalLogText, SqlServerAndOracleStatements)
{
    EXPECT_EQ(InternalLogSQL(TDataBaseType::dtMsSQL, QStringLiteral("TBLEFATCARI"), QStringLiteral("a'b"),
                             QStringLiteral("<I/>")),
              QStringLiteral("EXEC \r\n KSP_INTERNALLOGISLE 'TBLEFATCARI','O',"
                             "'<KOVARA_LOG><INFO><![CDATA[a''b]]></INFO></KOVARA_LOG>',NULL,'<I/>' "));
    EXPECT_EQ(InternalLogSQL(TDataBaseType::dtOracle, QStringLiteral("TBLEFATCARI"), QStringLiteral("a'b"),
                             QStringLiteral("<I/>")),
              QStringLiteral("BEGIN\r\nKSP_INTERNALLOGISLE('TBLEFATCARI','O',"
                             "XMLTYPE('<KOVARA_LOG><INFO><![CDATA[a''b]]></INFO></KOVARA_LOG>'),NULL,"
                             "XMLTYPE('<I/>'));\r\nEND;"));
    // A database type without a statement form, here AS400, gives an empty text instead of an
    // error.
    EXPECT_EQ(InternalLogSQL(TDataBaseType::dtAS400, QStringLiteral("X"), QStringLiteral("m"), QString()), QString());
}

TEST(InternalLogText, CDataSectionIsSplitAroundItsEndMarker)
{
    // A CDATA section cannot hold its own end marker. The text is cut inside it: the first section
    // ends with the two brackets, the second begins with the > sign, and a reader that joins both
    // gets x]]>y back.
    EXPECT_EQ(InternalLogXml(QStringLiteral("x]]>y")),
              QStringLiteral("<KOVARA_LOG><INFO><![CDATA[x]]]]><![CDATA[>y]]></INFO></KOVARA_LOG>"));
}

// This test creates no session, and the writer must answer false instead of raising.
TEST(InternalLogText, NoRowWithoutSession)
{
    EXPECT_FALSE(WriteInternalLog(QStringLiteral("X"), QStringLiteral("m")));
}

class PrepareText : public ::testing::Test {
protected:
    // The fixture owns the session, and googletest builds a new fixture for each test, so culture
    // and translation switches set in one test do not reach the next.
    std::unique_ptr<TBasisClass> Session = TBasisClass::Create(TKovaraProgram::kpSarnit);
};

TEST_F(PrepareText, TurkishLettersMapToTheirCodePagePoints)
{
    // The blanks at both ends show that the text is trimmed whether or not the letters are mapped.
    const QString letters = QStringLiteral(" ĞÜŞİÖÇığüşöç ");
    // Each letter moves to the code point equal to its byte in the Turkish code page: Ğ becomes
    // U+00D0 and ı becomes U+00FD, while Ü, Ö and Ç already stand at theirs and stay.
    const QString mapped = QString::fromUtf16(u"\u00D0\u00DC\u00DE\u00DD\u00D6\u00C7\u00FD\u00F0\u00FC\u00FE\u00F6\u00E7");
    Session->SetAutoTranslateChar(false);
    Session->SetKovaraCulture(TKovaraCulture::kcTurkey);
    EXPECT_EQ(MapTurkishToCodePage(letters), mapped);
    Session->SetKovaraCulture(TKovaraCulture::kcRussian);
    EXPECT_EQ(MapTurkishToCodePage(letters), letters.trimmed());
    Session->SetKovaraCulture(TKovaraCulture::kcTurkey);
    // With automatic translation on, the letters stay as they are even under the Turkish culture.
    Session->SetAutoTranslateChar(true);
    EXPECT_EQ(MapTurkishToCodePage(letters), letters.trimmed());
    // Translation has to be off again here, or the mapped result expected from the last call could
    // not appear.
    Session->SetAutoTranslateChar(false);
    // The client sends UTF-16 on every connection: the mapping is never applied there.
    EXPECT_FALSE(IsOneByteChannel(nullptr));
    EXPECT_EQ(PrepareCommandText(false, TDataBaseType::dtMsSQL, letters, false), letters.trimmed());
    // The last argument stands for a one-byte channel. It alone makes the difference between this
    // call and the one before.
    EXPECT_EQ(PrepareCommandText(false, TDataBaseType::dtMsSQL, letters, true), mapped);
}

TEST_F(PrepareText, WorkplaceWrapper)
{
    const QString wrapped = PrepareCommandText(true, TDataBaseType::dtMsSQL, QStringLiteral("UPDATE T SET A=1"), false);
    EXPECT_EQ(wrapped, QStringLiteral("SET LOCK_TIMEOUT 1000000;\r\nUPDATE T SET A=1\r\nSET LOCK_TIMEOUT -1;"));
    // Text that is already wrapped is not wrapped again. The added line break is trimmed, so
    // preparing a text twice gives the same result as preparing it once.
    EXPECT_EQ(PrepareCommandText(true, TDataBaseType::dtMsSQL, wrapped + QStringLiteral("\r\n"), false), wrapped);
    const QString ora = PrepareCommandText(true, TDataBaseType::dtOracle, QStringLiteral("UPDATE T SET A=1"), false);
    EXPECT_EQ(ora, QStringLiteral("/* KOVARA_WORKPLACE_SYSTEM */\r\nUPDATE T SET A=1"));
    EXPECT_EQ(PrepareCommandText(false, TDataBaseType::dtOracle, ora, false),
              QStringLiteral("/* KOVARA_WORKPLACE_SYSTEM */\r\n") + ora);
    EXPECT_EQ(WrapWorkplaceSQL(false, false, QStringLiteral("X")), QStringLiteral("X"));
}

TEST_F(PrepareText, TextReferencesAndEmptyValues)
{
    // The provider knows number 12 only and returns an empty text for the rest. It is shared
    // state, so it is reset below before the test goes on.
    SetDBTextProvider({[](int n) { return n == 12 ? QStringLiteral("&Kaydet") : QString(); }, {}});
    EXPECT_EQ(TranslateTextRef(QStringLiteral("#12"), true), QStringLiteral("Kaydet"));
    EXPECT_EQ(TranslateTextRef(QStringLiteral("#12"), false), QStringLiteral("&Kaydet"));
    // Only a looked-up text loses its ampersand. This one is no reference, so it comes back
    // unchanged although stripping is on.
    EXPECT_EQ(TranslateTextRef(QStringLiteral("&Kaydet"), true), QStringLiteral("&Kaydet"));
    EXPECT_EQ(TranslateTextRef(QStringLiteral("#ab"), true), QStringLiteral("#ab"));
    // The number is well formed but the provider has no text for it, so the reference itself is
    // shown instead of a blank.
    EXPECT_EQ(TranslateTextRef(QStringLiteral("#99999"), true), QStringLiteral("#99999"));
    ResetDBTextProvider();
    QVariant v(QStringLiteral("old"));
    // A text of blanks counts as no value and leaves the old content standing.
    AssignVariantText(v, QStringLiteral("  "));
    EXPECT_EQ(v.toString(), QStringLiteral("old"));
    AssignVariantText(v, QStringLiteral("new"));
    EXPECT_EQ(v.toString(), QStringLiteral("new"));
}

TEST(ScreenHelpers, ClassNamesAndCenturies)
{
    QObject o;
    EXPECT_TRUE(InheritsFromClassName(&o, QStringLiteral("QObject")));
    // The class name is compared with regard to case.
    EXPECT_FALSE(InheritsFromClassName(&o, QStringLiteral("qobject")));
    TDateTime modern = TDateTime::FromDate(QDate(2024, 1, 2));
    // A date in the present century needs no correction: the helper returns false and leaves its
    // argument untouched.
    EXPECT_FALSE(FixCenturyOfDate(modern));
    EXPECT_EQ(modern.ToDate(), QDate(2024, 1, 2));
}

} // namespace
