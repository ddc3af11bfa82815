#pragma once
// Exceptions that reach the application's exception handler during a test.
//
// The program hands every exception that escapes a slot, a timer or a queued
// call to its handler (the exception engine), which shows or logs it and
// goes on. In a test that would pass unseen, so the test programs' entry
// point installs a handler that fails the running test instead. A test that
// expects such an exception, and does not install a handler of its own,
// holds an AllowAppExceptions while it runs: the exception then goes to the
// program's own handler, as in the program.
namespace kvxtest {

class AllowAppExceptions {
public:
    AllowAppExceptions();
    ~AllowAppExceptions();
    AllowAppExceptions(const AllowAppExceptions&) = delete;
    AllowAppExceptions& operator=(const AllowAppExceptions&) = delete;
};

// Called once by the entry point, after the application (and with it the
// program's handler) exists.
void InstallFailingExceptionHandler();

} // namespace kvxtest
