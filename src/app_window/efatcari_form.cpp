#include "app_window/efatcari_form.h"

#include "app/background_worker.h"
#include "app/failure_text.h"
#include "app/route_a.h"
#include "app/route_b.h"
#include "app/run_progress.h"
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
#include <QApplication>
#include <QDialog>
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

// The window's design size, the label's room between the button's panel and
// the bar, and the bar's height.
constexpr int kWindowWidth = 270, kWindowHeight = 114, kLabelHeight = 58, kBarHeight = 17;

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
            PaintWithFigure();
            return;
        }
        (void)Event;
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
    // The bar as the look draws it, without its figure; then the figure in
    // the palette's highlighted-text colour over the filled part and in its
    // text colour over the rest, so that it reads on either (a look may give
    // the figure one colour, dark on its dark fill).
    void PaintWithFigure()
    {
        QStylePainter painter(this);
        QStyleOptionProgressBar option;
        initStyleOption(&option);
        const bool figure = option.textVisible && maximum() > minimum();
        option.textVisible = false;
        painter.drawControl(QStyle::CE_ProgressBar, option);
        if (!figure)
            return;
        const QRect contents = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
        const double share = double(value() - minimum()) / double(maximum() - minimum());
        QRect filled = contents;
        filled.setWidth(static_cast<int>(contents.width() * share));
        const QString figureText = text();
        painter.setClipRect(filled);
        painter.setPen(palette().color(QPalette::HighlightedText));
        painter.drawText(rect(), Qt::AlignCenter, figureText);
        painter.setClipRegion(QRegion(rect()).subtracted(filled));
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(rect(), Qt::AlignCenter, figureText);
    }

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
    setFixedSize(kWindowWidth, kWindowHeight);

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
    lblLutfenBekleyiniz->setGeometry(6, 38, 258, kLabelHeight);
    lblLutfenBekleyiniz->setAlignment(Qt::AlignCenter);
    lblLutfenBekleyiniz->setWordWrap(true);

    pbCariGuncelleme = new TMarqueeBar(this);
    pbCariGuncelleme->setObjectName(QStringLiteral("pbCariGuncelleme"));
    pbCariGuncelleme->setGeometry(0, kWindowHeight - kBarHeight, kWindowWidth, kBarHeight);
    pbCariGuncelleme->setTextVisible(true);
    // Turkish writes the percent sign first ("%100").
    const QLocale::Language language = pbCariGuncelleme->locale().language();
    if (language == QLocale::Turkish || language == QLocale::Azerbaijani)
        pbCariGuncelleme->setFormat(QStringLiteral("%%p"));
    pbCariGuncelleme->setRange(0, TRunProgress::kWhole);
    pbCariGuncelleme->setValue(0);

    bgwCariGuncelleme = new TKvxBackgroundWorker(this);
    bgwCariGuncelleme->SetName(QStringLiteral("bgwCariGuncelleme"));
    bgwCariGuncelleme->SetBasisCreate(false);
    bgwCariGuncelleme->SetPriority(QThread::NormalPriority);
    // The window tells the user about a failure itself (in its own words and
    // with its own caption): nothing escapes the work for the worker to show.
    bgwCariGuncelleme->OnWork = [this](TKvxBackgroundWorker&) {
        try {
            if (HasCustomPrgParam(QStringLiteral("FATURA"), QStringLiteral("CARIGUNCELLEDEFAULT")))
                FResult = RouteACounts(UpdatePartiesDirectWithSummary());
            else
                FResult = RouteBCounts(UpdatePartiesViaFacadeWithSummary());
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

TfrmEFatCari::~TfrmEFatCari()
{
    // No more of a run's progress for a window that is gone.
    if (FListening)
        SetRunProgressListener(std::move(FPreviousListener));
}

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
        // the user hears why the window stays; it closes once the update has
        // ended, also when that happens while the box is open.
        if (FWindowGone)
            return false;
        FCloseAsked = true;
        TellStillWorking();
        if (IsWorking())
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
    } else if (pbCariGuncelleme->maximum() != TRunProgress::kWhole) {
        pbCariGuncelleme->setRange(0, TRunProgress::kWhole);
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
    // The box is true only while the update runs: the update's end closes it
    // (WorkComplete). It is the modal window that comes up now, found once
    // its own event loop runs.
    FTellingStillWorking = true;
    QTimer::singleShot(0, this, [this] {
        QWidget* box = QApplication::activeModalWidget();
        if (!FTellingStillWorking || !box || box == this)
            return;
        FStillWorkingBox = box;
        // The update ended while the box came up.
        if (!IsWorking())
            CloseStillWorkingBox();
    });
    ShowInformation(UpdateText(8011, "Güncelleme sürüyor ve yarıda kesilmeden bitecek; bittiğinde sonucu bu pencerede "
                                     "görürsünüz."),
                    Caption());
    FTellingStillWorking = false;
    FStillWorkingBox = nullptr;
}

void TfrmEFatCari::CloseStillWorkingBox()
{
    if (!FStillWorkingBox)
        return;
    if (auto* dialog = qobject_cast<QDialog*>(FStillWorkingBox.data()))
        dialog->reject();
    else
        FStillWorkingBox->close();
    FStillWorkingBox = nullptr;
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
    FCloseAsked = false;
    SetMessageRoom(0);
    pbCariGuncelleme->setTextVisible(true);
    lblLutfenBekleyiniz->setTextFormat(Qt::PlainText);
    SetMarquee(true);
    lblLutfenBekleyiniz->setText(TextOrDesign(kPleaseWaitText, kCommonModule, "Lütfen bekleyiniz..."));
    // The run's phases and counts, as the unattended run prints them, reach
    // the window from the worker's thread.
    if (!FListening) {
        FPreviousListener = SetRunProgressListener([this](const QString& Line, int Done) {
            QMetaObject::invokeMethod(this, [this, Line, Done] { ShowProgress(Line, Done); }, Qt::QueuedConnection);
        });
        FListening = true;
    }
    try {
        bgwCariGuncelleme->Execute();
    } catch (...) {
        SetMarquee(false);
        lblLutfenBekleyiniz->clear();
        throw;
    }
    SetBusy(true);
}

void TfrmEFatCari::ShowProgress(const QString& Line, int Done)
{
    if (!IsWorking())
        return;   // a report that arrived after the end
    // "5 / 7" and "1.001 / 2.500" stay on one line.
    QString line = Line;
    lblLutfenBekleyiniz->setText(line.replace(QStringLiteral(" / "), QStringLiteral("\u00A0/\u00A0")));
    // Busy until the run can tell how far it is; from then on the bar
    // follows the whole run, which only moves forward.
    if (Done < 0) {
        if (pbCariGuncelleme->maximum() != 0)
            SetMarquee(true);
        return;
    }
    SetMarquee(false);
    pbCariGuncelleme->setValue(Done);
}

void TfrmEFatCari::WorkComplete()
{
    // A box still saying that the update runs is no longer true: it goes,
    // and the window shows how the update ended.
    CloseStillWorkingBox();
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
    // The user asked to close while it ran: now it may (while the box that
    // asked the user to wait unwinds, the close that raised it goes on).
    if (FCloseAsked && !FTellingStillWorking)
        QTimer::singleShot(0, this, [this] { close(); });
}

void TfrmEFatCari::ShowSucceeded()
{
    FOutcome = TOutcome::Succeeded;
    // A full bar: the stop reads as "all done".
    pbCariGuncelleme->setValue(pbCariGuncelleme->maximum());
    lblLutfenBekleyiniz->setTextFormat(Qt::PlainText);
    lblLutfenBekleyiniz->setText(TextOrDesign(kCompletedText, kInvoiceModule, "İşlem tamamlandı.") + u'\n' + FResult);
}

// The end state's heading and sentence in the label. The window keeps its
// small size while the first sentence that fits does; where none fits (a
// path and a holder's name are long), it grows downwards by what the
// shortest needs, so that the label never cuts a line off.
void TfrmEFatCari::ShowOutcome(const char* Colour, const QString& Heading, const QStringList& Sentences)
{
    lblLutfenBekleyiniz->setTextFormat(Qt::RichText);
    SetMessageRoom(0);
    for (const QString& text : Sentences) {
        lblLutfenBekleyiniz->setText(QStringLiteral("<b style=\"color:%1\">%2</b><br>%3")
                                         .arg(QLatin1String(Colour), Heading.toHtmlEscaped(), text.toHtmlEscaped()));
        if (lblLutfenBekleyiniz->heightForWidth(lblLutfenBekleyiniz->width()) <= lblLutfenBekleyiniz->height())
            return;
    }
    SetMessageRoom(lblLutfenBekleyiniz->heightForWidth(lblLutfenBekleyiniz->width()) - lblLutfenBekleyiniz->height());
}

void TfrmEFatCari::SetMessageRoom(int Extra)
{
    Extra = std::max(Extra, 0);
    setFixedSize(kWindowWidth, kWindowHeight + Extra);
    lblLutfenBekleyiniz->setGeometry(6, 38, 258, kLabelHeight + Extra);
    pbCariGuncelleme->setGeometry(0, kWindowHeight + Extra - kBarHeight, kWindowWidth, kBarHeight);
}

void TfrmEFatCari::ShowFailed()
{
    QString detail;
    QString sentence;
    bool refused = false;
    TUpdateFailureKind kind = TUpdateFailureKind::Database;
    TUpdateSaved saved = TUpdateSaved::No;
    QString counts;
    try {
        std::rethrow_exception(FFailure);
    } catch (const std::exception& e) {
        sentence = UpdateFailureSentence(e, &detail);
        kind = UpdateFailureKindOf(e);
        refused = kind == TUpdateFailureKind::Refused;
        if (const auto* failed = dynamic_cast<const EPartyUpdateFailed*>(&e)) {
            saved = failed->Saved();
            counts = failed->Counts();
        }
    }
    const auto show = [this](const char* Colour, const QString& Heading, const QString& Text) {
        ShowOutcome(Colour, Heading, {Text});
    };
    if (saved == TUpdateSaved::Yes) {
        // The parties stand: a full bar, what was done, and that a later
        // step failed.
        FOutcome = TOutcome::SavedThenFailed;
        pbCariGuncelleme->setValue(pbCariGuncelleme->maximum());
        show("#8a4b00", UpdateText(8100, "Güncelleme kaydedildi, ardından bir sorun çıktı."), counts);
    } else if (saved == TUpdateSaved::Unknown) {
        // Neither done nor undone: the bar stays where the update got to,
        // without a figure that would read as a share of the work saved.
        FOutcome = TOutcome::SaveUnknown;
        pbCariGuncelleme->setTextVisible(false);
        show("#8a4b00", UpdateText(8105, "Güncelleme kaydedildi mi, bilinmiyor."),
             UpdateText(8106, "Cariler yazılmış da olabilir, yazılmamış da. TBLEFATCARI cari listesine bakın ya da "
                              "güncellemeyi yeniden başlatın."));
    } else {
        // An empty bar without a figure: nothing of the update stands.
        FOutcome = refused ? TOutcome::Refused : TOutcome::Failed;
        pbCariGuncelleme->setValue(0);
        pbCariGuncelleme->setTextVisible(false);
        // The sentence as the box says it, or, where the window's few lines
        // cannot hold it, without the holder's and the rights' details
        // (the box and the trace keep them).
        QStringList sentences{sentence};
        try {
            std::rethrow_exception(FFailure);
        } catch (const std::exception& e) {
            TUpdateFailure brief = UpdateFailureOf(e);
            if (!brief.Holder.isEmpty() || brief.Missing) {
                brief.Holder.clear();
                brief.Missing.reset();
                sentences << UpdateFailureSentence(brief);
            }
        }
        ShowOutcome("#b00000", refused ? UpdateText(8007, "Güncelleme durduruldu.") : UpdateText(8000, "Güncelleme yapılamadı."),
                    sentences);
    }
    // The box: the sentence first, then the cause in a few lines unless they
    // are only the database's own words; the whole cause, with any
    // statement it quotes, goes to the trace.
    const QString traced = detail.isEmpty() ? QString() : TraceFailure(detail);
    const QString cause = traced.isEmpty() || DetailIsTechnical(kind) ? QString() : QStringLiteral("\n\n") + traced;
    if (refused || saved != TUpdateSaved::No)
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

QString ShowUpdateWindow()
{
    QPointer<TfrmEFatCari> form = TBasisKvxForm::CreateForm<TfrmEFatCari>(nullptr);
    WatchNativeWindowDestroyed(form, [form] { form->NativeWindowDestroyed(); });
    // The window frees itself when it closes: its last outcome is kept here.
    std::exception_ptr failure;
    QString result;
    form->OnUpdateEnded = [&failure, &result, form](std::exception_ptr Failure) {
        failure = Failure;
        result = Failure ? QString() : form->LastResult();
    };
    form->ShowModal();
    delete form.data();
    // The user has read it; the caller's exit status must say it too.
    if (failure)
        std::rethrow_exception(failure);
    return result;
}

} // namespace kvx
