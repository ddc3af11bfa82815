#pragma once
// The report book for scripts: the wrapper a report book's spreadsheet
// control gets, acting on the report book behind the spreadsheet.
//
// Cell formats travel to and from the script inside plain object wrappers:
// GetCellFormat hands out a new format the wrapper owns, SetCellFormat
// accepts only such a wrapper over a cell format (anything else is refused).
#include "automation/script/control_wrappers.h"

namespace kvx {

namespace reportbook {
class IRaporBook;
class TCellFormat;
} // namespace reportbook

KVX_SCRIPT_INTERFACE(IKvxRaporBook, IDispatch, "{8D6320D0-1F4B-420A-990B-146AB5D9DF68}")

// A cell format as an object a script can hold.
class TCellFormatObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("KvxClassName", "TCellFormat")
public:
    explicit TCellFormatObject(std::unique_ptr<reportbook::TCellFormat> Format);
    ~TCellFormatObject() override;
    const reportbook::TCellFormat& Format() const { return *FFormat; }

private:
    std::unique_ptr<reportbook::TCellFormat> FFormat;
};

class KvxRaporBook : public KvxTWinControl, public virtual IKvxRaporBook {
    Q_OBJECT
    Q_PROPERTY(int Sheet READ Sheet WRITE SetSheet)
    Q_PROPERTY(int NumSheet READ NumSheet WRITE SetNumSheet)
    Q_PROPERTY(QString NumberFormat READ NumberFormat WRITE SetNumberFormat)
    Q_PROPERTY(int TopRow READ TopRow WRITE SetTopRow)
    Q_PROPERTY(int MaxRow READ MaxRow WRITE SetMaxRow)
    Q_PROPERTY(int MaxCol READ MaxCol WRITE SetMaxCol)
    Q_PROPERTY(QString DefaultFontName READ DefaultFontName WRITE SetDefaultFontName)
    Q_PROPERTY(int DefaultFontSize READ DefaultFontSize WRITE SetDefaultFontSize)
    Q_PROPERTY(kvx::IDispatchPtr Control READ Control WRITE SetControl)
    Q_PROPERTY(bool ShowZeroValues READ ShowZeroValues WRITE SetShowZeroValues)
    Q_PROPERTY(QString FontName READ FontName WRITE SetFontName)
    Q_PROPERTY(int FontSize READ FontSize WRITE SetFontSize)
    Q_PROPERTY(bool FontBold READ FontBold WRITE SetFontBold)
    Q_PROPERTY(bool FontItalic READ FontItalic WRITE SetFontItalic)
    Q_PROPERTY(bool FontStrikeOut READ FontStrikeOut WRITE SetFontStrikeOut)
    Q_PROPERTY(bool FontUnderLine READ FontUnderLine WRITE SetFontUnderLine)
    Q_PROPERTY(int FontColor READ FontColor WRITE SetFontColor)
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(int HAlign READ HAlign WRITE SetHAlign)
    Q_PROPERTY(int VAlign READ VAlign WRITE SetVAlign)
    Q_PROPERTY(int LastRow READ LastRow WRITE SetLastRow)
    Q_PROPERTY(int LastCol READ LastCol WRITE SetLastCol)
public:
    // Book: the report book (an IRaporBook as a Qt object), or null.
    explicit KvxRaporBook(QObject* Book);

    int Sheet();
    void SetSheet(int v);
    int NumSheet();
    void SetNumSheet(int v);
    Q_INVOKABLE bool SheetSelected(int nSheet);
    Q_INVOKABLE void SetSheetSelected(int nSheet, bool Value);
    Q_INVOKABLE QString SheetName(int nSheet);
    Q_INVOKABLE void SetSheetName(int nSheet, const QString& Value);
    Q_INVOKABLE QString RowText(int ARow);
    Q_INVOKABLE void SetRowText(int ARow, const QString& Value);
    Q_INVOKABLE QString TextRC(int ARow, int ACol);
    Q_INVOKABLE void SetTextRC(int ARow, int ACol, const QString& Value);
    Q_INVOKABLE QString FormulaLocalRC(int ARow, int ACol);
    Q_INVOKABLE void SetFormulaLocalRC(int ARow, int ACol, const QString& Value);
    Q_INVOKABLE QString FormulaRC(int ARow, int ACol);
    Q_INVOKABLE void SetFormulaRC(int ARow, int ACol, const QString& Value);
    Q_INVOKABLE int NumberRC(int ARow, int ACol);
    Q_INVOKABLE void SetNumberRC(int ARow, int ACol, int Value);
    QString NumberFormat();
    void SetNumberFormat(const QString& v);
    int TopRow();
    void SetTopRow(int v);
    int MaxRow();
    void SetMaxRow(int v);
    int MaxCol();
    void SetMaxCol(int v);
    QString DefaultFontName();
    void SetDefaultFontName(const QString& v);
    int DefaultFontSize();
    void SetDefaultFontSize(int v);
    Q_INVOKABLE int ColWidth(int ACol);
    Q_INVOKABLE void SetColWidth(int ACol, int Value);
    IDispatchPtr Control();
    void SetControl(const IDispatchPtr& v);
    bool ShowZeroValues();
    void SetShowZeroValues(bool v);
    QString FontName();
    void SetFontName(const QString& v);
    int FontSize();
    void SetFontSize(int v);
    bool FontBold();
    void SetFontBold(bool v);
    bool FontItalic();
    void SetFontItalic(bool v);
    bool FontStrikeOut();
    void SetFontStrikeOut(bool v);
    bool FontUnderLine();
    void SetFontUnderLine(bool v);
    int FontColor();
    void SetFontColor(int v);
    QString Title();
    void SetTitle(const QString& v);
    int HAlign();
    void SetHAlign(int v);
    int VAlign();
    void SetVAlign(int v);
    int LastRow();
    void SetLastRow(int v);
    int LastCol();
    void SetLastCol(int v);
    Q_INVOKABLE void SetSelection(int nRow1, int nCol1, int nRow2, int nCol2);
    Q_INVOKABLE kvx::IDispatchPtr GetCellFormat();
    Q_INVOKABLE void SetCellFormat(const kvx::IDispatchPtr& Value);

protected:
    void* GetInterface(const QUuid& iid) override;
    reportbook::IRaporBook& GetRaporBook() const;
};

} // namespace kvx
