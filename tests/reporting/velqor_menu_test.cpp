// The base data module's VELQOR menu, built at creation from the session's
// VELQOR program list: screens of the module (or of every module) by group,
// and a click that goes to the lookup library.
#include "data_module_test_env.h"

#include "core/kovara_warning.h"
#include "core/session_aux_records.h"
#include "database/routine_data_access.h"
#include "platform/app_exception_hook.h"
#include "platform/registry.h"
#include "reporting/datamodule/bas_gfrm_dm.h"

#include "core/support_dll_test_env.h"

#include <QAction>
#include <QLibrary>
#include <QScopeGuard>
#include <QMenu>
#include <QMenuBar>

#include <cstring>

using namespace kvx;
using namespace kvx::test;

namespace {

const QString VELQORKey = QStringLiteral("Software\\Kovara\\9.0\\KvxFile");

// The program's rights statements on an administrator's session of a
// branch, the texts plain words.
class VELQORMenu : public CompanyDatabaseTest<TBranchSession> {
protected:
    void SetUp() override
    {
        SavedTexts = CurrentSLGlobal();
        SetCurrentSLGlobal(ISLGlobalPtr(new TPlainTexts));
        InstallSessionRowsQuery();
        ASSERT_TRUE(TRegistry(HKEY_LOCAL_MACHINE, TRegAccess::ReadWrite).OpenKey(VELQORKey, true));
        Env.Session->SetVELQORVarMi(true);
        Env.Session->FillVELQORPrograms();
    }
    void TearDown() override
    {
        Env.Session->VELQORProgramObj()->Clear();
        TRegistry(HKEY_LOCAL_MACHINE, TRegAccess::ReadWrite).DeleteKey(QStringLiteral("\\") + VELQORKey);
        SetCurrentSLGlobal(SavedTexts);
    }
    void Add(int ProgNo, char Type, const char* Code, const QString& Title, const QString& Group, int Module)
    {
        TVELQORProgramlari p;
        std::memset(static_cast<void*>(&p), 0, sizeof p);
        p.ProgNo = ProgNo;
        p.NesneTipi = Type == 'E' ? TVELQORNesneTipi::nntEkran : TVELQORNesneTipi::nntRehber;
        p.NesneKod.Set(QString::fromLatin1(Code));
        p.Baslik.Set(Title);
        p.GrupAdi.Set(Group);
        p.ModulNo = Module;
        Env.Session->VELQORProgramObj()->Add(p);
    }
    ISLGlobalPtr SavedTexts;
    static QMenu* Root(const TBasGFrmDM& Dm) { return Dm.VujoMenu()->findChild<QMenu*>(QStringLiteral("nmVELQOR_Mi")); }
    // The menu as "group: item, item" lines, items without a group first.
    static QStringList Shape(QMenu* Menu)
    {
        QStringList own, groups;
        for (QAction* a : Menu->actions()) {
            if (QMenu* sub = a->menu()) {
                QStringList items;
                for (QAction* i : sub->actions())
                    items << i->text();
                groups << sub->title() + QStringLiteral(": ") + items.join(QStringLiteral(", "));
            } else {
                own << a->text();
            }
        }
        return QStringList{own.join(QStringLiteral(", "))} + groups;
    }
};

TEST_F(VELQORMenu, ScreensOfTheModuleByGroupUnderTheVELQORItem)
{
    const int module = Env.Session->VELQORProgramObj()->VELQORModulNo();
    Add(10, 'E', "EKR10", QStringLiteral("Personel kartı"), QStringLiteral("Kartlar"), 3);
    Add(11, 'R', "REH11", QStringLiteral("Bir rehber"), QStringLiteral("Kartlar"), 3);
    Add(12, 'E', "EKR12", QString(), QStringLiteral(" Kartlar "), -1);
    Add(13, 'E', "EKR13", QStringLiteral("Başka modül"), QStringLiteral("Kartlar"), 4);
    Add(14, 'E', "EKR14", QStringLiteral("İzin listesi"), QString(), 3);
    Add(15, 'E', "EKR15", QStringLiteral("Bordro dökümü"), QStringLiteral("Raporlar"), 3);
    TBasGFrmDM dm(3, false);
    QMenu* root = Root(dm);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->menuAction()->isVisible());
    EXPECT_EQ(root->menuAction()->text(), QStringLiteral("VELQOR Uygulamaları"));
    // Lookups and screens of another module are left out; an untitled
    // screen shows its code; the captions pass keeps the titles.
    EXPECT_EQ(Shape(root), (QStringList{QStringLiteral("İzin listesi"),
                                        QStringLiteral("Kartlar: Personel kartı, EKR12"),
                                        QStringLiteral("Raporlar: Bordro dökümü")}));
    QAction* item = root->findChild<QAction*>(QStringLiteral("VELQOR__%1__0").arg(module));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Personel kartı"));

}

TEST_F(VELQORMenu, AClickOpensTheObjectThroughTheKernelBesideTheShippedLookupLibrary)
{
    Add(10, 'E', "EKR10", QStringLiteral("Personel kartı"), QStringLiteral("Kartlar"), 3);
    const QString module = QString::number(Env.Session->VELQORProgramObj()->VELQORModulNo());
    QStringList shown;
    const auto unload = qScopeGuard([] { UnloadAllGenelDLLs(); });
    // The data module installs the program's handler; what it would show is
    // read here instead. The click runs with the lookup library of the
    // installation Root (empty: the session's own).
    auto click = [&](const QString& Root) {
        TBasGFrmDM dm(3, false);
        QAction* item = VELQORMenu::Root(dm)->findChild<QAction*>(QStringLiteral("VELQOR__%1__0").arg(module));
        ASSERT_NE(item, nullptr);
        const ExceptionHandler previous = SetExceptionHandler([&](const Exception& E) {
            shown << E.Message() + u'|' + QString::number(dynamic_cast<const EKovaraWarning*>(&E) != nullptr);
        });
        const QString own = Env.Session->RootProgDir();
        // A test before may have left the lookup library of another
        // installation loaded: each click loads the one of its own root.
        UnloadGenelDLLSlot(gdLookupDLL);
        if (!Root.isEmpty())
            Env.Session->SetRootProgDir(Root);
        item->trigger();
        Env.Session->SetRootProgDir(own);
        SetExceptionHandler(previous);
    };

    // This build ships no VELQOR execution library: the user is told, as a
    // warning, which file is missing.
    const QString folder = Env.Session->OrtakProgDir();
    ASSERT_FALSE(QFile::exists(folder + QStringLiteral("VELQORExec.DLL")));
    click(QString());
    ASSERT_EQ(shown.size(), 1);
    // The file is looked for beside the lookup library that is loaded; a
    // copy of that library loaded by a test before stays the one the
    // process uses, so only the folder's name is certain here.
    EXPECT_TRUE(shown[0].startsWith(folder + QStringLiteral("VELQORExec.DLL dosyası okunamadı")) ||
                shown[0].contains(QStringLiteral("/Ortak/VELQORExec.DLL dosyası okunamadı")))
        << shown[0].toStdString();
    EXPECT_TRUE(shown[0].endsWith(QStringLiteral("|1")));

    // Installed beside the lookup library, the object goes to its kernel.
    TInstallation inst;
    inst.Put(QStringLiteral(KVX_BINARY_DIR "/Ortak/VujoDB.DLL"), inst.Ortak(), QStringLiteral("VujoDB.DLL"));
    const QString exec = inst.Put(QStringLiteral(KVX_BINARY_DIR "/tests/fixtures/velqor_exec/VELQORExec.DLL"),
                                  inst.Ortak(), QStringLiteral("VELQORExec.DLL"));
    click(inst.Root());
    EXPECT_EQ(shown.size(), 1) << shown.join(u'\n').toStdString();
    QLibrary kernelLibrary(exec);
    const auto calls = reinterpret_cast<void (*)(kvx_char16*, int32_t)>(kernelLibrary.resolve("KvxTestObjectCalls"));
    ASSERT_NE(calls, nullptr);
    Utf16Buffer text(256);
    calls(text.Data(), text.Capacity());
    EXPECT_EQ(text.Text(), QStringLiteral("EKR10|0|0")) << "object code, a screen, the menu's mode";
}

TEST_F(VELQORMenu, StaysHiddenWithoutScreensOrWithoutTheSwitch)
{
    Add(11, 'R', "REH11", QStringLiteral("Bir rehber"), QString(), 3);
    {
        TBasGFrmDM dm(3, false);
        EXPECT_FALSE(Root(dm)->menuAction()->isVisible()) << "only a lookup";
        EXPECT_TRUE(Root(dm)->actions().isEmpty());
    }
    Add(10, 'E', "EKR10", QStringLiteral("Personel kartı"), QString(), 3);
    Env.Session->SetVELQORVarMi(false);
    TBasGFrmDM dm(3, false);
    EXPECT_FALSE(Root(dm)->menuAction()->isVisible()) << "the company has VELQOR off";
}

} // namespace
