#pragma once
// What the report book asks of the framework's general report form, which
// lives outside this system: its column-property provider, its clipboard
// rights and its number-format operation. A report form implements
// IGeneralReportForm; a book created with such a form as its owner makes it
// the process-wide report-sheet form (the newest one wins, and it is never
// cleared while it lives).
#include <QPointer>
#include <QString>
#include <QVariant>

#include <cstdint>

class QObject;

namespace kvx::reportbook {

class IGeneralReportForm {
public:
    virtual ~IGeneralReportForm() = default;
    // The column-property provider: property Code of column Index (as given).
    virtual QVariant ColumnProperty(std::uint8_t Code, int Index) = 0;
    // The format code of a number cell of column Column (1-based), built
    // from the book's number format and the column's property 24.
    virtual QString NumberFormatCode(const QString& BookFormat, int Property24, int Column) = 0;
    // Rights: the right-check flag, the module and the right program number.
    virtual bool RightCheck() const = 0;
    virtual std::int16_t ModuleNo() const = 0;
    virtual int RightProgramNo() const = 0; // 65535: none
    // The form as an object (for the process-wide variable's lifetime).
    virtual QObject* FormObject() = 0;
};

QString GetReportColumnName(IGeneralReportForm* Form, int Index);
int GetReportColumnType(IGeneralReportForm* Form, int Index);
QString GetReportColumnFieldName(IGeneralReportForm* Form, int Index);
int GetReportColumnProperty24(IGeneralReportForm* Form, int Index);
// False only when the form checks rights, its program number is not 65535
// and the update right (kind 1) of its module and program is refused (asked
// without showing the refusal); true otherwise, also without a form.
bool CanUseClipboard(IGeneralReportForm* Form);

// The process-wide report-sheet form; nullptr when none was made or it is gone.
IGeneralReportForm* ReportSheetForm();
void SetReportSheetForm(IGeneralReportForm* Form);

} // namespace kvx::reportbook
