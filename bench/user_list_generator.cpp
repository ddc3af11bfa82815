#include "user_list_generator.h"

#include <QStringList>

namespace kvxbench {

namespace {
const QStringList kFirst = {"Anadolu", "Boğaziçi", "Çukurova", "Doğu", "Ege", "Fırat", "Gökçe", "Hisar",
                            "Ilgaz", "İstanbul", "Karadeniz", "Marmara", "Ödemiş", "Şahin", "Uğur", "Yıldız"};
const QStringList kSecond = {"Gıda", "Tekstil", "Lojistik", "İnşaat", "Otomotiv", "Elektrik", "Kimya", "Yazılım"};
const QStringList kKind = {"Sanayi ve Ticaret A.Ş.", "Ticaret Ltd. Şti.", "Dış Ticaret A.Ş.", "Pazarlama Ltd. Şti."};

std::uint64_t Mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

QByteArray Escape(const QString& s)
{
    QByteArray b = s.toUtf8();
    b.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    return b;
}
} // namespace

UserListGenerator::UserListGenerator(std::int64_t count, std::uint64_t variant) : FCount(count), FVariant(variant) {}

GeneratedUser UserListGenerator::UserAt(std::int64_t i) const
{
    // Every fourth identifier has a second alias and every sixteenth a third;
    // every 500th entry repeats the one before it.
    const std::int64_t base = (i % 500 == 499) ? i - 1 : i;
    const std::int64_t group = base / 4 * 4;
    const std::uint64_t h = Mix(static_cast<std::uint64_t>(group) ^ (FVariant << 48));
    const bool person = h % 5 == 0;
    GeneratedUser u;
    u.Identifier = person ? QString::number(10000000000ull + (static_cast<std::uint64_t>(group) * 7919 + h % 7919) % 89999999999ull)
                          : QString::number(1000000000ull + (static_cast<std::uint64_t>(group) * 104729 + h % 104729) % 8999999999ull);
    const int aliasNo = static_cast<int>(base - group);
    u.Alias = aliasNo == 0 ? QStringLiteral("urn:mail:defaultpk@%1.com.tr").arg(u.Identifier)
                           : QStringLiteral("urn:mail:birim%1pk@%2.com.tr").arg(aliasNo).arg(u.Identifier);
    u.Title = person ? QStringLiteral("%1 %2").arg(kFirst[h % kFirst.size()], QStringLiteral("Şahıs Firması"))
                     : QStringLiteral("%1 %2 %3").arg(kFirst[h % kFirst.size()], kSecond[(h >> 8) % kSecond.size()],
                                                      kKind[(h >> 16) % kKind.size()]);
    u.Type = (h >> 20) % 50 == 0 ? QStringLiteral("Kamu") : QStringLiteral("Özel");
    u.RegisterDate = QStringLiteral("20%1-%2-%3")
                         .arg(14 + (h >> 24) % 12, 2, 10, QLatin1Char('0'))
                         .arg(1 + (h >> 28) % 12, 2, 10, QLatin1Char('0'))
                         .arg(1 + (h >> 32) % 28, 2, 10, QLatin1Char('0'));
    return u;
}

QByteArray UserListGenerator::NextPiece()
{
    if (FNext < 0) {
        FNext = 0;
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UserList>\n";
    }
    if (FNext > FCount)
        return {};
    if (FNext == FCount) {
        ++FNext;
        return "</UserList>\n";
    }
    QByteArray out;
    out.reserve(1 << 16);
    for (int n = 0; n < 200 && FNext < FCount; ++n, ++FNext) {
        const GeneratedUser u = UserAt(FNext);
        out += "  <User>\n    <Identifier>" + Escape(u.Identifier) + "</Identifier>\n    <Alias>" + Escape(u.Alias)
             + "</Alias>\n    <Title>" + Escape(u.Title) + "</Title>\n    <Type>" + Escape(u.Type)
             + "</Type>\n    <FirstCreationTime>" + u.RegisterDate.toUtf8() + "T09:30:00</FirstCreationTime>\n"
             + "    <RegisterTime>" + u.RegisterDate.toUtf8() + "T09:30:00</RegisterTime>\n  </User>\n";
    }
    return out;
}

} // namespace kvxbench
