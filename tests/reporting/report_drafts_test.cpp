// Report drafts on the embedded company database: saving and reading back,
// default marks, menu numbers, who sees which draft and who may change who
// sees it, deleting; the module menu's drafts; the definition blob; and the
// exact statements on SQL Server and Oracle.
#include "draft_test_env.h"

#include "database/xquery.h"
#include "reporting/drafts/modul_serbest_raporlari.h"
#include "reporting/drafts/rapfordata_blob.h"
#include "reporting/drafts/rapor_taslak_engine.h"

using namespace kvx;
using namespace kvx::reporting;

namespace {

class ReportDrafts : public test::DraftTest {
protected:
    void TearDown() override
    {
        Env.Session->SetAdminMi(true);
    }

    // A draft of report RAPNO owned by Owner, saved through the engine.
    TRaporTaslakBilgi* Save(TRaporTaslakEngine& e, const QString& rapno, int owner,
                           TRaporTaslakYetkilendirmeTipi type = TRaporTaslakYetkilendirmeTipi::tytBanaOzel,
                           const QStringList& entries = {})
    {
        auto d = std::make_unique<TRaporTaslakBilgi>(TRaporTaslakTipi::rttModulRaporlari);
        d->RapForDataRapno = rapno;
        d->RapForDataAciklama = rapno + QStringLiteral(" taslağı");
        d->KullaniciNo = owner;
        d->YetkilendirmeTipi = type;
        d->YetkiliKullanicilar = entries;
        d->RapForDataOnSorgu() = QByteArray("on");
        // The engine takes ownership, so the caller gets a plain pointer to a draft the engine
        // holds. Tests use it to change the draft and save it again by reference; it must not be
        // used once the engine is gone.
        TRaporTaslakBilgi* raw = d.get();
        const auto r = e.RaporTaslakBilgiKaydet(std::move(d));
        EXPECT_EQ(r->KayitResultType, TRaporTaslakBilgiKayitResultType::krtOk) << r->MessageString.toStdString();
        return raw;
    }

    // Gives one text per draft in list order, made of report name, colon and access entries:
    // "users:8,7", or "own:" for a draft with no entries.
    QStringList Names(TRaporTaslakEngine& e)
    {
        QStringList names;
        for (const auto& d : e.UserRaporTaslakBilgiList())
            names << d->RapForDataRapno + u':' + d->YetkiliKullanicilar.join(u',');
        return names;
    }

    // The access condition is built from these three session values, so a test calls this before
    // it fills the list it wants to see as that user.
    void BecomeUser(int user, int group)
    {
        Env.Session->SetAdminMi(false);
        Env.Session->SetKovara_User(user);
        Env.Session->SetKovara_UserGrp(group);
    }
};

} // namespace

TEST_F(ReportDrafts, NewDraftStoresBothRowsAndReadsBackWhole)
{
    TRaporTaslakEngine e;
    auto d = std::make_unique<TRaporTaslakBilgi>(TRaporTaslakTipi::rttModulRaporlari);
    d->RapForDataRapno = QStringLiteral("R-STOK");
    d->RapForDataAciklama = QStringLiteral("Aylık stok");
    // The length is given because a plain C string would end at the zero byte: 3 letters, the zero
    // and 6 letters make 10.
    d->RapForDataOnSorgu() = QByteArray("ilk\0ikinci", 10);
    d->GrupAciklama = QStringLiteral("Stok");
    d->RaporViewType = TRaporViewType::rvtGrid;
    d->Layout = QByteArray("<layout/>");
    d->DinamikTarih = std::make_unique<TRaporTaslakDinamikTarihList>();
    d->DinamikTarih->push_back(std::make_unique<TRaporTaslakDinamikTarih>());
    d->DinamikTarih->back()->SetDatePolicy(TDatePolicy::dtpFirstDayofMonth);
    TRaporTaslakBilgi* draft = d.get();
    ASSERT_EQ(e.RaporTaslakBilgiKaydet(std::move(d))->KayitResultType, TRaporTaslakBilgiKayitResultType::krtOk);
    // The save writes the new numbers back into the draft it was given. Both are 1 because these
    // are the first rows of the two tables.
    EXPECT_EQ(draft->RapForDataSirano, 1);
    EXPECT_EQ(draft->Inckeyno, 1);
    EXPECT_EQ(e.UserRaporTaslakBilgiList().size(), 1u);
    // Rows joins the columns of a row with bars and shows a null as NULL. The owner is 5 although
    // the test sets none, so a new draft gets one by itself.
    EXPECT_EQ(Rows(QStringLiteral("SELECT RAPNO, ACIKLAMA, KULNO, YTL2, YTL4 FROM KOVARA..RAPFORDATA")),
              QStringList{QStringLiteral("R-STOK|Aylık stok|5|E|NULL")});
    EXPECT_EQ(Rows(QStringLiteral("SELECT RAPFORDATA_SIRANO, KULNO, TASLAK_TIPI, MODUL_RAPORUNA_EKLE, "
                                  "RAPORUNA_EKLENEN_PROGNO, S_YEDEK1, SUBE_KODU FROM RAPORTASLAK")),
              QStringList{QStringLiteral("1|5|0|H|-1|Stok|1")});

    const auto back = e.FindRaporTaslakBilgi(1);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->RapForDataAciklama, QStringLiteral("Aylık stok"));
    EXPECT_EQ(back->RapForDataOnSorgu(), QByteArray("ilk\0ikinci", 10)) << "a blob keeps its zero bytes";
    EXPECT_EQ(back->Layout.value_or(QByteArray()), QByteArray("<layout/>"));
    ASSERT_TRUE(back->DinamikTarih);
    EXPECT_EQ(back->DinamikTarih->Serialize(), draft->DinamikTarih->Serialize());
    EXPECT_FALSE(e.FindRaporTaslakBilgi(99));
    EXPECT_EQ(RaporTaslakSecimResultFromDB(1)->RaporTaslakBilgi->Inckeyno, 1);

    // A clone is a draft of its own: its blob survives the source.
    auto clone = back->Clone();
    clone->RapForDataOnSorgu().append('!');
    EXPECT_EQ(back->RapForDataOnSorgu().size(), 10);
    EXPECT_EQ(clone->Inckeyno, 1);
    // Clone does not take the layout along, although back has one; code that needs it in the copy
    // has to set it there.
    EXPECT_FALSE(clone->Layout);
}

TEST_F(ReportDrafts, QueryScreenValuesAreReadFromTheirOwnRow)
{
    TRaporTaslakEngine e;
    Save(e, QStringLiteral("A"), 5);
    TXQuery q(nullptr);
    QByteArray header("H:"), data("veri");
    // With true the call writes: the header goes in front of the data, and both buffers are
    // emptied. "H:" and "veri" become one value, "H:veri", and the read below returns it whole,
    // without splitting the header off again. The write also sets YTL4 to E, which the previous
    // test shows as NULL on a freshly saved draft.
    RapForDataBlob(QStringLiteral("SIRANO=1"), QStringLiteral("ONSORGU"), q, data, true, &header, false);
    EXPECT_TRUE(header.isEmpty());
    EXPECT_TRUE(data.isEmpty());
    EXPECT_EQ(Rows(QStringLiteral("SELECT YTL4 FROM KOVARA..RAPFORDATA")), QStringList{QStringLiteral("E")});
    RapForDataBlob(QStringLiteral("SIRANO=1"), QStringLiteral("ONSORGU"), q, data, false, nullptr, false);
    EXPECT_EQ(data, QByteArray("H:veri"));
    RapForDataBlob(QStringLiteral("SIRANO=7"), QStringLiteral("ONSORGU"), q, data, false, nullptr, false);
    EXPECT_EQ(data, QByteArray("H:veri")) << "no row leaves the stream as it was";
}

TEST_F(ReportDrafts, MenuEntryKeepsItsProgramNumberAcrossSaves)
{
    TRaporTaslakEngine e;
    TRaporTaslakBilgi* first = Save(e, QStringLiteral("A"), 5);
    // The program number is given out by the save, not by the caller: the first menu entry gets
    // 7000 and the next one 7001.
    first->ModulRaporunaEkle = true;
    first->ModulRaporunaEklenecekModulNo = 3;
    ASSERT_EQ(e.RaporTaslakBilgiKaydet(*first)->KayitResultType, TRaporTaslakBilgiKayitResultType::krtOk);
    EXPECT_EQ(first->ModulRaporunaEklenecekProgNo, 7000);
    TRaporTaslakBilgi* second = Save(e, QStringLiteral("B"), 5);
    second->ModulRaporunaEkle = true;
    e.RaporTaslakBilgiKaydet(*second);
    EXPECT_EQ(second->ModulRaporunaEklenecekProgNo, 7001);

    // Saving again leaves both entries where they are.
    e.RaporTaslakBilgiKaydet(*first);
    e.RaporTaslakBilgiKaydet(*second);
    EXPECT_EQ(Rows(QStringLiteral("SELECT RAPORUNA_EKLENEN_PROGNO FROM RAPORTASLAK ORDER BY INCKEYNO")),
              (QStringList{QStringLiteral("7000"), QStringLiteral("7001")}));
    // Leaving the menu puts the number back to -1, the value stored for a draft that was never in
    // it.
    second->ModulRaporunaEkle = false;
    e.RaporTaslakBilgiKaydet(*second);
    EXPECT_EQ(Rows(QStringLiteral("SELECT RAPORUNA_EKLENEN_PROGNO FROM RAPORTASLAK WHERE INCKEYNO=2")),
              QStringList{QStringLiteral("-1")});
}

TEST_F(ReportDrafts, OneDefaultPerUserAndReport)
{
    TRaporTaslakEngine e;
    TRaporTaslakBilgi* a = Save(e, QStringLiteral("R"), 5);
    TRaporTaslakBilgi* other = Save(e, QStringLiteral("X"), 5);
    TRaporTaslakBilgi* b = Save(e, QStringLiteral("R"), 5);
    // The order of saving matters. a (number 1) is marked first, then other (2), which belongs to
    // report X and disturbs nothing, then b (3), which is for the same report R as a. Marking b
    // removes the mark of a, so the table ends with 2 and 3.
    for (TRaporTaslakBilgi* d : {a, other, b}) {
        d->VarsayilanTaslak = true;
        e.RaporTaslakBilgiKaydet(*d);
    }
    EXPECT_EQ(Rows(QStringLiteral("SELECT RAPORTASLAKBILGI_ID, KULNO, VARSAYILAN FROM RAPORTASLAKVARSAYILAN ORDER BY 1")),
              (QStringList{QStringLiteral("2|5|E"), QStringLiteral("3|5|E")}));
    // The mark is also taken off the draft object still held in memory; otherwise a later save of
    // a could bring it back.
    EXPECT_FALSE(a->VarsayilanTaslak);
    EXPECT_TRUE(other->VarsayilanTaslak);
    e.FillUserRaporTaslakBilgiListForModulRaporlari(QStringLiteral("R"));
    ASSERT_EQ(e.UserRaporTaslakBilgiList().size(), 2u);
    EXPECT_FALSE(e.UserRaporTaslakBilgiList()[0]->VarsayilanTaslak);
    EXPECT_TRUE(e.UserRaporTaslakBilgiList()[1]->VarsayilanTaslak);
}

TEST_F(ReportDrafts, UsersSeeTheDraftsMeantForThemWithTheirWholeAccessList)
{
    TRaporTaslakEngine admin;
    // The drafts get the numbers 1 to 7 in the order they are saved here; the SQL further down
    // relies on "users" being number 3.
    Save(admin, QStringLiteral("own"), 7);
    Save(admin, QStringLiteral("all"), 5, TRaporTaslakYetkilendirmeTipi::tytTumKullanicilar);
    Save(admin, QStringLiteral("users"), 5, TRaporTaslakYetkilendirmeTipi::tytKullaniciBazinda,
         {QStringLiteral("8"), QStringLiteral("7")});
    Save(admin, QStringLiteral("group"), 5, TRaporTaslakYetkilendirmeTipi::tytGrupBazinda, {QStringLiteral("3")});
    Save(admin, QStringLiteral("othergroup"), 5, TRaporTaslakYetkilendirmeTipi::tytGrupBazinda, {QStringLiteral("4")});
    Save(admin, QStringLiteral("private"), 9);
    // A draft once shared, now private to its owner: its old entries are ignored.
    TRaporTaslakBilgi* once = Save(admin, QStringLiteral("once"), 9, TRaporTaslakYetkilendirmeTipi::tytKullaniciBazinda,
                                   {QStringLiteral("7")});
    once->YetkilendirmeTipi = TRaporTaslakYetkilendirmeTipi::tytBanaOzel;
    admin.RaporTaslakBilgiKaydet(*once);

    // User 7 in group 3 gets four drafts: own as its owner, all because it is open, users through
    // the entry 7 and group through the entry 3. othergroup asks for group 4, and private and once
    // belong to user 9 alone.
    BecomeUser(7, 3);
    TRaporTaslakEngine e;
    e.FillUserRaporTaslakBilgiListForModulRaporlari(QStringLiteral("users"));
    // The access condition lets only the joined row with entry 7 through, so the full list cannot
    // come from those rows alone: user 8 would be missing from it.
    EXPECT_EQ(Names(e), QStringList{QStringLiteral("users:8,7")}) << "the whole list, not only the reader's entry";
    e.FillUserRaporTaslakBilgiListForJustModulNoProgNo(Env.Session->Kovara_Modul(), 0, true);
    EXPECT_EQ(Names(e), (QStringList{QStringLiteral("own:"), QStringLiteral("all:"), QStringLiteral("users:8,7"),
                                     QStringLiteral("group:3")}));

    // Using a shared draft and saving it changes nothing of who may use it.
    TRaporTaslakBilgi* shared = e.UserRaporTaslakBilgiList()[2].get();
    shared->RapForDataAciklama = QStringLiteral("yeni açıklama");
    shared->YetkiliKullanicilar = QStringList{QStringLiteral("7")};
    ASSERT_EQ(e.RaporTaslakBilgiKaydet(*shared)->KayitResultType, TRaporTaslakBilgiKayitResultType::krtOk);
    EXPECT_EQ(Rows(QStringLiteral("SELECT YETKILI FROM RAPORTASLAKYETKILILER WHERE RAPORTASLAKBILGI_ID=3 ORDER BY INCKEYNO")),
              (QStringList{QStringLiteral("8"), QStringLiteral("7")}));

    // Nor may he delete it.
    const auto refused = e.RaporTaslakBilgiSil(*shared);
    EXPECT_EQ(refused->KayitResultType, TRaporTaslakBilgiKayitResultType::krtNotOK);
    EXPECT_EQ(refused->MessageReasonType, TTaslakBilgiKayitResultMessageReasonType::rmrtEksikYetki);
    EXPECT_EQ(e.UserRaporTaslakBilgiList().size(), 4u);

    // The owner may narrow his own list.
    Env.Session->SetAdminMi(true);
    Env.Session->SetKovara_User(5);
    TRaporTaslakEngine owner;
    owner.FillUserRaporTaslakBilgiListForModulRaporlari(QStringLiteral("users"));
    owner.UserRaporTaslakBilgiList()[0]->YetkiliKullanicilar = QStringList{QStringLiteral("8")};
    owner.RaporTaslakBilgiKaydet(*owner.UserRaporTaslakBilgiList()[0]);
    EXPECT_EQ(Rows(QStringLiteral("SELECT YETKILI FROM RAPORTASLAKYETKILILER WHERE RAPORTASLAKBILGI_ID=3")),
              QStringList{QStringLiteral("8")});
    EXPECT_TRUE(owner.UserRaporTaslakBilgiList()[0]->DeleteFromDB());
    EXPECT_TRUE(Rows(QStringLiteral("SELECT INCKEYNO FROM RAPORTASLAK WHERE INCKEYNO=3")).isEmpty());
}

TEST_F(ReportDrafts, ModuleMenuDraftsAreGroupedByTargetModule)
{
    TRaporTaslakEngine e;
    const struct {
        const char* rapno;
        int owner, target;
        TRaporTaslakYetkilendirmeTipi type;
        QStringList entries;
    } drafts[] = {
        {"stok", 5, 4, TRaporTaslakYetkilendirmeTipi::tytBanaOzel, {}},
        {"cari", 7, 2, TRaporTaslakYetkilendirmeTipi::tytBanaOzel, {}},
        {"iki giriş", 9, 2, TRaporTaslakYetkilendirmeTipi::tytKullaniciBazinda, {QStringLiteral("7"), QStringLiteral("8")}},
        {"grup", 5, 2, TRaporTaslakYetkilendirmeTipi::tytGrupBazinda, {QStringLiteral("3"), QStringLiteral("7")}},
    };
    for (const auto& d : drafts) {
        TRaporTaslakBilgi* x = Save(e, QString::fromUtf8(d.rapno), d.owner, d.type, d.entries);
        // The description is longer than a menu entry keeps: "stok" and 60 letters make 64, and
        // the entry is expected cut to 50 bytes, 4 + 46.
        x->RapForDataAciklama = QString::fromUtf8(d.rapno) + QString(60, u'x');
        x->ModulRaporunaEkle = true;
        x->ModulRaporunaEklenecekModulNo = d.target;
        e.RaporTaslakBilgiKaydet(*x);
    }
    // -1 asks for all modules. The result is keyed by target module in rising order, so module 2
    // comes before 4 although the draft for 4 was saved first.
    auto all = LoadModulSerbestRaporlari(-1);
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ(all->begin()->first, 2);
    EXPECT_EQ(all->at(2).size(), 3u);
    EXPECT_EQ(all->at(4)[0]->Aciklama, QByteArray("stok") + QByteArray(46, 'x'));
    EXPECT_EQ(all->at(4)[0]->RaporunaEklenenProgNo, 7000);
    FreeModulSerbestRaporlari(all);
    EXPECT_FALSE(all);
    EXPECT_TRUE(LoadModulSerbestRaporlari(11)->empty());

    BecomeUser(9, 3);
    // User 9 owns draft 3, whose entries 7 and 8 give two joined rows that both pass the owner
    // test; DISTINCT makes them one, since YETKILI is not among the selected columns. Draft 4
    // comes through group 3, and draft 2 is private to user 7.
    auto mine = LoadModulSerbestRaporlari(2);
    ASSERT_EQ(mine->size(), 1u);
    QStringList ids;
    for (const auto& r : mine->at(2))
        ids << QString::number(r->TaslakId);
    EXPECT_EQ(ids, (QStringList{QStringLiteral("3"), QStringLiteral("4")})) << "listed once though the join repeats it";
}

TEST_F(ReportDrafts, StatementsOnSqlServerAndOracle)
{
    TRaporTaslakBilgi d(TRaporTaslakTipi::rttModulRaporlari);
    // The quote in the name must come out doubled, as R''1, or it would end the SQL text early.
    d.RapForDataRapno = QStringLiteral("R'1");
    Env.Session->SetKovara_User(7);
    Env.Session->SetKovara_UserGrp(3);
    // The text is compared character for character, line ends and tabs included. RAPFORDATA is
    // joined inner, so a draft without its row there is not listed. The access and default tables
    // are joined left, so a draft without entries still appears. The default mark is limited to
    // user 7 in the join itself: in the WHERE clause that test would drop the drafts without a
    // mark.
    const QString sqlServerDraft =
        QStringLiteral("SELECT RT.KULNO RAPORTASLAK_KULNO, RT.INCKEYNO,RT.YETKI_TIPI, IsNull(RTV.VARSAYILAN,'H') VARSAYILAN,"
                       "RFD.SIRANO,RT.MODUL_NO,RT.PROGRAM_NO,RT.TASLAK_TIPI\r\n"
                       " ,RT.MODUL_RAPORUNA_EKLE,RT.RAPORUNA_EKLENEN_MODULNO,RT.RAPORUNA_EKLENEN_PROGNO\r\n"
                       " ,RFD.SIRANO,RFD.PRGNO,RFD.SIRKET,RFD.SUBE,RFD.RAPNO,RFD.KULNO,RFD.TARIH,RFD.ACIKLAMA,"
                       "RFD.YTL1,RFD.YTL2,RFD.YTL3,RFD.YTL4\r\n"
                       " ,RTY.YETKILI,RT.S_YEDEK1,RT.I_YEDEK1\r\n"
                       " ,M.MODUL_AD,P.PROGRAM_AD,RT.DINAMIKTARIH\r\n"
                       ",RT.SUBE_KODU,RT.RAPVIEWTYPE\r\n"
                       "FROM RAPORTASLAK RT\r\n"
                       " INNER JOIN KOVARA..RAPFORDATA RFD ON RFD.SIRANO = RT.RAPFORDATA_SIRANO\r\n"
                       " LEFT JOIN RAPORTASLAKYETKILILER RTY ON RTY.RAPORTASLAKBILGI_ID=RT.INCKEYNO \r\n"
                       " LEFT JOIN RAPORTASLAKVARSAYILAN RTV ON RTV.RAPORTASLAKBILGI_ID=RT.INCKEYNO AND RTV.KULNO=7\r\n"
                       "\tLEFT JOIN KOVARA..MODUL M ON RT.MODUL_NO=M.MODUL_NO\r\n"
                       "\tLEFT JOIN KOVARA..PROGRAM P ON RT.MODUL_NO=P.MODUL_NO AND RT.PROGRAM_NO=P.PROGRAM_NO\r\n"
                       "WHERE RT.TASLAK_TIPI=1\r\n"
                       " ORDER BY RT.RAPFORDATA_SIRANO");
    // Only marks of this user, for this report and this kind of draft, are removed. The outer
    // KULNO test is needed as well, because the inner select gives draft numbers and other users
    // may have marked the same draft.
    const QString sqlServerClear =
        QStringLiteral("DELETE FROM RAPORTASLAKVARSAYILAN WHERE KULNO=7 AND RAPORTASLAKBILGI_ID IN (\r\n"
                       " SELECT RT.INCKEYNO FROM RAPORTASLAK RT\r\n"
                       " INNER JOIN RAPORTASLAKVARSAYILAN RTV ON RTV.RAPORTASLAKBILGI_ID=RT.INCKEYNO AND RTV.KULNO=7\r\n"
                       " INNER JOIN KOVARA..RAPFORDATA RFD ON RFD.SIRANO = RT.RAPFORDATA_SIRANO\r\n"
                       "WHERE RT.TASLAK_TIPI =0 AND RTV.VARSAYILAN='E' AND RFD.RAPNO='R''1'\r\n"
                       ")");
    // YETKI_TIPI 1 is open to all, 3 is compared with the user number and 2 with the group number.
    // The leading AND lets the text be appended to a WHERE clause.
    const QString access =
        QStringLiteral(" AND (RT.KULNO=7 OR (RT.YETKI_TIPI=1) OR (RT.YETKI_TIPI=3 AND RTY.YETKILI=7) OR "
                       "(RT.YETKI_TIPI=2 AND RTY.YETKILI=3))");
    const QString sqlServerMenu =
        QStringLiteral("SELECT DISTINCT RT.INCKEYNO, RFD.SIRANO, RT.MODUL_NO, RT.PROGRAM_NO, RFD.ACIKLAMA, "
                       "RT.RAPORUNA_EKLENEN_MODULNO, RT.RAPORUNA_EKLENEN_PROGNO FROM RAPORTASLAK RT  WITH (NOLOCK) \r\n"
                       " INNER JOIN KOVARA..RAPFORDATA RFD  WITH (NOLOCK)  ON RT.RAPFORDATA_SIRANO=RFD.SIRANO \r\n"
                       " LEFT JOIN RAPORTASLAKYETKILILER RTY ON RTY.RAPORTASLAKBILGI_ID=RT.INCKEYNO \r\n"
                       "WHERE RT.MODUL_RAPORUNA_EKLE='E'\r\n"
                       " AND  IsNull(RT.RAPORUNA_EKLENEN_MODULNO,-1)=4\r\n"
                       "AND (RT.KULNO=7 OR (RT.YETKI_TIPI=1) OR (RT.YETKI_TIPI=3 AND RTY.YETKILI=7) OR "
                       "(RT.YETKI_TIPI=2 AND RTY.YETKILI=3))\r\n"
                       "ORDER BY RT.RAPORUNA_EKLENEN_MODULNO");

    EXPECT_EQ(TRaporTaslakEngine::DraftStatement(QStringLiteral("RT.TASLAK_TIPI=1")), sqlServerDraft);
    EXPECT_EQ(TRaporTaslakEngine::ClearDefaultMarksStatement(d), sqlServerClear);
    EXPECT_EQ(TRaporTaslakEngine::AccessCondition(), QString()) << "administrators see every draft";
    Env.Session->SetAdminMi(false);
    EXPECT_EQ(TRaporTaslakEngine::AccessCondition(), access);
    EXPECT_EQ(ModulSerbestRaporlariStatement(4), sqlServerMenu);

    test::OracleStatements onOracle;
    // Turns the SQL Server text into the expected Oracle one, which differs in three places: NVL
    // for IsNull, one dot after KOVARA, and no lock hint. text is taken by value because replace
    // works in place and the constants are needed unchanged.
    auto oracle = [](QString text) {
        return text.replace(QStringLiteral(" IsNull("), QStringLiteral(" NVL("))
            .replace(QStringLiteral("KOVARA.."), QStringLiteral("KOVARA."))
            .replace(QStringLiteral(" WITH (NOLOCK) "), QStringLiteral(" "));
    };
    EXPECT_EQ(TRaporTaslakEngine::DraftStatement(QStringLiteral("RT.TASLAK_TIPI=1")), oracle(sqlServerDraft));
    EXPECT_EQ(TRaporTaslakEngine::ClearDefaultMarksStatement(d), oracle(sqlServerClear));
    EXPECT_EQ(ModulSerbestRaporlariStatement(4), oracle(sqlServerMenu));
}

TEST(ReportThreadList, RecordsAreFoundByTheirFormAndRemovedOnce)
{
    TLockList& list = ReportThreadList();
    EXPECT_EQ(FindReportThreadRecord(42), nullptr) << "an empty list";
    auto record = std::make_unique<TReportThreadRecord>();
    record->FormHandle = 42;
    const TReportThreadRecord* raw = record.get();
    // ItemAdd takes ownership and answers the position of the record; raw stays good for comparing
    // while the list holds it.
    EXPECT_EQ(list.ItemAdd(std::move(record)), 0);
    EXPECT_EQ(FindReportThreadRecord(42), raw);
    EXPECT_EQ(FindReportThreadRecord(43), nullptr);
    TReportThreadRecord stranger;
    // Records are told apart by address: an object that was never added gives -1 and leaves the
    // list as it was.
    EXPECT_EQ(list.ItemRemove(&stranger), -1);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.ItemRemove(raw), 0);
    list.ItemAdd(std::make_unique<TReportThreadRecord>());
    list.ListClear();
    EXPECT_EQ(list.Count(), 0);
}
