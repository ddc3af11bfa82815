#include "core/basis_class.h"
#include "core/kovara_warning.h"
#include "core/lookup_dll_calls.h"
#include "core/thread_contexts.h"
#include "platform/headless_mode.h"
#include "platform/messages.h"
#include "platform/rtl_exceptions.h"
#include "core/support_dll_test_env.h"

#include "common/sl_global_stub.h"
#include "common/thrown_message.h"
#include "common/ui_test_helpers.h"

#include <kovara/kvx_lookup_dll.h>

#include <QApplication>

using namespace kvx;
using namespace kvx::test;
using kvxtest::ThrownMessage;

namespace {

QString LookupStandIn() { return StandInFile("../support_dlls_lookup/VujoDB.DLL"); }
QString FormBridgeStandIn() { return StandInFile("../support_dlls_lookup/KovaraFormBridge.dll"); }

// A hosting application: texts "<number>/<module>" and number-display
// settings 10 * kind + user.
struct THost : TSLGlobalStub {
    HRESULT GetMessageText(std::int32_t number, std::int32_t moduleNumber, QString* text) override
    {
        *text = QStringLiteral("%1/%2").arg(number).arg(moduleNumber);
        return S_OK;
    }
    HRESULT GetUserKDSValues(std::int32_t user, std::int32_t module, std::int32_t program,
                             std::int16_t* values) override
    {
        Asked << QStringLiteral("%1/%2/%3").arg(user).arg(module).arg(program);
        for (int kind = 0; kind < 9; ++kind)
            values[kind] = static_cast<std::int16_t>(10 * kind + user);
        return S_OK;
    }
    QStringList Asked;
};

// A session that keeps its own number-display settings.
class TSessionWithKDS : public TBasisClass {
public:
    explicit TSessionWithKDS(TCreateKey k) : TBasisClass(k) {}
    void* GetKDSValPtr() override { return Own.data(); }
    TKDSVal Own{1, 2, 3, 4, 5, 6, 7, 8, 9};
};

class LookupDllCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = TBasisClass::Create(TKovaraProgram::kpSarnit);
        session->SetRootProgDir(inst.Root());
        session->SetDataBaseName(QStringLiteral("TESTCO"));
        session->SetDB_UserName(QStringLiteral("kvx"));
        session->SetDB_PassWord(QStringLiteral("gizli"));
        lookupDll = inst.Ortak() + QStringLiteral("VujoDB.DLL");
        SetLookupResultText(QStringLiteral("önceki"));
    }
    void TearDown() override
    {
        ResetHeadless();
        SetCurrentSLGlobal(nullptr);
        SetLookupRowsReader(nullptr);
        session.reset();
        UnloadAllSupportDlls();
    }
    QString PutLookupDll() { return inst.Put(LookupStandIn(), inst.Ortak(), QStringLiteral("vujodb.dll")); }
    QStringList Calls() { return RecordedCalls(GenelDLLHandle(gdLookupDLL)); }
    template <typename Fn>
    Fn StandInEntry(const char* name)
    {
        return reinterpret_cast<Fn>(ResolveInModule(GenelDLLHandle(gdLookupDLL), name));
    }
    void SetKDS(const TKDSVal& values, std::uint8_t decimalType, bool result)
    {
        GetUserKDSOndalikTipi(0, 0, 0);  // loads the stand-in
        using SetFn = void (*)(const std::int16_t*, std::uint8_t, kvx_bool);
        StandInEntry<SetFn>("KvxTestSetKDS")(values.data(), decimalType, result ? 1 : 0);
    }

    TInstallation inst;
    std::unique_ptr<TBasisClass> session;
    QString lookupDll;
};

TRehberCall CompanyLookup()
{
    TRehberCall call;
    call.CallerKey = QStringLiteral("efatcari_TfrmSube_rhbIsletme");
    call.TableName = QStringLiteral("TBLISLETMELER");
    call.ReturnField = QStringLiteral("ISLETME_KODU");
    call.Columns[0] = {QStringLiteral("ISLETME_KODU"), QStringLiteral("Kod"), ftSmallint};
    call.Columns[1] = {QStringLiteral("ADI"), QStringLiteral("Adı"), ftString};
    call.FormCaption = QStringLiteral("İşletmeler");
    call.Restriction = QStringLiteral("ISLETME_KODU IN (1,2)");
    call.Options = 9;
    call.Values = {QStringLiteral("2")};
    return call;
}

} // namespace

TEST_F(LookupDllCalls, WithoutTheLibraryEveryCallRaisesTheWarningNamingIt)
{
    const QString warning = lookupDll + QStringLiteral(" dosyası okunamadı ");
    TKDSVal values{};
    EXPECT_EQ(ThrownMessage<EKovaraWarning>([] { CallRehberDLL(CompanyLookup()); }), warning);
    EXPECT_EQ(LookupResultText(), QString()) << "a failed pick list chose nothing";
    EXPECT_EQ(ThrownMessage<EKovaraWarning>([] { SelectMultipleRehberValues(CompanyLookup()); }), warning);
    EXPECT_EQ(ThrownMessage<EKovaraWarning>([] { ShowDovizRehber(); }), warning);
    EXPECT_EQ(ThrownMessage<EKovaraWarning>([&] { GetKDSValues(1, 2, 3, values); }), warning);
    EXPECT_EQ(ThrownMessage<EKovaraWarning>([] { ShowQuickView({}, {}, {}, {}, {}, {}, 0); }), warning);
    EXPECT_NO_THROW(CallSetRehberControlName(QStringLiteral("TfrmSube.rhbIsletme")));
    EXPECT_NO_THROW(ExecuteFormBridge(1, 2, QStringLiteral("{}")));
}

TEST_F(LookupDllCalls, MissingEntryPointsDoNothingButTheMultiplePickListWarns)
{
    inst.Put(PlainDllFile(), inst.Ortak(), QStringLiteral("VujoDB.DLL"));
    TKDSVal values{};
    EXPECT_NO_THROW(CallRehberDLL(CompanyLookup()));
    EXPECT_EQ(LookupResultText(), QString());
    SetLookupResultText(QStringLiteral("önceki"));
    EXPECT_NO_THROW(ShowDovizRehber());
    EXPECT_EQ(LookupResultText(), QString());
    EXPECT_EQ(GetUserKDSOndalikTipi(1, 2, 3), 0);
    EXPECT_FALSE(GetKDSValues(1, 2, 3, values));
    EXPECT_NO_THROW(ShowQuickView({}, {}, {}, {}, {}, {}, 0));
    EXPECT_NO_THROW(ShowBasimListesi(1, QStringLiteral("x")));
    EXPECT_NO_THROW(CallSetRehberControlName(QStringLiteral("x")));
    EXPECT_EQ(ThrownMessage<EKovaraWarning>([] { SelectMultipleRehberValues(CompanyLookup()); }),
              QStringLiteral("VujoDB.DLL - SelectMultipleValueFromLookUpByValues yöntemi bulunamadı"));
}

TEST_F(LookupDllCalls, ARestrictionOf1023UnitsIsPassedAndOneOf1024FailsBeforeTheLibraryIsNeeded)
{
    for (bool multiple : {false, true}) {
        SCOPED_TRACE(multiple);
        TRehberForTable lookup;
        lookup.TableName = QStringLiteral("TBLSUBELER");
        lookup.Columns = {{QStringLiteral("SUBE_KODU"), QStringLiteral("Kod")}};
        lookup.MultipleChoice = multiple;
        lookup.Restriction = QString(1024, QLatin1Char('x'));
        EXPECT_EQ(ThrownMessage<Exception>([&] { ShowRehberForTable(lookup); }),
                  QStringLiteral("LookUpError.RestrictionSizeExceeded"));
        EXPECT_EQ(GenelDLLHandle(gdLookupDLL), nullptr);
    }
    PutLookupDll();
    TRehberCall call = CompanyLookup();
    call.Restriction = QString(1023, QLatin1Char('r'));
    CallRehberDLL(call);
    SelectMultipleRehberValues(call);
    const QStringList calls = Calls().filter(QStringLiteral("restriction="));
    ASSERT_EQ(calls.size(), 2);
    for (const QString& line : calls)
        EXPECT_TRUE(line.contains(QStringLiteral(" restriction=") + call.Restriction + QStringLiteral(" options=")));
}

TEST_F(LookupDllCalls, APickListGetsItsTextsCutTo255AndTheSessionsLoginAndLeavesTheChoice)
{
    PutLookupDll();
    TRehberCall call = CompanyLookup();
    call.FormCaption = QString(300, QLatin1Char('c'));
    CallRehberDLL(call);
    EXPECT_EQ(LookupResultText(), QStringLiteral("2"));
    EXPECT_EQ(Calls(), QStringList({
        QStringLiteral("RCall key=efatcari_TfrmSube_rhbIsletme table=TBLISLETMELER return=ISLETME_KODU columns=5 "
                       "[ISLETME_KODU:Kod:2 ADI:Adı:1] caption=")
            + QString(255, QLatin1Char('c'))
            + QStringLiteral(" restriction=ISLETME_KODU IN (1,2) options=9 values=2 db=TESTCO/0/kvx/gizli prg=0"
                             " ctx=1 main=1"),
        QStringLiteral("SetRehberControlName "),
    }));
}

TEST_F(LookupDllCalls, AColumnAfterTheFifthTakesTheExtendedEntryPoint)
{
    PutLookupDll();
    struct Case {
        int Column;
        const char* Entry;
        int Columns;
    };
    for (const Case& c : {Case{4, "RCall", 5}, Case{5, "RCallExtended", 10}, Case{9, "RCallExtended", 10}}) {
        SCOPED_TRACE(c.Column);
        const qsizetype before = Calls().size();
        TRehberCall call;
        call.TableName = QStringLiteral("STOKLAR");
        call.Columns[0] = {QStringLiteral("STOK_KODU"), QStringLiteral("Kod")};
        call.Columns[static_cast<std::size_t>(c.Column)] = {QStringLiteral("BIRIM"), QStringLiteral("Birim")};
        CallRehberDLL(call);
        const QString first = Calls().value(before);
        EXPECT_TRUE(first.startsWith(QLatin1String(c.Entry) + QStringLiteral(" key= table=STOKLAR")));
        EXPECT_TRUE(first.contains(QStringLiteral(" columns=%1 [STOK_KODU:Kod:1 BIRIM:Birim:1]").arg(c.Columns)));
    }
}

TEST_F(LookupDllCalls, ACancelledOrFailedPickListLeavesAnEmptyResultAndResetsTheControlName)
{
    const QString loaded = PutLookupDll();
    TRehberCall call = CompanyLookup();
    call.Values.clear();  // the stand-in's way of cancelling
    CallRehberDLL(call);
    EXPECT_EQ(LookupResultText(), QString());

    SetLookupResultText(QStringLiteral("önceki"));
    call.TableName = QStringLiteral("!error:Tablo kilitli");
    const QString message = ThrownMessage<Exception>([&] { CallRehberDLL(call); });
    EXPECT_EQ(message, QStringLiteral("Tablo kilitli\r\nDLLName=") + loaded);
    EXPECT_EQ(LookupResultText(), QString());
    EXPECT_EQ(Calls().filter(QStringLiteral("SetRehberControlName")).size(), 2) << "reset after both";
    EXPECT_EQ(Calls().last(), QStringLiteral("SetRehberControlName "));
}

TEST_F(LookupDllCalls, ATablePickListGoesByItsChoiceKindWithoutACallerKey)
{
    PutLookupDll();
    TRehberForTable lookup;
    lookup.TableName = QStringLiteral("DWGORSELREH");
    lookup.ReturnField = QStringLiteral("KOD");
    lookup.Columns = {{QStringLiteral("KOD"), QStringLiteral("Kod")}, {QStringLiteral("GORSELADI"), QStringLiteral("Ad")}};
    lookup.Values = {QStringLiteral("G1"), QStringLiteral("G7")};
    lookup.Options = 9;
    lookup.Caption = QStringLiteral("Görseller");

    ShowRehberForTable(lookup);
    EXPECT_EQ(LookupResultText(), QStringLiteral("G1"));
    lookup.MultipleChoice = true;
    ShowRehberForTable(lookup);
    EXPECT_EQ(LookupResultText(), QStringLiteral("G1,G7"));

    const QString described = QStringLiteral(
        " key= table=DWGORSELREH return=KOD columns=%1 [KOD:Kod:1 GORSELADI:Ad:1] caption=Görseller restriction="
        " options=9 values=G1;G7 db=TESTCO/0/kvx/gizli prg=0 ctx=1 main=1");
    EXPECT_EQ(Calls(), QStringList({QStringLiteral("RCall") + described.arg(5),
                                    QStringLiteral("SetRehberControlName "),
                                    QStringLiteral("SelectMultiple") + described.arg(10),
                                    QStringLiteral("SetRehberControlName ")}));

    lookup.Columns.resize(11, TLookupColumn{QStringLiteral("X"), QString()});
    EXPECT_THROW(ShowRehberForTable(lookup), Exception);
}

TEST_F(LookupDllCalls, TheControlNameIsPassedAloneAndItsFailuresAreSwallowed)
{
    PutLookupDll();
    CallSetRehberControlName(QStringLiteral("TfrmSube.rhbIsletme"));
    EXPECT_NO_THROW(CallSetRehberControlName(QStringLiteral("!error:bozuk")));
    EXPECT_NO_THROW(CallSetRehberControlName(QStringLiteral("!warning:uyarı")));
    EXPECT_EQ(Calls().value(0), QStringLiteral("SetRehberControlName TfrmSube.rhbIsletme"));
}

TEST_F(LookupDllCalls, TheCurrencyPickListKeepsOnlyANumberOtherThanZero)
{
    PutLookupDll();
    ShowDovizRehber();  // loads the stand-in
    using SetFn = void (*)(kvx_text);
    const auto setAnswer = StandInEntry<SetFn>("KvxTestSetAnswer");
    struct Case {
        const char16_t* Chosen;
        QString Result;
    };
    for (const Case& c : {Case{u"0", QString()}, Case{u"12", QStringLiteral("12")}, Case{u"abc", QString()},
                          Case{u"", QString()}}) {
        SCOPED_TRACE(QString::fromUtf16(c.Chosen).toStdString());
        setAnswer(c.Chosen);
        SetLookupResultText(QStringLiteral("önceki"));
        ShowDovizRehber();
        EXPECT_EQ(LookupResultText(), c.Result);
    }
}

TEST_F(LookupDllCalls, TheCommonOperationTypeKeepsTheFirstEightCharactersOfTheChoice)
{
    PutLookupDll();
    IPtr<THost> host(new THost);
    SetCurrentSLGlobal(ISLGlobalPtr(host.get()));
    EXPECT_EQ(OrtakIslemTipi(), QString());
    SelectOrtakIslemTipi();  // loads the stand-in, which answers what it is told
    using SetFn = void (*)(kvx_text);
    const auto setAnswer = StandInEntry<SetFn>("KvxTestSetAnswer");
    setAnswer(u"ENTEG0123456");
    SelectOrtakIslemTipi();
    EXPECT_EQ(OrtakIslemTipi(), QStringLiteral("ENTEG012"));
    setAnswer(u"");
    SelectOrtakIslemTipi();
    EXPECT_EQ(OrtakIslemTipi(), QString()) << "cancelled";
    // The captions are texts of module 100, here the host's.
    const QString first = Calls().value(0);
    EXPECT_TRUE(first.startsWith(QStringLiteral("RCall key= table=REFERANS return=ENTEG_REF_KOD columns=5 "
                                                "[ENTEG_REF_KOD:594/100:1 ENTEG_ISIM:596/100:1] caption=595/100 ")))
        << first.toStdString();
}

TEST_F(LookupDllCalls, NumberDisplaySettingsComeFromTheSessionTheHostOrTheLibrary)
{
    TKDSVal values{};
    // The session's own values: no library needed.
    auto own = TBasisClass::Create<TSessionWithKDS>(TKovaraProgram::kpSarnit);
    own->SetRootProgDir(inst.Root());
    EXPECT_TRUE(GetKDSValues(1, 2, 3, values));
    EXPECT_EQ(values, own->Own);
    own.reset();
    SetCurrentBasisClass(session.get());

    IPtr<THost> host(new THost);
    SetCurrentSLGlobal(ISLGlobalPtr(host.get()));
    EXPECT_FALSE(GetKDSValues(4, 2, 3, values));
    EXPECT_EQ(values, (TKDSVal{4, 14, 24, 34, 44, 54, 64, 74, 84}));
    EXPECT_EQ(host->Asked, QStringList({QStringLiteral("4/2/3")}));
    SetCurrentSLGlobal(nullptr);

    PutLookupDll();
    SetKDS({2, 2, 4, 0, 0, 0, 0, 0, 6}, 1, true);
    EXPECT_TRUE(GetKDSValues(7, 8, 9, values));
    EXPECT_EQ(values, (TKDSVal{2, 2, 4, 0, 0, 0, 0, 0, 6}));
    EXPECT_EQ(GetUserKDSOndalikTipi(7, 8, 9), 1);
    EXPECT_EQ(Calls().filter(QStringLiteral("GetKDSVal ")),
              QStringList({QStringLiteral("GetKDSVal user=7 module=8 program=9 ctx=1 main=1")}));
}

TEST_F(LookupDllCalls, SomeProductLinesAlwaysShowTheirDecimalsWithoutAskingTheLibrary)
{
    for (TKovaraProgram line : {TKovaraProgram::kpUlvadra, TKovaraProgram::kpVELQOR}) {
        auto other = TBasisClass::Create(line);
        other->SetRootProgDir(inst.Root());
        EXPECT_EQ(GetUserKDSOndalikTipi(1, 2, 3), 0);
        EXPECT_EQ(GenelDLLHandle(gdLookupDLL), nullptr);
    }
}

TEST_F(LookupDllCalls, TheDisplayFormatFollowsTheDecimalsAndTheirType)
{
    PutLookupDll();
    session->SetKovara_User(5);
    session->SetKovara_Modul(11);
    session->SetKovara_Program(3);
    struct Case {
        std::int16_t Decimals;
        std::uint8_t Type;
        const char* Format;
    };
    for (const Case& c : {Case{2, 0, "#,##0.00"}, Case{0, 0, "#,##0"}, Case{3, 1, "#,##0.###"},
                          Case{0, 1, "#,##0."}, Case{-1, 1, "#,##0."}}) {
        SCOPED_TRACE(c.Format);
        TKDSVal values{};
        values[4] = c.Decimals;
        SetKDS(values, c.Type, true);
        EXPECT_EQ(GetKDSDisplayFormat(4), QLatin1String(c.Format));
    }
    EXPECT_TRUE(Calls().contains(QStringLiteral("GetKDSVal user=5 module=11 program=3 ctx=1 main=1")));
    EXPECT_THROW(GetKDSDisplayFormat(9), EListError);
    EXPECT_THROW(GetKDSDisplayFormat(-1), EListError);
}

TEST_F(LookupDllCalls, AControlsSettingsAreAskedOfItsForm)
{
    PutLookupDll();
    SetKDS({3, 3, 3, 3, 3, 3, 3, 3, 3}, 1, true);
    session->SetKovara_User(5);
    struct TForm {
        bool TakesPart = true;
        bool OwnValues = false;
    } form;
    const auto window = AllocateHWnd([&](UINT msg, WPARAM request, LPARAM values) -> LRESULT {
        if (msg != WM_KOVARA_KDS)
            return 0;
        switch (request) {
        case KDS_TAKES_PART: return form.TakesPart;
        case KDS_PROGRAM_NO: return 21;
        case KDS_MODULE_NO: return 4;
        case KDS_HAS_OWN_VALUES: return form.OwnValues;
        case KDS_FILL_VALUES: std::fill_n(reinterpret_cast<std::int16_t*>(values), 9, 7); return 1;
        default: return 0;
        }
    });
    TKDSVal values{};
    EXPECT_TRUE(GetControlKDSValues(window->Handle(), values));
    EXPECT_EQ(values[8], 3);
    EXPECT_EQ(GetControlKDSOndalikTipi(window->Handle()), 1);
    EXPECT_EQ(Calls().filter(QStringLiteral("GetKDS")),
              QStringList({QStringLiteral("GetKDSOndalikTipi user=0 module=0 program=0 ctx=1 main=1"),
                           QStringLiteral("GetKDSVal user=5 module=4 program=21 ctx=1 main=1"),
                           QStringLiteral("GetKDSOndalikTipi user=5 module=4 program=21 ctx=1 main=1")}));

    form.OwnValues = true;
    EXPECT_TRUE(GetControlKDSValues(window->Handle(), values));
    EXPECT_EQ(values, (TKDSVal{7, 7, 7, 7, 7, 7, 7, 7, 7}));

    form.TakesPart = false;
    EXPECT_FALSE(GetControlKDSValues(window->Handle(), values));
    EXPECT_EQ(values, TKDSVal{});
    EXPECT_EQ(GetControlKDSOndalikTipi(window->Handle()), 0);
    EXPECT_FALSE(GetControlKDSValues(0, values)) << "no form";
}

TEST_F(LookupDllCalls, TheViewsPassTheirArguments)
{
    PutLookupDll();
    ShowQuickView(QStringLiteral("KOD,ADI"), QStringLiteral("STOKLAR"), QStringLiteral("KOD='A'"),
                  QStringLiteral("TESTCO"), QStringLiteral("kvx"), QStringLiteral("p"), 2);
    ShowBasimListesi(3, QStringLiteral("FATURA"));
    EXPECT_EQ(Calls(), QStringList({
        QStringLiteral("QuickView KOD,ADI/STOKLAR/KOD='A'/TESTCO/kvx/p/2 ctx=1 main=1"),
        QStringLiteral("BasimListesiGoster kind=3 text=FATURA ctx=1 main=1"),
    }));
}

TEST_F(LookupDllCalls, TheFormBridgeIsLoadedForOneCallAndItsFailuresAreSwallowed)
{
    const QString bridge = inst.Put(FormBridgeStandIn(), inst.Ortak(), QStringLiteral("KovaraFormBridge.dll"));
    // Held here as well, so that its record outlives the framework's unloading.
    void* held = LoadDLL(bridge);
    ASSERT_NE(held, nullptr);
    ExecuteFormBridge(4, 12, QStringLiteral(R"({"Controls":[]})"));
    EXPECT_NO_THROW(ExecuteFormBridge(4, 13, QStringLiteral("!error:ekran yok")));
    EXPECT_EQ(RecordedCalls(held), QStringList({
        QStringLiteral(R"(DoExecuteKovaraForm module=4 program=12 params={"Controls":[]} ctx=1 main=1)"),
        QStringLiteral("SeIDataGlobal ctx=1 main=1"),
        QStringLiteral("KovaraDLLCanUnLoad 1"),
        QStringLiteral("DoExecuteKovaraForm module=4 program=13 params=!error:ekran yok ctx=1 main=1"),
        QStringLiteral("SeIDataGlobal ctx=1 main=1"),
        QStringLiteral("KovaraDLLCanUnLoad 1"),
    }));
    UnloadModule(held);
}

TEST_F(LookupDllCalls, TheLibraryReadsRowsThroughTheFrameworkWithTheCallersSession)
{
    PutLookupDll();
    TBasisClass* readWith = nullptr;
    SetLookupRowsReader([&](const QString& statement, const TLookupRowSink& row) {
        readWith = CurrentBasisClass();
        if (statement.contains(QStringLiteral("NOPE")))
            throw Exception(QStringLiteral("no such table: NOPE"));
        row({QStringLiteral("KOD"), QStringLiteral("ADI")});
        row({QStringLiteral("1"), QStringLiteral("Merkez")});
        row({QStringLiteral("2"), QString()});
    });
    TRehberCall call;
    call.TableName = QStringLiteral("?rows");
    call.Restriction = QStringLiteral("SELECT KOD, ADI FROM TBLSUBELER");

    // Asked for on a worker thread: shown, and read, on the GUI thread, with
    // the worker's session.
    TBasisClass* s = session.get();
    SetCurrentBasisClass(nullptr);
    const QString chosen = OnOtherThreadPumping([&] {
        SetCurrentBasisClass(s);
        CallRehberDLL(call);
        SetCurrentBasisClass(nullptr);
        return LookupResultText();
    });
    SetCurrentBasisClass(s);
    EXPECT_EQ(chosen, QStringLiteral("KOD|ADI;1|Merkez;2|"));
    EXPECT_EQ(readWith, s);
    EXPECT_TRUE(Calls().value(0).endsWith(QStringLiteral(" main=1")));

    call.Restriction = QStringLiteral("SELECT KOD FROM NOPE");
    EXPECT_TRUE(ThrownMessage<Exception>([&] { CallRehberDLL(call); }).startsWith(QStringLiteral("no such table: NOPE\r\nDLLName=")));
    SetLookupRowsReader(nullptr);
    EXPECT_TRUE(ThrownMessage<Exception>([&] { CallRehberDLL(call); })
                    .startsWith(QStringLiteral("no open_rows: the program reads no database")))
        << "without a reader the library is told that the program reads no database";
}

TEST_F(LookupDllCalls, AnUnattendedRunShowsNoPickListAndLoadsNothing)
{
    PutLookupDll();
    SetHeadless(true);
    CallRehberDLL(CompanyLookup());
    SelectMultipleRehberValues(CompanyLookup());
    ShowDovizRehber();
    ShowQuickView({}, {}, {}, {}, {}, {}, 0);
    EXPECT_EQ(LookupResultText(), QString());
    EXPECT_EQ(GenelDLLHandle(gdLookupDLL), nullptr);
}
