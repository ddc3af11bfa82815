#include "controls/kvx_grid_box.h"

#include "controls/grid_helper.h"
#include "core/basis_class.h"
#include "core/host_files.h"
#include "core/kovara_warning.h"
#include "core/message_texts.h"
#include "core/sql_dialect.h"
#include "core/thread_contexts.h"
#include "core/ui_dll_calls.h"
#include "database/xquery.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextStream>
#include <QToolButton>
#include <QUuid>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <set>

namespace kvx {

namespace {

TfrmKvxGridBox* gCurrentGridBox = nullptr;

int CompareGridText(const QString& A, const QString& B)
{
    return CompareDBText(A, B);
}

// Code page 1254 letters that reached us through Latin-1.
QString FixTurkishLetters(QString Text)
{
    static const std::pair<QChar, QChar> map[] = {
        {QChar(0x00D0), QChar(0x011E)}, {QChar(0x00DD), QChar(0x0130)}, {QChar(0x00DE), QChar(0x015E)},
        {QChar(0x00F0), QChar(0x011F)}, {QChar(0x00FD), QChar(0x0131)}, {QChar(0x00FE), QChar(0x015F)}};
    for (const auto& [from, to] : map)
        Text.replace(from, to);
    return Text;
}

// "#872,4": text 872 of module 4.
QString ResolveHashCaption(const QString& Caption)
{
    const qsizetype hash = Caption.indexOf(QLatin1Char('#'));
    const qsizetype comma = Caption.indexOf(QLatin1Char(','), hash);
    if (hash < 0 || comma < 0)
        return Caption;
    bool okNumber = false, okModule = false;
    const int number = Caption.mid(hash + 1, comma - hash - 1).trimmed().toInt(&okNumber);
    const int module = Caption.mid(comma + 1, 5).trimmed().toInt(&okModule);
    if (!okNumber || !okModule)
        return Caption;
    return TextOrDefault(number, module, Caption);
}

int DecimalsOfFormat(const QString& Format)
{
    const QString first = Format.section(QLatin1Char(';'), 0, 0);
    const qsizetype dot = first.indexOf(QLatin1Char('.'));
    return dot < 0 ? 0 : static_cast<int>(first.size() - dot - 1);
}

} // namespace

void AddKvxGridBoxColumn(QList<TGridColumn>& AList, const QString& Caption, TFieldType FieldType,
                         const QString& FieldName, int Width, Qt::Alignment Alignment, bool Visible,
                         TPropType PropertiesType, bool Edit, int FieldSize, TKDSType KDSType,
                         TGridColumnFooterKind FooterKind, int GroupIndex, TGridColumn::TDrawCell DrawCell,
                         QColor Styles, TGridColumn::TCellClick CellClick)
{
    TGridColumn c;
    c.Caption = Caption;
    c.FieldType = FieldType;
    c.FieldName = FieldName;
    c.Width = Width;
    c.Alignment = Alignment;
    c.Visible = Visible;
    c.PropertiesType = PropertiesType;
    c.Edit = Edit;
    c.FieldSize = FieldSize;
    c.KDSType = KDSType;
    c.FooterKind = FooterKind;
    c.GroupIndex = GroupIndex;
    c.DrawCell = std::move(DrawCell);
    c.Styles = Styles;
    c.CellClick = std::move(CellClick);
    AList.append(std::move(c));
}

TKvxGridBoxParams::TKvxGridBoxParams(QObject* Owner, int PProgNo) : AOwner(Owner)
{
    const TBasisClass* s = CurrentBasisClass();
    KovaraProgramNo = PProgNo == -1 ? (s ? s->Kovara_Program() : -1) : PProgNo;
}

TGridFilter& TKvxGridBoxParams::AddFilter(const QString& FieldName, const QString& Caption)
{
    TGridFilter f;
    f.FieldName = FieldName;
    f.Caption = Caption;
    return Filters.Add(FieldName, std::move(f));
}

// ---- The form ---------------------------------------------------------------------------------

TfrmKvxGridBox::TfrmKvxGridBox(TKvxGridBoxParams* GP)
    : TKvxForm(GP->AOwner, -1, static_cast<std::int16_t>(GP->KovaraProgramNo)), FParams(GP),
      Qry(std::make_unique<TXQuery>())
{
    setObjectName(QStringLiteral("frmKvxGridBox"));
    FDataAware = !GP->SQL.isEmpty();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pgcKvxGridBox = new QTabWidget(this);
    pgcKvxGridBox->setObjectName(QStringLiteral("pgcKvxGridBox"));
    layout->addWidget(pgcKvxGridBox);

    BuildRestrictionPage();
    BuildTablePage();
    pgcKvxGridBox->addTab(tsKisit, QStringLiteral("Kısıt"));
    pgcKvxGridBox->addTab(tsTablo, QStringLiteral("Tablo"));

    BuildPopupMenu();
    ConnectGridClicks();
    ShowFirstPage();
    ApplyBoxParams();
}

// The restriction page: the filters the caller gave, and "next" to the table.
void TfrmKvxGridBox::BuildRestrictionPage()
{
    tsKisit = new QWidget;
    tsKisit->setObjectName(QStringLiteral("tsKisit"));
    auto* kisit = new QVBoxLayout(tsKisit);
    pnlFilters = new QWidget(tsKisit);
    pnlFilters->setObjectName(QStringLiteral("pnlFilters"));
    auto* filters = new QVBoxLayout(pnlFilters);
    filters->setContentsMargins(0, 0, 0, 0);
    filters->setSpacing(2);
    kisit->addWidget(pnlFilters);
    kisit->addStretch(1);
    auto* nextBar = new QHBoxLayout;
    nextBar->addStretch(1);
    btnNextToTable = new QPushButton(QStringLiteral("İleri"), tsKisit);
    btnNextToTable->setObjectName(QStringLiteral("btnNextToTable"));
    btnNextToTable->setFixedSize(115, 25);
    nextBar->addWidget(btnNextToTable);
    kisit->addLayout(nextBar);
    connect(btnNextToTable, &QPushButton::clicked, this, [this] { NextToTable(); });
}

// The table page: the grid and the button panel under it.
void TfrmKvxGridBox::BuildTablePage()
{
    tsTablo = new QWidget;
    tsTablo->setObjectName(QStringLiteral("tsTablo"));
    auto* tablo = new QVBoxLayout(tsTablo);
    tablo->setContentsMargins(0, 0, 0, 0);
    tablo->setSpacing(0);
    Grd = new TKovaraCxGridBase(tsTablo);
    Grd->setObjectName(QStringLiteral("Grd"));
    Grd->View()->setObjectName(QStringLiteral("GrdT"));
    Grd->SetLayoutFromRegistry(false);   // the helper keeps this grid's layout
    tablo->addWidget(Grd, 1);
    pnlBottom = new QWidget(tsTablo);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setFixedHeight(37);
    tablo->addWidget(pnlBottom);
    pnlButton = new QWidget(pnlBottom);
    pnlButton->setObjectName(QStringLiteral("pnlButton"));
    auto makeButton = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, pnlButton);
        b->setObjectName(QLatin1String(name));
        b->setFixedSize(115, 25);
        return b;
    };
    btnTumunuSec = makeButton("btnTumunuSec", QStringLiteral("Tümünü Seç"));
    btnTumunuKaldir = makeButton("btnTumunuKaldir", QStringLiteral("Tümünü Kaldır"));
    btnTamam = makeButton("btnTamam", QStringLiteral("Tamam"));
    btnVazgec = makeButton("btnVazgec", QStringLiteral("Vazgeç"));
    btnTamam->setDefault(true);
    btnTumunuSec->hide();
    btnTumunuKaldir->hide();
    connect(btnTumunuSec, &QPushButton::clicked, this, [this] { SelectAll(true); });
    connect(btnTumunuKaldir, &QPushButton::clicked, this, [this] { SelectAll(false); });
    connect(btnTamam, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(btnVazgec, &QPushButton::clicked, this, [this] { CancelClick(); });
}

void TfrmKvxGridBox::BuildPopupMenu()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QMenu* gonder = PopupMenu1->addMenu(QStringLiteral("Gönder"));
    gonder->setObjectName(QStringLiteral("pGonder"));
    QAction* excel = gonder->addAction(QStringLiteral("Excel'e Gönder"));
    excel->setObjectName(QStringLiteral("pExceleGoner"));
    connect(excel, &QAction::triggered, this, [this] { SendToExcel(); });
    QAction* html = gonder->addAction(QStringLiteral("HTML'e Gönder"));
    html->setObjectName(QStringLiteral("pHtmlGonder"));
    connect(html, &QAction::triggered, this, [this] { SendToHtml(); });
    mniGruplama = PopupMenu1->addAction(QStringLiteral("Gruplama"));
    mniGruplama->setObjectName(QStringLiteral("mniGruplama"));
    mniGruplama->setCheckable(true);
    connect(mniGruplama, &QAction::toggled, this, [this](bool on) { SetGrouping(on); });
    QAction* paste = PopupMenu1->addAction(QStringLiteral("Seçimleri Yapıştır"));
    paste->setObjectName(QStringLiteral("pPasteFromClipBorad"));
    connect(paste, &QAction::triggered, this, [this] { PasteSelections(); });
    Grd->SetPopupMenu(PopupMenu1);
}

void TfrmKvxGridBox::ConnectGridClicks()
{
    connect(Grd->Table(), &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // A double click on a group row opens or closes the group.
        if (!MultiPick() && FParams->DblClkOk && Grd->DataController()->RecordIndexOfRow(index.row()) >= 0)
            OkClick();
    });
    connect(Grd->Table(), &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (Grd->DataController()->RecordIndexOfRow(index.row()) < 0)
            return;
        const int column = index.column() - (MultiPick() ? 1 : 0);
        if (column < 0 || column >= FDescriptionOf.size() || FDescriptionOf[column] < 0)
            return;
        const TGridColumn& d = FParams->Columns[FDescriptionOf[column]];
        if (d.CellClick) {
            bool handled = false;
            d.CellClick(Grd->DataController()->RecordIndexOfRow(index.row()), index.column(), Qt::LeftButton,
                        QApplication::keyboardModifiers(), handled);
        }
    });
    Grd->DataController()->IsRecordSelectable = [this](int record) { return RecordSelectable(record); };
}

// The restriction page first when there are filters, else the table alone.
void TfrmKvxGridBox::ShowFirstPage()
{
    if (FParams->Filters.Count() > 0) {
        pgcKvxGridBox->setTabVisible(1, false);
        BuildFilterControls();
        pgcKvxGridBox->setCurrentIndex(0);
    } else {
        pgcKvxGridBox->tabBar()->hide();
        pgcKvxGridBox->setTabVisible(0, false);
        pgcKvxGridBox->setCurrentIndex(1);
    }
}

// The caller's caption, size, return field and buttons.
void TfrmKvxGridBox::ApplyBoxParams()
{
    if (TBasisClass* s = CurrentBasisClass())
        s->SetKovara_Program(FParams->KovaraProgramNo);
    SetCanDoSaveFormLayout(false);
    SetCaption(FParams->Caption);
    pnlBottom->setVisible(FParams->ShowButtons);
    RetField = FParams->ReturnField;
    RetFieldIndex = -1;
    RetRow = FParams->ReturnRow;
    int width = FParams->Width;
    if (FParams->ShowButtons)
        width = std::max(width, MultiPick() ? 467 : 237);
    resize(width, FParams->Height);
    const bool selectButtons = FParams->ShowButtons && MultiPick() && FParams->MaxAllowedSelection != 1;
    btnTumunuSec->setVisible(selectButtons);
    btnTumunuKaldir->setVisible(selectButtons);
    const int w = selectButtons ? 460 : 230;
    pnlButton->setFixedSize(w, 31);
    int x = 0;
    for (QPushButton* b : {btnTumunuSec, btnTumunuKaldir, btnTamam, btnVazgec}) {
        if (!b->isVisibleTo(pnlButton) && (b == btnTumunuSec || b == btnTumunuKaldir))
            continue;
        b->move(x, 3);
        x += 115;
    }
    PlaceButtonPanel();
}

TfrmKvxGridBox::~TfrmKvxGridBox()
{
    if (gCurrentGridBox == this)
        gCurrentGridBox = nullptr;
    Grd->DataController()->IsRecordSelectable = nullptr;
    if (FOwnsParams)
        delete FParams;
}

QPushButton* TfrmKvxGridBox::Button(const QString& Name) const
{
    return findChild<QPushButton*>(Name);
}

QLineEdit* TfrmKvxGridBox::FilterEdit(const QString& FieldName) const
{
    return pnlFilters->findChild<QLineEdit*>(QStringLiteral("txt") + FieldName);
}

void TfrmKvxGridBox::PlaceButtonPanel()
{
    pnlButton->move(std::max(0, (width() - pnlButton->width()) / 2), 3);
}

void TfrmKvxGridBox::resizeEvent(QResizeEvent* e)
{
    TKvxForm::resizeEvent(e);
    if (pnlBottom->isVisible())
        PlaceButtonPanel();
}

void TfrmKvxGridBox::Activate()
{
    TKvxForm::Activate();
    if (TBasisClass* s = CurrentBasisClass())
        s->SetKovara_Program(FParams->KovaraProgramNo);
    btnVazgec->setText(TextOrDefault(-37, -1, btnVazgec->text()));
    btnTamam->setText(TextOrDefault(-44, -1, btnTamam->text()));
    btnTumunuKaldir->setText(TextOrDefault(-5953, -1, btnTumunuKaldir->text()));
    btnTumunuSec->setText(TextOrDefault(-5684, -1, btnTumunuSec->text()));
}

void TfrmKvxGridBox::BuildFilterControls()
{
    auto* filters = static_cast<QVBoxLayout*>(pnlFilters->layout());
    for (TGridFilter* f : FParams->Filters.List()) {
        f->ColumnIndex = -1;
        for (int i = 0; i < FParams->Columns.size(); ++i) {
            if (CompareGridText(FParams->Columns[i].FieldName, f->FieldName) == 0) {
                f->ColumnIndex = i;
                break;
            }
        }
        if (f->ColumnIndex < 0)
            continue;
        const QString n = f->FieldName;
        auto* panel = new QWidget(pnlFilters);
        panel->setObjectName(QStringLiteral("pnl") + n);
        panel->setFixedHeight(24);
        auto* row = new QHBoxLayout(panel);
        row->setContentsMargins(2, 1, 2, 0);
        row->setSpacing(0);
        auto* label = new QLabel(f->Caption, panel);
        label->setObjectName(QStringLiteral("txt") + n + QStringLiteral("_L"));
        label->setFixedWidth(f->CaptionWidth);
        auto* edit = new QLineEdit(panel);
        edit->setObjectName(QStringLiteral("txt") + n);
        edit->setFixedHeight(23);
        row->addWidget(label);
        row->addWidget(edit, 1);
        if (f->OnRehberCall) {
            auto* button = new QToolButton(panel);
            button->setObjectName(QStringLiteral("rhb") + n);
            button->setFixedSize(22, 22);
            button->setText(QStringLiteral("…"));
            auto call = f->OnRehberCall;
            connect(button, &QToolButton::clicked, button, [call, button] { call(button); });
            row->addSpacing(2);
            row->addWidget(button);
        }
        filters->addWidget(panel);
    }
}

void TfrmKvxGridBox::LoadInitialRows()
{
    if (FParams->Filters.Count() == 0)
        LoadData();
}

void TfrmKvxGridBox::NextToTable()
{
    for (const auto& [key, filter] : FParams->Filters.Items()) {
        if (QLineEdit* edit = FilterEdit(key)) {
            filter->FilterValue = edit->text();
        } else {
            filter->FilterValue.clear();
            filter->ColumnIndex = -1;
        }
    }
    LoadData();
    pgcKvxGridBox->setTabVisible(1, true);
    pgcKvxGridBox->setCurrentIndex(1);
}

void TfrmKvxGridBox::LoadData()
{
    if ((FParams->Columns.isEmpty() && !FParams->AutoCreateColumns) ||
        (!FDataAware && FParams->ListSource.isEmpty())) {
        ShowMesaj(MessageTextOrNumber(7033, 255), 2);
        FExit = true;
        return;
    }
    TKovaraCxGridTableView* view = Grd->View();
    view->Editing = MultiPick();
    Grd->BeginUpdate();
    TryFinally([&] { FDataAware ? LoadDataAware() : LoadList(); }, [&] { Grd->EndUpdate(); });

    // Pre-selection.
    if (MultiPick()) {
        TKovaraCxDataController* dc = Grd->DataController();
        Grd->BeginUpdate();
        TryFinally(
            [&] {
                if (!FParams->PreSelectedList.isEmpty() && RetFieldIndex >= 0) {
                    for (int r = 0; r < dc->RecordCount(); ++r) {
                        const QString value = dc->Value(r, RetFieldIndex).toString();
                        for (const QString& s : FParams->PreSelectedList) {
                            if (s.compare(value, Qt::CaseInsensitive) == 0) {
                                dc->SetValue(r, 0, true);
                                break;
                            }
                        }
                    }
                } else if (FParams->SelectionFieldDefaultValueForAll) {
                    for (int r = 0; r < dc->RecordCount(); ++r)
                        dc->SetValue(r, 0, true);
                }
            },
            [&] { Grd->EndUpdate(); });
    }

    mniGruplama->setText(TextOrDefault(872, 4, QStringLiteral("Gruplama")));
    mniGruplama->setVisible(FParams->GroupByBox);
    if (FParams->ShowDefaultPopUp) {
        Grd->SetPopupMenu(PopupMenu1);
        TCustomCxGridHelper::GenerateDefaultPopup(Grd);
        TCustomCxGridHelper::LoadLayoutGrid(Grd);
    } else {
        Grd->SetPopupMenu(nullptr);
    }
    view->HideSelection = FParams->HideSelection;
    view->OptionsChanged();
}

void TfrmKvxGridBox::LoadDataAware()
{
    QString sql = FParams->SQL;
    bool anyValue = false;
    for (const auto& [key, filter] : FParams->Filters.Items())
        anyValue = anyValue || !filter->FilterValue.isEmpty();
    if (anyValue) {
        sql = QStringLiteral("SELECT * FROM (") + sql + QStringLiteral(") KGB WHERE 1=1");
        for (const auto& [key, filter] : FParams->Filters.Items()) {
            if (!filter->FilterValue.isEmpty())
                sql += QStringLiteral("\r\n AND ") + filter->FieldName + QLatin1Char('=') +
                       SQLQuotedStr(filter->FilterValue);
        }
    }
    QStringList fieldNames;
    QList<int> descriptionOf;
    QList<QList<QVariant>> rows;
    try {
        Qry->Close();
        Qry->SetSQLText(sql);
        Qry->Open();
        if (FParams->AutoCreateColumns) {
            for (int i = 0; i < Qry->FieldsCount(); ++i) {
                fieldNames << Qry->Field(i)->FieldName();
                descriptionOf << -1;
            }
        } else {
            for (int i = 0; i < FParams->Columns.size(); ++i) {
                fieldNames << FParams->Columns[i].FieldName;
                descriptionOf << i;
            }
        }
        QList<TXField*> fields;
        for (const QString& name : fieldNames)
            fields << Qry->FieldByName(name);
        while (Qry->Active() && !Qry->Eof()) {
            QList<QVariant> row;
            for (const TXField* f : fields)
                row << f->Value();
            rows << row;
            Qry->Next();
        }
        Qry->Close();
    } catch (const Exception& e) {
        throw EKovaraWarning(ExceptionMessage(e) + QStringLiteral("\r\n") + sql);
    }
    BuildColumns(fieldNames, descriptionOf);
    TKovaraCxDataController* dc = Grd->DataController();
    for (const QList<QVariant>& row : rows) {
        const int r = dc->AppendRecord();
        if (MultiPick())
            dc->SetValue(r, 0, false);
        for (int i = 0; i < row.size(); ++i)
            dc->SetValue(r, DataColumn(i), row[i]);
    }
    if (FParams->AutoCreateColumns) {
        const TBasisClass* s = CurrentBasisClass();
        const bool fixLetters = !(s && (s->AutoTranslateChar() || s->KovaraCulture() == TKovaraCulture::kcRussian ||
                                        s->KovaraCulture() == TKovaraCulture::kcUkrayna));
        for (int i = 0; i < fieldNames.size(); ++i) {
            TKovaraCxGridColumn* c = Grd->View()->Columns(DataColumn(i));
            QString caption = c->Caption.trimmed();
            if (fixLetters)
                caption = FixTurkishLetters(caption);
            if (caption.contains(QLatin1Char('#')))
                caption = ResolveHashCaption(caption);
            c->Caption = caption;
        }
    }
}

void TfrmKvxGridBox::LoadList()
{
    QStringList fieldNames;
    QList<int> descriptionOf;
    for (int i = 0; i < FParams->Columns.size(); ++i) {
        fieldNames << FParams->Columns[i].FieldName;
        descriptionOf << i;
    }
    BuildColumns(fieldNames, descriptionOf);
    QList<const TGridFilter*> active;
    for (const auto& [key, filter] : FParams->Filters.Items()) {
        if (!filter->FilterValue.isEmpty() && filter->ColumnIndex >= 0)
            active << filter.get();
    }
    TKovaraCxDataController* dc = Grd->DataController();
    for (const QStringList& line : FParams->ListSource) {
        bool pass = true;
        for (const TGridFilter* f : active)
            pass = pass && CompareGridText(line.value(f->ColumnIndex), f->FilterValue) == 0;
        if (!pass)
            continue;
        const int r = dc->AppendRecord();
        if (MultiPick())
            dc->SetValue(r, 0, false);
        for (int i = 0; i < line.size() && i < fieldNames.size(); ++i) {
            if (!line[i].isEmpty())
                dc->SetValue(r, DataColumn(i), line[i]);
        }
    }
}

void TfrmKvxGridBox::BuildColumns(const QStringList& FieldNames, const QList<int>& DescriptionOf)
{
    TKovaraCxGridTableView* view = Grd->View();
    FFieldNames = FieldNames;
    FDescriptionOf = DescriptionOf;
    Grd->DataController()->SetRecordCount(0);
    view->ClearColumns();
    FParams->FSelectableInfoColumnIndex = 0;
    if (!FParams->SelectableInfoFieldName.isEmpty() && !FParams->SelectableInfoTrueValue.isEmpty()) {
        for (int i = 0; i < FieldNames.size(); ++i) {
            if (CompareGridText(FieldNames[i], FParams->SelectableInfoFieldName) == 0) {
                FParams->FSelectableInfoColumnIndex = i + 1;
                break;
            }
        }
    }
    if (MultiPick()) {
        TKovaraCxGridColumn* c = view->CreateColumn();
        c->Name = QStringLiteral("GrdTSelection");
        c->Caption = TextOrDefault(5589, 0, QStringLiteral("Seç"));
        c->Editor = TCxEditorKind::CheckBox;
        c->ValueType = TCxValueType::Boolean;
        c->CheckedText = TextOrDefault(-1558, -1, QString());
        c->UncheckedText = TextOrDefault(-1559, -1, QString());
        c->Editing = true;
        c->Alignment = Qt::AlignCenter;
        c->Filtering = FParams->FilterSelectionField;
        c->Moving = false;
        c->Sorting = false;
        c->Width = FParams->SelectionFieldWidth != 0 ? FParams->SelectionFieldWidth : 40;
    }
    bool summaries = false;
    for (int i = 0; i < FieldNames.size(); ++i) {
        TKovaraCxGridColumn* c = view->CreateColumn();
        c->Name = FieldNames[i];
        c->KovaraOptions().DataFieldName = FieldNames[i];
        c->Caption = FieldNames[i];
        c->Editing = false;
        if (DescriptionOf[i] < 0)
            continue;
        const TGridColumn& d = FParams->Columns[DescriptionOf[i]];
        switch (d.PropertiesType) {
        case ptString: c->Editor = TCxEditorKind::Text; break;
        case ptDate:
            c->Editor = TCxEditorKind::Date;
            c->ValueType = TCxValueType::DateTime;
            break;
        case ptInteger: c->Editor = TCxEditorKind::Spin; break;
        case ptDouble:
            c->Editor = TCxEditorKind::FloatSpin;
            c->ValueType = TCxValueType::Float;
            try {
                c->DisplayFormat = GetKDSDisplayFormat(d.KDSType);
                c->Decimals = DecimalsOfFormat(c->DisplayFormat);
            } catch (const Exception&) {
                c->DisplayFormat.clear();
            }
            break;
        case ptLink: c->Editor = TCxEditorKind::HyperLink; break;
        }
        c->Alignment = d.Alignment | Qt::AlignVCenter;
        c->Editing = d.Edit;
        c->Caption = d.Caption.isEmpty() ? FieldNames[i] : d.Caption;
        c->Visible = d.Visible;
        c->Width = d.Width;
        c->Summary = static_cast<TCxSummaryKind>(d.FooterKind);
        summaries = summaries || d.FooterKind != fkNone;
        c->GroupIndex = d.GroupIndex;
        c->ContentColor = d.Styles;
        c->OnCustomDrawCell = d.DrawCell;
    }
    view->FooterVisible = summaries;
    view->CellSelect = true;
    view->ColumnMoving = FParams->ColumnMoving || FParams->GroupByBox;
    view->GroupByBox = FParams->GroupByBox;
    mniGruplama->setChecked(FParams->GroupByBox);
    view->IncSearch = true;
    view->Editing = MultiPick();
    view->MultiSelect = false;
    if (FParams->ViewTag == -9999)
        view->Tag = -9999;
    RetFieldIndex = -1;
    for (int i = 0; i < view->ColumnCount(); ++i) {
        if (view->Columns(i)->KovaraOptions().DataFieldName == FParams->ReturnField && !FParams->ReturnField.isEmpty()) {
            RetFieldIndex = i;
            break;
        }
    }
    view->ColumnAutoWidth = FParams->ColumnAutoWidth;
    view->CellAutoHeight = FParams->CellAutoHeight;
    view->FilterRowVisible = FParams->FilterRow;
    view->OptionsChanged();
    view->ApplyColumnGrouping();
    Grd->RefreshArrangement();
    if (FParams->ApplyBestFit && !FParams->ColumnAutoWidth)
        Grd->ApplyBestFit();
}

bool TfrmKvxGridBox::RecordSelectable(int Record) const
{
    const int column = FParams->FSelectableInfoColumnIndex;
    if (column <= 0)
        return true;
    return CompareGridText(Grd->DataController()->Value(Record, column).toString(),
                           FParams->SelectableInfoTrueValue) == 0;
}

QList<int> TfrmKvxGridBox::CheckedRecords() const
{
    QList<int> out;
    const TKovaraCxDataController* dc = Grd->DataController();
    if (!MultiPick())
        return out;
    for (int r = 0; r < dc->RecordCount(); ++r) {
        if (dc->Value(r, 0).toBool())
            out << r;
    }
    return out;
}

void TfrmKvxGridBox::SelectAll(bool Value)
{
    if (!MultiPick())
        return;
    TKovaraCxDataController* dc = Grd->DataController();
    Grd->BeginUpdate();
    TryFinally(
        [&] {
            for (int row = 0; row < dc->RowCountVisible(); ++row) {
                const int record = dc->RecordIndexOfRow(row);
                if (RecordSelectable(record))
                    dc->SetValue(record, 0, Value);
            }
        },
        [&] { Grd->EndUpdate(); });
}

void TfrmKvxGridBox::PasteSelections()
{
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty() || !MultiPick())
        return;
    std::set<QString> lines;
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r"))))
        lines.insert(line);
    const int column = FParams->FSelectableInfoColumnIndex > 0 ? FParams->FSelectableInfoColumnIndex + 1 : 1;
    TKovaraCxDataController* dc = Grd->DataController();
    Grd->BeginUpdate();
    TryFinally(
        [&] {
            for (const QString& raw : lines) {
                const QString line = raw.trimmed();
                if (line.isEmpty())
                    continue;
                for (int row = 0; row < dc->RowCountVisible(); ++row) {
                    const int record = dc->RecordIndexOfRow(row);
                    if (!RecordSelectable(record))
                        continue;
                    QString value = dc->Value(record, column).toString();
                    value.remove(QLatin1Char('_'));
                    if (CompareGridText(value, line) == 0) {
                        try {
                            dc->SetValue(record, 0, true);
                        } catch (...) {
                            // A row that refuses the tick is left as it is.
                        }
                    }
                }
            }
        },
        [&] { Grd->EndUpdate(); });
}

TGridBoxResultRow TfrmKvxGridBox::RowOf(int Record) const
{
    const TKovaraCxDataController* dc = Grd->DataController();
    auto text = [&](int column) {
        const QVariant v = dc->Value(Record, column);
        if (!v.isValid() || v.isNull())
            return QString();
        const TKovaraCxGridColumn* c = Grd->View()->Columns(column);
        return c && c->Editor == TCxEditorKind::Date ? dc->DisplayText(Record, column) : v.toString();
    };
    TGridBoxResultRow row;
    if (RetRow) {
        for (int i = 0; i < FFieldNames.size(); ++i) {
            row.Lines << FFieldNames[i];
            row.Fields << TGridRow(FFieldNames[i], text(DataColumn(i)));
        }
    } else {
        row.Lines << text(RetFieldIndex);
    }
    return row;
}

QList<TGridBoxResultRow> TfrmKvxGridBox::CollectResult() const
{
    QList<TGridBoxResultRow> out;
    if (MultiPick()) {
        for (int record : CheckedRecords()) {
            if (RetRow || RetFieldIndex >= 0)
                out << RowOf(record);
        }
        return out;
    }
    const QModelIndexList selected = Grd->Table()->selectionModel()->selectedIndexes();
    int first = -1;
    for (const QModelIndex& i : selected)
        first = first < 0 ? i.row() : std::min(first, i.row());
    if (first < 0 && Grd->Table()->currentIndex().isValid())
        first = Grd->Table()->currentIndex().row();
    const int record = Grd->DataController()->RecordIndexOfRow(first);
    if (record >= 0 && (RetRow || RetFieldIndex >= 0))
        out << RowOf(record);
    return out;
}

void TfrmKvxGridBox::OkClick()
{
    // The limit is checked before anything is handed back: a refused choice
    // leaves the result empty and the form open.
    QList<TGridBoxResultRow> rows = CollectResult();
    if (FParams->MaxAllowedSelection >= 0 && FParams->MaxAllowedSelection < rows.size()) {
        ShowMesaj(QStringLiteral("Maksimum %1 seçim sayısı aşıldı!").arg(FParams->MaxAllowedSelection), 2);
        return;
    }
    FRetVal = std::move(rows);
    FParams->ReturnValue = 1;
    SetModalResult(1);
}

void TfrmKvxGridBox::CancelClick()
{
    FRetVal.clear();
    FParams->ReturnValue = -1;
    SetModalResult(2);
}

void TfrmKvxGridBox::DoClose(TCloseAction& Action)
{
    if (FParams->ReturnValue == 0)
        FParams->ReturnValue = -1;
    if (FParams->ReturnValue != 1)
        FRetVal.clear();
    FParams->Width = width();
    FParams->Height = height();
    TKvxForm::DoClose(Action);
    if (FOwnsParams)
        Action = TCloseAction::caFree;
}

void TfrmKvxGridBox::SendToExcel()
{
    if (!HasGridExportRight()) {
        ShowMesaj(MessageTextOrNumber(-7032), 2);
        return;
    }
    if (Grd->RowCount() > 64000)
        ShowMesaj(QStringLiteral("Gösterilecek kayıt sayısı çok fazla olduğu için işlem uzun sürebilir"), 2);
    if (FParams->SentToExcel()) {
        FParams->SentToExcel()();
        return;
    }
    QString file;
    try {
        file = Grd->CreateExcelFile();
    } catch (const Exception&) {
        ShowMesaj(MessageTextOrNumber(-1482), 2);
        return;
    }
    OpenGridExport(file);
}

QString TfrmKvxGridBox::SendToHtml()
{
    const QString name = GetWorkTempFolder() + QUuid::createUuid().toString(QUuid::WithBraces) + QStringLiteral(".html");
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ShowMesaj(MessageTextOrNumber(-1482), 2);
        return {};
    }
    QTextStream out(&f);
    const TKovaraCxGridTableView* view = Grd->View();
    const TKovaraCxDataController* dc = Grd->DataController();
    out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << Caption().toHtmlEscaped()
        << "</title></head><body><table border=\"1\">\n<tr>";
    for (int c = 0; c < view->ColumnCount(); ++c) {
        if (view->Columns(c)->Visible)
            out << "<th>" << view->Columns(c)->Caption.toHtmlEscaped() << "</th>";
    }
    out << "</tr>\n";
    for (int row = 0; row < dc->RowCountVisible(); ++row) {
        out << "<tr>";
        const int record = dc->RecordIndexOfRow(row);
        for (int c = 0; c < view->ColumnCount(); ++c) {
            if (view->Columns(c)->Visible)
                out << "<td>" << dc->DisplayText(record, c).toHtmlEscaped() << "</td>";
        }
        out << "</tr>\n";
    }
    out << "</table></body></html>\n";
    f.close();
    OpenGridExport(name);
    return name;
}

void TfrmKvxGridBox::SetGrouping(bool Checked)
{
    TKovaraCxGridTableView* view = Grd->View();
    view->GroupByBox = Checked;
    view->ColumnMoving = Checked || FParams->ColumnMoving;
    view->OptionsChanged();
}

// ---- Showing ----------------------------------------------------------------------------------

TfrmKvxGridBox* CurrentKvxGridBox()
{
    return gCurrentGridBox;
}

bool ShowKvxGridBox(TKvxGridBoxParams* GP)
{
    if (!GP)
        return false;
    std::unique_ptr<TfrmKvxGridBox> form(TfrmKvxGridBox::CreateForm<TfrmKvxGridBox>(GP));
    form->LoadInitialRows();
    gCurrentGridBox = form.get();
    if (form->Refused()) {
        gCurrentGridBox = nullptr;
        return false;
    }
    if (GP->ShowModal) {
        form->ShowModal();
        GP->ResultList.append(form->RetVal());
        form.reset();
        gCurrentGridBox = nullptr;
        return true;
    }
    form->TakeParams();
    form->show();
    GP->ResultList.append(form->RetVal());
    form.release();
    return true;
}

} // namespace kvx
