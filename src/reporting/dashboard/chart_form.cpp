#include "reporting/dashboard/chart_form.h"

#include "platform/app_exception_hook.h"
#include "reporting/dashboard/dashboard_browser.h"
#include "reporting/dashboard/dashboard_commands.h"

#include <QApplication>
#include <QThread>
#include <QVBoxLayout>

namespace kvx {

TFrmCustomGrafik::TFrmCustomGrafik(QObject* AOwner, TYerlesim& Yerlesim, const TFilterDict* FilterDic)
    : TKvxForm(AOwner, -1, -1)
{
    setObjectName(QStringLiteral("FrmCustomGrafik"));
    setProperty("Tag", -6546);
    resize(671, 412);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FBrowser = new TDashboardBrowser(this);
    FBrowser->setObjectName(QStringLiteral("CustomBrowser"));
    FBrowser->Hint = QStringLiteral("0");
    layout->addWidget(FBrowser);

    FGorselId = Yerlesim.Gorsel->INCKEYNO;
    FGrafikList << QString::number(FGorselId);
    // The placement engine does not read its user argument.
    FEngine = FilterDic ? std::make_unique<TDWEngine>(FilterDic) : std::make_unique<TDWEngine>(-1, Yerlesim);
    // Failures of a command or of filling the widgets go to the application's
    // exception handler: nothing may escape into the browser's event.
    FBrowser->OnBeforeNavigate2 = [this](TDashboardBrowser* Sender, const QString& URL, bool& Cancel) {
        Cancel = true;
        try {
            HandlePageCommand(*Sender, URL, Cancel, [this](const QString& Key) {
                const auto it = FExportDataList.find(Key);
                return it == FExportDataList.end() ? TGridData_Rec{} : it->second;
            });
        } catch (...) {
            HandleException(std::current_exception(), this);
        }
    };
    FBrowser->OnDocumentComplete = [this](TDashboardBrowser*) {
        try {
            LoadWidgets(FGrafikList);
        } catch (...) {
            HandleException(std::current_exception(), this);
        }
    };
    FBrowser->NavigateToPage(FEngine->GetCustomDataHtml());
}

TFrmCustomGrafik::~TFrmCustomGrafik() = default;

void TFrmCustomGrafik::LoadWidgets(const QStringList& List)
{
    if (!FBrowser->HasDocument())
        return;
    QApplication::processEvents();
    for (const QString& id : List) {
        const QString script = FEngine->InitWidgetStr(0, id.toInt());
        if (!script.isEmpty())
            FBrowser->ExecScript(script);
    }
    for (const QString& id : List) {
        QString script;
        FEngine->AddWidgetStr(0, id.toInt(), script, false, FExportDataList);
        if (!script.isEmpty())
            FBrowser->ExecScript(script);
        if (const QString names = FEngine->SeriesNamesStr(id.toInt()); !names.isEmpty())
            FBrowser->ExecScript(names);
    }
    FWidgetsLoaded = true;
}

void ShowCustomGrafik(QObject* AOwner, TYerlesim& Yerlesim, const TFilterDict* FilterDic)
{
    std::unique_ptr<TFrmCustomGrafik> form(TBasisKvxForm::CreateForm<TFrmCustomGrafik>(AOwner, Yerlesim, FilterDic));
    form->ShowModal();
}

} // namespace kvx
