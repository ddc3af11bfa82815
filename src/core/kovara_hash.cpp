#include "core/kovara_hash.h"

#include "core/kovara_warning.h"
#include "core/security_settings.h"
#include "core/support_dll_slots.h"
#include "platform/shared_library.h"
#include "platform/utf16_text.h"

#include <kovara/kvx_hash_dll.h>

#include <QMutexLocker>

#include <memory>
#include <mutex>

namespace kvx {

namespace {

constexpr int kHashCapacity = 255;

std::mutex gProviderMutex;
std::shared_ptr<const TDBPasswordSettingsProvider> gProvider;

TDBPasswordSettings InstalledDBPasswordSettings()
{
    const TSecuritySettings& s = TSecuritySettings::Installed();
    TDBPasswordSettings v;
    v.HashLabel = s.DBHashLabel();
    if (s.HasDBKeylessPassword())
        v.KeylessPassword = s.DBKeylessPassword();
    v.CompanySchemaPassword = s.DBCompanySchemaPassword();
    return v;
}

QString HashLibraryFailure(const QString& reason)
{
    return QStringLiteral(KVX_HASH_DLL_NAME "\r\n") + reason;
}

} // namespace

void SetDBPasswordSettingsProviderForTests(TDBPasswordSettingsProvider Provider)
{
    auto shared = Provider ? std::make_shared<const TDBPasswordSettingsProvider>(std::move(Provider)) : nullptr;
    std::lock_guard lock(gProviderMutex);
    gProvider = std::move(shared);
}

TDBPasswordSettings DBPasswordSettings()
{
    std::shared_ptr<const TDBPasswordSettingsProvider> provider;
    {
        std::lock_guard lock(gProviderMutex);
        provider = gProvider;
    }
    return provider ? (*provider)() : InstalledDBPasswordSettings();
}

TKovaraHashObj::~TKovaraHashObj()
{
    // The process object is destroyed after the threads' contexts are gone, so
    // the library is released without the unloader's context call; the program's
    // end (FinalizeDLLHandler) normally closed it already.
    if (FHashHandle)
        UnloadModule(FHashHandle);
}

void* TKovaraHashObj::HashFunction(const QString& HashFolder)
{
    QMutexLocker lock(&FCrcSection);
    if (!FHashHandle) {
        QString folder = HashFolder;
        if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        QString reason;
        FHashHandle = LoadDLL(folder + QStringLiteral(KVX_HASH_DLL_NAME), &reason);
        if (!FHashHandle)
            throw Exception(HashLibraryFailure(reason));
        FHashFunction = nullptr;
    }
    if (!FHashFunction) {
        FHashFunction = ResolveInModule(FHashHandle, KVX_HASH_ENTRY);
        if (!FHashFunction)
            throw Exception(HashLibraryFailure(QStringLiteral("Kovara hash fonksiyonu bulunamadi")));
    }
    return FHashFunction;
}

QString TKovaraHashObj::Hash(const QString& HashFolder, std::uint8_t Kind, const QString& Input)
{
    const auto hash = reinterpret_cast<kvx_hash_fn>(HashFunction(HashFolder));
    Utf16Buffer output(kHashCapacity);
    if (!hash(Kind, Utf16Arg(Input), output.Data(), output.Capacity()))
        return QString();
    return output.Text();
}

QString TKovaraHashObj::DBPassWord(const QString& HashFolder, const QString& UserName, const QString& Key)
{
    const QString label = DBPasswordSettings().HashLabel;
    if (label.isEmpty())
        RaiseWarning(QStringLiteral("The database password cannot be derived from the database key file: the "
                                    "hash label (DBPassword/HashLabel) is not configured in %1.")
                         .arg(TSecuritySettings::InstalledFilePath()));
    return Hash(HashFolder, 1, UserName + label + Key);
}

QString TKovaraHashObj::HashValue(const QString& HashFolder, const QString& Input)
{
    return Hash(HashFolder, 0, Input);
}

void TKovaraHashObj::CloseDLL()
{
    QMutexLocker lock(&FCrcSection);
    if (!FHashHandle)
        return;
    UnloadGenelDLL(FHashHandle);
    FHashHandle = nullptr;
    FHashFunction = nullptr;
}

TKovaraHashObj& KovaraHashObj()
{
    static TKovaraHashObj hashObj;
    return hashObj;
}

} // namespace kvx
