#include "reporting/reportbook/sheet_cells.h"

#include "reporting/reportbook/sheet_formula.h"

#include "platform/format_settings.h"

namespace kvx::reportbook {

bool TCellStyle::operator==(const TCellStyle& o) const
{
    return FontName == o.FontName && FontSize == o.FontSize && Bold == o.Bold && Italic == o.Italic &&
           Underline == o.Underline && Strikeout == o.Strikeout && FontColor == o.FontColor &&
           FontCharSet == o.FontCharSet && HorzAlign == o.HorzAlign && VertAlign == o.VertAlign &&
           WordWrap == o.WordWrap && FillStyle == o.FillStyle && FillFG == o.FillFG && FillBG == o.FillBG &&
           std::equal(std::begin(Border), std::end(Border), std::begin(o.Border)) &&
           std::equal(std::begin(BorderColor), std::end(BorderColor), std::begin(o.BorderColor)) &&
           NumberFormat == o.NumberFormat;
}

size_t qHash(const TCellStyle& s, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, s.FontName);
    seed = combine(seed, s.FontSize);
    seed = combine(seed, (int(s.Bold) | int(s.Italic) << 1 | int(s.Underline) << 2 | int(s.Strikeout) << 3 |
                          int(s.WordWrap) << 4 | int(s.HorzAlign) << 5 | int(s.VertAlign) << 9));
    seed = combine(seed, s.FontColor);
    seed = combine(seed, s.FontCharSet);
    seed = combine(seed, s.FillStyle);
    seed = combine(seed, s.FillFG);
    seed = combine(seed, s.FillBG);
    for (int i = 0; i < BorderSideCount; ++i) {
        seed = combine(seed, int(s.Border[i]));
        seed = combine(seed, s.BorderColor[i]);
    }
    return combine(seed, s.NumberFormat);
}

TSheetCell::TSheetCell() = default;
TSheetCell::TSheetCell(TSheetCell&&) noexcept = default;
TSheetCell& TSheetCell::operator=(TSheetCell&&) noexcept = default;
TSheetCell::~TSheetCell() = default;

// ---- TSheet ------------------------------------------------------------------------------

TSheet::TSheet(TWorkbook& Book, QString Caption) : FBook(Book), FCaption(std::move(Caption)) {}

void TSheet::SetCaption(const QString& Caption)
{
    FCaption = Caption;
    FBook.NotifySheets();
}

TSheetCell* TSheet::FindCell(int Row, int Col)
{
    auto it = FRows.find(Row);
    if (it == FRows.end() || Col < 0 || Col >= int(it->second.Cells.size()))
        return nullptr;
    TSheetCell& c = it->second.Cells[Col];
    return c.Exists ? &c : nullptr;
}

const TSheetCell* TSheet::FindCell(int Row, int Col) const { return const_cast<TSheet*>(this)->FindCell(Row, Col); }

TSheetCell& TSheet::Cell(int RowIndex, int Col, std::uint32_t NewStyle)
{
    if (RowIndex < 0 || Col < 0)
        throw EReportBookError(QStringLiteral("The cell at row %1, column %2 is outside the sheet.")
                                   .arg(RowIndex).arg(Col));
    TSheetRow& r = Row(RowIndex);
    if (Col >= int(r.Cells.size()))
        r.Cells.resize(Col + 1);
    TSheetCell& c = r.Cells[Col];
    if (!c.Exists) {
        c.Exists = true;
        c.Style = NewStyle;
        Column(Col);
    }
    return c;
}

TSheetRow& TSheet::Row(int RowIndex) { return FRows[RowIndex]; }
TSheetColumn& TSheet::Column(int Col) { return FColumns[Col]; }

namespace {

void ResetContent(TSheetCell& c)
{
    c.Formula.reset();
    c.Text.clear();
    c.Number = 0;
    c.Type = TCellType::Blank;
}

} // namespace

void TSheet::SetText(int Row, int Col, const QString& Value)
{
    TSheetCell& c = Cell(Row, Col);
    ResetContent(c);
    c.Text = Value;
    c.Type = Value.isEmpty() ? TCellType::Blank : TCellType::Text;
    FBook.ContentChanged();
    NotifyCellChanged(Row, Col);
}

void TSheet::SetNumber(int Row, int Col, double Value, TCellType Type)
{
    TSheetCell& c = Cell(Row, Col);
    ResetContent(c);
    c.Number = Value;
    c.Type = Type;
    FBook.ContentChanged();
    NotifyCellChanged(Row, Col);
}

void TSheet::SetBoolean(int Row, int Col, bool Value)
{
    SetNumber(Row, Col, Value ? 1 : 0, TCellType::Boolean);
}

void TSheet::SetError(int Row, int Col, const QString& Code)
{
    TSheetCell& c = Cell(Row, Col);
    ResetContent(c);
    c.Text = Code;
    c.Type = TCellType::Error;
    FBook.ContentChanged();
    NotifyCellChanged(Row, Col);
}

void TSheet::SetFormula(int Row, int Col, const QString& Source)
{
    PutFormula(Row, Col, Source, TFormula::Parse(Source));
    NotifyCellChanged(Row, Col);
}

void TSheet::SetFormulaUnchecked(int Row, int Col, const QString& Source)
{
    PutFormula(Row, Col, Source, TFormula::TryParse(Source));
}

void TSheet::PutFormula(int Row, int Col, const QString& Source, std::unique_ptr<TFormula> Formula)
{
    TSheetCell& c = Cell(Row, Col);
    ResetContent(c);
    c.Text = Source.startsWith(u'=') ? Source : u'=' + Source;
    c.Formula = std::move(Formula);
    c.Type = TCellType::Formula;
    FBook.FormulaAdded();
    FBook.ContentChanged();
}

void TSheet::ClearCell(int Row, int Col)
{
    TSheetCell* c = FindCell(Row, Col);
    if (!c)
        return;
    ResetContent(*c);
    c->Style = 0;
    FBook.ContentChanged();
    NotifyCellChanged(Row, Col);
}

TCellValue TSheet::Value(int Row, int Col) const
{
    const TSheetCell* c = FindCell(Row, Col);
    return c ? Value(*c) : TCellValue{};
}

TCellValue TSheet::Value(const TSheetCell& c) const
{
    switch (c.Type) {
    case TCellType::Blank: return {};
    case TCellType::Boolean: return TCellValue::FromBool(c.Number != 0);
    case TCellType::Error: return TCellValue::FromError(c.Text);
    case TCellType::Text: return TCellValue::FromText(c.Text);
    case TCellType::Formula:
        return c.Formula ? c.Formula->Evaluate(*this) : TCellValue::FromError(QStringLiteral("#NAME?"));
    default: return TCellValue::FromNumber(c.Number);
    }
}

QString TSheet::PlainText(int Row, int Col) const
{
    const TCellValue v = Value(Row, Col);
    switch (v.Kind) {
    case TCellValue::TKind::Empty: return QString();
    case TCellValue::TKind::Number: return FloatToStr(v.Number);
    case TCellValue::TKind::Boolean: return v.Number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    default: return v.Text;
    }
}

const TCellStyle& TSheet::StyleOf(const TSheetCell& Cell) const { return FBook.Style(Cell.Style); }

void TSheet::SetStyle(TSheetCell& Cell, const TCellStyle& Style) { Cell.Style = FBook.InternStyle(Style); }

void TSheet::ChangeStyle(int Row, int Col, const std::function<void(TCellStyle&)>& Change)
{
    TSheetCell* c = FindCell(Row, Col);
    if (!c)
        return;
    TCellStyle s = StyleOf(*c);
    Change(s);
    SetStyle(*c, s);
    NotifyCellChanged(Row, Col);
}

int TSheet::ColumnWidth(int Col) const
{
    auto it = FColumns.find(Col);
    return it == FColumns.end() || it->second.Width < 0 ? FDefaultColumnWidth : it->second.Width;
}

int TSheet::RowHeight(int RowIndex) const
{
    auto it = FRows.find(RowIndex);
    return it == FRows.end() || it->second.Height < 0 ? FDefaultRowHeight : it->second.Height;
}

bool TSheet::ColumnHidden(int Col) const
{
    auto it = FColumns.find(Col);
    return it != FColumns.end() && it->second.Hidden;
}

bool TSheet::RowHidden(int RowIndex) const
{
    auto it = FRows.find(RowIndex);
    return it != FRows.end() && it->second.Hidden;
}

void TSheet::InsertRows(int Position, int Count)
{
    if (Count <= 0)
        return;
    std::map<int, TSheetRow> moved;
    for (auto it = FRows.begin(); it != FRows.end();) {
        if (it->first >= Position) {
            moved.emplace(it->first + Count, std::move(it->second));
            it = FRows.erase(it);
        } else {
            ++it;
        }
    }
    FRows.merge(moved);
    FBook.ContentChanged();
    NotifyChanged();
}

void TSheet::InsertColumns(int Position, int Count)
{
    if (Count <= 0)
        return;
    for (auto& [index, row] : FRows) {
        if (Position < int(row.Cells.size())) {
            std::vector<TSheetCell> blanks(Count); // cells move, they do not copy
            row.Cells.insert(row.Cells.begin() + Position, std::make_move_iterator(blanks.begin()),
                             std::make_move_iterator(blanks.end()));
        }
    }
    std::map<int, TSheetColumn> moved;
    for (auto it = FColumns.begin(); it != FColumns.end();) {
        if (it->first >= Position) {
            moved.emplace(it->first + Count, std::move(it->second));
            it = FColumns.erase(it);
        } else {
            ++it;
        }
    }
    FColumns.merge(moved);
    FBook.ContentChanged();
    NotifyChanged();
}

void TSheet::SetSelection(std::vector<QRect> Rects)
{
    FSelection = std::move(Rects);
    FBook.Notify(this, -2, -2);
}

void TSheet::SetFocus(QPoint Focus)
{
    FFocus = Focus;
    FBook.Notify(this, -2, -2);
}

void TSheet::SetFreezeAt(QPoint At)
{
    FFreezeAt = At;
    NotifyChanged();
}

void TSheet::SetZoom(int Zoom)
{
    FZoom = Zoom;
    NotifyChanged();
}

void TSheet::EndUpdate()
{
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        NotifyChanged();
}

void TSheet::NotifyChanged()
{
    if (FUpdateCount == 0)
        FBook.Notify(this, -1, -1);
}

void TSheet::NotifyCellChanged(int Row, int Col)
{
    if (FUpdateCount == 0)
        FBook.Notify(this, Row, Col);
}

// ---- TWorkbook ---------------------------------------------------------------------------

TWorkbook::TWorkbook() { InternStyle(TCellStyle()); }
TWorkbook::~TWorkbook() = default;

TSheet& TWorkbook::Sheet(int Index) const
{
    if (Index < 0 || Index >= SheetCount())
        throw EReportBookError(QStringLiteral("There is no sheet %1 (the book has %2).").arg(Index).arg(SheetCount()));
    return *FSheets[Index];
}

TSheet* TWorkbook::FindSheet(const QString& Caption) const
{
    for (const auto& s : FSheets)
        if (s->Caption().compare(Caption, Qt::CaseInsensitive) == 0)
            return s.get();
    return nullptr;
}

TSheet& TWorkbook::AddSheet(const QString& Caption)
{
    FSheets.push_back(std::make_unique<TSheet>(*this, Caption));
    if (FActive < 0)
        FActive = 0;
    ContentChanged();
    NotifySheets();
    return *FSheets.back();
}

void TWorkbook::RemoveAllSheets()
{
    FSheets.clear();
    FActive = -1;
    ContentChanged();
    NotifySheets();
}

void TWorkbook::SetActiveIndex(int Index)
{
    if (Index < 0 || Index >= SheetCount())
        throw EReportBookError(QStringLiteral("There is no sheet %1 (the book has %2).").arg(Index).arg(SheetCount()));
    FActive = Index;
    NotifySheets();
}

std::uint32_t TWorkbook::InternStyle(const TCellStyle& Style)
{
    auto it = FStyleIndex.constFind(Style);
    if (it != FStyleIndex.constEnd())
        return it.value();
    const auto index = std::uint32_t(FStyles.size());
    FStyles.push_back(Style);
    FStyleIndex.insert(Style, index);
    return index;
}

void TWorkbook::SetDefaultStyle(const TCellStyle& Style)
{
    FStyleIndex.remove(FStyles[0]);
    FStyles[0] = Style;
    // An equal style further on stays where it is; index 0 answers first.
    FStyleIndex.insert(Style, 0);
}

void TWorkbook::TakeContentOf(TWorkbook& Other)
{
    // Sheets keep a reference to their workbook: rebuild them here.
    std::vector<std::unique_ptr<TSheet>> sheets;
    for (auto& s : Other.FSheets) {
        auto mine = std::make_unique<TSheet>(*this, s->Caption());
        mine->FRows = std::move(s->FRows);
        mine->FColumns = std::move(s->FColumns);
        mine->FMerged = std::move(s->FMerged);
        mine->FSelection = std::move(s->FSelection);
        mine->FFocus = s->FFocus;
        mine->FFreezeAt = s->FFreezeAt;
        mine->FZoom = s->FZoom;
        mine->FDefaultColumnWidth = s->FDefaultColumnWidth;
        mine->FDefaultRowHeight = s->FDefaultRowHeight;
        sheets.push_back(std::move(mine));
    }
    FSheets = std::move(sheets);
    FActive = Other.FActive;
    FStyles = std::move(Other.FStyles);
    FStyleIndex = std::move(Other.FStyleIndex);
    FFormulaCount = Other.FFormulaCount;
    Other.FSheets.clear();
    Other.FStyles.clear();
    Other.FStyleIndex.clear();
    Other.InternStyle(TCellStyle());
    ContentChanged();
    NotifySheets();
}

void TWorkbook::Notify(TSheet* Sheet, int Row, int Col) const
{
    if (FListener)
        FListener(Sheet, Row, Col);
}

void TWorkbook::NotifySheets() const
{
    if (FSheetsListener)
        FSheetsListener();
}

QString ColumnName(int Col)
{
    QString name;
    for (int n = Col + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + (n - 1) % 26));
    return name;
}

} // namespace kvx::reportbook
