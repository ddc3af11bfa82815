// The update window at scale: how long the window's thread goes without
// handling events while the update runs on the worker.
//
// Generates a registered-user list of N users, serves it on 127.0.0.1, makes
// a company database BENCH holding the earlier day's parties, and runs the
// program's start-up in this process with the update window in place of the
// unattended run: the window opens (offscreen), its button is pressed, and a
// 1 ms timer on the window's thread measures every gap between its ticks
// until the update is done. The floor is the same timer on an idle event loop
// in the same run. Prints the longest and the 99th-percentile gap of both.
//
//   kvx-bench-update-window [N]     (N default 300000)
#include "bench_company.h"
#include "gap_meter.h"
#include "loopback_http.h"
#include "user_list_generator.h"

#include "app/background_worker.h"
#include "app/program_main.h"
#include "app_window/efatcari_form.h"
#include "gui/kvx_application.h"
#include "platform/headless_mode.h"
#include "platform/tdatetime.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const char* const kListPath = "/kovarahata/EFaturaKullanicilari.php";

void Progress(const char* text)
{
    std::fprintf(stderr, "kvx-bench-update-window: %s\n", text);
}

} // namespace

int main(int argc, char** argv)
{
    // As the program starts.
    kvx::ReadTimeZoneOnce();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const long long users = argc > 1 ? std::atoll(argv[1]) : 300000;
    QTemporaryDir folder;
    const QString data = folder.filePath(QStringLiteral("data")), registry = folder.filePath(QStringLiteral("registry"));
    QDir().mkpath(data);
    QDir().mkpath(registry);
    qputenv("KOVARA_REGISTRY_DIR", registry.toLocal8Bit());
    kvx::KvxApplication app(argc, argv);
    // What a failing update would show in a box goes to standard error.
    kvx::SetHeadless(true);

    Progress("generating the list");
    const kvxbench::UserListGenerator list(users);
    const std::string listFile = folder.filePath(QStringLiteral("list.xml")).toStdString();
    list.WriteDocument(listFile);
    kvxbench::LoopbackFileServer server(listFile, kListPath);
    Progress("filling the party table");
    kvxbench::PrepareUpdateCompany(data, list, {});
    kvxbench::WriteProgramSettings(registry, QStringLiteral(KVX_BINARY_DIR "/"), data,
                                   QString::fromStdString(server.BaseAddress()));

    kvxbench::GapMeter meter;
    Progress("measuring the idle event loop (floor)");
    meter.Start();
    kvxbench::RunLoopFor(2000);
    meter.Stop();
    const double floorLongest = meter.Longest(), floorP99 = meter.Percentile99();

    double windowLongest = 0, windowP99 = 0, seconds = 0;
    std::size_t ticks = 0;
    bool ran = false;
    kvx::SetUpdateWindowRunner([&] {
        QPointer<kvx::TfrmEFatCari> form = kvx::TBasisKvxForm::CreateForm<kvx::TfrmEFatCari>(nullptr);
        form->show();
        kvxbench::RunLoopFor(100);
        Progress("running the update from the window");
        QElapsedTimer clock;
        clock.start();
        meter.Start();
        form->btnInt->click();
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!form->IsWorking())
                loop.quit();
        });
        poll.start(5);
        loop.exec();
        meter.Stop();
        seconds = double(clock.elapsed()) / 1000.0;
        windowLongest = meter.Longest();
        windowP99 = meter.Percentile99();
        ticks = meter.Ticks();
        ran = true;
        const QString result = form->LastResult();
        delete form.data();
        return result;
    });
    const int status = kvx::RunProgramOnApplication({QStringLiteral("WINDOW"), QStringLiteral("BENCH"), QStringLiteral("1")});
    if (status != 0 || !ran) {
        std::fprintf(stderr, "kvx-bench-update-window: the run failed (status %d)\n", status);
        return 1;
    }
    std::printf("users on the list                 %lld\n", users);
    std::printf("update from the window            %.1f s (%zu timer ticks)\n", seconds, ticks);
    std::printf("                                  longest gap    99th percentile\n");
    std::printf("window thread during the update   %8.1f ms    %8.1f ms\n", windowLongest, windowP99);
    std::printf("idle event loop (floor)           %8.1f ms    %8.1f ms\n", floorLongest, floorP99);
    std::printf("aim: the longest gap under 100 ms: %s\n", windowLongest < 100.0 ? "met" : "NOT met");
    return 0;
}
