// kvx-sql: runs T-SQL on an embedded company database, through the same
// translation the program's statements take, and shows what it did as SQL
// Server's sqlcmd shows it.
//   kvx-sql <data folder> <database> [-b] [-s <separator>] [-h <rows per header>] [-i <file> | -Q <query>]
//     runs the batches of standard input, of the file or of the query (a
//     line holding only GO ends a batch) and writes every result: each
//     result set with its column names, "(N rows affected)", the messages of
//     PRINT and RAISERROR, and each error as "Msg N, Level L, State S, Line K"
//     followed by its text. It goes on with the next statement and the next
//     batch after an error; -b stops after the batch that failed. The exit
//     status is 1 when a batch failed, 0 otherwise. Cells are separated by
//     the separator (a blank by default) and not padded; -h -1 writes no
//     column names, -h N writes them again every N rows.
//   kvx-sql <data folder> <database> -c <statement>
//     the plain form for scripts that read result sets: each result set as
//     a line of column names and its rows, cells separated by " | ", NULL as
//     "NULL", decimals and money as plain numbers without trailing zeros, a
//     blank line between two result sets; no counts or messages. An error
//     goes to standard error ("kvx-sql: " and its records) with exit status 1.
#include "platform/dbclient.h"
#include "platform/sqlengine/embedded_database.h"
#include "platform/sqlengine/storage/schema_scripts.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <optional>

namespace {

using kvx::TDBErrors;
using kvx::TDBFieldDef;
using kvx::TDBRecordset;

const char* const kUsage =
    "usage: kvx-sql <data folder> <database> [-b] [-s <separator>] [-h <rows per header>] [-i <file> | -Q <query>]\n"
    "       kvx-sql <data folder> <database> -c <statement>\n";

struct TOptions {
    QString Folder, Database;
    enum class TSource { StandardInput, File, Query, Plain } Source = TSource::StandardInput;
    QByteArray Text;            // -Q and -c: the query's own bytes; -i: the file's name
    bool StopOnError = false;   // -b
    QString Separator = QStringLiteral(" ");
    int RowsPerHeader = 0;      // 0: the names once; -1: never
};

// The options, or nullopt with Problem set. A value may follow its option
// or be joined to it ("-s," and "-h-1"), as sqlcmd takes them.
std::optional<TOptions> ParseArguments(int argc, char** argv, QString& problem)
{
    if (argc < 3) {
        problem = QStringLiteral("a data folder and a database are needed");
        return std::nullopt;
    }
    TOptions o;
    o.Folder = QFile::decodeName(argv[1]);
    o.Database = QString::fromLocal8Bit(argv[2]);
    int sources = 0;
    bool shaped = false;   // -s or -h given
    for (int i = 3; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.size() < 2 || arg[0] != '-') {
            problem = QStringLiteral("unexpected argument %1").arg(QString::fromLocal8Bit(arg));
            return std::nullopt;
        }
        const char option = arg[1];
        if (option == 'b' && arg.size() == 2) {
            o.StopOnError = true;
            continue;
        }
        if (!QByteArrayView("sihQc").contains(option)) {
            problem = QStringLiteral("unknown option %1").arg(QString::fromLocal8Bit(arg));
            return std::nullopt;
        }
        QByteArray value = arg.mid(2);
        if (value.isEmpty()) {
            if (++i >= argc) {
                problem = QStringLiteral("-%1 needs a value").arg(QLatin1Char(option));
                return std::nullopt;
            }
            value = argv[i];
        }
        shaped = shaped || option == 's' || option == 'h';
        switch (option) {
        case 's':
            o.Separator = QString::fromLocal8Bit(value);
            break;
        case 'h': {
            bool ok = false;
            o.RowsPerHeader = value.toInt(&ok);
            if (!ok || o.RowsPerHeader == 0 || o.RowsPerHeader < -1) {
                problem = QStringLiteral("-h takes -1 (no column names) or a number of rows from 1");
                return std::nullopt;
            }
            break;
        }
        default:
            ++sources;
            o.Text = value;
            o.Source = option == 'i' ? TOptions::TSource::File
                       : option == 'Q' ? TOptions::TSource::Query
                                       : TOptions::TSource::Plain;
            break;
        }
    }
    if (sources > 1) {
        problem = QStringLiteral("-i, -Q and -c exclude one another");
        return std::nullopt;
    }
    if (o.Source == TOptions::TSource::Plain && (o.StopOnError || shaped)) {
        problem = QStringLiteral("-c writes its own plain form: -b, -s and -h do not go with it");
        return std::nullopt;
    }
    return o;
}

// A value as SQL Server's tools show it: decimals and money at their scale,
// bits as 0 and 1, date-times as "2024-01-31 13:45:00.000", binary as 0x...,
// identifiers without braces.
QString CellText(const QVariant& value, const TDBFieldDef& field)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("NULL");
    if (kvx::IsDecimalFieldType(field.DataType)) {
        const int scale = field.DataType == kvx::ftCurrency && field.Scale == 0 ? 4 : field.Scale;
        return value.typeId() == QMetaType::Double ? QString::number(value.toDouble(), 'f', scale) : value.toString();
    }
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QDateTime: return kvx::CanonicalDateTimeText(value.toDateTime());
    case QMetaType::QDate: return value.toDate().toString(Qt::ISODate);
    case QMetaType::QTime: return value.toTime().toString(Qt::ISODateWithMs);
    case QMetaType::QByteArray: return QStringLiteral("0x") + QString::fromLatin1(value.toByteArray().toHex().toUpper());
    default: break;
    }
    if (field.DataType == kvx::ftGuid)
        return value.toString().remove(u'{').remove(u'}').toUpper();
    return value.toString();
}

class TScriptRunner {
public:
    TScriptRunner(kvx::TDBConnection& connection, const TOptions& options, QTextStream& out)
        : FConnection(connection), FOptions(options), FOut(out)
    {
    }
    // Runs one batch and writes all it did; false when a statement of it failed.
    bool RunBatch(const QString& batch)
    {
        kvx::TDBCommand command(&FConnection);
        command.SetCommandText(batch);
        command.SetParamCheck(false);
        command.SetCommandTimeout(0);
        command.SetEveryResult(true);
        std::unique_ptr<TDBRecordset> results;
        try {
            results = command.Execute();
            results->SetForwardOnly(true);   // a long result costs one row of memory
        } catch (const kvx::EDBClientError& e) {
            WriteErrors(e.Errors());   // the batch did not compile: none of it ran
            return false;
        }
        bool failed = false;
        do {
            if (!results->ResultErrors().isEmpty()) {
                WriteErrors(results->ResultErrors());
                failed = true;
            }
            for (const kvx::TDBError& m : results->ResultMessages())
                FOut << m.Description << '\n';
            if (results->Active())
                WriteRows(*results);
            else if (results->ResultRowsAffected() >= 0)
                WriteCount(results->ResultRowsAffected());
        } while (results->NextRecordset());
        return !failed;
    }

private:
    void WriteErrors(const TDBErrors& errors)
    {
        for (const kvx::TDBError& e : errors) {
            // A batch has no procedure name, so none is written, as sqlcmd does for batches.
            FOut << QStringLiteral("Msg %1, Level %2, State %3").arg(e.NativeError).arg(e.Severity).arg(e.State);
            if (e.Line > 0)
                FOut << QStringLiteral(", Line %1").arg(e.Line);
            FOut << '\n' << e.Description << '\n';
        }
    }
    void WriteHeader(const TDBRecordset& rs)
    {
        QStringList names, rules;
        for (const TDBFieldDef& f : rs.FieldDefs()) {
            names << f.Name;
            rules << QString(std::max<qsizetype>(1, f.Name.size()), u'-');
        }
        FOut << names.join(FOptions.Separator) << '\n' << rules.join(FOptions.Separator) << '\n';
    }
    void WriteRows(TDBRecordset& rs)
    {
        qint64 rows = 0;
        if (FOptions.RowsPerHeader != -1)
            WriteHeader(rs);
        for (; !rs.Eof(); rs.MoveNext(), ++rows) {
            if (FOptions.RowsPerHeader > 0 && rows > 0 && rows % FOptions.RowsPerHeader == 0) {
                FOut << '\n';
                WriteHeader(rs);
            }
            QStringList cells;
            for (int i = 0; i < rs.FieldCount(); ++i)
                cells << CellText(rs.Value(i), rs.FieldDef(i));
            FOut << cells.join(FOptions.Separator) << '\n';
        }
        if (rs.ResultRowsCounted())
            WriteCount(rows);
    }
    void WriteCount(qint64 rows)
    {
        FOut << '\n' << (rows == 1 ? QStringLiteral("(1 row affected)") : QStringLiteral("(%1 rows affected)").arg(rows)) << '\n';
    }

    kvx::TDBConnection& FConnection;
    const TOptions& FOptions;
    QTextStream& FOut;
};

// The batches of standard input, a file or -Q, run one after the other.
int RunScript(kvx::TDBConnection& connection, const TOptions& options, QTextStream& out, QTextStream& err)
{
    QByteArray bytes = options.Text;
    if (options.Source != TOptions::TSource::Query) {
        QFile in;
        const bool opened = options.Source == TOptions::TSource::File ? (in.setFileName(QFile::decodeName(options.Text)),
                                                                          in.open(QIODevice::ReadOnly))
                                                                       : in.open(stdin, QIODevice::ReadOnly);
        if (!opened) {
            err << "kvx-sql: " << (options.Source == TOptions::TSource::File ? QFile::decodeName(options.Text) : QStringLiteral("standard input"))
                << " cannot be read: " << in.errorString() << '\n';
            return 1;
        }
        bytes = in.readAll();
    }
    TScriptRunner runner(connection, options, out);
    bool failed = false;
    for (const QString& batch : kvx::SplitScriptBatches(kvx::ScriptTextOfUtf8(bytes))) {
        const bool ok = runner.RunBatch(batch);
        out.flush();
        failed = failed || !ok;
        if (!ok && options.StopOnError)
            break;
    }
    return failed ? 1 : 0;
}

// -c: each result set as plain lines; any error fails the whole run.
int RunPlain(kvx::TDBConnection& connection, const TOptions& options, QTextStream& out)
{
    kvx::TDBCommand command(&connection);
    command.SetCommandText(kvx::ScriptTextOfUtf8(options.Text));
    command.SetParamCheck(false);
    command.SetEveryResult(true);
    auto rs = command.Execute();
    rs->SetForwardOnly(true);
    std::optional<TDBErrors> failure;
    bool first = true;
    do {
        if (!rs->ResultErrors().isEmpty() && !failure)
            failure = rs->ResultErrors();
        if (!rs->Active())
            continue;
        if (!std::exchange(first, false))
            out << '\n';
        QStringList header;
        for (const TDBFieldDef& f : rs->FieldDefs())
            header << f.Name;
        out << header.join(QLatin1String(" | ")) << '\n';
        for (; !rs->Eof(); rs->MoveNext()) {
            QStringList cols;
            for (int i = 0; i < rs->FieldCount(); ++i)
                cols << (rs->IsNull(i) ? QStringLiteral("NULL") : kvx::PlainFieldText(rs->Value(i), rs->FieldDef(i).DataType));
            out << cols.join(QLatin1String(" | ")) << '\n';
        }
    } while (rs->NextRecordset());
    if (failure)
        throw kvx::EDBClientError(*failure);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QString problem;
    const std::optional<TOptions> options = ParseArguments(argc, argv, problem);
    if (!options) {
        err << "kvx-sql: " << problem << '\n' << kUsage;
        return 2;
    }
    try {
        kvx::TDBConnection conn(kvx::EmbeddedConnectionString(options->Folder, options->Database));
        conn.Open();
        if (options->Source == TOptions::TSource::Plain)
            return RunPlain(conn, *options, out);
        return RunScript(conn, *options, out, err);
    } catch (const kvx::EDBClientError& e) {
        out.flush();
        err << "kvx-sql: " << e.Message() << '\n';
        for (const auto& r : e.Errors())
            err << "  " << r.SQLState << ' ' << r.NativeError << ' ' << r.Description << '\n';
        return 1;
    } catch (const std::exception& e) {
        out.flush();
        err << "kvx-sql: " << e.what() << '\n';
        return 1;
    }
}
