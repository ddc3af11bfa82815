#include "dbxc_settings.h"

#include "platform/registry.h"
#include "platform/shared_library.h"
#include "platform/root_folder.h"

#include <kovara/kvx_dbxc.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QMutex>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <unistd.h>

namespace kvx::dbxc {

namespace {

const QString InstallKey = QStringLiteral("Software\\Kovara\\9.0");
const QString SettingsKey = QStringLiteral("Software\\Kovara\\9.0\\KvxDBXC");

QString WithSlash(const QString& folder)
{
    return folder.isEmpty() || folder.endsWith(u'/') ? folder : folder + u'/';
}

QString ReadText(TRegistry& reg, const QString& name)
{
    if (!reg.ValueExists(name))
        return QString();
    if (reg.GetDataType(name) != TRegDataType::rdString)
        throw DbxcError{QStringLiteral("The setting %1\\%2 must be a text.").arg(SettingsKey, name)};
    return reg.ReadString(name).trimmed();
}

int ReadInt(TRegistry& reg, const QString& name, int fallback)
{
    if (!reg.ValueExists(name))
        return fallback;
    if (reg.GetDataType(name) != TRegDataType::rdInteger)
        throw DbxcError{QStringLiteral("The setting %1\\%2 must be a number.").arg(SettingsKey, name)};
    const int v = reg.ReadInteger(name);
    return v < 0 ? fallback : v;
}

// The data folder of an installation that did not name one.
QString DefaultDataDir()
{
    TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::Read);
    if (reg.OpenKeyReadOnly(InstallKey)) {
        const QString root = reg.ValueExists(QStringLiteral("KokDizin"))
                                     && reg.GetDataType(QStringLiteral("KokDizin")) == TRegDataType::rdString
                                 ? reg.ReadString(QStringLiteral("KokDizin")).trimmed()
                                 : QString();
        if (!root.isEmpty())
            return ResolveRootFolder(root) + QStringLiteral("Veri/");
    }
    // This library lives in <root>/Ortak/.
    const QFileInfo self(SharedLibrary::ThisModuleFileName());
    return WithSlash(QDir::cleanPath(self.absolutePath() + QStringLiteral("/.."))) + QStringLiteral("Veri/");
}

// "{" + value + "}", refusing a value the braces cannot carry.
QString Braced(const QString& what, const QString& value)
{
    if (value.contains(u'}') || value.contains(QChar(u'\0')))
        throw DbxcError{QStringLiteral("The %1 holds a character a connection string cannot carry ('}').").arg(what)};
    return u'{' + value + u'}';
}

// Names of embedded databases are file names of the data folder.
void CheckEmbeddedName(const QString& name)
{
    static const QRegularExpression ok(QStringLiteral("^[\\p{L}\\p{N}_][\\p{L}\\p{N}_ \\-]*$"));
    if (name.size() > 128 || !ok.match(name).hasMatch())
        throw DbxcError{QStringLiteral("'%1' is not a valid database name.").arg(name)};
}

TDbxcConnection Embedded(const TDbxcKey& key, const TDbxcSettings& settings)
{
    CheckEmbeddedName(key.DBName);
    if (settings.DataDir.isEmpty() || settings.DataDir.contains(u'}') || settings.DataDir.contains(u';'))
        throw DbxcError{QStringLiteral("The data folder '%1' cannot be used.").arg(settings.DataDir)};
    return {QStringLiteral("Driver=KovaraEmbedded;DataDir={") + settings.DataDir + QStringLiteral("};Database=")
                + key.DBName,
            key.DBName, QStringLiteral("KovaraEmbedded")};
}

// ---- The private freetds.conf ---------------------------------------------------------
//
// One file per process, mode 0600, in the user's runtime folder (else in a
// private temporary folder), named to FreeTDS by the environment variable
// FREETDSCONF, which is set once, before the first encrypted connection, and
// then left alone (a later load of this library finds its own file through
// it). Each server gets a section named after a hash of its content, so a
// name always means the same settings; sections are only ever added. The file
// holds no user name and no password: those stay in the connection string.

const QByteArray ConfMarker = QByteArrayLiteral("# Written by KvxDBXC for the SQL Server connections of process ");

QMutex& ConfMutex()
{
    static QMutex m;
    return m;
}

// The file FREETDSCONF names, if this process's library wrote it.
QString OurConfFile()
{
    const QString named = qEnvironmentVariable("FREETDSCONF");
    if (named.isEmpty())
        return QString();
    const QFileInfo fi(named);
    if (!fi.isFile() || fi.isSymLink() || fi.ownerId() != ::getuid()
        || fi.permissions() != (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                | QFileDevice::WriteUser))
        return QString();
    QFile f(named);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray first = f.readLine().trimmed();
    return first == ConfMarker + QByteArray::number(QCoreApplication::applicationPid()) ? named : QString();
}

// A new, private file name for this process.
QString NewConfFile()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QFileInfo dir(runtime);
    if (!runtime.isEmpty() && dir.isDir() && !dir.isSymLink() && dir.ownerId() == ::getuid()
        && (dir.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup
                                 | QFileDevice::WriteGroup)) == 0)
        return WithSlash(runtime) + QStringLiteral("kovara-freetds-%1.conf").arg(QCoreApplication::applicationPid());
    // Kept for the life of the process (FreeTDS reads the file at every connection).
    QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/kovara-freetds-XXXXXX"));
    if (!temp.isValid())
        throw DbxcError{QStringLiteral("No private folder for the FreeTDS settings can be made: %1")
                            .arg(temp.errorString())};
    temp.setAutoRemove(false);
    return temp.path() + QStringLiteral("/freetds.conf");
}

QString ConfValue(const QString& what, const QString& value)
{
    for (const QChar c : value)
        if (c == u'\n' || c == u'\r' || c == QChar(u'\0'))
            throw DbxcError{QStringLiteral("The %1 holds a line break, which the FreeTDS settings cannot carry.")
                                .arg(what)};
    return value;
}

// The name of a section for the server, written into the private file if it
// is not there yet.
QString FreeTDSSection(const QString& hostAsWritten, const QString& port, const TDbxcSettings& settings)
{
    QString host = hostAsWritten;
    QString instance;
    const qsizetype backslash = host.indexOf(u'\\');
    if (backslash >= 0) {
        instance = host.mid(backslash + 1).trimmed();
        host = host.left(backslash).trimmed();
        if (host.isEmpty() || instance.isEmpty())
            throw DbxcError{QStringLiteral("'%1' is not a valid server name.").arg(hostAsWritten)};
    }
    QString body;
    body += QStringLiteral("\thost = %1\n").arg(ConfValue(QStringLiteral("server name"), host));
    if (!port.isEmpty())
        body += QStringLiteral("\tport = %1\n").arg(port);
    else if (!instance.isEmpty())
        body += QStringLiteral("\tinstance = %1\n").arg(ConfValue(QStringLiteral("server name"), instance));
    body += QStringLiteral("\ttds version = %1\n").arg(settings.TDSVersion);
    body += QStringLiteral("\tencryption = require\n");
    body += QStringLiteral("\tca file = %1\n").arg(ConfValue(QStringLiteral("certificate file name"), settings.CAFile));
    body += QStringLiteral("\tcheck certificate hostname = yes\n");
    const QString name = QStringLiteral("kovara-")
                         + QString::fromLatin1(
                             QCryptographicHash::hash(body.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    const QByteArray header = '[' + name.toUtf8() + "]\n";

    QMutexLocker lock(&ConfMutex());
    QString file = OurConfFile();
    QByteArray content;
    if (file.isEmpty()) {
        file = NewConfFile();
        content = ConfMarker + QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    } else {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            throw DbxcError{QStringLiteral("The FreeTDS settings '%1' cannot be read: %2").arg(file, f.errorString())};
        content = f.readAll();
        if (content.contains('\n' + header))
            return name;
    }
    content += '\n' + header + body.toUtf8();
    // Written whole under a new name and moved in place: FreeTDS may be
    // reading the file for a connection of another thread.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)
        || !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || out.write(content) != content.size() || !out.commit())
        throw DbxcError{QStringLiteral("The FreeTDS settings '%1' cannot be written: %2").arg(file, out.errorString())};
    if (qEnvironmentVariable("FREETDSCONF") != file)
        qputenv("FREETDSCONF", QFile::encodeName(file));
    return name;
}

TDbxcConnection SqlServer(const TDbxcKey& key, const TDbxcSettings& settings)
{
    QString host = key.Host.trimmed();
    QString port;
    const qsizetype comma = host.lastIndexOf(u',');
    if (comma >= 0) {
        port = host.mid(comma + 1).trimmed();
        host = host.left(comma).trimmed();
        bool ok = false;
        const int n = port.toInt(&ok);
        if (!ok || n <= 0 || n > 65535)
            throw DbxcError{QStringLiteral("'%1' is not a valid server port.").arg(port)};
        port = QString::number(n);
    }
    if (host.isEmpty())
        throw DbxcError{QStringLiteral("No database server is given.")};
    static const QRegularExpression version(QStringLiteral("^[0-9]+(\\.[0-9]+)?$|^auto$"));
    if (!version.match(settings.TDSVersion).hasMatch())
        throw DbxcError{QStringLiteral("'%1' is not a TDS version.").arg(settings.TDSVersion)};

    QStringList parts;
    parts << QStringLiteral("Driver=") + Braced(QStringLiteral("ODBC driver name"), settings.MsSQLDriver);
    if (settings.EncryptionRequired) {
        // FreeTDS 1.3 reads "Encryption" from a connection string but no
        // certificate file, and checks no certificate without one; only a
        // freetds.conf server section honours "ca file". So the server is
        // reached through a section this library writes (FreeTDSSection).
        // A missing file is refused here, where the message can name the setting.
        if (!QFileInfo(settings.CAFile).isFile() || !QFileInfo(settings.CAFile).isReadable())
            throw DbxcError{QStringLiteral("The certificate file '%1' (%2\\SertifikaDosyasi) cannot be read.")
                                .arg(settings.CAFile, SettingsKey)};
        parts << QStringLiteral("Servername=")
                     + Braced(QStringLiteral("server section"), FreeTDSSection(host, port, settings));
    } else {
        parts << QStringLiteral("Server=") + Braced(QStringLiteral("server name"), host);
        if (!port.isEmpty())
            parts << QStringLiteral("Port=") + port;
    }
    parts << QStringLiteral("Database=") + Braced(QStringLiteral("database name"), key.DBName);
    if (!key.User.isEmpty())
        parts << QStringLiteral("UID=") + Braced(QStringLiteral("user name"), key.User)
              << QStringLiteral("PWD=") + Braced(QStringLiteral("password"), key.PassWord);
    if (!key.AppName.isEmpty())
        parts << QStringLiteral("APP=") + Braced(QStringLiteral("application name"), key.AppName);
    // Repeated after the section: should the section ever not be read, the
    // connection still goes encrypted or not at all.
    if (settings.EncryptionRequired)
        parts << QStringLiteral("Encryption=require");
    // Unbraced values last: FreeTDS 1.3.17 keeps the closing brace of a
    // braced value that ends the string.
    parts << QStringLiteral("ClientCharset=UTF-8") << QStringLiteral("TDS_Version=") + settings.TDSVersion;
    return {parts.join(u';'), key.DBName, settings.MsSQLDriver};
}

TDbxcConnection Oracle(const TDbxcKey& key, const TDbxcSettings& settings)
{
    const QString dsn = settings.OracleDSN.isEmpty() ? key.Host.trimmed() : settings.OracleDSN;
    if (dsn.isEmpty())
        throw DbxcError{QStringLiteral("No Oracle data source is configured.")};
    QStringList parts;
    parts << QStringLiteral("DSN=") + Braced(QStringLiteral("data source name"), dsn);
    if (!key.User.isEmpty())
        parts << QStringLiteral("UID=") + Braced(QStringLiteral("user name"), key.User)
              << QStringLiteral("PWD=") + Braced(QStringLiteral("password"), key.PassWord);
    return {parts.join(u';'), QString(), QStringLiteral("Oracle ODBC")};
}

} // namespace

TDbxcSettings ReadSettings()
{
    TDbxcSettings s;
    TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::Read);
    if (reg.OpenKeyReadOnly(SettingsKey)) {
        s.DataDir = WithSlash(ReadText(reg, QStringLiteral("VeriDizini")));
        s.MsSQLDriver = ReadText(reg, QStringLiteral("MsSQLSurucu"));
        const QString tds = ReadText(reg, QStringLiteral("TDSVersion"));
        if (!tds.isEmpty())
            s.TDSVersion = tds;
        s.OracleDSN = ReadText(reg, QStringLiteral("OracleDSN"));
        s.ConnectionTimeout = ReadInt(reg, QStringLiteral("BaglantiZamanAsimi"), s.ConnectionTimeout);
        s.CommandTimeout = ReadInt(reg, QStringLiteral("KomutZamanAsimi"), s.CommandTimeout);
        // Only an explicit 0 opts out; a negative value is no valid setting.
        s.EncryptionRequired = ReadInt(reg, QStringLiteral("SifrelemeZorunlu"), 1) != 0;
        const QString caFile = ReadText(reg, QStringLiteral("SertifikaDosyasi"));
        if (!caFile.isEmpty())
            s.CAFile = caFile;
    }
    if (s.DataDir.isEmpty())
        s.DataDir = DefaultDataDir();
    return s;
}

TDbxcConnection ConnectionFor(const TDbxcKey& key, const TDbxcSettings& settings)
{
    switch (key.DBType) {
    case KVX_DB_MSSQL:
        return settings.MsSQLDriver.isEmpty() ? Embedded(key, settings) : SqlServer(key, settings);
    case KVX_DB_ORACLE:
        return Oracle(key, settings);
    default:
        throw DbxcError{QStringLiteral("Database type %1 is not supported.").arg(key.DBType)};
    }
}

QString SessionInitSQL(std::uint8_t dbType, const QString& packageInstructionSet, const QString& callerText)
{
    QStringList lines;
    if (dbType == KVX_DB_ORACLE) {
        // Dates travel as 'YYYY-MM-DD' / 'YYYY-MM-DD HH24:MI:SS' texts.
        lines << QStringLiteral("BEGIN")
              << QStringLiteral("EXECUTE IMMEDIATE 'ALTER SESSION SET NLS_DATE_FORMAT = ''YYYY-MM-DD HH24:MI:SS''';");
        if (!packageInstructionSet.trimmed().isEmpty())
            lines << packageInstructionSet;
        if (!callerText.trimmed().isEmpty())
            lines << callerText;
        lines << QStringLiteral("END;");
        return lines.join(u'\n');
    }
    if (dbType != KVX_DB_MSSQL)
        throw DbxcError{QStringLiteral("Database type %1 is not supported.").arg(dbType)};
    // The ANSI options SQL Server's own client libraries switch on at
    // connect, so that a session behaves the same whichever driver opened it.
    lines << QStringLiteral("SET ANSI_NULLS ON;") << QStringLiteral("SET ANSI_PADDING ON;")
          << QStringLiteral("SET ANSI_WARNINGS ON;") << QStringLiteral("SET CONCAT_NULL_YIELDS_NULL ON;")
          << QStringLiteral("SET QUOTED_IDENTIFIER ON;");
    if (!packageInstructionSet.trimmed().isEmpty())
        lines << packageInstructionSet;
    if (!callerText.trimmed().isEmpty())
        lines << callerText;
    return lines.join(u'\n');
}

} // namespace kvx::dbxc
