/*
 * Makes an exception that reaches the application's handler fail the running test, unless an
 * allowance is held. Allowances are counted, so they may overlap, and the replaced handler is kept
 * to receive allowed exceptions.
 */
#include "common/app_exceptions.h"

#include "platform/app_exception_hook.h"
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <atomic>

namespace kvxtest {

namespace {

std::atomic<int> gAllowed{0};
kvx::ExceptionHandler gProgramHandler;

} // namespace

AllowAppExceptions::AllowAppExceptions() { ++gAllowed; }

AllowAppExceptions::~AllowAppExceptions() { --gAllowed; }

void InstallFailingExceptionHandler()
{
    // Install once only: a second call would keep this handler as its own predecessor.
    gProgramHandler = kvx::SetExceptionHandler([](const kvx::Exception& e) {
        if (gAllowed.load() > 0) {
            if (gProgramHandler)
                gProgramHandler(e);
            else
                kvx::ShowError(e.Message());   // what the hook does without a handler
            return;
        }
        ADD_FAILURE() << "An exception reached the application's exception handler: "
                      << e.ClassName().toStdString() << ": " << e.Message().toStdString();
    });
}

} // namespace kvxtest
