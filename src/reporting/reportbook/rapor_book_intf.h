#pragma once
// The one contract through which report screens fill, format, print and
// export their result: a workbook of sheets addressed by row and column.
// Row and column conventions differ per operation (1-based through
// ConvertRowCol, 0-based, or argument - 1); TRaporBookDevX documents each.
//
// The book is a component owned by its owner: _AddRef and _Release do
// nothing, so an IRaporBook reference never keeps the book alive nor frees
// it. Operations the book accepts and ignores are marked "no effect";
// getters marked "no value" keep no state.
#include "platform/json.h"
#include "platform/automation.h"
#include "platform/messages.h"
#include "reporting/reportbook/cell_format.h"

#include <QString>
#include <Qt>

#include <functional>
#include <memory>

class QObject;
class QWidget;

namespace kvx::reportbook {

using TColorRef = std::uint32_t;

using TOnRaporBookDblClick = std::function<void(QObject* Sender, int nRow, int nCol)>;
using TOnGetQuilletColumnsInfo = std::function<void(QObject* Sender, bool isTemplate, TJsonValue& AResult)>;
using TOnSetCellValue = std::function<void(QObject* Sender, int Acol, int Arow, const QString& Avalue)>;
using TMouseMoveEvent = std::function<void(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y)>;

class IRaporBook {
public:
    // Reference counting of a component: nothing happens, -1 comes back.
    int _AddRef() { return -1; }
    int _Release() { return -1; }

    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual void SetBorder(std::int16_t nOutline, std::int16_t nLeft, std::int16_t nRight, std::int16_t nTop,
                           std::int16_t nBottom, std::int16_t nShade, TColorRef crOutline, TColorRef crLeft,
                           TColorRef crRight, TColorRef crTop, TColorRef crBottom) = 0; // no effect
    virtual void SetSelection(int nRow1, int nCol1, int nRow2, int nCol2) = 0;
    virtual void FilePrintEx(bool bShowPrintDlg, bool bPrintWorkbook) = 0;
    virtual void FilePrintPreview(bool AshowModal) = 0;
    virtual void ExportToPDF(const QString& AFileName) = 0;
    virtual void Write(const QString& PathName, std::int16_t FileType) = 0;
    virtual void AddRowPageBreak(int nRow) = 0;
    virtual int NextRowPageBreak(int nRow) = 0;
    virtual void RemoveRowPageBreak(int nRow) = 0; // no effect
    virtual void SetColWidthAuto(int nRow1, int nCol1, int nRow2, int nCol2, WordBool bSetDefaults) = 0;
    virtual void SetColWidth(int nCol1, int nCol2, std::int16_t nWidth, WordBool bDefColWidth) = 0;
    virtual void SetRowHeightAuto(int nRow1, int nCol1, int nRow2, int nCol2, WordBool bSetDefaults) = 0; // no effect
    virtual void GetFont(QString& pName, std::int16_t& pSize, WordBool& pBold, WordBool& pItalic,
                         WordBool& pUnderline, WordBool& pStrikeout, int& pcrColor, WordBool& pOutline,
                         WordBool& pShadow) = 0;
    virtual void GetAlignment(std::int16_t& pHorizontal, WordBool& pWordWrap, std::int16_t& pVertical,
                              std::int16_t& pOrientation) = 0;
    virtual void SetAlignment(int HAlign, bool bWordWrap, std::int16_t VAlign, std::int16_t nOrientation) = 0;
    virtual void FindDlg() = 0;
    virtual void ReplaceDlg() = 0;
    virtual void FormatCellsDlg(HWND Ahandle) = 0;
    virtual QString GetSaveDialogFilter() = 0;
    virtual void SetFont(const QString& pName, std::int16_t nSize, bool bBold, bool bItalic, bool bUnderline,
                         bool bStrikeout, TColorRef crColor, bool bOutline, bool bShadow) = 0;
    virtual void FilePrintSetupDlg() = 0;
    virtual void EditCut() = 0;
    virtual void EditCopy() = 0;
    virtual void EditPaste() = 0;
    virtual void TwipsToRC(int x, int y, int& pRow, int& pCol) = 0;
    virtual int GetNumSheets() = 0;
    virtual QWidget* GetControl() = 0;
    virtual QString GetTextRC(int ARow, int ACol) = 0;
    virtual void SetTextRC(int ARow, int ACol, const QString& Value) = 0;
    virtual QString GetRowText(int ARow) = 0;                  // no value
    virtual void SetRowText(int ARow, const QString& Value) = 0; // no effect
    virtual double GetNumberRC(int ARow, int ACol) = 0;
    virtual void SetNumberRC(int ARow, int ACol, double Value) = 0;
    virtual bool GetSheetSelected(int nSheet) = 0;
    virtual void SetSheetSelected(int nSheet, bool Value) = 0;
    virtual QString GetNumberFormat() = 0;
    virtual void SetNumberFormat(const QString& Value) = 0;
    virtual int GetLastRow() = 0;
    virtual bool GetAllowDelete() = 0;
    virtual bool GetAllowDesigner() = 0;
    virtual bool GetAllowEditHeaders() = 0;
    virtual bool GetAllowFormulas() = 0;
    virtual bool GetAllowInCellEditing() = 0;
    virtual void SetAllowDelete(bool Value) = 0;
    virtual void SetAllowDesigner(bool Value) = 0;
    virtual void SetAllowEditHeaders(bool Value) = 0;
    virtual void SetAllowFormulas(bool Value) = 0;
    virtual void SetAllowInCellEditing(bool Value) = 0;
    virtual QString GetPrintFooter() = 0;
    virtual bool GetPrintGridLines() = 0;
    virtual QString GetPrintHeader() = 0;
    virtual QString GetPrintHeaderLeft() = 0;
    virtual QString GetPrintHeaderRight() = 0;
    virtual QString GetPrintHeaderCenter() = 0;
    virtual void SetPrintFooter(const QString& Value) = 0;
    virtual void SetPrintGridLines(bool Value) = 0;
    virtual void SetPrintHeader(const QString& Value) = 0; // no effect
    virtual void SetPrintHeaderLeft(const QString& Value) = 0;
    virtual void SetPrintHeaderRight(const QString& Value) = 0;
    virtual void SetPrintHeaderCenter(const QString& Value) = 0;
    virtual int GetLastCol() = 0;
    virtual int GetColWidth(int ACol) = 0;
    virtual void SetColWidth(int ACol, int Value) = 0;
    virtual bool GetFontBold() = 0;
    virtual TColorRef GetFontColor() = 0;
    virtual bool GetFontItalic() = 0;
    virtual QString GetFontName() = 0;
    virtual std::int16_t GetFontSize() = 0;
    virtual bool GetFontStrikeout() = 0;
    virtual bool GetFontUnderline() = 0;
    virtual void SetFontBold(bool Value) = 0;
    virtual void SetFontColor(TColorRef Value) = 0;
    virtual void SetFontItalic(bool Value) = 0;
    virtual void SetFontName(const QString& Value) = 0;
    virtual void SetFontSize(std::int16_t Value) = 0;
    virtual void SetFontStrikeout(bool Value) = 0;
    virtual void SetFontUnderline(bool Value) = 0;
    virtual void SetSheet(int Value) = 0;
    virtual bool GetPrintScaleFitToPage() = 0;
    virtual void SetPrintScaleFitToPage(bool Value) = 0;
    virtual void ResetDefaults() = 0;
    virtual double GetPrintLeftMargin() = 0; // no value
    virtual int GetPrintScaleFitHPages() = 0;
    virtual int GetPrintScaleFitVPages() = 0;
    virtual void SetPrintLeftMargin(double Value) = 0;
    virtual void SetPrintScaleFitHPages(int Value) = 0;
    virtual void SetPrintScaleFitVPages(int Value) = 0;
    virtual bool GetPrintLandscape() = 0; // no value
    virtual void SetPrintLandscape(bool Value) = 0;
    virtual bool GetShowZeroValues() = 0;
    virtual void SetShowZeroValues(bool Value) = 0;
    virtual void SetNumSheets(int Value) = 0; // no effect
    virtual QString GetFormatedTextRC(int ARow, int ACol) = 0;
    virtual void SetFormatedTextRC(int ARow, int ACol, const QString& Value) = 0;
    virtual QString GetSheetName(int nSheet) = 0;
    virtual void SetSheetName(int nSheet, const QString& Value) = 0;
    virtual QString GetColNumberFormat(int ACol) = 0;
    virtual void SetColNumberFormat(int ACol, const QString& Value) = 0;
    virtual QString GetFormulaLocalRC(int ARow, int ACol) = 0;
    virtual void SetFormulaLocalRC(int ARow, int ACol, const QString& Value) = 0;
    virtual QString GetFormulaRC(int ARow, int ACol) = 0;
    virtual void SetFormulaRC(int ARow, int ACol, const QString& Value) = 0;
    virtual int GetSheet() = 0;
    virtual int GetTopRow() = 0;
    virtual void SetTopRow(int Value) = 0;
    virtual int GetMaxRow() = 0;
    virtual void SetMaxRow(int Value) = 0;
    virtual int GetReservedInt1() = 0;           // no value
    virtual void SetReservedInt1(int Value) = 0; // no effect
    virtual double GetReservedFloat1() = 0;
    virtual void SetReservedFloat1(double Value) = 0;
    virtual int GetReservedInt2() = 0;
    virtual void SetReservedInt2(int Value) = 0;
    virtual int GetReservedInt3() = 0;
    virtual void SetReservedInt3(int Value) = 0;
    virtual int GetReservedInt4() = 0;
    virtual void SetReservedInt4(int Value) = 0;
    virtual int GetReservedInt5() = 0;
    virtual void SetReservedInt5(int Value) = 0;
    virtual int GetMaxCol() = 0;
    virtual void SetMaxCol(int Value) = 0;
    virtual QString GetDefaultFontName() = 0;
    virtual void SetDefaultFontName(const QString& Value) = 0;
    virtual int GetDefaultFontSize() = 0;
    virtual void SetDefaultFontSize(int Value) = 0;
    virtual QString GetPrintTitles() = 0;
    virtual void SetPrintTitles(const QString& Value) = 0;
    virtual QString GetTitle() = 0;                  // no value
    virtual void SetTitle(const QString& Value) = 0; // no effect
    virtual bool GetIsClassic() = 0;                 // always false
    virtual int GetScaleFactor() = 0;
    virtual void SetScaleFactor(int Value) = 0; // no effect
    virtual int GetHAlign() = 0;                // no value
    virtual void SetHAlign(int Value) = 0;      // no effect
    virtual int GetVAlign() = 0;                // no value
    virtual void SetVAlign(int Value) = 0;      // no effect
    virtual std::int16_t GetZoom() = 0;
    virtual void SetZoom(std::int16_t Value) = 0;
    virtual std::unique_ptr<TCellFormat> GetCellFormat() = 0; // new, owned by the caller, or nothing
    virtual void SetCellFormat(const TCellFormat* Value) = 0;
    virtual int GetReservedInt6() = 0;
    virtual void SetReservedInt6(int Value) = 0;
    virtual QString GetPdfPassWord() = 0;
    virtual void SetPdfPassWord(const QString& Value) = 0;
    virtual bool GetBaslikBas() = 0;
    virtual void SetBaslikBas(bool Value) = 0;
    virtual QString ExportToWebQuilletData() = 0;
    virtual QString ExportToWebQuilletTemplate() = 0;
    virtual TOnRaporBookDblClick GetOnRaporBookDblClick() = 0;
    virtual void SetOnRaporBookDblClick(TOnRaporBookDblClick Value) = 0;
    virtual TOnGetQuilletColumnsInfo GetOnGetQuilletColumnsInfo() = 0;
    virtual void SetOnGetQuilletColumnsInfo(TOnGetQuilletColumnsInfo Value) = 0;
    virtual TOnSetCellValue GetOnSetCellValue() = 0;
    virtual void SetOnSetCellValue(TOnSetCellValue Value) = 0;
    virtual int GetLastColOfRow(int ARowNum) = 0;
    virtual void SetLastColOfRow(int ARowNum, int Value) = 0;
    virtual int GetActiveCol() = 0;
    virtual int GetActiveRow() = 0;
    virtual TMouseMoveEvent GetOnMouseMove() = 0;
    virtual void SetOnMouseMove(TMouseMoveEvent Value) = 0;
    virtual HWND GetHandle() = 0;
    virtual double GetReservedFloat2() = 0;
    virtual void SetReservedFloat2(double Value) = 0;
    virtual void ClearRange(int nRow1, int nCol1, int nRow2, int nCol2, std::int16_t ClearType) = 0;
    virtual void Refresh() = 0;
    virtual void AddSheet() = 0;
    virtual void ClearClipboard() = 0;
    virtual void FreezePanel(bool AFreeze) = 0;
    virtual void EditClear(int ClearType) = 0; // no effect
    virtual void SetActiveCell(int nRow, int nCol) = 0;
    virtual void SetRowHeight(int nRow1, int nRow2, std::int16_t nHeight, WordBool bDefRowHeight) = 0;
    virtual void SaveToFile(const QString& aFileName) = 0;
    virtual void LoadFromFile(const QString& aFileName) = 0;
    virtual void GetSelection(std::int16_t nSelection, int& pR1, int& pC1, int& pR2, int& pC2) = 0;
    virtual void SetRowHidden(int nRow1, int nRow2, WordBool bHidden) = 0;
    virtual void SetColHidden(int nCol1, int nCol2, WordBool bHidden) = 0;
    virtual void InsertRow() = 0;
    virtual void InsertColumn() = 0;
    virtual void ResetAllCellFormat() = 0; // no effect

protected:
    // Never deleted through the interface: the owner frees the book.
    ~IRaporBook() = default;
};

} // namespace kvx::reportbook
