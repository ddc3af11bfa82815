#include "reporting/reportbook/rapor_book.h"

#include "platform/display_format.h"

#include "reporting/reportbook/report_sheet_form.h"
#include "reporting/reportbook/sheet_dialogs.h"
#include "reporting/reportbook/sheet_formula.h"
#include "reporting/reportbook/sheet_view.h"
#include "reporting/reportbook/spreadsheet_texts.h"

#include "platform/format_settings.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>

#include <cmath>

namespace kvx::reportbook {

TRaporBookDevX::TRaporBookDevX(QWidget* AOwner) : QObject(AOwner)
{
    setObjectName(QStringLiteral("RaporBookDevX"));
    try {
        // A form that takes part in the session's display settings carries
        // its window handle as the property "Handle".
        const HWND form = AOwner ? HWND(AOwner->property("Handle").toULongLong()) : HWND(0);
        if (!GetControlKDSValues(form, FKDSVal))
            FKDSVal[3] = TColumnDecimals::AmountDecimals;
    } catch (const std::exception&) {
        // Without the company's settings amounts keep an amount's two
        // decimals: no decimals at all would show 12,5 as 13.
        FKDSVal.fill(0);
        FKDSVal[3] = TColumnDecimals::AmountDecimals;
    }
    ResetDefaults();
    LocalizeSpreadSheetStrings();
    auto* sheet = new TKovaraSpreadSheet(AOwner);
    Fbook = sheet;
    sheet->FInterfacedControl = this;
    sheet->AddSheet();
    if (auto* form = dynamic_cast<IGeneralReportForm*>(AOwner))
        SetReportSheetForm(form);
    SetDefaultFontName(QStringLiteral("Verdana"));
    SetFontSize(10);
    if (AOwner) {
        sheet->FillParent();
        sheet->show();
    }
    sheet->setObjectName(QStringLiteral("RaporBook"));
    sheet->OnDblClick = [this](int Row, int Col) { DoubleClicked(Row, Col); };
    fpdfPassword.clear();
    BeginUpdate();
    fOnGetQuilletColumnsInfo = nullptr;
    flastColOfRowList.clear();
}

TRaporBookDevX::~TRaporBookDevX()
{
    if (!Fbook)
        return;
    // The spreadsheet may outlive the book on its owner: it must not call back.
    Fbook->OnDblClick = nullptr;
    Fbook->OnMouseMove = nullptr;
    // A spreadsheet without an owner belongs to no one else.
    if (!Fbook->parent())
        delete Fbook.data();
}

TKovaraSpreadSheet* TRaporBookDevX::Book() const { return Fbook; }

TSheet* TRaporBookDevX::Sheet() const { return Fbook ? Fbook->ActiveSheet() : nullptr; }

TSheetCell* TRaporBookDevX::GetSpreadSheetCell(int Row, int Col)
{
    TSheet* s = Sheet();
    return s ? &s->Cell(Row, Col) : nullptr;
}

void TRaporBookDevX::DoubleClicked(int Row, int Col)
{
    if (fOnRaporBookDblClick)
        fOnRaporBookDblClick(this, Row + 1, Col + 1);
}

void TRaporBookDevX::ResetDefaults()
{
    FMaxRow = 2147483646;
    FMaxCol = 255;
    FPrintScaleFitToPage = true;
    FScaleFactor = 0;
    TFormatSettings settings = FormatSettings();
    QString zero = FloatToStrF(0, TFloatFormat::ffFixed, 15, FKDSVal[3], settings);
    zero.replace(u',', u'.');
    zero.replace(settings.DecimalSeparator, u'.');
    fnumberFormat = QStringLiteral("#,###,") + zero;
    FPrintTitles.clear();
    fPrintHeaderLeft.clear();
    fPrintHeaderCenter.clear();
    fPrintHeaderRight.clear();
    fPrintFooter.clear();
    fPrintGridLines = false;
    fPrintLeftMargin = 0;
    fPrintScaleFitHPages = 0;
    fPrintScaleFitVPages = 0;
    fPrintLandScape = false;
    FshowZeroValues = false;
    FPgBrList.clear();
}

// ---- Updates, cells ----------------------------------------------------------------------

void TRaporBookDevX::BeginUpdate()
{
    if (TSheet* s = Sheet())
        s->BeginUpdate();
}

void TRaporBookDevX::EndUpdate()
{
    if (TSheet* s = Sheet())
        s->EndUpdate();
}

QString TRaporBookDevX::GetTextRC(int ARow, int ACol)
{
    const int r = ConvertRowCol(ARow), c = ConvertRowCol(ACol);
    if (!GetSpreadSheetCell(r, c))
        return {};
    return Sheet()->PlainText(r, c);
}

void TRaporBookDevX::SetTextRC(int ARow, int ACol, const QString& Value)
{
    const int r = ConvertRowCol(ARow), c = ConvertRowCol(ACol);
    if (!GetSpreadSheetCell(r, c))
        return;
    Sheet()->SetText(r, c, Value);
    SetLastColOfRow(r + 1, c + 1);
    if (fOnSetCellValue)
        fOnSetCellValue(this, c + 1, r + 1, Value);
}

double TRaporBookDevX::GetNumberRC(int ARow, int ACol)
{
    const int r = ConvertRowCol(ARow), c = ConvertRowCol(ACol);
    if (!GetSpreadSheetCell(r, c))
        return 0;
    const TCellValue v = Sheet()->Value(r, c);
    double d = 0;
    if (v.Kind == TCellValue::TKind::Number || v.Kind == TCellValue::TKind::Boolean)
        return v.Number;
    if (v.Kind == TCellValue::TKind::Text && TryStrToFloat(v.Text, d))
        return d;
    return 0;
}

void TRaporBookDevX::SetNumberRC(int ARow, int ACol, double Value)
{
    const int r = ConvertRowCol(ARow), c = ConvertRowCol(ACol);
    TSheetCell* cell = GetSpreadSheetCell(r, c);
    if (!cell)
        return;
    TSheet* s = Sheet();
    TCellStyle style = s->StyleOf(*cell);
    style.NumberFormat = ColumnNumberFormat(c);
    s->SetStyle(*cell, style);
    s->SetNumber(r, c, Value);
    SetLastColOfRow(r + 1, c + 1);
    if (fOnSetCellValue)
        fOnSetCellValue(this, c + 1, r + 1, FloatToStr(Value));
}

QString TRaporBookDevX::GetFormulaRC(int ARow, int ACol)
{
    TSheetCell* cell = GetSpreadSheetCell(ARow, ACol);
    return cell && cell->Type == TCellType::Formula ? cell->Text : QString();
}

void TRaporBookDevX::SetFormulaLocalRC(int ARow, int ACol, const QString& Value)
{
    if (Value.isEmpty() || !Sheet())
        return;
    const QString source = Value.startsWith(u'=') ? Value : u'=' + Value;
    Sheet()->SetFormula(ARow, ACol, source);
    // A formula's number shows as the numbers written beside it do, not with
    // as many decimals as its result happens to have.
    if (TSheetCell* cell = GetSpreadSheetCell(ARow, ACol)) {
        TCellStyle style = Sheet()->StyleOf(*cell);
        if (style.NumberFormat.isEmpty() || style.NumberFormat.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0) {
            style.NumberFormat = ColumnNumberFormat(ACol);
            Sheet()->SetStyle(*cell, style);
        }
    }
}

QString TRaporBookDevX::ColumnNumberFormat(int Col)
{
    if (IGeneralReportForm* form = ReportSheetForm())
        return form->NumberFormatCode(fnumberFormat, GetReportColumnProperty24(form, Col + 1), Col + 1);
    return fnumberFormat;
}

void TRaporBookDevX::SetNumberFormat(const QString& Value)
{
    if (!Value.isEmpty())
        fnumberFormat = Value;
}

int TRaporBookDevX::GetLastColOfRow(int ARowNum)
{
    const QString key = QStringLiteral("%1#%2").arg(GetSheet()).arg(ARowNum);
    return flastColOfRowList.value(key, 1);
}

void TRaporBookDevX::SetLastColOfRow(int ARowNum, int Value)
{
    if (Value > GetLastColOfRow(ARowNum))
        flastColOfRowList.insert(QStringLiteral("%1#%2").arg(GetSheet()).arg(ARowNum), Value);
}

int TRaporBookDevX::GetLastRow()
{
    const TSheet* s = Sheet();
    return s && s->LastRow() >= 0 ? s->LastRow() : 0;
}

int TRaporBookDevX::GetLastCol()
{
    const TSheet* s = Sheet();
    return s ? s->LastColumn() + 1 : 0;
}

// ---- Columns and rows --------------------------------------------------------------------

int TRaporBookDevX::GetColWidth(int ACol)
{
    const TSheet* s = Sheet();
    return s && s->ExistsColumn(ACol) ? s->ColumnWidth(ACol) : 0;
}

void TRaporBookDevX::SetColWidth(int ACol, int Value)
{
    TSheet* s = Sheet();
    if (!s || !s->ExistsColumn(ACol))
        return;
    s->Column(ACol).Width = Value;
    s->NotifyChanged();
}

void TRaporBookDevX::SetColWidth(int nCol1, int nCol2, std::int16_t nWidth, WordBool)
{
    TSheet* s = Sheet();
    if (!s)
        return;
    for (int c = nCol1 - 1; c <= nCol2 - 1; ++c)
        if (s->ExistsColumn(c))
            s->Column(c).Width = nWidth;
    s->NotifyChanged();
}

void TRaporBookDevX::SetColWidthAuto(int, int, int, int, WordBool)
{
    TSheet* s = Sheet();
    if (!s)
        return;
    const int columns = s->LastColumn() + 1;
    const int rows = s->LastRow() + 1;
    for (int c = 0; c < columns; ++c) {
        if (!s->ExistsColumn(c))
            s->Cell(0, c);
        // Best fit: the widest shown text of the column, with a little room.
        int width = 0;
        for (int r = 0; r < rows; ++r) {
            const TSheetCell* cell = s->FindCell(r, c);
            if (!cell)
                continue;
            const QString text = TSheetTableModel::DisplayText(*s, r, c, FshowZeroValues);
            width = std::max(width, QFontMetrics(StyleFont(s->StyleOf(*cell))).horizontalAdvance(text) + 8);
        }
        s->Column(c).Width = std::max(width, 12);
    }
    for (int c = 0; c < columns; ++c) {
        bool hasText = false;
        for (int r = 0; r < rows && !hasText; ++r)
            hasText = s->FindCell(r, c) && !s->PlainText(r, c).isEmpty();
        if (!hasText)
            s->Column(c).Width = 12;
    }
    s->NotifyChanged();
}

void TRaporBookDevX::SetRowHeight(int nRow1, int nRow2, std::int16_t nHeight, WordBool)
{
    TSheet* s = Sheet();
    if (!s)
        return;
    for (int r = nRow1; r <= nRow2; ++r) {
        if (!s->ExistsRow(r - 1))
            continue;
        const int size = s->RowHeight(r - 1);
        if (size == 0)
            continue;
        // The argument is in twips and the size in pixels, scaled by whole
        // steps of ten as the control always did.
        s->Row(r - 1).Height = ((nHeight / size) / 10) * size;
    }
    s->NotifyChanged();
}

void TRaporBookDevX::SetHidden(int First, int Last, bool Hidden, bool Rows)
{
    TSheet* s = Sheet();
    if (!s)
        return;
    for (int i = First; i <= Last; ++i)
        if (Rows ? s->ExistsRow(i) : s->ExistsColumn(i))
            (Rows ? s->Row(i).Hidden : s->Column(i).Hidden) = Hidden;
    s->NotifyChanged();
}

void TRaporBookDevX::SetRowHidden(int nRow1, int nRow2, WordBool bHidden) { SetHidden(nRow1, nRow2, bHidden != 0, true); }
void TRaporBookDevX::SetColHidden(int nCol1, int nCol2, WordBool bHidden) { SetHidden(nCol1, nCol2, bHidden != 0, false); }

QString TRaporBookDevX::GetColNumberFormat(int ACol)
{
    const TSheet* s = Sheet();
    return s && s->ExistsColumn(ACol) ? s->Columns().at(ACol).NumberFormat : QString();
}

void TRaporBookDevX::SetColNumberFormat(int ACol, const QString& Value)
{
    TSheet* s = Sheet();
    if (s && s->ExistsColumn(ACol))
        s->Column(ACol).NumberFormat = Value;
}

void TRaporBookDevX::InsertRowsOrColumns(bool Rows)
{
    TSheet* s = Sheet();
    if (!s)
        return;
    BeginUpdate();
    int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    GetSelection(0, r1, c1, r2, c2);
    const int first = Rows ? r1 : c1;
    const int last = Rows ? r2 : c2;
    if (first >= 0) {
        const int count = last - first + 1;
        if (Rows) {
            s->InsertRows(first, count);
            const int columns = s->LastColumn() + 1;
            for (int r = first; r < first + count; ++r)
                for (int c = 0; c < columns; ++c)
                    if (s->ExistsColumn(c))
                        s->Cell(r, c);
        } else {
            s->InsertColumns(first, count);
            for (int c = first; c < first + count; ++c) {
                s->Column(c);
                for (const auto& [r, row] : s->Rows())
                    (void)row, s->Cell(r, c);
            }
        }
    }
    EndUpdate();
}

void TRaporBookDevX::InsertRow() { InsertRowsOrColumns(true); }
void TRaporBookDevX::InsertColumn() { InsertRowsOrColumns(false); }

// ---- Fonts and formats -------------------------------------------------------------------

void TRaporBookDevX::ForEachSelectedCell(const std::function<void(int Row, int Col)>& Visit)
{
    TSheet* s = Sheet();
    if (!s)
        return;
    for (const QRect& r : s->Selection())
        for (int row = r.top(); row <= r.bottom(); ++row)
            for (int col = r.left(); col <= r.right(); ++col)
                if (s->FindCell(row, col))
                    Visit(row, col);
}

void TRaporBookDevX::GetFont(QString& pName, std::int16_t& pSize, WordBool& pBold, WordBool& pItalic,
                             WordBool& pUnderline, WordBool& pStrikeout, int& pcrColor, WordBool& pOutline,
                             WordBool& pShadow)
{
    const TSheet* s = Sheet();
    const TSheetCell* cell = s && fActiveCell.x() >= 0 ? s->FindCell(fActiveCell.y(), fActiveCell.x()) : nullptr;
    if (!cell) {
        pName.clear();
        return;
    }
    const TCellStyle& st = s->StyleOf(*cell);
    pName = st.FontName;
    pSize = st.FontSize;
    pBold = ToWordBool(st.Bold);
    pItalic = ToWordBool(st.Italic);
    pUnderline = ToWordBool(st.Underline);
    pStrikeout = ToWordBool(st.Strikeout);
    pcrColor = int(st.FontColor);
    pOutline = 0;
    pShadow = 0;
}

void TRaporBookDevX::SetFont(const QString& pName, std::int16_t nSize, bool bBold, bool bItalic, bool bUnderline,
                             bool bStrikeout, TColorRef crColor, bool, bool)
{
    TSheet* s = Sheet();
    ForEachSelectedCell([&](int row, int col) {
        s->ChangeStyle(row, col, [&](TCellStyle& st) {
            st.FontName = pName;
            st.FontSize = nSize;
            st.Bold = bBold;
            st.Italic = bItalic;
            st.Underline = bUnderline;
            st.Strikeout = bStrikeout;
            st.FontColor = crColor;
        });
    });
}

bool TRaporBookDevX::GetFontBold() { return Fbook && Fbook->font().bold(); }
bool TRaporBookDevX::GetFontItalic() { return Fbook && Fbook->font().italic(); }
bool TRaporBookDevX::GetFontUnderline() { return Fbook && Fbook->font().underline(); }
bool TRaporBookDevX::GetFontStrikeout() { return Fbook && Fbook->font().strikeOut(); }
QString TRaporBookDevX::GetFontName() { return Fbook ? Fbook->font().family() : QString(); }
std::int16_t TRaporBookDevX::GetFontSize() { return Fbook ? std::int16_t(Fbook->font().pointSize()) : 0; }

TColorRef TRaporBookDevX::GetFontColor()
{
    return Fbook ? RGBFromColor(Fbook->palette().color(QPalette::Text)) : 0;
}

void TRaporBookDevX::SetFontName(const QString& Value)
{
    ChangeControlFont([&Value](QFont& f) { f.setFamily(Value); });
}

void TRaporBookDevX::SetFontSize(std::int16_t Value)
{
    if (Value > 0)
        ChangeControlFont([Value](QFont& f) { f.setPointSize(Value); });
}

void TRaporBookDevX::ChangeSelectedFonts(const std::function<void(TCellStyle&)>& Change)
{
    TSheet* s = Sheet();
    if (!s || s->Selection().empty())
        return;
    // Cell by cell: each selected cell keeps its own size, colour and fill.
    ForEachSelectedCell([&](int row, int col) { s->ChangeStyle(row, col, Change); });
}

void TRaporBookDevX::ChangeControlFont(const std::function<void(QFont&)>& Change)
{
    if (!Fbook)
        return;
    QFont f = Fbook->font();
    Change(f);
    Fbook->setFont(f);
}

void TRaporBookDevX::SetFontFlag(bool Value, void (QFont::*Setter)(bool), bool TCellStyle::*Flag)
{
    ChangeControlFont([&](QFont& f) { (f.*Setter)(Value); });
    ChangeSelectedFonts([&](TCellStyle& st) { st.*Flag = Value; });
}

void TRaporBookDevX::SetFontBold(bool Value) { SetFontFlag(Value, &QFont::setBold, &TCellStyle::Bold); }
void TRaporBookDevX::SetFontItalic(bool Value) { SetFontFlag(Value, &QFont::setItalic, &TCellStyle::Italic); }
void TRaporBookDevX::SetFontUnderline(bool Value) { SetFontFlag(Value, &QFont::setUnderline, &TCellStyle::Underline); }
void TRaporBookDevX::SetFontStrikeout(bool Value) { SetFontFlag(Value, &QFont::setStrikeOut, &TCellStyle::Strikeout); }

void TRaporBookDevX::SetFontColor(TColorRef Value)
{
    if (Fbook) {
        QPalette p = Fbook->palette();
        p.setColor(QPalette::Text, ColorFromRGB(Value));
        Fbook->setPalette(p);
    }
    ChangeSelectedFonts([Value](TCellStyle& st) { st.FontColor = Value; });
}

void TRaporBookDevX::SetDefaultFontName(const QString& Value)
{
    FDefaultFontName = Value;
    SetFontName(Value);
}

void TRaporBookDevX::ForEachCellOfSelectionRange(const std::function<void(int Row, int Col)>& Visit)
{
    const TSheet* s = Sheet();
    if (!s)
        return;
    int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    GetSelection(0, r1, c1, r2, c2);
    for (int r = r1; r <= r2; ++r)
        for (int c = c1; c <= c2; ++c)
            if (s->FindCell(r, c))
                Visit(r, c);
}

void TRaporBookDevX::GetAlignment(std::int16_t& pHorizontal, WordBool&, std::int16_t& pVertical, std::int16_t&)
{
    const TSheet* s = Sheet();
    ForEachCellOfSelectionRange([&](int r, int c) {
        const TCellStyle& st = s->StyleOf(*s->FindCell(r, c));
        pHorizontal = std::int16_t(int(st.HorzAlign) + 1);
        pVertical = std::int16_t(int(st.VertAlign) + 1);
    });
}

namespace {

THorzAlign HorzFrom(int zeroBased)
{
    return THorzAlign(std::clamp(zeroBased, 0, int(THorzAlign::Distributed)));
}

TVertAlign VertFrom(int zeroBased)
{
    return TVertAlign(std::clamp(zeroBased, 0, int(TVertAlign::Distributed)));
}

} // namespace

void TRaporBookDevX::SetAlignment(int HAlign, bool, std::int16_t VAlign, std::int16_t)
{
    TSheet* s = Sheet();
    ForEachCellOfSelectionRange([&](int r, int c) {
        s->ChangeStyle(r, c, [&](TCellStyle& st) {
            st.HorzAlign = HorzFrom(HAlign - 1);
            st.VertAlign = VertFrom(VAlign - 1);
        });
    });
}

std::unique_ptr<TCellFormat> TRaporBookDevX::GetCellFormat()
{
    const TSheet* s = Sheet();
    if (!s || s->Selection().empty())
        return nullptr;
    auto f = std::make_unique<TCellFormat>();
    const QRect r = s->Selection().front();
    if (const TSheetCell* cell = s->FindCell(r.top(), r.left())) {
        const TCellStyle& st = s->StyleOf(*cell);
        f->SetWordWrap(ToWordBool(st.WordWrap));
        f->SetFontName(st.FontName);
        f->SetFontSize(st.FontSize);
        f->SetFontBold(ToWordBool(st.Bold));
        f->SetFontItalic(ToWordBool(st.Italic));
        f->SetFontUnderline(ToWordBool(st.Underline));
        f->SetFontStrikeout(ToWordBool(st.Strikeout));
        f->SetFontColor(st.FontColor);
        f->SetFontCharSet(st.FontCharSet);
    }
    return f;
}

void TRaporBookDevX::SetCellFormat(const TCellFormat* Value)
{
    TSheet* s = Sheet();
    if (!s || !Value)
        return;
    ForEachSelectedCell([&](int row, int col) {
        s->ChangeStyle(row, col, [&](TCellStyle& st) {
            st.WordWrap = Value->GetWordWrap() != 0;
            st.FontSize = Value->GetFontSize();
            st.FontColor = Value->GetFontColor();
            st.FontCharSet = Value->GetFontCharSet();
            if (Value->GetPatternBG() != 0)
                st.FillBG = Value->GetPatternBG();
            if (Value->GetPatternFG() != 0)
                st.FillFG = Value->GetPatternFG();
            st.FillStyle = Value->GetPatternStyle();
            if (Value->GetAlignVertical() != 0)
                st.VertAlign = VertFrom(Value->GetAlignVertical() - 1);
            if (Value->GetAlignHorizontal() != 0)
                st.HorzAlign = HorzFrom(Value->GetAlignHorizontal() - 1);
            st.Bold = Value->GetFontBold() != 0;
            st.Italic = Value->GetFontItalic() != 0;
            st.Underline = Value->GetFontUnderline() != 0;
            st.Strikeout = Value->GetFontStrikeout() != 0;
        });
    });
}

// ---- Sheets ------------------------------------------------------------------------------

int TRaporBookDevX::GetNumSheets() { return Fbook ? Fbook->Book().SheetCount() : 0; }

QString TRaporBookDevX::GetSheetName(int nSheet)
{
    if (!Fbook || nSheet < 0 || nSheet >= GetNumSheets())
        return {};
    return Fbook->Book().Sheet(nSheet).Caption();
}

void TRaporBookDevX::SetSheetName(int nSheet, const QString& Value)
{
    if (nSheet <= 0 || !Fbook || nSheet > GetNumSheets())
        return;
    Fbook->Book().Sheet(nSheet - 1).SetCaption(Value);
}

bool TRaporBookDevX::GetSheetSelected(int nSheet) { return Fbook && nSheet == Fbook->Book().ActiveIndex(); }

void TRaporBookDevX::SetSheetSelected(int nSheet, bool Value)
{
    if (!Fbook || nSheet < 0 || nSheet >= GetNumSheets())
        return;
    if (Value)
        Fbook->Book().SetActiveIndex(nSheet);
}

int TRaporBookDevX::GetSheet() { return Fbook ? Fbook->Book().ActiveIndex() + 1 : 0; }

void TRaporBookDevX::AddSheet()
{
    if (!Fbook)
        return;
    EndUpdate();
    Fbook->AddSheet();
    Fbook->Book().SetActiveIndex(GetNumSheets() - 1);
    BeginUpdate();
}

void TRaporBookDevX::SetSheet(int Value)
{
    const int count = GetNumSheets();
    if (Value == count)
        return;
    if (Value > count) {
        while (GetNumSheets() < Value)
            AddSheet();
        return;
    }
    if (Value >= 0)
        Fbook->Book().SetActiveIndex(Value);
}

std::int16_t TRaporBookDevX::GetZoom()
{
    const TSheet* s = Sheet();
    return s ? std::int16_t(s->Zoom()) : 100;
}

void TRaporBookDevX::SetZoom(std::int16_t Value)
{
    if (TSheet* s = Sheet())
        s->SetZoom(Value);
    if (Fbook)
        Fbook->Reload();
}

void TRaporBookDevX::SetShowZeroValues(bool Value)
{
    FshowZeroValues = Value;
    if (Fbook)
        Fbook->SetShowZeroValues(Value);
}

// ---- Behaviour flags ---------------------------------------------------------------------

void TRaporBookDevX::ApplyBehavior()
{
    if (!Fbook)
        return;
    TKovaraSpreadSheet::TBehavior b;
    b.Deleting = fAllowDelete;
    b.Editing = fAllowInCellEditing;
    b.Inserting = fAllowInCellEditing;
    b.Protected = fAllowDesigner;
    Fbook->SetBehavior(b);
}

void TRaporBookDevX::SetAllowDelete(bool Value) { fAllowDelete = Value; ApplyBehavior(); }
void TRaporBookDevX::SetAllowDesigner(bool Value) { fAllowDesigner = Value; ApplyBehavior(); }
void TRaporBookDevX::SetAllowEditHeaders(bool Value) { fAllowEditHeaders = Value; ApplyBehavior(); }
void TRaporBookDevX::SetAllowFormulas(bool Value) { fAllowFormulas = Value; ApplyBehavior(); }
void TRaporBookDevX::SetAllowInCellEditing(bool Value) { fAllowInCellEditing = Value; ApplyBehavior(); }

// ---- Control, selection, clipboard -------------------------------------------------------

QWidget* TRaporBookDevX::GetControl() { return Fbook; }
HWND TRaporBookDevX::GetHandle() { return Fbook ? HWND(Fbook->effectiveWinId()) : HWND(0); }

void TRaporBookDevX::SetOnMouseMove(TMouseMoveEvent Value)
{
    FMouseMoveEvent = std::move(Value);
    if (!Fbook)
        return;
    if (!FMouseMoveEvent) {
        Fbook->OnMouseMove = nullptr;
        return;
    }
    Fbook->OnMouseMove = [this](Qt::KeyboardModifiers Shift, int X, int Y) {
        if (FMouseMoveEvent)
            FMouseMoveEvent(Fbook, Shift, X, Y);
    };
}

void TRaporBookDevX::SetActiveCell(int nRow, int nCol)
{
    if (nRow < 1 || nCol < 1 || !GetSpreadSheetCell(nRow - 1, nCol - 1))
        return;
    const QPoint at(nCol - 1, nRow - 1);
    Sheet()->SetSelection({QRect(at, at)});
    Sheet()->SetFocus(at);
    fActiveCell = at;
}

int TRaporBookDevX::GetActiveCol()
{
    const TSheet* s = Sheet();
    return s ? s->Focus().x() + 1 : 0;
}

int TRaporBookDevX::GetActiveRow()
{
    const TSheet* s = Sheet();
    return s ? s->Focus().y() + 1 : 0;
}

void TRaporBookDevX::FreezePanel(bool AFreeze)
{
    TSheet* s = Sheet();
    if (!s)
        return;
    if (!AFreeze)
        s->SetFreezeAt({-1, -1});
    else if (s->Focus().x() >= 0)
        s->SetFreezeAt(s->Focus());
}

void TRaporBookDevX::TwipsToRC(int x, int y, int& pRow, int& pCol)
{
    pRow = -1;
    pCol = -1;
    if (!Fbook)
        return;
    const QModelIndex i = Fbook->Grid()->indexAt(QPoint(x, y));
    if (i.isValid()) {
        pRow = i.row();
        pCol = i.column();
    }
}

void TRaporBookDevX::SetSelection(int nRow1, int nCol1, int nRow2, int nCol2)
{
    if (TSheet* s = Sheet())
        s->SetSelection({QRect(QPoint(ConvertRowCol(nCol1), ConvertRowCol(nRow1)),
                               QPoint(ConvertRowCol(nCol2), ConvertRowCol(nRow2)))});
}

void TRaporBookDevX::GetSelection(std::int16_t, int& pR1, int& pC1, int& pR2, int& pC2)
{
    const TSheet* s = Sheet();
    if (!s || s->Selection().empty()) {
        pR1 = pC1 = pR2 = pC2 = 1;
        return;
    }
    const QRect r = s->Selection().front();
    const bool topLeft = s->FindCell(r.top(), r.left()) != nullptr;
    pR1 = topLeft ? r.top() : 1;
    pR2 = s->FindCell(r.bottom(), r.left()) ? r.bottom() : s->LastRow() + 1;
    pC1 = topLeft ? r.left() : 1;
    pC2 = s->FindCell(r.top(), r.right()) ? r.right() : s->LastColumn() + 1;
}

void TRaporBookDevX::ClearRange(int, int, int, int, std::int16_t)
{
    TSheet* s = Sheet();
    if (!s)
        return;
    BeginUpdate();
    SetSelection(1, 1, GetLastRow() + 1, GetLastCol());
    ForEachSelectedCell([s](int row, int col) {
        const int width = s->ColumnWidth(col);
        s->ClearCell(row, col);
        s->Column(col).Width = width;
    });
    EndUpdate();
}

void TRaporBookDevX::EditCut()
{
    if (Fbook && Fbook->ActiveTableView())
        Fbook->ActiveTableView()->CutToClipboard();
}

void TRaporBookDevX::EditCopy()
{
    if (Fbook && Fbook->ActiveTableView())
        Fbook->ActiveTableView()->CopyToClipboard();
}

void TRaporBookDevX::EditPaste()
{
    if (Fbook && Fbook->ActiveTableView())
        Fbook->ActiveTableView()->PasteFromClipboard();
}

void TRaporBookDevX::ClearClipboard() { QGuiApplication::clipboard()->clear(); }

void TRaporBookDevX::FindDlg()
{
    if (!Fbook || !Sheet())
        return;
    Fbook->setFocus();
    TFindReplaceDialog(*Sheet(), false, Fbook).exec();
}

void TRaporBookDevX::ReplaceDlg()
{
    if (!Fbook || !Sheet())
        return;
    Fbook->setFocus();
    TFindReplaceDialog(*Sheet(), true, Fbook).exec();
}

void TRaporBookDevX::FormatCellsDlg(HWND)
{
    if (!Fbook || !Sheet())
        return;
    TFormatCellsDialog(*Sheet(), Fbook).exec();
}

void TRaporBookDevX::Refresh()
{
    if (Fbook)
        Fbook->update();
}

} // namespace kvx::reportbook
