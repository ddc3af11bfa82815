// Rows of a TXQuery: reading a row into the query's fields, positioning after
// an open, key search, moving, editing, insert and cancel.
#include "core/basis_class.h"
#include "core/kovara_warning.h"
#include "core/module_table.h"
#include "core/routine_helpers.h"
#include "core/thread_contexts.h"
#include "database/connection_params.h"
#include "database/db_texts.h"
#include "database/xquery.h"

namespace kvx {

namespace {

// Moves rows between the current result and the field buffer of a query, and keeps the record
// state in step. Navigation and key search end in NavigateData, which loads a row through
// CopyRowIn, CopyValueIn and SetFieldData and then saves a copy of it for Cancel. Loading and
// editing share SetFieldData; FInternalSetting tells them apart, so it must be true only while the
// code itself fills fields. Each load also saves the key values, which Refind uses to return to a
// row after a reopen.
const QString kTextRefMarker = QStringLiteral("__@@##__");

// The localized text a "__@@##__" cell refers to: "<module>,<number>" or a
// bare "<number>" of the current module; every "&" removed.
QString ResolveTextReference(const QString& Source)
{
    QString ref = Source;
    // The caller has checked that the text starts with the marker, so this cuts the front:
    // "__@@##__2,15" becomes "2,15", read below as module index 2 and text number 15.
    ref.remove(ref.indexOf(kTextRefMarker), kTextRefMarker.size());
    try {
        QString text;
        const qsizetype comma = ref.indexOf(u',');
        bool ok = false;
        if (comma >= 0) {
            // The number before the comma is an index into ModulNumbers, not the module's own
            // number, hence the range check before the lookup.
            const int module = ref.left(comma).trimmed().toInt(&ok);
            if (!ok || module < 0 || module >= static_cast<int>(ModulNumbers.size()))
                throw Exception(QStringLiteral("'%1' is not a valid module number").arg(ref.left(comma)));
            const int number = ref.mid(comma + 1).trimmed().toInt(&ok);
            if (!ok)
                throw InvalidIntegerError(ref.mid(comma + 1));
            text = DBModuleText(ModulNumbers[static_cast<size_t>(module)], number);
        } else {
            const int number = ref.trimmed().toInt(&ok);
            if (!ok)
                throw InvalidIntegerError(ref);
            text = DBMessageText(number);
        }
        return RemoveText(QStringLiteral("&"), text);
    } catch (const std::exception& e) {
        // Every std::exception from the block, including those thrown for bad numbers, leaves as
        // EKovaraWarning with the whole cell text, so the faulty reference can be found in the
        // data.
        const auto* kvxError = dynamic_cast<const Exception*>(&e);
        throw EKovaraWarning(QStringLiteral("Kovara veri tabanı - dil çevrim hatası \r\nResource id ") + Source
                             + QStringLiteral("\r\n") + QStringLiteral("Convert error ")
                             + (kvxError ? kvxError->Message() : QString::fromUtf8(e.what())));
    }
}

} // namespace

// ---- Values -------------------------------------------------------------------------------

QVariant TXQuery::EmptyValueOf(const TXField& Field) const
{
    const TFieldType t = Field.DataType();
    if (IsTextFieldType(t))
        return QString();
    // Numbers, dates and booleans start from a converted 0 rather than a null; types that match
    // neither test get an empty byte array.
    if (IsIntegerFieldType(t) || IsFloatFieldType(t) || IsDateFieldType(t) || t == ftBoolean)
        return ConvertToFieldValue(t, QVariant(0));
    return QByteArray();
}

// Turns one result cell into a field value. A text reference is resolved and stored at once,
// without passing through OnFieldExpression; other values go through that hook first and get their
// null default afterwards.
void TXQuery::CopyValueIn(TXField& Field, const QVariant& Source)
{
    const bool isText = Source.typeId() == QMetaType::QString;
    if (isText && Source.toString().startsWith(kTextRefMarker)) {
        SetFieldData(Field, ConvertToFieldValue(Field.DataType(), ResolveTextReference(Source.toString())));
        return;
    }
    QVariant v = Source;
    if (OnFieldExpression)
        OnFieldExpression(Field, v, true);
    // Tested after the hook, so the hook sees the null and may replace it. What is still null
    // becomes empty text for text and blob fields and 0 for the rest, so a loaded numeric field
    // doesn't show whether its cell was NULL.
    if (!v.isValid() || v.isNull()) {
        if (IsTextFieldType(Field.DataType()) || Field.IsBlob())
            v = QString();
        else
            v = QVariant(0);
    }
    SetFieldData(Field, ConvertToFieldValue(Field.DataType(), v));
}

// The single write path for field values. With FInternalSetting on it only stores; with it off it
// also flags the field as edited and moves the query to dsEdit unless it is inserting.
void TXQuery::SetFieldData(TXField& Field, const QVariant& Value)
{
    // Applies to loads as well, unlike the next test, which lets calculated fields be filled while
    // FInternalSetting is on.
    if (Field.ReadOnly() && IsExtraField(Field.FieldName()))
        return;
    if (CalculatedField(&Field) && !FInternalSetting)
        return;
    if (!GetDataFlag())
        return;
    if (!FInternalSetting) {
        SetFieldFlagValue(Field.Index(), true);
        if (RecStatus() != TDataSetState::dsInsert && RecStatus() != TDataSetState::dsEdit)
            SetRecStatus(TDataSetState::dsEdit);
    }
    const size_t i = static_cast<size_t>(Field.Index());
    if (Field.IsBlob()) {
        BlobMng().SetValue(Field.Index(), Value.toByteArray());
    } else {
        // Grows the buffer to the full field count, not just to this index, so later fields have
        // their slots too.
        if (i >= FCurBuf.size())
            FCurBuf.resize(static_cast<size_t>(FieldsCount()));
        FCurBuf[i] = Value;
    }
    if (!FInternalSetting && State() != TDataSetState::dsInsert)
        SetState(TDataSetState::dsEdit);
}

void TXQuery::ClearInternalData()
{
    std::fill(FFieldEditFlag.begin(), FFieldEditFlag.end(), false);
    FCurBuf.assign(static_cast<size_t>(FieldsCount()), QVariant());
    BlobMng().Clear();
    // The earlier value is restored rather than set to false, so a caller that is itself filling
    // fields keeps its mode.
    const bool wasSetting = FInternalSetting;
    FInternalSetting = true;
    for (int i = 0; i < FieldsCount(); ++i)
        SetFieldData(*Field(i), EmptyValueOf(*Field(i)));
    FInternalSetting = wasSetting;
    std::fill(FFieldEditFlag.begin(), FFieldEditFlag.end(), false);
    // The loop stored an empty value for each blob field it could write; this second clear drops
    // those entries again.
    BlobMng().Clear();
}

// ---- Reading rows -------------------------------------------------------------------------

void TXQuery::CopyRowIn(bool suppMoved)
{
    // Emptied first so that a field the new row doesn't supply can't keep the value of the row
    // before it.
    FCurBuf.assign(static_cast<size_t>(FieldsCount()), QVariant());
    BlobMng().Clear();
    const int mainCount = FSubComp->GetFieldCount();
    FInternalSetting = true;
    try {
        for (int i = 0; i < mainCount && i < FieldsCount(); ++i)
            CopyValueIn(*Field(i), FSubComp->GetFieldValue(i));
        // The supplementary row is queried again only after a move or during a key search. A plain
        // reread of the current row reuses the open FSuppRecordset. This must follow the main
        // loop, because the key is taken from the fields just filled.
        if (!FSuppTableName.isEmpty() && FSuppCommand && (suppMoved || FFindKeyState) && FMasterFsCount > 0) {
            TXField* key = FindField(FTableName + u'.' + FMasterFs[0]);
            if (!key)
                key = FindField(FMasterFs[0]);
            TXField* suppKey = FindField(FSuppTableName + u'.' + FSuppMasterName.toUpper());
            FSuppCommand->Parameters().Clear();
            FSuppCommand->Parameters().AddParameter(QStringLiteral("Param0"),
                                                    suppKey ? suppKey->DataType() : ftString,
                                                    key ? key->AsString() : QString());
            FSuppRecordset = OpenADOQuery(*FSuppCommand);
        }
        if (FSuppRecordset && FSuppRecordset->Active() && !FSuppRecordset->Eof()) {
            // Supplementary columns follow the main ones: with 5 main columns and FSuppFieldCount
            // 3, columns 0 to 2 go to fields 5 to 7. The other two limits stop at the shorter of
            // the field list and the recordset.
            for (int j = 0; j < FSuppFieldCount && mainCount + j < FieldsCount() && j < FSuppRecordset->FieldCount(); ++j)
                CopyValueIn(*Field(mainCount + j), FSuppRecordset->Value(j));
        }
    } catch (...) {
        // Left on, the flag would make later user edits look like loads: no edit flags and no
        // change to dsEdit.
        FInternalSetting = false;
        throw;
    }
    FInternalSetting = false;
    BackUpMasterFieldValues();
}

void TXQuery::NavigateData(TFetchOperation Request, bool ReadRecord)
{
    // When driven from a grid, moves are handed to OnNavigateData2 and nothing is read here; only
    // foCurrent goes on to load the row.
    if (FFromGrid && Request != TFetchOperation::foCurrent) {
        if (OnNavigateData2)
            OnNavigateData2(Request);
        return;
    }
    if (RecStatus() == TDataSetState::dsInsert
        && (Request == TFetchOperation::foNext || Request == TFetchOperation::foPrior))
        return;
    if (GetDataFlag() && FSubComp) {
        int req = static_cast<int>(Request);
        // From beyond an end, a step back in means the end row itself: with Bof set, foNext
        // becomes kNavFirst, and with Eof set, foPrior becomes kNavLast.
        if (Bof() && Request == TFetchOperation::foNext)
            req = kNavFirst;
        else if (Eof() && Request == TFetchOperation::foPrior)
            req = kNavLast;
        const bool ok = FSubComp->Navigate(req);
        if (!ok) {
            SetFound(false);
            // A failed move marks the end it ran into and clears the other mark. On an empty
            // result kNavFirst therefore gives Eof, and kNavLast gives Bof. The buffer isn't
            // reloaded, and a failed kNavCurrent leaves both marks alone.
            if (req == kNavFirst || req == kNavNext) {
                SetEof(true);
                SetBof(false);
            } else if (req == kNavPrior || req == kNavLast) {
                SetBof(true);
                SetEof(false);
            }
        } else {
            SetFound(true);
            SetBof(false);
            SetEof(false);
            if (ReadRecord) {
                // The first row of an open is read while the query is still
                // inactive; fields read as NULL then, and its saved keys would
                // be empty.
                if (RecStatus() == TDataSetState::dsInactive)
                    SetRecStatus(TDataSetState::dsBrowse);
                CopyRowIn(req != kNavCurrent);
            }
        }
    }
    if (ReadRecord) {
        // The row as read becomes the state Cancel can put back, and edits are counted from here.
        FBackUpBuf = FCurBuf;
        std::fill(FFieldEditFlag.begin(), FFieldEditFlag.end(), false);
    }
    TXKvxSet::NavigateData(Request, ReadRecord);
    if (ReadRecord && !FFromGrid && OnRetrieveData)
        OnRetrieveData(Request == TFetchOperation::foCurrent ? TFetchOperation::foFirst : Request, FGridFindMark);
}

void TXQuery::ReadCurrent() { NavigateData(TFetchOperation::foCurrent, true); }

// ---- Positioning after an open ------------------------------------------------------------

bool TXQuery::Refind()
{
    // Uses the key values saved by the last row load, with nulls searched as empty text. The hook
    // is called with false here, against true when a cell is loaded.
    QStringList values;
    for (int i = 0; i < FMasterFsCount; ++i) {
        QVariant v = FFindValuesIsNull[static_cast<size_t>(i)] ? QString() : FFindValues[static_cast<size_t>(i)];
        if (OnFieldExpression)
            if (TXField* f = FindField(FMasterFs[static_cast<size_t>(i)]))
                OnFieldExpression(*f, v, false);
        values << v.toString();
    }
    return FindKey(values);
}

void TXQuery::PositionAfterOpen()
{
    // Works in two phases: the switch on FOpenFor only picks an act, the direction to report and
    // the fallback; the second switch carries it out.
    enum class TAct { None, First, Last, Insert, NextAfterRefind, PriorAfterRefind, Refind };
    TAct act = TAct::None;
    TFetchOperation fo = TFetchOperation::foFirst;
    bool insertWhenNotFound = false;
    switch (FOpenFor) {
    case TOpenFor::ofOpen:
        if (FStandAlone) {
            act = TAct::First;
        } else {
            // A reading open (RecSQL) reports the statement's rows: it does
            // not start a new row over them.
            const TAfterOpenOpr opr =
                FReadingOpen && AfterOpenOpr() == TAfterOpenOpr::aoInsert ? TAfterOpenOpr::aoFirst : AfterOpenOpr();
            switch (opr) {
            case TAfterOpenOpr::aoInsert: act = TAct::Insert; break;
            case TAfterOpenOpr::aoFirst: act = TAct::First; insertWhenNotFound = true; break;
            case TAfterOpenOpr::aoLast: act = TAct::Last; fo = TFetchOperation::foLast; insertWhenNotFound = true; break;
            }
        }
        break;
    case TOpenFor::ofInsert:
        switch (AfterInsertOpr()) {
        case TAfterInsertOpr::aiInsert: act = TAct::Insert; break;
        case TAfterInsertOpr::aiFirst: act = TAct::First; insertWhenNotFound = true; break;
        case TAfterInsertOpr::aiLast: act = TAct::Last; fo = TFetchOperation::foLast; insertWhenNotFound = true; break;
        case TAfterInsertOpr::aiNone: break;
        }
        break;
    case TOpenFor::ofUpdate:
        switch (AfterUpdateOpr()) {
        case TAfterUpdateOpr::auNext: act = TAct::NextAfterRefind; fo = TFetchOperation::foNext; break;
        case TAfterUpdateOpr::auFirst: act = TAct::First; insertWhenNotFound = true; break;
        case TAfterUpdateOpr::auNone: break;
        case TAfterUpdateOpr::auLast: act = TAct::Last; fo = TFetchOperation::foLast; insertWhenNotFound = true; break;
        case TAfterUpdateOpr::auPrior: act = TAct::PriorAfterRefind; fo = TFetchOperation::foPrior; break;
        case TAfterUpdateOpr::auInsert: act = TAct::Insert; break;
        }
        break;
    case TOpenFor::ofDelete:
        // Set before the inner switch, so it holds for whichever choice follows: adFirst on a
        // result emptied by the delete finds nothing and ends in Insert.
        insertWhenNotFound = true;
        switch (AfterDeleteOpr()) {
        case TAfterDeleteOpr::adInsert: act = TAct::Insert; break;
        case TAfterDeleteOpr::adLast: act = TAct::Last; fo = TFetchOperation::foLast; break;
        case TAfterDeleteOpr::adFirst: act = TAct::First; break;
        case TAfterDeleteOpr::adNone: break;
        // No step follows the search for adNext and adPrior; the row named by the saved keys
        // becomes current, and fo only tells OnRetrieveData the direction.
        case TAfterDeleteOpr::adNext: act = TAct::Refind; fo = TFetchOperation::foNext; break;
        case TAfterDeleteOpr::adPrior: act = TAct::Refind; fo = TFetchOperation::foPrior; break;
        }
        break;
    }
    bool found = false;
    auto browse = [this] {
        SetRecStatus(TDataSetState::dsBrowse);
        SetState(TDataSetState::dsBrowse);
    };
    switch (act) {
    case TAct::None: break;
    case TAct::First: First(); found = Found(); break;
    case TAct::Last: Last(); found = Found(); break;
    case TAct::Insert: Insert(); break;
    // browse() comes first because NavigateData ignores foNext and foPrior while RecStatus is
    // dsInsert.
    case TAct::NextAfterRefind: browse(); Refind(); Next(); found = Found(); break;
    case TAct::PriorAfterRefind: browse(); Refind(); Prior(); found = Found(); break;
    case TAct::Refind: browse(); found = Refind(); break;
    }
    if (insertWhenNotFound && !found && act != TAct::Insert)
        Insert();
    // An open that positions nowhere still leaves the query open.
    if (RecStatus() == TDataSetState::dsInactive)
        browse();
    if (OnRetrieveData)
        OnRetrieveData(fo, false);
}

// ---- Key search and moves -----------------------------------------------------------------

bool TXQuery::FindKey(const QStringList& Values)
{
    TIntSQLQuery* table = TableDataset();
    if (!table || !Active())
        return false;
    const QStringList values = Values.mid(0, FMasterFsCount);
    // FFindKeyState makes CopyRowIn fetch the supplementary row again although ReadCurrent asks
    // for foCurrent; FGridFindMark is passed on to OnRetrieveData. Both must be lowered on every
    // way out, exceptions included.
    FFindKeyState = true;
    FGridFindMark = true;
    bool found = false;
    try {
        found = table->FindKey(values);
        SetFound(found);
        if (found) {
            ReadCurrent();
            if (FFromGridCx && OnDataChanged) {
                QStringList lines;
                // ReadCurrent has already saved the found row's keys, so these "name=value" lines
                // describe the new row.
                for (int i = 0; i < FMasterFsCount; ++i)
                    lines << FMasterFs[static_cast<size_t>(i)] + u'=' + FFindValues[static_cast<size_t>(i)];
                OnDataChanged(lines.join(QStringLiteral("\r\n")), lines.join(QStringLiteral("\r\n")), 0);
            }
        }
    } catch (...) {
        FFindKeyState = false;
        FGridFindMark = false;
        throw;
    }
    FFindKeyState = false;
    FGridFindMark = false;
    SetFound(found);
    if (found && OnMasterFieldValuesChanged)
        OnMasterFieldValuesChanged(*this);
    return found;
}

int TXQuery::MoveBy(int Distance)
{
    if (Distance == 0 || (Eof() && Distance > 0) || (Bof() && Distance < 0) || !FSubComp || !GetDataFlag())
        return 0;
    // A move that runs past an end leaves the end row current with the end
    // mark set, as a move in steps would.
    return FSubComp->MoveBy(
        Distance,
        [this] {
            // The mark is set after the move because a successful read clears both marks.
            First();
            SetBof(true);
        },
        [this] {
            Last();
            SetEof(true);
        },
        [this] { ReadCurrent(); });
}

// ---- Insert and cancel --------------------------------------------------------------------

void TXQuery::Insert()
{
    if (RecStatus() == TDataSetState::dsInsert)
        return;
    if (!GetDataFlag())
        throw EKvxDataBaseError(objectName() + QStringLiteral(": Cannot perform this operation on a closed dataset"));
    if (BeforeInsert)
        BeforeInsert(*this);
    SetRecStatus(TDataSetState::dsInsert);
    // Taken before the buffer is blanked, so it holds the row that was current when the insert
    // began.
    FCancelBuffer = FCurBuf;
    FCurBuf.assign(static_cast<size_t>(FieldsCount()), QVariant());
    BlobMng().Clear();
    FInternalSetting = true;
    for (int i = 0; i < FieldsCount(); ++i) {
        SetFieldData(*Field(i), EmptyValueOf(*Field(i)));
        SetFieldFlagValue(i, false);
    }
    FInternalSetting = false;
    SetState(TDataSetState::dsInsert);
    // FInternalSetting is off again by now, so values assigned in this handler count as edits and
    // set their fields' flags.
    if (AfterInsert)
        AfterInsert(*this);
}

void TXQuery::Cancel()
{
    if (BeforeCancel)
        BeforeCancel(*this);
    const TDataSetState st = RecStatus();
    if (st == TDataSetState::dsBrowse || st == TDataSetState::dsEdit) {
        // Only a result other than FQueryCS is read again from its source.
        if (FSubComp && FSubComp != FQueryCS.get()) {
            ReadCurrent();
        } else {
            // The cached result cannot read its current row again: the row
            // as it was read is put back.
            FCurBuf = FBackUpBuf;
            std::fill(FFieldEditFlag.begin(), FFieldEditFlag.end(), false);
            SetRecStatus(TDataSetState::dsBrowse);
            SetState(TDataSetState::dsBrowse);
        }
    } else if (st == TDataSetState::dsInsert) {
        FCurBuf = FCancelBuffer;
        // Cancelling a new row doesn't return to browsing: the query stays in dsInsert with empty
        // values and no edit flags.
        SetRecStatus(TDataSetState::dsInsert);
        SetState(TDataSetState::dsInsert);
        ClearInternalData();
    }
    if (AfterCancel)
        AfterCancel(*this);
}

// ---- Key values ---------------------------------------------------------------------------

void TXQuery::BackUpMasterFieldValues()
{
    if (FMasterFsCount == 0)
        return;
    // A key without a matching field thus stays empty and not null, instead of keeping the last
    // row's value.
    FFindValues.fill(QString());
    FFindValuesIsNull.fill(false);
    for (int i = 0; i < FMasterFsCount; ++i) {
        const QString& name = FMasterFs[static_cast<size_t>(i)];
        // With a supplementary table both tables may have a column of this name, so the main
        // table's qualified name is tried first.
        TXField* f = FSuppTableName.isEmpty() ? FindField(name) : FindField(FTableName + u'.' + name);
        if (!f)
            f = FindField(name);
        if (!f)
            continue;
        FFindValues[static_cast<size_t>(i)] = f->AsString();
        bool isNull = IsNull(f);
        // The handler receives the verdict and can overrule it before it is saved for Refind.
        if (OnCheckingNullField)
            OnCheckingNullField(*f, false, isNull);
        FFindValuesIsNull[static_cast<size_t>(i)] = isNull;
    }
}

// Returns one text per key field, in FMasterFs order. Without parameters these are the saved key
// values.
QStringList TXQuery::FindPkValues(TDBParameters* Values)
{
    QStringList out;
    for (int i = 0; i < FMasterFsCount; ++i) {
        const QString& name = FMasterFs[static_cast<size_t>(i)];
        if (Values && Values->Count() > 0) {
            if (const TDBParameter* p = Values->FindParam(name)) {
                out << ParameterText(p->Value);
            } else {
                // A key missing from the parameters is taken to be the last record id and is also
                // added to the caller's list: with FLastRecordId 57, an integer key returns "57"
                // and gains an ftInteger parameter of 57.
                out << QString::number(FLastRecordId);
                const TXField* f = FindField(name);
                const bool textKind = f && IsTextFieldType(f->DataType());
                Values->AddParameter(name, textKind ? ftString : ftInteger,
                                     textKind ? QVariant(QString()) : QVariant(FLastRecordId));
            }
        } else {
            out << FFindValues[static_cast<size_t>(i)];
        }
    }
    return out;
}

QString TXQuery::WhereXValue() const
{
    TBasisClass* session = CurrentBasisClass();
    if (!session)
        return QString();
    const QString name = session->TblWhrFN();
    for (const QString& line : FDefaultDBValues) {
        const qsizetype eq = line.indexOf(u'=');
        // The first line with a matching name and a non-empty value wins: for the name DEPT,
        // "dept=4" gives "(DEPT = 4)". Without such a line the session's own condition is used.
        if (eq > 0 && line.left(eq).compare(name, Qt::CaseInsensitive) == 0 && !line.mid(eq + 1).isEmpty())
            return u'(' + name + QStringLiteral(" = ") + line.mid(eq + 1) + u')';
    }
    return session->WhereXValue();
}

} // namespace kvx
