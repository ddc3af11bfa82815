#include "platform/fixed_record.h"
#include "platform/short_string.h"

#include <gtest/gtest.h>

using namespace kvx;

namespace {

// The layouts later code builds on: a key file of ten 38-character fields and
// a connection key of one type byte and five 50-character fields.
struct KeyFileRecord {
    ShortString<38> Fields[10];
};
static_assert(sizeof(KeyFileRecord) == 390);

struct ConnectionKeyRecord {
    std::uint8_t DatabaseType;
    ShortString<50> Fields[5];
};
static_assert(sizeof(ConnectionKeyRecord) == 256);
static_assert(offsetof(ConnectionKeyRecord, Fields) == 1);

} // namespace

TEST(ShortString, StoresLengthByteThenCp1254Bytes)
{
    ShortString<10> s(QStringLiteral("Işık"));
    const QByteArray raw = RecordBytes(s);
    ASSERT_EQ(raw.size(), 11);
    EXPECT_EQ(raw, QByteArray("\x04I\xFE\xFDk\0\0\0\0\0\0", 11));
    EXPECT_EQ(s.ToString(), QStringLiteral("Işık"));
}

TEST(ShortString, CutsToCapacityAndZeroFillsTheRest)
{
    ShortString<5> s;
    s.Set(QStringLiteral("abcdefgh"));
    EXPECT_EQ(s.Length(), 5u);
    EXPECT_EQ(s.ToString(), QStringLiteral("abcde"));
    s.Set(QStringLiteral("xy"));   // a shorter text leaves no bytes of the longer one
    EXPECT_EQ(RecordBytes(s), QByteArray("\x02xy\0\0\0", 6));
    EXPECT_EQ(s, ShortString<5>(QStringLiteral("xy")));
    EXPECT_FALSE(s == ShortString<5>(QStringLiteral("xz")));
}

TEST(ShortString, Latin1VariantAndDamagedLength)
{
    ShortString<4, ShortStringCodePage::Latin1> l(QStringLiteral("ağé"));
    EXPECT_EQ(l.Bytes(), QByteArray("a?\xE9"));
    EXPECT_EQ(l.ToString(), QStringLiteral("a?é"));

    ShortString<3> damaged;
    QByteArray raw("\xFF" "abc", 4);
    ASSERT_TRUE(RecordFromBytes(raw, damaged));
    EXPECT_EQ(damaged.ToString(), QStringLiteral("abc"));
}

TEST(FixedRecord, ReadsOnlyExactSizeAndComparesBytes)
{
    ConnectionKeyRecord a;
    ZeroFill(a);
    a.DatabaseType = 1;
    a.Fields[0].Set(QStringLiteral("ŞİRKET"));
    a.Fields[4].Set(QStringLiteral("12345"));

    ConnectionKeyRecord b;
    ASSERT_TRUE(RecordFromBytes(RecordBytes(a), b));
    EXPECT_TRUE(RecordEquals(a, b));
    b.Fields[4].Set(QStringLiteral("12346"));
    EXPECT_FALSE(RecordEquals(a, b));

    KeyFileRecord k;
    EXPECT_FALSE(RecordFromBytes(QByteArray(389, 'x'), k));
    EXPECT_EQ(RecordBytes(k), QByteArray(390, '\0'));
}
