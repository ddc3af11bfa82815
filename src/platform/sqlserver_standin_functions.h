#pragma once
// What the embedded database adds to SQLite so that it answers like the
// family's SQL Server: the Turkish case-insensitive collation (Turkish_CI_AS:
// i/İ and ı/I are the case pairs, accents count, trailing blanks do not),
// SQL Server's LIKE under that collation, date-time texts in one canonical form
// ("YYYY-MM-DD HH:MM:SS.mmm") that compare as dates against the literals the
// system writes ('12/31/2023', '12/31/2023 10:20', '2023-12-31' ...), and the
// server functions the statements use (GETDATE, OBJECT_ID, SERVERPROPERTY,
// SESSION_CONTEXT, LEN, DATALENGTH, UPPER/LOWER with Turkish letters ...).
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVariant>

#include <optional>

struct sqlite3;

namespace kvx::standin {

// Per-connection state the functions and the statement runner share.
struct TStandinState {
    QString CompanyDatabase;
    QString CommonSchema = QStringLiteral("KOVARA");
    QString DataDir;
    int Spid = 0;
    int TranCount = 0;
    QString DateOrder = QStringLiteral("MDY");   // SET DATEFORMAT
    int RowCount = 0;                            // SET ROWCOUNT
    int LockTimeoutMs = -1;                      // SET LOCK_TIMEOUT
    QMap<QString, QVariant> SessionContext;      // sp_set_session_context
    QString QueryInfo;                           // KSP_SETQUERYINFO
    QString HostName;
    qint64 HostProcess = 0;                      // the client's process id (HOST_ID())
    QString AppName;
    qint64 LastIdentity = 0;                     // @@IDENTITY (0: none yet)
    qint64 ScopeIdentity = 0;                    // SCOPE_IDENTITY(): not set by procedures
    int ProcedureDepth = 0;                      // > 0 while a stored procedure runs
    QString IdentityInsertTable;                 // SET IDENTITY_INSERT <table> ON
};

// A form the embedded database cannot run faithfully fails with this native
// number (SQL state 42000) and a text naming the form, never with an answer
// that differs from the server's.
inline constexpr int kUnsupportedFormError = 40517;
QString UnsupportedFormText(const QString& form);

// The date order (MDY, DMY, YMD ...) of a date format text of the session
// ("dd.mm.yyyy" -> DMY, "mm/dd/yyyy" -> MDY, "yyyy-mm-dd" -> YMD); empty when
// the format does not show day, month and year as numbers.
QString DateOrderOfFormat(const QString& format);
// True for the date orders SET DATEFORMAT accepts.
bool IsDateOrder(const QString& order);

// Turkish case folding (i -> İ, ı -> I) and the collation's order.
QString TurkishUpper(const QString& s);
QString TurkishLower(const QString& s);
int CompareTurkishCI(const QString& a, const QString& b);
// SQL Server LIKE (% _ [set] [^set] [a-z], optional escape) under the collation.
bool SqlServerLike(const QString& text, const QString& pattern, QChar escape = QChar());

// A date-time text or number as SQL Server converts it to datetime, under the
// date order (MDY, DMY, YMD ...); '' is 1900-01-01. Empty when it does not convert.
std::optional<QDateTime> ParseSqlServerDateTime(const QString& text, const QString& dateOrder = QStringLiteral("MDY"));
std::optional<QDateTime> DateTimeFromNumber(double days);   // days since 1900-01-01
// The canonical stored form of a date-time.
QString CanonicalDateTime(const QDateTime& dt);

// Registers the collations and functions on a connection; state must outlive it.
void RegisterStandinFunctions(sqlite3* db, TStandinState* state);

} // namespace kvx::standin
