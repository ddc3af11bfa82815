#pragma once
// A session on the calling thread for tests that make database connections:
// its installation root is the build tree (so the connection-settings library
// is <build>/Ortak/KvxDBXC.DLL) or a root of the test's choice, and the
// library's settings point the embedded database at a temporary folder.
#include "core/basis_class.h"
#include "core/support_dll_slots.h"
#include "core/thread_contexts.h"
#include "platform/registry.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace kvx::test {

inline const QString BuildRoot = QStringLiteral(KVX_BINARY_DIR "/");
inline const QString ProbeRoot = QStringLiteral(KVX_BINARY_DIR "/tests/fixtures/dbxc_probe/root/");
inline const QString DbxcSettingsKey = QStringLiteral("Software\\Kovara\\9.0\\KvxDBXC");

// Writes (or, with an empty value, deletes) a value of the settings library's key.
inline void SetDbxcSetting(const QString& name, const QString& value)
{
    TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::ReadWrite);
    ASSERT_TRUE(reg.OpenKey(DbxcSettingsKey, true));
    if (value.isEmpty())
        reg.DeleteValue(name);
    else
        reg.WriteString(name, value);
}

inline void ClearDbxcSettings()
{
    TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::ReadWrite);
    reg.DeleteKey(QStringLiteral("\\") + DbxcSettingsKey);
}

template <class TSession = TBasisClass>
class ConnectionTestEnv {
public:
    explicit ConnectionTestEnv(const QString& root = BuildRoot)
    {
        EXPECT_TRUE(FDataDir.isValid());
        // The settings library stays in its slot once loaded; each test
        // environment may point at another one.
        UnloadGenelDLLSlot(gdConnectionSettingsDLL);
        ClearDbxcSettings();
        SetDbxcSetting(QStringLiteral("VeriDizini"), DataDir());
        qputenv("KVX_PROBE_DATADIR", DataDir().toLocal8Bit());
        Session = TBasisClass::Create<TSession>(TKovaraProgram::kpSarnit);
        Session->SetRootProgDir(root);
        Session->SetDataBaseName(QStringLiteral("TESTCO"));
        Session->SetAdminMi(true);
    }
    ~ConnectionTestEnv()
    {
        Session.reset();
        UnloadGenelDLLSlot(gdConnectionSettingsDLL);
        ClearDbxcSettings();
        qunsetenv("KVX_PROBE_DATADIR");
    }
    ConnectionTestEnv(const ConnectionTestEnv&) = delete;
    ConnectionTestEnv& operator=(const ConnectionTestEnv&) = delete;

    QString DataDir() const { return FDataDir.path() + QLatin1Char('/'); }

    std::unique_ptr<TSession> Session;

private:
    QTemporaryDir FDataDir;
};

} // namespace kvx::test
