#include "reporting/datamodule/query_screen.h"

#include "core/basis_class.h"
#include "core/kovara_warning.h"
#include "core/support_dll_slots.h"
#include "core/thread_contexts.h"
#include "forms/form_helpers_sql.h"
#include "platform/field_types.h"
#include "platform/format_settings.h"
#include "platform/shared_library.h"
#include "reporting/drafts/rapor_taslak_engine.h"

#include <kovara/kvx_report_screen_dll.h>

#include <QMetaProperty>
#include <QScopeGuard>
#include <QWidget>

namespace kvx {

namespace {

constexpr int CriteriaRowCount = 500;
constexpr int SortRowCount = 3;
// The criteria table's properties.
constexpr int SortReferenceProperty = 1;
constexpr int CaptionProperty = 2;
constexpr int RowReferenceProperty = 5;
constexpr int ValueProperty = 7;
constexpr int KindProperty = 22;
// A row of this kind shows the caption of the row it refers to.
constexpr int RefersToRowKind = 249;
// The empty mark of a reference (and the kind of a row not in use).
constexpr int EmptyByte = 255;
// Kind k is the popup's item 254 - k.
constexpr int LastKind = 254;

// A byte of the criteria table; an empty cell reads as the empty mark.
int ByteCell(IReportQueryForm& Form, int Row, int Property)
{
    const QVariant cell = Form.CriteriaCell(Row, Property);
    return cell.isValid() ? cell.toInt() : EmptyByte;
}

QString CaptionOfRow(IReportQueryForm& Form, int Row) { return Form.CriteriaCell(Row, CaptionProperty).toString(); }

void RebuildCriteriaList(IReportQueryForm& Form)
{
    QList<TQueryCriteriaEntry> criteria;
    const int menuItems = Form.CriteriaMenuItemCount();
    for (int row = 0; row < CriteriaRowCount; ++row) {
        const int kind = ByteCell(Form, row, KindProperty);
        if (kind == RefersToRowKind) {
            const int referred = ByteCell(Form, row, RowReferenceProperty);
            if (referred != EmptyByte)
                criteria.append({CaptionOfRow(Form, referred), QVariant()});
            continue;
        }
        // A kind that names no item of the menu marks a row not in use.
        const int item = LastKind - kind;
        if (item < 0 || item >= menuItems)
            continue;
        criteria.append({Form.CriteriaMenuItemCaption(item).remove(u'&'), kind});
    }
    Form.SetCriteriaList(criteria);
}

void RebuildSortList(IReportQueryForm& Form)
{
    QStringList sort;
    for (int row = 0; row < SortRowCount; ++row) {
        const int referred = ByteCell(Form, row, SortReferenceProperty);
        if (referred != EmptyByte)
            sort.append(CaptionOfRow(Form, referred));
    }
    Form.SetSortList(sort);
}

void LoadSelectedDraft(IReportQueryForm& Form)
{
    if (Form.RaporTaslakId() <= 0)
        return;
    std::unique_ptr<reporting::TRaporTaslakSecimResult> selection =
        reporting::RaporTaslakSecimResultFromDB(Form.RaporTaslakId());
    Form.SetRaporTaslakBilgi(std::move(selection->RaporTaslakBilgi));
    if (Form.RaporTaslakBilgi())
        ApplyDynamicDates(Form);
}

// Writes Text into every property named "Text" (in any letter case) that the
// component's class lists.
void WriteTextProperties(QObject* Component, const QString& Text)
{
    const QMetaObject* meta = Component->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.isWritable() && QString::fromLatin1(property.name()).compare(u"Text", Qt::CaseInsensitive) == 0)
            property.write(Component, Text);
    }
}

void ApplyToControl(IReportQueryForm& Form, const QString& Name, const QString& Date)
{
    auto* control = qobject_cast<QWidget*>(Form.FindComponent(Name));
    if (control && control->isEnabled() && !control->isHidden())
        WriteTextProperties(control, Date);
}

void ApplyToCriteria(IReportQueryForm& Form, const QList<TQueryCriteriaEntry>& Criteria,
                     const reporting::TRaporTaslakDinamikTarih& Rule, const QString& Date)
{
    const int row = Rule.KisitLbIndx();
    if (row < 0 || row >= Criteria.size() || Criteria[row].Text != Rule.Description())
        return;
    const QString literal = SqlLiteralForFieldType(ftDate, Date);
    if (Rule.Tag() == 0)
        Form.SetCriteriaCell(row, ValueProperty, literal);
    else if (Rule.Tag() == 1)
        Form.SetCriteriaCell(row, ValueProperty,
                             Form.CriteriaCell(row, ValueProperty).toString() + QStringLiteral(" And ") + literal);
}

} // namespace

void LoadSavedQueryScreen(IReportQueryForm& Form, int RequestedScreenNo)
{
    const TBasisClass* session = CurrentBasisClass();
    if (!session)
        return;
    const TModuleHandle handle = LoadDLL(session->OrtakProgDir() + QStringLiteral(KVX_REPORT_SCREEN_DLL_NAME));
    if (!handle)
        return;
    const auto release = qScopeGuard([&] {
        UnloadGenelDLL(handle);
        Form.SetRaporTaslakBilgi(nullptr);
    });
    const IKovaraDataBridgePtr bridge = Form.DataBridge();
    const auto form = static_cast<kvx_form>(bridge.get());
    const TDLLContext context;
    // The library's own failures come back from CallSupportDLL already
    // carrying its path.
    if (Form.CurrentScreenNo() == RequestedScreenNo) {
        if (const auto save = reinterpret_cast<kvx_save_query_screen_fn>(
                ResolveInModule(handle, KVX_SAVE_QUERY_SCREEN_ENTRY)))
            CallSupportDLL(handle, [&] { return save(context.Get(), form); });
        return;
    }
    kvx_bool restored = 0;
    if (const auto read =
            reinterpret_cast<kvx_read_query_screen_fn>(ResolveInModule(handle, KVX_READ_QUERY_SCREEN_ENTRY)))
        CallSupportDLL(handle, [&] { return read(context.Get(), form, &restored); });
    try {
        if (restored) {
            RebuildCriteriaList(Form);
            RebuildSortList(Form);
        }
        LoadSelectedDraft(Form);
    } catch (const Exception& e) {
        RaiseDLLException(e, handle);
    }
}

void PrepareQueryScreenForDraft(IReportQueryForm& Form, int TaslakId)
{
    Form.SetRaporTaslakId(TaslakId);
    LoadSavedQueryScreen(Form, Form.RequestedScreenNo());
}

void ApplyDynamicDates(IReportQueryForm& Form)
{
    const reporting::TRaporTaslakBilgi* draft = Form.RaporTaslakBilgi();
    if (!draft || !draft->DinamikTarih)
        return;
    try {
        const QList<TQueryCriteriaEntry> criteria = Form.CriteriaList();
        for (const auto& rule : *draft->DinamikTarih) {
            if (rule->DatePolicy() == reporting::TDatePolicy::dtpNone)
                continue;
            const QString date = DateToStr(rule->Calculate(TDateTime::Today()));
            if (rule->KisitLbIndx() == -1)
                ApplyToControl(Form, rule->ControlName(), date);
            else
                ApplyToCriteria(Form, criteria, *rule, date);
        }
    } catch (const Exception& e) {
        throw EKovaraWarning(QStringLiteral("UpdateDinamikTarihFields ") + e.Message());
    }
}

} // namespace kvx
