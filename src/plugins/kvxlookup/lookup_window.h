#pragma once
// The pick-list window: a search box over a grid of rows, single or multiple
// choice.
//
// Typing filters the rows (any shown column containing the text, without
// regard to case) and puts the cursor on the first row left. The arrow and
// page keys in the search box move the cursor in the grid; Enter or a double
// click takes the row under the cursor. With multiple choice each row has a
// check box (Space or a click); OK takes the checked rows, or the row under
// the cursor when none is checked.
//
// A window only to look at (the quick view, the print list) has no OK button;
// its other button closes it.
//
// Controls by name: edtSearch, grdRows, lblCount, btnOk, btnCancel.
#include "plugins/kvxlookup/lookup_query.h"

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace kvx::lookup {

class TLookupRowsModel;
class TLookupFilterModel;

class TLookupWindow : public QDialog {
    Q_OBJECT

public:
    // Chosen: values of the return field that start checked (multiple choice)
    // or under the cursor (single choice).
    TLookupWindow(const QString& Caption, TLookupRows Rows, bool MultipleChoice, const QStringList& Chosen,
                  QWidget* parent = nullptr);

    // The return field's values of the chosen rows (see above); empty when
    // none is chosen.
    QStringList ChosenValues() const;

    // Makes the window one only to look at: no OK button, "Kapat" to close.
    void SetViewOnly();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void SearchTextChanged(const QString& Text);
    void RowActivated(const QModelIndex& Index);
    void UpdateState();

private:
    void BuildControls(const QString& Caption);
    void MarkChosen(const QStringList& Chosen);
    // The source row under the cursor, or -1.
    int CurrentRow() const;
    void MoveToFirstRow();

    bool FMultipleChoice;
    bool FViewOnly = false;
    TLookupRowsModel* FRows;
    TLookupFilterModel* FFilter;
    QLineEdit* FSearch = nullptr;
    QTableView* FGrid = nullptr;
    QLabel* FCount = nullptr;
    QPushButton* FOk = nullptr;
    QPushButton* FCancel = nullptr;
};

} // namespace kvx::lookup
