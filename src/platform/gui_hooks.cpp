#include "platform/gui_hooks.h"

#include <QCoreApplication>

#include <atomic>
#include <mutex>

namespace kvx {

namespace {

std::mutex gHooksLock;
TWidgetHooks gHooks;
TApplicationFactory gFactory;
std::atomic<bool> gRightToLeft{false};

} // namespace

TWidgetHooks SetWidgetHooks(TWidgetHooks hooks)
{
    std::lock_guard guard(gHooksLock);
    std::swap(gHooks, hooks);
    return hooks;
}

TWidgetHooks WidgetHooks()
{
    std::lock_guard guard(gHooksLock);
    return gHooks;
}

bool HasWidgetHooks()
{
    std::lock_guard guard(gHooksLock);
    return static_cast<bool>(gHooks.ShowMessageBox);
}

QVariant FocusedControlText()
{
    const auto hook = WidgetHooks().FocusedControlText;
    return hook ? hook() : QVariant();
}

bool PrepareControlForText(QObject* control)
{
    const auto hook = WidgetHooks().PrepareControlForText;
    return hook ? hook(control) : true;
}

void SetApplicationRightToLeft(bool rightToLeft)
{
    gRightToLeft.store(rightToLeft);
    if (const auto hook = WidgetHooks().SetRightToLeft)
        hook(rightToLeft);
}

bool ApplicationIsRightToLeft()
{
    const auto hook = WidgetHooks().IsRightToLeft;
    return hook ? hook() : gRightToLeft.load();
}

TApplicationFactory SetWidgetApplicationFactory(TApplicationFactory factory)
{
    std::lock_guard guard(gHooksLock);
    std::swap(gFactory, factory);
    return factory;
}

std::unique_ptr<QCoreApplication> CreateApplication(int& argc, char** argv, bool withWindows)
{
    TApplicationFactory factory;
    {
        std::lock_guard guard(gHooksLock);
        factory = gFactory;
    }
    if (withWindows && factory)
        return factory(argc, argv);
    return std::make_unique<QCoreApplication>(argc, argv);
}

} // namespace kvx
