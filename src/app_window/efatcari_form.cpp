#include "app_window/efatcari_form.h"

#include "app/background_worker.h"
#include "app/route_a.h"
#include "app/route_b.h"
#include "core/basis_class.h"
#include "core/exception_engine.h"
#include "core/message_texts.h"
#include "core/module_table.h"
#include "core/sql_dialect.h"
#include "core/thread_contexts.h"
#include "gui/native_window_watch.h"
#include "platform/app_exception_hook.h"
#include "services/scheduler_task.h"

#include <QAction>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QStyle>
#include <QToolButton>

namespace kvx {

namespace {

// The window's texts are those of the invoice module: the form takes the
// module's place in the module table, the text lookup its code.
constexpr int kInvoiceModuleOrdinal = static_cast<int>(TKovaraModul::kmFatura);
constexpr int kInvoiceModule = ModulNumber(TKovaraModul::kmFatura);

// Runs a handler of the window's controls; what it raises goes to the
// application's exception handling instead of unwinding through Qt.
template <class F>
void Guarded(QObject* Sender, F&& Handler)
{
    try {
        Handler();
    } catch (...) {
        HandleException(std::current_exception(), Sender);
    }
}

} // namespace

TfrmEFatCari::TfrmEFatCari(QObject* AOwner)
    : TBasisKvxForm(TDilCreate{}, AOwner, kInvoiceModuleOrdinal, 1, kProgramNumber)
{
    setObjectName(QStringLiteral("frmEFatCari"));
    SetCaption(QStringLiteral("E-Fatura Cari Güncelleme"));
    setProperty("Tag", 3700);
    QFont font(QStringLiteral("Verdana"));
    font.setPointSize(8);
    setFont(font);
    setFixedSize(270, 114);

    pnlUst1 = new QWidget(this);
    pnlUst1->setObjectName(QStringLiteral("pnlUst1"));
    pnlUst1->setGeometry(0, 0, 270, 37);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    mniGorevekle = PopupMenu1->addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView),
                                         QStringLiteral("Zamanlanmış Görevlere Ekle"));
    mniGorevekle->setObjectName(QStringLiteral("mniGorevekle"));
    mniGorevekle->setProperty("Tag", -6302);
    connect(mniGorevekle, &QAction::triggered, this, [this] { Guarded(mniGorevekle, [this] { AddSchedulerTask(); }); });

    btnInt = new QToolButton(pnlUst1);
    btnInt->setObjectName(QStringLiteral("btnInt"));
    btnInt->setGeometry(10, 8, 247, 25);
    btnInt->setProperty("Tag", 4297);
    btnInt->setText(QStringLiteral("Online E-Fatura Carilerini Güncelle"));
    btnInt->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    btnInt->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnInt->setPopupMode(QToolButton::MenuButtonPopup);
    btnInt->setMenu(PopupMenu1);
    QFont buttonFont(QStringLiteral("Arial"));
    buttonFont.setPointSize(8);
    btnInt->setFont(buttonFont);
    connect(btnInt, &QToolButton::clicked, this, [this] { Guarded(btnInt, [this] { btnIntClick(); }); });

    lblLutfenBekleyiniz = new QLabel(QStringLiteral("Lütfen bekleyiniz..."), this);
    lblLutfenBekleyiniz->setObjectName(QStringLiteral("lblLutfenBekleyiniz"));
    lblLutfenBekleyiniz->setGeometry(10, 50, 250, 20);
    lblLutfenBekleyiniz->setAlignment(Qt::AlignCenter);

    pbCariGuncelleme = new QProgressBar(this);
    pbCariGuncelleme->setObjectName(QStringLiteral("pbCariGuncelleme"));
    pbCariGuncelleme->setGeometry(0, 114 - 17, 270, 17);
    pbCariGuncelleme->setTextVisible(true);
    // Turkish writes the percent sign first ("%100").
    const QLocale::Language language = pbCariGuncelleme->locale().language();
    if (language == QLocale::Turkish || language == QLocale::Azerbaijani)
        pbCariGuncelleme->setFormat(QStringLiteral("%%p"));
    pbCariGuncelleme->setRange(0, 100);
    pbCariGuncelleme->setValue(0);

    bgwCariGuncelleme = new TKvxBackgroundWorker(this);
    bgwCariGuncelleme->SetName(QStringLiteral("bgwCariGuncelleme"));
    bgwCariGuncelleme->SetBasisCreate(false);
    bgwCariGuncelleme->SetPriority(QThread::NormalPriority);
    bgwCariGuncelleme->OnWork = [](TKvxBackgroundWorker&) {
        if (HasCustomPrgParam(QStringLiteral("FATURA"), QStringLiteral("CARIGUNCELLEDEFAULT")))
            UpdatePartiesDirect();
        else
            UpdatePartiesViaFacade();
    };
    bgwCariGuncelleme->OnWorkComplete = [this](TKvxBackgroundWorker&, bool) {
        if (FWindowGone) {
            close();
            return;
        }
        SetMarquee(false);
        // A finished bar, so that the stop does not read as "nothing done".
        pbCariGuncelleme->setValue(pbCariGuncelleme->maximum());
        lblLutfenBekleyiniz->setText(TextOrDesign(kCompletedText, kInvoiceModule, "İşlem tamamlandı."));
        raise();
        activateWindow();
    };
}

TfrmEFatCari::~TfrmEFatCari() = default;

void TfrmEFatCari::DoCreate()
{
    TBasisKvxForm::DoCreate();
    lblLutfenBekleyiniz->clear();
}

void TfrmEFatCari::Activate()
{
    TBasisKvxForm::Activate();
    if (TBasisClass* session = CurrentBasisClass())
        session->SetKovara_Program(kProgramNumber);
}

bool TfrmEFatCari::IsWorking() const
{
    return bgwCariGuncelleme->IsWorking();
}

void TfrmEFatCari::NativeWindowDestroyed()
{
    FWindowGone = true;
    if (!IsWorking())
        close();
}

bool TfrmEFatCari::CloseQuery()
{
    return !IsWorking() && TBasisKvxForm::CloseQuery();
}

void TfrmEFatCari::DoClose(TCloseAction& Action)
{
    TBasisKvxForm::DoClose(Action);
    Action = TCloseAction::caFree;
}

void TfrmEFatCari::SetMarquee(bool On)
{
    // A range of 0..0 is Qt's busy indicator.
    if (On) {
        pbCariGuncelleme->setRange(0, 0);
    } else {
        pbCariGuncelleme->setRange(0, 100);
        pbCariGuncelleme->setValue(0);
    }
}

void TfrmEFatCari::btnIntClick()
{
    SetMarquee(true);
    lblLutfenBekleyiniz->setText(TextOrDesign(kPleaseWaitText, kCommonModule, "Lütfen bekleyiniz..."));
    // A press while working raises the worker's already-running error, which
    // the application's exception handling shows; the running update goes on.
    bgwCariGuncelleme->Execute();
}

std::unique_ptr<TSchedulerTask> TfrmEFatCari::BuildSchedulerTask() const
{
    auto task = std::make_unique<TSchedulerTask>();
    task->SetTASKTYPE(TScheduleTaskType::sttPreDefined);
    task->SETTINGS().LANGUAGE = TCodeLanguage::PredefinedScript;
    task->SETTINGS().PredefinedTaskType = 23;
    const TDateTime now = TDateTime::Now();
    task->SetSTARTTIME(now);
    task->SetENDTIME(now);
    task->SetRECURRENCETYPE(TNotificationRecurrenceType::rtnone);
    task->SetRECURRENCE(1);
    task->SetDESCRIPTION(Caption());
    task->AddRecipient(GetSSOUserId(), QString());
    task->SetSSOUSERID(GetSSOUserId());
    return task;
}

void TfrmEFatCari::AddSchedulerTask()
{
    if (!isSchedulerForm())
        return;
    // The host answers synchronously; the task stays ours and goes when the
    // hand-over is over.
    const std::unique_ptr<TSchedulerTask> task = BuildSchedulerTask();
    GenerateSchedulerTask(task.get());
}

void ShowUpdateWindow()
{
    QPointer<TfrmEFatCari> form = TBasisKvxForm::CreateForm<TfrmEFatCari>(nullptr);
    WatchNativeWindowDestroyed(form, [form] { form->NativeWindowDestroyed(); });
    form->ShowModal();
    delete form.data();
}

} // namespace kvx
