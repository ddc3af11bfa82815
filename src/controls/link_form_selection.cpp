#include "controls/link_form_selection.h"

#include "controls/user_engines.h"
#include "core/basis_class.h"
#include "core/message_texts.h"
#include "core/thread_contexts.h"
#include "forms/link_lookups.h"
#include "forms/link_wizard.h"
#include "platform/rtl_exceptions.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QTableView>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kvx {

namespace {

constexpr int kModalOk = 1;
constexpr int kModalCancel = 2;

QString CommonText(int Number) { return MessageTextOrNumber(Number, kCommonModule); }

int ModuleNumberOf(const QString& ModInfo)
{
    const qsizetype dash = ModInfo.indexOf(u'-');
    bool ok = false;
    const int number = (dash < 0 ? QString() : ModInfo.left(dash)).trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(ModInfo.left(dash)));
    return number;
}

} // namespace

TfrmLinkFormSelection::TfrmLinkFormSelection() : TKvxForm(nullptr, -1, -1)
{
    setObjectName(QStringLiteral("frmLinkFormSelection"));
    resize(487, 595);
    QFont face(QStringLiteral("Tahoma"));
    face.setPointSize(8);
    setFont(face);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The grid's find panel: always shown, without its buttons.
    FFindPanel = new QLineEdit(this);
    FFindPanel->setObjectName(QStringLiteral("grdModulesFindPanel"));
    FFindPanel->setPlaceholderText(QStringLiteral("Buradan arama yapabilirsiniz..."));
    layout->addWidget(FFindPanel);

    grdModules = new TKovaraCxGrid(this);
    grdModules->setObjectName(QStringLiteral("grdModules"));
    grdModules->SetLayoutFromRegistry(false);
    grdModulesKovaraCxGridListView1 = grdModules->UseView<TKovaraCxGridListView>();
    TKovaraCxGridListView* view = grdModulesKovaraCxGridListView1;
    view->setObjectName(QStringLiteral("grdModulesKovaraCxGridListView1"));
    view->Editing = false;
    view->MultiSelect = true;
    view->ColumnAutoWidth = true;
    view->GroupByBox = false;
    view->RowIndicator = true;
    struct TColumn {
        const char* Name;
        int Width;
        const char* Property;
    };
    for (const TColumn& c : {TColumn{"grdModulesKovaraCxGridListView1ModInfo", 172, "ModInfo"},
                             TColumn{"grdModulesKovaraCxGridListView1ProgNo", 56, "ProgNo"},
                             TColumn{"grdModulesKovaraCxGridListView1ProgAd", 245, "ProgName"}}) {
        TKovaraCxGridColumn* column = view->CreateColumn();
        column->Name = QString::fromLatin1(c.Name);
        column->Width = c.Width;
        column->KovaraOptions().DataPropName = QString::fromLatin1(c.Property);
        column->KovaraOptions().GridColumnType = TKovara_GridColumType::CtypeString;
        column->KovaraOptions().EnableEditing = false;
    }
    // Modules sort by their number, as CompareModInfo orders them.
    view->Columns(0)->SortNumber = [](const QString& ModInfo, double& Number) {
        try {
            Number = ModuleNumberOf(ModInfo);
            return true;
        } catch (const EConvertError&) {
            return false;
        }
    };
    view->OptionsChanged();
    layout->addWidget(grdModules, 1);

    auto* popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("PopupMenu2"));
    QAction* expand = popup->addAction(QString());
    expand->setObjectName(QStringLiteral("miExpand1"));
    expand->setProperty("Tag", -4710);
    QAction* collapse = popup->addAction(QString());
    collapse->setObjectName(QStringLiteral("miCollapse1"));
    collapse->setProperty("Tag", -4711);
    // The list has one level: every row is already shown, so expanding and
    // collapsing all rows leave it as it is.
    grdModules->SetPopupMenu(popup);

    // A user who does not know the double click still sees how to pick.
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(8, 6, 8, 6);
    auto* hint = new QLabel(CommonText(7420), this);
    hint->setObjectName(QStringLiteral("lblIpucu"));
    hint->setWordWrap(true);
    bottom->addWidget(hint, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("btnsSecim"));
    QPushButton* ok = buttons->addButton(CommonText(23), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnTamam"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(CommonText(37), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnVazgec"));
    bottom->addWidget(buttons);
    layout->addLayout(bottom);

    connect(buttons, &QDialogButtonBox::accepted, this, [this] { CellDblClick(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { SetModalResult(kModalCancel); });
    connect(FFindPanel, &QLineEdit::textChanged, this, [this](const QString& text) { ApplyFindText(text); });
    connect(grdModules->Table(), &QTableView::doubleClicked, this, [this] { CellDblClick(); });
    FormCreate();
}

TfrmLinkFormSelection::~TfrmLinkFormSelection()
{
    // The view must let go of the list before the engine frees it.
    grdModulesKovaraCxGridListView1->BindToList(nullptr);
}

void TfrmLinkFormSelection::FormCreate()
{
    TKovaraCxGridListView* view = grdModulesKovaraCxGridListView1;
    view->Columns(0)->Caption = CommonText(547);
    view->Columns(1)->Caption = CommonText(579);
    view->Columns(2)->Caption = CommonText(557);
    view->OptionsChanged();
    SetCaption(CommonText(6149));
    FEngine = std::make_unique<TModuleEngine>(false, true);
    view->BindToList(&FEngine->List);
    grdModules->Loaded();
    ClearLinkInfo(flink);
}

void TfrmLinkFormSelection::Activate()
{
    if (TBasisClass* session = CurrentBasisClass()) {
        session->SetKovara_Modul(-1);
        session->SetKovara_Program(-1);
    }
    TKvxForm::Activate();
}

QObject* TfrmLinkFormSelection::Program(int RecordIndex) const
{
    return RecordIndex >= 0 && RecordIndex < FEngine->List.size() ? FEngine->List.at(RecordIndex) : nullptr;
}

void TfrmLinkFormSelection::CellDblClick()
{
    const auto* program = qobject_cast<const TWidgetRights*>(Program(grdModules->FocusedRecordIndex()));
    if (!program)
        return;
    flink.ActionType = TKvxFormlinkFactory::GetLinkAction(program->ModNo, program->ProgNo);
    flink.LinkDesc = program->ProgName;
    SetModalResult(kModalOk);
}

void TfrmLinkFormSelection::ApplyFindText(const QString& Text)
{
    TKovaraCxDataController* data = grdModules->DataController();
    QTableView* table = grdModules->Table();
    const QString needle = Text.trimmed();
    for (int row = 0; row < data->RowCountVisible(); ++row) {
        bool match = needle.isEmpty();
        const int record = data->RecordIndexOfRow(row);
        for (int column = 0; !match && column < grdModulesKovaraCxGridListView1->ColumnCount(); ++column)
            match = data->DisplayText(record, column).contains(needle, Qt::CaseInsensitive);
        table->setRowHidden(row, !match);
    }
}

int TfrmLinkFormSelection::CompareModInfo(const QString& A, const QString& B)
{
    const int a = ModuleNumberOf(A);
    const int b = ModuleNumberOf(B);
    return a > b ? 1 : a < b ? -1 : 0;
}

void TfrmLinkFormSelection::SelectLinkForm(TKvxLinkInfo& info)
{
    std::unique_ptr<TfrmLinkFormSelection> form(TBasisKvxForm::CreateForm<TfrmLinkFormSelection>());
    if (form->ShowModal() == kModalOk)
        info = form->flink;
}

void InstallLinkFormSelection()
{
    SetLinkFormSelector(&TfrmLinkFormSelection::SelectLinkForm);
    TLinkTargetCheck check;
    check.LinkKeys = [] {
        QSet<QString> keys;
        for (auto it = LinkActionByProgram().begin(); it != LinkActionByProgram().end(); ++it)
            keys.insert(it.key());
        return keys;
    };
    check.HasLookupDefinition = [](int Module, int Program) {
        return HasLinkLookup(TKvxFormlinkFactory::GetLinkAction(Module, Program));
    };
    SetLinkTargetCheck(std::move(check));
}

} // namespace kvx
