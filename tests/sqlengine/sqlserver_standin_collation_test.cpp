// The collations of the embedded database: their names, how each orders and
// matches texts, and how a comparison picks one (or fails) when both sides
// bring their own.
#include "embedded_db_fixture.h"
#include "platform/sqlengine/values/collation.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace kvx;
using namespace kvx::standin;

namespace {

TCollationId Built(const char* name)
{
    const TCollationLookup found = LookUpCollation(QString::fromUtf8(name));
    EXPECT_GE(found.Id, 0) << name;
    return static_cast<TCollationId>(std::max(found.Id, 0));
}

int Sign(int v) { return (v > 0) - (v < 0); }

} // namespace

TEST(StandinCollation, NamesAreBuiltKnownOrInvalid)
{
    struct Case {
        const char* Name;
        bool Built;
        bool Known;
    };
    const Case cases[] = {
        {"Turkish_CI_AS", true, true},         {"turkish_cs_ai", true, true},
        {"Latin1_General_BIN2", true, true},   {"SQL_Latin1_General_CP1_CI_AS", true, true},
        {"Latin1_General_100_CI_AI", true, true},
        {"French_CI_AS", false, true},         {"Latin1_General_100_CI_AS_SC_UTF8", false, true},
        {"SQL_Latin1_General_CP1254_CS_AS", false, true},
        {"Klingon_CI_AS", false, false},       {"Turkish_XX_AS", false, false},
        {"Turkish_CI", false, false},          {"Latin1_General_CI_AS_UTF8_KS", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TCollationLookup found = LookUpCollation(QString::fromUtf8(c.Name));
        EXPECT_EQ(found.Id >= 0, c.Built);
        EXPECT_EQ(found.Known, c.Known);
    }
    // A column's collation read back from SQLite's schema is the one it was made with.
    for (const char* name : {"Turkish_CI_AS", "Latin1_General_CS_AI", "SQL_Latin1_General_CP1_CI_AI"}) {
        const TCollationId id = Built(name);
        EXPECT_EQ(CollationOfSqliteName(CollationOf(id).SqliteName), id) << name;
    }
}

TEST(StandinCollation, EachCollationOrdersByLetterThenAccentThenCase)
{
    struct Case {
        const char* Collation;
        const char* A;
        const char* B;
        int Sign;
    };
    const Case cases[] = {
        // Turkish letters in their alphabet; I and ı, İ and i are case pairs.
        {"Turkish_CI_AS", "c", "ç", -1},          {"Turkish_CI_AS", "ça", "cb", 1},
        {"Turkish_CI_AS", "ı", "i", -1},          {"Turkish_CI_AS", "I", "ı", 0},
        {"Turkish_CI_AS", "İ", "i", 0},           {"Turkish_CI_AS", "i", "I", 1},
        {"Turkish_CI_AS", "Zeytin", "Çam", 1},    {"Turkish_CI_AS", "ab  ", "AB", 0},
        {"Turkish_CI_AI", "â", "a", 0},           {"Turkish_CI_AI", "ç", "c", 1},
        // Accented letters beside their base letter, after it under _AS.
        {"Turkish_CI_AS", "é", "e", 1},           {"Turkish_CI_AS", "é", "f", -1},
        {"Turkish_CI_AS", "éa", "eb", -1},        {"Latin1_General_CI_AS", "è", "é", 1},
        {"Latin1_General_CI_AS", "ñ", "o", -1},   {"Latin1_General_CI_AS", "ü", "u", 1},
        {"Latin1_General_CI_AI", "ÉCOLE", "ecole", 0}, {"Latin1_General_CI_AI", "ø", "o", 0},
        // Latin1: I is the capital of i; ç is c with a cedilla.
        {"Latin1_General_CI_AS", "i", "I", 0},    {"Latin1_General_CI_AS", "ça", "cb", -1},
        {"Latin1_General_CI_AS", "ı", "i", 1},    {"Latin1_General_CI_AI", "İ", "i", 0},
        {"SQL_Latin1_General_CP1_CI_AS", "i", "I", 0},
        // Case sensitive: lower case first, and only after letters and accents.
        {"Latin1_General_CS_AS", "a", "A", -1},   {"Latin1_General_CS_AS", "A", "b", -1},
        {"Latin1_General_CS_AS", "Ab", "aB", 1},  {"Latin1_General_CS_AS", "Ae", "aé", -1},
        {"Turkish_CS_AS", "ı", "I", -1},          {"Turkish_CS_AI", "É", "e", 1},
        // Binary: code points, trailing blanks still ignored.
        {"Latin1_General_BIN2", "B", "a", -1},    {"Latin1_General_BIN2", "a ", "a", 0},
        {"Turkish_BIN", "é", "f", 1},
        // Beyond the tables: digits before letters, other scripts after them.
        {"Turkish_CI_AS", "9", "a", -1},          {"Turkish_CI_AS", " a", "a", -1},
        {"Turkish_CI_AS", "z", "ж", -1},          {"Turkish_CI_AS", "Ж", "ж", 0},
        {"Turkish_CS_AS", "ж", "Ж", -1},          {"Turkish_CI_AS", "Ａ", "ａ", 0},
        {"Turkish_CI_AS", "ａ", "ｂ", -1},         {"Turkish_CI_AS", "😀", "😁", -1},
        // Long texts: the equal bytes are skipped eight at a time, and a
        // difference inside a character weighs the whole character.
        {"Turkish_CI_AS", "kırmızı elma ağacı ç", "KIRMIZI ELMA AĞACI d", -1},
        {"Turkish_CI_AS", "1234567890ı", "1234567890i", -1},
        {"Turkish_CI_AS", "çççççççççç", "ÇÇÇÇÇÇÇÇÇÇ", 0},
        {"Turkish_CS_AS", "ççççççççç", "çççççççÇç", -1},
        {"Turkish_CI_AS", "0123456789abcdef0123", "0123456789abcdef012", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Collation) + ": " + c.A + " ~ " + c.B);
        const TCollationId id = Built(c.Collation);
        EXPECT_EQ(Sign(CollatedCompare(id, QString::fromUtf8(c.A), QString::fromUtf8(c.B))), c.Sign);
        EXPECT_EQ(Sign(CollatedCompare(id, QString::fromUtf8(c.B), QString::fromUtf8(c.A))), -c.Sign);
    }
}

// A sort decides by the texts' prefixes where they differ: a prefix that
// orders two texts otherwise than their comparison puts rows out of order.
TEST(StandinCollation, PrefixesNeverContradictTheComparison)
{
    // Texts of up to eleven pieces, so that the difference falls before,
    // at and past the eighth character: letters, their accented and
    // upper-case forms, blanks, digits, other scripts and symbols (the
    // shared weight), and bytes that are no UTF-8.
    const std::string_view pieces[] = {"a", "A", "á", "ı", "I", "i", "İ", "ç", "Ç", "c", "z", " ",
                                       "9", "0", "ж", "Ж", "😀", "ß", "-", "\x80", "\xC3", "\xE2\x82",
                                       std::string_view("\0", 1)};
    const int pieceCount = static_cast<int>(std::size(pieces));
    std::uint32_t seed = 12345;
    auto next = [&seed](int bound) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(bound));
    };
    std::vector<std::string> texts = {"", " ", "  "};
    for (int t = 0; t < 500; ++t) {
        std::string text;
        // Many texts share long beginnings, as identifiers do.
        if (next(2) == 0)
            text = texts[static_cast<size_t>(next(static_cast<int>(texts.size())))].substr(0, static_cast<size_t>(next(12)));
        for (int k = next(12); k > 0; --k)
            text += pieces[next(pieceCount)];
        texts.push_back(text);
    }
    for (const char* name : {"Turkish_CI_AS", "Turkish_CS_AI", "Latin1_General_CI_AS", "Latin1_General_CS_AS",
                             "Latin1_General_BIN2"}) {
        SCOPED_TRACE(name);
        const TCollationId id = Built(name);
        std::vector<TCollatedPrefix> prefixes;
        for (const std::string& text : texts)
            prefixes.push_back(CollatedPrefix(id, text));
        int decided = 0;
        for (size_t a = 0; a < texts.size(); ++a)
            for (size_t b = 0; b < texts.size(); ++b) {
                if (prefixes[a] == prefixes[b])
                    continue;
                ++decided;
                const int byPrefix = prefixes[a] < prefixes[b] ? -1 : 1;
                ASSERT_EQ(Sign(CollatedCompare(id, texts[a], texts[b])), byPrefix)
                    << '"' << texts[a] << "\" ~ \"" << texts[b] << '"';
            }
        // Most pairs are decided by their prefixes, or the prefix serves nothing.
        EXPECT_GT(decided, static_cast<int>(texts.size() * texts.size()) / 2);
    }
    // Bytes as they are: a shorter text is never after a longer one it begins.
    EXPECT_LT(BytePrefix("ab"), BytePrefix("ab\x01"));
    EXPECT_LT(BytePrefix("ab\xFF"), BytePrefix("ac"));
    EXPECT_EQ(BytePrefix("0123456789abcdefX"), BytePrefix("0123456789abcdefY"));
}

// CollatedCompare skips the texts' equal bytes and weighs ASCII without
// decoding it; each answer must be the one a comparison a character at a
// time gives, where the two meet: at I and i, at a case difference met
// before a letter's, at the first character outside ASCII, inside one.
TEST(StandinCollation, ShortcutsCompareAsOneCharacterAtATime)
{
    struct Case {
        const char* Collation;
        std::string_view A, B;
        int Sign;
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {"Turkish_CI_AS", "I", "i", -1},          {"Turkish_CI_AS", "urn:mail:I", "urn:mail:i", -1},
        {"Turkish_CI_AS", "abcI", "abcİ", -1},    {"Turkish_CI_AS", "abcI", "ABCı", 0},
        {"Turkish_CI_AS", "abci", "ABCİ", 0},     {"Latin1_General_CI_AS", "abcI", "ABCi", 0},
        {"Turkish_CI_AS", "Hi", "hı", 1},         {"Turkish_CI_AS", "1000000001", "1000000010", -1},
        // A case difference decides only after every letter and accent.
        {"Turkish_CS_AS", "Ab", "ac", -1},        {"Turkish_CS_AS", "Ab", "ab", 1},
        {"Turkish_CS_AS", "AÇ", "aç", 1},         {"Turkish_CS_AS", "aÇ", "Aç", -1},
        {"Latin1_General_CS_AS", "Ae", "aé", -1}, {"Latin1_General_CS_AI", "Ae", "aé", 1},
        {"Turkish_CS_AS", "aBc", "abC", 1},       {"Turkish_CI_AS", "aBc", "abC", 0},
        // ASCII, then a character of two bytes whose first byte is common.
        {"Turkish_CI_AS", "xç", "xé", -1},        {"Turkish_CI_AS", "Xç", "xÇ", 0},
        {"Turkish_CI_AS", "abc\xC3\xA7", "abc\xC3\xA9", -1},
        // Bytes that are no UTF-8, blanks and NUL.
        {"Turkish_CI_AS", "a\x80", "a\x81", -1},  {"Turkish_CI_AS", "a\xC3", "a\xC3\xA7", 1},
        {"Turkish_CI_AS", "ab\xC3z", "AB\xC3Z", 0},
        {"Turkish_CI_AS", "I ", "ı", 0},          {"Turkish_CI_AS", "a\0"sv, "a", 1},
        {"Turkish_CI_AS", "a b", "a", 1},         {"Turkish_CI_AS", "a", "a!", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Collation) + ": " + std::string(c.A) + " ~ " + std::string(c.B));
        const TCollationId id = Built(c.Collation);
        EXPECT_EQ(Sign(CollatedCompare(id, c.A, c.B)), c.Sign);
        EXPECT_EQ(Sign(CollatedCompare(id, c.B, c.A)), -c.Sign);
        EXPECT_EQ(Sign(CollatedCompareByCharacters(id, c.A, c.B)), c.Sign);
    }

    // Texts of ASCII in both cases, Turkish letters, accents, other scripts
    // and bytes that are no UTF-8, many sharing long beginnings, under every
    // collation built.
    const std::string_view pieces[] = {"a", "A", "b", "B", "z", "Z", "I", "i", "ı", "İ", "ç", "Ç", "é", "É", "0",
                                       "9", " ", "@", ".", ":", "ж", "😀", "\x80", "\xC3", "\xC3\xA9"};
    std::uint32_t seed = 4242;
    auto next = [&seed](std::size_t bound) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::size_t>((seed >> 8) % bound);
    };
    std::vector<std::string> texts = {""};
    for (int t = 0; t < 400; ++t) {
        std::string text;
        if (next(3) != 0)
            text = texts[next(texts.size())].substr(0, next(24));
        for (std::size_t k = next(10); k > 0; --k)
            text += pieces[next(std::size(pieces))];
        texts.push_back(text);
    }
    for (int id = 0; id < 32; ++id) {
        const TCollation& coll = CollationOf(static_cast<TCollationId>(id));
        if (id > 0 && &coll == &CollationOf(kDatabaseCollation))
            break;   // past the built collations
        SCOPED_TRACE(coll.Name);
        for (const std::string& a : texts)
            for (const std::string& b : texts)
                ASSERT_EQ(Sign(CollatedCompare(static_cast<TCollationId>(id), a, b)),
                          Sign(CollatedCompareByCharacters(static_cast<TCollationId>(id), a, b)))
                    << '"' << a << "\" ~ \"" << b << '"';
    }
}

TEST(StandinCollation, LikeAndSearchMatchCharactersAsTheCollationDoes)
{
    struct Case {
        const char* Collation;
        const char* Text;
        const char* Pattern;
        bool Like;
    };
    const Case cases[] = {
        {"Turkish_CI_AS", "İstanbul", "is%", true},  {"Turkish_CI_AS", "Istanbul", "is%", false},
        {"Latin1_General_CI_AS", "Istanbul", "is%", true}, {"Latin1_General_CS_AS", "Istanbul", "is%", false},
        {"Latin1_General_CI_AI", "café", "CAFE", true}, {"Latin1_General_CI_AS", "café", "cafe", false},
        {"Turkish_CI_AS", "é", "[d-f]", true},       {"Latin1_General_BIN2", "a", "[A-Z]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Collation) + ": " + c.Text + " LIKE " + c.Pattern);
        const TCollationId id = Built(c.Collation);
        EXPECT_EQ(SqlServerLike(QString::fromUtf8(c.Text), QString::fromUtf8(c.Pattern), QChar(), id), c.Like);
    }
    EXPECT_EQ(CollatedIndexOf(QStringLiteral("ab\u0131c"), QStringLiteral("I"), 0, Built("Turkish_CI_AS")), 2);
    EXPECT_EQ(CollatedIndexOf(QStringLiteral("abic"), QStringLiteral("I"), 0, Built("Turkish_CI_AS")), -1);
    EXPECT_EQ(CollatedIndexOf(QStringLiteral("abic"), QStringLiteral("I"), 0, Built("Latin1_General_CI_AS")), 2);
}

class StandinCollationRules : public EmbeddedDbTest {};

TEST_F(StandinCollationRules, ComparisonsTakeTheCollationOfHighestPrecedenceOrFail)
{
    Conn.Execute(QStringLiteral("CREATE TABLE coll_p (k varchar(10) COLLATE Latin1_General_CI_AS NULL, "
                                "t varchar(10) COLLATE Turkish_CI_AS NULL, c varchar(10) COLLATE Latin1_General_CS_AS NULL)"));
    Conn.Execute(QStringLiteral("INSERT INTO coll_p VALUES ('i', 'I', 'a')"));
    struct Case {
        const char* Sql;
        int Error;          // 0: answers
        const char* Answer;
    };
    const Case cases[] = {
        // A column's own over a literal's; COLLATE over a column's.
        {"SELECT COUNT(*) FROM coll_p WHERE k = 'I'", 0, "1"},
        {"SELECT COUNT(*) FROM coll_p WHERE t = 'i'", 0, "0"},
        {"SELECT COUNT(*) FROM coll_p WHERE c = 'A'", 0, "0"},
        {"SELECT COUNT(*) FROM coll_p WHERE k = t COLLATE Latin1_General_CI_AS", 0, "1"},
        {"SELECT COUNT(*) FROM coll_p WHERE c = 'A' COLLATE Latin1_General_CI_AS", 0, "1"},
        // Two columns of different collations, two different COLLATE clauses.
        {"SELECT COUNT(*) FROM coll_p WHERE k = t", 468, ""},
        {"SELECT COUNT(*) FROM coll_p WHERE k < c", 468, ""},
        {"SELECT CHARINDEX(k, t) FROM coll_p", 468, ""},
        // A text joined from a column keeps the column's collation; from two, none.
        {"SELECT COUNT(*) FROM coll_p WHERE k + '' = 'I'", 0, "1"},
        {"SELECT COUNT(*) FROM coll_p WHERE k + '' = t", 468, ""},
        {"SELECT COUNT(*) FROM coll_p WHERE k + t = 'iI'", 468, ""},
        {"SELECT COUNT(*) FROM coll_p WHERE (k + t) COLLATE Turkish_CI_AS = N'iı'", 0, "1"},
        // Functions, CAST and CASE of a column's text keep its collation.
        {"SELECT COUNT(*) FROM coll_p WHERE UPPER(c) = 'a'", 0, "0"},
        {"SELECT COUNT(*) FROM coll_p WHERE CAST(c AS varchar(20)) = 'A'", 0, "0"},
        {"SELECT COUNT(*) FROM coll_p WHERE CASE WHEN 1 = 1 THEN c ELSE '' END = 'A'", 0, "0"},
        {"SELECT COUNT(*) FROM coll_p WHERE CAST(1 AS varchar(5)) + k = '1I'", 0, "1"},
        {"SELECT COUNT(*) FROM coll_p WHERE k COLLATE Turkish_CI_AS = t COLLATE Latin1_General_CI_AS", 468, ""},
        // Names: unknown ones are invalid, known ones not built are refused by name.
        {"SELECT 'a' COLLATE Klingon_CI_AS", 448, ""},
        {"CREATE TABLE coll_q (v varchar(5) COLLATE Nonesuch_CI_AS)", 448, ""},
        {"SELECT 'a' COLLATE Japanese_CI_AS", 40517, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Sql);
        if (c.Error == 0) {
            EXPECT_EQ(Scalar(QString::fromUtf8(c.Sql)).toString(), QString::fromUtf8(c.Answer));
            continue;
        }
        const TDBError e = ErrorOf(QString::fromUtf8(c.Sql));
        EXPECT_EQ(e.NativeError, c.Error) << e.Description.toStdString();
        if (c.Error == 468) {
            EXPECT_TRUE(e.Description.contains(QStringLiteral("\"Latin1_General_")));
        }
        if (c.Error == 40517) {
            EXPECT_TRUE(e.Description.contains(QStringLiteral("Japanese_CI_AS")));
        }
    }
}

TEST_F(StandinCollationRules, IndexesOrderedByEarlierWeightsAreRebuiltWhenTheFileOpens)
{
    // A unique index built while the collation ordered by code points (é
    // after z), as files made before these weights are.
    Conn.Close();
    const QByteArray file = (DataDir() + QStringLiteral("/TESTCO.sqlite")).toUtf8();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.constData(), &db), SQLITE_OK);
    auto codePoints = [](void*, int na, const void* a, int nb, const void* b) {
        const int c = std::memcmp(a, b, static_cast<size_t>(std::min(na, nb)));
        return c != 0 ? c : na - nb;
    };
    sqlite3_create_collation(db, "TURKISH_CI_AS", SQLITE_UTF8, nullptr, codePoints);
    QByteArray script = "CREATE TABLE OLDNAMES (V nvarchar(20) COLLATE TURKISH_CI_AS NOT NULL);"
                        "CREATE UNIQUE INDEX OLDNAMES_V ON OLDNAMES (V);";
    for (const char* v : {"e", "é", "ébène", "f", "g", "h", "z", "zz"})
        script += QByteArray("INSERT INTO OLDNAMES VALUES ('") + v + "');";
    for (int i = 0; i < 200; ++i)
        script += "INSERT INTO OLDNAMES VALUES ('f" + QByteArray::number(i) + "');";
    script += "PRAGMA user_version = 0;";
    ASSERT_EQ(sqlite3_exec(db, script.constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    Conn.Open();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM OLDNAMES WHERE V = N'é'")).toInt(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM OLDNAMES WHERE V = N'EBENE'")).toInt(), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM OLDNAMES WHERE V = N'EBENE' COLLATE Turkish_CI_AI")).toInt(), 1);
    EXPECT_EQ(Rows(QStringLiteral("SELECT TOP 3 V FROM OLDNAMES ORDER BY V")), QStringList({"e", "é", "ébène"}));
    const TDBError duplicate = ErrorOf(QStringLiteral("INSERT INTO OLDNAMES VALUES (N'É')"));
    EXPECT_EQ(duplicate.SQLState, QStringLiteral("23000")) << duplicate.Description.toStdString();
}
