#include "app/route_a.h"

#include "app/failure_text.h"
#include "app/merge_commit.h"
#include "app/replaced_parties.h"
#include "app/run_progress.h"
#include "app/run_lock.h"
#include "app/update_texts.h"
#include "app/user_list_reader.h"
#include "app/work_tables.h"
#include "core/command_switches.h"
#include "core/database_dialect.h"
#include "core/debug_log.h"
#include "core/basis_class.h"
#include "core/kovara_warning.h"
#include "core/message_texts.h"
#include "core/module_table.h"
#include "core/sql_dialect.h"
#include "core/sql_session_values.h"
#include "core/thread_contexts.h"
#include "core/ui_dll_calls.h"
#include "database/connection_params.h"
#include "database/internal_log.h"
#include "database/transaction_guard.h"
#include "database/xquery.h"
#include "platform/time_limits.h"
#include "platform/dbclient.h"
#include "platform/format_settings.h"
#include "platform/headless_mode.h"
#include "platform/read_ahead.h"
#include "platform/registry.h"
#include "platform/sqlengine/embedded_database.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDevice>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QUrl>
#include <QUuid>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <sys/statvfs.h>

namespace kvx {

namespace {


QString WorkTable()
{
    return QualifiedTableName(kCommonDatabase, WorkTableEFatCari);
}

QString PartyTable()
{
    return QualifiedTableName(kCommonDatabase, PartyTableEFatCari);
}

const TFormatSettings& RegisterDateFormat()
{
    static const TFormatSettings settings = [] {
        TFormatSettings f;
        f.DecimalSeparator = QChar();
        f.ThousandSeparator = QChar();
        f.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
        f.DateSeparator = u'-';
        f.ShortTimeFormat = QStringLiteral("hh:nn:ss");
        f.LongTimeFormat = QStringLiteral("hh:nn:ss");
        f.TimeSeparator = u':';
        return f;
    }();
    return settings;
}

// ---- Progress ------------------------------------------------------------------------

// The time of each phase, in the form the benchmark reads, under the DEBUG
// switch or with the environment variable KOVARA_PHASE_TIMES set (times
// without the statement trace that DEBUG also writes). In microseconds: a
// merge statement over a small party table takes a millisecond or two, and a
// clock in whole milliseconds would make its time per user look like it grows
// with the list.
class TPhaseClock {
public:
    explicit TPhaseClock(TRunProgress& Progress)
        : FProgress(Progress), FShown(IsDebugMode() || !qEnvironmentVariableIsEmpty("KOVARA_PHASE_TIMES"))
    {
        FClock.start();
    }
    void Done(const char* Phase)
    {
        if (FShown)
            FProgress.Note(UpdateText(8057, "aşama %1: %2 µs")
                               .arg(QLatin1String(Phase), QString::number(FClock.nsecsElapsed() / 1000)));
        FClock.restart();
    }

private:
    TRunProgress& FProgress;
    const bool FShown;
    QElapsedTimer FClock;
};

// Counts the start tags of users in the raw document as it arrives, for the
// progress line only (the load counts the users it reads itself).
class TUserTagCounter {
public:
    void Feed(QByteArrayView Data)
    {
        // A tag cut between two pieces: the carry holds the end of the piece
        // before, and only tags that begin in it are looked for there.
        if (!FCarry.isEmpty()) {
            const QByteArray joint = FCarry + Data.first(std::min(Data.size(), kTag.size())).toByteArray();
            for (qsizetype at = FindTag(joint, 0); at >= 0 && at < FCarry.size(); at = FindTag(joint, at + 1))
                CountAt(joint, at);
        }
        for (qsizetype at = FindTag(Data, 0); at >= 0; at = FindTag(Data, at + 1))
            CountAt(Data, at);
        FCarry = Data.last(std::min(Data.size(), kTag.size())).toByteArray();
    }
    std::int64_t Count() const { return FCount; }

private:
    static constexpr QByteArrayView kTag = "<User";

    // Where the next "<User" begins from From on, or -1. The list is hundreds
    // of megabytes: the C library's search for '<' runs a word at a time, and
    // most '<' of the list begin a tag, each compared in place.
    static qsizetype FindTag(QByteArrayView Text, qsizetype From)
    {
        const char* begin = Text.data();
        const char* end = begin + Text.size();
        for (const char* p = begin + From; p < end; ++p) {
            p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
            if (!p)
                return -1;
            if (end - p >= kTag.size() && std::memcmp(p, kTag.data(), static_cast<size_t>(kTag.size())) == 0)
                return p - begin;
        }
        return -1;
    }

    // A tag whose next character is not there yet is counted through the carry.
    void CountAt(QByteArrayView Text, qsizetype At)
    {
        if (At + kTag.size() >= Text.size())
            return;
        const char next = Text.at(At + kTag.size());
        if (next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\r' || next == '\n')
            ++FCount;
    }

    QByteArray FCarry;
    std::int64_t FCount = 0;
};

// The downloaded document, not read yet.
struct TDownloadedList {
    std::unique_ptr<QTemporaryFile> File;
    std::int64_t UserTags = 0;
};

TDownloadedList FetchUserList(TPhaseClock& Clock, TRunProgress& Progress)
{
    const TUserListSettings settings = ReadUserListSettings();
    const QUrl url = UserListUrl(settings.BaseAddress, NewBracedGuidText());
    TDownloadedList list;
    list.File = std::make_unique<QTemporaryFile>();
    errno = 0;
    if (!list.File->open()) {
        const int error = errno;
        throw EListStoreError(UpdateText(8031, "Liste için %1 klasöründe geçici dosya oluşturulamadı: %2")
                                  .arg(QDir::toNativeSeparators(QDir::tempPath()), list.File->errorString()),
                              error, QDir::tempPath());
    }
    Progress.Phase(UpdateText(8050, "liste indiriliyor..."));
    TUserTagCounter tags;
    DownloadUserList(url, settings.TimeoutSeconds, *list.File, settings.SizeLimitMB * 1024 * 1024,
                     [&](QByteArrayView data) { tags.Feed(data); });
    errno = 0;
    if (!list.File->flush())
        throw ListStoreError(*list.File, errno);
    errno = 0;
    if (!list.File->seek(0)) {
        const int error = errno;
        throw EListStoreError(UpdateText(8032, "Kaydedilen liste yeniden okunamadı: %1").arg(list.File->errorString()),
                              error, QDir::tempPath());
    }
    list.UserTags = tags.Count();
    Clock.Done("download");
    return list;
}

TRouteAStatementHook& StatementHook()
{
    static TRouteAStatementHook hook;
    return hook;
}

void Announce(const QString& SQL)
{
    if (const TRouteAStatementHook& hook = StatementHook())
        hook(SQL);
}

// Every statement of the route's own query goes through here.
void Send(TXQuery& Query, const QString& SQL)
{
    Announce(SQL);
    ExecuteExact(Query, SQL);
}

// Runs Write, which sends work rows of the list's users; when it fails,
// Users() gives the first and last user (counted from 1) whose rows it may
// not have written: the message names them, and the trace gets Trace (the
// statement) with the cause.
template <class F, class U>
void WriteWorkRows(TDBConnection& Connection, const QString& Trace, F&& Write, U&& Users)
{
    try {
        try {
            Write();
        } catch (const EDBClientError& e) {
            RaiseADOErrors(e, Connection.Dialect());
        }
    } catch (const EUserListValueError&) {
        throw;   // the list's own fault, raised while its rows were read: it names its user
    } catch (const EUserListFormatError&) {
        throw;
    } catch (Exception& e) {
        WriteDebugLog(QStringLiteral("efatcari"), Trace + QStringLiteral("\n") + e.Message());
        const auto [first, last] = Users();
        e.SetMessage(UpdateText(8041, "Listenin %1. ile %2. kullanıcıları çalışma tablosuna yazılamadı: %3")
                         .arg(UpdateCount(first), UpdateCount(last), e.Message()));
        throw;
    }
}

// Runs the batch and empties it. The batch holds a thousand users' values: a
// failure's message names the users, and the statement goes to the trace only.
// Batches go to the route's connection directly: the query object's checks of
// a statement's text would read every one of those values again.
void ExecuteBatch(TDBConnection& Connection, TWorkRowBatch& Batch, std::int64_t FirstUser, std::int64_t LastUser)
{
    const QString& sql = Batch.Text();
    Announce(sql);
    WriteWorkRows(Connection, sql, [&] { Connection.Execute(sql); }, [&] { return std::pair(FirstUser, LastUser); });
    Batch.Clear();
}

} // namespace

TRouteAStatementHook SetRouteAStatementHookForTests(TRouteAStatementHook Hook)
{
    std::swap(StatementHook(), Hook);
    return Hook;
}

// ---- Settings ------------------------------------------------------------------------

namespace {

// An integer of the route's settings key, kept in Value when it is there and
// not below Lowest.
void ReadIntegerSetting(TRegistry& Registry, const QString& Name, int Lowest, int& Value)
{
    if (!Registry.ValueExists(Name))
        return;
    const int v = Registry.ReadInteger(Name);
    if (v >= Lowest)
        Value = v;
}

} // namespace

TUserListSettings ReadUserListSettings()
{
    TUserListSettings s;
    TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::Read);
    if (!reg.OpenKeyReadOnly(UserListSettingsKey))
        return s;
    s.BaseAddress = reg.ReadString(UserListAddressValue).trimmed();
    ReadIntegerSetting(reg, UserListTimeoutValue, 1, s.TimeoutSeconds);
    s.TimeoutSeconds = BoundedTimeoutSeconds(s.TimeoutSeconds);
    int sizeLimit = static_cast<int>(s.SizeLimitMB);
    ReadIntegerSetting(reg, UserListSizeLimitValue, 1, sizeLimit);
    s.SizeLimitMB = sizeLimit;
    return s;
}

QUrl UserListUrl(const QString& BaseAddress, const QString& GuidText)
{
    QString base = BaseAddress.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    if (base.isEmpty())
        throw EUserListDownloadError(
            UpdateText(8025, "Liste adresi ayarlanmamış (makine kayıt anahtarı %1, değer %2).")
                .arg(UserListSettingsKey, UserListAddressValue));
    const QUrl baseUrl(base, QUrl::StrictMode);
    const QString scheme = baseUrl.scheme().toLower();
    if (!baseUrl.isValid() || (scheme != u"http" && scheme != u"https") || baseUrl.host().isEmpty()
        || baseUrl.hasQuery() || baseUrl.hasFragment())
        throw EUserListDownloadError(
            UpdateText(8026, "Liste adresi \"%1\" bir sunucunun http ya da https adresi değil (makine kayıt anahtarı "
                             "%2, değer %3).")
                .arg(BaseAddress, UserListSettingsKey, UserListAddressValue));
    // The GUID goes into the query with its braces as they are.
    return QUrl::fromEncoded((base + UserListPath + GuidText).toUtf8(), QUrl::TolerantMode);
}

QString NewBracedGuidText()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

namespace {

// The folder of Target's file; empty for another device.
QString StoreFolder(const QIODevice& Target)
{
    const auto* file = qobject_cast<const QFileDevice*>(&Target);
    return file ? QFileInfo(file->fileName()).absolutePath() : QString();
}

bool NoSpaceLeft(const QString& Where, int Errno)
{
    if (Errno == ENOSPC || Errno == EDQUOT)
        return true;
    if (Where.isEmpty())
        return false;
    // Qt does not always keep the system's reason of a buffered write.
    struct statvfs fs{};
    return ::statvfs(QFile::encodeName(Where).constData(), &fs) == 0
           && static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize < 1024 * 1024;
}

} // namespace

EListStoreError ListStoreError(const QIODevice& Target, int Errno)
{
    const QString where = StoreFolder(Target);
    return EListStoreError(ListStoreFailure(Target, Errno), NoSpaceLeft(where, Errno) ? ENOSPC : Errno, where);
}

QString ListStoreFailure(const QIODevice& Target, int Errno)
{
    const auto* file = qobject_cast<const QFileDevice*>(&Target);
    const QString where = StoreFolder(Target);
    const bool full = NoSpaceLeft(where, Errno);
    if (full && !where.isEmpty())
        return UpdateText(8027, "%1 klasöründe liste için yer kalmadı; orada yer açın ya da TMPDIR ortam "
                                "değişkeninde yeri olan bir klasör gösterin.")
            .arg(QDir::toNativeSeparators(where));
    if (full)
        return UpdateText(8028, "Liste için diskte yer kalmadı.");
    if (file)
        return UpdateText(8029, "Liste %1 dosyasına yazılamadı: %2")
            .arg(QDir::toNativeSeparators(file->fileName()), Target.errorString());
    return UpdateText(8030, "Liste yazılamadı: %1").arg(Target.errorString());
}

void DownloadUserList(const QUrl& Url, int TimeoutSeconds, QIODevice& Target, std::int64_t MaxBytes,
                      const std::function<void(QByteArrayView)>& OnData)
{
    // Qt stops reading from the socket while this much is waiting: the
    // answer is never held in memory faster than it is written out.
    constexpr qint64 kReadBuffer = 256 * 1024;
    QNetworkAccessManager manager;
    QNetworkRequest request(Url);
    request.setTransferTimeout(TimeoutMilliseconds(TimeoutSeconds));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    reply->setReadBufferSize(kReadBuffer);
    std::optional<EListStoreError> writeError;
    bool tooLarge = false;
    std::int64_t received = 0;
    auto abandonWhenTooLarge = [&](std::int64_t size) {
        if (size > MaxBytes && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    };
    auto drain = [&] {
        // An aborted or timed-out reply is closed: reading it would only make
        // Qt complain on standard error.
        while (reply->isOpen() && !writeError && !tooLarge && reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(kReadBuffer);
            if (chunk.isEmpty())
                break;
            received += chunk.size();
            abandonWhenTooLarge(received);
            if (tooLarge)
                break;
            if (OnData)
                OnData(chunk);
            errno = 0;
            if (Target.write(chunk) != chunk.size()) {
                writeError = ListStoreError(Target, errno);
                reply->abort();
            }
        }
    };
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            abandonWhenTooLarge(length.toLongLong());
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, drain);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    drain();

    const QString address = Url.adjusted(QUrl::RemoveQuery).toDisplayString();
    if (tooLarge)
        throw EUserListDownloadError(
            UpdateText(8024, "Liste %1 MB sınırından büyük (makine kayıt anahtarı %2, değer %3); %4 adresinden "
                             "indirme bırakıldı.")
                .arg(UpdateCount(MaxBytes / (1024 * 1024)), UserListSettingsKey, UserListSizeLimitValue, address));
    if (writeError)
        throw *writeError;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && (status < 200 || status > 299)) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        throw EUserListDownloadError(UpdateText(8022, "Sunucu %1 adresine HTTP %2 yanıtı verdi.")
                                         .arg(address, QString::number(status) + (reason.isEmpty() ? QString()
                                                                                                    : u' ' + reason)));
    }
    if (reply->error() == QNetworkReply::OperationCanceledError)
        throw EUserListDownloadError(
            UpdateText(8021, "%1 adresinden indirme zaman aşımına uğradı (%2 saniye veri gelmedi).")
                .arg(address, UpdateCount(TimeoutSeconds)));
    if (reply->error() != QNetworkReply::NoError)
        throw EUserListDownloadError(UpdateText(8020, "%1 adresinden indirme başarısız oldu: %2")
                                         .arg(address, reply->errorString()));
    if (status == 0)
        throw EUserListDownloadError(UpdateText(8023, "%1 adresinden HTTP yanıtı gelmedi.").arg(address));
}

// ---- Work rows and batches ---------------------------------------------------------------

TDateTime RegisterTimeDate(const QString& RegisterTime)
{
    const qsizetype t = RegisterTime.indexOf(u'T');
    return StrToDate(t < 0 ? RegisterTime : RegisterTime.left(t), RegisterDateFormat());
}

namespace {

// What the list gives is cut to these lengths before it is trimmed.
constexpr qsizetype kIdentifierCut = 155;
constexpr qsizetype kTextCut = 200;
// Type and RegisterTime are kept up to this length: enough to check them
// against any column, and no more of a runaway element.
constexpr qsizetype kCheckedKeep = 4096;

// "1,234": the position as a person counts.
QString Position(std::int64_t Index)
{
    return UpdateCount(Index + 1);
}

// A value as a message quotes it: no more than the start of a long one.
QString Quoted(const QString& Value, bool Cut)
{
    constexpr qsizetype kShown = 40;
    if (Value.size() > kShown || Cut)
        return u'\'' + Value.left(kShown) + QStringLiteral("…'");
    return u'\'' + Value + u'\'';
}

[[noreturn]] void RaiseValueError(std::int64_t Index, int Field, const QString& What)
{
    throw EUserListValueError(UpdateText(8037, "%1. kullanıcı: %2 %3")
                                  .arg(Position(Index), QString::fromUtf16(TListUser::FieldName(Field)), What));
}

QString NotADate(const QString& Quoted)
{
    return UpdateText(8040, "%1 bir tarih değil").arg(Quoted);
}

QString TextOf(std::string_view Utf8)
{
    return QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size()));
}

// The code point of the UTF-8 character at Utf8[At] and its size in bytes.
// The list reader's values are valid UTF-8.
char32_t CodePointAt(std::string_view Utf8, size_t At, int& Size)
{
    const auto* s = reinterpret_cast<const unsigned char*>(Utf8.data()) + At;
    const size_t left = Utf8.size() - At;
    if (s[0] < 0x80 || left < 2) {
        Size = 1;
        return s[0];
    }
    if (s[0] < 0xE0) {
        Size = 2;
        return (s[0] & 0x1Fu) << 6 | (s[1] & 0x3Fu);
    }
    if (s[0] < 0xF0 || left < 4) {
        Size = std::min<int>(3, static_cast<int>(left));
        return left < 3 ? s[0] : ((s[0] & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu));
    }
    Size = 4;
    return (s[0] & 0x07u) << 18 | (s[1] & 0x3Fu) << 12 | (s[2] & 0x3Fu) << 6 | (s[3] & 0x3Fu);
}

// UTF-16 units of UTF-8 text: what column lengths count.
qsizetype UnitsOf(std::string_view Utf8)
{
    qsizetype units = 0;
    for (const char c : Utf8) {
        const auto b = static_cast<unsigned char>(c);
        units += (b & 0xC0) != 0x80 ? (b >= 0xF0 ? 2 : 1) : 0;
    }
    return units;
}

// The first Units UTF-16 units of the text, never half a character.
std::string_view LeftUnits(std::string_view Utf8, qsizetype Units)
{
    if (static_cast<qsizetype>(Utf8.size()) <= Units)
        return Utf8;
    size_t at = 0;
    for (qsizetype units = 0; at < Utf8.size();) {
        int size = 1;
        const char32_t c = CodePointAt(Utf8, at, size);
        units += c > 0xFFFF ? 2 : 1;
        if (units > Units)
            break;
        at += static_cast<size_t>(size);
    }
    return Utf8.substr(0, at);
}

// The text without the white space (as Qt counts it) at either end.
std::string_view Trimmed(std::string_view Utf8)
{
    int size = 1;
    while (!Utf8.empty() && QChar::isSpace(CodePointAt(Utf8, 0, size)))
        Utf8.remove_prefix(static_cast<size_t>(size));
    while (!Utf8.empty()) {
        size_t last = Utf8.size() - 1;
        while (last > 0 && (static_cast<unsigned char>(Utf8[last]) & 0xC0) == 0x80)
            --last;
        if (!QChar::isSpace(CodePointAt(Utf8, last, size)))
            break;
        Utf8 = Utf8.substr(0, last);
    }
    return Utf8;
}

void CheckLength(std::string_view Value, bool Cut, int Column, std::int64_t Index, int Field)
{
    if (Cut || UnitsOf(Value) > Column)
        RaiseValueError(Index, Field,
                        UpdateText(8039, "%1 sütununa sığmıyor (en çok %2 karakter)")
                            .arg(Quoted(TextOf(Value), Cut), UpdateCount(Column)));
}

} // namespace

void TWorkRowBuilder::SetReaderLimits(TUserListReader& Reader)
{
    Reader.SetValueLimit(TListUser::fIdentifier, kIdentifierCut);
    Reader.SetValueLimit(TListUser::fAlias, kTextCut);
    Reader.SetValueLimit(TListUser::fTitle, kTextCut);
    Reader.SetValueLimit(TListUser::fType, kCheckedKeep);
    Reader.SetValueLimit(TListUser::fRegisterTime, kCheckedKeep);
}

const TWorkRowBuilder::TDate& TWorkRowBuilder::DateOf(std::string_view RegisterTime, bool Cut, std::int64_t Index)
{
    const size_t t = RegisterTime.find('T');
    if (t == std::string_view::npos && Cut)
        RaiseValueError(Index, TListUser::fRegisterTime, NotADate(Quoted(TextOf(RegisterTime), true)));
    FKey.assign(RegisterTime.substr(0, t));
    if (const auto cached = FDates.find(FKey); cached != FDates.end())
        return cached->second;
    TDate date;
    try {
        date.Text = DateToDBText(RegisterTimeDate(TextOf(FKey)));
    } catch (const EConvertError&) {
        RaiseValueError(Index, TListUser::fRegisterTime, NotADate(Quoted(TextOf(RegisterTime), Cut)));
    }
    date.Quoted = SQLQuotedStr(date.Text);
    date.Utf8 = date.Text.toStdString();
    if (FDates.size() >= 20000)
        FDates.clear();
    return FDates.emplace(FKey, std::move(date)).first->second;
}

TWorkRowValues TWorkRowBuilder::BuildValues(const TListUser& User, std::int64_t Index)
{
    for (int f = 0; f < TListUser::FieldCount; ++f)
        if (!User.Present[static_cast<size_t>(f)])
            throw EUserListValueError(UpdateText(8042, "%1. kullanıcının %2 öğesi yok")
                                          .arg(Position(Index), QString::fromUtf16(TListUser::FieldName(f))));
    const auto value = [&](int f) { return std::string_view(User.Values[static_cast<size_t>(f)]); };
    TWorkRowValues row;
    row.Identifier = Trimmed(LeftUnits(value(TListUser::fIdentifier), kIdentifierCut));
    row.Alias = Trimmed(LeftUnits(value(TListUser::fAlias), kTextCut));
    row.Title = Trimmed(LeftUnits(value(TListUser::fTitle), kTextCut));
    row.EfatType = value(TListUser::fType);
    // The cut values are checked too: a work table of another layout may
    // have narrower columns.
    // A party is found by its identifier and alias: without them it is no
    // party at all.
    if (row.Identifier.empty())
        RaiseValueError(Index, TListUser::fIdentifier, UpdateText(8038, "boş"));
    if (row.Alias.empty())
        RaiseValueError(Index, TListUser::fAlias, UpdateText(8038, "boş"));
    CheckLength(row.Identifier, false, FSizes.Identifier, Index, TListUser::fIdentifier);
    CheckLength(row.Alias, false, FSizes.Alias, Index, TListUser::fAlias);
    CheckLength(row.Title, false, FSizes.Title, Index, TListUser::fTitle);
    CheckLength(row.EfatType, User.Cut[TListUser::fType], FSizes.EfatType, Index, TListUser::fType);
    row.Date = DateOf(value(TListUser::fRegisterTime), User.Cut[TListUser::fRegisterTime], Index).Utf8;
    return row;
}

TWorkRow TWorkRowBuilder::Build(const TListUser& User, std::int64_t Index)
{
    const TWorkRowValues values = BuildValues(User, Index);
    const TDate& date = FDates.at(FKey);   // the one BuildValues found last
    TWorkRow row;
    row.Identifier = TextOf(values.Identifier);
    row.Alias = TextOf(values.Alias);
    row.Title = TextOf(values.Title);
    row.EfatType = TextOf(values.EfatType);
    row.DateText = date.Quoted;
    row.Date = date.Text;
    return row;
}

QString WorkRowInsertHeadSQL()
{
    if (CurrentDialect().InsertsNameTheirColumns())
        return QStringLiteral("INSERT INTO ") + WorkTable() + QStringLiteral(" (IDENTIFIER,ALIAS,TITLE,EFATTYPE,TARIH,PROFILEID, AKTIF)");
    return QStringLiteral("INSERT INTO ") + WorkTable();
}

namespace {

void AppendQuoted(QString& Out, const QString& Text)
{
    Out += u'\'';
    Out += DoubleSingleQuotes(Text);
    Out += u'\'';
}

// Appends the row's SELECT line; Source is the dialect's source of constant
// rows (FROM DUAL on Oracle, none on SQL Server).
void AppendWorkRowSelect(QString& Out, const TWorkRow& Row, const QString& Source)
{
    Out += QLatin1String("SELECT ");
    AppendQuoted(Out, Row.Identifier);
    Out += u',';
    AppendQuoted(Out, Row.Alias);
    Out += u',';
    AppendQuoted(Out, Row.Title);
    Out += u',';
    AppendQuoted(Out, Row.EfatType);
    Out += u',';
    Out += Row.DateText;
    if (Source.isEmpty()) {
        Out += QLatin1String(",0,'E'");
    } else {
        Out += QLatin1String(",0 , 'E'");
        Out += Source;
    }
}

} // namespace

QString WorkRowSelectSQL(const TWorkRow& Row)
{
    QString line;
    AppendWorkRowSelect(line, Row, CurrentDialect().ConstantSelectSource());
    return line;
}

void AppendWorkRowSql(QStringList& Batch, const TWorkRow& Row)
{
    if (Batch.isEmpty())
        Batch << WorkRowInsertHeadSQL();
    if (Batch.size() > 1)
        Batch << QStringLiteral("UNION ALL");
    Batch << WorkRowSelectSQL(Row);
}

TWorkRowBatch::TWorkRowBatch() : FHead(WorkRowInsertHeadSQL()), FSource(CurrentDialect().ConstantSelectSource()) {}

void TWorkRowBatch::Append(const TWorkRow& Row)
{
    if (FRows == 0)
        FText += FHead;
    else
        FText += SqlLineBreak + QLatin1String("UNION ALL");
    FText += SqlLineBreak;
    AppendWorkRowSelect(FText, Row, FSource);
    ++FRows;
}

void TWorkRowBatch::Clear()
{
    // Keeps the text's memory for the next batch.
    FText.truncate(0);
    FRows = 0;
}

QStringList PartyMergeSQL()
{
    const QString w = WorkTable();
    const QString p = PartyTable();
    const QString passive = SQLQuotedStr(QStringLiteral("H"));
    return {
        QStringLiteral("UPDATE ") + w + QStringLiteral(" SET PROFILEID = 1 WHERE IDENTIFIER IN (SELECT DISTINCT "
                                                       "IDENTIFIER FROM ")
            + p + QStringLiteral(" WHERE PROFILEID=1)"),
        QStringLiteral("UPDATE ") + w + QStringLiteral(" SET AKTIF = ") + passive
            + QStringLiteral(" WHERE IDENTIFIER IN (SELECT DISTINCT IDENTIFIER FROM ") + p
            + QStringLiteral(" WHERE AKTIF = ") + passive + u')',
        QStringLiteral("DELETE FROM ") + p + QStringLiteral(" WHERE IDENTIFIER NOT IN (SELECT DISTINCT IDENTIFIER FROM ")
            + w + u')',
        EmptyReplacedPartiesSQL(),
        NoteChangedPartiesSQL(w, p),
        DeleteChangedPartiesSQL(p),
        QStringList{QStringLiteral("INSERT INTO ") + p + QStringLiteral(" (IDENTIFIER, ALIAS,TITLE,EFATTYPE,TARIH,PROFILEID,AKTIF)"),
                    QStringLiteral("SELECT IDENTIFIER, ALIAS,TITLE,EFATTYPE,TARIH,PROFILEID,AKTIF FROM ") + w
                        + QStringLiteral(" WHERE IDENTIFIER NOT IN (SELECT IDENTIFIER FROM ") + p + u')'}
            .join(SqlLineBreak),
        RestoreUserColumnsSQL(p),
    };
}

const QStringList& PartyMergeSteps()
{
    const TMergeStepTexts& t = MergeStepTexts();
    static const QStringList steps = {t.Profile,     t.Passive,       t.Vanished, t.ClearReplaced,
                                      t.NoteChanged, t.DeleteChanged, t.Insert,   t.RestoreColumns};
    return steps;
}

// ---- The removal guard ------------------------------------------------------------------

TPartyRemovalLimits ReadPartyRemovalLimits()
{
    TPartyRemovalLimits limits;
    TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::Read);
    if (!reg.OpenKeyReadOnly(UserListSettingsKey))
        return limits;
    ReadIntegerSetting(reg, RemovalSharePercentValue, 0, limits.SharePercent);
    ReadIntegerSetting(reg, LargeRemovalSharePercentValue, 0, limits.LargeSharePercent);
    ReadIntegerSetting(reg, LargeRemovalCountValue, 0, limits.LargeCount);
    return limits;
}

QString PartyRemovalRefusal(std::int64_t Removed, std::int64_t Parties, const TPartyRemovalLimits& Limits)
{
    if (Removed <= 0 || Parties <= 0)
        return QString();
    // Shares compared in whole numbers: Removed / Parties > Percent / 100.
    auto above = [&](int percent) { return percent < 100 && Removed * 100 > Parties * percent; };
    const QString what = UpdateText(8033, "Liste, kayıtlı %2 cariden %1 tanesini (%3) silecekti: "
                                          "kimlikleri artık listede yok. Hiçbir şey değiştirilmedi.")
                             .arg(UpdateCount(Removed), UpdateCount(Parties),
                                  UpdatePercent(100.0 * static_cast<double>(Removed) / static_cast<double>(Parties)))
                         + u'\n';
    if (above(Limits.SharePercent))
        return what
               + UpdateText(8034, "Bir güncelleme carilerin en çok %1 kadarını silebilir (makine kayıt anahtarı %2, "
                                  "değer %3; 100 bu sınırı kaldırır).")
                     .arg(UpdatePercent(Limits.SharePercent, 0),
                          UserListSettingsKey, RemovalSharePercentValue);
    if (above(Limits.LargeSharePercent) && Removed > Limits.LargeCount)
        return what
               + UpdateText(8035, "Bir güncelleme carilerin %1 kadarından fazlasını ancak en çok %2 cari olduğunda "
                                  "silebilir (makine kayıt anahtarı %3, değerler %4 ve %5; 100 bu sınırı kaldırır).")
                     .arg(UpdatePercent(Limits.LargeSharePercent, 0),
                          UpdateCount(Limits.LargeCount), UserListSettingsKey, LargeRemovalSharePercentValue,
                          LargeRemovalCountValue);
    return QString();
}

// ---- Texts and log ---------------------------------------------------------------------

void WriteDetailLog(const QString& Message)
{
    WriteInternalLog(PartyTableEFatCari, QStringLiteral(" DetayLog | ") + Message);
}

namespace {
QString SessionUserName()
{
    TBasisClass* session = CurrentBasisClass();
    return session ? session->Kovara_User_Name() : QString();
}
} // namespace

QString RouteAStartLogText()
{
    return SessionUserName() + QStringLiteral(" kullanıcısı tarafından Online Efatura Güncelleme işlemi başlatıldı.");
}

QString RouteAEndLogText()
{
    return SessionUserName() + QStringLiteral(" kullanıcısı tarafından Online Efatura Güncelleme işlemi bitirildi.");
}

// ---- The route ---------------------------------------------------------------------------

namespace {

// The columns of the work table, probed without reading its rows; a table of
// an older layout (no column AKTIF) is dropped and created again first, and
// the table of replaced parties is made when it is not there yet.
TWorkColumnSizes PrepareWorkTable(TXQuery& Query)
{
    const QString probe = SelectEFatWorkTableSQL() + QStringLiteral(" WHERE 1=0");
    auto sizeOf = [&](const QString& column, int layout) {
        const TXField* f = Query.FindField(column);
        return f && f->Size() > 0 ? f->Size() : layout;
    };
    TWorkColumnSizes sizes;
    try {
        EnsureReplacedPartiesTable();
        Query.Close();
        Announce(probe);
        Query.SetSQL(QStringList{probe});
        Query.Open();
        if (!Query.FindField(QStringLiteral("AKTIF"))) {
            Query.Close();
            Send(Query, DropEFatWorkTableSQL());
            EnsureWorkTable(WorkTableEFatCari);
            Query.SetSQL(QStringList{probe});
            Query.Open();
        }
        sizes.Identifier = sizeOf(QStringLiteral("IDENTIFIER"), sizes.Identifier);
        sizes.Alias = sizeOf(QStringLiteral("ALIAS"), sizes.Alias);
        sizes.Title = sizeOf(QStringLiteral("TITLE"), sizes.Title);
        sizes.EfatType = sizeOf(QStringLiteral("EFATTYPE"), sizes.EfatType);
    } catch (...) {
        Query.Close();
        throw;
    }
    Query.Close();
    return sizes;
}

// The work rows as INSERT statements of a thousand users each (the first
// carries one), as every server takes them. Users counts the users read.
void LoadWorkRowsByStatements(TDBConnection& Connection, TUserListReader& Reader, TListUser& First,
                              TWorkRowBuilder& Rows, std::int64_t UserTags, TRunProgress& Progress, std::int64_t& Users)
{
    TWorkRowBatch batch;
    std::int64_t batchStart = 0;
    std::int64_t& i = Users;
    TListUser& user = First;
    do {
        batch.Append(Rows.Build(user, i));
        if (i % WorkRowBatchSize == 0) {
            ExecuteBatch(Connection, batch, batchStart + 1, i + 1);
            batchStart = i + 1;
            Progress.Count(i + 1, std::max(UserTags, i + 1));
        }
        ++i;
    } while (Reader.Next(user));
    if (!batch.IsEmpty())
        ExecuteBatch(Connection, batch, batchStart + 1, i);
}

// Work rows of a stretch of the list, their values' bytes in one buffer.
struct TWorkRowChunk {
    struct TRow {
        std::array<std::uint32_t, 5> At, Size;   // identifier, alias, title, type, date
    };
    std::string Bytes;
    std::vector<TRow> Rows;

    void Append(const TWorkRowValues& Values)
    {
        TRow row;
        const std::string_view values[] = {Values.Identifier, Values.Alias, Values.Title, Values.EfatType, Values.Date};
        for (size_t k = 0; k < 5; ++k) {
            row.At[k] = static_cast<std::uint32_t>(Bytes.size());
            row.Size[k] = static_cast<std::uint32_t>(values[k].size());
            Bytes.append(values[k]);
        }
        Rows.push_back(row);
    }
    TLoadValue Value(const TRow& Row, size_t K) const { return TLoadValue::Text(Bytes.data() + Row.At[K], Row.Size[K]); }
};

// The list's users read and made into work rows on a thread of their own,
// ahead of the load that writes them: parsing the document costs about as
// much as writing the rows, so on two cores the two halves overlap. A
// failure of the reader or of a user's values reaches the taker after the
// rows before it, as it does without the thread.
class TWorkRowsReadAhead {
public:
    TWorkRowsReadAhead(TUserListReader& Reader, TWorkRowBuilder& Rows, std::int64_t FirstIndex,
                       const TUpdateTextsForThreads& Texts)
        : FReader(Reader), FRows(Rows), FIndex(FirstIndex),
          FAhead(kChunksAhead, [this](std::vector<TWorkRowChunk>& chunk) { return Fill(chunk); },
                 [&Texts] { Texts.UseOnThisThread(); })
    {
    }

    // The next row's values, valid until the next call; false after the
    // last. Raises what the reading raised.
    bool Next(std::vector<TLoadValue>& Values)
    {
        while (FChunk.Items.empty() || FAt == FChunk.Items.front().Rows.size()) {
            if (FChunk.Error)
                std::rethrow_exception(FChunk.Error);
            if (FChunk.Last)
                return false;
            FChunk = FAhead.Take();
            FAt = 0;
        }
        const TWorkRowChunk& chunk = FChunk.Items.front();
        const TWorkRowChunk::TRow& row = chunk.Rows[FAt++];
        Values.resize(7);
        for (size_t k = 0; k < 5; ++k)
            Values[k] = chunk.Value(row, k);
        return true;
    }

private:
    static constexpr size_t kRowsPerChunk = 1024;
    // The load stops taking rows while it sorts a run of about a hundred
    // chunks: this many (a few MB) keep the reading going meanwhile.
    static constexpr size_t kChunksAhead = 32;

    // On the reading thread: one chunk of rows.
    bool Fill(std::vector<TWorkRowChunk>& Chunk)
    {
        TWorkRowChunk& rows = Chunk.emplace_back();
        rows.Rows.reserve(kRowsPerChunk);
        rows.Bytes.reserve(kRowsPerChunk * 128);
        while (rows.Rows.size() < kRowsPerChunk) {
            if (!FReader.Next(FUser))
                return false;
            rows.Append(FRows.BuildValues(FUser, FIndex++));
        }
        return true;
    }

    TUserListReader& FReader;
    TWorkRowBuilder& FRows;   // the reading thread's once it runs
    std::int64_t FIndex;      // of the next user read
    TListUser FUser;
    TReadAhead<TWorkRowChunk>::TChunk FChunk;   // the taker's
    size_t FAt = 0;
    TReadAhead<TWorkRowChunk> FAhead;   // last: its thread starts once everything it reads exists
};

// The work rows through the embedded database's bulk road: no statement text
// is written and parsed again, the values go from the list's bytes to the
// statement as they are, and the list is read on a second thread while the
// rows are converted and sorted into the work table's key order. The values are the ones the statements carry, empty texts as
// empty texts. False, with nothing read, when the connection or the table
// takes its rows through statements only.
bool LoadWorkRowsInBulk(TDBConnection& Connection, TUserListReader& Reader, TListUser& First, TWorkRowBuilder& Rows,
                        std::int64_t UserTags, TRunProgress& Progress, std::int64_t& Users)
{
    if (!Connection.IsEmbedded())
        return false;
    static const QStringList columns = {QStringLiteral("IDENTIFIER"), QStringLiteral("ALIAS"), QStringLiteral("TITLE"),
                                        QStringLiteral("EFATTYPE"),   QStringLiteral("TARIH"), QStringLiteral("PROFILEID"),
                                        QStringLiteral("AKTIF")};
    qint64 loaded = 0;
    TTextLoadOptions options;
    options.EmptyIsNull = false;
    options.Loaded = &loaded;
    options.StoreInKeyOrder = true;
    // The first user is made into its row here (nothing more is read when
    // the table refuses the load); the rest are read on one more thread,
    // made at the second user, whose failures speak the session's language
    // through texts read here.
    const TUpdateTextsForThreads texts(8030, 8064);
    std::optional<TWorkRowsReadAhead> ahead;
    std::string firstRow;
    const auto next = [&](std::vector<TLoadValue>& values) {
        if (Users == 0) {
            const TWorkRowValues row = Rows.BuildValues(First, 0);
            values.resize(7);
            std::size_t at = 0;
            const std::string_view texts[] = {row.Identifier, row.Alias, row.Title, row.EfatType, row.Date};
            firstRow.clear();
            for (const std::string_view t : texts)
                firstRow.append(t);
            for (size_t k = 0; k < 5; ++k) {
                values[k] = TLoadValue::Text(firstRow.data() + at, static_cast<qsizetype>(texts[k].size()));
                at += texts[k].size();
            }
        } else {
            if (!ahead)
                ahead.emplace(Reader, Rows, Users, texts);
            if (!ahead->Next(values))
                return false;
        }
        values[5] = TLoadValue::Text("0", 1);
        values[6] = TLoadValue::Text("E", 1);
        if (Users++ % WorkRowBatchSize == 0)
            Progress.Count(Users, std::max(UserTags, Users));
        return true;
    };
    qint64 result = -1;
    // The rows go in in the order of the work table's key; a failure is the
    // user after the ones before it in the list's order.
    WriteWorkRows(
        Connection, QStringLiteral("the bulk load of ") + WorkTable(),
        [&] { result = EmbeddedLoadTextRows(Connection, WorkTable(), columns, static_cast<int>(columns.size()), next, options); },
        [&] { return std::pair<std::int64_t, std::int64_t>(loaded + 1, loaded + 1); });
    return result >= 0;
}

// The dedup and every merge statement look the work rows up by identifier
// and alias. On the embedded database an index serves them all, made on the
// empty table: the bulk road stores the rows in its order (sorted while the
// list is read), so the index is written from left to right and every read
// through it finds the rows side by side, whatever the list's order: it
// needs no more columns than the key, and the run's log and commit carry a
// smaller index. Servers join the work table by plans of their own.
QString WorkKeyIndexName()
{
    return QStringLiteral("IX_") + WorkTableEFatCari + QStringLiteral("_KEY");
}

QString DropWorkKeyIndexSQL()
{
    return QStringLiteral("DROP INDEX IF EXISTS ") + WorkKeyIndexName() + QStringLiteral(" ON ") + WorkTable();
}

QString CreateWorkKeyIndexSQL()
{
    return QStringLiteral("CREATE INDEX ") + WorkKeyIndexName() + QStringLiteral(" ON ") + WorkTable()
           + QStringLiteral(" (IDENTIFIER, ALIAS)");
}

// The list's first user is read already (a list without users changes
// nothing and takes no lock); the rest is read while it is loaded. Saved
// becomes true once the merge is committed: what fails after that fails an
// update that was saved.
void LoadAndMerge(TUserListReader& Reader, TListUser& First, std::int64_t UserTags, TPhaseClock& Clock,
                  TRunProgress& Progress, TRouteASummary& Summary, bool& Saved)
{
    TXQuery query;
    TDBConnection& connection = QueryConnection(query);
    TEmbeddedPageAccess pages(connection);
    TWorkTablesHold lock(connection, {WorkTableEFatCari}, TWorkTablesHold::TWriters::ThisConnection);
    const TWorkColumnSizes sizes = PrepareWorkTable(query);
    TTransactionGuard transaction(connection);
    if (connection.IsEmbedded()) {
        Send(query, DropWorkKeyIndexSQL());
        Send(query, QStringLiteral("DELETE FROM ") + WorkTable());
        Send(query, CreateWorkKeyIndexSQL());
    } else {
        Send(query, QStringLiteral("DELETE FROM ") + WorkTable());
    }

    Progress.Phase(UpdateText(8051, "kullanıcılar yükleniyor..."));
    std::int64_t i = 0;
    {
        // The rows' builder goes once the list is in: the merge needs its memory more.
        TWorkRowBuilder rows(sizes);
        if (!LoadWorkRowsInBulk(connection, Reader, First, rows, UserTags, Progress, i))
            LoadWorkRowsByStatements(connection, Reader, First, rows, UserTags, Progress, i);
        Summary.UsersRead = i;
    }

    {
        Progress.Count(i, i);
        Clock.Done("load");

        Progress.Phase(UpdateText(8052, "yinelenen satırlar ayıklanıyor..."));
        if (const QString dedup = WorkTableDedupSQL(); !dedup.isEmpty())
            Send(query, dedup);
        Summary.WorkRows = CountRows(query, QStringLiteral("SELECT COUNT(*) FROM ") + WorkTable());
        Clock.Done("dedup");

        Progress.Phase(UpdateText(8053, "%1 tablosu güncelleniyor...").arg(QStringLiteral("TBLEFATCARI")));
        const QStringList merge = PartyMergeSQL();
        int next = 0;
        auto run = [&](const char* phase) {
            Progress.Statement(next + 1, static_cast<int>(merge.size()), PartyMergeSteps().at(next));
            Send(query, merge.at(next++));
            if (phase)
                Clock.Done(phase);
        };
        const QString countParties = QStringLiteral("SELECT COUNT(*) FROM ") + PartyTable();
        const std::int64_t before = CountRows(query, countParties);
        run("merge-profile");
        run("merge-passive");
        run("merge-vanished");
        // A list cut short but well formed must not empty the party table.
        const std::int64_t listed = CountRows(query, countParties);
        if (const QString refusal = PartyRemovalRefusal(before - listed, before, ReadPartyRemovalLimits());
            !refusal.isEmpty())
            throw EPartyRemovalRefused(refusal);
        run(nullptr);
        run(nullptr);
        run("merge-changed");
        const std::int64_t remaining = CountRows(query, countParties);
        run(nullptr);
        run("merge-insert");
        const std::int64_t after = CountRows(query, countParties);
        Summary.PartiesRemoved = before - remaining;
        Summary.PartiesInserted = after - remaining;
        // A server commits in the transaction's Commit and frees its locks in
        // Release; the embedded database commits in Release, the lock being
        // its transaction.
        try {
            transaction.Commit();
            lock.Release();
        } catch (const std::exception& e) {
            const TMergeCommit outcome = transaction.Active() || connection.IsEmbedded() ? FailedMergeCommit(connection)
                                                                                         : TMergeCommit::Saved;
            if (outcome == TMergeCommit::Unknown)
                RaiseUnknownSaveFailure(e);
            Saved = outcome == TMergeCommit::Saved;
            throw;
        }
        Saved = true;
        Clock.Done("commit");
    }
}

} // namespace

namespace {

// A run that met another's lock beyond the wait does not wait for it once
// more to log its failure and its end: the wait the user was promised is
// over.
bool MetAnotherLock(const std::exception& Failure)
{
    const TUpdateFailureKind kind = UpdateFailureKindOf(Failure);
    return kind == TUpdateFailureKind::Locked || kind == TUpdateFailureKind::LockedByOther;
}

} // namespace

QString RouteACounts(const TRouteASummary& Summary)
{
    return UpdateText(8008, "%1 kullanıcı okundu, %2 cari silindi, %3 cari eklendi")
        .arg(UpdateCount(Summary.UsersRead), UpdateCount(Summary.PartiesRemoved), UpdateCount(Summary.PartiesInserted));
}

TRouteASummary UpdatePartiesDirectWithSummary()
{
    TRouteASummary summary;
    TRunProgress progress;
    TPhaseClock clock(progress);
    TDownloadedList list;
    std::exception_ptr failure;
    try {
        EnsureWorkTable(WorkTableEFatCari);
        list = FetchUserList(clock, progress);
    } catch (const std::exception&) {
        list = TDownloadedList();
        failure = std::current_exception();
    }

    bool saved = false;
    // Once the merge is saved, nothing may say that it was not: a failure
    // after it is that of an update that was saved.
    const auto raise = [&](const std::exception& e) {
        if (saved)
            RaiseSavedUpdateFailure(RouteACounts(summary), e);
        summary = TRouteASummary();
        RaisePartyUpdateFailure(e);
    };
    try {
        WriteDetailLog(RouteAStartLogText());
        try {
            if (failure)
                std::rethrow_exception(failure);
            TUserListReader reader(*list.File);
            TWorkRowBuilder::SetReaderLimits(reader);
            TListUser first;
            if (reader.Next(first))
                LoadAndMerge(reader, first, list.UserTags, clock, progress, summary, saved);
        } catch (const std::exception& e) {
            // Unless the merge was saved, the run's transaction is rolled
            // back by now: both tables are as they were. The user reads what
            // to do first.
            try {
                raise(e);
            } catch (const EPartyUpdateFailed& f) {
                try {
                    if (!MetAnotherLock(f))
                        WriteDetailLog(f.Message());
                } catch (const std::exception&) {
                    // The route's own failure is the one to report.
                }
                throw;
            }
        }
    } catch (const std::exception& e) {
        try {
            if (!MetAnotherLock(e))
                WriteDetailLog(RouteAEndLogText());
        } catch (const std::exception&) {
            // The route's own failure is the one to report.
        }
        throw;
    }
    try {
        WriteDetailLog(RouteAEndLogText());
    } catch (const std::exception& e) {
        raise(e);
    }
    return summary;
}

void UpdatePartiesDirect()
{
    UpdatePartiesDirectWithSummary();
}

} // namespace kvx
