#include "reporting/dashboard/form_visuals_dialog.h"

#include "core/message_texts.h"
#include "core/sql_dialect.h"
#include "database/xquery.h"
#include "platform/app_exception_hook.h"
#include "platform/messages.h"
#include "reporting/dashboard/dashboard_browser.h"
#include "reporting/dashboard/dashboard_commands.h"

#include <QApplication>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

namespace kvx {

namespace {


// Ends a widget thread's work without a report (its step failed, and the
// failure was shown already, or the dialog is closing).
struct TSilentAbort {};

QString ExportKey(int Tab, int Id) { return QString::number(Tab) + u'_' + QString::number(Id); }

} // namespace

// ---- Widget thread ---------------------------------------------------------------------------

TCustomDataThread::TCustomDataThread(int ThCode, bool Refresh, const QString& OldText, const QStringList& IdList,
                                     int GraphId, int TabId, const TDWEngine& Engine, TfrmFormBazindaGorsel& Dialog)
    : FThreadCode(ThCode), FEkran(Dialog), FEngine(Engine), FThYeni(IdList), FThEski(OldText), FThRefresh(Refresh),
      FSekmeId(TabId), FGraphId(GraphId)
{
}

void TCustomDataThread::Synchronize(std::function<void()> Method)
{
    FMethod = std::move(Method);
    if (SendMessage(FEkran.Handle(), WM_DASHBOARD_THREAD_STEP, 0, reinterpret_cast<LPARAM>(this)) != 0)
        throw TSilentAbort{};
}

void TCustomDataThread::BeginStep()
{
    ++FEkran.FBusyWidgets;
    FEkran.pgMain->setEnabled(false);
    QMutexLocker lock(&FEkran.FExportLock);
    FEkran.FExportData.erase(ExportKey(FSekmeId, FGraphId));
}

void TCustomDataThread::ShowStep()
{
    TDashboardBrowser* browser = FEkran.GetCurrentBrowser();
    if (!browser || FstrAddWidget.isEmpty())
        return;
    browser->ExecScript(FstrAddWidget);
    if (const QString names = FEngine.SeriesNamesStr(FGraphId); !names.isEmpty())
        browser->ExecScript(names);
    if (FThRefresh)
        browser->ExecScript(QStringLiteral("ToggleLoading(%1,false)").arg(FGraphId));
}

void TCustomDataThread::EndStep()
{
    {
        QMutexLocker lock(&FEkran.FExportLock);
        const auto it = FExportDataList.find(ExportKey(FSekmeId, FGraphId));
        if (it != FExportDataList.end())
            FEkran.FExportData.insert_or_assign(it->first, it->second);
    }
    // The tab control comes back only when no other widget is still working.
    if (--FEkran.FBusyWidgets <= 0) {
        FEkran.FBusyWidgets = 0;
        FEkran.pgMain->setEnabled(true);
    }
    PostMessage(FEkran.Handle(), WM_DASHBOARD_THREAD_STEP, 1, 0);
    if (FError)
        HandleException(FError, &FEkran);
}

void TCustomDataThread::InternalIPSExecute()
{
    try {
        const int id = ParseIntText(FThYeni.value(FThreadCode));
        FstrInitWidget = FEngine.InitWidgetStr(FSekmeId, id);
        Synchronize([this] { BeginStep(); });
        if (!Terminated()) {
            try {
                FEngine.AddWidgetStr(FSekmeId, FGraphId, FstrAddWidget, FThRefresh, FExportDataList);
                Synchronize([this] { ShowStep(); });
            } catch (const TSilentAbort&) {
                throw;
            } catch (...) {
                // Shown by the end step, on the dialog's thread.
                FError = std::current_exception();
            }
        }
        Synchronize([this] { EndStep(); });
    } catch (const TSilentAbort&) {
    }
}

// ---- Dialog ----------------------------------------------------------------------------------

TfrmFormBazindaGorsel::TfrmFormBazindaGorsel(QObject* AOwner, std::unique_ptr<TFilterDict> GorselDic)
    : TKvxForm(AOwner, -1, -1), FFilterDic(std::move(GorselDic))
{
    setObjectName(QStringLiteral("frmFormBazindaGorsel"));
    setProperty("Tag", -7188);
    SetCaption(GetMessageText(6514, kCommonModule));
    resize(928, 507);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pgMain = new QTabWidget(this);
    pgMain->setObjectName(QStringLiteral("pgMain"));
    layout->addWidget(pgMain);

    FEngine = std::make_unique<TDWEngine>(FFilterDic.get());
    for (const auto& tab : FEngine->SekmeList) {
        auto* sheet = new QWidget(pgMain);
        sheet->setProperty("Hint", QString::number(tab->INCKEYNO));
        auto* sheetLayout = new QVBoxLayout(sheet);
        sheetLayout->setContentsMargins(0, 0, 0, 0);
        auto* browser = new TDashboardBrowser(sheet);
        browser->setObjectName(QStringLiteral("Browser%1").arg(tab->INCKEYNO));
        browser->setFocusPolicy(Qt::NoFocus);
        browser->setMinimumWidth(450);
        browser->Hint = QString::number(tab->INCKEYNO);
        browser->OnBeforeNavigate2 = [this](TDashboardBrowser* Sender, const QString& URL, bool& Cancel) {
            Cancel = true;
            try {
                HandlePageCommand(*Sender, URL, Cancel, [this](const QString& Key) { return ExportRecord(Key); });
            } catch (...) {
                HandleException(std::current_exception(), this);
            }
        };
        browser->OnDocumentComplete = [this](TDashboardBrowser* Sender) { BrowserDocumentComplete(Sender); };
        sheetLayout->addWidget(browser);
        pgMain->addTab(sheet, tab->BASLIK);
        FWBList.push_back(browser);
    }
    if (pgMain->count() > 0)
        pgMain->setCurrentIndex(0);
    if (FDashboardGrafikData.isEmpty())
        FDashboardGrafikData = FEngine->PrepareDefaultGraphList();
    connect(pgMain, &QTabWidget::currentChanged, this, [this] { PageChanged(); });
    if (FDashboardGrafikData.isEmpty())
        return;
    ParseDashboardGrafikData(FDashboardGrafikData);
    if (TDashboardBrowser* browser = GetCurrentBrowser()) {
        FLoadHTMLList << browser->Hint;
        NavigateDashboardPage(*browser);
    }
}

TfrmFormBazindaGorsel::~TfrmFormBazindaGorsel() { StopThreads(); }

void TfrmFormBazindaGorsel::StopThreads()
{
    FClosing = true;
    // Taken out of the list first: the events answered below include the
    // threads' own end notices, which would remove them from under us.
    const std::vector<std::unique_ptr<TCustomDataThread>> threads = std::exchange(FThreads, {});
    for (const auto& t : threads)
        t->Terminate();
    // A thread may be waiting for a step on this thread: keep answering
    // (every step is refused while closing) until each has ended.
    for (const auto& t : threads)
        while (!t->wait(10))
            QCoreApplication::processEvents();
}

TDashboardBrowser* TfrmFormBazindaGorsel::GetCurrentBrowser() const
{
    QWidget* sheet = pgMain->currentWidget();
    return sheet ? sheet->findChild<TDashboardBrowser*>() : nullptr;
}

TGridData_Rec TfrmFormBazindaGorsel::ExportRecord(const QString& Key)
{
    QMutexLocker lock(&FExportLock);
    const auto it = FExportData.find(Key);
    return it == FExportData.end() ? TGridData_Rec{} : it->second;
}

void TfrmFormBazindaGorsel::ParseDashboardGrafikData(const QString& Text)
{
    QStringList pieces;
    SplitDelimited(u'#', Text, pieces);
    for (const QString& piece : pieces) {
        if (piece.isEmpty())
            continue;
        const int underscore = piece.indexOf(u'_');
        const QString tab = piece.left(underscore).trimmed();
        if (FSekmeGrafikList.count(tab))
            continue;
        QStringList ids;
        SplitDelimited(u',', piece.mid(underscore + 1), ids);
        FSekmeGrafikList.emplace(tab, ids);
    }
    if (const TDashboardBrowser* browser = GetCurrentBrowser(); browser && FSekmeGrafikList.count(browser->Hint))
        FGrafikResultList = FSekmeGrafikList.at(browser->Hint);
}

void TfrmFormBazindaGorsel::NavigateDashboardPage(TDashboardBrowser& Browser)
{
    Browser.NavigateToPage(FEngine->GetCustomDataHtml());
}

void TfrmFormBazindaGorsel::PageChanged()
{
    TDashboardBrowser* browser = GetCurrentBrowser();
    if (!browser || FLoadHTMLList.contains(browser->Hint))
        return;
    FLoadHTMLList << browser->Hint;
    const auto it = FSekmeGrafikList.find(browser->Hint);
    FGrafikResultList = it == FSekmeGrafikList.end() ? QStringList() : it->second;
    NavigateDashboardPage(*browser);
}

void TfrmFormBazindaGorsel::BrowserDocumentComplete(TDashboardBrowser* /*Browser*/)
{
    try {
        StartWidgets(FGrafikResultList.isEmpty() ? nullptr : &FGrafikResultList, QString(), false);
    } catch (...) {
        HandleException(std::current_exception(), this);
    }
}

void TfrmFormBazindaGorsel::StartWidgets(const QStringList* NewList, const QString& OldText, bool Refresh)
{
    TDashboardBrowser* browser = GetCurrentBrowser();
    if (!browser || !browser->HasDocument() || FClosing)
        return;
    const int tab = ParseIntText(browser->Hint);
    const QStringList old = OldText.isEmpty() ? QStringList() : OldText.split(u',');
    const auto start = [&](const QStringList& ids, bool refresh) {
        std::vector<TCustomDataThread*> batch;
        for (int i = 0; i < ids.size(); ++i) {
            auto thread = std::make_unique<TCustomDataThread>(i, refresh, OldText, ids, ParseIntText(ids.at(i)), tab,
                                                              *FEngine, *this);
            thread->setPriority(QThread::IdlePriority);
            TCustomDataThread* raw = thread.get();
            connect(raw, &QThread::finished, this, [this, raw] { ThreadFinished(raw); }, Qt::QueuedConnection);
            batch.push_back(raw);
            FThreads.push_back(std::move(thread));
        }
        for (TCustomDataThread* t : batch)
            t->start(QThread::IdlePriority);
    };
    if (Refresh) {
        {
            QMutexLocker lock(&FExportLock);
            FExportData.clear();
        }
        for (const QString& id : old) {
            TXQuery q;
            q.SetSQLText(QStringLiteral("SELECT INCKEYNO FROM DWGORSEL WHERE INCKEYNO = %1").arg(ParseIntText(id)));
            q.Open();
            if (!q.Eof()) {
                browser->ExecScript(QStringLiteral("ToggleLoading(%1,true)").arg(ParseIntText(id)));
            } else {
                browser->ExecScript(QStringLiteral("RemoveWidget(%1)").arg(ParseIntText(id)));
                QMutexLocker lock(&FExportLock);
                FExportData.erase(QString::number(tab) + u'_' + id);
            }
        }
        QApplication::processEvents();
        start(old, true);
        return;
    }
    if (!NewList)
        return;
    for (const QString& id : old) {
        if (NewList->contains(id))
            continue;
        browser->ExecScript(QStringLiteral("RemoveWidget(%1)").arg(ParseIntText(id)));
        QMutexLocker lock(&FExportLock);
        FExportData.erase(QString::number(tab) + u'_' + id);
    }
    QApplication::processEvents();
    for (const QString& id : *NewList) {
        if (old.contains(id))
            continue;
        const QString script = FEngine->InitWidgetStr(tab, ParseIntText(id));
        if (!script.isEmpty())
            browser->ExecScript(script);
    }
    start(*NewList, false);
}

void TfrmFormBazindaGorsel::ThreadFinished(TCustomDataThread* Thread)
{
    const auto it = std::find_if(FThreads.begin(), FThreads.end(), [Thread](const auto& t) { return t.get() == Thread; });
    if (it == FThreads.end())
        return;
    (*it)->wait();
    FThreads.erase(it);
}

bool TfrmFormBazindaGorsel::CloseQuery() { return FThreads.empty() && TKvxForm::CloseQuery(); }

LRESULT TfrmFormBazindaGorsel::WndProc(UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (Msg != WM_DASHBOARD_THREAD_STEP)
        return TKvxForm::WndProc(Msg, wParam, lParam);
    if (wParam == 1) {
        QApplication::processEvents();
        return 0;
    }
    if (FClosing)
        return 1;
    try {
        reinterpret_cast<TCustomDataThread*>(lParam)->RunPendingStep();
        return 0;
    } catch (...) {
        HandleException(std::current_exception(), this);
        return 1;
    }
}

void ShowFormBazindaGorsel(QObject* AOwner, std::unique_ptr<TFilterDict> GorselDic)
{
    std::unique_ptr<TfrmFormBazindaGorsel> form(
        TBasisKvxForm::CreateForm<TfrmFormBazindaGorsel>(AOwner, std::move(GorselDic)));
    form->ShowModal();
}

} // namespace kvx
