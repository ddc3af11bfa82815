#pragma once
// What the connection-settings library decides: where a connection key leads.
//
// Settings, all in the machine hive, key "Software\Kovara\9.0\KvxDBXC":
//   VeriDizini          text   folder of the embedded databases; default
//                              <KokDizin>Veri/ (KokDizin of "Software\Kovara\9.0"),
//                              else Veri/ beside the folder this library is in
//   MsSQLSurucu         text   ODBC driver for SQL Server ("FreeTDS"); empty
//                              (the default): SQL Server keys open the embedded database
//   TDSVersion          text   TDS protocol version for FreeTDS; default "7.4"
//   OracleDSN           text   ODBC data source for Oracle; default the key's server
//   BaglantiZamanAsimi  integer connection time-out in seconds; default 15
//   KomutZamanAsimi     integer command time-out in seconds; default 0 (no limit)
//   SifrelemeZorunlu    integer SQL Server connections must be encrypted and the
//                              server's certificate checked; default 1, 0 turns both off
//   SertifikaDosyasi    text   the certificate authorities the server's certificate
//                              must chain to (PEM); default the system's trust store
//
// Key to connection string:
//   SQL Server, no driver set  Driver=KovaraEmbedded;DataDir={<VeriDizini>};Database=<name>
//                              (<VeriDizini>/<name>.sqlite with KOVARA.sqlite beside it)
//   SQL Server with a driver,  Driver={<driver>};Servername={kovara-<hash>};Database={<name>}
//   encryption required        [;UID={<user>};PWD={<password>}][;APP={<app>}]
//                              ;Encryption=require;ClientCharset=UTF-8;TDS_Version=<v>
//                              Servername names a section of a private freetds.conf
//                              the library writes (mode 0600, in $XDG_RUNTIME_DIR or a
//                              private temporary folder, named by FREETDSCONF, which
//                              the library sets for the process): host, port or
//                              instance, tds version, encryption = require,
//                              ca file = <certificate file>, check certificate
//                              hostname = yes. FreeTDS takes a certificate file
//                              from such a section only, never from a connection
//                              string. No user name or password goes into the file.
//   SQL Server with a driver,  Driver={<driver>};Server={<host>}[;Port={<port>}];Database={<name>}
//   SifrelemeZorunlu = 0       [;UID={<user>};PWD={<password>}][;APP={<app>}];ClientCharset=UTF-8;TDS_Version=<v>
//                              (a server written "host,port" gives Server and Port, or
//                              host and port lines; "host\instance" goes to Server as
//                              written, or gives host and instance lines)
//   Oracle                     DSN={<data source>}[;UID={<user>};PWD={<password>}]
// Every value from the key is written in braces. A value holding "}" is
// refused: drivers differ in how they read it, so it could end the value early
// and be read as further keys.
#include <QString>

#include <cstdint>

namespace kvx::dbxc {

struct TDbxcSettings {
    QString DataDir;          // with a trailing "/"
    QString MsSQLDriver;
    QString TDSVersion = QStringLiteral("7.4");
    QString OracleDSN;
    int ConnectionTimeout = 15;
    int CommandTimeout = 0;
    bool EncryptionRequired = true;
    QString CAFile = QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
};

// The settings as the registry holds them now. Raises DbxcError when a value
// has the wrong type.
TDbxcSettings ReadSettings();

struct TDbxcKey {
    std::uint8_t DBType = 0;
    QString DBName, Host, User, PassWord, AppName;
};

struct TDbxcConnection {
    QString ConnectionString;
    QString DefaultDatabase;
    QString Provider;
};

// The connection for the key. Raises DbxcError for an unknown database type,
// an invalid embedded database name, a missing Oracle data source, a value
// that cannot be carried or, where encryption is required, a certificate file
// that cannot be read.
TDbxcConnection ConnectionFor(const TDbxcKey& key, const TDbxcSettings& settings);

// The session-initialisation SQL: the library's statements for the database
// type, then the session's package instruction set, then the caller's text
// (an Oracle set is one PL/SQL block around all of it).
QString SessionInitSQL(std::uint8_t dbType, const QString& packageInstructionSet, const QString& callerText);

// A refusal of the library, reported to the caller as its failure text.
struct DbxcError {
    QString Message;
};

} // namespace kvx::dbxc
