#include "reporting/dashboard/form_data_visuals.h"

#include "controls/kvx_grid_box.h"
#include "core/basis_class.h"
#include "core/message_texts.h"
#include "core/module_table.h"
#include "core/sql_dialect.h"
#include "core/thread_contexts.h"
#include "core/ui_dll_calls.h"
#include "core/user_rights.h"
#include "database/xquery.h"
#include "forms/basis_kvx_form.h"
#include "forms/form_hooks.h"
#include "reporting/dashboard/data_vis_form.h"
#include "reporting/dashboard/form_visuals_dialog.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTextEdit>
#include <QVariant>

#include <optional>
#include <utility>
#include <vector>

namespace kvx {

namespace {

constexpr std::int16_t kVisualsModule = ModulNumber(TKovaraModul::kmYardimci);
constexpr std::int16_t kVisualsProgram = 91;
constexpr std::uint8_t kDefineVisualsKind = 4;
constexpr int mrNo = 7;   // the message box's "No"

struct TAttachedVisual {
    QString Code;
    QString Name;
    int Id = 0;
};

TFormDataVisualsUi& Ui()
{
    static TFormDataVisualsUi ui;
    return ui;
}

QString CommonText(int Number) { return MessageTextOrNumber(Number, kCommonModule); }

int ShowMessage(const QString& Text, int TypeCode)
{
    return Ui().ShowMessage ? Ui().ShowMessage(Text, TypeCode) : ShowMesaj(Text, TypeCode);
}

void ShowNothingToShow() { ShowMessage(CommonText(7203), mtError); }

// The text of an edit control; nothing for any other control.
std::optional<QString> EditText(const QObject* Control)
{
    if (const auto* edit = qobject_cast<const QLineEdit*>(Control)) {
        const QObject* owner = edit->parent();
        if (qobject_cast<const QAbstractSpinBox*>(owner) || qobject_cast<const QComboBox*>(owner))
            return std::nullopt;
        return edit->text();
    }
    if (const auto* memo = qobject_cast<const QPlainTextEdit*>(Control))
        return memo->toPlainText();
    if (const auto* memo = qobject_cast<const QTextEdit*>(Control))
        return memo->toPlainText();
    return std::nullopt;
}

void CollectInto(const QWidget& Parent, QStringList& Lines)
{
    for (const QObject* child : Parent.children()) {
        const auto* control = qobject_cast<const QWidget*>(child);
        if (!control)
            continue;
        if (const std::optional<QString> text = EditText(control)) {
            const QString name = control->objectName();
            if (!name.isEmpty() && !name.toLower().contains(QStringLiteral("golge")))
                Lines << name + u'|' + *text;
        } else if (!control->children().isEmpty()) {
            CollectInto(*control, Lines);
        }
    }
}

// The current text of the form's component Name: an edit's text, else the
// component's "text" property; empty when the form has no such component.
QString ComponentText(const TBasisKvxForm& Form, const QString& Name)
{
    const QObject* component = Name.isEmpty() ? nullptr : Form.findChild<QObject*>(Name);
    if (!component)
        return {};
    if (const std::optional<QString> text = EditText(component))
        return *text;
    return component->property("text").toString();
}

std::vector<TAttachedVisual> AttachedVisuals(const QString& FormName)
{
    TXQuery q;
    q.SetSQLText(QStringLiteral("SELECT G.KOD,G.GORSELADI,G.INCKEYNO FROM FORMGORSEL F INNER JOIN DWGORSEL G ON "
                                "G.INCKEYNO=F.GORSELID  INNER JOIN DWVERISETI V ON V.INCKEYNO=G.VERISETIID  WHERE "
                                "F.FORMNAME=")
                 + SQLQuotedStr(FormName));
    q.Open();
    std::vector<TAttachedVisual> visuals;
    for (; !q.Eof(); q.Next())
        visuals.push_back({q.FieldByName(QStringLiteral("KOD"))->AsString(),
                           q.FieldByName(QStringLiteral("GORSELADI"))->AsString(),
                           q.FieldByName(QStringLiteral("INCKEYNO"))->AsInteger()});
    return visuals;
}

bool MayDefineVisuals()
{
    if (const TBasisClass* session = CurrentBasisClass(); session && session->AdminMi())
        return true;
    return CheckProgramRight(kVisualsModule, kVisualsProgram, kDefineVisualsKind, TDateTime(TDateTime::EmptyDate),
                             false);
}

void DefineVisual(TBasisKvxForm& Form)
{
    const QStringList lines = CollectEditValues(Form);
    if (Ui().DefineVisual) {
        Ui().DefineVisual(Form, lines);
        return;
    }
    // The editor frees itself once it has closed (deferred); freed here at
    // once, also when showing it fails.
    QPointer<TfrmDataVis> editor(TfrmDataVis::FormYarat(&Form, lines, 0, 0));
    const auto freeEditor = qScopeGuard([&editor] { delete editor.data(); });
    editor->ShowModal();
}

void FillSelectionGrid(TKvxGridBoxParams& Params, const std::vector<TAttachedVisual>& Visuals)
{
    Params.Caption = CommonText(7204);
    Params.ReturnField = QStringLiteral("ID");
    // Every row carries the mark "1" in "xx", so every row may be ticked.
    Params.SelectionField = true;
    Params.SelectionFieldWidth = 60;
    Params.SelectableInfoFieldName = QStringLiteral("xx");
    Params.SelectableInfoTrueValue = QStringLiteral("1");
    AddKvxGridBoxColumn(Params.Columns, QStringLiteral("selectable"), ftString, QStringLiteral("xx"), 60,
                        Qt::AlignLeft, false);
    // Without best fit or automatic widths the two columns share the window.
    AddKvxGridBoxColumn(Params.Columns, CommonText(6646), ftString, QStringLiteral("GORSELKODU"), 120);
    AddKvxGridBoxColumn(Params.Columns, CommonText(6552), ftString, QStringLiteral("GORSELADI"), 380);
    AddKvxGridBoxColumn(Params.Columns, QStringLiteral("ID"), ftString, QStringLiteral("ID"), 80, Qt::AlignLeft,
                        false);
    Params.FilterRow = false;
    Params.ApplyBestFit = false;
    Params.ColumnAutoWidth = false;
    Params.Width = 600;
    Params.Height = 300;
    for (const TAttachedVisual& v : Visuals)
        Params.ListSource.append({QStringLiteral("1"), v.Code, v.Name, QString::number(v.Id)});
}

QList<int> ChooseVisuals(TBasisKvxForm& Form, const std::vector<TAttachedVisual>& Visuals)
{
    TKvxGridBoxParams params(&Form, -1);
    FillSelectionGrid(params, Visuals);
    if (Ui().ChooseVisuals)
        Ui().ChooseVisuals(params);
    else
        ShowKvxGridBox(&params);
    QList<int> ids;
    for (const TGridBoxResultRow& row : params.ResultList) {
        bool ok = false;
        const int id = row.Lines.value(0).toInt(&ok);
        if (ok)
            ids << id;
    }
    return ids;
}

// The visuals of Ids attached to the form, each with its restriction lines,
// in the order the restriction rows come.
std::unique_ptr<TFilterDict> RestrictionsOf(const TBasisKvxForm& Form, const QList<int>& Ids)
{
    TXQuery q;
    q.SetSQLText(QStringLiteral("SELECT FG.GORSELID,K.SAHA,K.KAYNAK,K.KISITDEGERI,K.OPERATOR FROM FORMGORSEL FG "
                                "LEFT JOIN FORMGORSELKISIT K ON K.FORMGORSELID=FG.INCKEYNO INNER JOIN DWGORSEL G ON "
                                "G.INCKEYNO=FG.GORSELID INNER JOIN DWVERISETI V ON V.INCKEYNO=G.VERISETIID  WHERE "
                                "FG.FORMNAME=")
                 + SQLQuotedStr(Form.objectName()));
    q.Open();
    auto visuals = std::make_unique<TFilterDict>();
    QHash<int, qsizetype> entryOf;
    for (; !q.Eof(); q.Next()) {
        const int id = q.FieldByName(QStringLiteral("GORSELID"))->AsInteger();
        if (!Ids.contains(id))
            continue;
        auto entry = entryOf.constFind(id);
        if (entry == entryOf.cend()) {
            entry = entryOf.insert(id, visuals->size());
            visuals->emplaceBack(id, QStringList());
        }
        // A visual without restrictions comes once, with no field (the left
        // join's empty row): it gets no line.
        const QString field = q.FieldByName(QStringLiteral("SAHA"))->AsString();
        if (field.isEmpty())
            continue;
        const QString value = q.FieldByName(QStringLiteral("KISITDEGERI"))->AsString();
        QString line = QStringList{field, q.FieldByName(QStringLiteral("OPERATOR"))->AsString(),
                                   q.FieldByName(QStringLiteral("KAYNAK"))->AsString(), value}
                           .join(u'|');
        if (q.FieldByName(QStringLiteral("KAYNAK"))->AsInteger() == 0)
            line += u'|' + ComponentText(Form, value);
        (*visuals)[*entry].second << line;
    }
    return visuals;
}

void ShowAttachedVisuals(TBasisKvxForm& Form, const std::vector<TAttachedVisual>& Visuals)
{
    const QList<int> ids = Visuals.size() > 1 ? ChooseVisuals(Form, Visuals) : QList<int>{Visuals.front().Id};
    if (ids.isEmpty())
        return;
    std::unique_ptr<TFilterDict> chosen = RestrictionsOf(Form, ids);
    if (chosen->isEmpty()) {
        ShowNothingToShow();
        return;
    }
    if (Ui().ShowVisuals)
        Ui().ShowVisuals(Form, std::move(chosen));
    else
        ShowFormBazindaGorsel(&Form, std::move(chosen));
}

} // namespace

QStringList CollectEditValues(const QWidget& Parent)
{
    QStringList lines;
    CollectInto(Parent, lines);
    return lines;
}

void ShowFormDataVisuals(TBasisKvxForm& Form)
{
    const std::vector<TAttachedVisual> visuals = AttachedVisuals(Form.objectName());
    if (!MayDefineVisuals()) {
        if (visuals.empty())
            ShowNothingToShow();
        else
            ShowAttachedVisuals(Form, visuals);
        return;
    }
    if (visuals.empty()) {
        DefineVisual(Form);
        return;
    }
    switch (ShowMessage(CommonText(7202), mtQuestion)) {
    case mrYes: DefineVisual(Form); break;
    case mrNo: ShowAttachedVisuals(Form, visuals); break;
    default: break;   // Cancel
    }
}

void InstallFormDataVisuals()
{
    TFormHooks hooks = FormHooks();
    hooks.ShowDV = [](TBasisKvxForm& Form) { ShowFormDataVisuals(Form); };
    SetFormHooks(std::move(hooks));
}

TFormDataVisualsUi SetFormDataVisualsUiForTests(TFormDataVisualsUi NewUi)
{
    return std::exchange(Ui(), std::move(NewUi));
}

} // namespace kvx
