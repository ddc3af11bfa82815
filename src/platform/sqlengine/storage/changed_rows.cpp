#include "platform/sqlengine/storage/cross_file_commit.h"

#include <QFile>

#include <algorithm>

namespace kvx::standin {

namespace {

// The row of RowId in the query's table (Query takes it as ?1): none when
// there is none. Rc: SQLite's result when the read failed.
std::optional<TStoredRow> RowOf(const TNativeStatement& query, qint64 rowId, int& rc)
{
    sqlite3_reset(query.Get());
    sqlite3_bind_int64(query.Get(), 1, rowId);
    const int step = sqlite3_step(query.Get());
    if (step == SQLITE_ROW)
        return StoredRow(query.Get());
    if (step != SQLITE_DONE)
        rc = step;
    return std::nullopt;
}

// The rows of a table that differ between Before's and After's reading, side
// by side in row-id order (both read "SELECT rowid, * ... ORDER BY rowid").
int CompareWhole(const TNativeStatement& before, const TNativeStatement& after, TCommitRecordWriter& t)
{
    int b = sqlite3_step(before.Get()), a = sqlite3_step(after.Get());
    while ((b == SQLITE_ROW || a == SQLITE_ROW) && t.Rc() == SQLITE_OK) {
        const qint64 rb = b == SQLITE_ROW ? sqlite3_column_int64(before.Get(), 0) : 0;
        const qint64 ra = a == SQLITE_ROW ? sqlite3_column_int64(after.Get(), 0) : 0;
        if (b == SQLITE_ROW && (a != SQLITE_ROW || rb < ra)) {
            t.Row(rb, StoredRow(before.Get(), 1), std::nullopt);
            b = sqlite3_step(before.Get());
        } else if (b != SQLITE_ROW || ra < rb) {
            t.Row(ra, std::nullopt, StoredRow(after.Get(), 1));
            a = sqlite3_step(after.Get());
        } else {
            TStoredRow was = StoredRow(before.Get(), 1), is = StoredRow(after.Get(), 1);
            if (was != is)
                t.Row(rb, was, is);
            b = sqlite3_step(before.Get());
            a = sqlite3_step(after.Get());
        }
    }
    if (t.Rc() != SQLITE_OK)
        return SQLITE_OK;   // the writer's failure, told by the writer
    return b != SQLITE_DONE ? b : a != SQLITE_DONE ? a : SQLITE_OK;
}

int ReadSequence(sqlite3* db, const QByteArray& schema, TSequenceRows& rows, bool& present)
{
    TNativeStatement q(db, "SELECT name, seq FROM " + QuotedName(schema) + ".sqlite_sequence");
    present = q.Rc() == SQLITE_OK;
    if (!present)
        return SQLITE_OK;   // no table with AUTOINCREMENT there
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(q.Get())) == SQLITE_ROW)
        rows.emplace_back(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(q.Get(), 0)), sqlite3_column_bytes(q.Get(), 0)),
                          sqlite3_column_int64(q.Get(), 1));
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

} // namespace

// SQLite's update hook: each row a transaction changes in the company's or
// the common file. A statement outside a transaction changes one file and
// commits by itself: none of its rows is kept.
void TCrossFileCommit::TrackChange(const char* db, const char* table, sqlite3_int64 rowid)
{
    if (sqlite3_get_autocommit(Db()))
        return;
    const int file = qstrcmp(db, "main") == 0 ? 0 : qstrcmp(db, "KOVARA") == 0 ? 1 : -1;
    if (file < 0)
        return;
    TFileChanges& changes = FChanges[file];
    ++changes.Count;
    if (!FTrackedRows || file != FTrackedFile || FTrackedTable != table) {
        FTrackedTable = table;
        FTrackedFile = file;
        FTrackedRows = &changes.Rows[FTrackedTable];
    }
    if (changes.Whole)
        return;
    if (changes.Count > kTrackedRows) {
        // Past that many rows, the file's changed tables are compared whole.
        changes.Whole = true;
        for (auto& [name, rows] : changes.Rows)
            std::vector<qint64>().swap(rows);
        return;
    }
    FTrackedRows->push_back(rowid);
}

void TCrossFileCommit::ForgetChanges()
{
    for (TFileChanges& changes : FChanges)
        changes = TFileChanges();
    FTrackedRows = nullptr;
    FTrackedFile = -1;
}

// The session's files as last committed: while the transaction holds a
// file's write lock, no other commit comes between, so that they are the
// rows before the transaction's changes.
sqlite3* TCrossFileCommit::CommittedView(int& rc)
{
    rc = SQLITE_OK;
    if (FCommittedView)
        return FCommittedView->Db();
    auto view = std::make_unique<TSideConnection>();
    rc = view->Open(QString::fromUtf8(sqlite3_db_filename(Db(), "main")), QString::fromUtf8(sqlite3_db_filename(Db(), "KOVARA")),
                    "KOVARA", 5000);
    if (rc != SQLITE_OK)
        return nullptr;
    FCommittedView = std::move(view);
    return FCommittedView->Db();
}

// The rows of File the transaction changed, as Before reads them and as this
// connection does, and its sqlite_sequence (SQLite's update hook does not
// report that table), into the record's Writer and Record.
int TCrossFileCommit::CollectImages(sqlite3* Before, int File, TCommitRecord& Record, TCommitRecordWriter& Writer)
{
    const QByteArray schema = SchemaOf(File);
    const TFileChanges& changes = FChanges[File];
    for (const auto& [table, tracked] : changes.Rows) {
        // Statistics (ANALYZE's) are no data: the other file keeps its own.
        if (table.startsWith("sqlite_stat"))
            continue;
        TTableHead t;
        t.Table = table;
        {
            TNativeStatement shape(Before, "SELECT * FROM " + QuotedName(schema) + '.' + QuotedName(table));
            if (shape.Rc() != SQLITE_OK)
                return shape.Rc();
            for (int c = 0; c < sqlite3_column_count(shape.Get()); ++c)
                t.Columns << QByteArray(sqlite3_column_name(shape.Get(), c));
        }
        const QByteArray rowid = RowIdName(t.Columns);
        if (rowid.isEmpty())
            return SQLITE_ERROR;
        const QByteArray from = " FROM " + QuotedName(schema) + '.' + QuotedName(table);
        if (changes.Whole) {
            const QByteArray sql = "SELECT " + rowid + ", *" + from + " ORDER BY " + rowid;
            const TNativeStatement was(Before, sql), is(Db(), sql);
            if (was.Rc() != SQLITE_OK || is.Rc() != SQLITE_OK)
                return was.Rc() != SQLITE_OK ? was.Rc() : is.Rc();
            Writer.Table(t);
            if (const int rc = CompareWhole(was, is, Writer); rc != SQLITE_OK)
                return rc;
        } else {
            std::vector<qint64> rows = tracked;
            std::sort(rows.begin(), rows.end());
            rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
            const QByteArray sql = "SELECT *" + from + " WHERE " + rowid + " = ?1";
            const TNativeStatement was(Before, sql), is(Db(), sql);
            if (was.Rc() != SQLITE_OK || is.Rc() != SQLITE_OK)
                return was.Rc() != SQLITE_OK ? was.Rc() : is.Rc();
            Writer.Table(t);
            int rc = SQLITE_OK;
            for (const qint64 id : rows) {
                const std::optional<TStoredRow> rowBefore = RowOf(was, id, rc), rowAfter = RowOf(is, id, rc);
                if (rc != SQLITE_OK)
                    return rc;
                if (rowBefore != rowAfter)
                    Writer.Row(id, rowBefore, rowAfter);
                if (Writer.Rc() != SQLITE_OK)
                    return SQLITE_OK;   // told by the writer
            }
        }
    }
    bool before = false, after = false;
    if (const int rc = ReadSequence(Before, schema, Record.SequenceBefore, before); rc != SQLITE_OK)
        return rc;
    if (const int rc = ReadSequence(Db(), schema, Record.SequenceAfter, after); rc != SQLITE_OK)
        return rc;
    Record.HasSequence = before && after;
    return SQLITE_OK;
}

} // namespace kvx::standin
