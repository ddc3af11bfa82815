#include "app/program_main.h"

#include "app/company_database_failure.h"
#include "app/failure_text.h"
#include "app/program_startup.h"
#include "app/update_texts.h"
#include "app/route_a.h"
#include "app/route_b.h"
#include "app/run_temporary_files.h"
#include "app/work_tables.h"
#include "core/basis_class.h"
#include "core/debug_log.h"
#include "core/profiler.h"
#include "core/profiler_pipe.h"
#include "core/session_language.h"
#include "core/sql_dialect.h"
#include "core/support_dll_slots.h"
#include "core/thread_contexts.h"
#include "database/connection_params.h"
#include "database/connection_pool.h"
#include "database/main_business_area_session.h"
#include "database/main_business_area_startup.h"
#include "database/query_cache.h"
#include "database/sql_text_analysis.h"
#include "database/transaction_guard.h"
#include "database/xquery.h"
#include "platform/automation.h"
#include "platform/dbclient.h"
#include "platform/gui_hooks.h"
#include "platform/headless_mode.h"
#include "platform/message_box.h"
#include "platform/codepage_1254.h"
#include "platform/registry.h"
#include "platform/rtl_exceptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QHostInfo>
#include <QLocale>
#include <QTextStream>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>

#include <signal.h>
#include <unistd.h>

namespace kvx {

namespace {

QString gDatabaseName;
std::int32_t gBranchCode = 0;

QString Usage()
{
    return UpdateText(8088, "kullanım: efatcari SILENT <veritabanı> <şube>   (şube kodu ondalık bir sayıdır)");
}

TRouteRunner& RouteBRunner()
{
    static TRouteRunner runner;
    return runner;
}

TWindowRunner& WindowRunner()
{
    static TWindowRunner runner;
    return runner;
}

TRouteRunner& ThemeRunner()
{
    static TRouteRunner runner;
    return runner;
}

// Failures of the run: standard error, and in an unattended run the headless
// log as well (which writes to standard error itself). Both get the cause in
// a line or two; the whole text, with any statement it quotes, goes to the
// trace.
void ReportFailure(const QString& Text)
{
    const QString text = TraceFailure(Text);
    if (IsHeadless()) {
        WriteHeadlessLog(QStringLiteral("efatcari: ") + text);
        return;
    }
    QTextStream(stderr) << "efatcari: " << text << Qt::endl;
}

// The box of a window start that could not prepare its company: what to do,
// then the cause (already summarised: its first line in the user's words),
// titled as the window would be. The database's own words after it go to
// standard error and the trace, not to the box.
void ShowStartFailure(const QString& Cause) noexcept
{
    try {
        ShowError(UpdateText(8013, "Güncelleme penceresi açılamadı: şirket veritabanı ya da şube hazırlanamadı. "
                                   "Veritabanı adını ve şube kodunu denetleyip yeniden başlatın.")
                      + QStringLiteral("\n\n") + Cause.section(u'\n', 0, 0),
                  UpdateText(3700, "E-Fatura Cari Güncelleme"));
    } catch (...) {
        // Standard error has the cause already.
    }
}

// "efatcari: " and the company, when one was named.
QString SummaryPrefix()
{
    return CommandLineDatabaseName().isEmpty() ? QStringLiteral("efatcari: ")
                                               : QStringLiteral("efatcari: ") + CommandLineDatabaseName() + QStringLiteral(": ");
}

// Opens the session's company database once before anything is written to
// it, so that a database that is not there fails the run at once, in one
// line, and nothing tries to register in it.
void CheckCompanyDatabase()
{
    TConnKey key;
    GetSessionConnKey(key);
    try {
        TPooledConnection connection = TakePooledConnection(key);
        ReleasePooledConnection(connection.Index);
    } catch (const std::exception& e) {
        throw Exception(CompanyDatabaseFailure(CommandLineDatabaseName(), key, e));
    }
}

// The registrations that runs on this machine left behind when they ended
// without removing them (killed, or the machine stopped): their process is
// gone. A process that still exists, also one of another user, keeps its
// registration; so does every other machine's. A failure here only goes to
// the trace: the run's own registration follows.
void ClearRegistrationsOfEndedRuns()
{
    try {
        TXQuery query;
        TDBConnection& connection = QueryConnection(query);
        TDBParameters host;
        host.AddParameter(QStringLiteral("HOST"), ftString, QHostInfo::localHostName(), 128);
        QList<qint64> ended;
        {
            TDBCommand select(&connection);
            select.SetCommandText(QStringLiteral("SELECT DISTINCT HOSTPROCESS FROM KVXSESSION WHERE HOSTNAME = :HOST"));
            select.Parameters() = host;
            const auto rows = select.Execute();
            for (; rows->Active() && !rows->Eof(); rows->MoveNext()) {
                const qint64 pid = rows->Value(0).toLongLong();
                if (pid > 0 && pid != ::getpid() && pid <= std::numeric_limits<pid_t>::max()
                    && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                    ended << pid;
            }
        }
        for (const qint64 pid : ended) {
            TDBParameters row = host;
            row.AddParameter(QStringLiteral("PROCESS"), ftInteger, pid);
            connection.Execute(QStringLiteral("DELETE FROM KVXSESSION WHERE HOSTNAME = :HOST AND HOSTPROCESS = :PROCESS"),
                               row);
        }
    } catch (const std::exception& e) {
        // A lock that was not given within the wait stops the run here: the
        // run's own registration would only wait for it once more.
        const TUpdateFailureKind kind = UpdateFailureKindOf(e);
        if (kind == TUpdateFailureKind::Locked || kind == TUpdateFailureKind::LockedByOther)
            throw;
        WriteDebugLog(QStringLiteral("efatcari"),
                      QStringLiteral("The registrations of ended runs could not be cleared: ") + ExceptionMessage(e));
    }
}

// A registry hive the run would read as empty: its settings would silently
// give way to defaults (another data folder, no list address).
void CheckRegistryHives()
{
    for (const TRegistryHive hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        const std::optional<THiveFault> fault = HiveFault(hive);
        if (!fault)
            continue;
        const QString file = (hive == HKEY_LOCAL_MACHINE ? UpdateText(8121, "makine kayıt dosyası %1")
                                                         : UpdateText(8122, "kullanıcı kayıt dosyası %1"))
                                 .arg(QDir::toNativeSeparators(fault->Path));
        switch (fault->Kind) {
        case THiveFault::TKind::Unreadable:
            throw EStatedCause(UpdateText(8123, "%1 okunamıyor: %2").arg(file, SystemErrorWords(fault->Errno)));
        case THiveFault::TKind::Empty: throw EStatedCause(UpdateText(8124, "%1 boş").arg(file));
        case THiveFault::TKind::NotJson:
            throw EStatedCause(UpdateText(8125, "%1 geçerli bir JSON değil (%2. satır, %3. sütun)")
                                   .arg(file, QString::number(fault->Line), QString::number(fault->Column))
                               + u'\n' + fault->JsonError);
        }
    }
}

// The connection library's settings, by their types: its own words for a
// wrong one are English and reach the user behind the company's database.
// A value of another type raises ERegistryTypeError with its key path.
void CheckConnectionSettings()
{
    TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::Read);
    if (!reg.OpenKeyReadOnly(QStringLiteral("Software\\Kovara\\9.0\\KvxDBXC")))
        return;
    for (const char* text : {"VeriDizini", "MsSQLSurucu", "TDSVersion", "OracleDSN", "SertifikaDosyasi"})
        reg.ReadString(QLatin1String(text));
    for (const char* number : {"BaglantiZamanAsimi", "KomutZamanAsimi", "SifrelemeZorunlu"})
        if (reg.ValueExists(QLatin1String(number)))
            reg.ReadInteger(QLatin1String(number));
}

QString SummaryLine(const TRouteBSummary& s)
{
    return SummaryPrefix()
           + UpdateText(8081, "e-fatura bileşeninden %1 e-fatura ve %2 e-irsaliye kullanıcısı okundu, %3 cari silindi, "
                              "%4 cari eklendi")
                 .arg(UpdateCount(s.EInvoiceUsers), UpdateCount(s.DespatchUsers), UpdateCount(s.PartiesRemoved),
                      UpdateCount(s.PartiesInserted));
}

QString SummaryLine(const TRouteASummary& s)
{
    return SummaryPrefix()
           + UpdateText(8080, "%1 kullanıcı okundu, ayıklamadan sonra %2 satır kaldı, %3 cari silindi, %4 cari eklendi")
                 .arg(UpdateCount(s.UsersRead), UpdateCount(s.WorkRows), UpdateCount(s.PartiesRemoved),
                      UpdateCount(s.PartiesInserted));
}

} // namespace

QString CommandLineDatabaseName()
{
    return gDatabaseName;
}

std::int32_t CommandLineBranchCode()
{
    return gBranchCode;
}

TProgramArguments ReadProgramArguments(const QStringList& Arguments)
{
    TProgramArguments a;
    if (Arguments.isEmpty())
        return a;
    a.Help = Arguments[0] == QLatin1String("--help") || Arguments[0] == QLatin1String("-h");
    // Only ASCII letters count: "silent" and "Silent" select the unattended run.
    a.Interactive = !a.Help && Arguments[0].toUpper() != QLatin1String("SILENT");
    a.DatabaseName = QLocale::system().toUpper(Arguments.value(1));
    a.BranchText = Arguments.value(2);
    if (a.BranchText.isEmpty())
        a.DatabaseName.clear();
    return a;
}

static_assert(decltype(TConnParam::DBName)::Capacity == MaxDatabaseNameLength);

QString DatabaseNameRefusal(const QString& Name)
{
    if (Name.isEmpty())
        return QString();
    if (Name.compare(kCommonDatabase, Qt::CaseInsensitive) == 0)
        return UpdateText(8126, "%1 ailenin ortak veritabanıdır, bir şirketin veritabanı değil; güncellenecek şirketin "
                                "veritabanı adını verin.")
            .arg(Name);
    // The session keeps the name in a fixed field: a longer one would be cut
    // and name another company's database.
    if (Name.size() > MaxDatabaseNameLength)
        return UpdateText(8127, "Veritabanı adı %1 karakter uzunluğunda; en çok %2 karakter olabilir.")
            .arg(QString::number(Name.size()), QString::number(MaxDatabaseNameLength));
    static const QRegularExpression path(QStringLiteral(R"([/\\:]|^\.|\.\.|\p{Cc})"));
    if (path.match(Name).hasMatch())
        return UpdateText(8128, "Veritabanı adı '%1' bir dosya yolu değil, bir ad olmalı: %2 içeremez ve nokta ile "
                                "başlayamaz.")
            .arg(Name, QStringLiteral("/, \\, :, .."));
    // The names the connection library takes for the embedded database's
    // files; the session also writes them into statements as they are.
    static const QRegularExpression plain(QStringLiteral(R"(^[\p{L}\p{N}_][\p{L}\p{N}_ \-]*$)"));
    if (!plain.match(Name).hasMatch())
        return UpdateText(8133, "Veritabanı adı '%1' yalnız harf, rakam, alt çizgi, tire ve boşluk içerebilir; bir harf, "
                                "rakam ya da alt çizgiyle başlar.")
            .arg(Name);
    for (const QChar c : Name)
        if (!IsCp1254Char(c.unicode()))
            return UpdateText(8129, "Veritabanı adı '%1' programın yazamadığı bir karakter içeriyor (%2).")
                .arg(Name, QString(c));
    return QString();
}

std::int32_t BranchCodeOf(const QString& Text)
{
    bool ok = false;
    const int v = Text.toInt(&ok, 10);
    if (!ok)
        throw EConvertError(UpdateText(8085, "Şube kodu '%1' bir sayı değil.").arg(Text));
    // The session keeps the branch in 16 bits: a larger number would name
    // another branch.
    if (v < std::numeric_limits<std::int16_t>::min() || v > std::numeric_limits<std::int16_t>::max())
        throw EConvertError(UpdateText(8086, "Şube kodu '%1' izin verilen aralığın dışında.").arg(Text));
    return v;
}

QString CompanyCodeSQL(std::int32_t BranchCode)
{
    return QStringLiteral("SELECT ISLETME_KODU FROM TBLSUBELER WHERE SUBE_KODU = ") + QString::number(BranchCode);
}

QString CompanyPrgParamsSQL(const QString& DatabaseName)
{
    return QStringLiteral("SELECT GRUPKOD,ANAHTAR,DEGER FROM ") + QualifiedTableName(QStringLiteral("KOVARA"),
                                                                                      QStringLiteral("PRGOZELPRM"))
           + QStringLiteral(" WHERE 1=1 AND SIRKET_KODU=") + SQLQuotedStr(DatabaseName)
           + QStringLiteral(" GROUP BY GRUPKOD,ANAHTAR,DEGER");
}

void LoadCompanyCode()
{
    TG_VClass* session = CurrentGVClass();
    if (!session)
        return;
    // A branch without a row belongs to company 1; a branch that cannot be
    // read belongs to no known company, and the run must not guess one.
    std::int16_t code = 1;
    try {
        TXQuery query;
        query.SetSQLText(CompanyCodeSQL(gBranchCode));
        if (query.RecSQL(SQLWithNoLock(query.SQLText())))
            code = static_cast<std::int16_t>(query.Field(0)->AsInteger());
    } catch (const std::exception& e) {
        throw Exception(UpdateText(8084, "%1 şubesinin işletme kodu TBLSUBELER tablosundan okunamadı: %2")
                            .arg(QString::number(gBranchCode), ExceptionMessage(e)));
    }
    session->SetIsletme_Kodu(code);
}

void LoadCompanyPrgParams()
{
    if (gDatabaseName.isEmpty())
        return;
    TBasisClass* session = CurrentBasisClass();
    if (!session)
        return;
    TXQuery query;
    query.SetSQLText(CompanyPrgParamsSQL(gDatabaseName));
    if (!query.RecSQL(SQLWithNoLock(query.SQLText())))
        return;
    const ICustomPrmPtr params = session->PrgParam();
    if (!params)
        throw Exception(UpdateText(8094, "Oturumda şirketin program parametrelerini alacak yer yok."));
    while (!query.Eof()) {
        const QString value = query.FieldByName(QStringLiteral("DEGER"))->AsString();
        const QString key = query.FieldByName(QStringLiteral("ANAHTAR"))->AsString();
        const QString group = query.FieldByName(QStringLiteral("GRUPKOD"))->AsString();
        OleCheck(params->AddPrgItem(group, key, value));
        query.Next();
    }
}

TRouteRunner SetRouteBRunnerForTests(TRouteRunner Runner)
{
    std::swap(RouteBRunner(), Runner);
    return Runner;
}

TWindowRunner SetUpdateWindowRunner(TWindowRunner Runner)
{
    std::swap(WindowRunner(), Runner);
    return Runner;
}

TRouteRunner SetDesktopThemeRunner(TRouteRunner Runner)
{
    std::swap(ThemeRunner(), Runner);
    return Runner;
}

TModuleResult RunModule(bool Interactive)
{
    if (Interactive) {
        if (!WindowRunner())
            throw EWindowNotAvailable(
                UpdateText(8089, "Güncelleme penceresi bu derlemede yok; güncellemeyi gözetimsiz çalıştırın.") + u'\n'
                + Usage());
        return {QString(), WindowRunner()()};
    }
    // A failure reads as the window shows it: what to do first, then the cause.
    try {
        if (HasCustomPrgParam(QStringLiteral("FATURA"), QStringLiteral("CARIGUNCELLEDEFAULT"))) {
            const TRouteASummary s = UpdatePartiesDirectWithSummary();
            return {SummaryLine(s), RouteACounts(s)};
        }
        if (!RouteBRunner()) {
            const TRouteBSummary s = UpdatePartiesViaFacadeWithSummary();
            return {SummaryLine(s), RouteBCounts(s)};
        }
        RouteBRunner()();
    } catch (const std::exception& e) {
        RaisePartyUpdateFailure(e);
    }
    const QString done = UpdateText(8082, "cariler e-fatura bileşeniyle güncellendi");
    return {SummaryPrefix() + done, done};
}

namespace {

// What a user reads of a failure of the run: a failure of the storage (or
// of a lock) leads with the sentence that names it, whatever step met it;
// the update's own failures carry their sentence already.
QString Told(const std::exception& Failure)
{
    const QString message = ExceptionMessage(Failure);
    if (dynamic_cast<const EPartyUpdateFailed*>(&Failure))
        return message;
    const TUpdateFailure failure = UpdateFailureOf(Failure);
    switch (failure.Kind) {
    case TUpdateFailureKind::Database:
    case TUpdateFailureKind::Download:
    case TUpdateFailureKind::ListFormat:
    case TUpdateFailureKind::Refused:
        return message;
    default:
        const QString detail = StatedFailureDetail(Failure);
        return UpdateFailureSentence(failure) + (detail.isEmpty() ? QString() : u'\n' + detail);
    }
}

// Removes the run's registration. After a run that met another's lock
// beyond the wait it does not wait for that lock once more (the wait the
// user was promised is over): the statement answers a held lock at once,
// and a registration that could not go is cleared by the next run.
void RemoveRegistration(TG_VClass& Session, bool Wait)
{
    if (Wait || Session.DataBaseType() != TDataBaseType::dtMsSQL) {
        Session.KvxSessionAyarla(false);
        return;
    }
    TConnKey key;
    GetSessionConnKey(key);
    // The removal runs on this thread's pooled connection of the key.
    TPooledConnection held = TakePooledConnection(key);
    const auto release = qScopeGuard([&] { ReleasePooledConnection(held.Index); });
    held.Connection->Execute(QStringLiteral("SET LOCK_TIMEOUT 0"));
    const auto restore = qScopeGuard([&] {
        try {
            held.Connection->Execute(QStringLiteral("SET LOCK_TIMEOUT -1"));
        } catch (const std::exception&) {
            // The connection goes with its last holder.
        }
    });
    Session.KvxSessionAyarla(false);
}

// The exit status of a failure of the run.
int ExitCodeOf(const std::exception& Failure)
{
    if (const auto* failed = dynamic_cast<const EPartyUpdateFailed*>(&Failure)) {
        if (failed->Saved() == TUpdateSaved::Yes)
            return ecSavedThenFailed;
        if (failed->Saved() == TUpdateSaved::Unknown)
            return ecSaveUnknown;
    }
    return ecFailed;
}

} // namespace

int RunMainBlock(const QStringList& Arguments)
{
    TG_VClass* session = CurrentGVClass();
    if (!session) {
        ReportFailure(UpdateText(8092, "Güncellemeyi çalıştıracak oturum yok."));
        return ecFailed;
    }

    int code = ecSuccess;
    TModuleResult result;
    bool metAnotherLock = false;
    bool registered = false;
    bool interactive = false;
    bool windowShown = false;
    auto fail = [&](int c, const QString& text) {
        if (code == ecSuccess)
            code = c;
        ReportFailure(text);
        // A window start that fails before its window is there: a user
        // started from a menu has no terminal to read the cause on.
        if (interactive && !windowShown && WindowRunner())
            ShowStartFailure(text);
    };

    try {
        // What runs that were killed left in the temporary folders goes first.
        RemoveTemporaryFilesOfEndedRuns();
        session->SetAdminMi(true);
        const TProgramArguments args = ReadProgramArguments(Arguments);
        interactive = args.Interactive;
        gDatabaseName = args.DatabaseName;
        if (!args.Interactive && args.DatabaseName.isEmpty())
            throw EProgramUsage(UpdateText(8087, "Gözetimsiz çalıştırma bir veritabanı adı ve bir şube kodu ister."));
        if (const QString refusal = DatabaseNameRefusal(args.DatabaseName); !refusal.isEmpty()) {
            gDatabaseName.clear();
            throw EProgramUsage(refusal);
        }
        CheckRegistryHives();
        CheckConnectionSettings();
        if (!args.BranchText.isEmpty())
            gBranchCode = BranchCodeOf(args.BranchText);
        if (!gDatabaseName.isEmpty()) {
            session->SetLog_Tutulacak(QLatin1Char('E'));
            session->SetDataBaseName(gDatabaseName);
            session->SetKovara_Sube(static_cast<std::int16_t>(gBranchCode));
            CheckCompanyDatabase();
            ClearRegistrationsOfEndedRuns();
            session->KvxSessionAyarla(true);
            registered = true;
            LoadCompanyCode();
        }
        LoadCompanyPrgParams();
        windowShown = args.Interactive;
        result = RunModule(args.Interactive);
    } catch (const EConvertError& e) {
        fail(ecUsage, e.Message() + u'\n' + Usage());
    } catch (const EProgramUsage& e) {
        fail(ecUsage, e.Message() + u'\n' + Usage());
    } catch (const EWindowNotAvailable& e) {
        fail(ecNoWindow, e.Message());
    } catch (const std::exception& e) {
        const TUpdateFailureKind kind = UpdateFailureKindOf(e);
        metAnotherLock = kind == TUpdateFailureKind::Locked || kind == TUpdateFailureKind::LockedByOther;
        fail(ExitCodeOf(e), Told(e));
    } catch (...) {
        fail(ecFailed, UpdateText(8093, "Bilinmeyen hata."));
    }

    // Whatever happened: the registration made above goes, and so do the
    // support libraries. After an update that saved the parties their
    // failures are those of an update that was saved.
    const auto afterwards = [&](const std::exception& e, const QString& step) {
        if (code != ecSuccess || result.Counts.isEmpty()) {
            // Nothing was saved: the step's failure as any other of the run.
            const bool named = Told(e) != ExceptionMessage(e);
            fail(ecFailed, code == ecSuccess && named ? UpdateFailureSentence(UpdateFailureOf(e)) + u'\n' + step : step);
            return;
        }
        // The sentence of the step's cause, then the step's own words.
        try {
            RaiseSavedUpdateFailure(result.Counts, e);
        } catch (const EPartyUpdateFailed& saved) {
            fail(ecSavedThenFailed, saved.Message().section(u'\n', 0, 0) + u'\n' + step);
        }
    };
    try {
        if (registered && !gDatabaseName.isEmpty())
            RemoveRegistration(*session, !metAnotherLock);
    } catch (const std::exception& e) {
        afterwards(e, UpdateText(8091, "İstemcinin kaydı silinemedi: %1").arg(ExceptionMessage(e)));
    }
    // A run that gave up on this run's lock could not remove its own
    // registration while this run held the database (it does not wait for
    // the lock twice): once it has ended, this run removes it.
    if (registered && !metAnotherLock && !gDatabaseName.isEmpty())
        try {
            ClearRegistrationsOfEndedRuns();
        } catch (const std::exception& e) {
            WriteDebugLog(QStringLiteral("efatcari"),
                          QStringLiteral("The registrations of ended runs could not be cleared: ") + ExceptionMessage(e));
        }
    try {
        UnloadAllGenelDLLs();
    } catch (const std::exception& e) {
        afterwards(e, ExceptionMessage(e));
    }

    if (code == ecSuccess && !result.Summary.isEmpty())
        QTextStream(stdout) << result.Summary << Qt::endl;
    return code;
}

int RunProgram(int argc, char** argv)
{
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    const TProgramArguments arguments = ReadProgramArguments(raw);
    if (arguments.Help) {
        QTextStream(stdout) << Usage() << u'\n'
                            << UpdateText(8104, "          efatcari WINDOW <veritabanı> <şube>   güncelleme penceresini "
                                                "açar (grafik ekran ister)")
                            << Qt::endl;
        return ecSuccess;
    }
    const bool interactive = arguments.Interactive;

    // The unattended run shows nothing and needs no display; so does an
    // interactive start without a window to show.
    const bool withWindow = interactive && WindowRunner();
    if (withWindow && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Qt would abort the process without a display to draw on.
        QTextStream(stderr) << "efatcari: "
                            << UpdateText(8090, "Güncelleme penceresi bir grafik ekran ister (DISPLAY ayarlı değil); "
                                                "güncellemeyi gözetimsiz çalıştırın.")
                            << u'\n' << Usage() << Qt::endl;
        return ecNoWindow;
    }
    std::unique_ptr<QCoreApplication> app = CreateApplication(argc, argv, withWindow);
    if (!interactive)
        SetHeadless(true);

    return RunProgramOnApplication(app->arguments().mid(1));
}

int RunProgramOnApplication(const QStringList& Arguments)
{
    int code = ecFailed;
    try {
        InitializeProfilerClient();
        InitializeDLLHandler();
        TG_VClass& session = InitializeMainBusinessArea();
        ApplySessionLanguage(session);
        // A box whose caller names no title carries the program's.
        SetApplicationTitle(UpdateText(3700, "E-Fatura Cari Güncelleme"));
        InstallProgramServices();
        // Without a configured root folder the installation is the program's own folder.
        if (session.RootProgDir().isEmpty())
            session.SetRootProgDir(QCoreApplication::applicationDirPath() + u'/');
        if (ThemeRunner())
            ThemeRunner()();
        code = RunMainBlock(Arguments);
    } catch (const std::exception& e) {
        // Preparing the session reads settings too (the database's type).
        ReportFailure(Told(e));
        code = ecFailed;
    }
    try {
        UninstallProgramServices();
        // The cached parameter queries go while their session and the
        // connection pool are still there.
        FinalizeCacheQueryManager();
        // The profiler's last results still name the session's database.
        TKvxProfiler::FreeInstance();
        FinalizeMainBusinessArea();
        FinalizeDLLHandler();
        FinalizeProfilerClient();
    } catch (const std::exception& e) {
        ReportFailure(ExceptionMessage(e));
    }
    gDatabaseName.clear();
    return code;
}

} // namespace kvx
