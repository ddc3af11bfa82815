/*
 * Shows rows in a searchable, sortable grid and hands back the return-field values of the rows
 * taken. The rows live in a source model and the grid sees them through a filter model, so a grid
 * index has to be mapped before the source model is asked about it. The constructor loads the
 * rows, builds the controls, places the cursor and then refreshes the count and the OK button.
 * From then on typing, cursor moves and check marks lead back to UpdateState.
 */
#include "plugins/kvxlookup/lookup_window.h"

#include "plugins/kvxlookup/lookup_rows_model.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace kvx::lookup {

TLookupWindow::TLookupWindow(const QString& Caption, TLookupRows Rows, bool MultipleChoice, const QStringList& Chosen,
                             QWidget* parent)
    : QDialog(parent), FMultipleChoice(MultipleChoice), FRows(new TLookupRowsModel(this)),
      FFilter(new TLookupFilterModel(FRows, this))
{
    FRows->SetCheckable(MultipleChoice);
    FRows->SetRows(std::move(Rows));
    // Needs the rows already loaded, since it sizes the columns to their contents; MarkChosen in
    // turn needs the grid made here.
    BuildControls(Caption);
    MarkChosen(Chosen);
    // With no rows the cursor never moves and no signal arrives, so the first count and OK state
    // are set by hand.
    UpdateState();
}

void TLookupWindow::BuildControls(const QString& Caption)
{
    setObjectName(QStringLiteral("frmLookup"));
    setWindowTitle(Caption);

    auto* searchLabel = new QLabel(QStringLiteral("Ara:"), this);
    FSearch = new QLineEdit(this);
    FSearch->setObjectName(QStringLiteral("edtSearch"));
    FSearch->setClearButtonEnabled(true);
    FSearch->setPlaceholderText(QStringLiteral("Aranacak metni yazın"));
    searchLabel->setBuddy(FSearch);
    FSearch->installEventFilter(this);

    FGrid = new QTableView(this);
    FGrid->setObjectName(QStringLiteral("grdRows"));
    FGrid->setModel(FFilter);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setAlternatingRowColors(true);
    FGrid->setWordWrap(false);
    // Fixed row heights and no measuring of every row keep large lists quick.
    FGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FGrid->verticalHeader()->setDefaultSectionSize(FGrid->fontMetrics().height() + 8);
    FGrid->verticalHeader()->hide();
    FGrid->horizontalHeader()->setStretchLastSection(true);
    // Turning sorting on sorts at once by the indicator's column; with -1 set beforehand the rows
    // keep the order they came in until a header is clicked.
    FGrid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    FGrid->setSortingEnabled(true);
    // Limits how many rows are measured, so it has to precede resizeColumnsToContents. A longer
    // text further down may then be cut.
    FGrid->horizontalHeader()->setResizeContentsPrecision(200);
    FGrid->resizeColumnsToContents();

    FCount = new QLabel(this);
    FCount->setObjectName(QStringLiteral("lblCount"));

    auto* buttons = new QDialogButtonBox(this);
    FOk = buttons->addButton(QStringLiteral("Tamam"), QDialogButtonBox::AcceptRole);
    FOk->setObjectName(QStringLiteral("btnOk"));
    // Enter in the search box presses the default button.
    FOk->setDefault(true);
    FCancel = buttons->addButton(QStringLiteral("Vazgeç"), QDialogButtonBox::RejectRole);
    FCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(searchLabel);
    searchRow->addWidget(FSearch, 1);
    auto* bottomRow = new QHBoxLayout;
    bottomRow->addWidget(FCount, 1);
    bottomRow->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(searchRow);
    layout->addWidget(FGrid, 1);
    layout->addLayout(bottomRow);
    resize(640, 440);

    connect(FSearch, &QLineEdit::textChanged, this, &TLookupWindow::SearchTextChanged);
    connect(FGrid, &QTableView::doubleClicked, this, &TLookupWindow::RowActivated);
    // setModel created this selection model; giving the grid another model later would replace it
    // and lose the connection.
    connect(FGrid->selectionModel(), &QItemSelectionModel::currentChanged, this, &TLookupWindow::UpdateState);
    connect(FRows, &QAbstractItemModel::dataChanged, this, &TLookupWindow::UpdateState);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    FSearch->setFocus();
}

// Values that no row has are skipped. The cursor goes to the first value found in the order of
// Chosen, not to the topmost row: with Chosen "B", "A" it stands on B's row.
void TLookupWindow::MarkChosen(const QStringList& Chosen)
{
    int first = -1;
    for (const QString& value : Chosen) {
        const int row = FRows->FindReturnValue(value);
        if (row < 0)
            continue;
        if (first < 0)
            first = row;
        if (FMultipleChoice)
            FRows->SetChecked(row, true);
    }
    if (first < 0) {
        MoveToFirstRow();
        return;
    }
    // FindReturnValue gives a source row, while the grid counts filtered and sorted ones.
    const QModelIndex cell = FFilter->mapFromSource(FRows->index(first, 0));
    FGrid->setCurrentIndex(cell);
    FGrid->scrollTo(cell, QAbstractItemView::PositionAtCenter);
}

int TLookupWindow::CurrentRow() const
{
    const QModelIndex current = FGrid->currentIndex();
    return current.isValid() ? FFilter->mapToSource(current).row() : -1;
}

void TLookupWindow::MoveToFirstRow()
{
    if (FFilter->rowCount() > 0)
        FGrid->setCurrentIndex(FFilter->index(0, 0));
}

void TLookupWindow::SetViewOnly()
{
    // Hiding OK is not enough: this flag also stops a double click from accepting.
    FViewOnly = true;
    FOk->hide();
    FCancel->setText(QStringLiteral("Kapat"));
    FCancel->setDefault(true);
}

// With two rows checked and the cursor on a third, the result is the two checked values; with none
// checked it is the cursor's value alone.
QStringList TLookupWindow::ChosenValues() const
{
    QStringList values;
    if (FMultipleChoice)
        for (int row : FRows->CheckedRows())
            values << FRows->ReturnValue(row);
    // Also the whole path for single choice, where nothing is checked.
    if (values.isEmpty() && CurrentRow() >= 0)
        values << FRows->ReturnValue(CurrentRow());
    return values;
}

bool TLookupWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != FSearch || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // The search box has no use for them: they move the grid's cursor.
        QCoreApplication::sendEvent(FGrid, event);
        // True ends the event here, so the search box does not act on the key as well.
        return true;
    default:
        return QDialog::eventFilter(watched, event);
    }
}

void TLookupWindow::SearchTextChanged(const QString& Text)
{
    FFilter->SetSearchText(Text);
    MoveToFirstRow();
    // Called outright because the count has to follow the filter even when the cursor does not
    // move.
    UpdateState();
}

void TLookupWindow::RowActivated(const QModelIndex& Index)
{
    if (!Index.isValid() || FViewOnly)
        return;
    // With multiple choice a double click flips the row's check mark and leaves the window open.
    if (FMultipleChoice) {
        const int row = FFilter->mapToSource(Index).row();
        FRows->SetChecked(row, !FRows->IsChecked(row));
        return;
    }
    // The cursor is set before accepting because ChosenValues reads the choice from it.
    FGrid->setCurrentIndex(Index);
    accept();
}

void TLookupWindow::UpdateState()
{
    FCount->setText(QStringLiteral("%1 / %2 kayıt").arg(FFilter->rowCount()).arg(FRows->rowCount()));
    FOk->setEnabled(!ChosenValues().isEmpty());
}

} // namespace kvx::lookup
