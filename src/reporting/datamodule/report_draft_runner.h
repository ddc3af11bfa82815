#pragma once
// Running a saved report draft without showing it, and the column list of a
// general report form for the web report service's JSON.
//
// The report query screen and the general report form belong to the modules
// that build reports; this layer knows them only by the roles below. A query
// form implements IReportQueryForm; the report form its run button makes
// implements IReportForm, and a general report form (class name
// "TGenelRaporSheet") also reportbook::IGeneralReportForm (its column table)
// and IGeneralReportColumns (its shown columns).
//
// TBasGFrmDM::RaporTaslagiCalistir (bas_gfrm_dm.h) runs a draft on the last
// opened query form, waits for the report thread while the event loop keeps
// turning, and writes the book as a spreadsheet, a PDF or the web report
// JSON.
#include "core/json_text.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

namespace kvx::reportbook {
class IGeneralReportForm;
class IRaporBook;
}

namespace kvx {

class TBasisKvxForm;

class IReportQueryForm {
public:
    virtual ~IReportQueryForm() = default;
    // The draft whose screen the next run uses.
    virtual void SetRaporTaslakId(int TaslakId) = 0;
    // Prepares the screen from the saved screen and the draft.
    virtual void LoadSavedQueryScreen() = 0;
    // The run button: its "OnClick" produces the report form.
    virtual QObject* RunButton() = 0;
    // The report form the last click made; null when none.
    virtual TBasisKvxForm* ReportForm() = 0;
};

class IReportForm {
public:
    virtual ~IReportForm() = default;
    virtual reportbook::IRaporBook& RaporBook() = 0;
};

class IGeneralReportColumns {
public:
    virtual ~IGeneralReportColumns() = default;
    // The columns shown in the report, in order: the column's name and its
    // field name.
    virtual QList<QPair<QString, QString>> ShownColumns() = 0;
    // The caption of the shown column at Position; empty when it has none.
    virtual QString ShownColumnCaption(int Position) = 0;
};

// The field name of the column named ColumnName (up to 500 columns are
// searched; a name also matches with İ ı Ş ş Ğ ğ Ö ö written as I i S s G g O o),
// upper-cased in the user's locale; without a match FieldName upper-cased.
QString FindReportColumnFieldName(reportbook::IGeneralReportForm* Form, const QString& ColumnName,
                                  const QString& FieldName);
// The field-type code of the column named ColumnName; 0 when none matches.
int FindReportColumnType(reportbook::IGeneralReportForm* Form, const QString& ColumnName);

// The book's column list of a general report form: {"name","type"} objects,
// or with ForTemplate {"Caption","Index","FieldType","FieldName"} objects.
// Columns becomes a new array.
void GetReportColumnsJson(QObject* Form, QObject* Sender, bool ForTemplate, TJsonValue& Columns);

// Replaces every Letter in Text by Replacement.
void ReplaceTurkishLetter(QChar Letter, QChar Replacement, QString& Text);

} // namespace kvx
