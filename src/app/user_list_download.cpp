#include "app/user_list_download.h"

#include "app/failure_text.h"
#include "app/run_progress.h"
#include "app/run_temporary_files.h"
#include "app/update_settings.h"
#include "app/update_texts.h"
#include "platform/time_limits.h"

#include <QDir>
#include <QEventLoop>
#include <QFileDevice>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <optional>

#include <sys/statvfs.h>

namespace kvx {

namespace {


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


} // namespace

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

// Why the list's file failed: the system's reason in the session's words,
// or the device's own words where it is no file or the system gave none.
QString StoreReason(const QIODevice& Target, int Errno)
{
    return Errno != 0 && qobject_cast<const QFileDevice*>(&Target) ? SystemErrorWords(Errno) : Target.errorString();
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
            .arg(QDir::toNativeSeparators(file->fileName()), StoreReason(Target, Errno));
    return UpdateText(8030, "Liste yazılamadı: %1").arg(StoreReason(Target, Errno));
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

TDownloadedList FetchUserList(TPhaseClock& Clock, TRunProgress& Progress, int Share)
{
    const TUserListSettings settings = ReadUserListSettings();
    const QUrl url = UserListUrl(settings.BaseAddress, NewBracedGuidText());
    TDownloadedList list;
    list.File = NewListFile();
    errno = 0;
    if (!list.File->open()) {
        const int error = errno;
        throw EListStoreError(UpdateText(8031, "Liste için %1 klasöründe geçici dosya oluşturulamadı: %2")
                                  .arg(QDir::toNativeSeparators(RunTemporaryFolder()), StoreReason(*list.File, error)),
                              error, RunTemporaryFolder());
    }
    Progress.Phase(UpdateText(8050, "liste indiriliyor..."), Share);
    TUserTagCounter tags;
    DownloadUserList(url, settings.TimeoutSeconds, *list.File, settings.SizeLimitMB * 1024 * 1024,
                     [&](QByteArrayView data) { tags.Feed(data); });
    errno = 0;
    if (!list.File->flush())
        throw ListStoreError(*list.File, errno);
    errno = 0;
    if (!list.File->seek(0)) {
        const int error = errno;
        throw EListStoreError(UpdateText(8032, "Kaydedilen liste yeniden okunamadı: %1").arg(StoreReason(*list.File, error)),
                              error, RunTemporaryFolder());
    }
    list.UserTags = tags.Count();
    Clock.Done("download");
    return list;
}

} // namespace kvx
