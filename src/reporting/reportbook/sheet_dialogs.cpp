#include "reporting/reportbook/sheet_dialogs.h"

#include "reporting/reportbook/sheet_view.h"
#include "reporting/reportbook/spreadsheet_texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kvx::reportbook {

namespace {

QString T(const char* text) { return SpreadSheetText(QString::fromUtf8(text)); }

QPushButton* AddButton(QDialogButtonBox* box, const char* text, const char* name)
{
    QPushButton* b = box->addButton(T(text), QDialogButtonBox::ActionRole);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

} // namespace

// ---- Find and replace --------------------------------------------------------------------

TFindReplaceDialog::TFindReplaceDialog(TSheet& Sheet, bool ReplacePage, QWidget* Parent)
    : QDialog(Parent), FSheet(Sheet)
{
    setObjectName(QStringLiteral("FindReplaceDialog"));
    setWindowTitle(T("Find and Replace"));
    FPages = new QTabWidget(this);
    FPages->setObjectName(QStringLiteral("Pages"));

    auto* findPage = new QWidget;
    auto* findForm = new QFormLayout(findPage);
    FFind = new QLineEdit;
    FFind->setObjectName(QStringLiteral("FindText"));
    findForm->addRow(T("Fi&nd what:"), FFind);
    FPages->addTab(findPage, T("Fin&d"));

    auto* replacePage = new QWidget;
    auto* replaceForm = new QFormLayout(replacePage);
    FFindOnReplace = new QLineEdit;
    FFindOnReplace->setObjectName(QStringLiteral("ReplaceFindText"));
    FReplace = new QLineEdit;
    FReplace->setObjectName(QStringLiteral("ReplaceText"));
    replaceForm->addRow(T("Fi&nd what:"), FFindOnReplace);
    replaceForm->addRow(T("R&eplace with:"), FReplace);
    FPages->addTab(replacePage, T("Re&place"));
    connect(FFind, &QLineEdit::textChanged, FFindOnReplace, &QLineEdit::setText);
    connect(FFindOnReplace, &QLineEdit::textChanged, FFind, &QLineEdit::setText);

    FMatchCase = new QCheckBox(T("Match &case"));
    FMatchCase->setObjectName(QStringLiteral("MatchCase"));
    auto* buttons = new QDialogButtonBox;
    QPushButton* next = AddButton(buttons, "&Find Next", "FindNext");
    QPushButton* all = AddButton(buttons, "Replace &All", "ReplaceAll");
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    close->setText(T("Close"));
    connect(next, &QPushButton::clicked, this, [this] { FindNext(); });
    connect(all, &QPushButton::clicked, this, [this] { ReplaceAll(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(FPages, &QTabWidget::currentChanged, all, [all](int page) { all->setVisible(page == 1); });
    FPages->setCurrentIndex(ReplacePage ? 1 : 0);
    all->setVisible(ReplacePage);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FPages);
    layout->addWidget(FMatchCase);
    layout->addWidget(buttons);
}

Qt::CaseSensitivity TFindReplaceDialog::Case() const
{
    return FMatchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

void TFindReplaceDialog::SetSearchText(const QString& Text) { FFind->setText(Text); }
void TFindReplaceDialog::SetReplaceText(const QString& Text) { FReplace->setText(Text); }

bool TFindReplaceDialog::FindNext()
{
    const QString what = FFind->text();
    if (what.isEmpty())
        return false;
    const QPoint from = FSheet.Focus();
    // Row by row from the cell after the focused one, then from the top.
    std::vector<QPoint> hits;
    for (const auto& [r, row] : FSheet.Rows())
        for (int c = 0; c < int(row.Cells.size()); ++c)
            if (row.Cells[c].Exists && TSheetTableModel::DisplayText(FSheet, r, c, true).contains(what, Case()))
                hits.emplace_back(c, r);
    if (hits.empty())
        return false;
    auto after = std::find_if(hits.begin(), hits.end(), [&](const QPoint& p) {
        return p.y() > from.y() || (p.y() == from.y() && p.x() > from.x());
    });
    const QPoint hit = after != hits.end() ? *after : hits.front();
    FSheet.SetSelection({QRect(hit, hit)});
    FSheet.SetFocus(hit);
    return true;
}

int TFindReplaceDialog::ReplaceAll()
{
    const QString what = FFind->text();
    if (what.isEmpty())
        return 0;
    int count = 0;
    FSheet.BeginUpdate();
    for (auto& [r, row] : FSheet.Rows())
        for (int c = 0; c < int(row.Cells.size()); ++c) {
            const TSheetCell& cell = row.Cells[c];
            if (!cell.Exists || cell.Type != TCellType::Text || !cell.Text.contains(what, Case()))
                continue;
            QString text = cell.Text;
            FSheet.SetText(r, c, text.replace(what, FReplace->text(), Case()));
            ++count;
        }
    FSheet.EndUpdate();
    return count;
}

// ---- Format cells ------------------------------------------------------------------------

TFormatCellsDialog::TFormatCellsDialog(TSheet& Sheet, QWidget* Parent) : QDialog(Parent), FSheet(Sheet)
{
    setObjectName(QStringLiteral("FormatCellsDialog"));
    setWindowTitle(T("Format Cells"));
    TCellStyle current;
    if (!Sheet.Selection().empty()) {
        const QRect r = Sheet.Selection().front();
        if (const TSheetCell* c = Sheet.FindCell(r.top(), r.left()))
            current = Sheet.StyleOf(*c);
    }
    FFont = new QFontComboBox;
    FFont->setObjectName(QStringLiteral("FontName"));
    FFont->setCurrentFont(QFont(current.FontName));
    FSize = new QSpinBox;
    FSize->setObjectName(QStringLiteral("FontSize"));
    FSize->setRange(1, 409);
    FSize->setValue(current.FontSize);
    auto makeCheck = [](const char* text, const char* name, bool on) {
        auto* b = new QCheckBox(T(text));
        b->setObjectName(QString::fromLatin1(name));
        b->setChecked(on);
        return b;
    };
    FBold = makeCheck("&Bold", "Bold", current.Bold);
    FItalic = makeCheck("&Italic", "Italic", current.Italic);
    FUnderline = makeCheck("&Underline", "Underline", current.Underline);
    FStrikeout = makeCheck("Stri&kethrough", "Strikeout", current.Strikeout);
    FWrap = makeCheck("&Wrap text", "WordWrap", current.WordWrap);
    FHorz = new QComboBox;
    FHorz->setObjectName(QStringLiteral("HorzAlign"));
    for (const char* t : {"General", "Left", "Center", "Right", "Fill", "Justify", "Distributed"})
        FHorz->addItem(T(t));
    FHorz->setCurrentIndex(int(current.HorzAlign));
    FVert = new QComboBox;
    FVert->setObjectName(QStringLiteral("VertAlign"));
    for (const char* t : {"Top", "Center", "Bottom", "Justify", "Distributed"})
        FVert->addItem(T(t));
    FVert->setCurrentIndex(int(current.VertAlign));
    FNumberFormat = new QLineEdit(current.NumberFormat);
    FNumberFormat->setObjectName(QStringLiteral("NumberFormat"));

    auto* form = new QFormLayout;
    form->addRow(T("&Font:"), FFont);
    form->addRow(T("&Size:"), FSize);
    auto* styles = new QHBoxLayout;
    for (QCheckBox* b : {FBold, FItalic, FUnderline, FStrikeout})
        styles->addWidget(b);
    form->addRow(T("Font style:"), styles);
    form->addRow(T("&Horizontal:"), FHorz);
    form->addRow(T("&Vertical:"), FVert);
    form->addRow(QString(), FWrap);
    form->addRow(T("&Number format:"), FNumberFormat);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->setObjectName(QStringLiteral("Buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        Apply();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void TFormatCellsDialog::Apply()
{
    FSheet.BeginUpdate();
    for (const QRect& r : FSheet.Selection())
        for (int row = r.top(); row <= r.bottom(); ++row)
            for (int col = r.left(); col <= r.right(); ++col)
                FSheet.ChangeStyle(row, col, [this](TCellStyle& s) {
                    s.FontName = FFont->currentFont().family();
                    s.FontSize = std::int16_t(FSize->value());
                    s.Bold = FBold->isChecked();
                    s.Italic = FItalic->isChecked();
                    s.Underline = FUnderline->isChecked();
                    s.Strikeout = FStrikeout->isChecked();
                    s.HorzAlign = THorzAlign(FHorz->currentIndex());
                    s.VertAlign = TVertAlign(FVert->currentIndex());
                    s.WordWrap = FWrap->isChecked();
                    s.NumberFormat = FNumberFormat->text();
                });
    FSheet.EndUpdate();
}

} // namespace kvx::reportbook
