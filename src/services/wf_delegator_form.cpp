#include "services/wf_delegator_form.h"

#include "core/ui_dll_calls.h"

#include <QPalette>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace kvx {

TfrmDelegator::TfrmDelegator(QObject* AOwner) : TBasisKvxForm(AOwner, 38, 3)
{
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    FMemo = new QPlainTextEdit(this);
    FMemo->setObjectName(QStringLiteral("msgMemo"));
    FMemo->setReadOnly(true);
    FMemo->setEnabled(false);
    FMemo->setFrameShape(QFrame::NoFrame);
    FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FMemo->setBackgroundRole(QPalette::Button);
    // The memo takes no input, but its message is what the user reads while
    // the job runs: in the window's text colour, not greyed out as unusable.
    QPalette palette = FMemo->palette();
    palette.setColor(QPalette::Disabled, QPalette::Text, palette.color(QPalette::Active, QPalette::WindowText));
    FMemo->setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(7, 7, 7, 7);
    layout->addWidget(FMemo);
    resize(323, 58);
}

void TfrmDelegator::Prepare(const QString& Caption, const QStringList& Lines, WfBLType ProcessType)
{
    SetCaption(Caption);
    FMemo->setPlainText(Lines.join(u'\n'));
    FProcessRunning = false;
    FProcessFinished = false;
    FProcessType = ProcessType;
}

void TfrmDelegator::RunJobOnce()
{
    if (FProcessRunning)
        return;
    FProcessRunning = true;
    const auto finish = qScopeGuard([this] {
        FProcessFinished = true;
        SetModalResult(1);
    });
    WFObjProcess::RunJob(FProcessType);
}

void TfrmDelegator::showEvent(QShowEvent* e)
{
    TBasisKvxForm::showEvent(e);
    // The job starts once the window is on the screen, so the user sees what
    // runs while it blocks.
    if (FRunOnShow && !FProcessRunning)
        QTimer::singleShot(0, this, [this] {
            try {
                RunJobOnce();
            } catch (const std::exception& ex) {
                ShowMesaj(ExceptionMessage(ex), 2);
            }
        });
}

void ShowDelegatorWindow(const QString& Caption, const QStringList& Lines, WfBLType ProcessType)
{
    std::unique_ptr<TfrmDelegator> form(TBasisKvxForm::CreateForm<TfrmDelegator>(nullptr));
    form->Prepare(Caption, Lines, ProcessType);
    form->SetRunOnShow(true);
    form->ShowModal();
}

} // namespace kvx
