/*
 * Sends mail through a separately loaded library and tells the user how it went. SendEMail settles
 * the sender, lets CheckCommunicationConsent remove recipients who may not be written to, hands
 * the rest to CallLibrary and then posts a notification of the result. Withheld addresses are
 * recorded in TBLEPOSTALOG. CallLibrary and ShowEMailResults share one library handle and hold
 * HandleLock for their whole run, so mails leave one at a time.
 */
#include "services/email.h"

#include "core/basis_class.h"
#include "core/debug_log.h"
#include "core/exception_engine.h"
#include "core/host_files.h"
#include "core/kovara_warning.h"
#include "core/message_texts.h"
#include "core/routine_helpers.h"
#include "core/sql_dialect.h"
#include "core/support_dll_slots.h"
#include "core/thread_contexts.h"
#include "core/ui_dll_calls.h"
#include "database/main_business_area_session.h"
#include "database/sql_text_analysis.h"
#include "database/xquery.h"
#include "platform/registry.h"
#include "platform/shared_library.h"
#include "services/iletisim_izin_kontrol.h"
#include "services/notification.h"

#include <kovara/kvx_mail_dll.h>

#include <QMutex>
#include <QScopeGuard>

#include <array>

namespace kvx {

namespace {


// Guards the handle in MailDLL and must be held from reading it until the library call is over.
// The mutex is not recursive, so code that holds it must not call CallLibrary or ShowEMailResults.
QMutex& HandleLock()
{
    static QMutex lock;
    return lock;
}

// The library handle the process keeps (none unless a caller left one).
TModuleHandle& MailDLL()
{
    static TModuleHandle handle = nullptr;
    return handle;
}

TBasisClass& EmailSession() { return RequireSession(QStringLiteral("The e-mail")); }

// Gives -1 outside the main product line and also when the session has no business area.
std::int32_t EnterpriseCode()
{
    const TBasisClass& s = EmailSession();
    if (s.KovaraPrg() != TKovaraProgram::kpSarnit)
        return -1;
    const TG_VClass* gv = CurrentGVClass();
    return gv ? gv->Isletme_Kodu() : -1;
}

// Replaces characters below code 10 with spaces, which takes in tabs and embedded zeros; a zero
// would end the text early, as the library gets only a pointer. Line breaks (10 and 13) stay: "a",
// tab, "b" becomes "a b".
QString BodyForLibrary(QString Body)
{
    for (QChar& c : Body)
        if (c.unicode() < 10)
            c = u' ';
    return Body;
}

// The pointer leads into the string's own buffer, so the string must stay alive and unchanged
// until the library call returns.
kvx_text Text16(const QString& s) { return reinterpret_cast<kvx_text>(s.utf16()); }

// Must run while the library is still loaded. The text is read up to the first zero in the buffer,
// and a library without this entry gives an empty string.
QString LastLibraryError(TModuleHandle dll)
{
    auto last = reinterpret_cast<kvx_last_error_fn>(ResolveInModule(dll, KVX_LAST_ERROR_ENTRY));
    if (!last)
        return QString();
    std::array<kvx_char16, 1024> buffer{};
    last(buffer.data(), static_cast<std::int32_t>(buffer.size()));
    return QString::fromUtf16(buffer.data());
}

// Hands the mail to the library; the sent flag.
bool CallLibrary(bool HtmlSupport, bool WriteToLog, const QString& FromAddress, const QString& FromName,
                 const QString& To, const QString& CC, const QString& Subject, const QString& Attachments,
                 const QString& Body)
{
    QMutexLocker guard(&HandleLock());
    bool loadedHere = false;
    if (!MailDLL()) {
        const QString path = EmailSession().OrtakProgDir() + QStringLiteral("Kesmora.DLL");
        MailDLL() = LoadDLL(path);
        if (!MailDLL())
            throw EKovaraWarning(path + QStringLiteral(" dosyası okunamadı"));
        // Only a library loaded by this call is unloaded at the end; a handle that was already
        // there stays for ShowEMailResults.
        loadedHere = true;
    }
    TModuleHandle dll = MailDLL();
    // Declared after the mutex guard and therefore run before it: the library is unloaded and the
    // handle cleared while the lock is still held, also when an exception passes through.
    const auto release = qScopeGuard([&] {
        if (loadedHere) {
            UnloadGenelDLL(dll);
            MailDLL() = nullptr;
        }
    });
    auto send = reinterpret_cast<kvx_mail_send_fn>(ResolveInModule(dll, KVX_MAIL_SEND_ENTRY));
    if (!send)
        return false;
    const QString body = BodyForLibrary(Body);
    kvx_bool sent = 0;
    const TDLLContext context;
    const kvx_status status = send(context.Get(), HtmlSupport ? 1 : 0, WriteToLog ? 1 : 0, Text16(FromAddress),
                                   Text16(FromName), Text16(To), Text16(CC), Text16(Subject), Text16(Attachments),
                                   Text16(body), EnterpriseCode(), &sent);
    if (KVX_FAILED(status)) {
        // A refused or failed transfer is the "not sent" outcome the user is
        // told about; the library's reason goes to the log.
        WriteDebugLog(QStringLiteral("EMail"), QStringLiteral("The mail was not sent: ") + LastLibraryError(dll));
        return false;
    }
    return sent != 0;
}

// Writes one log row for one withheld address. The values are matched to the columns by position
// alone, 14 of each, so a change to one list needs the same change in the other.
void LogWithheld(const QString& Address, const QString& From, const QString& Subject, const QString& Attachments)
{
    TBasisClass& s = EmailSession();
    const QString today = SQLQuotedStr(DateToDBText(TDateTime::Today()));
    const QStringList values = {s.GetValue(),
                                today,
                                SQLQuotedStr(s.Kovara_User_Name()),
                                SQLQuotedStr(From),
                                SQLQuotedStr(Address),
                                SQLQuotedStr(QString()),
                                SQLQuotedStr(Subject),
                                SQLQuotedStr(QString()),
                                SQLQuotedStr(Attachments),
                                SQLQuotedStr(QString::number(KPSGlobal::CurrentModuleId())),
                                SQLQuotedStr(QString::number(KPSGlobal::CurrentProgramId())),
                                SQLQuotedStr(QStringLiteral("0")),
                                SQLQuotedStr(GetMessageText(6233, kCommonModule)),
                                today};
    TXQuery q;
    q.Execute(QStringLiteral("INSERT INTO TBLEPOSTALOG(SUBE_KODU,TARIH,KAYITYAPANKUL,KIMDEN,KIME,KOPYA,KONU,MESAJ,DOSYALAR,"
                             "MODNO,PRGNO,GONDERIMDURUM,HATA,KAYITTARIHI) VALUES(") +
              values.join(u',') + QStringLiteral(")"));
}

} // namespace

// A value present in the registry is returned as it stands, and the built-in address serves only
// when the key or the value is missing. SendEMail asks for it only in debug mode.
QString DiagnosticSenderAddress()
{
    TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::Read);
    if (reg.OpenKeyReadOnly(QStringLiteral("Software\\Kovara\\9.0\\EPosta")) &&
        reg.ValueExists(QStringLiteral("TanilamaGonderici")))
        return reg.ReadString(QStringLiteral("TanilamaGonderici"));
    return QStringLiteral("kovara-debug@localhost");
}

// An unknown user gives an empty TMailList, not an error. The number is used as it is; SendEMail
// replaces -1 with the session's user beforehand.
TMailList GetUserMailInfo(std::int32_t UserNo)
{
    TMailList m;
    TXQuery q;
    if (q.RecSQL(QStringLiteral("Select * From KullanP ") + NoLockHint() + QStringLiteral(" Where ") + EmailSession().WhereXValue() +
                 QStringLiteral("\r\nAnd Kullanici_No = ") + QString::number(UserNo))) {
        m.ToAdr = q.FieldByName(QStringLiteral("EMAIL"))->AsString();
        m.PhoneNumber = q.FieldByName(QStringLiteral("CEPTEL"))->AsString();
        m.ToName = q.FieldByName(QStringLiteral("ISIM_SOYAD"))->AsString();
    }
    return m;
}

// Returns three texts: the recipients still allowed, the copies still allowed, and the withheld
// addresses to warn about. Outside the main product line, without a KVKKPARAM row or with
// EPOSTAIZIN not starting with 'E', the addresses come back unchanged and nothing is logged.
TKvkkIzinArr CheckCommunicationConsent(const QString& To, const QString& CC, const QString& From,
                                       const QString& Subject, const QString& Attachments)
{
    TKvkkIzinArr result = {To, CC, QString()};
    if (EmailSession().KovaraPrg() != TKovaraProgram::kpSarnit)
        return result;
    TXQuery q;
    if (!q.RecSQL(QStringLiteral("SELECT * FROM KVKKPARAM")))
        return result;
    auto firstChar = [&q](const char* name) {
        return FirstCharOrDefault(q.FieldByName(QLatin1String(name))->AsString());
    };
    if (firstChar("EPOSTAIZIN") != u'E')
        return result;
    // Has to be read before the query is closed. It governs only the warning text; withheld
    // addresses are logged either way.
    const bool warn = firstChar("EPOSTAUYARI") == u'E';
    q.Close();
    TIletisimIzinKontrol check(TKontrolTipi::tipEposta, To, CC,
                               HasCustomPrgParam(QStringLiteral("KVKK"), QStringLiteral("ILETISIM_IZNI_ZORUNLU")));
    // The check has to run before its address lists are read.
    check.GetKontrolSonuc();
    result = {check.NewAdressStr(), check.NewCCAdressStr(),
              warn ? check.GlobalInhibitedAdressList().join(u';') : QString()};
    for (const QString& address : check.InhibitedAdressList() + check.InhibitedCCAdressList())
        LogWithheld(address, From, Subject, Attachments);
    return result;
}

// Returns true only when the library reports the mail as sent. It gives false without trying when
// the application setting is not 'E', when MailTo is empty or when no main recipient is left after
// the consent check.
bool SendEMail(const QString& MailTo, const QString& MailCC, const QString& Subject, const QString& Attachments,
               const QString& Body, bool WriteToLog, bool HtmlSupport, std::int32_t UserNo, const QString& From)
{
    TBasisClass& s = EmailSession();
    if (s.EPosta_Uygulamasi() != u'E' || MailTo.isEmpty())
        return false;
    QString fromAddress = From;
    QString fromName;
    // The user's record is read only when the caller names no sender; an explicit From therefore
    // goes out without a display name.
    if (fromAddress.isEmpty()) {
        const TMailList user = GetUserMailInfo(UserNo == -1 ? s.Kovara_User() : UserNo);
        fromAddress = user.ToAdr;
        fromName = user.ToName;
        if (fromAddress.trimmed().isEmpty()) {
            if (s.KovaraDebug())
                fromAddress = DiagnosticSenderAddress();
            else
                ShowMesaj(MessageTextOrNumber(1906, kCommonModule), 2);
        }
    }
    const TKvkkIzinArr consent = CheckCommunicationConsent(MailTo, MailCC, fromAddress, Subject, Attachments);
    // Shown before the test below, so the user also learns of the withheld addresses when nobody
    // is left to write to.
    if (!consent.at(2).isEmpty())
        ShowMesaj(FormatArgs(MessageTextOrNumber(6232, kCommonModule), {QStringLiteral("e-posta"), QStringLiteral("\r\n"), consent.at(2)}), 2);
    // Copies alone are not enough: without a main recipient nothing is sent, even if allowed CC
    // addresses remain.
    if (consent.at(0).isEmpty())
        return false;
    SetScreenCursor(-11);
    // The guard restores the cursor also when CallLibrary throws because the library cannot be
    // loaded; in that case no notification is posted.
    const auto cursor = qScopeGuard([] { SetScreenCursor(crDefault); });
    const bool sent = CallLibrary(HtmlSupport, WriteToLog, fromAddress, fromName, consent.at(0), consent.at(1), Subject,
                                  Attachments, Body);
    const QString sso = QString::number(GetSSOUserId());
    if (sent)
        SendNotificationToUser(GetMessageText(6786, kCommonModule), Subject + QStringLiteral("\r\n") + consent.at(0), sso, 205);
    else
        SendNotificationToUser(GetMessageText(6787, kCommonModule),
                               Subject + QStringLiteral("\r\n") + GetMessageText(6788, kCommonModule), sso, 205);
    return sent;
}

// Does nothing unless a loaded library was left in the handle; a mail for which CallLibrary loaded
// the library itself leaves none. Afterwards the library is unloaded even if it lacks the results
// entry, and the cleared handle makes the next mail load it again.
void ShowEMailResults()
{
    QMutexLocker guard(&HandleLock());
    TModuleHandle dll = MailDLL();
    if (!dll)
        return;
    if (auto show = reinterpret_cast<kvx_mail_show_results_fn>(ResolveInModule(dll, KVX_MAIL_SHOW_RESULTS_ENTRY)))
        show();
    UnloadGenelDLL(dll);
    MailDLL() = nullptr;
}

} // namespace kvx
