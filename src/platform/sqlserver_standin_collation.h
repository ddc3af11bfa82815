#pragma once
// Text comparison of the embedded database: the Turkish case-insensitive,
// accent-sensitive collation the family's databases use (Turkish_CI_AS: i/İ
// and ı/I are the case pairs, accents count, trailing blanks do not), its
// case-sensitive counterpart for _CS_ / _BIN columns (trailing blanks do not
// count either, as in every SQL Server comparison), and LIKE under both.
#include <QString>

struct sqlite3;

namespace kvx::standin {

QString TurkishUpper(const QString& s);
QString TurkishLower(const QString& s);
int CompareTurkishCI(const QString& a, const QString& b);
// SQL Server LIKE (% _ [set] [^set] [a-z], optional escape): trailing blanks
// of the text do not count, those of the pattern do.
bool SqlServerLike(const QString& text, const QString& pattern, QChar escape = QChar(), bool caseSensitive = false);
// Position (0-based) of needle in hay from start under the collation; -1 when absent.
qsizetype CollatedIndexOf(const QString& hay, const QString& needle, qsizetype start, bool caseSensitive);

// Registers TURKISH_CI_AS and KVX_BIN on a connection.
void RegisterCollations(sqlite3* db);

} // namespace kvx::standin
