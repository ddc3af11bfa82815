#include "dbxc_settings.h"

#include "platform/registry.h"
#include "platform/shared_library.h"

#include <kovara/kvx_dbxc.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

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
            return WithSlash(root) + QStringLiteral("Veri/");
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
    parts << QStringLiteral("Driver=") + Braced(QStringLiteral("ODBC driver name"), settings.MsSQLDriver)
          << QStringLiteral("Server=") + Braced(QStringLiteral("server name"), host);
    if (!port.isEmpty())
        parts << QStringLiteral("Port=") + port;
    parts << QStringLiteral("Database=") + Braced(QStringLiteral("database name"), key.DBName);
    if (!key.User.isEmpty())
        parts << QStringLiteral("UID=") + Braced(QStringLiteral("user name"), key.User)
              << QStringLiteral("PWD=") + Braced(QStringLiteral("password"), key.PassWord);
    if (!key.AppName.isEmpty())
        parts << QStringLiteral("APP=") + Braced(QStringLiteral("application name"), key.AppName);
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
