#include "platform/sqlengine/storage/commit_record.h"

#include "platform/file_rights.h"
#include "platform/sqlengine/functions/functions.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

namespace kvx::standin {

namespace {

constexpr char kMagic[] = "KVXCOMMIT";
// Format 1 counted its tables and rows before them, so that the record was
// made whole in memory first; format 2 ends each list with a zero instead
// and is written as it is made. Both are read.
constexpr quint32 kFormat = 2;
constexpr int kChecksumSize = 32;   // SHA-256
// The unix VFS writes at most 128 KiB less a byte at once (it reads a longer
// write as a full disk); a record goes in pieces well below that.
constexpr qint64 kPiece = 64 * 1024;
const QString kNamePart = QStringLiteral(".sqlite-commit-");

void WriteRow(QDataStream& out, const TStoredRow& row)
{
    out << quint32(row.size());
    for (const TStoredValue& v : row) {
        out << quint8(v.Type);
        switch (v.Type) {
        case SQLITE_INTEGER: out << v.Int; break;
        case SQLITE_FLOAT: out << v.Real; break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: out << v.Bytes; break;
        default: break;
        }
    }
}

bool ReadRow(QDataStream& in, TStoredRow& row)
{
    quint32 n = 0;
    in >> n;
    if (in.status() != QDataStream::Ok || n > 32767)
        return false;
    row.resize(n);
    for (TStoredValue& v : row) {
        quint8 type = 0;
        in >> type;
        v.Type = type;
        switch (v.Type) {
        case SQLITE_INTEGER: in >> v.Int; break;
        case SQLITE_FLOAT: in >> v.Real; break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: in >> v.Bytes; break;
        case SQLITE_NULL: break;
        default: return false;
        }
    }
    return in.status() == QDataStream::Ok;
}

void WriteSequence(QDataStream& out, const TSequenceRows& rows)
{
    out << quint32(rows.size());
    for (const auto& [name, seq] : rows)
        out << name << seq;
}

bool ReadSequence(QDataStream& in, TSequenceRows& rows)
{
    quint32 n = 0;
    in >> n;
    for (quint32 i = 0; i < n && in.status() == QDataStream::Ok; ++i) {
        QByteArray name;
        qint64 seq = 0;
        in >> name >> seq;
        rows.emplace_back(name, seq);
    }
    return in.status() == QDataStream::Ok;
}

int BindStored(sqlite3_stmt* stmt, int index, const TStoredValue& v)
{
    switch (v.Type) {
    case SQLITE_INTEGER: return sqlite3_bind_int64(stmt, index, v.Int);
    case SQLITE_FLOAT: return sqlite3_bind_double(stmt, index, v.Real);
    case SQLITE_TEXT: return sqlite3_bind_text(stmt, index, v.Bytes.constData(), static_cast<int>(v.Bytes.size()), SQLITE_TRANSIENT);
    case SQLITE_BLOB: return sqlite3_bind_blob(stmt, index, v.Bytes.constData(), static_cast<int>(v.Bytes.size()), SQLITE_TRANSIENT);
    default: return sqlite3_bind_null(stmt, index);
    }
}

// The record's bytes to and from its file through QDataStream, a piece at a
// time.
class TRecordOutput final : public QIODevice {
public:
    explicit TRecordOutput(TCommitRecordFile& file) : FFile(file) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    int Flush()
    {
        if (FRc == SQLITE_OK && !FPiece.isEmpty()) {
            FHash.addData(FPiece);
            FRc = FFile.WriteAt(FPiece.constData(), FPiece.size(), FAt);
            FAt += FPiece.size();
            FPiece.clear();
        }
        return FRc;
    }
    int Finish()
    {
        if (Flush() != SQLITE_OK)
            return FRc;
        const QByteArray sum = FHash.result();
        FRc = FFile.WriteAt(sum.constData(), sum.size(), FAt);
        return FRc;
    }
    int Rc() const { return FRc; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 n) override
    {
        if (FRc != SQLITE_OK)
            return -1;
        FPiece.append(data, n);
        if (FPiece.size() >= kPiece && Flush() != SQLITE_OK)
            return -1;
        return n;
    }

private:
    TCommitRecordFile& FFile;
    QByteArray FPiece;
    QCryptographicHash FHash{QCryptographicHash::Sha256};
    qint64 FAt = 0;
    int FRc = SQLITE_OK;
};

class TRecordInput final : public QIODevice {
public:
    TRecordInput(TCommitRecordFile& file, qint64 limit) : FFile(file), FLimit(limit) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    // What is left of the record, so that the stream's end is the record's.
    qint64 bytesAvailable() const override { return FLimit - FAt + QIODevice::bytesAvailable(); }
    int Rc() const { return FRc; }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 n = std::min(max, FLimit - FAt);
        if (n <= 0)
            return n == 0 ? 0 : -1;
        if ((FRc = FFile.ReadAt(data, n, FAt)) != SQLITE_OK)
            return -1;
        FAt += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    TCommitRecordFile& FFile;
    qint64 FLimit = 0, FAt = 0;
    int FRc = SQLITE_OK;
};

// Brings the tables of Schema to the rows of the record's side (After or
// Before): the rows it changed go, then their images go in, so that no key
// meets a row that is itself about to change. The record is read once for
// each.
int Replay(sqlite3* db, const QByteArray& schema, TCommitRecordReader& record, bool forward)
{
    const QByteArray s = QuotedName(schema);
    std::unique_ptr<TNativeStatement> st;
    int rc = record.Scan(
        [&](const TTableHead& t) {
            const QByteArray rowid = RowIdName(t.Columns);
            if (rowid.isEmpty())
                return SQLITE_ERROR;
            st = std::make_unique<TNativeStatement>(db, "DELETE FROM " + s + '.' + QuotedName(t.Table) + " WHERE " + rowid + " = ?1");
            return st->Rc();
        },
        [&](const TRowImages& r) {
            sqlite3_bind_int64(st->Get(), 1, r.RowId);
            return st->Run();
        });
    if (rc != SQLITE_OK)
        return rc;
    rc = record.Scan(
        [&](const TTableHead& t) {
            QByteArray columns = RowIdName(t.Columns), marks = "?1";
            for (qsizetype i = 0; i < t.Columns.size(); ++i) {
                columns += ", " + QuotedName(t.Columns[i]);
                marks += ", ?" + QByteArray::number(i + 2);
            }
            st = std::make_unique<TNativeStatement>(db, "INSERT INTO " + s + '.' + QuotedName(t.Table) + " (" + columns + ") VALUES (" +
                                                            marks + ')');
            return st->Rc();
        },
        [&](const TRowImages& r) {
            const std::optional<TStoredRow>& image = forward ? r.After : r.Before;
            if (!image)
                return SQLITE_OK;
            sqlite3_clear_bindings(st->Get());
            sqlite3_bind_int64(st->Get(), 1, r.RowId);
            for (size_t i = 0; i < image->size(); ++i)
                BindStored(st->Get(), static_cast<int>(i) + 2, (*image)[i]);
            return st->Run();
        });
    st.reset();
    const TCommitRecord& head = record.Head();
    if (rc != SQLITE_OK || !head.HasSequence)
        return rc;
    TNativeStatement remove(db, "DELETE FROM " + s + ".sqlite_sequence WHERE name = ?1");
    TNativeStatement insert(db, "INSERT INTO " + s + ".sqlite_sequence (name, seq) VALUES (?1, ?2)");
    if (remove.Rc() != SQLITE_OK || insert.Rc() != SQLITE_OK)
        return remove.Rc() != SQLITE_OK ? remove.Rc() : insert.Rc();
    for (const TSequenceRows* rows : {&head.SequenceBefore, &head.SequenceAfter})
        for (const auto& row : *rows) {
            sqlite3_bind_text(remove.Get(), 1, row.first.constData(), static_cast<int>(row.first.size()), SQLITE_TRANSIENT);
            if (const int rc = remove.Run(); rc != SQLITE_OK)
                return rc;
        }
    for (const auto& [name, seq] : forward ? head.SequenceAfter : head.SequenceBefore) {
        sqlite3_bind_text(insert.Get(), 1, name.constData(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert.Get(), 2, seq);
        if (const int rc = insert.Run(); rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

} // namespace

QByteArray QuotedName(const QByteArray& Name)
{
    return '"' + QByteArray(Name).replace('"', "\"\"") + '"';
}

QByteArray RowIdName(const QList<QByteArray>& Columns)
{
    for (const char* name : {"rowid", "_rowid_", "oid"})
        if (std::none_of(Columns.begin(), Columns.end(), [&](const QByteArray& c) { return qstricmp(c.constData(), name) == 0; }))
            return name;
    return QByteArray();
}

TStoredValue StoredValue(sqlite3_stmt* Stmt, int I)
{
    TStoredValue v;
    v.Type = sqlite3_column_type(Stmt, I);
    switch (v.Type) {
    case SQLITE_INTEGER: v.Int = sqlite3_column_int64(Stmt, I); break;
    case SQLITE_FLOAT: v.Real = sqlite3_column_double(Stmt, I); break;
    case SQLITE_TEXT:
        v.Bytes = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(Stmt, I)), sqlite3_column_bytes(Stmt, I));
        break;
    case SQLITE_BLOB:
        v.Bytes = QByteArray(static_cast<const char*>(sqlite3_column_blob(Stmt, I)), sqlite3_column_bytes(Stmt, I));
        break;
    default: break;
    }
    return v;
}

TStoredRow StoredRow(sqlite3_stmt* Stmt, int First)
{
    TStoredRow row;
    for (int i = First; i < sqlite3_column_count(Stmt); ++i)
        row.push_back(StoredValue(Stmt, i));
    return row;
}

struct TCommitRecordWriter::TState {
    explicit TState(TCommitRecordFile& file) : Output(file), Out(&Output) { Out.setVersion(QDataStream::Qt_6_4); }
    TRecordOutput Output;
    QDataStream Out;
    std::optional<TTableHead> Pending;   // the table whose head waits for its first row
    bool InTable = false;
};

TCommitRecordWriter::TCommitRecordWriter(TCommitRecordFile& File, const TCommitRecord& Head) : F(std::make_unique<TState>(File))
{
    F->Out.writeRawData(kMagic, sizeof(kMagic) - 1);
    F->Out << kFormat << Head.Mark << Head.Decider << Head.Other;
}

TCommitRecordWriter::~TCommitRecordWriter() = default;

void TCommitRecordWriter::Table(const TTableHead& Table)
{
    if (F->InTable)
        F->Out << quint8(0);
    F->InTable = false;
    F->Pending = Table;
}

void TCommitRecordWriter::Row(qint64 RowId, const std::optional<TStoredRow>& Before, const std::optional<TStoredRow>& After)
{
    QDataStream& out = F->Out;
    if (F->Pending) {
        out << quint8(1) << F->Pending->Table << quint32(F->Pending->Columns.size());
        for (const QByteArray& c : F->Pending->Columns)
            out << c;
        F->Pending.reset();
        F->InTable = true;
    }
    out << quint8((Before ? 1 : 0) | (After ? 2 : 0)) << RowId;
    if (Before)
        WriteRow(out, *Before);
    if (After)
        WriteRow(out, *After);
}

int TCommitRecordWriter::Finish(const TCommitRecord& Head)
{
    QDataStream& out = F->Out;
    if (F->InTable)
        out << quint8(0);
    F->InTable = false;
    out << quint8(0) << quint8(Head.HasSequence ? 1 : 0);
    WriteSequence(out, Head.SequenceBefore);
    WriteSequence(out, Head.SequenceAfter);
    return F->Output.Finish();
}

int TCommitRecordWriter::Rc() const
{
    return F->Output.Rc();
}

int TCommitRecordReader::Open(bool& Whole)
{
    Whole = false;
    qint64 size = 0;
    if (const int rc = FFile.Size(size); rc != SQLITE_OK)
        return rc;
    FBody = size - kChecksumSize;
    if (FBody < qsizetype(sizeof(kMagic)))
        return SQLITE_OK;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray piece;
    for (qint64 at = 0; at < FBody; at += kPiece) {
        piece.resize(std::min(kPiece, FBody - at));
        if (const int rc = FFile.ReadAt(piece.data(), piece.size(), at); rc != SQLITE_OK)
            return rc;
        hash.addData(piece);
    }
    QByteArray sum(kChecksumSize, '\0');
    if (const int rc = FFile.ReadAt(sum.data(), sum.size(), FBody); rc != SQLITE_OK)
        return rc;
    if (hash.result() != sum)
        return SQLITE_OK;
    FHead = TCommitRecord();
    const int rc = Walk(nullptr, nullptr, &FHead);
    Whole = rc == SQLITE_OK;
    return rc == SQLITE_CORRUPT ? SQLITE_OK : rc;
}

int TCommitRecordReader::Scan(const std::function<int(const TTableHead&)>& OnTable, const std::function<int(const TRowImages&)>& OnRow)
{
    return Walk(&OnTable, &OnRow, nullptr);
}

// The record from its start: SQLITE_CORRUPT when its bytes are not a record
// of a known format.
int TCommitRecordReader::Walk(const std::function<int(const TTableHead&)>* OnTable,
                              const std::function<int(const TRowImages&)>* OnRow, TCommitRecord* Head)
{
    TRecordInput input(FFile, FBody);
    QDataStream in(&input);
    in.setVersion(QDataStream::Qt_6_4);
    const auto broken = [&] { return input.Rc() != SQLITE_OK ? input.Rc() : SQLITE_CORRUPT; };
    char magic[sizeof(kMagic) - 1];
    quint32 format = 0;
    if (in.readRawData(magic, sizeof(magic)) != sizeof(magic) || std::memcmp(magic, kMagic, sizeof(magic)) != 0)
        return broken();
    TCommitRecord head;
    in >> format >> head.Mark >> head.Decider >> head.Other;
    if (in.status() != QDataStream::Ok || (format != 1 && format != kFormat))
        return broken();
    quint32 tables = 0;
    if (format == 1)
        in >> tables;
    for (quint32 i = 0;; ++i) {
        if (format == 1 && i == tables)
            break;
        if (format != 1) {
            quint8 more = 0;
            in >> more;
            if (more == 0)
                break;
        }
        TTableHead t;
        quint32 columns = 0;
        in >> t.Table >> columns;
        for (quint32 c = 0; c < columns && in.status() == QDataStream::Ok; ++c)
            in >> t.Columns.emplace_back();
        if (in.status() != QDataStream::Ok)
            return broken();
        if (OnTable)
            if (const int rc = (*OnTable)(t); rc != SQLITE_OK)
                return rc;
        quint64 rows = 0;
        if (format == 1)
            in >> rows;
        for (quint64 k = 0;; ++k) {
            TRowImages row;
            quint8 present = 0;
            if (format == 1) {
                if (k == rows)
                    break;
                in >> row.RowId >> present;
            } else {
                in >> present;
                if (present == 0)
                    break;
                in >> row.RowId;
            }
            if (in.status() != QDataStream::Ok || present > 3 || ((present & 1) && !ReadRow(in, row.Before.emplace())) ||
                ((present & 2) && !ReadRow(in, row.After.emplace())))
                return broken();
            if (OnRow)
                if (const int rc = (*OnRow)(row); rc != SQLITE_OK)
                    return rc;
        }
        if (in.status() != QDataStream::Ok)
            return broken();
    }
    quint8 sequence = 0;
    in >> sequence;
    head.HasSequence = sequence != 0;
    if (!ReadSequence(in, head.SequenceBefore) || !ReadSequence(in, head.SequenceAfter) || !in.atEnd())
        return broken();
    if (Head)
        *Head = std::move(head);
    return SQLITE_OK;
}

QByteArray NewCommitMark()
{
    const quint64 a = QRandomGenerator::system()->generate64(), b = QRandomGenerator::system()->generate64();
    return QByteArray::number(a, 16).rightJustified(16, '0') + QByteArray::number(b, 16).rightJustified(16, '0');
}

QString CommitRecordName(const QString& CompanyFile, const QByteArray& Mark)
{
    return QFileInfo(CompanyFile).completeBaseName() + kNamePart + QString::fromLatin1(Mark);
}

QByteArray MarkOfRecordName(const QString& Name)
{
    const qsizetype at = Name.lastIndexOf(kNamePart);
    return at < 0 ? QByteArray() : Name.mid(at + kNamePart.size()).toLatin1();
}

bool RecordNamesFile(const QString& Name, const QString& File, const QString& CommonFile)
{
    if (File == CommonFile)
        return true;
    const qsizetype at = Name.lastIndexOf(kNamePart);
    return at >= 0 && Name.left(at) == QFileInfo(File).completeBaseName();
}

int TCommitRecordFile::OpenAs(const QString& Path, int Flags)
{
    Close();
    FVfs = sqlite3_vfs_find(nullptr);
    FPath = QFile::encodeName(Path);
    auto* file = static_cast<sqlite3_file*>(sqlite3_malloc(FVfs->szOsFile));
    if (!file)
        return SQLITE_NOMEM;
    std::memset(file, 0, static_cast<size_t>(FVfs->szOsFile));
    int out = 0;
    // A journal of SQLite's kind to the VFS: the first sync of one it makes
    // syncs its folder too, so that the record's name is on the disk as well.
    const int rc = FVfs->xOpen(FVfs, FPath.constData(), file, Flags | SQLITE_OPEN_SUPER_JOURNAL, &out);
    if (rc != SQLITE_OK) {
        if (file->pMethods)
            file->pMethods->xClose(file);
        sqlite3_free(file);
        return Failed(rc);
    }
    FFile = file;
    return SQLITE_OK;
}

int TCommitRecordFile::Failed(int Rc)
{
    FErrno = (Rc & 0xFF) == SQLITE_FULL ? ENOSPC : (FVfs && FVfs->xGetLastError ? FVfs->xGetLastError(FVfs, 0, nullptr) : 0);
    return Rc;
}

int TCommitRecordFile::Create(const QString& Path)
{
    const int rc = OpenAs(Path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE);
    // A record left by a crash is settled by whoever of the folder's group
    // opens the files next: it gets the folder's group and its rights.
    if (rc == SQLITE_OK)
        ShareLike(Path, QFileInfo(Path).absolutePath());
    return rc;
}

int TCommitRecordFile::Open(const QString& Path)
{
    return OpenAs(Path, SQLITE_OPEN_READWRITE);
}

int TCommitRecordFile::WriteAt(const char* Bytes, qint64 N, qint64 Offset)
{
    for (qint64 at = 0; at < N; at += kPiece) {
        const int n = static_cast<int>(std::min(kPiece, N - at));
        if (const int rc = FFile->pMethods->xWrite(FFile, Bytes + at, n, Offset + at); rc != SQLITE_OK)
            return Failed(rc);
    }
    return SQLITE_OK;
}

int TCommitRecordFile::Sync()
{
    const int rc = FFile->pMethods->xSync(FFile, SQLITE_SYNC_NORMAL);
    return rc == SQLITE_OK ? rc : Failed(rc);
}

int TCommitRecordFile::Size(qint64& Bytes)
{
    sqlite3_int64 size = 0;
    const int rc = FFile->pMethods->xFileSize(FFile, &size);
    Bytes = size;
    return rc == SQLITE_OK ? rc : Failed(rc);
}

int TCommitRecordFile::ReadAt(char* Bytes, qint64 N, qint64 Offset)
{
    for (qint64 at = 0; at < N; at += kPiece) {
        const int n = static_cast<int>(std::min(kPiece, N - at));
        if (const int rc = FFile->pMethods->xRead(FFile, Bytes + at, n, Offset + at); rc != SQLITE_OK)
            return Failed(rc);
    }
    return SQLITE_OK;
}

int TCommitRecordFile::Remove()
{
    int rc = FFile ? FFile->pMethods->xTruncate(FFile, 0) : SQLITE_OK;
    if (rc != SQLITE_OK)
        rc = Failed(rc);
    const QByteArray path = FPath;
    sqlite3_vfs* vfs = FVfs;
    Close();
    if (rc == SQLITE_OK && vfs) {
        // The name may come back after a power cut: empty, or whole with both
        // files holding its mark, it leaves nothing to do.
        rc = vfs->xDelete(vfs, path.constData(), 0);
        if (rc == SQLITE_IOERR_DELETE_NOENT)
            rc = SQLITE_OK;
    }
    return rc;
}

void TCommitRecordFile::Close()
{
    if (FFile) {
        if (FFile->pMethods)
            FFile->pMethods->xClose(FFile);
        sqlite3_free(FFile);
        FFile = nullptr;
    }
}

QStringList TCommitRecordWatch::Present(const QString& Folder)
{
    struct stat st{};
    if (::stat(QFile::encodeName(Folder).constData(), &st) != 0) {
        FKnown = false;
        return {};
    }
    // A change within the same tick of the file system's clock leaves the
    // time as it was: a time this recent is no proof of no change.
    constexpr qint64 kTickMs = 2000;
    const qint64 changedMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    const bool recent = QDateTime::currentMSecsSinceEpoch() - changedMs < kTickMs;
    if (FKnown && !recent && Folder == FFolder && st.st_mtim.tv_sec == FTime.tv_sec && st.st_mtim.tv_nsec == FTime.tv_nsec)
        return FNames;
    FNames = QDir(Folder).entryList({QStringLiteral("*") + kNamePart + QStringLiteral("*")}, QDir::Files | QDir::Hidden);
    FFolder = Folder;
    FTime = st.st_mtim;
    FKnown = true;
    return FNames;
}

QStringList TCommitRecordWatch::List(const QString& Folder)
{
    // Read before the listing: a change after it shows as a time that moved,
    // or goes unseen until the next List(), as a change in the same tick
    // would anyway.
    struct stat st{};
    const bool timed = ::stat(QFile::encodeName(Folder).constData(), &st) == 0;
    FNames = QDir(Folder).entryList({QStringLiteral("*") + kNamePart + QStringLiteral("*")}, QDir::Files | QDir::Hidden);
    FFolder = Folder;
    FTime = st.st_mtim;
    FKnown = timed;
    return FNames;
}

int TSideConnection::Open(const QString& First, const QString& Second, const QByteArray& SecondSchema, int BusyMs)
{
    Close();
    FState = std::make_unique<TStandinState>();
    int rc = sqlite3_open_v2(QFile::encodeName(First).constData(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(FDb, 1);
        sqlite3_busy_timeout(FDb, BusyMs);
        RegisterStandinFunctions(FDb, FState.get());
        // A check of a table reads values as the engine wrote them; the rows
        // put back were whole rows of a state that passed its checks.
        rc = Exec("PRAGMA main.synchronous=FULL; PRAGMA ignore_check_constraints=1");
    }
    if (rc == SQLITE_OK && !Second.isEmpty()) {
        TNativeStatement attach(FDb, "ATTACH DATABASE ?1 AS " + QuotedName(SecondSchema));
        const QByteArray path = QFile::encodeName(Second);
        sqlite3_bind_text(attach.Get(), 1, path.constData(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
        rc = attach.Rc() != SQLITE_OK ? attach.Rc() : attach.Run();
        if (rc == SQLITE_OK)
            rc = Exec("PRAGMA " + QuotedName(SecondSchema) + ".synchronous=FULL");
    }
    if (rc != SQLITE_OK)
        Close();
    return rc;
}

void TSideConnection::Close()
{
    if (FDb) {
        sqlite3_close_v2(FDb);
        FDb = nullptr;
    }
}

int TSideConnection::Exec(const QByteArray& Sql)
{
    return sqlite3_exec(FDb, Sql.constData(), nullptr, nullptr, nullptr);
}

int SettleLog(sqlite3* Db, const QByteArray& Schema)
{
    int version = 0;
    {
        TNativeStatement read(Db, "PRAGMA " + QuotedName(Schema) + ".user_version");
        if (read.Rc() != SQLITE_OK)
            return read.Rc();
        if (const int rc = sqlite3_step(read.Get()); rc != SQLITE_ROW)
            return rc;
        version = sqlite3_column_int(read.Get(), 0);
    }
    TNativeStatement write(Db, "PRAGMA " + QuotedName(Schema) + ".user_version = " + QByteArray::number(version));
    return write.Rc() != SQLITE_OK ? write.Rc() : write.Run();
}

bool HoldsCommitMark(sqlite3* Db, const QByteArray& Schema, const QByteArray& Mark, int& Rc)
{
    // A file without the marks' table holds no mark; whether it has one is
    // read from its schema, so that a mark that cannot be read is never
    // taken for none.
    {
        TNativeStatement table(Db, "SELECT 1 FROM " + QuotedName(Schema) + ".sqlite_master WHERE name = 'KVX_META'");
        if ((Rc = table.Rc()) != SQLITE_OK)
            return false;
        const int step = sqlite3_step(table.Get());
        if (step == SQLITE_DONE) {
            Rc = SQLITE_OK;
            return false;
        }
        if (step != SQLITE_ROW) {
            Rc = step;
            return false;
        }
    }
    TNativeStatement q(Db, "SELECT 1 FROM " + QuotedName(Schema) + ".KVX_META WHERE OBJECT = '' AND KIND = 'COMMIT' AND NAME = ?1");
    if ((Rc = q.Rc()) != SQLITE_OK)
        return false;
    sqlite3_bind_text(q.Get(), 1, Mark.constData(), static_cast<int>(Mark.size()), SQLITE_TRANSIENT);
    const int step = sqlite3_step(q.Get());
    Rc = step == SQLITE_ROW || step == SQLITE_DONE ? SQLITE_OK : step;
    return step == SQLITE_ROW;
}

QByteArray KeptMarks(const QStringList& Names, const QByteArray& Own)
{
    QByteArray kept = ',' + Own + ',';
    for (const QString& name : Names)
        if (const QByteArray mark = MarkOfRecordName(name); !mark.isEmpty())
            kept += mark + ',';
    return kept;
}

namespace {

// The files of a record on a side connection, as a session has them: the
// company's as schema main (its views name that schema), the common file
// attached as KOVARA; a file that no longer exists is left out (it holds no
// mark, and nothing of it is to settle). The company's file is the one the
// record's name carries.
struct TRecordFiles {
    TSideConnection Side;
    QString Company;
    bool HasCompany = false, HasCommon = false;

    int Open(const QString& Folder, const QString& Name, int WaitMs)
    {
        Company = QDir(Folder).filePath(CompanyOfRecordName(Name));
        const QString common = QDir(Folder).filePath(kCommonFileName);
        HasCompany = QFileInfo::exists(Company);
        HasCommon = QFileInfo::exists(common);
        if (!HasCompany && !HasCommon)
            return SQLITE_OK;
        return Side.Open(HasCompany ? Company : common, HasCompany && HasCommon ? common : QString(), "KOVARA", WaitMs);
    }
    // The schema of a file the record names; empty for one that is gone.
    QByteArray SchemaOf(const QString& File) const
    {
        if (File == kCommonFileName)
            return HasCommon ? QByteArray(HasCompany ? "KOVARA" : "main") : QByteArray();
        return HasCompany && File == QFileInfo(Company).fileName() ? QByteArray("main") : QByteArray();
    }
    // Whether the file of Schema holds the mark (a file that is gone does not).
    bool Holds(const QByteArray& Schema, const QByteArray& Mark, int& Rc)
    {
        Rc = SQLITE_OK;
        return !Schema.isEmpty() && HoldsCommitMark(Side.Db(), Schema, Mark, Rc);
    }
    // Settles the log of each file, in a transaction of its own: what the
    // decider holds is final from then on.
    int Settle()
    {
        int rc = Side.Exec("BEGIN IMMEDIATE");
        for (const char* schema : {"main", "KOVARA"})
            if (rc == SQLITE_OK && (qstrcmp(schema, "main") == 0 || (HasCompany && HasCommon)))
                rc = SettleLog(Side.Db(), schema);
        if (rc == SQLITE_OK)
            rc = Side.Exec("COMMIT");
        if (rc != SQLITE_OK)
            Side.Exec("ROLLBACK");
        return rc;
    }
};

} // namespace

QString CompanyOfRecordName(const QString& Name)
{
    const qsizetype at = Name.lastIndexOf(kNamePart);
    return at < 0 ? QString() : Name.left(at) + QStringLiteral(".sqlite");
}

// Read without the files' write locks: the caller holds one of them, so that
// no owner is writing the record meanwhile.
bool CommitRecordSettled(const QString& Folder, const QString& Name)
{
    TCommitRecordFile file;
    const QString path = QDir(Folder).filePath(Name);
    int rc = file.Open(path);
    if (rc == SQLITE_CANTOPEN && !QFileInfo::exists(path))
        return true;   // gone
    if (rc != SQLITE_OK)
        return false;
    TCommitRecordReader reader(file);
    bool whole = false;
    if (reader.Open(whole) != SQLITE_OK)
        return false;
    if (!whole)
        return true;   // never whole: its COMMIT never began
    const TCommitRecord* record = &reader.Head();
    TRecordFiles files;
    if (files.Open(Folder, Name, 0) != SQLITE_OK || !files.Side.Db())
        return false;
    const QByteArray decider = files.SchemaOf(record->Decider), other = files.SchemaOf(record->Other);
    if (decider.isEmpty() || other.isEmpty())
        return false;
    int rcDecider = SQLITE_OK, rcOther = SQLITE_OK;
    const bool decided = files.Holds(decider, record->Mark, rcDecider);
    const bool followed = files.Holds(other, record->Mark, rcOther);
    return rcDecider == SQLITE_OK && rcOther == SQLITE_OK && decided && followed;
}

TResolution ResolveCommitRecord(const QString& Folder, const QString& Name, int WaitMs)
{
    TResolution result;
    const auto fail = [&](int rc, int error = 0) {
        result.Outcome = (rc & 0xFF) == SQLITE_BUSY ? TResolution::Busy : TResolution::Failed;
        result.Rc = rc;
        result.Errno = error;
        return result;
    };
    const auto done = [&](bool known, bool committed) {
        result.Outcome = TResolution::Done;
        result.Known = known;
        result.Committed = committed;
        return result;
    };
    TCommitRecordFile file;
    const QString path = QDir(Folder).filePath(Name);
    int rc = file.Open(path);
    if (rc == SQLITE_CANTOPEN && !QFileInfo::exists(path))
        return done(false, false);   // settled by another
    if (rc != SQLITE_OK)
        return fail(rc, file.Errno());
    TRecordFiles files;
    if ((rc = files.Open(Folder, Name, WaitMs)) != SQLITE_OK)
        return fail(rc, files.Side.Db() ? sqlite3_system_errno(files.Side.Db()) : 0);
    sqlite3* db = files.Side.Db();
    // First the logs, in a commit of their own: once the decider's is
    // settled, its mark stands whatever happens after. Then the record is
    // read under both write locks: no owner is writing it then, and another
    // may have settled it meanwhile (and emptied it).
    if (db && ((rc = files.Settle()) != SQLITE_OK || (rc = files.Side.Exec("BEGIN IMMEDIATE")) != SQLITE_OK))
        return fail(rc, sqlite3_system_errno(db));
    TCommitRecordReader reader(file);
    bool whole = false;
    qint64 size = 0;
    rc = file.Size(size);
    if (rc == SQLITE_OK)
        rc = reader.Open(whole);
    const TCommitRecord* record = whole ? &reader.Head() : nullptr;
    bool committed = false;
    if (record && db) {
        int rcDecider = SQLITE_OK, rcOther = SQLITE_OK;
        const QByteArray other = files.SchemaOf(record->Other);
        committed = files.Holds(files.SchemaOf(record->Decider), record->Mark, rcDecider);
        const bool followed = files.Holds(other, record->Mark, rcOther);
        rc = rcDecider != SQLITE_OK ? rcDecider : rcOther;
        if (rc == SQLITE_OK && !other.isEmpty() && committed != followed)
            rc = Replay(db, other, reader, committed);
    }
    if (db && rc == SQLITE_OK)
        rc = files.Side.Exec("COMMIT");
    if (rc != SQLITE_OK) {
        const int error = db ? sqlite3_system_errno(db) : file.Errno();
        if (db)
            files.Side.Exec("ROLLBACK");
        return fail(rc, error);
    }
    // One that is not whole was never synced: its COMMIT never began. An
    // empty one was made and never written, or emptied by another that
    // settled it: what the decider holds is not known here.
    rc = file.Remove();
    return rc == SQLITE_OK ? done(record || size > 0, committed) : fail(rc, file.Errno());
}

} // namespace kvx::standin
