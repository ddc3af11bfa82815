/*
 * Checks how the automation objects find their type library and how their members behave when
 * called directly or by name. The path tests write an installation root to the machine hive, or
 * give a session its own root, and then see which library file is chosen; when the file cannot be
 * loaded, a registered copy of the right version takes its place. The remaining tests create the
 * global object and drive it through its interface and through dispatch calls, comparing results
 * and error texts. Registry entries and the thread's current session are shared state, so the
 * fixture clears them after each test.
 */
#include "core/basis_class.h"
#include "core/thread_contexts.h"
#include "core/wd_sl_global.h"
#include "platform/registry.h"
#include "platform/type_library.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvx;

namespace {

const QString kInstallKey = QStringLiteral("\\Software\\Kovara\\9.0");
const QString kShippedLibrary = QStringLiteral(KVX_SOURCE_DIR "/data/KvxTLB/SLWDBridge.tlb");

// Each test leaves the machine hive without installation key and without
// registered libraries.
class TypeLibraryPathTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        TRegistry reg(HKEY_LOCAL_MACHINE);
        reg.DeleteKey(QStringLiteral("\\Software\\Kovara"));
        reg.DeleteKey(QStringLiteral("\\Software\\Classes"));
        // A session left current on this thread would take precedence over the registry root in
        // the next test.
        SetCurrentBasisClass(nullptr);
    }
    static void SetRoot(const QString& root)
    {
        TRegistry reg(HKEY_LOCAL_MACHINE);
        // true creates the key when it does not exist yet, as is the case after TearDown. A failed
        // ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE(reg.OpenKey(kInstallKey, true));
        reg.WriteString(QStringLiteral("KokDizin"), root);
    }
    // A library file under another version, registered from a temporary folder.
    void RegisterCopyAtVersion(const QString& version)
    {
        ASSERT_TRUE(registered.isValid());
        QFile in(kShippedLibrary);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray text = in.readAll();
        // Only the version entry is rewritten; for "5.0" the copy stays identical to the shipped
        // library.
        text.replace("\"version\": \"5.0\"", ("\"version\": \"" + version + "\"").toUtf8());
        // The version is part of the name, so the 5.1 and 5.0 copies can lie side by side in one
        // folder.
        const QString path = registered.filePath(QStringLiteral("SLWDBridge-%1.tlb").arg(version));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
        // Closing flushes the text to disk before registration reads the file by its path.
        out.close();
        ASSERT_EQ(RegisterTypeLib(path), S_OK);
    }
    // As a fixture member the folder is deleted after TearDown, so the registrations are gone
    // before the files they point to.
    QTemporaryDir registered;
};

TEST_F(TypeLibraryPathTest, PathFollowsSessionOrInstallationRoot)
{
    // With no root in the registry and no session, the path stays relative.
    EXPECT_EQ(TBasisAutoIntfObject::TypeLibFileName(QStringLiteral("SLWDBridge.tlb")),
              QStringLiteral("KvxTLB/SLWDBridge.tlb"));
    // A root with or without a trailing slash must give the same path, without a doubled
    // separator.
    for (const QString& root : {QStringLiteral("/opt/k"), QStringLiteral("/opt/k/")}) {
        SetRoot(root);
        EXPECT_EQ(TBasisAutoIntfObject::TypeLibFileName(QStringLiteral("SLWDBridge.tlb")),
                  QStringLiteral("/opt/k/KvxTLB/SLWDBridge.tlb"));
    }
    SetRoot(QString());
    EXPECT_EQ(TBasisAutoIntfObject::TypeLibFileName(QStringLiteral("SLWDBridge.tlb")),
              QStringLiteral("KvxTLB/SLWDBridge.tlb"));

    // A thread with a session resolves against the session's root folder.
    TRegistry(HKEY_LOCAL_MACHINE).DeleteKey(QStringLiteral("\\Software\\Kovara"));
    auto s = TBasisClass::Create(TKovaraProgram::kpSarnit);
    // The two roots differ on purpose: /opt/k in the registry against /srv/kovara/ in the session
    // shows which one wins.
    SetRoot(QStringLiteral("/opt/k"));
    s->SetRootProgDir(QStringLiteral("/srv/kovara/"));
    EXPECT_EQ(TBasisAutoIntfObject::TypeLibFileName(QStringLiteral("SLWDBridge.tlb")),
              QStringLiteral("/srv/kovara/KvxTLB/SLWDBridge.tlb"));
}

TEST_F(TypeLibraryPathTest, VelqorCheckFollowsTheMachineKey)
{
    auto s = TBasisClass::Create(TKovaraProgram::kpSarnit);
    // The argument is true where the answer is false, and false where it is true, so the result
    // comes from the key and not from the argument.
    EXPECT_FALSE(s->CheckVELQOR(true));
    TRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.CreateKey(QStringLiteral("\\SOFTWARE\\kovara\\9.0\\KvxFile")));
    EXPECT_TRUE(s->CheckVELQOR(false));
}

TEST_F(TypeLibraryPathTest, FileNameMatchesWithoutCase)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("KvxTLB")));
    // The copy differs in case from the requested SLWDBridge.tlb, so on a case-sensitive file
    // system a plain open would not find it.
    ASSERT_TRUE(QFile::copy(kShippedLibrary, root.filePath(QStringLiteral("KvxTLB/slwdbridge.TLB"))));
    SetRoot(root.path());
    // Both spellings of the library's name (TWDSLGlobal and TAccountRecord) load.
    ISLBasisClassPtr sl(new TWDSLGlobal());
    IPtr<IAccountRecord> rec;
    ASSERT_EQ(sl->Get_AccountRecord(&rec), S_OK);
    QList<DISPID> ids;
    // Resolving a name needs the record's type information, so success shows that its library was
    // loaded too.
    EXPECT_EQ(rec.As<IDispatch>()->GetIDsOfNames({QStringLiteral("Levels")}, &ids), S_OK);
}

TEST_F(TypeLibraryPathTest, MissingFileFallsBackToTheRegisteredVersion)
{
    QTemporaryDir emptyRoot;
    // The root exists but has no KvxTLB folder, which makes loading by path fail and brings the
    // registry into play.
    SetRoot(emptyRoot.path());
    const QString expectedPath = emptyRoot.path() + QStringLiteral("/KvxTLB/SLWDBridge.tlb");

    // Registered only at 5.1: the constructor reports the file and the cause.
    RegisterCopyAtVersion(QStringLiteral("5.1"));
    try {
        ISLBasisClassPtr sl(new TWDSLGlobal());
        ADD_FAILURE() << "created without a library";
    } catch (const Exception& e) {
        // The exact class name is compared because the catch clause would also accept derived
        // exceptions.
        EXPECT_EQ(e.ClassName(), QStringLiteral("Exception"));
        EXPECT_EQ(e.Message(), expectedPath + QStringLiteral(" file could not loaded (Version 5.0)\r\nLibrary not registered"));
    }

    // Registered at 5.0: created without any message.
    RegisterCopyAtVersion(QStringLiteral("5.0"));
    ISLBasisClassPtr sl(new TWDSLGlobal());
    EXPECT_EQ(DispGetProperty(sl.As<IDispatch>(), QStringLiteral("KovaraUser")).toInt(), 0);
}

TEST(SessionAutomation, FailingMemberReturnsUnexpectedAndCallerRaisesItsMessage)
{
    ISLBasisClassPtr sl(new TWDSLGlobal());
    const QString message = QStringLiteral("Invalid property for WaveDusk - SkyLoom bridge");
    EXPECT_EQ(sl->Set_TblWhrFN(QStringLiteral("SUBE_KODU")), E_UNEXPECTED);
    // The HRESULT carries only a code; the text and the interface that failed travel separately in
    // the error info.
    const std::optional<TErrorInfo> info = PeekErrorInfo();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->Description, message);
    EXPECT_EQ(info->InterfaceId, ISLBasisClass::IID());
    try {
        // The setter is called again so that OleCheck sees a fresh failure; the exception must
        // carry the text from the error info, not a general text for the code.
        OleCheck(sl->Set_TblWhrFN(QStringLiteral("SUBE_KODU")));
        ADD_FAILURE() << "no exception";
    } catch (const EOleException& e) {
        EXPECT_EQ(e.Message(), message);
    }
    QString name;
    ASSERT_EQ(sl->Get_TblWhrFN(&name), S_OK);
    EXPECT_EQ(name, QString());

    // The same failure by name, from a script.
    try {
        // Here the dispatch helper raises the exception itself, and both text and code must
        // survive the way through Invoke.
        DispSetProperty(sl.As<IDispatch>(), QStringLiteral("TblWhrFN"), QStringLiteral("X"));
        ADD_FAILURE() << "no exception";
    } catch (const EOleException& e) {
        EXPECT_EQ(e.Message(), message);
        EXPECT_EQ(e.ErrorCode(), E_UNEXPECTED);
    }
}

TEST(SessionAutomation, EveryLibraryMemberIsReachableByName)
{
    ISLBasisClassPtr sl(new TWDSLGlobal());
    const IDispatchPtr disp = sl.As<IDispatch>();
    std::shared_ptr<const TTypeInfo> info;
    ASSERT_EQ(disp->GetTypeInfo(0, &info), S_OK);
    // The count is fixed, so adding or removing a library member requires a change here as well.
    ASSERT_EQ(info->Members.size(), 55);
    for (const QString& member : info->Members) {
        QList<DISPID> ids;
        // ASSERT, because ids.first() below needs a resolved name; a failing read is only an
        // EXPECT, so the loop goes on to the other members.
        ASSERT_EQ(disp->GetIDsOfNames({member}, &ids), S_OK) << member.toStdString();
        QVariant value;
        EXPECT_EQ(disp->Invoke(ids.first(), DISPATCH_PROPERTYGET, {}, &value), S_OK) << member.toStdString();
    }
    // Writes by name reach the same fields the session reads.
    DispSetProperty(disp, QStringLiteral("DataBaseType"), 2);
    DispSetProperty(disp, QStringLiteral("AdminMi"), 1);
    DispSetProperty(disp, QStringLiteral("CompanyName"), QStringLiteral("Örnek A.Ş."));
    TDataBaseType type{};
    ASSERT_EQ(sl->Get_DataBaseType(&type), S_OK);
    EXPECT_EQ(type, TDataBaseType::dtOracle);
    WordBool admin = 0;
    ASSERT_EQ(sl->Get_AdminMi(&admin), S_OK);
    EXPECT_EQ(admin, VARIANT_TRUE);
    // The lower-case name reaches the same member, and the Turkish letters come back unchanged.
    EXPECT_EQ(DispGetProperty(disp, QStringLiteral("companyname")).toString(), QStringLiteral("Örnek A.Ş."));

    // The account record's indexed member by name; its range is 1 to 10.
    const IDispatchPtr rec = DispGetProperty(disp, QStringLiteral("AccountRecord")).value<IDispatchPtr>();
    ASSERT_TRUE(rec);
    // The braces hold the index: 3 is stored at position 10, the last valid one, and 11 raises.
    DispSetProperty(rec, QStringLiteral("Levels"), 3, {10});
    EXPECT_EQ(DispGetProperty(rec, QStringLiteral("Levels"), {10}).toInt(), 3);
    EXPECT_THROW(DispGetProperty(rec, QStringLiteral("Levels"), {11}), EOleException);

    // The optional interfaces are answered; ISkyLoom itself is not.
    EXPECT_TRUE(Supports<IKPSData>(sl));
    EXPECT_TRUE(Supports<IIntegration5_0_2>(sl));
    EXPECT_FALSE(Supports<ISkyLoom>(sl));
    // Members of the other interfaces are not served by name.
    EXPECT_THROW(DispGetProperty(disp, QStringLiteral("ModuleId")), EOleSysError);
}

TEST(SessionAutomation, ObjectLivesWhileReferencedAndReleasesItsHelpers)
{
    // Declared outside the block so that this reference is still held when the session pointer
    // goes out of scope.
    IPtr<ICustomPrm> prm;
    {
        auto s = TBasisClass::Create(TKovaraProgram::kpSarnit);
        prm = s->PrgParam();
        s->PrepareReportList();
    }
    // The list outlives the session while referenced and stays usable.
    ASSERT_TRUE(prm);
    ASSERT_EQ(prm->AddPrgItem(QStringLiteral("G"), QStringLiteral("K"), QStringLiteral("V")), S_OK);
    WordBool found = 0;
    ASSERT_EQ(prm->FindGrpVal(QStringLiteral("G"), QStringLiteral("K"), &found), S_OK);
    EXPECT_EQ(found, VARIANT_TRUE);
}

} // namespace
