#pragma once
// A company on the embedded database for the tests of the party update: an
// installation root with the connection-settings library and stand-ins of the
// message-text and user-interface libraries, a session on company TESTCO, a
// loopback HTTP server whose address is the list's base address, and helpers
// to build lists and read tables.
#include "app/route_a.h"
#include "common/http_test_server.h"
#include "core/support_dll_slots.h"
#include "database/connection_test_env.h"
#include "platform/headless_mode.h"
#include "platform/shared_library.h"
#include "platform/utf16_text.h"
#include "platform/sqlserver_standin.h"
#include "platform/sqlserver_standin_schema.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

#include <ostream>

// Readable failure output.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace kvx::test {

struct ListUser {
    QString Identifier, Alias, Title, Type, RegisterTime;
};

inline QByteArray EscapeXml(const QString& s)
{
    QByteArray b = s.toUtf8();
    b.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    return b;
}

inline QByteArray UserXml(const ListUser& u)
{
    return "<User><Identifier>" + EscapeXml(u.Identifier) + "</Identifier><Alias>" + EscapeXml(u.Alias)
           + "</Alias><Title>" + EscapeXml(u.Title) + "</Title><Type>" + EscapeXml(u.Type)
           + "</Type><FirstCreationTime>2019-01-01T00:00:00</FirstCreationTime><RegisterTime>"
           + EscapeXml(u.RegisterTime) + "</RegisterTime></User>\n";
}

inline QByteArray ListXml(const std::vector<ListUser>& users)
{
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UserList>\n";
    for (const ListUser& u : users)
        doc += UserXml(u);
    return doc + "</UserList>\n";
}

// n users with distinct identifiers 1000000000 + i.
inline std::vector<ListUser> NumberedUsers(int n)
{
    std::vector<ListUser> users;
    users.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const QString id = QString::number(1000000000 + i);
        users.push_back({id, QStringLiteral("urn:mail:defaultpk@") + id + QStringLiteral(".com.tr"),
                         QStringLiteral("Firma %1 Ltd. Şti.").arg(i), QStringLiteral("Özel"),
                         QStringLiteral("2020-05-06T07:08:09")});
    }
    return users;
}

// The calls a stand-in support library recorded, one per entry.
inline QStringList RecordedCallsOf(void* handle)
{
    using CallsFn = kvx_status (*)(kvx_char16*, int32_t);
    const auto calls = reinterpret_cast<CallsFn>(ResolveInModule(handle, "KvxTestCalls"));
    if (!calls)
        return {};
    Utf16Buffer buffer(1 << 16);
    calls(buffer.Data(), buffer.Capacity());
    return buffer.Text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

inline QString StandInLibrary(const char* name)
{
    return QStringLiteral(KVX_BINARY_DIR "/tests/fixtures/support_dlls/") + QString::fromLatin1(name);
}

// The installation root: "Ortak/" with the libraries the route reaches.
class RouteInstallation {
public:
    RouteInstallation()
    {
        const QDir root(FDir.path());
        root.mkpath(QStringLiteral("Ortak"));
        QFile::copy(QStringLiteral(KVX_BINARY_DIR "/Ortak/KvxDBXC.DLL"), Root() + QStringLiteral("Ortak/KvxDBXC.DLL"));
        QFile::copy(StandInLibrary("Yermali.DLL"), Root() + QStringLiteral("Ortak/Yermali.DLL"));
        QFile::copy(StandInLibrary("ZuvosDLL.DLL"), Root() + QStringLiteral("Ortak/ZuvosDLL.DLL"));
    }
    QString Root() const { return FDir.path() + QLatin1Char('/'); }

private:
    QTemporaryDir FDir;
};

class RouteTestBase : public ::testing::Test {
protected:
    RouteTestBase() : Env(Install.Root())
    {
        CreateEmbeddedCompanyDatabase(Env.DataDir(), QStringLiteral("TESTCO"));
        Env.Session->SetLog_Tutulacak(QLatin1Char('E'));
        Env.Session->SetKovara_User_Name(QStringLiteral("ADMIN"));
        SetListAddress(Server.BaseAddress());
        SetHeadless(true);
        Server.Handle(QStringLiteral("/kovarahata/"), [this](const QString&) {
            kvxtest::HttpResponse r;
            r.status = Status;
            r.body = Document;
            r.cutAfter = CutAfter;
            return r;
        });
    }
    ~RouteTestBase() override
    {
        ResetHeadless();
        TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::ReadWrite);
        reg.DeleteKey(QStringLiteral("\\") + UserListSettingsKey);
    }

    static void SetListAddress(const QString& address)
    {
        TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::ReadWrite);
        ASSERT_TRUE(reg.OpenKey(UserListSettingsKey, true));
        reg.WriteString(UserListAddressValue, address);
    }

    void Exec(const QString& sql)
    {
        TDBConnection c(EmbeddedConnectionString(Env.DataDir(), QStringLiteral("TESTCO")));
        c.Open();
        c.Execute(sql);
    }

    // Every row of a query, columns joined by '|' (NULL as "NULL").
    QStringList Rows(const QString& sql)
    {
        TDBConnection c(EmbeddedConnectionString(Env.DataDir(), QStringLiteral("TESTCO")));
        c.Open();
        QStringList out;
        auto rs = c.OpenRecordset(sql);
        for (; !rs->Eof(); rs->MoveNext()) {
            QStringList cols;
            for (int i = 0; i < rs->FieldCount(); ++i)
                cols << (rs->IsNull(i) ? QStringLiteral("NULL") : rs->Value(i).toString());
            out << cols.join(u'|');
        }
        return out;
    }

    QStringList Parties()
    {
        return Rows(QStringLiteral("SELECT IDENTIFIER, ALIAS, PROFILEID, AKTIF FROM KOVARA.TBLEFATCARI ORDER BY 1, 2"));
    }
    QStringList WorkRows()
    {
        return Rows(QStringLiteral("SELECT IDENTIFIER, ALIAS, PROFILEID, AKTIF FROM KOVARA.TMPEFATCARI ORDER BY 1, 2"));
    }
    void AddParty(const QString& id, const QString& alias, int profile, const QString& aktif)
    {
        Exec(QStringLiteral("INSERT INTO KOVARA..TBLEFATCARI (IDENTIFIER, ALIAS, TITLE, EFATTYPE, TARIH, PROFILEID, "
                            "AKTIF) VALUES ('%1', '%2', 'Eski', 'Özel', '2018-01-01', %3, '%4')")
                 .arg(id, alias)
                 .arg(profile)
                 .arg(aktif));
    }
    QStringList DetailLogLines()
    {
        return Rows(QStringLiteral("SELECT LOGXML FROM KVXINTERNALLOG WHERE NESNEADI = 'TBLEFATCARI' ORDER BY ID"));
    }

    RouteInstallation Install;
    ConnectionTestEnv<> Env;
    kvxtest::HttpTestServer Server;
    int Status = 200;
    QByteArray Document;
    qint64 CutAfter = -1;
};

} // namespace kvx::test
