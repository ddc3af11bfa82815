/*
 * Checks and removes document locks, which are LOCKEDDATAMAS rows found by module number, program
 * number and a key text. FormLockKeyText builds that key from the form's log keys for both the
 * check and the removal, so a lock is found again only while those keys are unchanged. The check
 * also sets or clears the lock mark in the form's caption. TTableRowWriter separately writes a
 * single table row: open, set the fields, then post.
 */
#include "forms/document_lock.h"

#include "core/basis_class.h"
#include "core/message_texts.h"
#include "core/module_table.h"
#include "core/routine_helpers.h"
#include "core/sql_dialect.h"
#include "database/transaction_guard.h"
#include "database/xquery.h"
#include "forms/basis_kvx_form.h"

namespace kvx {

namespace {

constexpr int kLockText = 6199;

QString Num(std::int64_t V) { return QString::number(V); }

} // namespace

TTableRowWriter::TTableRowWriter(const QString& Table, const QString& Sequence, const QString& Key, const QString& Select)
    : FQuery(std::make_unique<TXQuery>(nullptr, true))
{
    FQuery->SetRightChecking(false);
    FQuery->SetGetLastRecordId(true);
    FQuery->SetTableName(Table);
    FQuery->SetSequenceName(Sequence);
    FQuery->SetMasterFields({Key});
    FQuery->SetSQLText(Select);
    FQuery->Open();
    // When Select finds no row, the writer starts a new one at once. Otherwise it stays on the
    // first row found.
    if (FQuery->Eof())
        FQuery->Insert();
}

TTableRowWriter::~TTableRowWriter() = default;

void TTableRowWriter::Set(const char* Field, const QVariant& Value)
{
    FQuery->FieldByName(QString::fromLatin1(Field))->SetValue(Value);
}

std::int32_t TTableRowWriter::Post()
{
    // The state is read first because posting ends insert mode. The result 0 means that an
    // existing row was written.
    const bool inserting = FQuery->State() == TDataSetState::dsInsert;
    FQuery->Post();
    return inserting ? FQuery->LastRecordId() : 0;
}

QString FormLockKeyText(TBasisKvxForm& Form)
{
    const QStringList keys = Form.GetLogKeyData();
    return JoinLogKeyData(keys, static_cast<int>(keys.size()) - 1);
}

// True means that the document is free or locked by the current user. An empty key counts as free
// without a query.
bool CheckLockBtnEnable(TBasisKvxForm& Form)
{
    const QString key = FormLockKeyText(Form);
    if (key.isEmpty()) {
        ChangeCaptionForLock(Form, false);
        return true;
    }
    TBasisClass& s = RequireSession(QStringLiteral("CheckLockBtnEnable"));
    TXQuery q(nullptr);
    if (!q.RecSQL(QStringLiteral("SELECT USERID FROM LOCKEDDATAMAS WHERE MODUL_NO=") + Num(s.Kovara_Modul())
                  + QStringLiteral(" AND PROGRAM_NO=") + Num(s.Kovara_Program()) + QStringLiteral(" AND KEYDATA=")
                  + SQLQuotedStr(key))) {
        ChangeCaptionForLock(Form, false);
        return true;
    }
    ChangeCaptionForLock(Form, true);
    return q.FieldByName(QStringLiteral("USERID"))->AsInteger() == s.Kovara_User();
}

void ChangeCaptionForLock(TBasisKvxForm& Form, bool pLocked)
{
    const QString lockText = TextOrDesign(kLockText, ModulNumber(TKovaraModul::kmKovara), "(Kilitli)");
    QString caption = Form.Caption();
    // The old mark goes first, so repeated calls never stack it: Order (Kilitli) locked again
    // keeps one mark.
    if (!lockText.isEmpty())
        caption.remove(u' ' + lockText, Qt::CaseInsensitive);
    if (pLocked)
        caption += u' ' + lockText;
    Form.SetCaption(caption);
}

void DeleteDocumentLock(std::int32_t ModulNo, std::int32_t ProgramNo, const QString& KeyData)
{
    const QString where = QStringLiteral(" WHERE MODUL_NO=") + Num(ModulNo) + QStringLiteral(" AND PROGRAM_NO=")
                          + Num(ProgramNo) + QStringLiteral(" AND KEYDATA=") + SQLQuotedStr(KeyData);
    TXQuery q(nullptr);
    q.SetRightChecking(false);
    TTransactionGuard tx(QueryConnection(q));
    // Detail rows go first, since they are found through the master row. One transaction keeps
    // both deletions together.
    q.Execute(QStringLiteral("DELETE FROM LOCKEDDATAYETKILILER WHERE LOCKEDDATAMAS_ID IN (SELECT INCKEYNO FROM LOCKEDDATAMAS")
              + where + u')');
    q.Execute(QStringLiteral("DELETE FROM LOCKEDDATAMAS") + where);
    tx.Commit();
}

void DeleteLockedDataInfo(TBasisKvxForm& Form)
{
    TBasisClass& s = RequireSession(QStringLiteral("DeleteLockedDataInfo"));
    DeleteDocumentLock(s.Kovara_Modul(), s.Kovara_Program(), FormLockKeyText(Form));
}

} // namespace kvx
