#include "platform/registry.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace kvx;

namespace {

// Every test works below its own key and removes it afterwards.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = QStringLiteral("\\Software\\KvxRegistryTest\\")
             + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override
    {
        TRegistry reg(HKEY_CURRENT_USER);
        reg.DeleteKey(QStringLiteral("\\Software\\KvxRegistryTest"));
    }
    QString base;
};

TEST_F(RegistryTest, TypedValuesAnswerExistsAndTypeSeparately)
{
    {
        TRegistry reg(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey(base + QStringLiteral("\\Kovara\\9.0"), true));
        reg.WriteString(QStringLiteral("KokDizin"), QStringLiteral("/opt/kovara"));
        reg.WriteInteger(QStringLiteral("DilNumarasi"), 2);
        reg.WriteBool(QStringLiteral("RightToLeft"), true);
        reg.WriteBinaryData(QStringLiteral("Blob"), QByteArray("\x00\x01\xff", 3));
    }
    // A new object, names and key path in other cases.
    TRegistry reg(HKEY_CURRENT_USER, TRegAccess::Read);
    ASSERT_TRUE(reg.OpenKeyReadOnly(base.toUpper() + QStringLiteral("\\KOVARA\\9.0")));

    EXPECT_EQ(reg.ReadString(QStringLiteral("kokdizin")), QStringLiteral("/opt/kovara"));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("DILNUMARASI")), 2);
    EXPECT_TRUE(reg.ReadBool(QStringLiteral("righttoleft")));
    EXPECT_EQ(reg.ReadBinaryData(QStringLiteral("blob")), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(reg.GetDataType(QStringLiteral("KOKDIZIN")), TRegDataType::rdString);
    EXPECT_EQ(reg.GetDataType(QStringLiteral("dilnumarasi")), TRegDataType::rdInteger);
    EXPECT_EQ(reg.GetDataType(QStringLiteral("Missing")), TRegDataType::rdUnknown);
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("Missing")));
    // Names keep the case they were written with.
    EXPECT_TRUE(reg.GetValueNames().contains(QStringLiteral("KokDizin")));

    struct Case {
        const char* what;
        std::function<void()> read;
        QString message;
    };
    const Case cases[] = {
        {"missing integer", [&] { reg.ReadInteger(QStringLiteral("Missing")); }, "Failed to get data for 'Missing'"},
        {"integer of a string", [&] { reg.ReadInteger(QStringLiteral("KokDizin")); },
         "Invalid data type for 'KokDizin'"},
        {"string of an integer", [&] { reg.ReadString(QStringLiteral("DilNumarasi")); },
         "Invalid data type for 'DilNumarasi'"},
        {"bool of a string", [&] { reg.ReadBool(QStringLiteral("KokDizin")); }, "Invalid data type for 'KokDizin'"},
        {"binary of an integer", [&] { reg.ReadBinaryData(QStringLiteral("DilNumarasi")); },
         "Invalid data type for 'DilNumarasi'"},
    };
    for (const Case& c : cases) {
        try {
            c.read();
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const ERegistryException& e) {
            EXPECT_EQ(e.Message(), c.message) << c.what;
        }
    }
    // A missing string value is empty text, not an error.
    EXPECT_EQ(reg.ReadString(QStringLiteral("Missing")), QString());
}

TEST_F(RegistryTest, OpeningFollowsTheWindowsRules)
{
    TRegistry reg(HKEY_CURRENT_USER);
    EXPECT_FALSE(reg.OpenKeyReadOnly(base + QStringLiteral("\\Absent")));
    EXPECT_FALSE(reg.OpenKey(base + QStringLiteral("\\Absent"), false));
    EXPECT_FALSE(reg.KeyExists(base + QStringLiteral("\\Absent")));

    ASSERT_TRUE(reg.OpenKey(base + QStringLiteral("\\A\\B"), true));
    reg.WriteString(QString(), QStringLiteral("default value"));
    // Relative keys open below the open key.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("C"), true));
    EXPECT_EQ(reg.CurrentPath(), (base + QStringLiteral("\\A\\B\\C")).mid(1));

    // A key opened read-only takes no values.
    ASSERT_TRUE(reg.OpenKeyReadOnly(base + QStringLiteral("\\A\\B")));
    EXPECT_EQ(reg.ReadString(QString()), QStringLiteral("default value"));
    EXPECT_THROW(reg.WriteString(QStringLiteral("X"), QStringLiteral("Y")), ERegistryException);
    EXPECT_EQ(reg.GetKeyNames(), QStringList{QStringLiteral("C")});

    // Deleting a key removes everything below it.
    reg.CloseKey();
    EXPECT_TRUE(reg.DeleteKey(base + QStringLiteral("\\A")));
    EXPECT_FALSE(reg.KeyExists(base + QStringLiteral("\\A\\B\\C")));
}

TEST_F(RegistryTest, ValueWrittenByAnotherProcessIsSeenAndHiveIsPrivate)
{
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(base, true));
    reg.WriteInteger(QStringLiteral("Counter"), 1);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Counter")), 1);

    const QString file = TRegistry::HiveFilePath(HKEY_CURRENT_USER);
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    // Another process replaces the file with a changed copy.
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(in.readAll());
    in.close();
    const qsizetype at = text.indexOf(QStringLiteral("\"Counter\""));
    ASSERT_GE(at, 0);
    const qsizetype dataAt = text.indexOf(QStringLiteral("\"data\": 1"), at);
    ASSERT_GE(dataAt, 0);
    text.replace(dataAt, 9, QStringLiteral("\"data\": 7"));
    QSaveFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text.toUtf8());
    ASSERT_TRUE(out.commit());

    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Counter")), 7);
}

TEST_F(RegistryTest, WriteKeepsTheModeOfAnExistingHiveFile)
{
    // Hives of their own, so that files can be created and removed freely.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray oldDir = qgetenv("KOVARA_REGISTRY_DIR");
    qputenv("KOVARA_REGISTRY_DIR", dir.path().toUtf8());
    const auto restore = qScopeGuard([&] { qputenv("KOVARA_REGISTRY_DIR", oldDir); });

    const struct {
        TRegistryHive hive;
        mode_t before; // 0: no file yet
        mode_t after;
    } cases[] = {
        {HKEY_LOCAL_MACHINE, 0, 0644},
        {HKEY_CURRENT_USER, 0, 0600},
        {HKEY_LOCAL_MACHINE, 0640, 0640}, // narrowed by the administrator
        {HKEY_LOCAL_MACHINE, 0600, 0600},
        {HKEY_LOCAL_MACHINE, 0664, 0664},
        {HKEY_CURRENT_USER, 0640, 0640},
    };
    for (const auto& c : cases) {
        const QString file = TRegistry::HiveFilePath(c.hive);
        const QByteArray name = QFile::encodeName(file);
        QFile::remove(file);
        if (c.before) {
            TRegistry first(c.hive);
            ASSERT_TRUE(first.OpenKey(base, true));
            first.WriteInteger(QStringLiteral("First"), 1);
            ASSERT_EQ(::chmod(name.constData(), c.before), 0);
        }
        TRegistry reg(c.hive);
        ASSERT_TRUE(reg.OpenKey(base, true));
        reg.WriteInteger(QStringLiteral("Second"), 2);
        struct stat st {};
        ASSERT_EQ(::stat(name.constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after)
            << (c.hive == HKEY_LOCAL_MACHINE ? "machine" : "user") << " hive, mode before " << std::oct << c.before;
        EXPECT_EQ(reg.ReadInteger(QStringLiteral("Second")), 2);
    }
}

TEST_F(RegistryTest, DamagedHiveReadsEmptyAndIsNeverOverwritten)
{
    const QString file = TRegistry::HiveFilePath(HKEY_LOCAL_MACHINE);
    QFile f(file);
    QByteArray before;
    if (f.open(QIODevice::ReadOnly)) {
        before = f.readAll();
        f.close();
    }
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("{ this is not json");
    f.close();

    TRegistry reg(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("Software")));
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("Software\\Kovara"), true));

    QFile again(file);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("{ this is not json"));
    again.close();

    // Put the machine hive back as it was for the other tests.
    if (before.isEmpty())
        QFile::remove(file);
    else {
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(before);
    }
}

TEST_F(RegistryTest, UnwritableHiveCannotBeOpenedForWriting)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind the superuser";
    TRegistry writer(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(writer.OpenKey(base, true));
    const QString file = TRegistry::HiveFilePath(HKEY_LOCAL_MACHINE);
    const QString dir = QFileInfo(file).absolutePath();
    const auto dirPerms = QFile::permissions(dir);
    ASSERT_TRUE(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
    TRegistry reg(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(reg.OpenKey(base, false));
    EXPECT_TRUE(reg.OpenKeyReadOnly(base));
    QFile::setPermissions(dir, dirPerms);
    writer.DeleteKey(base);
}


// A library that carries the registry code releases its hives as it is
// unloaded; a read running on another thread at that moment still finishes
// on the hive it started with.
TEST_F(RegistryTest, ReleasingTheHivesWhileAReadRunsLeavesTheReadWhole)
{
    {
        TRegistry reg(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey(base, true));
        reg.WriteString(QStringLiteral("Ad"), QStringLiteral("Değer"));
    }
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        while (!stop.load()) {
            TRegistry reg(HKEY_CURRENT_USER);
            if (!reg.OpenKey(base, false) || reg.ReadString(QStringLiteral("Ad")) != QStringLiteral("Değer"))
                ++wrong;
        }
    });
    for (int i = 0; i < 200; ++i)
        ReleaseRegistryHives();
    stop = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
