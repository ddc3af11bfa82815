#include "app/company_database_failure.h"

#include "app/failure_text.h"
#include "app/update_texts.h"
#include "database/connection_params.h"
#include "platform/dbclient.h"
#include "platform/dbclient_backend.h"
#include "platform/exception.h"
#include "platform/registry.h"

#include <QDir>
#include <QFileInfo>

namespace kvx {

namespace {

// The embedded databases' folder the key's connection names; empty for a
// server, or when the connection cannot even be configured.
QString EmbeddedDataFolder(const TConnKey& Key)
{
    try {
        const std::unique_ptr<TDBConnection> connection = CreateADOConnection(false, Key);
        return dbclient_detail::ParseConnectionString(connection->ConnectionString()).value(QStringLiteral("DATADIR"));
    } catch (const std::exception&) {
        return QString();
    }
}

// The machine hive's key and value that name the embedded databases' folder.
const QString kDataFolderKey = QStringLiteral("Software\\Kovara\\9.0\\KvxDBXC");
const QString kDataFolderValue = QStringLiteral("VeriDizini");

// Whether the machine hive names no data folder (the connection library then
// looks in the installation's default one).
bool DataFolderNotSet()
{
    try {
        TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::Read);
        return !reg.OpenKeyReadOnly(kDataFolderKey) || reg.ReadString(kDataFolderValue).trimmed().isEmpty();
    } catch (const std::exception&) {
        return false;
    }
}

// Why the database is not there, or empty when it is (the failure is another).
QString MissingDatabaseCause(const QString& DatabaseName, const TConnKey& Key)
{
    const QString folder = EmbeddedDataFolder(Key);
    if (folder.isEmpty())
        return UpdateText(8102, "sunucuda bu adla bir veritabanı yok ya da bu kullanıcı onu açamıyor.");
    // A folder looked in only because none was set is no folder the user chose.
    const QString defaulted = DataFolderNotSet()
                                  ? u' ' + UpdateText(8134, "Veri klasörü ayarlanmadığından varsayılan klasöre bakıldı "
                                                            "(makine kayıt anahtarı %1, değer %2).")
                                               .arg(kDataFolderKey, kDataFolderValue)
                                  : QString();
    for (const QString& name : {DatabaseName, QStringLiteral("KOVARA")}) {
        const QString file = QDir::toNativeSeparators(QDir(folder).filePath(name + QStringLiteral(".sqlite")));
        if (QFileInfo::exists(file))
            continue;
        return (name == DatabaseName
                    ? UpdateText(8101, "bu adla bir şirket veritabanı yok (aranan dosya: %1).").arg(file)
                    : UpdateText(8103, "ailenin ortak veritabanı KOVARA yok (aranan dosya: %1).").arg(file))
               + defaulted;
    }
    return QString();
}

} // namespace

QString CompanyDatabaseFailure(const QString& DatabaseName, const TConnKey& Key, const std::exception& Failure)
{
    const QString message = ExceptionMessage(Failure);
    // A failure of the storage or a lock names its own file, which may be the
    // common database's or a folder's: the sentence of its kind tells it.
    if (UpdateFailureKindOf(Failure) != TUpdateFailureKind::Database)
        return message;
    // SQL Server's "cannot open the database the login names"; the embedded
    // database says the same of a file that is not there.
    QString cause = message.contains(QStringLiteral("MS-42000,4060")) ? MissingDatabaseCause(DatabaseName, Key)
                                                                      : QString();
    cause = cause.isEmpty() ? message : cause + u'\n' + message;
    return UpdateText(8083, "%1 şirket veritabanı açılamadı: %2").arg(DatabaseName, cause);
}

} // namespace kvx
