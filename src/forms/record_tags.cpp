#include "forms/record_tags.h"

#include "platform/json.h"
#include "core/sql_dialect.h"
#include "database/transaction_guard.h"
#include "database/xquery.h"
#include "forms/basis_kvx_form.h"
#include "forms/document_lock.h"

#include <QUrl>

#include <algorithm>

namespace kvx {

namespace {


// The values joined in key order, the separator only after a non-empty text.
QString JoinSkippingLeadingEmpty(const QStringList& Values, const QString& Separator)
{
    QString out;
    for (const QString& v : Values) {
        if (!out.isEmpty())
            out += Separator;
        out += v;
    }
    return out;
}

void RunStatements(const QStringList& Statements)
{
    TXQuery q(nullptr);
    q.SetRightChecking(false);
    TTransactionGuard tx(QueryConnection(q));
    for (const QString& sql : Statements)
        q.Execute(sql);
    tx.Commit();
}

QString DeleteUseStatement(std::int32_t TagTraId)
{
    return QStringLiteral("DELETE FROM TBLHASHTAGTRA WHERE INCKEYNO=") + QString::number(TagTraId);
}

QString DeleteTableViewsStatement(std::int32_t TagTraId)
{
    return QStringLiteral("DELETE FROM TBLHASHTAGTRATABLEVIEW WHERE TAGTRAID=") + QString::number(TagTraId);
}

const QString kDeleteUnusedTags =
    QStringLiteral("DELETE FROM TBLHASHTAGMAS WHERE TAGID NOT IN (SELECT DISTINCT TAGID FROM TBLHASHTAGTRA)");

} // namespace

QString TagTypeLetter(TKovaraTagType Type) { return Type == TKovaraTagType::kttData ? QStringLiteral("D") : QStringLiteral("M"); }

TKovaraTagType TagTypeOfLetter(const QString& Letter)
{
    return Letter.isEmpty() || Letter == u"D" ? TKovaraTagType::kttData : TKovaraTagType::kttMenu;
}

QString TagParamValue(const QString& DisplayText)
{
    TJsonValue value = TJsonValue::Object();
    value.Insert(QStringLiteral("DisplayText"), TJsonValue(DisplayText));
    return ToJsonText(value, TJsonEscaping::On);
}

// ---- TKovaraTagDetailItem ------------------------------------------------------------------

void TKovaraTagDetailItem::PrepareData(const QStringList& pLogKeyData, const std::vector<QStringList>& pTagMasterTableData)
{
    if (TagType != TKovaraTagType::kttData)
        return;
    TaggedData = JoinSkippingLeadingEmpty(pLogKeyData, QStringLiteral("#$$#"));
    ParamVal = TagParamValue(JoinSkippingLeadingEmpty(pLogKeyData, QStringLiteral(" ")));
    for (const QStringList& pair : pTagMasterTableData) {
        if (pair.size() > 1)
            TableViewList.push_back({pair[0], pair[1]});
    }
}

void TKovaraTagDetailItem::PrepareData(const QString& pMenuCaption)
{
    if (TagType != TKovaraTagType::kttMenu)
        return;
    TaggedData = pMenuCaption;
    ParamVal = TagParamValue(pMenuCaption);
}

void TKovaraTagDetailItem::Delete()
{
    RunStatements({DeleteTableViewsStatement(Inckeyno), DeleteUseStatement(Inckeyno)});
}

// ---- TKovaraTag ---------------------------------------------------------------------------

std::unique_ptr<TKovaraTag> TKovaraTag::GetTag(const QString& ATagValue, bool ALoadDetails, std::int32_t AProgramNo,
                                               std::int32_t AModulNo)
{
    QStringList sql{QStringLiteral("SELECT HT.*,TRAT.TABLENAME,TRAT.VIEWNAME FROM HASHTAG HT"),
                    QStringLiteral("  LEFT JOIN HASHTAGTRATABLEVIEW TRAT ON TRAT.TAGTRAID=HT.TAGTRAID"),
                    QStringLiteral("WHERE HT.TAG=") + SQLQuotedStr(ATagValue)};
    if (AModulNo != -1)
        sql << QStringLiteral("AND HT.MODULID=") + QString::number(AModulNo);
    if (AProgramNo != -1)
        sql << QStringLiteral("AND HT.PROGRAMID=") + QString::number(AProgramNo);
    sql << QStringLiteral("ORDER BY HT.TAGTRAID");
    TXQuery q(nullptr);
    if (!q.RecSQL(sql.join(QStringLiteral("\r\n"))))
        return nullptr;
    auto tag = std::make_unique<TKovaraTag>();
    tag->TagId = q.FieldByName(QStringLiteral("TAGID"))->AsInteger();
    tag->TagValue = q.FieldByName(QStringLiteral("TAG"))->AsString();
    if (!ALoadDetails)
        return tag;
    std::int32_t previous = 0;
    TKovaraTagDetailItem* item = nullptr;
    for (; !q.Eof(); q.Next()) {
        const std::int32_t traId = q.FieldByName(QStringLiteral("TAGTRAID"))->AsInteger();
        if (!item || traId != previous) {
            auto next = std::make_unique<TKovaraTagDetailItem>();
            next->Inckeyno = traId;
            next->TaggedData = q.FieldByName(QStringLiteral("TAGGEDDATA"))->AsString();
            next->TagType = TagTypeOfLetter(q.FieldByName(QStringLiteral("TAGTYPE"))->AsString().trimmed());
            next->ModulNo = q.FieldByName(QStringLiteral("MODULID"))->AsInteger();
            next->ProgramNo = q.FieldByName(QStringLiteral("PROGRAMID"))->AsInteger();
            next->ParamVal = q.FieldByName(QStringLiteral("PARAMVALUE"))->AsString();
            item = next.get();
            tag->Items.push_back(std::move(next));
            previous = traId;
        }
        const QString table = q.FieldByName(QStringLiteral("TABLENAME"))->AsString();
        if (!table.isEmpty())
            item->TableViewList.push_back({table, q.FieldByName(QStringLiteral("VIEWNAME"))->AsString()});
    }
    return tag;
}

void TKovaraTag::SaveOrUpdate()
{
    TXQuery probe(nullptr);
    TTransactionGuard tx(QueryConnection(probe));
    if (probe.RecSQL(QStringLiteral("SELECT TAGID FROM TBLHASHTAGMAS WHERE TAG=") + SQLQuotedStr(TagValue))) {
        TagId = probe.Field(0)->AsInteger();
    } else {
        TTableRowWriter master(QStringLiteral("TBLHASHTAGMAS"), QStringLiteral("TBLHASHTAGMAS_SEQ"), QStringLiteral("TAGID"),
                               QStringLiteral("SELECT * FROM TBLHASHTAGMAS WHERE 1 = 2"));
        master.Set("TAG", TagValue);
        TagId = master.Post();
    }
    probe.Close();
    for (const auto& item : Items) {
        const QString type = TagTypeLetter(item->TagType);
        const bool found = probe.RecSQL(
            QStringLiteral("SELECT INCKEYNO FROM TBLHASHTAGTRA WHERE TAGID=") + QString::number(TagId)
            + QStringLiteral(" AND TAGGEDDATA=") + SQLQuotedStr(item->TaggedData) + QStringLiteral(" AND MODULID=")
            + QString::number(item->ModulNo) + QStringLiteral(" AND PROGRAMID=") + QString::number(item->ProgramNo)
            + QStringLiteral(" AND PARAMVALUE=") + SQLQuotedStr(item->ParamVal) + QStringLiteral(" AND TAGTYPE=")
            + SQLQuotedStr(type));
        const std::int32_t stored = found ? probe.Field(0)->AsInteger() : 0;
        probe.Close();
        TTableRowWriter use(QStringLiteral("TBLHASHTAGTRA"), QStringLiteral("TBLHASHTAGTRA_SEQ"), QStringLiteral("INCKEYNO"),
                            found ? QStringLiteral("SELECT * FROM TBLHASHTAGTRA WHERE INCKEYNO = ") + QString::number(stored)
                                  : QStringLiteral("SELECT * FROM TBLHASHTAGTRA WHERE 1 = 2"));
        use.Set("TAGID", TagId);
        use.Set("TAGGEDDATA", item->TaggedData);
        use.Set("MODULID", item->ModulNo);
        use.Set("PROGRAMID", item->ProgramNo);
        use.Set("PARAMVALUE", item->ParamVal);
        use.Set("TAGTYPE", type);
        const std::int32_t posted = use.Post();
        item->Inckeyno = found ? stored : posted;
        if (found)
            probe.Execute(DeleteTableViewsStatement(stored));
        for (const TKovaraTagDetailItemTableViewInfo& view : item->TableViewList) {
            TTableRowWriter row(QStringLiteral("TBLHASHTAGTRATABLEVIEW"), QStringLiteral("TBLHASHTAGTRATABLEVIEW_SEQ"),
                                QStringLiteral("INCKEYNO"), QStringLiteral("SELECT * FROM TBLHASHTAGTRATABLEVIEW WHERE 1 = 2"));
            row.Set("TAGTRAID", item->Inckeyno);
            row.Set("TABLENAME", view.TableName);
            row.Set("VIEWNAME", view.ViewName);
            row.Post();
        }
    }
    tx.Commit();
}

void TKovaraTag::Delete()
{
    RunStatements({QStringLiteral("DELETE FROM TBLHASHTAGMAS WHERE TAG=") + SQLQuotedStr(TagValue)});
}

void TKovaraTag::DeleteTagTra(std::int32_t pTagTraId)
{
    RunStatements({DeleteTableViewsStatement(pTagTraId), DeleteUseStatement(pTagTraId), kDeleteUnusedTags});
}

void TKovaraTag::DeleteTagTraTableViews(std::int32_t pTagTraId) { RunStatements({DeleteTableViewsStatement(pTagTraId)}); }

std::unique_ptr<TKovaraTagList> GetTags(std::int32_t AmodulNo, std::int32_t AProgNo, const QString& AparamValues,
                                        const QString& ATaggedData, const QString& ATagValue, const QString& ATagType)
{
    QStringList sql{QStringLiteral("SELECT DISTINCT TAG FROM HASHTAG  WHERE 1=1")};
    if (AmodulNo != -1)
        sql << QStringLiteral("AND MODULID=") + QString::number(AmodulNo);
    if (AProgNo != -1)
        sql << QStringLiteral("AND PROGRAMID=") + QString::number(AProgNo);
    const std::pair<const char*, const QString*> filters[] = {
        {"AND TAGTYPE=", &ATagType}, {"AND TAG=", &ATagValue}, {"AND TAGGEDDATA=", &ATaggedData}, {"AND PARAMVALUE=", &AparamValues}};
    for (const auto& [prefix, value] : filters) {
        if (!value->isEmpty())
            sql << QString::fromLatin1(prefix) + SQLQuotedStr(*value);
    }
    sql << QStringLiteral("ORDER BY TAG");
    TXQuery q(nullptr);
    if (!q.RecSQL(sql.join(QStringLiteral("\r\n"))))
        return nullptr;
    auto list = std::make_unique<TKovaraTagList>();
    for (; !q.Eof(); q.Next()) {
        if (auto tag = TKovaraTag::GetTag(q.Field(0)->AsString(), true, AProgNo, AmodulNo))
            list->push_back(std::move(tag));
    }
    return list;
}

// ---- TTagWizardSession ------------------------------------------------------------------------

TTagWizardSession::TTagWizardSession(const TKovaraTagDetailItem& Base) : FBase(Base)
{
    FBase.Inckeyno = 0;
    // An empty list when the record has no tags yet: a tag added now must be
    // found again by a delete in the same wizard.
    if (auto loaded = GetTags(FBase.ModulNo, FBase.ProgramNo, FBase.ParamVal, FBase.TaggedData, QString(),
                              TagTypeLetter(FBase.TagType)))
        FTags = std::move(*loaded);
}

QStringList TTagWizardSession::TagValues() const
{
    QStringList out;
    for (const auto& tag : FTags)
        out << tag->TagValue;
    return out;
}

void TTagWizardSession::InsertTag(const QString& Value)
{
    auto tag = std::make_unique<TKovaraTag>();
    tag->TagValue = Value;
    auto item = std::make_unique<TKovaraTagDetailItem>(FBase);
    tag->Items.push_back(std::move(item));
    tag->SaveOrUpdate();
    FTags.push_back(std::move(tag));
}

void TTagWizardSession::DeleteTag(const QString& Value)
{
    // The same text may be loaded more than once (added again after a
    // delete): the use of this record or screen is looked for in each.
    for (auto t = FTags.begin(); t != FTags.end(); ++t) {
        TKovaraTag& tag = **t;
        if (CompareDBText(tag.TagValue, Value) != 0)
            continue;
        const auto use = std::find_if(tag.Items.begin(), tag.Items.end(), [this](const auto& Item) {
            return CompareDBText(Item->TaggedData, FBase.TaggedData) == 0 && Item->ModulNo == FBase.ModulNo
                   && Item->ProgramNo == FBase.ProgramNo;
        });
        if (use == tag.Items.end())
            continue;
        // The text stays while another screen or record still uses it.
        TKovaraTag::DeleteTagTra((*use)->Inckeyno);
        tag.Items.erase(use);
        if (tag.Items.empty())
            FTags.erase(t);
        return;
    }
}

bool TTagWizardSession::HandleNavigation(const QString& Target)
{
    static const QString kDelete = QStringLiteral("DeleteVal_");
    static const QString kInsert = QStringLiteral("InsertVal_");
    // The page's command comes right after a path separator of its address.
    for (const QString* marker : {&kDelete, &kInsert}) {
        for (const QChar separator : {QChar(u'/'), QChar(u'\\')}) {
            const qsizetype at = Target.indexOf(separator + *marker);
            if (at < 0)
                continue;
            QString value = QUrl::fromPercentEncoding(Target.mid(at + 1 + marker->size()).toUtf8());
            if (marker == &kDelete)
                DeleteTag(value);
            else
                InsertTag(value);
            return true;
        }
    }
    return false;
}

// ---- The base form's side ----------------------------------------------------------------

namespace {

TTagWizardShower& TagWizardShower()
{
    static TTagWizardShower shower;
    return shower;
}

} // namespace

void SetTagWizardShower(TTagWizardShower Shower) { TagWizardShower() = std::move(Shower); }

std::vector<QStringList> LoadTagMasterTableData(TBasisKvxForm& Form)
{
    std::vector<QStringList> out;
    TXQuery q(nullptr);
    if (!q.RecSQL(QStringList{QStringLiteral("SELECT DISTINCT MM.TABLENAME,MM.VIEWNAME"),
                              QStringLiteral("FROM HASHTAGTABLEVIEW_MAPPING MM"),
                              QStringLiteral("WHERE MM.MODUL_NO=") + QString::number(Form.KvxMdlNo()) + QStringLiteral(" AND MM.PROGRAM_NO=")
                                  + QString::number(Form.KvxPrgNo())}
                      .join(QStringLiteral("\r\n"))))
        return out;
    for (; !q.Eof(); q.Next())
        out.push_back({q.Field(0)->AsString(), q.Field(1)->AsString()});
    return out;
}

void ShowTagEditor(TBasisKvxForm& Form, int ATagType)
{
    TKovaraTagDetailItem item;
    item.ModulNo = Form.KvxMdlNo();
    item.ProgramNo = Form.KvxPrgNo();
    item.TagType = static_cast<TKovaraTagType>(ATagType);
    if (ATagType == 0)
        item.PrepareData(Form.GetLogKeyData(), LoadTagMasterTableData(Form));
    else if (ATagType == 1)
        item.PrepareData(Form.Caption());
    if (!TagWizardShower())
        throw Exception(QStringLiteral("The tag wizard is not available in this program"));
    TagWizardShower()(&Form, item);
}

} // namespace kvx
