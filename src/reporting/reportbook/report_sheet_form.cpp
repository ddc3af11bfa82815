#include "reporting/reportbook/report_sheet_form.h"

#include "core/user_rights.h"

#include <QObject>

namespace kvx::reportbook {

namespace {

IGeneralReportForm* GReportSheetForm = nullptr;
QPointer<QObject> GReportSheetObject; // tells whether the form still lives

QVariant Property(IGeneralReportForm* Form, std::uint8_t Code, int Index)
{
    return Form ? Form->ColumnProperty(Code, Index) : QVariant();
}

} // namespace

QString GetReportColumnName(IGeneralReportForm* Form, int Index) { return Property(Form, 10, Index).toString(); }
int GetReportColumnType(IGeneralReportForm* Form, int Index) { return Property(Form, 11, Index).toInt(); }
QString GetReportColumnFieldName(IGeneralReportForm* Form, int Index) { return Property(Form, 12, Index).toString(); }
int GetReportColumnProperty24(IGeneralReportForm* Form, int Index) { return Property(Form, 24, Index).toInt(); }

bool CanUseClipboard(IGeneralReportForm* Form)
{
    if (!Form || !Form->RightCheck() || Form->RightProgramNo() == 65535)
        return true;
    return CheckProgramRight(Form->ModuleNo(), std::int16_t(Form->RightProgramNo()), 1, TDateTime(0.0), false);
}

IGeneralReportForm* ReportSheetForm() { return GReportSheetObject ? GReportSheetForm : nullptr; }

void SetReportSheetForm(IGeneralReportForm* Form)
{
    GReportSheetForm = Form;
    GReportSheetObject = Form ? Form->FormObject() : nullptr;
}

} // namespace kvx::reportbook
