/*
 * Script calls on a spreadsheet are forwarded to the IRaporBook interface that the wrapped object
 * implements. The usual path is a lambda run inside Guard, which asks GetRaporBook for the
 * interface and makes one call on it; the interface is looked up again each time and not cached.
 * Plain values are generated by two macros, while members with sheet, row or column arguments are
 * written out. Cell formats travel as objects: GetCellFormat wraps one for the script and
 * SetCellFormat finds it again behind the script's object.
 */
#include "automation/script/rapor_book_wrapper.h"

#include "reporting/reportbook/cell_format.h"
#include "reporting/reportbook/rapor_book_intf.h"

#include <QWidget>

#include <limits>

namespace kvx {

using reportbook::IRaporBook;

// Takes sole ownership of the format and gives it a QObject shell, so that it can be handed to a
// script and later recognised by qobject_cast in SetCellFormat.
TCellFormatObject::TCellFormatObject(std::unique_ptr<reportbook::TCellFormat> Format) : FFormat(std::move(Format)) {}
// Defaulted in this source, where cell_format.h makes TCellFormat complete; unique_ptr cannot
// delete a type that is only forward-declared.
TCellFormatObject::~TCellFormatObject() = default;

KvxRaporBook::KvxRaporBook(QObject* Book) : KvxTWinControl(Book, IKvxRaporBook::IID()) {}

void* KvxRaporBook::GetInterface(const QUuid& iid)
{
    // The cast must come before the conversion to void*. With several bases the interface part can
    // lie at another address than the object, and a bare this would be misread by the caller.
    if (iid == IKvxRaporBook::IID())
        return static_cast<IKvxRaporBook*>(this);
    // Other identifiers go to the base, so the object still answers as an ordinary window control.
    return KvxTWinControl::GetInterface(iid);
}

IRaporBook& KvxRaporBook::GetRaporBook() const
{
    // A cross-cast from the root object to an interface it may also implement. A null root gives
    // null too, so both cases end in the same exception and callers get a usable reference.
    auto* book = dynamic_cast<IRaporBook*>(Root());
    if (!book)
        throw Exception(QStringLiteral("The spreadsheet has no report book"));
    return *book;
}

// Members that read or write one value of the report book.
#define KVX_BOOK_GET(Type, Member, Expr)                                                                    \
    Type KvxRaporBook::Member()                                                                             \
    {                                                                                                       \
        return Guard([&] { return static_cast<Type>(Expr); });                                              \
    }
// Stmt is pasted behind GetRaporBook() and refers to the parameter v: SetSheet(v) becomes
// GetRaporBook().SetSheet(v). The getter macro takes a whole expression instead and casts it to
// the script's type, so the book may return a narrower or differently typed value.
#define KVX_BOOK_SET(Member, Type, Stmt)                                                                    \
    void KvxRaporBook::Member(Type v)                                                                       \
    {                                                                                                       \
        Guard([&] { GetRaporBook().Stmt; });                                                                \
    }

// Script names and book names are paired by hand and differ in places, such as NumSheet with
// GetNumSheets. LastRow and LastCol get readers only; their setters are written separately below.
KVX_BOOK_GET(int, Sheet, GetRaporBook().GetSheet())
KVX_BOOK_SET(SetSheet, int, SetSheet(v))
KVX_BOOK_GET(int, NumSheet, GetRaporBook().GetNumSheets())
KVX_BOOK_SET(SetNumSheet, int, SetNumSheets(v))
KVX_BOOK_GET(QString, NumberFormat, GetRaporBook().GetNumberFormat())
KVX_BOOK_SET(SetNumberFormat, const QString&, SetNumberFormat(v))
KVX_BOOK_GET(int, TopRow, GetRaporBook().GetTopRow())
KVX_BOOK_SET(SetTopRow, int, SetTopRow(v))
KVX_BOOK_GET(int, MaxRow, GetRaporBook().GetMaxRow())
KVX_BOOK_SET(SetMaxRow, int, SetMaxRow(v))
KVX_BOOK_GET(int, MaxCol, GetRaporBook().GetMaxCol())
KVX_BOOK_SET(SetMaxCol, int, SetMaxCol(v))
KVX_BOOK_GET(QString, DefaultFontName, GetRaporBook().GetDefaultFontName())
KVX_BOOK_SET(SetDefaultFontName, const QString&, SetDefaultFontName(v))
KVX_BOOK_GET(int, DefaultFontSize, GetRaporBook().GetDefaultFontSize())
KVX_BOOK_SET(SetDefaultFontSize, int, SetDefaultFontSize(v))
KVX_BOOK_GET(bool, ShowZeroValues, GetRaporBook().GetShowZeroValues())
KVX_BOOK_SET(SetShowZeroValues, bool, SetShowZeroValues(v))
KVX_BOOK_GET(QString, FontName, GetRaporBook().GetFontName())
KVX_BOOK_SET(SetFontName, const QString&, SetFontName(v))
KVX_BOOK_GET(int, FontSize, GetRaporBook().GetFontSize())
KVX_BOOK_SET(SetFontSize, int, SetFontSize(static_cast<std::int16_t>(v)))
KVX_BOOK_GET(bool, FontBold, GetRaporBook().GetFontBold())
KVX_BOOK_SET(SetFontBold, bool, SetFontBold(v))
KVX_BOOK_GET(bool, FontItalic, GetRaporBook().GetFontItalic())
KVX_BOOK_SET(SetFontItalic, bool, SetFontItalic(v))
KVX_BOOK_GET(bool, FontStrikeOut, GetRaporBook().GetFontStrikeout())
KVX_BOOK_SET(SetFontStrikeOut, bool, SetFontStrikeout(v))
KVX_BOOK_GET(bool, FontUnderLine, GetRaporBook().GetFontUnderline())
KVX_BOOK_SET(SetFontUnderLine, bool, SetFontUnderline(v))
KVX_BOOK_GET(int, FontColor, GetRaporBook().GetFontColor())
KVX_BOOK_SET(SetFontColor, int, SetFontColor(reportbook::TColorRef(v)))
KVX_BOOK_GET(QString, Title, GetRaporBook().GetTitle())
KVX_BOOK_SET(SetTitle, const QString&, SetTitle(v))
KVX_BOOK_GET(int, HAlign, GetRaporBook().GetHAlign())
KVX_BOOK_SET(SetHAlign, int, SetHAlign(v))
KVX_BOOK_GET(int, VAlign, GetRaporBook().GetVAlign())
KVX_BOOK_SET(SetVAlign, int, SetVAlign(v))
KVX_BOOK_GET(int, LastRow, GetRaporBook().GetLastRow())
KVX_BOOK_GET(int, LastCol, GetRaporBook().GetLastCol())

#undef KVX_BOOK_GET
#undef KVX_BOOK_SET

// The report book's last row and column follow its cells.
void KvxRaporBook::SetLastRow(int) {}
void KvxRaporBook::SetLastCol(int) {}
// Like the two setters above, this one neither enters Guard nor looks for the book, so the
// assignment passes even if the root has no report book.
void KvxRaporBook::SetControl(const IDispatchPtr&) {}

// Sheet, row and column numbers are passed on unchanged here and in the members below. No range is
// checked on this side, so the book decides how an invalid number is treated.
bool KvxRaporBook::SheetSelected(int nSheet)
{
    return Guard([&] { return GetRaporBook().GetSheetSelected(nSheet); });
}
void KvxRaporBook::SetSheetSelected(int nSheet, bool Value)
{
    Guard([&] { GetRaporBook().SetSheetSelected(nSheet, Value); });
}
QString KvxRaporBook::SheetName(int nSheet)
{
    return Guard([&] { return GetRaporBook().GetSheetName(nSheet); });
}
void KvxRaporBook::SetSheetName(int nSheet, const QString& Value)
{
    Guard([&] { GetRaporBook().SetSheetName(nSheet, Value); });
}
QString KvxRaporBook::RowText(int ARow)
{
    return Guard([&] { return GetRaporBook().GetRowText(ARow); });
}
void KvxRaporBook::SetRowText(int ARow, const QString& Value)
{
    Guard([&] { GetRaporBook().SetRowText(ARow, Value); });
}
QString KvxRaporBook::TextRC(int ARow, int ACol)
{
    return Guard([&] { return GetRaporBook().GetTextRC(ARow, ACol); });
}
void KvxRaporBook::SetTextRC(int ARow, int ACol, const QString& Value)
{
    Guard([&] { GetRaporBook().SetTextRC(ARow, ACol, Value); });
}
// The local and the plain formula each have their own call in the book; the wrapper does not
// translate between them.
QString KvxRaporBook::FormulaLocalRC(int ARow, int ACol)
{
    return Guard([&] { return GetRaporBook().GetFormulaLocalRC(ARow, ACol); });
}
void KvxRaporBook::SetFormulaLocalRC(int ARow, int ACol, const QString& Value)
{
    Guard([&] { GetRaporBook().SetFormulaLocalRC(ARow, ACol, Value); });
}
QString KvxRaporBook::FormulaRC(int ARow, int ACol)
{
    return Guard([&] { return GetRaporBook().GetFormulaRC(ARow, ACol); });
}
void KvxRaporBook::SetFormulaRC(int ARow, int ACol, const QString& Value)
{
    Guard([&] { GetRaporBook().SetFormulaRC(ARow, ACol, Value); });
}
int KvxRaporBook::NumberRC(int ARow, int ACol)
{
    // The cell's number rounded to the nearest integer the result can carry.
    return Guard([&] {
        const double v = GetRaporBook().GetNumberRC(ARow, ACol);
        // Has to come before the clamp: comparisons with NaN are false, so clamp would return it
        // unchanged, and converting NaN to int is undefined.
        if (std::isnan(v))
            return 0;
        // std::round moves halves away from zero, so 2.5 gives 3 and -2.5 gives -3. Clamping
        // precedes the conversion because an out-of-range double has no defined int value; with a
        // 32-bit int, 3e9 becomes 2147483647.
        return int(std::clamp<double>(std::round(v), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    });
}
// Stores whole numbers only. Reading a cell of 2.5 through NumberRC and writing the result back
// leaves 3 in it.
void KvxRaporBook::SetNumberRC(int ARow, int ACol, int Value)
{
    Guard([&] { GetRaporBook().SetNumberRC(ARow, ACol, double(Value)); });
}
int KvxRaporBook::ColWidth(int ACol)
{
    return Guard([&] { return GetRaporBook().GetColWidth(ACol); });
}
void KvxRaporBook::SetColWidth(int ACol, int Value)
{
    Guard([&] { GetRaporBook().SetColWidth(ACol, Value); });
}
// Each call builds a new wrapper, so two reads give different script objects over the same
// control.
IDispatchPtr KvxRaporBook::Control()
{
    // The spreadsheet as a control: its wrapper acts on the spreadsheet
    // widget (position, visibility ...), which the report book's own
    // wrapper does not list.
    return Guard([&] { return IDispatchPtr(new KvxTWinControl(GetRaporBook().GetControl())); });
}
void KvxRaporBook::SetSelection(int nRow1, int nCol1, int nRow2, int nCol2)
{
    Guard([&] {
        IRaporBook& book = GetRaporBook();
        book.BeginUpdate();
        try {
            book.SetSelection(nRow1, nCol1, nRow2, nCol2);
        } catch (...) {
            // An exception must not leave the book between BeginUpdate and EndUpdate, so the
            // update is closed before the exception travels on.
            book.EndUpdate();
            throw;
        }
        // Stands outside the try block, so a failure in this call does not lead to a second
        // EndUpdate.
        book.EndUpdate();
    });
}
IDispatchPtr KvxRaporBook::GetCellFormat()
{
    return Guard([&] {
        std::unique_ptr<reportbook::TCellFormat> format = GetRaporBook().GetCellFormat();
        // Without a format the script still receives an object, one that wraps nothing, instead of
        // an empty reference.
        if (!format)
            return IDispatchPtr(new KvxTObject(nullptr));
        return IDispatchPtr(new KvxTObject(new TCellFormatObject(std::move(format)), true));
    });
}
void KvxRaporBook::SetCellFormat(const IDispatchPtr& Value)
{
    Guard([&] {
        // Fetched first, so a missing report book is reported ahead of a missing or unsuitable
        // format.
        IRaporBook& book = GetRaporBook();
        if (!Value)
            throw Exception(QStringLiteral("No cell format given"));
        // The script may pass an object of another kind, so its underlying QObject is asked for by
        // name and comes back as an integer handle that ObjectOfHandle resolves.
        const QVariant handle = DispCall(Value, QStringLiteral("GetObject"));
        // qobject_cast gives null both for a null object and for one of another class, so the
        // single test below covers the two cases.
        auto* format = qobject_cast<TCellFormatObject*>(ObjectOfHandle(handle.toInt()));
        if (!format)
            throw Exception(QStringLiteral("The object is not a cell format"));
        // Only the address is lent to the book; TCellFormatObject remains the owner of the format.
        book.SetCellFormat(&format->Format());
    });
}

} // namespace kvx
