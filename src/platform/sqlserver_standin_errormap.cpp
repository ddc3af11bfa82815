// SQLite's errors as SQL Server reports them: constraint violations with the
// names of the keys and constraints, missing objects, time-outs, and the
// errors the KVX_ functions raise.
#include "platform/sqlserver_standin_errormap.h"

#include "platform/dbclient.h"

#include <QRegularExpression>

#include <sqlite3.h>

namespace kvx::standin {

namespace errormap_detail {

EDBClientError ServerError(int native, const char* state, const QString& text)
{
    return EDBClientError(TDBErrors{TDBError{text, SqlServerErrorSource, QString::fromLatin1(state), native}});
}

QString After(const QString& msg, const QString& prefix) { return msg.mid(msg.indexOf(prefix) + prefix.size()).trimmed(); }

std::optional<EDBClientError> Encoded(const QString& msg)
{
    const qsizetype at = msg.indexOf(QLatin1String("KVX|"));
    if (at < 0)
        return std::nullopt;
    const QStringList p = msg.mid(at).split(u'|');
    if (p.size() < 4)
        return std::nullopt;
    return ServerError(p[2].toInt(), p[1].toLatin1().constData(), p.mid(3).join(u'|'));
}

// The key of a table a unique violation names: by its SQLite index, or by its columns.
EDBClientError UniqueViolation(TCatalog& catalog, const QStringList& schemas, const QString& msg)
{
    QString table, index;
    QStringList columns;
    static const QRegularExpression byIndex(QStringLiteral("index '([^']*)'"));
    if (const auto m = byIndex.match(msg); m.hasMatch()) {
        index = m.captured(1);
        table = index.section(u'.', 0, 0);
    } else {
        for (const QString& c : After(msg, QStringLiteral("failed:")).split(QStringLiteral(", "))) {
            table = c.section(u'.', 0, 0);
            columns << c.section(u'.', 1);
        }
    }
    for (const QString& schema : schemas) {
        const TTableInfo* info = catalog.Find(TObjectRef{schema, table, table});
        if (!info)
            continue;
        for (const TKeyInfo& k : info->Keys) {
            const bool match = !index.isEmpty() ? k.SqliteIndex.compare(index, Qt::CaseInsensitive) == 0
                                                : k.Columns.join(u',').compare(columns.join(u','), Qt::CaseInsensitive) == 0 ||
                                                      (k.SqliteIndex == u"(rowid)" && columns.size() == 1 && info->Identity >= 0 &&
                                                       info->Columns[static_cast<size_t>(info->Identity)].Name.compare(columns[0], Qt::CaseInsensitive) == 0);
            if (!match)
                continue;
            if (k.Primary)
                return ServerError(2627, "23000", QStringLiteral("Violation of PRIMARY KEY constraint '%1'. Cannot insert duplicate key "
                                                                 "in object 'dbo.%2'.").arg(k.Name, info->Name));
            if (k.SqliteIndex.startsWith(info->Name + QStringLiteral(".UQ")) || index.isEmpty())
                return ServerError(2627, "23000", QStringLiteral("Violation of UNIQUE KEY constraint '%1'. Cannot insert duplicate key "
                                                                 "in object 'dbo.%2'.").arg(k.Name, info->Name));
            return ServerError(2601, "23000", QStringLiteral("Cannot insert duplicate key row in object 'dbo.%1' with unique index "
                                                             "'%2'.").arg(info->Name, k.Name));
        }
    }
    return ServerError(2627, "23000", QStringLiteral("Violation of PRIMARY KEY constraint 'PK_%1'. Cannot insert duplicate key in "
                                                     "object 'dbo.%1'.").arg(table));
}

EDBClientError ByMessage(const QString& msg, const QString& verb)
{
    if (msg.startsWith(QStringLiteral("no such table:"))) {
        const QString t = After(msg, QStringLiteral("no such table:"));
        if (verb == u"DROP")
            return ServerError(3701, "42S02", QStringLiteral("Cannot drop the table '%1', because it does not exist or you do not have "
                                                             "permission.").arg(t));
        return ServerError(208, "42S02", QStringLiteral("Invalid object name '%1'.").arg(t));
    }
    if (msg.startsWith(QStringLiteral("no such column:")))
        return ServerError(207, "42S22", QStringLiteral("Invalid column name '%1'.").arg(After(msg, QStringLiteral("no such column:"))));
    if (msg.contains(QStringLiteral("has no column named")))
        return ServerError(207, "42S22", QStringLiteral("Invalid column name '%1'.").arg(After(msg, QStringLiteral("column named"))));
    static const QRegularExpression exists(QStringLiteral("^(table|view|index|trigger) (.+) already exists$"));
    if (const auto m = exists.match(msg); m.hasMatch()) {
        if (m.captured(1) == u"index")
            return ServerError(1913, "42S11", QStringLiteral("The operation failed because an index or statistics with name '%1' "
                                                             "already exists.").arg(m.captured(2).section(u'.', -1)));
        return ServerError(2714, "42S01", QStringLiteral("There is already an object named '%1' in the database.")
                                              .arg(QString(m.captured(2)).remove(u'"')));
    }
    if (msg.startsWith(QStringLiteral("duplicate column name:")))
        return ServerError(2705, "42S21", QStringLiteral("Column names in each table must be unique. Column name '%1' is specified "
                                                         "more than once.").arg(After(msg, QStringLiteral("duplicate column name:"))));
    if (msg.startsWith(QStringLiteral("no such function:")))
        return ServerError(195, "42000", QStringLiteral("'%1' is not a recognized built-in function name.")
                                             .arg(After(msg, QStringLiteral("no such function:"))));
    if (msg.contains(QStringLiteral("syntax error")) || msg.startsWith(QStringLiteral("incomplete input"))) {
        static const QRegularExpression near(QStringLiteral("near \"(.*)\": syntax error"));
        const auto m = near.match(msg);
        return ServerError(102, "42000", QStringLiteral("Incorrect syntax near '%1'.").arg(m.hasMatch() ? m.captured(1) : msg));
    }
    return ServerError(50000, "HY000", msg);
}

} // namespace errormap_detail

using namespace errormap_detail;

EDBClientError MapSqliteError(sqlite3* db, int rc, TCatalog& catalog, const TStandinState& state)
{
    const int ext = db ? sqlite3_extended_errcode(db) : rc;
    const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("not connected");
    if (const auto e = Encoded(msg))
        return *e;
    const QString verb = state.Verb.isEmpty() ? QStringLiteral("INSERT") : state.Verb;
    switch (ext) {
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_ROWID:
        return UniqueViolation(catalog, {QStringLiteral("main"), state.CommonSchema, QStringLiteral("temp")}, msg);
    case SQLITE_CONSTRAINT_FOREIGNKEY:
        return ServerError(547, "23000", verb == u"DELETE" ? QStringLiteral("The DELETE statement conflicted with the REFERENCE constraint.")
                                                           : QStringLiteral("The %1 statement conflicted with the FOREIGN KEY constraint.")
                                                                 .arg(verb));
    case SQLITE_CONSTRAINT_NOTNULL: {
        const QString tc = After(msg, QStringLiteral("failed:"));
        return ServerError(515, "23000", QStringLiteral("Cannot insert the value NULL into column '%1', table '%2'; column does not allow "
                                                        "nulls. %3 fails.").arg(tc.section(u'.', 1), tc.section(u'.', 0, 0), verb));
    }
    case SQLITE_CONSTRAINT_CHECK:
        return ServerError(547, "23000", QStringLiteral("The %1 statement conflicted with the CHECK constraint \"%2\".")
                                             .arg(verb, After(msg, QStringLiteral("failed:"))));
    case SQLITE_INTERRUPT: return ServerError(0, "HYT00", QStringLiteral("Query timeout expired"));
    default: break;
    }
    if ((ext & 0xFF) == SQLITE_BUSY || (ext & 0xFF) == SQLITE_LOCKED)
        return ServerError(1222, "HYT00", QStringLiteral("Lock request time out period exceeded."));
    if ((ext & 0xFF) == SQLITE_CANTOPEN)
        return ServerError(4060, "42000", msg);
    return ByMessage(msg, verb);
}

} // namespace kvx::standin
