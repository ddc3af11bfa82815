#pragma once
// The update's window: one split button that runs the e-invoice party update
// on a background worker while a bar follows it, and whose menu hands the
// same update to the family's task scheduler.
//
// Idle: label empty, bar still. Working: the label shows the phase and its
// counts as the unattended run prints them ("kullanıcılar yükleniyor...
// 12.000 / 57.000", "TBLEFATCARI tablosu güncelleniyor: adım 5 / 7, ..."),
// the bar is one bar for the whole update (app/run_progress.h): a busy bar
// until the run can tell how far it is (the download), then it only moves
// forward, phase by phase, and is full only once the update has ended; the
// button reads "updating" and the pointer is busy. A press of the button,
// Esc or the title bar's close says in a box that the update is running and
// will finish, and the running update goes on; the box closes itself when
// the update ends, and after Esc or the close the window closes as soon as
// the update has ended (a failure's box shown first). It ends in one of
// these states a user cannot confuse, the window brought to the front:
//   - succeeded: the bar full, the completion text and the counts (users
//     read, parties removed, parties inserted) in the session's number format;
//   - failed: the bar empty, a red "update failed" heading and one sentence
//     saying what to do; a box titled with the window's caption repeats the
//     sentence and adds the technical detail;
//   - refused by the removal guard: the same with a "stopped" heading and
//     the guard's reason in the box;
//   - saved, then a later step failed: the bar full, a heading saying so and
//     the counts; the box says what was saved and what failed;
//   - cannot tell: saving failed in a way that leaves unknown whether it
//     took (the link to the server failed during the commit); the bar stays
//     where the update got to, without a figure, and a heading and a
//     sentence say that the parties may or may not have been written and
//     where to look; the box gives the cause.
// The bar's figure is drawn light over the filled part and dark over the
// empty one, so that it reads in every look.
// After the window closes, ShowUpdateWindow raises the last update's failure
// again, so that the program ends with a failure's exit status.
#include "forms/basis_kvx_form.h"
#include "app_window/app_window_export.h"

#include <QPointer>

#include <exception>
#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QProgressBar;
class QToolButton;
class QAction;

namespace kvx {

class TKvxBackgroundWorker;
class TSchedulerTask;

class KVX_APP_WINDOW_EXPORT TfrmEFatCari : public TBasisKvxForm, public IKovaraScheduleTask {
    Q_OBJECT
    Q_CLASSINFO("KvxClassName", "TfrmEFatCari")

public:
    // Texts of the common module (255) and of the invoice module.
    static constexpr int kPleaseWaitText = 5412;
    static constexpr int kCompletedText = 1893;
    // The session's program number while the window is active.
    static constexpr std::int16_t kProgramNumber = 85;

    explicit TfrmEFatCari(QObject* AOwner = nullptr);
    ~TfrmEFatCari() override;

    // The task the menu hands over: a predefined job of type 23 that runs
    // once, now, for the session's single-sign-on user.
    std::unique_ptr<TSchedulerTask> BuildSchedulerTask() const;
    // Hands that task to the host when the window is a scheduler form.
    void AddSchedulerTask();

    bool IsWorking() const;

    enum class TOutcome { None, Succeeded, Failed, Refused, SavedThenFailed, SaveUnknown };
    // How the last update ended (None before the first).
    TOutcome Outcome() const { return FOutcome; }
    // The last update's failure, or null when it did not fail.
    std::exception_ptr LastFailure() const { return FFailure; }
    // What the last update did, in the session's words (empty until one succeeded).
    const QString& LastResult() const { return FResult; }
    // Called on the window's thread when an update has ended, with its
    // failure or null.
    std::function<void(std::exception_ptr Failure)> OnUpdateEnded;
    // The window system destroyed the on-screen window: the window closes, at
    // once when idle, else as soon as the running update has finished (it is
    // never cut short), so that the program ends instead of waiting on a
    // window nobody can see.
    void NativeWindowDestroyed();

    QLabel* lblLutfenBekleyiniz = nullptr;
    QWidget* pnlUst1 = nullptr;
    QToolButton* btnInt = nullptr;
    QProgressBar* pbCariGuncelleme = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* mniGorevekle = nullptr;
    TKvxBackgroundWorker* bgwCariGuncelleme = nullptr;

protected:
    void DoCreate() override;
    void Activate() override;
    bool CloseQuery() override;
    void DoClose(TCloseAction& Action) override;

private:
    void btnIntClick();
    void SetMarquee(bool On);
    void SetBusy(bool On);
    void TellStillWorking();
    void CloseStillWorkingBox();
    void WorkComplete();
    void ShowSucceeded();
    void ShowFailed();
    void ShowProgress(const QString& Line, int Done);
    // Sets the label's heading and sentence; see the definition.
    void ShowOutcome(const char* Colour, const QString& Heading, const QStringList& Sentences);
    void SetMessageRoom(int Extra);

    bool FWindowGone = false;
    bool FCloseAsked = false;        // Esc or the close while the update ran
    bool FTellingStillWorking = false;
    // The box saying that the update runs, while it is open.
    QPointer<QWidget> FStillWorkingBox;
    bool FListening = false;         // the window follows the runs' progress
    std::function<void(const QString&, int)> FPreviousListener;
    TOutcome FOutcome = TOutcome::None;
    // Written by the work on the worker's thread, read once its completion
    // has arrived on the window's.
    std::exception_ptr FFailure;
    QString FResult;
    QString FButtonText;
};

// Shows the window modally and frees it afterwards (the interactive start);
// raises the last update's failure again once the window is gone, else
// returns what the last update did (empty when none ran).
KVX_APP_WINDOW_EXPORT QString ShowUpdateWindow();

} // namespace kvx
