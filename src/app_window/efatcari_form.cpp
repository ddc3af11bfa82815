#include "app_window/efatcari_form.h"

#include "app/background_worker.h"
#include "app/failure_text.h"
#include "app/route_a.h"
#include "app/route_b.h"
#include "app/update_texts.h"
#include "core/basis_class.h"
#include "core/exception_engine.h"
#include "core/message_texts.h"
#include "core/module_table.h"
#include "core/sql_dialect.h"
#include "core/thread_contexts.h"
#include "gui/native_window_watch.h"
#include "platform/app_exception_hook.h"
#include "platform/host_window.h"
#include "platform/message_box.h"
#include "services/scheduler_task.h"

#include <QAction>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QStylePainter>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace kvx {

namespace {

// A busy bar drawn as a block that travels along the empty groove.
class TMarqueeBar final : public QProgressBar {
public:
    explicit TMarqueeBar(QWidget* Parent) : QProgressBar(Parent)
    {
        FTimer.setInterval(kStepMs);
        QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
            ++FStep;
            update();
        });
    }

    void SetRunning(bool On)
    {
        FStep = 0;
        if (On)
            FTimer.start();
        else
            FTimer.stop();
        update();
    }

protected:
    void paintEvent(QPaintEvent* Event) override
    {
        if (!FTimer.isActive() || minimum() != maximum()) {
            QProgressBar::paintEvent(Event);
            return;
        }
        QStylePainter painter(this);
        QStyleOptionProgressBar option;
        initStyleOption(&option);
        option.minimum = 0;
        option.maximum = 100;
        option.progress = 0;
        option.textVisible = false;
        painter.drawControl(QStyle::CE_ProgressBarGroove, option);
        const QRect groove = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
        const int width = std::max(groove.width() / 4, 1);
        const int travel = std::max(groove.width() - width, 1);
        // Back and forth, so the block never leaves the groove.
        const int position = (FStep * kStepPixels) % (2 * travel);
        const int offset = position <= travel ? position : 2 * travel - position;
        QStyleOptionProgressBar block = option;
        block.progress = 100;
        block.rect = QRect(groove.left() + offset, groove.top(), width, groove.height());
        painter.setClipRect(groove);
        painter.drawControl(QStyle::CE_ProgressBarContents, block);
    }

private:
    static constexpr int kStepMs = 40;
    static constexpr int kStepPixels = 4;
    QTimer FTimer;
    int FStep = 0;
};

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
    // Room for a heading and a sentence of two or three lines between the
    // button's panel and the bar.
    lblLutfenBekleyiniz->setGeometry(6, 38, 258, 58);
    lblLutfenBekleyiniz->setAlignment(Qt::AlignCenter);
    lblLutfenBekleyiniz->setWordWrap(true);

    pbCariGuncelleme = new TMarqueeBar(this);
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
    // The window tells the user about a failure itself (in its own words and
    // with its own caption): nothing escapes the work for the worker to show.
    bgwCariGuncelleme->OnWork = [this](TKvxBackgroundWorker&) {
        try {
            if (HasCustomPrgParam(QStringLiteral("FATURA"), QStringLiteral("CARIGUNCELLEDEFAULT"))) {
                const TRouteASummary s = UpdatePartiesDirectWithSummary();
                FResult = UpdateText(8008, "%1 kullanıcı okundu, %2 cari silindi, %3 cari eklendi")
                              .arg(UpdateCount(s.UsersRead), UpdateCount(s.PartiesRemoved),
                                   UpdateCount(s.PartiesInserted));
            } else {
                const TRouteBSummary s = UpdatePartiesViaFacadeWithSummary();
                FResult = UpdateText(8009, "%1 e-fatura ve %2 e-irsaliye kullanıcısı okundu, %3 cari silindi, %4 "
                                           "cari eklendi")
                              .arg(UpdateCount(s.EInvoiceUsers), UpdateCount(s.DespatchUsers),
                                   UpdateCount(s.PartiesRemoved), UpdateCount(s.PartiesInserted));
            }
        } catch (const std::exception& e) {
            try {
                RaisePartyUpdateFailure(e);
            } catch (...) {
                FFailure = std::current_exception();
            }
        } catch (...) {
            FFailure = std::make_exception_ptr(EPartyUpdateFailed(
                UpdateFailureSentence(TUpdateFailureKind::Database) + u'\n' + UpdateText(8093, "Bilinmeyen hata.")));
        }
    };
    bgwCariGuncelleme->OnWorkComplete = [this](TKvxBackgroundWorker&, bool) { WorkComplete(); };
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
    if (IsWorking()) {
        // Esc and the title bar's close: the update is never cut short, and
        // the user hears why the window stays.
        if (!FWindowGone)
            TellStillWorking();
        return false;
    }
    return TBasisKvxForm::CloseQuery();
}

void TfrmEFatCari::DoClose(TCloseAction& Action)
{
    TBasisKvxForm::DoClose(Action);
    Action = TCloseAction::caFree;
}

void TfrmEFatCari::SetMarquee(bool On)
{
    // A range of 0..0 is Qt's busy indicator. The desktop look draws it as
    // a block that travels; without the look the platform's style fills the
    // whole bar, which reads as done, so the bar draws the block itself.
    static_cast<TMarqueeBar*>(pbCariGuncelleme)->SetRunning(On && !DesktopTemaEnabled());
    if (On) {
        pbCariGuncelleme->setRange(0, 0);
    } else {
        pbCariGuncelleme->setRange(0, 100);
        pbCariGuncelleme->setValue(0);
    }
}

void TfrmEFatCari::SetBusy(bool On)
{
    if (On) {
        FButtonText = btnInt->text();
        btnInt->setText(UpdateText(8010, "Güncelleniyor..."));
        setCursor(Qt::BusyCursor);
    } else {
        btnInt->setText(FButtonText);
        unsetCursor();
    }
}

void TfrmEFatCari::TellStillWorking()
{
    ShowInformation(UpdateText(8011, "Güncelleme sürüyor ve yarıda kesilmeden bitecek; bittiğinde sonucu bu pencerede "
                                     "görürsünüz."),
                    Caption());
}

void TfrmEFatCari::btnIntClick()
{
    if (IsWorking()) {
        TellStillWorking();
        return;
    }
    FFailure = nullptr;
    FResult.clear();
    FOutcome = TOutcome::None;
    pbCariGuncelleme->setTextVisible(true);
    lblLutfenBekleyiniz->setTextFormat(Qt::PlainText);
    SetMarquee(true);
    lblLutfenBekleyiniz->setText(TextOrDesign(kPleaseWaitText, kCommonModule, "Lütfen bekleyiniz..."));
    try {
        bgwCariGuncelleme->Execute();
    } catch (...) {
        SetMarquee(false);
        lblLutfenBekleyiniz->clear();
        throw;
    }
    SetBusy(true);
}

void TfrmEFatCari::WorkComplete()
{
    if (FWindowGone) {
        // Nobody sees the window any more; the outcome still decides how the
        // program ends.
        if (OnUpdateEnded)
            OnUpdateEnded(FFailure);
        close();
        return;
    }
    SetMarquee(false);
    SetBusy(false);
    if (FFailure)
        ShowFailed();
    else
        ShowSucceeded();
    if (OnUpdateEnded)
        OnUpdateEnded(FFailure);
    raise();
    activateWindow();
}

void TfrmEFatCari::ShowSucceeded()
{
    FOutcome = TOutcome::Succeeded;
    // A full bar: the stop reads as "all done".
    pbCariGuncelleme->setValue(pbCariGuncelleme->maximum());
    lblLutfenBekleyiniz->setTextFormat(Qt::PlainText);
    lblLutfenBekleyiniz->setText(TextOrDesign(kCompletedText, kInvoiceModule, "İşlem tamamlandı.") + u'\n' + FResult);
}

void TfrmEFatCari::ShowFailed()
{
    QString detail;
    QString sentence;
    bool refused = false;
    try {
        std::rethrow_exception(FFailure);
    } catch (const std::exception& e) {
        sentence = UpdateFailureSentence(e, &detail);
        refused = UpdateFailureKindOf(e) == TUpdateFailureKind::Refused;
    }
    FOutcome = refused ? TOutcome::Refused : TOutcome::Failed;
    // An empty bar without a figure: nothing of the update stands.
    pbCariGuncelleme->setValue(0);
    pbCariGuncelleme->setTextVisible(false);
    const QString heading = refused ? UpdateText(8007, "Güncelleme durduruldu.")
                                    : UpdateText(8000, "Güncelleme yapılamadı.");
    lblLutfenBekleyiniz->setTextFormat(Qt::RichText);
    lblLutfenBekleyiniz->setText(QStringLiteral("<b style=\"color:#b00000\">%1</b><br>%2")
                                     .arg(heading.toHtmlEscaped(), sentence.toHtmlEscaped()));
    // The box: the sentence first, then the cause in a few lines; the whole
    // cause, with any statement it quotes, goes to the trace.
    const QString cause = detail.isEmpty() ? QString() : QStringLiteral("\n\n") + TraceFailure(detail);
    if (refused)
        ShowWarning(sentence + cause, Caption());
    else
        ShowError(sentence + cause, Caption());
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
    // Only a running launcher takes the task; without one nothing would be
    // scheduled, and the user must not believe otherwise.
    if (HostWindowHandle() == 0) {
        ShowWarning(UpdateText(8012, "Kovara başlatıcısı çalışmadığı için görev zamanlanmadı; başlatıcıyı açıp yeniden "
                                     "deneyin."),
                    Caption());
        return;
    }
    // The host answers synchronously; the task stays ours and goes when the
    // hand-over is over.
    const std::unique_ptr<TSchedulerTask> task = BuildSchedulerTask();
    GenerateSchedulerTask(task.get());
}

void ShowUpdateWindow()
{
    QPointer<TfrmEFatCari> form = TBasisKvxForm::CreateForm<TfrmEFatCari>(nullptr);
    WatchNativeWindowDestroyed(form, [form] { form->NativeWindowDestroyed(); });
    // The window frees itself when it closes: its last outcome is kept here.
    std::exception_ptr failure;
    form->OnUpdateEnded = [&failure](std::exception_ptr Failure) { failure = Failure; };
    form->ShowModal();
    delete form.data();
    // The user has read it; the caller's exit status must say it too.
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace kvx
