// The executor's statements: data changes (with identity checks, OUTPUT and
// T-SQL triggers), schema changes, assignments, SET options, transactions,
// procedures and dynamic T-SQL.
#include "platform/sqlengine/execute/executor.h"

#include "platform/sqlengine/storage/sqlite_columns.h"
#include "platform/sqlengine/storage/error_map.h"
#include "platform/sqlengine/common/error_catalogue.h"
#include "platform/sqlengine/execute/procedures.h"

#include <QScopeGuard>

#include <sqlite3.h>

namespace kvx::standin {

using dbclient_detail::TResult;

namespace {

// Carries out planned T-SQL statements on SQLite and gives their results and errors the shape a
// server would. RunDml is the centre: it checks the identity rules, steps the plan's SQLite parts,
// and for a table with triggers has temp tables record the changed rows before FireTriggers runs
// the trigger bodies in nested runners. AsOneStatement makes several steps succeed or fail
// together, so errors are thrown through it rather than returned. The session state, such as
// LastRowCount, TranCount and ProcedureDepth, is shared with nested runners, which is why it is
// set again or put back after they finish.
QString TableKey(const QString& schema, const QString& table) { return schema.toUpper() + u'.' + table.toUpper(); }

// PrepareCapture creates the tables under this name, and MoveKeys and FireTriggers find them only
// by building it again: kind "i", schema dbo and table Orders give kvx_capi_dbo_Orders. The three
// values go in with one arg() call, so a table name that itself holds %1 is not substituted again.
QString CaptureName(const char* kind, const QString& schema, const QString& table)
{
    return QStringLiteral("kvx_cap%1_%2_%3").arg(QLatin1String(kind), schema, table);
}

// Keeps the running scope's SCOPE_IDENTITY() slot across a nested batch.
class TScopeRestore {
public:
    TScopeRestore(IStandinSession& s, qint64* slot) : FS(s), FSlot(slot) {}
    // Runs on the way out of an exception too, so a nested batch that fails still hands the
    // session back to the caller's slot. The slot is only pointed to, not owned, and has to
    // outlive this object.
    ~TScopeRestore() { FS.SetScopeIdentity(FSlot); }
    TScopeRestore(const TScopeRestore&) = delete;
    TScopeRestore& operator=(const TScopeRestore&) = delete;

private:
    IStandinSession& FS;
    qint64* FSlot;
};

// What a stored procedure sees of the session. The calls are passed straight on, except ExecTSql,
// which compiles its text and runs it in a nested runner. It holds only a reference, so it has to
// be gone before the session is.
class TProcedureHost final : public IProcedureHost {
public:
    // nestLevel: the procedure's own; the text it runs is one deeper, as EXEC of a text in it is.
    TProcedureHost(IStandinSession& s, int nestLevel) : FS(s), FNestLevel(nestLevel) {}
    TStandinState& State() override { return FS.State(); }
    qint64 ExecNative(const QString& sql, const QVariantList& values) override { return FS.ExecNative(sql, values); }
    int TakeWriteLock(const QString& schema, qint64 timeoutMs) override { return FS.TakeWriteLock(schema, timeoutMs); }
    void ExecTSql(const QString& tsql) override
    {
        // The last argument is the flag other nested runners get from FDiscard. Here it is fixed
        // to true, and nothing is fetched from the runner, so result sets of the text do not reach
        // the procedure's caller from here.
        TBatchRunner nested(FS, FS.CompileBatch(tsql, false, {}), {}, true);
        nested.SetNestLevel(FNestLevel + 1);
        nested.Finish();
    }

private:
    IStandinSession& FS;
    int FNestLevel;
};

// NULL gives an empty string, so a NULL piece of EXEC's text or a NULL message adds nothing rather
// than failing. Reals keep 15 significant digits: 0.1 stays "0.1", while 1e15 comes out as
// "1e+15".
QString TextOf(const TValue& v)
{
    switch (v.K) {
    case TValue::Kind::Int: return QString::number(v.I);
    case TValue::Kind::Real: return QString::number(v.R, 'g', 15);
    case TValue::Kind::Text: return v.S;
    default: return {};
    }
}

// One placeholder of RAISERROR's message:
// %[flags][width][.precision][h|l|I64]type.
struct TFormatSpec {
    bool Left = false, Plus = false, Blank = false, Zero = false, Alternate = false;
    int Width = 0;
    int Precision = -1;   // none
    // The l prefix means 32 as well, the same as no prefix; only I64 lets a bigint through whole.
    int Bits = 32;        // h 16, I64 64
    QChar Type;
};

[[noreturn]] void RaiseInvalidFormat(const QString& placeholder)
{
    RaiseCatalogued(2787, {placeholder});
}

[[noreturn]] void RaiseArgumentTypeMismatch(size_t parameter)
{
    RaiseCatalogued(2786, {parameter});
}

// The integer a placeholder takes: d and i signed, o u x X the unsigned
// value of the argument's bits (a negative int is 4294967295 ... as in C).
QString FormatInteger(qint64 value, const TFormatSpec& f)
{
    const bool isSigned = f.Type == u'd' || f.Type == u'i';
    QString digits;
    QString sign;
    QString prefix;
    if (isSigned) {
        // Narrowing keeps the low bits only: %hd of 70000 prints 4464, and %hd of 40000 prints
        // -25536.
        const qint64 v = f.Bits == 16 ? static_cast<qint16>(value) : f.Bits == 32 ? static_cast<qint32>(value) : value;
        // The magnitude is taken after the cast to unsigned, because negating the smallest 64-bit
        // value as a signed number would overflow. The digits hold no sign, so zeros can be put in
        // front of them further down.
        digits = QString::number(v < 0 ? -static_cast<quint64>(v) : static_cast<quint64>(v));
        sign = v < 0 ? QStringLiteral("-") : f.Plus ? QStringLiteral("+") : f.Blank ? QStringLiteral(" ") : QString();
    } else {
        const quint64 v = f.Bits == 16 ? static_cast<quint16>(value) : f.Bits == 32 ? static_cast<quint32>(value) : static_cast<quint64>(value);
        const int base = f.Type == u'o' ? 8 : f.Type == u'u' ? 10 : 16;
        digits = QString::number(v, base);
        if (f.Type == u'X')
            digits = digits.toUpper();
        // The value 0 gets no prefix, as in C: %#x of 0 is "0", while %#x of 255 is "0xff".
        if (f.Alternate && v != 0)
            prefix = f.Type == u'o' ? QStringLiteral("0") : f.Type == u'x' ? QStringLiteral("0x") : f.Type == u'X' ? QStringLiteral("0X")
                                                                                                           : QString();
    }
    // An explicit precision of 0 prints the value 0 as no digits at all; a sign or the blank
    // padding may still appear.
    if (f.Precision == 0 && digits == u"0")
        digits.clear();
    // Precision is a least number of digits, not a limit: %.5d of 42 gives 00042, and %.1d of 42
    // stays 42.
    if (f.Precision > digits.size())
        digits = QString(f.Precision - digits.size(), u'0') + digits;
    // The octal prefix only promises a leading zero, so it is dropped when the precision supplied
    // one: %#.4o of 8 gives 0010, not 00010.
    if (prefix == u"0" && digits.startsWith(u'0'))
        prefix.clear();
    const int body = static_cast<int>(sign.size() + prefix.size() + digits.size());
    // Zero padding goes between sign or prefix and digits: %06d of -42 has a body of 3 and gets
    // three zeros, giving -00042. A left-justified field or a given precision switches it off, and
    // FormatMessage then pads with blanks.
    if (f.Zero && !f.Left && f.Precision < 0 && f.Width > body)
        digits = QString(f.Width - body, u'0') + digits;
    return sign + prefix + digits;
}

// RAISERROR's message with its arguments put in as its placeholders say;
// a missing or NULL argument is "(null)". args[first] is the first substitution parameter.
QString FormatMessage(const QString& msg, const std::vector<TValue>& args, size_t first)
{
    QString out;
    size_t next = first;
    // Hands out the arguments in order and moves on only when there is one left. Past the end it
    // returns nullptr, which the callers below treat like NULL.
    const auto take = [&]() -> const TValue* { return next < args.size() ? &args[next++] : nullptr; };
    // Reads a width or precision, either written as digits or, for *, taken from the next
    // argument. A missing or NULL argument counts as 0, and so does an empty run of digits, so
    // "%.s" has precision 0. Anything but an integer for * is an error.
    const auto number = [&](qsizetype& j, int& into) {
        if (j < msg.size() && msg[j] == u'*') {
            ++j;
            const TValue* v = take();
            if (v && !v->IsNull() && v->K != TValue::Kind::Int)
                RaiseArgumentTypeMismatch(next);
            into = v && v->K == TValue::Kind::Int ? static_cast<int>(v->I) : 0;
            return;
        }
        into = 0;
        // The cap at 65536 on every digit keeps a long run of digits from overflowing the int.
        while (j < msg.size() && msg[j].isDigit())
            into = std::min(into * 10 + msg[j++].digitValue(), 1 << 16);
    };
    for (qsizetype i = 0; i < msg.size(); ++i) {
        if (msg[i] != u'%') {
            out += msg[i];
            continue;
        }
        qsizetype j = i + 1;
        if (j < msg.size() && msg[j] == u'%') {
            out += u'%';
            i = j;
            continue;
        }
        TFormatSpec f;
        // Flags come in any order and may repeat. A 0 met here is a flag, not the start of the
        // width, so %05d sets Zero and leaves 5 as the width.
        for (; j < msg.size(); ++j) {
            const QChar c = msg[j];
            if (c == u'-') f.Left = true;
            else if (c == u'+') f.Plus = true;
            else if (c == u' ') f.Blank = true;
            else if (c == u'0') f.Zero = true;
            else if (c == u'#') f.Alternate = true;
            else break;
        }
        number(j, f.Width);
        // Only * can bring a negative width; it means left-justify, as in C. With an argument of
        // -8, %*d acts as %-8d.
        if (f.Width < 0) {
            f.Left = true;
            f.Width = -f.Width;
        }
        if (j < msg.size() && msg[j] == u'.') {
            ++j;
            number(j, f.Precision);
            // A negative precision, again only possible through *, counts as none given, so it
            // neither cuts a string nor turns off zero padding.
            if (f.Precision < 0)
                f.Precision = -1;
        }
        if (j < msg.size() && (msg[j] == u'h' || msg[j] == u'l')) {
            f.Bits = msg[j] == u'h' ? 16 : 32;
            ++j;
        } else if (QStringView(msg).mid(j, 3) == u"I64") {
            f.Bits = 64;
            j += 3;
        }
        // The error quotes the placeholder from its % up to the character that does not fit, or to
        // the end of the message if that comes first: "%5q" is quoted whole, and a message ending
        // in "%5" quotes "%5".
        if (j >= msg.size() || !QStringLiteral("disuoxX").contains(msg[j]))
            RaiseInvalidFormat(msg.mid(i, std::min(j, msg.size() - 1) - i + 1));
        f.Type = msg[j];
        i = j;
        // The value is taken after any * arguments, so the order is width, precision, value: %*d
        // with 5 and 42 uses 5 as the width and prints 42 in it.
        const TValue* v = take();
        QString text;
        if (!v || v->IsNull()) {
            text = QStringLiteral("(null)");
        } else if (f.Type == u's') {
            if (v->K != TValue::Kind::Text)
                RaiseArgumentTypeMismatch(next);
            // For a string, precision is a limit: %.3s of "abcdef" gives "abc".
            text = f.Precision >= 0 ? v->S.left(f.Precision) : v->S;
        } else {
            if (v->K != TValue::Kind::Int)
                RaiseArgumentTypeMismatch(next);
            text = FormatInteger(v->I, f);
        }
        // The width applies to "(null)" as well. It is a minimum, so a longer text is left uncut.
        if (text.size() < f.Width)
            text = f.Left ? text.leftJustified(f.Width) : text.rightJustified(f.Width);
        out += text;
    }
    // A message is 2,047 characters at most: a longer one keeps 2,044 and an ellipsis.
    if (out.size() > 2047)
        out = out.left(2044) + QStringLiteral("...");
    return out;
}

// RAISERROR of a message number: the database has no messages of its own
// (sp_addmessage), so one of a user's numbers is missing as on a server
// without them (18054); the server's own messages are not known here.
[[noreturn]] void RaiseNumberedMessage(qint64 number, int severity, int state)
{
    // 50000 is the number a RAISERROR with its own text raises, so it cannot be asked for by
    // number. With these bounds 13000 to 49999 falls through to the refusal below, and 50001 up to
    // INT32_MAX to the missing user message.
    if (number < 13000 || number == 50000 || number > INT32_MAX)
        RaiseCatalogued(2732, {number});
    if (number < 50000)
        RefuseForm(QStringLiteral("RAISERROR of a system message number"));
    RaiseCatalogued(18054, {number, severity, state});
}

} // namespace

// Runs the body inside a statement the session can undo. ReleaseStatement stands inside the try,
// so a failure to release is rolled back like a failure of the body. The caller gets the first
// exception, even if the rollback fails as well.
void AsOneStatement(IStandinSession& s, const std::function<void()>& body)
{
    s.OpenStatement();
    try {
        body();
        s.ReleaseStatement();
    } catch (...) {
        try {
            s.RollbackStatement();
        } catch (...) {
            // The statement's own failure is the one to report.
        }
        throw;
    }
}

// Pass false only where a single SQLite statement does all the work, since SQLite undoes that one
// itself when it fails. Any second step would otherwise stay half done.
void TBatchRunner::AsOneStatement(bool needed, const std::function<void()>& body)
{
    if (needed)
        standin::AsOneStatement(S, body);
    else
        body();
}

// Wraps an insert with the bookkeeping of identity values. generatesIdentity is true only when the
// table has an identity and the statement gives no value for it; an explicit value and a table
// without identity both come in as false.
void TBatchRunner::AsInsert(const QString& schema, const QString& table, bool generatesIdentity, const std::function<void()>& body)
{
    // An insert into a table without identity leaves @@IDENTITY NULL; a
    // trigger's inserts leave the firing statement's value alone.
    if (S.TriggerDepth() == 0)
        S.State().LastIdentity = kNoIdentity;
    if (generatesIdentity)
        S.AdoptLeftIdentities(schema);
    try {
        body();
        if (!generatesIdentity)
            S.IdentityGiven(schema, table);
    } catch (const EDBClientError& e) {
        // A row that failed its constraints had taken its identity value already.
        const int native = e.Errors().isEmpty() ? 0 : e.Errors().first().NativeError;
        // These are the duplicate key (2627, 2601), the broken CHECK or foreign key (547) and the
        // NULL in a NOT NULL column (515). After another error the identity is not counted as
        // used.
        if (generatesIdentity && (native == 2627 || native == 2601 || native == 547 || native == 515))
            S.IdentityUsedByFailure(schema, table);
        throw;
    }
}

// Runs before a row is touched. Without SET IDENTITY_INSERT ON for this table an explicit identity
// value is an error; with it ON, a column list and an explicit value are both required, and the
// missing list is reported first.
void TBatchRunner::CheckIdentityInsert(const TPlan& plan)
{
    if (!plan.Target.Insert || !plan.Target.HasIdentity)
        return;
    const QString& on = S.State().IdentityInsertTable;
    // The setting names one table at a time, or is empty. The comparison is with the upper-case
    // key, so dbo.Orders and DBO.orders both become DBO.ORDERS and match.
    const bool allowed = !on.isEmpty() && on == TableKey(plan.Target.Schema, plan.Target.Table);
    if (allowed && !plan.Target.ColumnList)
        RaiseIdentityNeedsColumnList(plan.Target.Table);
    if (plan.Target.ExplicitIdentity && !allowed)
        RaiseCatalogued(544, {plan.Target.Table});
    if (allowed && !plan.Target.ExplicitIdentity)
        RaiseCatalogued(545, {plan.Target.Table});
}

// Steps the plan's parts in order and adds their counts to changes, which the caller has to set to
// 0 first. Undoing earlier parts when a later one fails is left to the AsOneStatement around it.
void TBatchRunner::RunParts(const TStatement& st, const TPlan& plan, qint64& changes)
{
    for (size_t p = 0; p < plan.Parts.size(); ++p) {
        const TSqlPart& part = plan.Parts[p];
        sqlite3_stmt* stmt = S.Prepared(part);
        // The statement comes from the session and is not finalized here, so it is reset on each
        // way out, exceptions included; left in mid-step it would stay active.
        const TResetOnExit reset(stmt);
        Bind(stmt, part, st);
        const bool rows = part.Returns;
        int rc;
        while ((rc = S.Step(stmt)) == SQLITE_ROW) {
            if (rows && !plan.OutputInto.Sql.isEmpty()) {
                InsertOutputRow(plan, stmt);
                continue;
            }
            // Rows nobody wants are still stepped over: the loop has to reach SQLITE_DONE for the
            // part to be complete and for a late error to show.
            if (!rows || plan.Columns.empty())
                continue;
            QVariantList row;
            for (int i = 0; i < FTypes.size(); ++i)
                row << ColumnValue(stmt, i);
            // Rows are held back instead of being streamed, so a failure of a later row, part or
            // trigger comes out before the caller has seen any of them.
            FBuffered.push_back(std::move(row));
        }
        if (rc != SQLITE_DONE) {
            EDBClientError e = S.Error(rc);
            const int native = e.Errors().isEmpty() ? 0 : e.Errors().first().NativeError;
            // Set only for a failed step of the statement's own parts. RunDml reads it to tell a
            // collision here from the same error raised by a trigger or an OUTPUT ... INTO table.
            FOwnRowsCollided = native == 2627 || native == 2601;
            throw e;
        }
        // sqlite3_changes64 keeps the count of the last INSERT, UPDATE or DELETE, so asking after
        // a reading part would add an earlier statement's count a second time.
        if (!sqlite3_stmt_readonly(stmt))   // a part that only reads changes nothing
            changes += sqlite3_changes64(S.Db());
    }
}

// Returns true when the caller has a result to take, either the OUTPUT rows or the row count, and
// false when SET NOCOUNT ON hides the count. Inserts go through AsInsert; an UPDATE that writes a
// key gets a second way of running if its rows collide.
bool TBatchRunner::RunDml(const TStatement& st, const TPlan& plan, TResult& header)
{
    CheckIdentityInsert(plan);
    qint64 changes = 0;
    FBuffered.clear();
    const QList<TDBFieldDef> fields = plan.Columns.empty() ? QList<TDBFieldDef>() : FieldsOf(plan);
    SetColumnTypes(plan, fields);
    const auto run = [&] {
        // One SQLite statement is undone by SQLite itself; several, a trigger
        // or the rows OUTPUT ... INTO writes elsewhere are undone together.
        AsOneStatement(plan.Parts.size() > 1 || plan.Target.HasTriggers || !plan.OutputInto.Sql.isEmpty(), [&] {
            // The capture tables have to be there and empty before the first row changes, and the
            // triggers run after the last part. Both happen inside the same undo, so an error in a
            // trigger takes the statement's rows back as well.
            if (plan.Target.HasTriggers)
                PrepareCapture(plan);
            RunParts(st, plan, changes);
            if (plan.Target.HasTriggers)
                FireTriggers(plan, changes);
        });
    };
    if (plan.Target.Insert) {
        AsInsert(plan.Target.Schema, plan.Target.Table, plan.Target.HasIdentity && !plan.Target.ExplicitIdentity, run);
    } else if (!plan.Target.WritesKey) {
        run();
    } else {
        // SQLite checks uniqueness row by row, T-SQL at the end of the statement. With keys 1 and
        // 2, SET k = k + 1 can collide when 1 becomes 2, although the final 2 and 3 are distinct.
        // The flag is cleared first because an error raised outside RunParts leaves it as it was.
        FOwnRowsCollided = false;
        try {
            run();
        } catch (const EDBClientError&) {
            // Only the statement's own SQLite statements colliding, not a
            // trigger's or an OUTPUT ... INTO table's. A key that a cascade
            // of a foreign key broke in another table is broken again by the
            // keys' move, and its error raised from there.
            if (!FOwnRowsCollided)
                throw;
            if (plan.KeyMove.empty())
                RefuseForm(QStringLiteral("OUTPUT of an UPDATE whose keys collide before the end of the statement"));
            // The failed attempt has been undone, but parts that ran before the collision had
            // already added to the count.
            changes = 0;
            MoveKeys(st, plan, changes);
        }
    }
    S.RowsChanged(plan.Target.Schema, plan.Target.Table, changes);
    // Set after the triggers have run, since their statements write the same LastRowCount.
    S.State().LastRowCount = changes;
    if (!plan.Columns.empty()) {
        header.HasColumns = true;
        header.Fields = fields;
        FBufferedActive = true;
        return true;
    }
    return Affected(changes, header);
}

// An UPDATE whose rows collided on the way runs again as its key-move parts
// (TPlan::KeyMove), all of them one statement. CHECK constraints wait for
// the new values; foreign keys too, and are checked once those are in.
void TBatchRunner::MoveKeys(const TStatement& st, const TPlan& plan, qint64& changes)
{
    const QString schema = plan.Target.Schema;
    // The checks before and after the move are needed only when a foreign key touches this table.
    const bool foreignKeys = !ForeignKeyTouching(S.Catalog(), schema, plan.Target.Table).isEmpty();
    AsOneStatement(true, [&] {
        const auto pragma = [&](const char* name, bool on) {
            S.ExecNative(QStringLiteral("PRAGMA %1 = %2").arg(QLatin1String(name), on ? QStringLiteral("ON") : QStringLiteral("OFF")));
        };
        const auto off = qScopeGuard([&] {
            try {
                pragma("ignore_check_constraints", false);
                pragma("defer_foreign_keys", false);
                S.ExecNative(QStringLiteral("DROP TABLE IF EXISTS temp.kvx_rekey; DROP TABLE IF EXISTS temp.kvx_rekey_old"));
            } catch (const EDBClientError&) {
                // The statement's own outcome is the one to report.
            }
        });
        S.ExecNative(QStringLiteral("DROP TABLE IF EXISTS temp.kvx_rekey"));
        // Taken before a row moves, and handed to the check at the end together with the table's
        // state by then.
        const QStringList broken = foreignKeys ? ForeignKeyBreaks(S.Db(), schema) : QStringList();
        // The triggers see the rows as they were and as they end, not as moved aside.
        const QString inserted = QStringLiteral("temp.") + QuoteIdent(CaptureName("i", schema, plan.Target.Table));
        const QString deleted = QStringLiteral("temp.") + QuoteIdent(CaptureName("d", schema, plan.Target.Table));
        if (plan.Target.HasTriggers)
            PrepareCapture(plan);
        for (size_t p = 0; p < plan.KeyMove.size(); ++p) {
            const TSqlPart& part = plan.KeyMove[p];
            if (p == 1) {
                pragma("ignore_check_constraints", true);
                if (foreignKeys)
                    pragma("defer_foreign_keys", true);
            }
            sqlite3_stmt* stmt = S.Prepared(part);
            Bind(stmt, part, st);
            StepAll(stmt);
            // Say this part changes three rows: deleted now holds the old rows as rowids 1 to 3,
            // and inserted holds the values moved aside. The latter are cleared and 3 is
            // remembered. Parts that follow append the aside values to deleted from rowid 4, and
            // those are removed after the loop, leaving the old rows and the final ones.
            if (p == 1) {
                pragma("ignore_check_constraints", false);
                if (plan.Target.HasTriggers)
                    S.ExecNative(QStringLiteral("DELETE FROM ") + inserted + QStringLiteral("; CREATE TEMP TABLE kvx_rekey_old AS "
                                                                                              "SELECT max(rowid) AS r FROM ") + deleted);
            }
        }
        // This is the count of the last part that changed rows, not a sum, because the parts touch
        // the same rows again. It has to be read before the DELETE below replaces it.
        changes = sqlite3_changes64(S.Db());
        if (plan.Target.HasTriggers)
            S.ExecNative(QStringLiteral("DELETE FROM ") + deleted + QStringLiteral(" WHERE rowid > (SELECT r FROM temp.kvx_rekey_old); "
                                                                                     "DROP TABLE temp.kvx_rekey_old"));
        // While the keys are deferred SQLite does not stop at a broken reference, so it is looked
        // for here. Throwing inside the body undoes the whole move, and the triggers do not start
        // on rows that break a key.
        if (foreignKeys)
            if (const auto conflict = ForeignKeyBroken(S.Catalog(), schema, plan.Target.Table, broken, S.State(), QStringLiteral("UPDATE")))
                throw *conflict;
        if (plan.Target.HasTriggers)
            FireTriggers(plan, changes);
    });
}

// The count of rows a statement changed, as @@ROWCOUNT and (without SET NOCOUNT ON) as its result.
bool TBatchRunner::Affected(qint64 changes, TResult& header)
{
    S.State().LastRowCount = changes;
    // @@ROWCOUNT is already set by now: NOCOUNT hides the count from the client, not from the
    // batch.
    if (S.State().NoCount)
        return false;
    header.HasColumns = false;
    header.RowsAffected = changes;
    return true;
}

// OUTPUT ... INTO: the returned row goes to its table as SQLite holds it.
void TBatchRunner::InsertOutputRow(const TPlan& plan, sqlite3_stmt* row)
{
    sqlite3_stmt* into = S.Prepared(plan.OutputInto);
    const TResetOnExit reset(into);
    const std::vector<TSlot>& marks = plan.OutputInto.Slots;
    // Slot k names the column of the returned row that goes to parameter k + 1: slots 2 and 0 put
    // the third column first and the first column second. Binding the SQLite value directly keeps
    // its storage class, with no detour through TValue.
    for (size_t k = 0; k < marks.size(); ++k)
        if (marks[k].Index < sqlite3_column_count(row))
            sqlite3_bind_value(into, static_cast<int>(k) + 1, sqlite3_column_value(row, marks[k].Index));
    const int rc = S.Step(into);
    if (rc != SQLITE_DONE) {
        // The row that failed is an insert's, whatever statement output it.
        const QString verb = std::exchange(S.State().Verb, QStringLiteral("INSERT"));
        const EDBClientError e = S.Error(rc);
        // The verb is put back before the throw, so that whatever handles the error sees the outer
        // statement's again.
        S.State().Verb = verb;
        throw e;
    }
}

// Has SQLite record the changed rows itself: temp triggers on the table copy NEW and OLD rows into
// two temp tables. These are built once and reused, then emptied on each call, so the rows found
// afterwards are this statement's.
void TBatchRunner::PrepareCapture(const TPlan& plan)
{
    const QString schema = plan.Target.Schema, table = plan.Target.Table;
    const QString ins = CaptureName("i", schema, table), del = CaptureName("d", schema, table);
    // The schema epoch is part of the key, as in DBO.ORDERS@7. After a schema change the key is
    // not found and the tables are built again with the columns of that time.
    const QString key = TableKey(schema, table) + QStringLiteral("@%1").arg(S.SchemaEpoch());
    if (!S.State().CaptureReady.contains(key)) {
        const TTableInfo* info = S.Catalog().Find(TObjectRef{schema, table, table});
        QStringList news, olds;
        for (const TColumnInfo& c : info->Columns) {
            news << QStringLiteral("NEW.") + QuoteIdent(c.Name);
            olds << QStringLiteral("OLD.") + QuoteIdent(c.Name);
        }
        const QString source = QuoteIdent(schema) + u'.' + QuoteIdent(table);
        for (const QString& t : {ins, del}) {
            S.ExecNative(QStringLiteral("DROP TABLE IF EXISTS temp.") + QuoteIdent(t));
            // WHERE 0 copies the columns but no rows.
            S.ExecNative(QStringLiteral("CREATE TEMP TABLE ") + QuoteIdent(t) + QStringLiteral(" AS SELECT * FROM ") + source +
                         QStringLiteral(" WHERE 0"));
        }
        const auto trigger = [&](const char* name, const char* event, const QString& body) {
            const QString tn = QuoteIdent(QStringLiteral("kvx_trg%1_%2_%3").arg(QLatin1String(name), schema, table));
            S.ExecNative(QStringLiteral("DROP TRIGGER IF EXISTS temp.") + tn);
            S.ExecNative(QStringLiteral("CREATE TEMP TRIGGER ") + tn + QStringLiteral(" AFTER ") + QLatin1String(event) +
                         QStringLiteral(" ON ") + source + QStringLiteral(" BEGIN ") + body + QStringLiteral(" END"));
        };
        // The table name stands without "temp." because SQLite does not allow a qualified name as
        // the target of an INSERT inside a trigger.
        const QString toIns = QStringLiteral("INSERT INTO ") + QuoteIdent(ins) + QStringLiteral(" SELECT ") + news.join(u',') + u';';
        const QString toDel = QStringLiteral("INSERT INTO ") + QuoteIdent(del) + QStringLiteral(" SELECT ") + olds.join(u',') + u';';
        trigger("i", "INSERT", toIns);
        // An update fills both tables, the new row into one and the old row into the other; the
        // insert and delete triggers fill one each.
        trigger("u", "UPDATE", toIns + toDel);
        trigger("d", "DELETE", toDel);
        // Noted only after all the objects exist, so a failure halfway does not leave the table
        // marked as ready.
        S.State().CaptureReady.insert(key);
    }
    S.ExecNative(QStringLiteral("DELETE FROM temp.") + QuoteIdent(ins));
    S.ExecNative(QStringLiteral("DELETE FROM temp.") + QuoteIdent(del));
}

// Runs the table's triggers one after another once the rows are in place. A statement that changed
// no rows fires them too, with empty inserted and deleted tables, as T-SQL does.
void TBatchRunner::FireTriggers(const TPlan& plan, qint64 changes)
{
    const TTableInfo* info = S.Catalog().Find(TObjectRef{plan.Target.Schema, plan.Target.Table, plan.Target.Table});
    if (!info)
        return;
    // A copy, so the loop does not depend on the catalogue staying unchanged while trigger bodies
    // run.
    const std::vector<TTriggerInfo> triggers = info->Triggers;
    for (const TTriggerInfo& t : triggers) {
        if (!((plan.Target.Insert && t.OnInsert) || (plan.Target.Update && t.OnUpdate) || (plan.Target.Delete && t.OnDelete)))
            continue;
        // The depth is part of the snapshot names, so a trigger fired from a trigger writes
        // kvx_inserted_2 while the outer one can still read kvx_inserted_1. The 33rd level raises
        // 217.
        const int depth = S.TriggerDepth() + 1;
        if (depth > 32)
            RaiseCatalogued(217);
        // The rows of this statement, kept apart from what the trigger itself writes.
        const QString ins = QStringLiteral("kvx_inserted_%1").arg(depth), del = QStringLiteral("kvx_deleted_%1").arg(depth);
        for (const auto& [snapshot, capture] : {std::pair{ins, "i"}, std::pair{del, "d"}}) {
            S.ExecNative(QStringLiteral("DROP TABLE IF EXISTS temp.") + QuoteIdent(snapshot));
            S.ExecNative(QStringLiteral("CREATE TEMP TABLE ") + QuoteIdent(snapshot) + QStringLiteral(" AS SELECT * FROM temp.") +
                         QuoteIdent(CaptureName(capture, plan.Target.Schema, plan.Target.Table)));
        }
        TCompiledBatchPtr body = S.TriggerBody(t.Definition, depth);
        TScopeRestore restore(S, &FScopeIdentity);
        S.SetTriggerDepth(depth);
        // The statement that fires a trigger is a transaction of its own even without BEGIN TRAN.
        TStandinState& state = S.State();
        // Within the body the count is at least 1 at the start, so a ROLLBACK there has something
        // to end and shows up as a count of 0 afterwards.
        const bool implicitTran = state.TranCount == 0;
        if (implicitTran) {
            state.TranCount = 1;
            state.Doomed = false;
        }
        // Called on success and on failure alike. The count goes back to 0 only if it was made up
        // here and is still 1; a caller's own transaction is left alone.
        const auto leave = [&] {
            S.SetTriggerDepth(depth - 1);
            if (implicitTran && state.TranCount == 1) {
                state.TranCount = 0;   // the statement's own savepoint undoes it, doomed or not
                state.Doomed = false;
            }
        };
        try {
            TBatchRunner runner(S, body, {}, FDiscard);
            runner.SetTriggerContext(plan.Target.Schema, plan.Target.Table, ins, del, changes, plan.Target.UpdatedColumns);
            runner.SetNestLevel(FNestLevel + 1);
            runner.SetScopeName(QStringLiteral("dbo.") + t.Name);
            // Its result sets reach the caller; its row counts do not
            // stand for the statement's.
            TResult h;
            // The loop takes the body to its end. Rows are copied out because the runner goes away
            // with this scope, while the caller reads them later from FTriggerResults.
            while (runner.NextResult(h)) {
                if (h.HasColumns) {
                    TBufferedResult r{h, {}};
                    for (QVariantList row; runner.FetchRow(row);)
                        r.Rows.push_back(row);
                    FTriggerResults.push_back(std::move(r));
                }
                h = TResult();
            }
        } catch (...) {
            leave();
            throw;
        }
        // Has to be read before leave(), which itself sets a made-up count to 0 and would make a
        // normal end look like a rollback. A trigger that ended the transaction fails the
        // statement with 3609.
        const bool ended = state.TranCount == 0;
        leave();
        if (ended)
            RaiseCatalogued(3609);
    }
}

// Relies on the plan holding the CREATE as its first part and the INSERT as its second. Both run
// as one undoable statement, so a failure while copying rows leaves no empty table behind.
bool TBatchRunner::RunSelectInto(const TStatement& st, const TPlan& plan, TResult& header)
{
    qint64 changes = 0;
    AsOneStatement(true, [&] {
        const TSqlPart& create = plan.Parts[0];
        sqlite3_stmt* stmt = S.Prepared(create);
        StepAll(stmt);
        for (const TMetaChange& m : plan.Meta)   // an identity the new table keeps
            S.Catalog().PutMeta(m.Schema, m.Object, m.Kind, m.Name, m.Value);
        S.SchemaChanged();
        // The INSERT names the new table: prepared now that it exists.
        const TSqlPart& insert = plan.Parts[1];
        sqlite3_stmt* fill = nullptr;
        if (sqlite3_prepare_v2(S.Db(), insert.Sql.constData(), static_cast<int>(insert.Sql.size()), &fill, nullptr) != SQLITE_OK) {
            // The error is read before finalizing, which can replace the connection's last error.
            // Finalizing a null statement does nothing, so the call is fine after a failed
            // prepare.
            const EDBClientError e = S.Error(sqlite3_errcode(S.Db()));
            sqlite3_finalize(fill);
            throw e;
        }
        try {
            Bind(fill, insert, st);
            StepAll(fill);
        } catch (...) {
            sqlite3_finalize(fill);
            throw;
        }
        sqlite3_finalize(fill);
        changes = sqlite3_changes64(S.Db());
        if (!plan.Meta.empty())
            S.IdentityGiven(plan.Target.Schema, plan.Target.Table);   // a counted identity goes on from the values copied
    });
    S.SchemaChanged();
    return Affected(changes, header);
}

namespace {

// A unique index or key made over rows that repeat its key: which key the
// plan's bookkeeping names for the SQLite index the part makes.
void RaiseDuplicateKeyFound(const TStatement& st, const TPlan& plan, const TSqlPart& part)
{
    // Returns without throwing when the part made no unique index or no bookkeeping entry matches;
    // RunDdl then passes on the error it already has.
    const QString sql = QString::fromUtf8(part.Sql);
    if (!sql.startsWith(QLatin1String("CREATE UNIQUE INDEX ")))
        return;
    for (const TMetaChange& m : plan.Meta) {
        // The index name is everything after the second bar, so a value of a|b|ix_1 gives ix_1.
        // The search includes the dot before the name and the ON after it, so ix_1 is not found in
        // an index called ix_10.
        const QString index = m.Value.section(u'|', 2);
        if (m.Drop || m.Kind != u"KEY" || index.isEmpty() || !sql.contains(u'.' + QuoteIdent(index) + QStringLiteral(" ON ")))
            continue;
        TDBErrors errors = CataloguedError(1505, {m.Object, m.Name})
                               .Errors();
        // In CREATE or ALTER TABLE the index stands for a constraint, so the general 1750 follows
        // the 1505; CREATE INDEX reports 1505 alone.
        if (st.Kind == TStmtKind::AlterTable || st.Kind == TStmtKind::CreateTable)
            errors << CataloguedError(1750)
                          .Errors();
        throw EDBClientError(errors);
    }
}

} // namespace

void TBatchRunner::RunDdl(const TStatement& st, const TPlan& plan)
{
    AsOneStatement(plan.Parts.size() > 1 || !plan.Meta.empty(), [&] {
        for (const TSqlPart& part : plan.Parts) {
            // Prepared one at a time, right before running: a part may name something the part
            // before it has just made, which SQLite could not compile earlier.
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(S.Db(), part.Sql.constData(), static_cast<int>(part.Sql.size()), &stmt, nullptr) != SQLITE_OK) {
                const EDBClientError e = S.Error(sqlite3_errcode(S.Db()));
                sqlite3_finalize(stmt);
                throw e;
            }
            try {
                Bind(stmt, part, st);
                StepAll(stmt);
            } catch (const EDBClientError&) {
                // Asked before finalizing, as that can change the connection's error code.
                const bool duplicate = sqlite3_extended_errcode(S.Db()) == SQLITE_CONSTRAINT_UNIQUE;
                sqlite3_finalize(stmt);
                if (duplicate)
                    RaiseDuplicateKeyFound(st, plan, part);
                throw;
            } catch (...) {
                sqlite3_finalize(stmt);
                throw;
            }
            sqlite3_finalize(stmt);
        }
        // The bookkeeping follows the parts inside the same undo, so an entry that fails to go in
        // takes the new or altered objects back with it.
        for (const TMetaChange& m : plan.Meta) {
            if (m.Drop)
                S.Catalog().DropMeta(m.Schema, m.Object, m.Kind, m.Name);
            else
                S.Catalog().PutMeta(m.Schema, m.Object, m.Kind, m.Name, m.Value);
        }
    });
    S.SchemaChanged();
    S.State().LastRowCount = 0;
}

// Covers both SET and SELECT @v = ... . The rows assign in turn, so the last one wins: values 5, 7
// and 9 leave 9 and a row count of 3. No rows leave the variables as they were, with a count of 0;
// a SET counts as 1.
void TBatchRunner::RunAssign(const TStatement& st, const TPlan& plan)
{
    const TSqlPart& part = plan.Parts[0];
    sqlite3_stmt* stmt = S.Prepared(part);
    const TResetOnExit reset(stmt);
    Bind(stmt, part, st);
    int rc;
    qint64 rows = 0;
    while ((rc = S.Step(stmt)) == SQLITE_ROW) {
        ++rows;
        for (size_t i = 0; i < plan.Variables.size(); ++i)
            FVariables[static_cast<size_t>(plan.Variables[i])] = ValueOf(sqlite3_column_value(stmt, static_cast<int>(i)));
    }
    if (rc != SQLITE_DONE)
        throw S.Error(rc);
    S.State().LastRowCount = st.Kind == TStmtKind::Select ? rows : 1;
}

// Handles EXEC of a text, sp_executesql and a named procedure. It returns false in all three
// cases, as EXEC has no row count of its own to report.
bool TBatchRunner::RunExec(const TStatement& st, const TPlan& plan, TResult& header)
{
    Q_UNUSED(header);
    const std::vector<TValue> values = EvaluateRow(st, plan);
    const TExec& exec = *st.Exec;
    if (!exec.Strings.empty()) {
        QString text;
        for (size_t i = 0; i < exec.Strings.size() && i < values.size(); ++i)
            text += TextOf(values[i]);
        auto nested = std::make_unique<TBatchRunner>(S, CompileNestedBatch(text, {}), TBoundParams{}, FDiscard);
        nested->SetNestLevel(FNestLevel + 1);
        // The text's runner is set up and kept here together with the transaction count from
        // before it; this method does not step it.
        FNested = std::move(nested);
        FNestedTranCount = S.State().TranCount;
        return false;
    }
    if (IsExecuteSql(exec.Procedure)) {
        RunExecuteSql(exec, plan, values);
        if (const int index = FindVariable(FBatch->Variables, exec.ReturnVariable); index >= 0)
            FVariables[static_cast<size_t>(index)] = TValue::Int(0);
        return false;
    }
    TExecCall call;
    call.Procedure = exec.Procedure.last();
    size_t v = 0;
    // An argument without a value has no entry among the evaluated values, so v moves on only for
    // those that have one. For 1, DEFAULT, 3 the values are 1 and 3, and the third argument reads
    // index 1.
    for (const TExecArg& a : exec.Args) {
        TProcArg arg;
        arg.Name = a.Name;
        if (a.Value) {
            arg.Value = VariantOfValue(values[v], plan.Columns[v].Type);
            arg.Type = plan.Columns[v].Type;
            ++v;
        }
        call.Args << arg;
    }
    TProcedureHost host(S, FNestLevel + 1);
    // The procedure is a scope of its own: its inserts leave the caller's SCOPE_IDENTITY().
    TScopeRestore restore(S, &FScopeIdentity);
    qint64 procedureScope = kNoIdentity;
    // The slot is a local, so the session may point at it only during this call; the restore above
    // moves it back on every way out.
    S.SetScopeIdentity(&procedureScope);
    ++S.State().ProcedureDepth;
    int returned = 0;
    try {
        returned = CallStoredProcedure(host, call);
    } catch (const EDBClientError& e) {
        // Lowered before the error is looked at and on all three ways out, since an uneven count
        // would stay with the session for later statements.
        --S.State().ProcedureDepth;
        // An error of the procedure itself is its own (ERROR_PROCEDURE()); an
        // unknown procedure's is the caller's.
        if (!S.State().ErrorLeftLevel && e.Errors().value(0).NativeError != 2812)
            S.State().ErrorProcedure = ProcedureErrorName(call.Procedure);
        throw;
    } catch (...) {
        --S.State().ProcedureDepth;
        throw;
    }
    --S.State().ProcedureDepth;
    if (!exec.ReturnVariable.isEmpty()) {
        const int index = FindVariable(FBatch->Variables, exec.ReturnVariable);
        // The int a procedure returns goes into the variable as an assignment converts it.
        if (index >= 0)
            FVariables[static_cast<size_t>(index)] = ConvertValue(TValue::Int(returned), TSqlType::Of(TSqlKind::Int),
                                                                  FBatch->Variables[static_cast<size_t>(index)].Type,
                                                                  TConvertMode::Assign, 0, {});
    }
    return false;
}

void TBatchRunner::RunRaiserror(const TStatement& st, const TPlan& plan)
{
    std::vector<TValue> v = EvaluateRow(st, plan);
    // The list is message or number, severity, state, then the substitution parameters from index
    // 3. Errors count from 1, so the first of those is reported as parameter 4.
    for (size_t i = 0; i < v.size() && i < plan.Columns.size(); ++i) {
        const TSqlType& type = plan.Columns[i].Type;
        if (st.Kind == TStmtKind::Raiserror && i >= 3 && (type.IsApprox() || type.IsTemporal()))
            RaiseCatalogued(2748, {ConversionTypeName(type), i + 1});
        if (!type.IsDecimalLike() || v[i].IsNull())
            continue;
        // Numbers, severities and states are whole numbers; a decimal is no
        // substitution parameter of a message.
        if (st.Kind == TStmtKind::Raiserror && i >= 3)
            RaiseCatalogued(2748, {type.Kind == TSqlKind::Decimal ? QStringLiteral("numeric") : type.Name(), i + 1});
        // A decimal severity such as 16.0 becomes 16 here, so the code below has to deal only with
        // integers and text. A NULL was skipped above and stays NULL.
        v[i] = ConvertValue(v[i], type, TSqlType::Of(TSqlKind::BigInt), TConvertMode::Cast, 0, {});
    }
    S.State().LastRowCount = 0;   // RAISERROR sets @@ROWCOUNT back, as PRINT does
    if (st.Kind == TStmtKind::Throw) {
        // Set before the first throw, so a THROW with wrong arguments aborts the batch as well.
        FForceBatchAbort = true;
        // THROW without arguments raises the caught error again, and is itself an error outside a
        // CATCH block.
        if (v.empty()) {
            if (!FCaught)
                RaiseCatalogued(10704);
            throw *FCaught;
        }
        // Text that is no number turns into 0 and is then refused by the check for 50000.
        const qint64 number = v[0].K == TValue::Kind::Int ? v[0].I : TextOf(v[0]).toLongLong();
        if (number < 50000)
            RaiseCatalogued(35100, {number});
        const int thrownState = v.size() > 2 ? static_cast<int>(v[2].K == TValue::Kind::Int ? v[2].I : TextOf(v[2]).toInt()) : 1;
        throw ServerError(static_cast<int>(number), QStringLiteral("42000"), v.size() > 1 ? TextOf(v[1]) : QString(), 16, thrownState);
    }
    if (v.size() < 3)
        RaiseSyntaxError(QStringLiteral(")"));
    FFromRaiserror = true;
    // Values out of range are moved to the nearest end: -5 acts as 0 and 99 as 25, which then
    // meets the checks for 18 and 20.
    const int severity = std::clamp(static_cast<int>(v[1].K == TValue::Kind::Int ? v[1].I : TextOf(v[1]).toInt()), 0, 25);
    const int state = static_cast<int>(v[2].K == TValue::Kind::Int ? v[2].I : TextOf(v[2]).toInt());
    // Above 18 only a member of sysadmin raises, and only WITH LOG; from 20
    // on the error ends the connection, which no connection here does.
    if (severity > 18 && !st.Target.contains(QStringLiteral("LOG")))
        RaiseCatalogued(2754);
    if (severity >= 20)
        RefuseForm(QStringLiteral("RAISERROR of severity 20 or above, which ends the connection"));
    // An integer in first place is a message number, anything else the text itself. The checks of
    // severity above come first for both.
    if (v[0].K == TValue::Kind::Int)
        RaiseNumberedMessage(v[0].I, severity, state);
    const QString text = FormatMessage(TextOf(v[0]), v, 3);
    // Up to 10 nothing is thrown, so the batch goes on and no CATCH block is entered. @@ERROR
    // changes only on request, through SETERROR. From 11 on the same text is thrown as error
    // 50000.
    if (severity <= 10) {
        AddMessage(st, text, 50000, severity, state);   // a message of information only
        if (st.Target.contains(QStringLiteral("SETERROR")))
            FErrorAfterStatement = 50000;
        return;
    }
    throw ServerError(50000, QStringLiteral("42000"), text, severity, state);
}

} // namespace kvx::standin
