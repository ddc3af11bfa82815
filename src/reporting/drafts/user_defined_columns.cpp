#include "reporting/drafts/user_defined_columns.h"

#include "core/ciphers.h"
#include "core/database_dialect.h"
#include "core/kovara_warning.h"
#include "core/routine_helpers.h"
#include "core/sql_dialect.h"
#include "database/bulk_insert.h"
#include "database/xquery.h"
#include "reporting/drafts/draft_texts.h"
#include "reporting/reportbook/rapor_book_intf.h"

#include "reporting/drafts/draft_json.h"

#include <QJsonArray>
#include <QDebug>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace kvx::reporting {

namespace {


// The stored texts are written with the system's JSON writer (escaping on).
QString WriteJson(const QJsonObject& o) { return ToJsonText(FromQJsonValue(o), TJsonEscaping::On); }

QString LinguisticUpper(const QString& Text) { return QLocale().toUpper(Text); }

QString KeyOf(int Sheet, int Row) { return QString::number(Sheet) + u'#' + QString::number(Row); }

} // namespace

QString ColumnDescription(int Column)
{
    if (Column <= 0 || Column > 256)
        return QString();
    QString text;
    for (int n = Column; n > 0; n = (n - 1) / 26)
        text.prepend(QChar(u'A' + (n - 1) % 26));
    return text;
}

bool CompareRuleValue(TRuleOperand Operand, const QString& Stored, const QString& Input)
{
    const QString value = LinguisticUpper(Stored), input = LinguisticUpper(Input);
    switch (Operand) {
    case TRuleOperand::rEqual: return value.compare(input, Qt::CaseInsensitive) == 0;
    case TRuleOperand::rNotEqual: return value.compare(input, Qt::CaseInsensitive) != 0;
    case TRuleOperand::rLike: return input.contains(value);
    }
    return false;
}

// ---- Rules -------------------------------------------------------------------------------

QJsonObject TDefinedColumnsRule::ToJsonObject() const
{
    return {{QStringLiteral("Column"), FColumn},
            {QStringLiteral("Operand"), static_cast<int>(FOperand)},
            {QStringLiteral("Value"), FValue}};
}

void TDefinedColumnsRule::ReadJson(const QJsonObject& o)
{
    FColumn = o.value(QStringLiteral("Column")).toInt();
    FOperand = static_cast<TRuleOperand>(o.value(QStringLiteral("Operand")).toInt());
    FValue = o.value(QStringLiteral("Value")).toString();
}

QString TDefinedColumnsRule::Serialize() const { return WriteJson(ToJsonObject()); }

std::unique_ptr<TCaptionRule> TCaptionRule::Deserialize(const QString& Adata)
{
    auto r = std::make_unique<TCaptionRule>();
    r->ReadJson(ParseJsonObject(Adata));
    return r;
}

std::unique_ptr<TDataRule> TDataRule::Deserialize(const QString& Adata)
{
    auto r = std::make_unique<TDataRule>();
    r->ReadJson(ParseJsonObject(Adata));
    return r;
}

// ---- Result fields -----------------------------------------------------------------------

QString TResultField::KDSTypeDesc() const
{
    static constexpr int texts[] = {84, 623, 1699, 1690, 1691, 1692, 1713, 199, 1714};
    const int i = static_cast<int>(FKDSType);
    return i >= 0 && i < 9 ? DraftText(texts[i]) : QString();
}

QJsonObject TResultField::ToJsonObject() const
{
    return {{QStringLiteral("Id"), Fid},
            {QStringLiteral("Bold"), FBold},
            {QStringLiteral("Caption"), FCaption},
            {QStringLiteral("Color"), FColor},
            {QStringLiteral("FieldName"), FFieldName},
            {QStringLiteral("Italic"), FItalic},
            {QStringLiteral("KDSType"), static_cast<int>(FKDSType)},
            {QStringLiteral("Rule"), FRule},
            {QStringLiteral("DataRule"), FDataRule.ToJsonObject()},
            {QStringLiteral("CaptionRule"), FCaptionRule.ToJsonObject()}};
}

QString TResultField::Serialize() const { return WriteJson(ToJsonObject()); }

std::unique_ptr<TResultField> TResultField::FromJson(const QJsonObject& o)
{
    auto f = std::make_unique<TResultField>();
    f->Fid = o.value(QStringLiteral("Id")).toInt();
    f->FBold = o.value(QStringLiteral("Bold")).toBool();
    f->FCaption = o.value(QStringLiteral("Caption")).toString();
    f->FColor = o.value(QStringLiteral("Color")).toString();
    f->FFieldName = o.value(QStringLiteral("FieldName")).toString();
    f->FItalic = o.value(QStringLiteral("Italic")).toBool();
    f->FKDSType = static_cast<TKDSType>(o.value(QStringLiteral("KDSType")).toInt());
    f->FRule = o.value(QStringLiteral("Rule")).toBool();
    f->FDataRule.ReadJson(o.value(QStringLiteral("DataRule")).toObject());
    f->FCaptionRule.ReadJson(o.value(QStringLiteral("CaptionRule")).toObject());
    return f;
}

std::unique_ptr<TResultField> TResultField::Deserialize(const QString& Adata) { return FromJson(ParseJsonObject(Adata)); }

// ---- Key fields --------------------------------------------------------------------------

QString TUserDefinedKeyField::SearchOperandDesc() const
{
    static constexpr int texts[] = {1230, 4214, 4217};
    const int i = static_cast<int>(FSearchOperand);
    return i >= 0 && i < 3 ? DraftText(texts[i]) : QString();
}

QString TUserDefinedKeyField::ValuationTypeDesc() const
{
    return DraftText(FValuationType == TValuationType::vCellValue ? 7190 : 7191);
}

QJsonObject TUserDefinedKeyField::ToJsonObject() const
{
    return {{QStringLiteral("ColumnUsedQuery"), FColumnUsedQuery},
            {QStringLiteral("Id"), FId},
            {QStringLiteral("ReturnValueColumn"), FReturnValueColumn},
            {QStringLiteral("ValuationType"), static_cast<int>(FValuationType)},
            {QStringLiteral("SearchOperand"), static_cast<int>(FSearchOperand)},
            {QStringLiteral("SearchValue"), FSearchValue}};
}

QString TUserDefinedKeyField::Serialize() const { return WriteJson(ToJsonObject()); }

std::unique_ptr<TUserDefinedKeyField> TUserDefinedKeyField::FromJson(const QJsonObject& o)
{
    auto k = std::make_unique<TUserDefinedKeyField>();
    k->FColumnUsedQuery = o.value(QStringLiteral("ColumnUsedQuery")).toInt();
    k->FId = o.value(QStringLiteral("Id")).toInt();
    k->FReturnValueColumn = o.value(QStringLiteral("ReturnValueColumn")).toInt();
    k->FValuationType = static_cast<TValuationType>(o.value(QStringLiteral("ValuationType")).toInt());
    k->FSearchOperand = static_cast<TRuleOperand>(o.value(QStringLiteral("SearchOperand")).toInt());
    k->FSearchValue = o.value(QStringLiteral("SearchValue")).toString();
    return k;
}

std::unique_ptr<TUserDefinedKeyField> TUserDefinedKeyField::Deserialize(const QString& Adata)
{
    return FromJson(ParseJsonObject(Adata));
}

// ---- The manager -------------------------------------------------------------------------

TUserDefinedReportFieldsManager::TUserDefinedReportFieldsManager()
{
    FSessionId = NewGuidText();
    FSessionId.remove(u'{').remove(u'}');
}

TUserDefinedReportFieldsManager::~TUserDefinedReportFieldsManager()
{
    try {
        const QString p = ColumnPrefix();
        TXQuery q(nullptr);
        q.SetRightChecking(false);
        q.Execute(QStringLiteral("DELETE FROM TBLANAHTARSAHALAR\r\nWHERE ") + p + QStringLiteral("SESSIONID=")
                  + SQLQuotedStr(FSessionId));
    } catch (const std::exception& e) {
        // The rows belong to this session id only; a left-over set harms no other report.
        qWarning().noquote() << QStringLiteral("user-defined columns: the key rows of session %1 stay: %2")
                                    .arg(FSessionId, ExceptionMessage(e));
    }
}

QString TUserDefinedReportFieldsManager::ColumnPrefix()
{
    return CurrentDialect().NamesMayHoldHash() ? QStringLiteral("#") : QStringLiteral("X");
}

bool TUserDefinedReportFieldsManager::isEmpty() const
{
    return fQueryText.isEmpty() || fUserDefinedKeyFieldList.empty() || fResultFields.empty();
}

QString TUserDefinedReportFieldsManager::Serialize(bool aBase64) const
{
    QJsonArray results, keys;
    for (const auto& f : fResultFields)
        results.append(f->ToJsonObject());
    for (const auto& k : fUserDefinedKeyFieldList)
        keys.append(k->ToJsonObject());
    const QString json = WriteJson({{QStringLiteral("QueryText"), fQueryText},
                                    {QStringLiteral("ResultFields"), results},
                                    {QStringLiteral("UserDefinedKeyFieldList"), keys}});
    // The escaped text is ASCII, so its 8-bit form loses nothing.
    return aBase64 ? QString::fromLatin1(EncodeBase64(json.toLatin1())) : json;
}

std::unique_ptr<TUserDefinedReportFieldsManager> TUserDefinedReportFieldsManager::Deserialize(const QString& Adata,
                                                                                             bool aBase64)
{
    if (Adata.isEmpty())
        return nullptr;
    const QString json = aBase64 ? QString::fromUtf8(DecodeBase64(Adata.toLatin1())) : Adata;
    const QJsonObject o = ParseJsonObject(json);
    auto m = std::make_unique<TUserDefinedReportFieldsManager>();
    m->fQueryText = o.value(QStringLiteral("QueryText")).toString();
    for (const QJsonValue& v : o.value(QStringLiteral("ResultFields")).toArray())
        m->fResultFields.push_back(TResultField::FromJson(v.toObject()));
    for (const QJsonValue& v : o.value(QStringLiteral("UserDefinedKeyFieldList")).toArray())
        m->fUserDefinedKeyFieldList.push_back(TUserDefinedKeyField::FromJson(v.toObject()));
    return m;
}

void TUserDefinedReportFieldsManager::ClearItems()
{
    fUserDefinedKeyFieldList.clear();
    fResultFields.clear();
    fQueryText.clear();
}

void TUserDefinedReportFieldsManager::Validate(int ASheet, int Acol, int Arow, const QString& Avalue)
{
    const QString key = KeyOf(ASheet, Arow);
    TValidatedResultRow row = fValidatedResult.value(key);
    const int count = std::min<int>(int(fUserDefinedKeyFieldList.size()), kMaxKeyFields);
    for (int i = 0; i < count; ++i) {
        const TUserDefinedKeyField& k = *fUserDefinedKeyFieldList[size_t(i)];
        if (k.ValuationType() == TValuationType::vCellValue && k.ColumnUsedQuery() == Acol)
            row[size_t(i)] = TValidatedResult{Avalue, Arow, ASheet};
    }
    fValidatedResult.insert(key, row);
}

void TUserDefinedReportFieldsManager::UpdateValidatedResult(reportbook::IRaporBook& ARaporBook)
{
    const int sheets = ARaporBook.GetNumSheets();
    const int count = std::min<int>(int(fUserDefinedKeyFieldList.size()), kMaxKeyFields);
    for (int s = 1; s <= sheets; ++s) {
        ARaporBook.SetSheet(s - 1);
        const int a = ARaporBook.GetSheet();
        for (int j = 0; j < count; ++j) {
            const TUserDefinedKeyField& k = *fUserDefinedKeyFieldList[size_t(j)];
            if (k.ValuationType() != TValuationType::vUpForward)
                continue;
            QString carried;
            const int lastRow = ARaporBook.GetLastRow() + 1;
            for (int r = 1; r <= lastRow; ++r) {
                const QString key = KeyOf(a, r);
                TValidatedResultRow row = fValidatedResult.value(key);
                if (CompareRuleValue(k.SearchOperand(), k.SearchValue(), ARaporBook.GetTextRC(r, k.ColumnUsedQuery())))
                    carried = ARaporBook.GetTextRC(r, k.ReturnValueColumn());
                row[size_t(j)] = TValidatedResult{carried, r, a};
                fValidatedResult.insert(key, row);
            }
        }
    }
}

void TUserDefinedReportFieldsManager::SaveValidatedResultToDB()
{
    const QString p = ColumnPrefix();
    QStringList columns{p + QStringLiteral("SESSIONID"), p + QStringLiteral("SHEETNUM"), p + QStringLiteral("SATIRNO")};
    for (int i = 1; i <= kMaxKeyFields; ++i)
        columns << p + QStringLiteral("ANAHTAR") + QString::number(i);
    TKvxSqlBulkInsertEngine engine(QStringLiteral("TBLANAHTARSAHALAR"));
    engine.DestinationColumnMappings = columns.join(u';');
    engine.RebuildIndex = false;
    for (auto it = fValidatedResult.cbegin(); it != fValidatedResult.cend(); ++it) {
        // A row none of whose key columns was filled has no sheet or row to join on.
        if (std::none_of(it.value().begin(), it.value().end(), [](const auto& slot) { return slot.has_value(); }))
            continue;
        // A value never filled is loaded as NULL (no key for that column).
        QStringList values(3 + kMaxKeyFields, QString());
        values[0] = FSessionId;
        for (int i = 0; i < kMaxKeyFields; ++i) {
            const auto& slot = it.value()[size_t(i)];
            if (!slot)
                continue;
            values[1] = QString::number(slot->SheetNum);
            values[2] = QString::number(slot->RowNum);
            values[3 + i] = slot->KeyFieldValue;
        }
        engine.AddRow(values);
    }
    engine.BulkInsertFromFile();
}

QString TUserDefinedReportFieldsManager::DataQueryText(bool WithOrder) const
{
    const QString p = ColumnPrefix();
    QString text = fQueryText;
    static const QRegularExpression select(QStringLiteral("SELECT"), QRegularExpression::CaseInsensitiveOption);
    text.replace(select, QStringLiteral("SELECT A.") + p + QStringLiteral("SHEETNUM,") + QStringLiteral("A.") + p
                             + QStringLiteral("SATIRNO, "));
    text += QStringLiteral("\r\nWHERE A.") + p + QStringLiteral("SESSIONID=") + SQLQuotedStr(FSessionId);
    if (WithOrder)
        text += QStringLiteral("\r\nORDER BY A.") + p + QStringLiteral("SHEETNUM,") + QStringLiteral("A.") + p
              + QStringLiteral("SATIRNO");
    return text;
}

bool TUserDefinedReportFieldsManager::ValidateSql() const
{
    if (fQueryText.isEmpty())
        return false;
    try {
        TXQuery q(nullptr);
        q.RecSQL(DataQueryText(false));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::unique_ptr<TXQuery> TUserDefinedReportFieldsManager::GetDataQuery() const
{
    if (fQueryText.isEmpty())
        return nullptr;
    try {
        auto q = std::make_unique<TXQuery>(nullptr);
        q->RecSQL(DataQueryText(true));
        return q;
    } catch (const std::exception&) {
        return nullptr;
    }
}

void TUserDefinedReportFieldsManager::WriteCell(reportbook::IRaporBook& Book, int Row, int Col, const QString& Text,
                                                const QString& Color, bool Bold, bool Italic)
{
    Book.SetTextRC(Row, Col, Text);
    if (Row <= 0 || Col <= 0)
        return;
    Book.SetSelection(Row, Col, Row, Col);
    if (std::unique_ptr<reportbook::TCellFormat> format = Book.GetCellFormat()) {
        format->SetFontColor(static_cast<std::uint32_t>(HtmlHexToColor(Color)));
        format->SetFontBold(ToWordBool(Bold));
        format->SetFontItalic(ToWordBool(Italic));
        Book.SetCellFormat(format.get());
    }
}

namespace {
// The column after the last written one of Row; a result never wraps onto
// the report's own columns, so a row already at the sheet's edge is refused.
int NextColumn(reportbook::IRaporBook& Book, int Row, const QString& FieldName)
{
    const int col = Book.GetLastColOfRow(Row) + 1;
    if (col > kSheetColumnLimit)
        throw EKovaraWarning(QStringLiteral("Kullanıcı tanımlı kolon \"%1\" satır %2 için sayfanın %3 kolon sınırını aşıyor.")
                                 .arg(FieldName)
                                 .arg(Row)
                                 .arg(kSheetColumnLimit));
    return col;
}
} // namespace

void TUserDefinedReportFieldsManager::PrintCaption(reportbook::IRaporBook& Book, TResultField& Field, int Row)
{
    const int c = NextColumn(Book, Row, Field.FieldName());
    WriteCell(Book, Row, c, Field.Caption(), QStringLiteral("FF0000"), true, false);
    Field.FbaslikBasildi = true;
    Field.FCaptionCol = c;
}

void TUserDefinedReportFieldsManager::WriteResultsToRaporBook(reportbook::IRaporBook& ARaporBook)
{
    if (isEmpty())
        return;
    const std::unique_ptr<TXQuery> q = GetDataQuery();
    if (!q)
        return;
    const QString p = ColumnPrefix();
    for (; !q->Eof(); q->Next()) {
        const int sheet = q->FieldByName(p + QStringLiteral("SHEETNUM"))->AsInteger();
        ARaporBook.SetSheet(sheet - 1);
        ARaporBook.SetSheetSelected(ARaporBook.GetSheet() - 1, true);
        const int r = q->FieldByName(p + QStringLiteral("SATIRNO"))->AsInteger();
        for (const auto& fp : fResultFields) {
            TResultField& f = *fp;
            const QString value = q->FieldByName(f.FieldName())->AsString();
            if (!f.Rule()) {
                if (r != 1 && !f.FbaslikBasildi)
                    PrintCaption(ARaporBook, f, r - 1);
                if (!value.isEmpty())
                    WriteCell(ARaporBook, r, NextColumn(ARaporBook, r, f.FieldName()), value, f.Color(), false, false);
                continue;
            }
            if (r != 1 && f.CaptionRule().CompareValue(ARaporBook.GetTextRC(r - 1, f.CaptionRule().Column())))
                PrintCaption(ARaporBook, f, r - 1);
            if (f.DataRule().CompareValue(ARaporBook.GetTextRC(r, f.DataRule().Column())) && f.FbaslikBasildi
                && !value.isEmpty())
                WriteCell(ARaporBook, r, f.FCaptionCol, value, f.Color(), f.Bold(), f.Italic());
        }
    }
}

} // namespace kvx::reporting
