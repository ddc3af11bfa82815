// The user and module lists and the user picker, on an embedded company
// database.
#include "automation/automation_test_env.h"
#include "common/memory_grid_layout_store.h"
#include "common/modal_window.h"
#include "controls/grid_layout_store.h"
#include "controls/user_engines.h"

#include <QPushButton>
#include <QTableView>
#include <QtTest/QTest>

using namespace kvx;

namespace {

// The branch filters in the statements below name branch 1, and rows of branch 2 lie beside it, so
// a lost filter shows up as an extra name.
class UserEngines : public test::CompanyDatabaseTest<test::TBranchSession> {
protected:
    const kvxtest::ScopedMemoryGridLayoutStore Layouts;
    void SetUp() override
    {
        // ayse stands in REHKULLANPALL once for each branch with the same SSOUSERID, so a query
        // without grouping would return her twice. mehmet and zeki belong to branch 2 alone.
        // KULLANP holds a group numbered -2 beside the ordinary user 5, whom the group query has
        // to leave out, and the log mapping names program 1/3 twice.
        for (const char* sql : {
                 "INSERT INTO REHKULLANPALL (KULLANICI_NO, SUBE_KODU, KULLANICI_ISIM, ISIM_SOYAD, SSOUSERID, EMAIL) "
                 "VALUES (1, 1, 'ayse', 'Ayşe Yılmaz', 101, 'a@x')",
                 "INSERT INTO REHKULLANPALL (KULLANICI_NO, SUBE_KODU, KULLANICI_ISIM, ISIM_SOYAD, SSOUSERID, EMAIL) "
                 "VALUES (1, 2, 'ayse', 'Ayşe Yılmaz', 101, 'a@x')",
                 "INSERT INTO REHKULLANPALL (KULLANICI_NO, SUBE_KODU, KULLANICI_ISIM, ISIM_SOYAD, SSOUSERID, EMAIL) "
                 "VALUES (2, 2, 'mehmet', 'Mehmet Kaya', 102, 'm@x')",
                 "INSERT INTO REHKULLANP (KULLANICI_NO, SUBE_KODU, KULLANICI_ISIM, ISIM_SOYAD, GRUP_KODU, SSOUSERID) "
                 "VALUES (5, 1, 'ali', 'Ali Veli', 'G1', 105)",
                 "INSERT INTO REHKULLANP (KULLANICI_NO, SUBE_KODU, KULLANICI_ISIM, ISIM_SOYAD, GRUP_KODU, SSOUSERID) "
                 "VALUES (6, 2, 'zeki', 'Zeki Er', 'G1', 106)",
                 "INSERT INTO KULLANP (KULLANICI_NO, SUBE_KODU, KULLANICI_ISIM, ISIM_SOYAD, GRUPKODU) "
                 "VALUES (-2, 1, 'MUHASEBE', 'Muhasebe', 'G1')",
                 "INSERT INTO KULLANP (KULLANICI_NO, SUBE_KODU, KULLANICI_ISIM, ISIM_SOYAD) VALUES (5, 1, 'ali', 'Ali Veli')",
                 "INSERT INTO KOVARA..MODUL (MODUL_NO, MODUL_AD) VALUES (1, 10)",
                 "INSERT INTO KOVARA..MODUL (MODUL_NO, MODUL_AD) VALUES (4, 11)",
                 "INSERT INTO KOVARA..PROGRAM (MODUL_NO, PROGRAM_NO, PROGRAM_AD) VALUES (1, 2, 20)",
                 "INSERT INTO KOVARA..PROGRAM (MODUL_NO, PROGRAM_NO, PROGRAM_AD) VALUES (1, 3, 21)",
                 "INSERT INTO KOVARA..PROGRAM (MODUL_NO, PROGRAM_NO, PROGRAM_AD) VALUES (4, 1, 22)",
                 "INSERT INTO KOVARALOG_MAPPING (MODUL_NO, PROGRAM_NO) VALUES (1, 3)",
                 "INSERT INTO KOVARALOG_MAPPING (MODUL_NO, PROGRAM_NO) VALUES (1, 3)"})
            Exec(QString::fromUtf8(sql));
    }
    void TearDown() override { SetGridLayoutStoreFactory({}); }


    // Turns the list into name:number:group strings in list order, so one comparison covers the
    // rows, their order and the column behind each value.
    static QStringList Names(const TKullanPEngine& e)
    {
        QStringList out;
        for (int i = 0; i < e.List.size(); ++i)
            out << QStringLiteral("%1:%2:%3").arg(e.User(i)->KULLANICI_ISIM).arg(e.User(i)->KULLANICI_NO).arg(e.User(i)->GRUPKODU);
        return out;
    }
};

TEST_F(UserEngines, TheStatementsOfEachOptionSetReadTheirUsers)
{
    struct TCase {
        bool RehKullanP, LookUpEx, UseSube;
        const char* Sql;
        QStringList Users;
    };
    // The first set reads REHKULLANP for the branch and keeps the user's own number and group
    // code. The other two read REHKULLANPALL, where SSOUSERID is returned as KULLANICI_NO and the
    // group is a constant 0, so ayse comes out as ayse:101:0 although her own number is 1. UseSube
    // adds the branch filter there, which drops mehmet.
    const TCase cases[] = {
        {true, false, false,
         "SELECT KULLANICI_NO,KULLANICI_ISIM,ISIM_SOYAD,GRUP_KODU,SSOUSERID,EMAIL,GRUP_ISIM,CEPTEL FROM REHKULLANP  "
         "WITH (NOLOCK)  WHERE 1=1 AND  (SUBE_KODU = 1)  ORDER BY KULLANICI_ISIM ASC ",
         {QStringLiteral("ali:5:G1")}},
        {false, true, false,
         "SELECT SSOUSERID  KULLANICI_NO,KULLANICI_ISIM,ISIM_SOYAD,0  GRUP_KODU,SSOUSERID,null EMAIL,null GRUP_ISIM,"
         "null CEPTEL FROM REHKULLANPALL  WITH (NOLOCK)  WHERE 1=1  group by KULLANICI_ISIM,ISIM_SOYAD,SSOUSERID "
         "ORDER BY KULLANICI_ISIM ASC ",
         {QStringLiteral("ayse:101:0"), QStringLiteral("mehmet:102:0")}},
        {false, false, true,
         "SELECT SSOUSERID  KULLANICI_NO,KULLANICI_ISIM,ISIM_SOYAD,0  GRUP_KODU,SSOUSERID,EMAIL,GRUP_ISIM,CEPTEL FROM "
         "REHKULLANPALL  WITH (NOLOCK)  WHERE 1=1 AND  (SUBE_KODU = 1)  group by KULLANICI_ISIM,ISIM_SOYAD,SSOUSERID,"
         "EMAIL,GRUP_ISIM,CEPTEL ORDER BY KULLANICI_ISIM ASC ",
         {QStringLiteral("ayse:101:0")}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        // The second argument is true here and the list is read without any search; with false, as
        // in the next test, it starts out empty.
        TKullanPEngine engine(c.RehKullanP, true, c.LookUpEx, c.UseSube);
        EXPECT_EQ(engine.LoadSQL(TKullanpTip::ktUser, {}), QString::fromUtf8(c.Sql));
        EXPECT_EQ(Names(engine), c.Users);
    }
    TKullanPEngine groups(true, false, false, false);
    EXPECT_EQ(groups.LoadSQL(TKullanpTip::ktGroup, {}),
              QStringLiteral("SELECT KULLANICI_NO,KULLANICI_ISIM,ISIM_SOYAD,GRUPKODU GRUP_KODU,SSOUSERID,null EMAIL,"
                             "null GRUP_ISIM ,null CEPTEL FROM KULLANP  WITH (NOLOCK)  WHERE  (SUBE_KODU = 1)  AND "
                             "KULLANICI_NO<-1 ORDER BY KULLANICI_ISIM ASC "));
    groups.Switch(TKullanpTip::ktGroup);
    EXPECT_EQ(Names(groups), QStringList{QStringLiteral("MUHASEBE:-2:G1")});
    EXPECT_EQ(groups.User(0)->Tip(), TKullanpTip::ktGroup);
    // The lookup by number answers with the group's KULLANICI_ISIM, not with its GRUPKODU G1, and
    // an unknown number gives an empty string.
    EXPECT_EQ(groups.GetGrupKodById(-2), QStringLiteral("MUHASEBE"));
    EXPECT_EQ(groups.GetGrupKodById(77), QString());
}

TEST_F(UserEngines, AListNotLoadedAtCreationLoadsTheUserItMisses)
{
    TKullanPEngine engine(true, false, false, false);
    EXPECT_TRUE(engine.List.isEmpty());
    TKullanP* ali = engine.FindUserByKulNo(TKullanpTip::ktUser, 5);
    ASSERT_NE(ali, nullptr);
    EXPECT_EQ(ali->ISIM_SOYAD, QStringLiteral("Ali Veli"));
    // With the row gone, a second query could find nobody. Getting the same pointer back therefore
    // proves that the searches returning ali answer from the list in memory.
    Exec(QStringLiteral("DELETE FROM REHKULLANP"));
    EXPECT_EQ(engine.FindUserByKulNo(TKullanpTip::ktUser, 5), ali);   // no second query
    // ALI finds ali, and g1 further down finds G1, so names and group codes are compared without
    // regard to case.
    EXPECT_EQ(engine.FindUserByKovaraUserName(QStringLiteral("ALI")), ali);
    EXPECT_EQ(engine.FindUserBySSOUserId(105), ali);
    EXPECT_EQ(engine.FindUserByKovaraUserName(TKullanpTip::ktUser, QStringLiteral("nobody")), nullptr);
    EXPECT_EQ(engine.GetUsersByGrupId(QStringLiteral("g1")), QList<TKullanP*>{ali});
    EXPECT_FALSE(engine.CheckControl());
    engine.SelectAll(true);
    EXPECT_TRUE(engine.CheckControl());
}

TEST_F(UserEngines, TheModuleListKeepsLoggedProgramsWhenAsked)
{
    auto keys = [](const TModuleEngine& e) {
        QStringList out;
        for (int i = 0; i < e.List.size(); ++i)
            out << QStringLiteral("%1#%2").arg(e.Item(i)->ModNo).arg(e.Item(i)->ProgNo);
        return out;
    };
    TModuleEngine all(false, false);
    EXPECT_EQ(keys(all), (QStringList{QStringLiteral("1#2"), QStringLiteral("1#3"), QStringLiteral("4#1")}));
    EXPECT_TRUE(all.PrognameDictionary.contains(QStringLiteral("4#1")));
    // The first flag keeps the programs named in KOVARALOG_MAPPING. 1/3 has two rows there and
    // must still be listed once.
    TModuleEngine logged(true, false);
    EXPECT_EQ(keys(logged), QStringList{QStringLiteral("1#3")});
    {
        // Link targets: the programs of the link table whose action has a lookup.
        TLinkTargetCheck check;
        // A program has to pass both functions: LinkKeys leaves out 1#3, HasLookupDefinition
        // refuses module 1, and 4#1 remains.
        check.LinkKeys = [] { return QSet<QString>{QStringLiteral("1#2"), QStringLiteral("4#1")}; };
        check.HasLookupDefinition = [](int module, int) { return module == 4; };
        // SetLinkTargetCheck returns the check it replaces. The old one goes back before the list
        // is read, so the filtering has to happen while links is being constructed.
        const TLinkTargetCheck old = SetLinkTargetCheck(check);
        TModuleEngine links(false, true);
        SetLinkTargetCheck(old);
        EXPECT_EQ(keys(links), QStringList{QStringLiteral("4#1")});
    }

    // Column names are matched with their case: kayit is not Kayit, so nothing gets ticked.
    all.SelectCol(true, QStringLiteral("kayit"));
    EXPECT_FALSE(all.CheckControl());
    all.SelectCol(true, QStringLiteral("Silme"));
    EXPECT_TRUE(all.Item(2)->Silme);
    EXPECT_FALSE(all.Item(2)->Kayit);
    // The Silme ticks are cleared first, so what is seen next comes from SelectRow alone. Its row
    // number counts from 0: 1 is program 1#3, and 1#2 above it stays unticked.
    all.SelectAll(false);
    all.SelectRow(true, 1);
    EXPECT_TRUE(all.Item(1)->Operasyon && all.Item(1)->Duzeltme);
    EXPECT_FALSE(all.Item(0)->Operasyon);
    EXPECT_EQ(all.Item(0)->ModInfo(), QStringLiteral("1-") + all.Item(0)->ModName);
}

TEST_F(UserEngines, ThePickerReturnsTheTickedUsers)
{
    // The numbers are SSOUSERIDs: 102 is mehmet, while 999 belongs to nobody and is dropped
    // without an error.
    const QList<int> preselected{102, 999};
    std::optional<TfrmLookupUserEx::TUsers> users;
    const bool shown = kvxtest::WorkModalWindow(
        [&] { users = TfrmLookupUserEx::ShowLookupUserExt(&preselected, false); },
        [&](QWidget& w) {
            auto* form = qobject_cast<TfrmLookupUserEx*>(&w);
            ASSERT_NE(form, nullptr);
            QTableView* table = form->Grid()->Table();
            // Rows are sorted by name, so row 0 is ayse. Space acts on the current row, which is
            // why the index is set first; mehmet is ticked already through the list passed in, so
            // both come back.
            table->setCurrentIndex(form->Grid()->DataController()->index(0, 0));
            QTest::keyClick(table, Qt::Key_Space);
            QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
        });
    ASSERT_TRUE(shown);
    ASSERT_TRUE(users.has_value());
    ASSERT_EQ(users->size(), 2u);
    EXPECT_EQ(users->at(0)->KULLANICI_ISIM, QStringLiteral("ayse"));
    EXPECT_EQ(users->at(1)->SSOUSERID, 102);
    // The picker's query selects "null EMAIL": an int column on the server,
    // whose NULL the query object reads as 0.
    EXPECT_EQ(users->at(1)->EMAIL, QStringLiteral("0"));

    // users still holds the earlier result here, so it becomes empty only if the picker answers
    // with no value when closed without OK.
    const bool again = kvxtest::WorkModalWindow([&] { users = TfrmLookupUserEx::ShowLookupUserExt(nullptr, false); },
                                                [](QWidget& w) { w.close(); });
    EXPECT_TRUE(again);
    EXPECT_FALSE(users.has_value());
}

} // namespace
