#include "reporting/reportbook/sheet_view.h"

#include "reporting/reportbook/frozen_panes.h"
#include "reporting/reportbook/number_format.h"
#include "reporting/reportbook/report_sheet_form.h"
#include "reporting/reportbook/sheet_formula.h"
#include "reporting/reportbook/spreadsheet_texts.h"

#include "platform/format_settings.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

namespace kvx::reportbook {

namespace {

constexpr int MinimumRows = 100;
constexpr int MinimumColumns = 26;

Qt::BrushStyle PatternBrush(std::int16_t style)
{
    // Fill styles beyond solid, as the nearest brush Qt draws.
    static constexpr Qt::BrushStyle brushes[] = {
        Qt::SolidPattern,   Qt::Dense2Pattern,  Qt::Dense4Pattern, Qt::Dense6Pattern, Qt::Dense7Pattern,
        Qt::Dense7Pattern,  Qt::HorPattern,     Qt::VerPattern,    Qt::BDiagPattern,  Qt::FDiagPattern,
        Qt::DiagCrossPattern, Qt::CrossPattern, Qt::HorPattern,    Qt::VerPattern,    Qt::BDiagPattern,
        Qt::FDiagPattern,   Qt::CrossPattern,   Qt::DiagCrossPattern,
    };
    return style >= 0 && style < int(std::size(brushes)) ? brushes[style] : Qt::SolidPattern;
}

} // namespace

QColor ColorFromRGB(std::uint32_t Value)
{
    return QColor(int(Value & 0xFF), int((Value >> 8) & 0xFF), int((Value >> 16) & 0xFF));
}

std::uint32_t RGBFromColor(const QColor& Color)
{
    return std::uint32_t(Color.red()) | std::uint32_t(Color.green()) << 8 | std::uint32_t(Color.blue()) << 16;
}

QFont StyleFont(const TCellStyle& Style)
{
    QFont f(Style.FontName);
    f.setPointSize(std::max<int>(1, Style.FontSize));
    f.setBold(Style.Bold);
    f.setItalic(Style.Italic);
    f.setUnderline(Style.Underline);
    f.setStrikeOut(Style.Strikeout);
    return f;
}

// ---- TSheetTableModel --------------------------------------------------------------------

TSheetTableModel::TSheetTableModel(TKovaraSpreadSheet& Owner) : QAbstractTableModel(&Owner), FOwner(Owner) {}

void TSheetTableModel::SetSheet(TSheet* Sheet)
{
    FSheet = Sheet;
    Reload();
}

void TSheetTableModel::Reload()
{
    beginResetModel();
    FRows = FSheet ? std::max(FSheet->LastRow() + 1, MinimumRows) : 0;
    FCols = FSheet ? std::max(FSheet->LastColumn() + 1, MinimumColumns) : 0;
    endResetModel();
}

void TSheetTableModel::CellChanged(int Row, int Col)
{
    if (Row >= FRows || Col >= FCols) {
        Reload();
        return;
    }
    const QModelIndex i = index(Row, Col);
    emit dataChanged(i, i);
}

void TSheetTableModel::ValuesChanged(int Row, int Col)
{
    if (Row >= FRows || Col >= FCols) {
        Reload();
        return;
    }
    emit dataChanged(index(0, 0), index(FRows - 1, FCols - 1));
}

int TSheetTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FRows; }
int TSheetTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FCols; }

QString TSheetTableModel::DisplayText(const TSheet& Sheet, int Row, int Col, bool ShowZeroValues)
{
    const TSheetCell* c = Sheet.FindCell(Row, Col);
    if (!c)
        return QString();
    const TCellValue v = Sheet.Value(*c);
    if (v.Kind != TCellValue::TKind::Number)
        return Sheet.PlainText(Row, Col);
    if (v.Number == 0 && !ShowZeroValues)
        return QString();
    return FormatNumber(v.Number, Sheet.StyleOf(*c).NumberFormat);
}

QVariant TSheetTableModel::data(const QModelIndex& index, int role) const
{
    if (!FSheet || !index.isValid())
        return {};
    const TSheetCell* c = FSheet->FindCell(index.row(), index.column());
    if (!c)
        return {};
    const TCellStyle& s = FSheet->StyleOf(*c);
    switch (role) {
    case Qt::DisplayRole: return DisplayText(*FSheet, index.row(), index.column(), FOwner.ShowZeroValues());
    case Qt::EditRole: return c->Type == TCellType::Formula ? c->Text : FSheet->PlainText(index.row(), index.column());
    case Qt::FontRole: return StyleFont(s);
    case Qt::ForegroundRole: return ColorFromRGB(s.FontColor);
    case Qt::BackgroundRole:
        if (!s.HasFill())
            return {};
        if (s.FillStyle == 0)
            return QBrush(ColorFromRGB(s.FillBG != NoColor ? s.FillBG : s.FillFG));
        return QBrush(ColorFromRGB(s.FillFG != NoColor ? s.FillFG : 0), PatternBrush(s.FillStyle));
    case Qt::TextAlignmentRole: {
        int h = Qt::AlignLeft;
        switch (s.HorzAlign) {
        case THorzAlign::General:
            h = FSheet->Value(*c).Kind == TCellValue::TKind::Number ? Qt::AlignRight : Qt::AlignLeft;
            break;
        case THorzAlign::Center:
        case THorzAlign::Distributed: h = Qt::AlignHCenter; break;
        case THorzAlign::Right: h = Qt::AlignRight; break;
        case THorzAlign::Justify: h = Qt::AlignJustify; break;
        default: break;
        }
        const int v = s.VertAlign == TVertAlign::Top ? Qt::AlignTop
                      : s.VertAlign == TVertAlign::Center ? Qt::AlignVCenter : Qt::AlignBottom;
        return int(h | v);
    }
    default: return {};
    }
}

bool TSheetTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!FSheet || role != Qt::EditRole || !index.isValid())
        return false;
    const QString text = value.toString();
    double number = 0;
    if (text.startsWith(u'=') && text.size() > 1) {
        try {
            FSheet->SetFormula(index.row(), index.column(), text);
        } catch (const EInvalidFormula&) {
            QMessageBox::warning(&FOwner, QString(), SpreadSheetText(QStringLiteral("The formula is invalid.")));
            return false;
        }
    } else if (!text.isEmpty() && TryStrToFloat(text, number)) {
        FSheet->SetNumber(index.row(), index.column(), number);
    } else {
        FSheet->SetText(index.row(), index.column(), text);
    }
    return true;
}

QVariant TSheetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return orientation == Qt::Horizontal ? ColumnName(section) : QString::number(section + 1);
}

Qt::ItemFlags TSheetTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const auto b = FOwner.Behavior();
    if (b.Editing && !b.Protected && index.isValid())
        f |= Qt::ItemIsEditable;
    return f;
}

// ---- TKovaraSpreadSheetTableView ---------------------------------------------------------

bool TKovaraSpreadSheetTableView::CanClearCells() const { return CanUseClipboard(ReportSheetForm()); }
bool TKovaraSpreadSheetTableView::CanCopyToClipboard() const { return CanUseClipboard(ReportSheetForm()); }
bool TKovaraSpreadSheetTableView::CanCutToClipboard() const { return CanUseClipboard(ReportSheetForm()); }

QRect TKovaraSpreadSheetTableView::FirstRect() const
{
    if (!FSheet.Selection().empty())
        return FSheet.Selection().front();
    const QPoint f = FSheet.Focus();
    return f.x() >= 0 && f.y() >= 0 ? QRect(f, f) : QRect();
}

QString TKovaraSpreadSheetTableView::SelectionText() const
{
    const QRect r = FirstRect();
    QStringList lines;
    for (int row = r.top(); row <= r.bottom(); ++row) {
        QStringList cells;
        for (int col = r.left(); col <= r.right(); ++col)
            cells << TSheetTableModel::DisplayText(FSheet, row, col, true);
        lines << cells.join(u'\t');
    }
    return lines.join(u'\n');
}

void TKovaraSpreadSheetTableView::CopyToClipboard()
{
    if (!FirstRect().isValid())
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(SelectionText());
    // Other programs take a byte-order mark inside the text for a character.
    QString text = clipboard->text();
    if (!text.isNull()) {
        text.remove(QChar(0xFEFF));
        clipboard->setText(text);
    }
}

void TKovaraSpreadSheetTableView::CutToClipboard()
{
    const QRect r = FirstRect();
    if (!r.isValid())
        return;
    CopyToClipboard();
    FSheet.BeginUpdate();
    for (int row = r.top(); row <= r.bottom(); ++row)
        for (int col = r.left(); col <= r.right(); ++col)
            FSheet.ClearCell(row, col);
    FSheet.EndUpdate();
}

void TKovaraSpreadSheetTableView::PasteFromClipboard()
{
    const QRect r = FirstRect();
    if (!r.isValid())
        return;
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    FSheet.BeginUpdate();
    const QStringList lines = text.split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (i == lines.size() - 1 && lines[i].isEmpty())
            break;
        const QStringList cells = lines[i].split(u'\t');
        for (int j = 0; j < cells.size(); ++j) {
            QString v = cells[j];
            v.remove(u'\r');
            double number = 0;
            if (!v.isEmpty() && TryStrToFloat(v, number))
                FSheet.SetNumber(r.top() + i, r.left() + j, number);
            else
                FSheet.SetText(r.top() + i, r.left() + j, v);
        }
    }
    FSheet.EndUpdate();
}

// ---- TKovaraSpreadSheet ------------------------------------------------------------------

TKovaraSpreadSheet::TKovaraSpreadSheet(QWidget* Parent) : QWidget(Parent)
{
    setProperty("ClassName", QStringLiteral("TKovaraSpreadSheet"));
    FGrid = new QTableView(this);
    FGrid->setObjectName(QStringLiteral("Grid"));
    FModel = new TSheetTableModel(*this);
    FGrid->setModel(FModel);
    FGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FGrid->horizontalHeader()->setDefaultSectionSize(64);
    FGrid->verticalHeader()->setDefaultSectionSize(20);
    FGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FGrid->viewport()->setMouseTracking(true);
    FGrid->viewport()->installEventFilter(this);
    FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    FFrozen = new TFrozenPanes(*FGrid);
    FTabs = new QTabBar(this);
    FTabs->setObjectName(QStringLiteral("SheetTabs"));
    FTabs->setShape(QTabBar::RoundedSouth);
    FTabs->setExpanding(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FGrid, 1);
    layout->addWidget(FTabs, 0, Qt::AlignLeft);

    FBook.SetChangeListener([this](TSheet* s, int r, int c) { SheetChanged(s, r, c); });
    FBook.SetSheetsListener([this] { SheetsChanged(); });
    connect(FTabs, &QTabBar::currentChanged, this, [this](int i) {
        if (!FSyncing && i >= 0 && i < FBook.SheetCount())
            FBook.SetActiveIndex(i);
    });
    connect(FGrid, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        if (OnDblClick)
            OnDblClick(i.row(), i.column());
    });
    connect(FGrid, &QWidget::customContextMenuRequested, this, &TKovaraSpreadSheet::ShowContextMenu);
    connect(FGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SelectionFromView(); });
    connect(FGrid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { SelectionFromView(); });
}

TKovaraSpreadSheet::~TKovaraSpreadSheet()
{
    FBook.SetChangeListener({});
    FBook.SetSheetsListener({});
}

TKovaraSpreadSheetTableView* TKovaraSpreadSheet::ActiveTableView() const { return TableView(FBook.ActiveIndex()); }

TKovaraSpreadSheetTableView* TKovaraSpreadSheet::TableView(int Index) const
{
    return Index >= 0 && Index < int(FViews.size()) ? FViews[Index].get() : nullptr;
}

TSheet& TKovaraSpreadSheet::AddSheet()
{
    return FBook.AddSheet(NewSheetName(FBook.SheetCount() + 1));
}

void TKovaraSpreadSheet::ClearSheets() { FBook.RemoveAllSheets(); }

void TKovaraSpreadSheet::SetBehavior(TBehavior Options)
{
    FBehavior = Options;
    FGrid->setEditTriggers(Options.Editing && !Options.Protected ? QAbstractItemView::DoubleClicked |
                                                                       QAbstractItemView::EditKeyPressed |
                                                                       QAbstractItemView::AnyKeyPressed
                                                                 : QAbstractItemView::NoEditTriggers);
}

void TKovaraSpreadSheet::SetShowZeroValues(bool Value)
{
    FShowZeroValues = Value;
    FGrid->viewport()->update();
}

void TKovaraSpreadSheet::SheetsChanged()
{
    std::vector<std::unique_ptr<TKovaraSpreadSheetTableView>> views;
    for (int i = 0; i < FBook.SheetCount(); ++i) {
        TSheet* sheet = &FBook.Sheet(i);
        auto it = std::find_if(FViews.begin(), FViews.end(), [&](const auto& v) { return v && &v->Sheet() == sheet; });
        views.push_back(it != FViews.end() ? std::move(*it)
                                           : std::make_unique<TKovaraSpreadSheetTableView>(*this, *sheet));
    }
    FViews = std::move(views);
    FSyncing = true;
    while (FTabs->count() > FBook.SheetCount())
        FTabs->removeTab(FTabs->count() - 1);
    for (int i = 0; i < FBook.SheetCount(); ++i) {
        if (i < FTabs->count())
            FTabs->setTabText(i, FBook.Sheet(i).Caption());
        else
            FTabs->addTab(FBook.Sheet(i).Caption());
    }
    if (FBook.ActiveIndex() >= 0)
        FTabs->setCurrentIndex(FBook.ActiveIndex());
    FSyncing = false;
    if (FModel->Sheet() != FBook.Active())
        Reload();
}

void TKovaraSpreadSheet::Reload()
{
    FSyncing = true;
    FModel->SetSheet(FBook.Active());
    ApplyLayout();
    FSyncing = false;
    SelectionToView();
}

void TKovaraSpreadSheet::ApplyLayout()
{
    TSheet* s = FBook.Active();
    FGrid->clearSpans();
    if (!s) {
        FFrozen->SetFreeze(0, 0, {});
        return;
    }
    QHeaderView* h = FGrid->horizontalHeader();
    QHeaderView* v = FGrid->verticalHeader();
    h->setDefaultSectionSize(s->DefaultColumnWidth());
    v->setDefaultSectionSize(s->DefaultRowHeight());
    for (const auto& [col, info] : s->Columns()) {
        if (info.Width >= 0)
            h->resizeSection(col, info.Width);
        FGrid->setColumnHidden(col, info.Hidden);
    }
    for (const auto& [row, info] : s->Rows()) {
        if (info.Height >= 0)
            v->resizeSection(row, info.Height);
        if (info.Hidden)
            FGrid->setRowHidden(row, true);
    }
    for (const QRect& m : s->Merged())
        if (m.width() > 1 || m.height() > 1)
            FGrid->setSpan(m.top(), m.left(), m.height(), m.width());
    const qreal zoom = s->Zoom() / 100.0;
    QFont f = font();
    f.setPointSizeF(std::max(1.0, QApplication::font().pointSizeF() * zoom));
    FGrid->setFont(f);
    FFrozen->SetFreeze(s->FreezeAt().y(), s->FreezeAt().x(), s->Merged());
}

void TKovaraSpreadSheet::SheetChanged(TSheet* Sheet, int Row, int Col)
{
    if (Sheet != FModel->Sheet())
        return;
    if (Row == -2) {
        SelectionToView();
        return;
    }
    if (Row < 0) {
        Reload();
        return;
    }
    if (FBook.HasFormulas())
        FModel->ValuesChanged(Row, Col);
    else
        FModel->CellChanged(Row, Col);
}

void TKovaraSpreadSheet::SelectionToView()
{
    TSheet* s = FBook.Active();
    if (!s || FSyncing)
        return;
    FSyncing = true;
    QItemSelection selection;
    for (const QRect& r : s->Selection())
        selection.select(FModel->index(std::max(0, r.top()), std::max(0, r.left())),
                         FModel->index(std::max(0, r.bottom()), std::max(0, r.right())));
    QItemSelectionModel* m = FGrid->selectionModel();
    const QPoint f = s->Focus();
    if (f.x() >= 0 && f.y() >= 0)
        m->setCurrentIndex(FModel->index(f.y(), f.x()), QItemSelectionModel::NoUpdate);
    m->select(selection, QItemSelectionModel::ClearAndSelect);
    FSyncing = false;
}

void TKovaraSpreadSheet::SelectionFromView()
{
    TSheet* s = FBook.Active();
    if (!s || FSyncing)
        return;
    FSyncing = true;
    std::vector<QRect> rects;
    for (const QItemSelectionRange& r : FGrid->selectionModel()->selection())
        rects.emplace_back(QPoint(r.left(), r.top()), QPoint(r.right(), r.bottom()));
    s->SetSelection(std::move(rects));
    const QModelIndex current = FGrid->selectionModel()->currentIndex();
    s->SetFocus(current.isValid() ? QPoint(current.column(), current.row()) : QPoint(-1, -1));
    FSyncing = false;
}

void TKovaraSpreadSheet::FillParent()
{
    if (QWidget* p = parentWidget()) {
        setGeometry(p->rect());
        p->installEventFilter(this);
    }
}

bool TKovaraSpreadSheet::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == parentWidget() && Event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    if (Watched == FGrid->viewport() && Event->type() == QEvent::MouseMove && OnMouseMove) {
        auto* e = static_cast<QMouseEvent*>(Event);
        const QPoint p = e->position().toPoint();
        OnMouseMove(e->modifiers(), p.x(), p.y());
    }
    return QWidget::eventFilter(Watched, Event);
}

void TKovaraSpreadSheet::ShowContextMenu(const QPoint& At)
{
    TKovaraSpreadSheetTableView* view = ActiveTableView();
    if (!view)
        return;
    QMenu menu(this);
    QAction* cut = menu.addAction(SpreadSheetText(QStringLiteral("Cu&t")), [view] { view->CutToClipboard(); });
    QAction* copy = menu.addAction(SpreadSheetText(QStringLiteral("&Copy")), [view] { view->CopyToClipboard(); });
    QAction* paste = menu.addAction(SpreadSheetText(QStringLiteral("&Paste")), [view] { view->PasteFromClipboard(); });
    menu.addSeparator();
    QAction* clear = menu.addAction(SpreadSheetText(QStringLiteral("Clear Co&ntents")), [view] {
        TSheet& s = view->Sheet();
        s.BeginUpdate();
        for (const QRect& r : s.Selection())
            for (int row = r.top(); row <= r.bottom(); ++row)
                for (int col = r.left(); col <= r.right(); ++col)
                    s.ClearCell(row, col);
        s.EndUpdate();
    });
    cut->setEnabled(view->CanCutToClipboard() && FBehavior.Deleting);
    copy->setEnabled(view->CanCopyToClipboard());
    paste->setEnabled(FBehavior.Editing && !FBehavior.Protected);
    clear->setEnabled(view->CanClearCells() && FBehavior.Deleting && !FBehavior.Protected);
    menu.exec(FGrid->viewport()->mapToGlobal(At));
}

} // namespace kvx::reportbook
