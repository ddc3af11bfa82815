#include "platform/app_exception_hook.h"

#include "platform/message_box.h"

#include <cstdio>
#include <mutex>

namespace kvx {

namespace {

std::mutex gHandlerLock;
ExceptionHandler gHandler;
thread_local QObject* tSender = nullptr;

void DefaultHandler(const Exception& e)
{
    ShowError(e.Message());
}

} // namespace

ExceptionHandler SetExceptionHandler(ExceptionHandler handler)
{
    std::lock_guard guard(gHandlerLock);
    std::swap(gHandler, handler);
    return handler;
}

void HandleException(std::exception_ptr error, QObject* sender) noexcept
{
    if (!error)
        return;
    QObject* const outerSender = tSender;
    tSender = sender;
    try {
        ExceptionHandler handler;
        {
            std::lock_guard guard(gHandlerLock);
            handler = gHandler;
        }
        if (!handler)
            handler = DefaultHandler;
        try {
            std::rethrow_exception(error);
        } catch (const Exception& e) {
            handler(e);
        } catch (const std::exception& e) {
            handler(Exception(QString::fromLocal8Bit(e.what())));
        } catch (...) {
            handler(Exception(QStringLiteral("Unknown exception")));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Exception in the exception handler: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Unknown exception in the exception handler\n");
    }
    tSender = outerSender;
}

bool NotifyGuarded(const std::function<bool()>& deliver, QObject* sender) noexcept
{
    try {
        return deliver();
    } catch (...) {
        HandleException(std::current_exception(), sender);
        return false;
    }
}

QObject* ExceptionSender() { return tSender; }

} // namespace kvx
