#include "reporting/datamodule/report_draft_runner.h"

#include "core/kovara_warning.h"
#include "forms/basis_kvx_form.h"
#include "forms/form_components.h"
#include "forms/form_defaults.h"
#include "reporting/datamodule/bas_gfrm_dm.h"
#include "reporting/datamodule/query_screen.h"
#include "reporting/drafts/rapfordata_blob.h"
#include "reporting/drafts/rapor_taslak_engine.h"
#include "reporting/reportbook/rapor_book_intf.h"
#include "reporting/reportbook/report_sheet_form.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>
#include <QSaveFile>

#include <chrono>
#include <future>

namespace kvx {

namespace {

constexpr int ReportColumnLimit = 500;
// The column table's properties: name, field-type code and field name.
constexpr std::uint8_t ColumnNameProperty = 12;
constexpr std::uint8_t ColumnTypeProperty = 11;
constexpr std::uint8_t ColumnFieldProperty = 10;
constexpr std::int16_t BookFileSpreadsheet = 4;
constexpr std::int16_t BookFilePdf = 10;

QString FoldTurkish(QString Text)
{
    static const std::pair<char16_t, char16_t> folds[] = {{u'İ', u'I'}, {u'ı', u'i'}, {u'Ş', u'S'}, {u'ş', u's'},
                                                          {u'Ğ', u'G'}, {u'ğ', u'g'}, {u'Ö', u'O'}, {u'ö', u'o'}};
    for (auto [from, to] : folds)
        ReplaceTurkishLetter(QChar(from), QChar(to), Text);
    return Text;
}

// The index of the first column whose name, as stored or folded, equals Name; -1 when none.
int FindReportColumn(reportbook::IGeneralReportForm* Form, const QString& Name)
{
    if (!Form)
        return -1;
    for (int j = 0; j < ReportColumnLimit; ++j) {
        const QString stored = Form->ColumnProperty(ColumnNameProperty, j).toString();
        if (Name == stored || Name == FoldTurkish(stored))
            return j;
    }
    return -1;
}

struct TColumnKind {
    const char* Type;
    const char* FieldType;
};

TColumnKind ColumnKindOf(int Code)
{
    switch (Code) {
    case 2: case 3: case 4: case 43: case 44: return {"Integer", "System.Int32"};
    case 6: case 7: return {"Double", "System.Double"};
    case 11: return {"DateTime", "System.DateTime"};
    default: return {"Text", "System.String"};
    }
}

// Waits for the report thread of the form while the event loop turns.
void WaitForReport(HWND FormHandle)
{
    std::shared_future<void> completion;
    auto& list = reporting::ReportThreadList();
    list.Lock();
    if (const reporting::TReportThreadRecord* r = reporting::FindReportThreadRecord(FormHandle))
        completion = r->Completion;
    list.UnLock();
    if (!completion.valid())
        return;
    try {
        while (completion.wait_for(std::chrono::milliseconds(10)) == std::future_status::timeout)
            QCoreApplication::processEvents();
    } catch (...) {
        // A failing wait ends the waiting; the book is written as it stands.
    }
}

void WriteTextFile(const QString& Path, const QString& Text)
{
    QSaveFile file(Path);
    if (!file.open(QIODevice::WriteOnly) || file.write(Text.toUtf8()) < 0 || !file.commit())
        throw Exception(QStringLiteral("%1: %2").arg(Path, file.errorString()));
}

} // namespace

void ReplaceTurkishLetter(QChar Letter, QChar Replacement, QString& Text) { Text.replace(Letter, Replacement); }

int FindReportColumnType(reportbook::IGeneralReportForm* Form, const QString& ColumnName)
{
    const int j = FindReportColumn(Form, ColumnName);
    return j < 0 ? 0 : Form->ColumnProperty(ColumnTypeProperty, j).toInt();
}

QString FindReportColumnFieldName(reportbook::IGeneralReportForm* Form, const QString& ColumnName,
                                  const QString& FieldName)
{
    const int j = FindReportColumn(Form, ColumnName);
    const QString name = j < 0 ? FieldName : Form->ColumnProperty(ColumnFieldProperty, j).toString();
    return QLocale().toUpper(name);
}

void GetReportColumnsJson(QObject* Form, QObject*, bool ForTemplate, TJsonValue& Columns)
{
    Columns = TJsonValue::Array();
    auto* table = dynamic_cast<reportbook::IGeneralReportForm*>(Form);
    auto* shown = dynamic_cast<IGeneralReportColumns*>(Form);
    if (!table || !shown)
        return;
    const QList<QPair<QString, QString>> list = shown->ShownColumns();
    for (int i = 0; i < list.size(); ++i) {
        const QString& name = list[i].first;
        const QString fieldName = FindReportColumnFieldName(table, name, list[i].second);
        const TColumnKind kind = ColumnKindOf(FindReportColumnType(table, name));
        QString caption = shown->ShownColumnCaption(i);
        if (caption.isEmpty())
            caption = name;
        if (ForTemplate)
            Columns.Append(TJsonValue::Object()
                               .Insert(QStringLiteral("Caption"), caption)
                               .Insert(QStringLiteral("Index"), i)
                               .Insert(QStringLiteral("FieldType"), QString::fromLatin1(kind.FieldType))
                               .Insert(QStringLiteral("FieldName"), fieldName));
        else
            Columns.Append(TJsonValue::Object()
                               .Insert(QStringLiteral("name"), caption)
                               .Insert(QStringLiteral("type"), QString::fromLatin1(kind.Type)));
    }
}

TBasisKvxForm* TBasGFrmDM::OpenReportDraftForm(int TaslakId)
{
    TBasisKvxForm* form = ActiveOnSorguForm();
    auto* query = dynamic_cast<IReportQueryForm*>(form);
    if (!query)
        return nullptr;
    form->SetCanDoSaveFormLayout(false);
    form->resize(0, 0);
    PrepareQueryScreenForDraft(*query, TaslakId);
    InvokeMethodProperty(query->RunButton(), QStringLiteral("OnClick"));
    return query->ReportForm();
}

// The connection pool's lock stays on throughout: queries that other threads
// open while the report is waited for go through the pool like any other.
QString TBasGFrmDM::RaporTaslagiCalistir(int TaslakId, int CiktiTipi, const QString& DosyaYolu)
{
    QPointer<TBasisKvxForm> form = OpenReportDraftForm(TaslakId);
    auto* report = dynamic_cast<IReportForm*>(form.data());
    if (!report)
        throw EKovaraWarning(QStringLiteral("Rapor bulunamadı"));
    form->SetCanDoSaveFormLayout(false);
    const HWND handle = form->Handle();
    form->resize(0, 0);
    form->hide();
    WaitForReport(handle);
    if (!form)
        throw EKovaraWarning(QStringLiteral("Rapor bulunamadı"));

    reportbook::IRaporBook& book = report->RaporBook();
    switch (static_cast<TRaporTaslakSonucuCiktiTipi>(CiktiTipi)) {
    case TRaporTaslakSonucuCiktiTipi::rtsctExcel:
        book.Write(DosyaYolu, BookFileSpreadsheet);
        return DosyaYolu;
    case TRaporTaslakSonucuCiktiTipi::rtsctPdf:
        book.Write(DosyaYolu, BookFilePdf);
        return DosyaYolu;
    case TRaporTaslakSonucuCiktiTipi::rtsctQuilletJson:
        try {
            reporting::TRaporTaslakEngine engine;
            if (KvxClassName(form) == QLatin1String("TGenelRaporSheet")) {
                QPointer<QObject> context(form.data());
                book.SetOnGetQuilletColumnsInfo([context](QObject* Sender, bool ForTemplate, TJsonValue& Columns) {
                    if (context)
                        GetReportColumnsJson(context, Sender, ForTemplate, Columns);
                });
            }
            const QString json = book.ExportToWebQuilletData();
            QJsonParseError error;
            if (!QJsonDocument::fromJson(json.toUtf8(), &error).isObject())
                throw Exception(error.errorString());
            const auto draft = engine.FindRaporTaslakBilgi(TaslakId);
            if (!draft)
                return QString();
            draft->UpdateQuilletReport(json);
            WriteTextFile(DosyaYolu, json);
            return DosyaYolu;
        } catch (const Exception&) {
            return QString();
        }
    default:
        return DosyaYolu;
    }
}

} // namespace kvx
