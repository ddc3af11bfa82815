#include "core/exception_engine.h"

#include "core/basis_class.h"
#include "core/command_switches.h"
#include "core/database_dialect.h"
#include "core/debug_log.h"
#include "core/host_files.h"
#include "core/message_texts.h"
#include "core/module_table.h"
#include "core/sql_dialect.h"
#include "core/support_dll_slots.h"
#include "core/thread_contexts.h"
#include "core/ui_dll_calls.h"
#include "platform/app_exception_hook.h"
#include "platform/gui_thread.h"
#include "platform/message_box.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cstdio>
#include <mutex>

namespace kvx {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kRightMarker = QStringLiteral("#$$#");
const QString kDLLNameLine = QStringLiteral("DLLName=");

// ---- Seams ---------------------------------------------------------------------------------

std::mutex gSeamLock;
TExpEngineDatabase gDatabase;
TActiveFormProvider gActiveForm;

TExpEngineDatabase Database()
{
    std::lock_guard guard(gSeamLock);
    TExpEngineDatabase db = gDatabase;
    if (!db.CallStoredProc)
        db.CallStoredProc = [](const QString&, const QStringList&, const QString&) {
            throw Exception(QStringLiteral("No database is installed for the exception log"));
        };
    if (!db.FirstValue)
        db.FirstValue = [](const QString&, bool) -> std::optional<QVariant> {
            throw Exception(QStringLiteral("No database is installed for the right requests"));
        };
    if (!db.Execute)
        db.Execute = [](const QString&) {
            throw Exception(QStringLiteral("No database is installed for the right requests"));
        };
    return db;
}

QObject* ActiveForm()
{
    TActiveFormProvider provider;
    {
        std::lock_guard guard(gSeamLock);
        provider = gActiveForm;
    }
    return provider ? provider() : nullptr;
}

// ---- Texts -----------------------------------------------------------------------------------

QString CommonModuleText(int number) { return GetMessageText(number, 255); }

// The text with its first number placeholder (%d, %s, %u, with flags and
// width) replaced by Value, and "%%" read as "%".
QString FormatWithNumber(const QString& text, int value)
{
    static const QRegularExpression placeholder(QStringLiteral("%%|%-?\\d*[dsu]"));
    QString out;
    qsizetype from = 0;
    bool used = false;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(from, m.capturedStart() - from);
        if (m.captured() == QLatin1String("%%")) {
            out += QLatin1Char('%');
        } else if (!used) {
            out += QString::number(value);
            used = true;
        } else {
            out += m.captured();
        }
        from = m.capturedEnd();
    }
    return out + text.mid(from);
}

// ---- Modules -------------------------------------------------------------------------------

QString UpperFileName(const QString& path) { return QFileInfo(path.trimmed()).fileName().toUpper(); }

QString VersionTextOf(const QString& path)
{
    return path.trimmed().isEmpty() ? QString() : GetFileVersionText(path.trimmed());
}

// The message's lines, as a list of lines reads them (CR, LF or CR LF).
QStringList MessageLines(const QString& message)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = message.split(lineBreak);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// ---- The platform's way ----------------------------------------------------------------

void ShowThePlatformWay(const QString& text) noexcept
{
    try {
        ShowError(text);
    } catch (...) {
        // The box itself failed (the GUI is going away): keep the text.
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
}

} // namespace

// ---- TKvxExpEngine ----------------------------------------------------------------------------

TKvxExpEngine::TKvxExpEngine() : TKvxExpEngine(GetThisModuleFileName()) {}

TKvxExpEngine::TKvxExpEngine(const QString& ModulePath)
    : FModuleName(UpperFileName(ModulePath)), FModuleVer(VersionTextOf(ModulePath)),
      FModulePath(ModulePath.left(256).trimmed())
{
}

bool TKvxExpEngine::IsOperationAborted(const Exception& E)
{
    return !IsProfilerEnabled() && E.Message() == QLatin1String("Operation aborted");
}

void TKvxExpEngine::CatchException(QObject* Sender, const Exception& E)
{
    const std::unique_ptr<Exception> e(E.Clone());
    const QString className = e->ClassName();
    bool show = !(FModuleName == QLatin1String("DRELKO.DLL") && className == QLatin1String("EInvalidCast"));
    if (className == QLatin1String("EIdHostRequired") || className == QLatin1String("EIdSocketError"))
        e->SetMessage(CommonModuleText(-6834));

    // Which module failed: a library's failure names it in its last lines.
    QString moduleName = FModuleName;
    QString moduleVersion = FModuleVer;
    QStringList lines = MessageLines(e->Message());
    if (e->HelpContext() != 0) {
        moduleName.clear();
        moduleVersion.clear();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines.at(i).startsWith(kDLLNameLine)) {
                const QString path = lines.at(i).mid(kDLLNameLine.size());
                moduleName = UpperFileName(path);
                moduleVersion = VersionTextOf(path);
                lines.removeAt(i);
                break;
            }
        }
    }
    const QString bareMessage = lines.join(kCrLf).trimmed();

    if (show)
        LogException(moduleName, moduleVersion, *e);
    if (IsOperationAborted(*e))
        return;

    QString message = bareMessage + kCrLf + kCrLf + QStringLiteral("File Name=") + moduleName;
    if (!FModulePath.isEmpty())
        message += kCrLf + QStringLiteral("File Path=") + FModulePath;
    if (!FModuleVer.isEmpty())
        message += kCrLf + QStringLiteral("File Ver=") + moduleVersion;
    e->SetMessage(message);

    if (IsProfilerEnabled()) {
        TKovaraProfilerData record;
        record.SetProfileTypeDesc(QStringLiteral("Exception"));
        record.SetProfileType(TProfileType::ptException);
        record.SetProfileText(e->Message());
        record.Send();
    }

    if (e->Message().contains(kRightMarker)) {
        QString unmarked = e->Message();
        unmarked.remove(unmarked.indexOf(kRightMarker), kRightMarker.size());
        e->SetMessage(unmarked);
        if (IsYetkiTalepActive())
            show = OfferRightRequest(*e);
    }
    if (show)
        CallShowKovaraException(ActiveForm(), Sender, *e);
}

bool TKvxExpEngine::OfferRightRequest(Exception& E)
{
    TBasisClass* session = CurrentBasisClass();
    if (session->Kovara_Modul() == -1 || session->Kovara_Program() == -1)
        return true;
    if (ShowMesaj(E.Message() + kCrLf + kCrLf + CommonModuleText(6726), mtQuestion) == mrYes)
        RequestRight(session->Kovara_Modul(), session->Kovara_Program(), false, true, true);
    return false;
}

void TKvxExpEngine::LogException(const QString& ModuleName, const QString& ModuleVersion, const Exception& E)
{
    try {
        TBasisClass* session = CurrentBasisClass();
        if (!session || session->KovaraPrg() != TKovaraProgram::kpSarnit)
            return;
        const std::int16_t module = ModulNumbers[ModulIndexOf(session->Kovara_Modul())];
        const QStringList args = {QStringLiteral("$") + session->GetValue(),
                                  QStringLiteral("#") + QString::number(module),
                                  QStringLiteral("#") + QString::number(session->Kovara_Program()),
                                  QStringLiteral("#") + QString::number(session->Kovara_User()),
                                  QStringLiteral("$") + session->LoginName(),
                                  QStringLiteral("$") + session->ClientName(),
                                  QStringLiteral("$") + ModuleName,
                                  QStringLiteral("$") + ModuleVersion,
                                  QStringLiteral("$") + E.Message()};
        Database().CallStoredProc(QStringLiteral("KSP_EXCEPTIONLOG "), args, QStringLiteral("ExceptionLogQ"));
    } catch (...) {
        // The log is a witness, not a second failure for the user to read.
    }
}

void TKvxExpEngine::HandleApplicationException(const Exception& E) noexcept
{
    if (IsGuiThread()) {
        HandleOnGuiThread(ExceptionSender(), E);
        return;
    }
    try {
        std::shared_ptr<const Exception> copy(E.Clone());
        PostToGuiThread([this, copy] { HandleQueued(copy); });
    } catch (...) {
        ShowThePlatformWay(E.Message());
    }
}

void TKvxExpEngine::HandleQueued(const std::shared_ptr<const Exception>& E) noexcept
{
    if (FActive) {
        FQueued.push_back(E);
        return;
    }
    HandleOnGuiThread(nullptr, *E);
}

void TKvxExpEngine::HandleOnGuiThread(QObject* Sender, const Exception& E) noexcept
{
    // A failure while the engine works (in the dialog it shows, say) must not
    // come back into it.
    if (FActive) {
        ShowThePlatformWay(E.Message());
        return;
    }
    FActive = true;
    {
        const auto done = qScopeGuard([this] { FActive = false; });
        try {
            if (CurrentBasisClass())
                CatchException(Sender, E);
            else if (!IsOperationAborted(E))
                ShowThePlatformWay(E.Message());
        } catch (...) {
            ShowThePlatformWay(E.Message() + kCrLf + kCrLf + ExceptionMessage(std::current_exception()));
        }
    }
    while (!FQueued.empty() && !FActive) {
        const std::shared_ptr<const Exception> next = FQueued.front();
        FQueued.pop_front();
        HandleOnGuiThread(nullptr, *next);
    }
}

TKvxExpEngine& KvxExpEngine()
{
    static TKvxExpEngine engine;
    return engine;
}

// ---- Installation -------------------------------------------------------------------------------

TExpEngineInstallation::TExpEngineInstallation()
{
    // The engine reads the module's file now, not when the first failure comes.
    KvxExpEngine();
    FPrevious = SetExceptionHandler([](const Exception& e) { KvxExpEngine().HandleApplicationException(e); });
}

TExpEngineInstallation::~TExpEngineInstallation() { SetExceptionHandler(std::move(FPrevious)); }

TActiveFormProvider SetActiveFormProvider(TActiveFormProvider Provider)
{
    std::lock_guard guard(gSeamLock);
    std::swap(gActiveForm, Provider);
    return Provider;
}

TExpEngineDatabase SetExpEngineDatabase(TExpEngineDatabase Database)
{
    std::lock_guard guard(gSeamLock);
    std::swap(gDatabase, Database);
    return Database;
}

// ---- Right requests ---------------------------------------------------------------------------

bool IsYetkiTalepActive()
{
    const TBasisClass* session = CurrentBasisClass();
    return session && session->KovaraPrg() == TKovaraProgram::kpSarnit && !session->AdminMi()
           && IsApprovedVersionAtLeast(9, 0, 34, false)
           && session->KovaraApplicationType() == TKovaraApplicationType::katDefaultApp
           && session->YetkiTalepSistemi() == QLatin1Char('E');
}

std::int32_t GetSSOUserId()
{
    const TBasisClass* session = CurrentBasisClass();
    if (!session)
        return -1;
    const auto id = Database().FirstValue(QStringLiteral("select SSOUSERID from REHKULLANP where  KULLANICI_NO=")
                                              + SQLQuotedStr(QString::number(session->Kovara_User())),
                                          false);
    return id ? id->toInt() : -1;
}

bool HasPendingRightRequest(std::int16_t ModuleNo, std::int16_t ProgramNo)
{
    TBasisClass* session = CurrentBasisClass();
    if (!session)
        return false;
    const QString sql = QStringLiteral("SELECT TALEPSORGU FROM KULLANHAKTALEP WHERE TALEPEDENKULLANICI = ")
                        + QString::number(GetSSOUserId()) + QStringLiteral(" AND MODUL_NO =") + QString::number(ModuleNo)
                        + QStringLiteral(" AND PROGRAM_NO = ") + QString::number(ProgramNo) + QStringLiteral(" AND DURUM=")
                        + SQLQuotedStr(QStringLiteral("B")) + QStringLiteral(" AND ") + session->WhereXValue();
    return Database().FirstValue(sql, true).has_value();
}

bool RequestRight(std::int16_t ModuleNo, std::int16_t ProgramNo, bool AskFirst, bool ShowPending, bool CheckPending)
{
    if (!IsYetkiTalepActive())
        return false;
    if (CheckPending && HasPendingRightRequest(ModuleNo, ProgramNo)) {
        if (ShowPending) {
            ShowMesaj(CommonModuleText(6727) + kCrLf + FormatWithNumber(CommonModuleText(-6191), ModuleNo) + kCrLf
                          + FormatWithNumber(CommonModuleText(-6192), ProgramNo),
                      mtError);
        }
        return false;
    }
    if (AskFirst && ShowMesaj(CommonModuleText(6728), mtQuestion) != mrYes)
        return false;
    return CallShowRequestRight(ModuleNo, ProgramNo);
}

namespace {

QString RightRequestInsertSQL(std::int16_t ModuleNo, std::int16_t ProgramNo, const QString& Note)
{
    TBasisClass* session = CurrentBasisClass();
    if (!session)
        throw Exception(QStringLiteral("No session object on this thread: a right request cannot be written"));
    constexpr int kNoteLength = 255;  // KULLANHAKTALEP.TALEPSORGU
    // The restriction column and value are the ones HasPendingRightRequest
    // looks in, so that the request is found as pending at once.
    return QStringLiteral("INSERT INTO KULLANHAKTALEP (") + session->TblWhrFN()
           + QStringLiteral(", TALEPEDENKULLANICI, MODUL_NO, PROGRAM_NO, DURUM, TALEPSORGU, KAYITTARIHI) VALUES (")
           + session->GetValueState() + u',' + QString::number(GetSSOUserId()) + u',' + QString::number(ModuleNo)
           + u',' + QString::number(ProgramNo) + u',' + SQLQuotedStr(QStringLiteral("B")) + u','
           + SQLQuotedStr(Note.left(kNoteLength)) + u',' + DialectOf(session->DataBaseType()).CurrentDateTimeSQL()
           + u')';
}

} // namespace

void RecordRightRequest(std::int16_t ModuleNo, std::int16_t ProgramNo, const QString& Note)
{
    Database().Execute(RightRequestInsertSQL(ModuleNo, ProgramNo, Note));
}

} // namespace kvx
