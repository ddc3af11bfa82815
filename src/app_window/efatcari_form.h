#pragma once
// The update's window: one split button that runs the e-invoice party update
// on a background worker while a marquee bar moves, and whose menu hands the
// same update to the family's task scheduler.
//
// Idle: label empty, bar still. Working: marquee, "please wait" text, the
// window refuses to close (a second press raises the worker's already-running
// error and leaves the running update alone). Done: bar stopped, completion
// text, window brought to the front; the button can start another update.
// Errors of the update are the worker's to show; the window always reaches
// its done state.
#include "forms/basis_kvx_form.h"

#include <memory>

class QLabel;
class QMenu;
class QProgressBar;
class QToolButton;
class QAction;

namespace kvx {

class TKvxBackgroundWorker;
class TSchedulerTask;

class TfrmEFatCari : public TBasisKvxForm, public IKovaraScheduleTask {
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

    bool FWindowGone = false;
};

// Shows the window modally and frees it afterwards (the interactive start).
void ShowUpdateWindow();

} // namespace kvx
