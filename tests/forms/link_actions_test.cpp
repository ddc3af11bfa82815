// Link actions: the program table and the recipes of the link factory.
#include "forms/link_actions.h"

#include "core/basis_class.h"
#include "core/thread_contexts.h"

#include <gtest/gtest.h>

#include <set>

namespace kvx::test {
namespace {

// "Name=Value[Prop]" per entry.
QStringList Entries(const TKvxFormLink& link)
{
    QStringList out;
    for (int i = 0; i < link.Count(); ++i) {
        const TKvxFormLinkControl& c = link.GetLinkControl(i);
        out << c.CtrlName + u'=' + c.CtrlValue + (c.CtrlPropName.isEmpty() ? QString() : u'[' + c.CtrlPropName + u']');
    }
    return out;
}

TEST(LinkActionTable, EveryScreenKeyIsUniqueAndLeadsToItsOwnAction)
{
    const auto& table = LinkActionByProgram();
    EXPECT_EQ(table.size(), 156);
    // Every action's own target is a key, mapped to the action itself, unless
    // the target belongs to another action (or there is none).
    const std::set<int> withoutKey{ActLocalDepo,        ActIsEmriUstIEAcik,        ActFiktif,
                                   ActOzellikTanim,     ActKisiselVeriYonet,       ActEfaturaStok,
                                   ActPoliceTanim,      ActStokSayimGirisi,        ActStokSayimIsleme,
                                   ActMasrafTip,        ActMasrafNeden,            ActMasrafForm,
                                   ActPerfGosterge,     ActOzelHesapKap,           ActHovantaDetayKod,
                                   ActReceteListesi,    ActUSKReceteKarsilastirma, ActHovantaBilgiKarti,
                                   ActHovantaSatis};
    int mapped = 0;
    for (int a = 0; a < LinkActionCount; ++a) {
        const auto action = static_cast<TKvxLinkAction>(a);
        const auto link = TKvxFormlinkFactory::GetKvxLink(action, {});
        const QString key = LinkProgramKey(link->ModulNo, link->ProgramNo);
        if (withoutKey.count(a)) {
            EXPECT_NE(table.value(key, ActNone), action) << a;
            continue;
        }
        EXPECT_EQ(table.value(key, static_cast<TKvxLinkAction>(-1)), action) << a << " " << key.toStdString();
        ++mapped;
    }
    EXPECT_EQ(mapped, 155);
    EXPECT_EQ(table.value(QStringLiteral("37#59")), ActBankaHesapKayitlari);
}

TEST(LinkActionTable, ScreensFindTheirAction)
{
    struct Case {
        int Modul, Program;
        TKvxLinkAction Action;
    };
    for (const Case& c : {Case{4, 70, ActDepoKodu}, Case{4, 16, ActStsabit}, Case{37, 59, ActBankaHesapKayitlari},
                          Case{37, 9, ActBankaHesapKayitlari}, Case{11, 30, ActSiraNo}, Case{5, 63, ActCariIrtibat},
                          Case{0, 29, ActLogWSettings}, Case{-1, -1, ActNone}, Case{4, 9999, ActNone},
                          Case{3, 7, ActNone}}) {
        SCOPED_TRACE(LinkProgramKey(c.Modul, c.Program).toStdString());
        EXPECT_EQ(TKvxFormlinkFactory::GetLinkAction(c.Modul, c.Program), c.Action);
    }
}

TEST(LinkFactory, RecipesPlaceTheValuesByPosition)
{
    struct Case {
        TKvxLinkAction Action;
        QStringList Values;
        QString Target;
        QStringList Entries;
        bool Valid;
    };
    const QStringList seven{"d1", "d2", "E", "4", "16", "", "K2"};
    for (const Case& c : {
             Case{ActSatFat, {"F1"}, "1#1", {"NUMARA=F1", "CARIKOD="}, true},
             Case{ActDepoKodu, {"0"}, "4#70", {"DEPO="}, false},
             Case{ActDepoKodu, {"10"}, "4#70", {"DEPO=10"}, true},
             Case{ActSiraNo, {"S1", "T1"}, "11#30", {"Tarih=T1", "sirano=S1"}, true},
             Case{ActUakUsk, {"E1"}, "34#5", {"emirno__1=E1", "emirno__2=E1"}, true},
             Case{ActLogRaporu, seven, "27#3",
                  {"TarihBas__1=d1[Date]", "TarihBit__1=d2[Date]", "cbDetayBas=E[Checked]", "neModul__1=4",
                   "neProgram__1=16", "txtKey2=K2"},
                  true},
             Case{ActBelgeBazindaLogRaporu, {"a", "b", "1", "4", "16", "1", "k1", "k2", "k3", "k4", "k5", "k6", "k7"},
                  "27#99",
                  {"TarihBas__1=a[Date]", "TarihBit__1=b[Date]", "cbDetayBas=1[Checked]", "neModul__1=4",
                   "neProgram__1=16", "cbRaporTipi=1", "txtKey1=k1", "txtKey2=k2", "txtKey3=k3", "txtKey4=k4",
                   "txtKey5=k5", "txtKey6=k6"},
                  true},
             Case{ActFiktif, {"a", "b", "c"}, "-1#-1", {"=a", "=b", "=c"}, true},
             Case{ActDinDepoHucreToplama, {"x", "y"}, "33#6", {"="}, false},
             Case{ActLogWSettings, {"x"}, "0#29", {}, false},
             Case{ActNone, {"x"}, "-1#-1", {}, true},
             Case{ActIUCVardiyaPlani, {"V1"}, "30#49", {"FrVardiyaPlanlama1.txtVardiyaPlanNo=V1"}, true},
             Case{ActUSKReceteKarsilastirma, {"t1", "t2", "r1"}, "16#104",
                  {"BelgeTarih=t1[Date]", "BelgeTarih__2=t2[Date]", "Rapor_no=r1", "Rapor_No__1="}, true},
             Case{static_cast<TKvxLinkAction>(174), {"x"}, "-1#-1", {}, true},
             Case{static_cast<TKvxLinkAction>(-3), {"x"}, "-1#-1", {}, true},
         }) {
        SCOPED_TRACE(static_cast<int>(c.Action));
        const auto link = TKvxFormlinkFactory::GetKvxLink(c.Action, c.Values);
        EXPECT_EQ(LinkProgramKey(link->ModulNo, link->ProgramNo), c.Target);
        EXPECT_EQ(Entries(*link), c.Entries);
        EXPECT_EQ(link->isValid(), c.Valid);
    }
}

TEST(LinkFactory, TheCashVoucherKeysFollowTheApprovedVersion)
{
    auto session = TBasisClass::Create(TKovaraProgram::kpSarnit);
    struct Case {
        std::uint16_t Minor, Release;
        QStringList Entries;
    };
    for (const Case& c : {Case{0, 17, {"cfisno=V"}}, Case{0, 18, {"tarih_maskedit=V", "IO=G", "TIP=", "ZAMAN="}},
                          Case{1, 0, {"tarih_maskedit=V", "IO=G", "TIP=", "ZAMAN="}}}) {
        SCOPED_TRACE(c.Release);
        session->SetOnayliVer({9, c.Minor, c.Release});
        EXPECT_EQ(Entries(*TKvxFormlinkFactory::GetKvxLink(ActKasaKayit, {"V", "G"})), c.Entries);
    }
}

TEST(LinkFactory, TheBeforeHandlerTravelsWithTheLink)
{
    int calls = 0;
    const auto link = TKvxFormlinkFactory::GetKvxLink(ActFiktif, {"a"}, [&calls](TKvxFormLink*&) { ++calls; });
    link->LinkExecute();
    EXPECT_EQ(calls, 1);
}

TEST(LinkFactory, CustomLinksReadTheirDataArray)
{
    const auto link = TKvxFormlinkFactory::GetKvxCustomLink(
        5, 2, QStringLiteral(R"({"Other":1,"Data":[{"CtrlName":"CARI_KOD","CtrlValue":"C/1"},{"CtrlValue":"x"}]})"));
    ASSERT_TRUE(link);
    EXPECT_EQ(LinkProgramKey(link->ModulNo, link->ProgramNo), QStringLiteral("5#2"));
    EXPECT_EQ(Entries(*link), QStringList({"CARI_KOD=C/1", "=x"}));
    const auto bare = TKvxFormlinkFactory::GetKvxCustomLink(5, 2, QStringLiteral(R"({"Controls":[]})"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->Count(), 0);
    EXPECT_EQ(TKvxFormlinkFactory::GetKvxCustomLink(5, 2, QStringLiteral("{\"Data\":[")), nullptr);
}

TEST(LinkFactory, CopyLinkCopiesTargetHintAndEntriesButNotTheDescription)
{
    QObject reference;
    auto source = TKvxFormlinkFactory::GetKvxLink(ActLogRaporu, {"a", "b"});
    source->Description = QStringLiteral("kaynak");
    source->RaporHint = QStringLiteral("ipucu");
    source->GetLinkControl(0).RefCtrlName = &reference;
    TKvxFormLink target;
    target.Description = QStringLiteral("hedef");
    target.Add().CtrlName = QStringLiteral("eski");
    TKvxFormlinkFactory::CopyLink(*source, target);
    EXPECT_EQ(target.ToJson(), source->ToJson());
    EXPECT_EQ(target.RaporHint, QStringLiteral("ipucu"));
    EXPECT_EQ(target.Description, QStringLiteral("hedef"));
    EXPECT_EQ(target.GetLinkControl(0).RefCtrlName, &reference);
    EXPECT_EQ(target.GetLinkControl(0).CtrlPropName, QStringLiteral("Date"));
}

TEST(LinkFactory, ClearingALinkInfoForgetsThePick)
{
    TKvxLinkInfo info{QStringLiteral("Satış Faturası"), ActSatFat};
    ClearLinkInfo(info);
    EXPECT_EQ(info.ActionType, ActNone);
    EXPECT_EQ(info.LinkDesc, QString());
}

} // namespace
} // namespace kvx::test
