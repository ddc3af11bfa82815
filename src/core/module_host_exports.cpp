#include "core/module_host_exports.h"

#include "core/kovara_warning.h"
#include "core/message_texts.h"
#include "core/user_rights.h"
#include "platform/app_exception_hook.h"
#include "platform/rtl_exceptions.h"

#include <QObject>
#include <QPointer>
#include <QScopeGuard>

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace kvx {

namespace {

constexpr int kProgramNotAvailableText = 304;

std::mutex gMainFormMutex;
QPointer<QObject> gMainForm;
std::atomic<bool> gShowMainForm{true};

thread_local QString tLastExportError;
thread_local int tTriggerDepth = 0;
thread_local std::exception_ptr tProgramItemError;

} // namespace

std::function<void()> GuardedProgramItemHandler(std::function<void()> Handler)
{
    return [Handler = std::move(Handler)] {
        try {
            Handler();
        } catch (...) {
            if (tTriggerDepth > 0 && !tProgramItemError)
                tProgramItemError = std::current_exception();
            else if (tTriggerDepth == 0)
                HandleException(std::current_exception());
        }
    };
}

void TriggerProgramItemBy(const std::function<void()>& Trigger)
{
    tProgramItemError = nullptr;
    ++tTriggerDepth;
    {
        const auto leave = qScopeGuard([] { --tTriggerDepth; });
        Trigger();
    }
    if (std::exception_ptr error = std::exchange(tProgramItemError, nullptr))
        std::rethrow_exception(error);
}

void SetApplicationMainForm(QObject* Form)
{
    std::lock_guard lock(gMainFormMutex);
    gMainForm = Form;
}

QObject* ApplicationMainForm()
{
    std::lock_guard lock(gMainFormMutex);
    return gMainForm.data();
}

bool ShowMainForm() { return gShowMainForm.load(); }

void SetShowMainForm(bool Show) { gShowMainForm.store(Show); }

bool IsListedProgramItem(const QString& Name, bool Enabled, bool Visible)
{
    return Enabled && Visible && MenuNameSeparatorCount(Name) == 2;
}

QString ProgramListLine(const QString& Name, const QString& Caption)
{
    return Name + u'=' + Caption + QStringLiteral("\r\n");
}

void RaiseNoProgramItem(const QString& Name)
{
    RaiseWarning(Name + QStringLiteral(" programı için geçersiz nesne tipi kullanıldı"));
}

void RaiseProgramItemUnavailable(const QString& Caption)
{
    RaiseWarning(Caption + QStringLiteral("\r\n\r\n") + GetMessageText(kProgramNotAvailableText, kCommonModule));
}

void RaiseProgramItemWithoutHandler(const QString& Caption)
{
    RaiseWarning(Caption + QStringLiteral(" program menüsü çalıştırılamadı"));
}

kvx_status RunExport(const std::function<void()>& Body) noexcept
{
    kvx_status status = KVX_S_OK;
    QString text;
    try {
        Body();
    } catch (const EKovaraWarning& e) {
        status = KVX_E_WARNING;
        text = e.Message();
    } catch (const EAbort& e) {
        status = KVX_E_ABORT;
        text = e.Message();
    } catch (const std::exception& e) {
        status = KVX_E_FAIL;
        text = ExceptionMessage(e);
    } catch (...) {
        status = KVX_E_UNEXPECTED;
        text = QStringLiteral("Unknown exception");
    }
    try {
        tLastExportError = text;
    } catch (...) {
        // Out of memory for the text: the status still tells the caller.
    }
    return status;
}

QString LastExportErrorText() { return tLastExportError; }

} // namespace kvx
