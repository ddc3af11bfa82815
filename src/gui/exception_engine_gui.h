#pragma once
// The exception engine (core/exception_engine.h) in a program with windows:
// the application's exception handler for as long as the widget application
// lives, with the dialog shown over the application's active window.
class QApplication;

namespace kvx {

// Installs the engine for the life of App; a child object of App undoes the
// installation when the application goes away. KvxApplication calls it.
void InstallExpEngine(QApplication& App);

} // namespace kvx
