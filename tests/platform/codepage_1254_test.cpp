#include "platform/codepage_1254.h"

#include <gtest/gtest.h>

using namespace kvx;

TEST(Cp1254, TurkishLettersRoundTripThroughTheirBytes)
{
    const QString letters = QStringLiteral("ğĞıİşŞçÇöÖüÜ");
    const QByteArray expected("\xF0\xD0\xFD\xDD\xFE\xDE\xE7\xC7\xF6\xD6\xFC\xDC");
    EXPECT_EQ(ToCp1254(letters), expected);
    EXPECT_EQ(FromCp1254(expected), letters);
    EXPECT_EQ(FromCp1254(ToCp1254(QStringLiteral("Ağaç İşçi: 12,5 € – ok"))),
              QStringLiteral("Ağaç İşçi: 12,5 € – ok"));
}

TEST(Cp1254, EveryByteDecodesAndEncodesBack)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString text = FromCp1254(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(ToCp1254(text), all);
}

TEST(Cp1254, UnmappableCharactersBecomeQuestionMarks)
{
    // Cyrillic, a Latin letter of another code page (Ž is 0x8E only in 1252),
    // a CJK letter and a character outside the BMP: one '?' each.
    EXPECT_EQ(ToCp1254(QStringLiteral("aЖbŽcя中d😀e")), QByteArray("a?b?c??d?e"));
    EXPECT_FALSE(IsCp1254Char(u'Ž'));
    EXPECT_TRUE(IsCp1254Char(u'ı'));
    EXPECT_EQ(CharToCp1254(u'€'), 0x80);
    EXPECT_EQ(Cp1254ToChar(0xDD), QChar(u'İ'));
}
