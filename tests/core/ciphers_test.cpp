#include "platform/codepage_1254.h"
#include "core/ciphers.h"

#include <gtest/gtest.h>

using namespace kvx;

namespace {

const TSecuritySettings kCipherSettings = TSecuritySettings::Defaults();

QByteArray Bytes(const char* s, int n = -1) { return n < 0 ? QByteArray(s) : QByteArray(s, n); }

} // namespace

// Expected ciphertexts were produced with `openssl enc -<cipher> -K .. -iv .. -nosalt -base64`,
// with the key zero-padded to the cipher's key length.
TEST(AesHelperTest, MatchesOpenSslCommandLineAndDecryptsBack)
{
    const QByteArray iv = "fedcba9876543210";
    struct Row {
        const char* name;
        QByteArray text, key, iv;
        int keySize;
        QByteArray expected;
    };
    const Row rows[] = {
        // Installation key material and IV; 16 characters take a whole padding block: 32 bytes, 44 characters.
        {"defaults", "0123456789ABCDEF", {}, {}, -1, "F7TyIj7hEMg2UfZ0BDHD/YLboICNSe8d53Vr+6HRZcM="},
        {"16-byte key: AES-128", "Kovara ERP", "0123456789abcdef", iv, -1, "+4aGU3h2ZG3jrKkWCQ7Wcg=="},
        {"17-byte key: AES-192", "Kovara ERP", "0123456789abcdefg", iv, -1, "pnrkcq4Fn1jsHYvwiDWvUw=="},
        {"20-byte key: AES-192", "Kovara ERP", "0123456789abcdefghij", iv, -1, "53W+x6+sqpVEeUs6sYt64Q=="},
        {"24-byte key: AES-192", "Kovara ERP", "0123456789abcdefghijklmn", iv, -1, "vw34iZxfQTq1Pc2YSO1jRw=="},
        {"25-byte key: AES-256", "Kovara ERP", "0123456789abcdefghijklmno", iv, -1, "vNm3AI0/FwnpoGxDQt9Fow=="},
        {"40-byte key: first 32 bytes", "Kovara ERP", "0123456789abcdefghijklmnopqrstuvwxyzABCD", iv, -1,
         "73jog38hwGAE3XxIcPUPaw=="},
        {"16-byte key, 256 bits asked", "Kovara ERP", "0123456789abcdef", iv, 256, "W+oG7T2xoja/u6t2P6B87w=="},
        // Blanks at both ends are part of the text and come back.
        {"blanks kept", " lead and trail  ", {}, {}, -1, "t4d7NEaV9wH8Sb2gzT10JHC8Ln/plh9NNdQLT5fl5X8="},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(EncryptText(r.text, r.key, r.iv, r.keySize, kCipherSettings), r.expected);
        EXPECT_EQ(DecryptText(r.expected, r.key, r.iv, r.keySize, kCipherSettings), r.text);
    }
}

TEST(AesHelperTest, RoundTripsOneByteTurkishText)
{
    const QByteArray plain = ToCp1254(QStringLiteral("Şirket Güncelleme: İĞÜŞÖÇ ığüşöç\t\n"));
    EXPECT_EQ(FromCp1254(DecryptText(EncryptText(plain, {}, {}, -1, kCipherSettings), {}, {}, -1, kCipherSettings)),
              QStringLiteral("Şirket Güncelleme: İĞÜŞÖÇ ığüşöç\t\n"));
    EXPECT_TRUE(EncryptText({}, {}, {}, -1, kCipherSettings).isEmpty());
    EXPECT_TRUE(DecryptText({}, {}, {}, -1, kCipherSettings).isEmpty());
}

// Blocks encrypted without padding (`openssl enc ... -nopad`): the last byte looks like a pad
// length but the block is not validly padded, so nothing is removed, leading blank included.
TEST(AesHelperTest, InvalidPaddingLeavesDecryptedBytesWhole)
{
    EXPECT_EQ(DecryptText("IZaziTvG9dDO8U9z0vF0+w==", {}, {}, -1, kCipherSettings), Bytes(" Kovara ERP  !\x05\x02", 16));
    EXPECT_EQ(DecryptText("6GdJAoWAosjjF2P7aZRuEw==", {}, {}, -1, kCipherSettings), Bytes("Kovara ERP 1234\0", 16));

    // Line breaks inside the Base64 text are skipped; a trailing partial block is ignored.
    const QByteArray cipher = "F7TyIj7hEMg2UfZ0\r\nBDHD/YLboICNSe8d53Vr+6HRZcM=";
    EXPECT_EQ(DecryptText(cipher + EncodeBase64("xyz"), {}, {}, -1, kCipherSettings), "0123456789ABCDEF");

    // A wrong key gives garbage, not an error.
    EXPECT_NE(DecryptText("+4aGU3h2ZG3jrKkWCQ7Wcg==", "another key 1234", "fedcba9876543210", -1, kCipherSettings),
              "Kovara ERP");
}

TEST(AesHelperTest, RejectsUnusableKeySizeAndShortIV)
{
    EXPECT_THROW(EncryptText("x", "k", {}, 100, kCipherSettings), ECipherError);
    EXPECT_THROW(EncryptText("x", "k", "too short", -1, kCipherSettings), ECipherError);
    EXPECT_THROW(DecryptText("AAAAAAAAAAAAAAAAAAAAAA==", "k", "too short", -1, kCipherSettings), ECipherError);
}

TEST(Base64Test, EncodesAndDecodesStandardForm)
{
    struct Row {
        QByteArray data, text;
    };
    const Row rows[] = {
        {"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"abcd", "YWJjZA=="},
        {Bytes("\xff\x00\xfe", 3), "/wD+"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(EncodeBase64(r.data), r.text);
        EXPECT_EQ(DecodeBase64(r.text), r.data);
    }

    // Characters outside the alphabet are skipped; a lone final character gives nothing.
    EXPECT_EQ(DecodeBase64("YW\r\nJj Z A=\n="), "abcd");
    EXPECT_EQ(DecodeBase64("YWJjZ"), "abc");
    EXPECT_EQ(DecodeBase64("YWJjZA"), "abcd");

    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(static_cast<char>(i));
    EXPECT_EQ(DecodeBase64(EncodeBase64(all)), all);
    EXPECT_FALSE(EncodeBase64(all.repeated(20)).contains('\n'));
}

// Turkish text travels as its one-byte (Windows-1254) form; the expected text is
// `iconv -t cp1254 | base64` of the same words.
TEST(Base64Test, TurkishTextTravelsInOneByteCodePage)
{
    const QString text = QStringLiteral("Şirket Güncelleme: İĞÜŞÖÇ ığüşöç €");
    const QByteArray encoded = EncodeBase64(ToCp1254(text));
    EXPECT_EQ(encoded, "3mlya2V0IEf8bmNlbGxlbWU6IN3Q3N7WxyD98Pz+9ucggA==");
    EXPECT_EQ(FromCp1254(DecodeBase64(encoded)), text);

    // What the code page lacks becomes "?"; every byte reads back as itself.
    EXPECT_EQ(ToCp1254(QStringLiteral("Ω")), "?");
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(static_cast<char>(i));
    EXPECT_EQ(ToCp1254(FromCp1254(all)), all);
}

// Expected forms computed by an independent implementation of the cipher with the
// default settings.
TEST(StringCipherTest, KnownFormsAndDefaultKey)
{
    EXPECT_EQ(CodeText("Sifre.123", true, 0, kCipherSettings), "9xSHvZSxICsJvdo7");
    EXPECT_EQ(CodeText("9xSHvZSxICsJvdo7", false, 0, kCipherSettings), "Sifre.123");
    EXPECT_EQ(CodeText("x", true, 12345, kCipherSettings), "L8B=R_==");
    EXPECT_EQ(CodeText("L8B=R_==", false, 12345, kCipherSettings), "x");
    EXPECT_EQ(CodeText("Sifre.123", true, kCipherSettings.StringCipherDefaultKey(), kCipherSettings), "9xSHvZSxICsJvdo7");
    EXPECT_TRUE(CodeText({}, true, 0, kCipherSettings).isEmpty());
    EXPECT_TRUE(CodeText({}, false, 0, kCipherSettings).isEmpty());
}

// Every length exercises another split of the 6-bit groups and of the transport padding.
TEST(StringCipherTest, RoundTripsEveryLengthAndByteValue)
{
    for (int n = 0; n <= 100; ++n) {
        QByteArray plain;
        for (int i = 0; i < n; ++i)
            plain.append(static_cast<char>((i * 131 + n * 7) & 0xFF));
        for (std::uint32_t key : {0u, 1u, 0xFFFFFFFFu}) {
            const QByteArray coded = CodeText(plain, true, key, kCipherSettings);
            ASSERT_EQ(CodeText(coded, false, key, kCipherSettings), plain) << "length " << n << " key " << key;
        }
    }
}

// The key update wraps around 2^32 instead of failing, so long texts are accepted.
TEST(StringCipherTest, LongTextRoundTrips)
{
    QByteArray plain;
    for (int i = 0; i < 200000; ++i)
        plain.append(static_cast<char>(0xFF - (i % 7)));
    const QByteArray coded = CodeText(plain, true, 0xFFFFFF00u, kCipherSettings);
    EXPECT_EQ(CodeText(coded, false, 0xFFFFFF00u, kCipherSettings), plain);
}
