#include "gui/exception_engine_gui.h"

#include "core/exception_engine.h"

#include <QApplication>
#include <QWidget>

namespace kvx {

namespace {

class TExpEngineGuiInstallation : public QObject {
public:
    explicit TExpEngineGuiInstallation(QApplication& app)
        : QObject(&app), FPreviousForm(SetActiveFormProvider([]() -> QObject* { return QApplication::activeWindow(); }))
    {
    }
    ~TExpEngineGuiInstallation() override { SetActiveFormProvider(std::move(FPreviousForm)); }

private:
    TActiveFormProvider FPreviousForm;
    TExpEngineInstallation FInstallation;
};

} // namespace

void InstallExpEngine(QApplication& App)
{
    new TExpEngineGuiInstallation(App);
}

} // namespace kvx
