#include "reporting/reportbook/spreadsheet_texts.h"

#include "core/basis_class.h"
#include "core/message_texts.h"
#include "core/thread_contexts.h"

#include <QHash>
#include <QMutex>

namespace kvx::reportbook {

namespace {

QMutex GTextLock;
QHash<QString, QString>& Overrides()
{
    static QHash<QString, QString> texts;
    return texts;
}


struct TNumberedText {
    const char16_t* Default;
    int Number;
};

// The menu texts the family translates, in the order they are overridden.
constexpr TNumberedText NumberedTexts[] = {
    {u"Sheet%d", 1425},
    {u"Clear Co&ntents", 5989},
    {u"&Copy", 28},
    {u"Cu&t", 27},
    {u"&Delete", 782},
    {u"&Delete...", 782},
    {u"&Format Cells...", 57},
    {u"&Hide", 2083},
    {u"&Insert", 1293},
    {u"&Insert...", 1293},
    {u"&Merge Cells", 5983},
    {u"&Paste", 29},
    {u"&Paste", 29}, // the paste-options menu has a second text of this wording
    {u"Paste Special", 5984},
    {u"Paste Special...", 5984},
    {u"&Formulas", 5992},
    {u"Keep Source Column &Widths", 5995},
    {u"F&ormulas and Number Formatting", 5993},
    {u"&Keep Source Formatting", 5994},
    {u"&Values", 1680},
    {u"V&alues and Number Formatting", 5990},
    {u"Valu&es and Source Formatting", 5991},
    {u"&Rename...", 5996},
    {u"Rename Sheet", 5996},
    {u"U&nmerge Cells", 5985},
    {u"&Unhide", 1291},
    {u"&Unhide...", 1291},
    {u"&Hyperlink...", 4168},
    {u"&Remove Hyperlink", 4185},
    {u"Delete Co&mment", 5986},
    {u"&Edit Comment...", 5987},
    {u"Insert Co&mment...", 5988},
    {u"&Protect Sheet...", 5997},
    {u"Un&protect Sheet...", 5998},
};
static_assert(std::size(NumberedTexts) == 34);

// Texts set to fixed English: each equals its default except the two
// special ones below (see EnglishOverride).
constexpr const char16_t* EnglishTexts[] = {
    u"Array formulas cannot be changed partially.",
    u"That name is already taken. Try a different one.",
    u"The cell or chart you're trying to change is on a protected sheet.",
    u"The color value is invalid.",
    u"The comment container is invalid.",
    u"The name already exists.",
    u"The document is corrupted.",
    u"The external link is invalid.",
    u"The file was not found in the package.",
    u"An internal error occurred.",
    u"The anchor is invalid.",
    u"The color index is invalid.",
    u"The column index is invalid.",
    u"The document type is not supported.",
    u"The format code identifier is invalid.",
    u"The formula is invalid.",
    u"The reference is invalid.",
    u"The relationship identifier is invalid.",
    u"This command cannot be used on multiple selections.",
    u"The paste area is not the same size as the copy area.",
    u"The shared string is invalid.",
    u"The sheet identifier is invalid.",
    u"The style index is invalid.",
    u"More than 8 outline levels are not supported.",
    u"The picture is invalid.",
    u"The sheet is protected.",
    u"The document format is not supported.",
    u"The sheet type is not supported.",
    u"A cell with this index already exists.",
    u"Cannot change part of a merged cell.",
    u"Merged cells cannot overlap.",
    u"There's already data here. Do you want to replace it?",
    u"There are one or more circular references where a formula refers to its own cell.",
    u"To prevent possible loss of data, nonblank cells cannot be shifted off the worksheet.",
    u"The ",
    u"Bring to F&ront",
    u"C&ustomize Object...",
    u"Send to Bac&k",
    u"Edit &Hyperlink...",
    u"&Open Hyperlink",
    u"&Hide Comment",
    u"Sh&ow Comment",
    u"Sheet Name:",
    u"All Supported",
    u"Group",
    u"Auto Fill",
    u"Cell Editing",
    u"Cells Merge",
    u"Change Conditional Formatting",
    u"Change Container",
    u"Change Group",
    u"Change Hyperlink",
    u"Change Row/Column",
    u"Clear Cell(s)",
    u"Cut Cells",
    u"Delete Cells",
    u"Delete Comment",
    u"Ungroup",
    u"Drag and Drop",
    u"Edit Comment",
    u"Show/Hide Details",
    u"Fill Cells",
    u"Format Cells",
    u"Insert Cells",
    u"Move Cells",
    u"Paste Cells",
    u"Replace",
    u"Sort Cells",
    u"AaBbCcYyZz",
    u"Cell value between '%s' and '%s'",
    u"Cell value equal to '%s'",
    u"Cell value greater than '%s'",
    u"Cell value greater than or equal to '%s'",
    u"Cell value less than '%s'",
    u"Cell value less than or equal to '%s'",
    u"Cell value not between '%s' and '%s'",
    u"Cell value not equal to '%s'",
    u"Duplicate Values",
    u"Formula: %s",
    u"Unique Values",
    u"between",
    u"equal",
    u"greater than",
    u"greater than or equal",
    u"less than",
    u"less than or equal",
    u"not between",
    u"not equal",
    u"Above Average",
    u"Below Average",
    u"Equal or Above Average",
    u"Equal or Below Average",
    u"%s std dev above average",
    u"%s std dev below average",
    u"Bottom %s",
    u"Top %s",
    u"Color Scale",
    u"Icon Set",
    u"Data Bar",
    u"Quarter",
    u"Qtr",
    u"Q",
    u"%s - Click once to follow.",
    u"%s - Click once to follow.\nClick and hold to select this cell.",
    u"<< Selection in Document >>",
    u"Cannot open '%s'.",
    u"Print...",
    u"Picture",
    u"Text",
    u"Find and Replace",
    u"Match &case",
    u"Replace &All",
};
static_assert(std::size(NumberedTexts) + std::size(EnglishTexts) == 146);

// The words of the book's own dialogs (format cells, find and replace),
// which the family's spreadsheet control drew itself: texts of the common
// module, so that they read in the session's language like the menus. They
// are set last and so take the place of the fixed English texts of the same
// wording.
constexpr TNumberedText DialogTexts[] = {
    {u"Find and Replace", 7301}, {u"Fi&nd what:", 7302}, {u"Fin&d", 7303},        {u"R&eplace with:", 7304},
    {u"Re&place", 7305},         {u"Match &case", 7306}, {u"&Find Next", 7307},   {u"Replace &All", 7308},
    {u"Close", 7309},            {u"Format Cells", 7310}, {u"&Font:", 7311},      {u"&Size:", 7312},
    {u"Font style:", 7313},      {u"&Bold", 7314},       {u"&Italic", 7315},      {u"&Underline", 7316},
    {u"Stri&kethrough", 7317},   {u"&Wrap text", 7318},  {u"&Horizontal:", 7319}, {u"&Vertical:", 7320},
    {u"&Number format:", 7321},  {u"General", 7322},     {u"Left", 7323},         {u"Center", 7324},
    {u"Right", 7325},            {u"Fill", 7326},        {u"Justify", 7327},      {u"Distributed", 7328},
    {u"Top", 7329},              {u"Bottom", 7330},
};

QString EnglishOverride(const QString& text)
{
    if (text == ShiftOffSheetText)
        return QString(); // that warning is not shown at all
    if (text == PrintDialogText)
        return QStringLiteral("Ok");
    return text;
}

} // namespace

QString SpreadSheetText(const QString& Default)
{
    QMutexLocker lock(&GTextLock);
    auto it = Overrides().constFind(Default);
    return it == Overrides().constEnd() ? Default : it.value();
}

void SetSpreadSheetText(const QString& Default, const QString& Text)
{
    QMutexLocker lock(&GTextLock);
    Overrides().insert(Default, Text);
}

void ResetSpreadSheetTexts()
{
    QMutexLocker lock(&GTextLock);
    Overrides().clear();
}

void LocalizeSpreadSheetStrings(int Language, const TTextByNumber& Text)
{
    if (Language == 1)
        return;
    for (const TNumberedText& t : NumberedTexts) {
        const QString text = Text(t.Number);
        SetSpreadSheetText(QString::fromUtf16(t.Default), t.Number == 1425 ? text + QStringLiteral("%d") : text);
    }
    for (const char16_t* t : EnglishTexts) {
        const QString text = QString::fromUtf16(t);
        SetSpreadSheetText(text, EnglishOverride(text));
    }
    for (const TNumberedText& t : DialogTexts) {
        const QString text = Text(t.Number);
        if (!text.isEmpty())
            SetSpreadSheetText(QString::fromUtf16(t.Default), text);
    }
}

void LocalizeSpreadSheetStrings()
{
    TBasisClass* session = CurrentBasisClass();
    if (!session)
        return;
    LocalizeSpreadSheetStrings(session->Kovara_Dil(),
                               [](int Number) { return GetMessageText(Number, kCommonModule); });
}

QString NewSheetName(int Number)
{
    QString name = SpreadSheetText(SheetNameText);
    return name.replace(QStringLiteral("%d"), QString::number(Number));
}

} // namespace kvx::reportbook
