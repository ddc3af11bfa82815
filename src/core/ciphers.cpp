#include "core/ciphers.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace kvx {

namespace {

constexpr int kBlockSize = 16;

// --- AES helper ------------------------------------------------------------------

// Key bytes in a buffer that is wiped when it goes out of scope, also on failure.
class TKeyBuffer {
public:
    explicit TKeyBuffer(const QByteArray& key)
        : FBytes(static_cast<std::size_t>(PaddedLength(key.size())), 0)
    {
        std::copy(key.cbegin(), key.cend(), reinterpret_cast<char*>(FBytes.data()));
    }
    ~TKeyBuffer() { OPENSSL_cleanse(FBytes.data(), FBytes.size()); }
    TKeyBuffer(const TKeyBuffer&) = delete;
    TKeyBuffer& operator=(const TKeyBuffer&) = delete;

    const unsigned char* Data() const { return FBytes.data(); }

private:
    // A length that is already a non-zero multiple of 32 stays; otherwise zero
    // bytes up to the next multiple of 32.
    static qsizetype PaddedLength(qsizetype n) { return n > 0 && n % 32 == 0 ? n : (n / 32 + 1) * 32; }
    std::vector<unsigned char> FBytes;
};

int KeySizeForLength(qsizetype keyLength)
{
    if (keyLength <= 16)
        return 128;
    if (keyLength <= 24)
        return 192;
    return 256;
}

struct TPreparedKey {
    std::unique_ptr<TKeyBuffer> Key;
    const EVP_CIPHER* Cipher = nullptr;
    std::array<unsigned char, kBlockSize> IV{};
};

TPreparedKey PrepareKeyAndIV(const QByteArray& key, const QByteArray& iv, int keySize,
                             const TSecuritySettings& settings)
{
    TPreparedKey p;
    // The key material is used byte for byte; it never passes through a code page.
    const QByteArray& k = key.isEmpty() ? settings.AesKeyMaterial() : key;
    p.Key = std::make_unique<TKeyBuffer>(k);

    const int bits = keySize == -1 ? KeySizeForLength(k.size()) : keySize;
    switch (bits) {
    case 128: p.Cipher = EVP_aes_128_cbc(); break;
    case 192: p.Cipher = EVP_aes_192_cbc(); break;
    case 256: p.Cipher = EVP_aes_256_cbc(); break;
    default:
        throw ECipherError(QStringLiteral("Unsupported AES key size %1; 128, 192 or 256 bits expected.").arg(keySize));
    }

    const QByteArray& v = iv.isEmpty() ? settings.AesInitVector() : iv;
    if (v.size() < kBlockSize)
        throw ECipherError(QStringLiteral("The initialization vector must have %1 bytes.").arg(kBlockSize));
    std::copy(v.cbegin(), v.cbegin() + kBlockSize, reinterpret_cast<char*>(p.IV.data()));
    return p;
}

[[noreturn]] void RaiseOpenSslError(const char* what)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    char text[256] = {};
    if (code != 0)
        ERR_error_string_n(code, text, sizeof text);
    throw ECipherError(QStringLiteral("AES %1 failed: %2").arg(QString::fromLatin1(what), QString::fromLatin1(text)));
}

// Runs AES-CBC over whole blocks without the library's padding; padding is
// handled by the callers so that decryption can check it by value.
QByteArray RunCbc(const TPreparedKey& p, const QByteArray& input, bool encrypt)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                       &EVP_CIPHER_CTX_free);
    if (!ctx)
        RaiseOpenSslError("set-up");
    if (EVP_CipherInit_ex(ctx.get(), p.Cipher, nullptr, p.Key->Data(), p.IV.data(), encrypt ? 1 : 0) != 1)
        RaiseOpenSslError("set-up");
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);

    QByteArray out(input.size() + kBlockSize, Qt::Uninitialized);
    int len1 = 0;
    int len2 = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), o, &len1, reinterpret_cast<const unsigned char*>(input.constData()),
                         static_cast<int>(input.size())) != 1
        || EVP_CipherFinal_ex(ctx.get(), o + len1, &len2) != 1)
        RaiseOpenSslError(encrypt ? "encryption" : "decryption");
    out.truncate(len1 + len2);
    return out;
}

QByteArray PadPKCS7(const QByteArray& data)
{
    const int n = kBlockSize - static_cast<int>(data.size() % kBlockSize);
    return data + QByteArray(n, static_cast<char>(n));
}

// --- String cipher ---------------------------------------------------------------

QByteArray EncodeSixBit(const QByteArray& bytes, const QByteArray& alphabet)
{
    if (bytes.isEmpty())
        return {};
    QByteArray out;
    out.reserve((bytes.size() * 8 + 5) / 6 + 3);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char b : bytes) {
        acc = (acc << 8) | static_cast<unsigned char>(b);
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.append(alphabet[(acc >> bits) & 0x3F]);
        }
        acc &= (1u << bits) - 1;
    }
    if (bits > 0)
        out.append(alphabet[(acc << (6 - bits)) & 0x3F]);
    while (out.size() % 4 != 0)
        out.append('=');
    return out;
}

QByteArray DecodeSixBit(const QByteArray& text, const QByteArray& alphabet)
{
    std::array<int, 256> index;
    index.fill(-1);
    for (int i = 0; i < alphabet.size(); ++i)
        index[static_cast<unsigned char>(alphabet[i])] = i;

    QByteArray out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const int v = index[static_cast<unsigned char>(c)];
        if (v < 0)
            break;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.append(static_cast<char>((acc >> bits) & 0xFF));
            acc &= (1u << bits) - 1;
        }
    }
    return out;
}

// The key update wraps modulo 2^32 (unsigned arithmetic), so the length of the
// text is not bounded; c is always the cipher byte.
QByteArray XorChain(const QByteArray& input, std::uint32_t key, bool encode, const TSecuritySettings& s)
{
    QByteArray out(input.size(), Qt::Uninitialized);
    const std::uint32_t mask = s.StringCipherMask();
    const std::uint32_t addend = s.StringCipherAddend();
    for (qsizetype i = 0; i < input.size(); ++i) {
        const auto in = static_cast<unsigned char>(input[i]);
        const auto res = static_cast<unsigned char>(in ^ ((key >> 8) & 0xFF));
        out[i] = static_cast<char>(res);
        const std::uint32_t c = encode ? res : in;
        key = ((key + c) ^ mask) + addend;
    }
    return out;
}

QByteArray ScrambleBytes(const QByteArray& text, std::uint32_t key, const TSecuritySettings& s)
{
    return EncodeSixBit(XorChain(text, key, true, s), s.StringCipherAlphabet());
}

QByteArray UnscrambleBytes(const QByteArray& text, std::uint32_t key, const TSecuritySettings& s)
{
    return XorChain(DecodeSixBit(text, s.StringCipherAlphabet()), key, false, s);
}

QByteArray EncodeForTransport(const QByteArray& text, const QByteArray& alphabet)
{
    return EncodeSixBit(text, alphabet).replace('&', '=');
}

QByteArray DecodeFromTransport(QByteArray text, const QByteArray& alphabet)
{
    return DecodeSixBit(text.replace('=', '&'), alphabet);
}

// --- Base64 ----------------------------------------------------------------------

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

QByteArray EncryptText(const QByteArray& Text, const QByteArray& Key, const tg_PELKCRYPT_ArrayOfByte& IV,
                       int KeySize, const TSecuritySettings& Settings)
{
    if (Text.isEmpty())
        return {};
    const TPreparedKey p = PrepareKeyAndIV(Key, IV, KeySize, Settings);
    return EncodeBase64(RunCbc(p, PadPKCS7(Text), true));
}

QByteArray DecryptText(const QByteArray& Text, const QByteArray& Key, const tg_PELKCRYPT_ArrayOfByte& IV,
                       int KeySize, const TSecuritySettings& Settings)
{
    if (Text.isEmpty())
        return {};
    const TPreparedKey p = PrepareKeyAndIV(Key, IV, KeySize, Settings);
    QByteArray bytes = DecodeBase64(Text);
    bytes.truncate(bytes.size() - bytes.size() % kBlockSize);
    if (bytes.isEmpty())
        return {};
    QByteArray plain = RunCbc(p, bytes, false);

    const int n = static_cast<unsigned char>(plain.back());
    bool padded = n >= 1 && n <= kBlockSize;
    for (qsizetype i = plain.size() - n; padded && i < plain.size(); ++i)
        padded = static_cast<unsigned char>(plain[i]) == n;
    if (padded)
        plain.chop(n);
    return plain;
}

QByteArray BuildServicePassPhrase(const QString& Text, const QDateTime& Now, const TSecuritySettings& Settings)
{
    // Assembled from its pieces at run time; the whole phrase is never stored.
    const QDate today = Now.date();
    const QByteArray infix = Settings.PassPhraseInfix().toLatin1();
    return Settings.PassPhrasePrefix().toUtf8() + Text.toUtf8() + Settings.PassPhraseSuffix().toUtf8()
           + QByteArray::number(today.year()).rightJustified(4, '0') + infix + QByteArray::number(today.month())
           + infix + Settings.PassPhraseNumber().toLatin1();
}

QString GetTrustedKeySeparator()
{
    return QStringLiteral("|");
}

QString GetDateSumText(int Minutes, const QDateTime& Now)
{
    const QDate today = Now.date();
    const QTime then = Now.addSecs(-60LL * Minutes).time();
    return QString::number(today.year() + today.month() + today.day() + then.hour() + then.minute());
}

QByteArray CodeText(const QByteArray& Text, bool Encode, std::uint32_t Key, const TSecuritySettings& Settings)
{
    const std::uint32_t key = Key == 0 ? Settings.StringCipherDefaultKey() : Key;
    const QByteArray& alphabet = Settings.StringCipherAlphabet();
    if (Encode)
        return EncodeForTransport(ScrambleBytes(Text, key, Settings), alphabet);
    return UnscrambleBytes(DecodeFromTransport(Text, alphabet), key, Settings);
}

QByteArray EncodeBase64(const QByteArray& Data)
{
    return Data.toBase64(QByteArray::Base64Encoding);
}

QByteArray DecodeBase64(const QByteArray& Text)
{
    std::array<int, 256> index;
    index.fill(-1);
    for (int i = 0; i < 64; ++i)
        index[static_cast<unsigned char>(kBase64Alphabet[i])] = i;

    QByteArray out;
    out.reserve((Text.size() + 3) / 4 * 3);
    std::uint32_t acc = 0;
    int count = 0;
    for (char c : Text) {
        const int v = index[static_cast<unsigned char>(c)];
        if (v < 0)
            continue;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            out.append(static_cast<char>(acc >> 16));
            out.append(static_cast<char>(acc >> 8));
            out.append(static_cast<char>(acc));
            acc = 0;
            count = 0;
        }
    }
    if (count == 3) {
        out.append(static_cast<char>(acc >> 10));
        out.append(static_cast<char>(acc >> 2));
    } else if (count == 2) {
        out.append(static_cast<char>(acc >> 4));
    }
    return out;
}

} // namespace kvx
