#include "reporting/dashboard/dashboard_commands.h"

#include "controls/kvx_grid_box.h"
#include "core/message_texts.h"
#include "core/sql_dialect.h"
#include "core/thread_contexts.h"
#include "core/ui_dll_calls.h"
#include "database/main_business_area_session.h"
#include "gui/file_dialogs.h"
#include "platform/app_exception_hook.h"
#include "platform/format_settings.h"
#include "reporting/dashboard/dashboard_browser.h"

#include <QBuffer>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QImageReader>
#include <QUrl>

namespace kvx {

namespace {


bool FlexibleStructure()
{
    const TG_VClass* session = CurrentGVClass();
    return session && session->EsnekYapVarMi();
}

int StrictInt(const QString& Text)
{
    bool ok = false;
    const int v = Text.trimmed().toInt(&ok);
    if (!ok)
        throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(Text));
    return v;
}

void SaveChartImage(TDashboardBrowser& Browser, const QString& Id)
{
    QString data = GetChartImage(Browser, Id);
    data.remove(QStringLiteral("data:image/png;base64,"));
    TSaveDialog dialog(Browser.window());
    // The kind in the session's language; the pattern is the program's own.
    dialog.setNameFilter(TextOrDesign(7400, kCommonModule, "PNG Dosyaları") + QStringLiteral(" (*.png)"));
    dialog.setDefaultSuffix(QStringLiteral("png"));
    dialog.setWindowTitle(GetMessageText(6605, kCommonModule));
    if (!dialog.Execute() || dialog.selectedFiles().isEmpty())
        return;
    const QString file = dialog.selectedFiles().constFirst();
    const QImage image = Base64ToPng(data);
    if (!image.save(file, "PNG"))
        throw Exception(QStringLiteral("The chart image cannot be saved to %1").arg(file));
    ShowMesaj(MessageTextOrNumber(1644, kCommonModule), 2);
}

// A number as the session writes one: digits, grouped by threes with the
// thousands separator or not grouped at all, and decimals after the decimal
// separator ("1.500,50", "-12", "0,5" in Turkish). A code such as "120.01"
// is not one.
QRegularExpression SessionNumberPattern()
{
    const TFormatSettings& f = FormatSettings();
    const QString decimals = QStringLiteral("(%1\\d+)?").arg(QRegularExpression::escape(QString(f.DecimalSeparator)));
    QString digits = QStringLiteral("\\d+");
    if (!f.ThousandSeparator.isNull())
        digits = QStringLiteral("(\\d{1,3}(%1\\d{3})+|\\d+)").arg(QRegularExpression::escape(QString(f.ThousandSeparator)));
    return QRegularExpression(QStringLiteral("^[-+]?") + digits + decimals + u'$');
}

// Amounts right-aligned, as every grid shows them: a column whose filled
// cells are all numbers.
void AlignNumberColumns(TKvxGridBoxParams& GP)
{
    const QRegularExpression number = SessionNumberPattern();
    for (int c = 0; c < GP.Columns.size(); ++c) {
        bool filled = false;
        bool numbers = true;
        for (const QStringList& row : GP.ListSource) {
            const QString cell = row.value(c).trimmed();
            if (cell.isEmpty())
                continue;
            filled = true;
            numbers = numbers && number.match(cell).hasMatch();
        }
        if (filled && numbers)
            GP.Columns[c].Alignment = Qt::AlignRight | Qt::AlignVCenter;
    }
}

} // namespace

void SplitDelimited(QChar Delimiter, const QString& Text, QStringList& List)
{
    List = Text.split(Delimiter);
}

void FillExportDataGrid(const TGridData_Rec& Record, TKvxGridBoxParams& GP)
{
    GP.Caption = GetMessageText(6584, kCommonModule);
    GP.Width = 400;
    GP.Height = 300;
    GP.SelectionField = false;
    GP.ShowButtons = true;
    GP.FilterRow = false;
    GP.CellAutoHeight = true;
    GP.ColumnAutoWidth = false;
    GP.ApplyBestFit = false;
    GP.ColumnMoving = true;
    GP.ReturnRow = true;
    GP.ResizableBorder = true;
    GP.HideSelection = true;
    QStringList names;
    SplitDelimited(u';', Record.fSutunIsim, names);
    if (Record.fSutunIsim.isEmpty())
        names.clear();
    const QString flexibleOnly = GetMessageText(2228, kCommonModule);
    for (int i = 0; i < names.size(); ++i) {
        const bool visible = names.at(i) != flexibleOnly || flexibleOnly.isEmpty() || FlexibleStructure();
        AddKvxGridBoxColumn(GP.Columns, names.at(i), ftString, QString::number(i), 90, Qt::AlignLeft, visible,
                            ptString, false, 100, static_cast<TKDSType>(1));
    }
    QStringList rows;
    SplitDelimited(u';', Record.fSutunDeger, rows);
    for (const QString& row : rows) {
        if (row.isEmpty())
            continue;
        QStringList cells;
        SplitDelimited(u'=', row, cells);
        GP.ListSource.append(cells);
    }
    AlignNumberColumns(GP);
}

void ShowExportDataGrid(const TGridData_Rec& Record)
{
    TKvxGridBoxParams params(nullptr, -1);
    FillExportDataGrid(Record, params);
    ShowKvxGridBox(&params);
}

QImage Base64ToPng(const QString& Text)
{
    const QByteArray bytes = QByteArray::fromBase64(Text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    QImage image = reader.read();
    if (bytes.isEmpty() || image.isNull())
        throw Exception(QStringLiteral("The chart image is not a PNG image: %1").arg(reader.errorString()));
    return image;
}

QString GetChartImage(TDashboardBrowser& Browser, const QString& GraphId)
{
    Browser.ExecScript(QStringLiteral("ExportChartImage(") + TDWEngine::QuotedJs(GraphId) + u')');
    return Browser.ExecScript(QStringLiteral("(function(){var e=document.getElementById('imageExport');"
                                             "return e ? e.value : '';})()"))
        .toString();
}

void HandlePageCommand(TDashboardBrowser& Browser, const QString& URL, bool& Cancel, const TExportLookup& Lookup)
{
    if (URL.endsWith(QStringLiteral(".html")) || URL.endsWith(QStringLiteral(".html#"))) {
        Cancel = false;
        return;
    }
    Cancel = true;
    // A page file's relative command address ends in "/" + command here
    // (a Windows path ends in "\" + command).
    const int slash = std::max(URL.lastIndexOf(u'/'), URL.lastIndexOf(u'\\'));
    if (slash < 0)
        return;
    const QString command = QUrl::fromPercentEncoding(URL.mid(slash + 1).toUtf8());
    const int underscore = command.indexOf(u'_');
    // The command runs once the browser has its answer: a modal window inside
    // the browser's navigation callback would hold the page up.
    QPointer<TDashboardBrowser> browser(&Browser);
    QTimer::singleShot(0, &Browser, [browser, command, underscore, Lookup] {
        try {
            if (command.startsWith(QStringLiteral("Export_"))) {
                const int id = StrictInt(command.mid(underscore + 1));
                const QString key = QString::number(ParseIntText(browser->Hint)) + u'_' + QString::number(id);
                ShowExportDataGrid(Lookup ? Lookup(key) : TGridData_Rec{});
            } else if (command.startsWith(QStringLiteral("ImageExport_"))) {
                SaveChartImage(*browser, command.mid(underscore + 1));
            }
        } catch (...) {
            HandleException(std::current_exception(), browser.data());
        }
    });
}

} // namespace kvx
