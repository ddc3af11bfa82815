// Preparing a report query screen for a draft: the saved screen through the
// report-screen library's stand-in, the lists rebuilt from the criteria
// table, and the draft's dynamic dates written into controls and criteria.
#include "data_module_test_env.h"
#include "query_form_test_env.h"

#include "core/kovara_warning.h"
#include "core/sql_dialect.h"
#include "core/support_dll_test_env.h"
#include "platform/format_settings.h"
#include "platform/registry.h"
#include "platform/shared_library.h"
#include "reporting/datamodule/query_screen.h"
#include "reporting/drafts/rapor_taslak_engine.h"

#include "common/thrown_message.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

using namespace kvx;
using namespace kvx::reporting;
using namespace kvx::test;

namespace {

// Builds a rule that asks for today's date, in one of two shapes: with a control name and the
// index left at -1 it aims at a control, and with an empty name, an index and a description it
// aims at a criterion. For a criterion, tag 0 replaces the value and tag 1 appends " And " and the
// date to it, as DynamicDatesFollowTheControlAndCriteriaRules shows. The caller owns the rule
// until it moves it into a draft's list.
std::unique_ptr<TRaporTaslakDinamikTarih> TodayRule(const QString& Control, int CriteriaIndex = -1,
                                                    const QString& Description = QString(), int Tag = 0)
{
    auto rule = std::make_unique<TRaporTaslakDinamikTarih>();
    rule->SetDatePolicy(TDatePolicy::dtpToday);
    rule->SetControlName(Control);
    rule->SetKisitLbIndx(CriteriaIndex);
    rule->SetDescription(Description);
    rule->SetTag(Tag);
    return rule;
}

// Today as a date criterion's SQL value: the database's date text, quoted.
QString TodayLiteral() { return SQLQuotedStr(DateToDBText(TDateTime::Today())); }

class QueryScreen : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // Read before it is replaced, because TearDown hands this value back to the session.
        SavedRoot = Env.Session->RootProgDir();
        Env.Session->SetRootProgDir(Inst.Root());
        // The libraries this build ships stay at hand beside the stand-in,
        // all but the report-screen library, whose place the stand-in takes.
        const QDir shipped(BuildRoot + QStringLiteral("Ortak"));
        // The name is compared without regard to case, so the shipped library is left out however
        // its file is spelled. Otherwise its link would take the place that InstallLibrary fills.
        for (const QString& file : shipped.entryList(QDir::Files))
            if (file.compare(QStringLiteral("Teslovan.DLL"), Qt::CaseInsensitive) != 0)
                QFile::link(shipped.filePath(file), Inst.Ortak() + file);
        // A new form starts with both screen numbers at 1, so the requested screen counts as the
        // one already shown until a test sets one of them to another number.
        Form.reset(TBasisKvxForm::CreateForm<TTestQueryScreen>());
    }
    void TearDown() override
    {
        // The form goes first, while the library is still loaded, and the base class comes last,
        // because the session in Env is still needed to put the program folder back.
        Form.reset();
        // Held stays null in tests that never call InstallLibrary, and in the one that links the
        // shipped library instead.
        if (Held)
            UnloadModule(Held);
        Env.Session->SetRootProgDir(SavedRoot);
        DataModuleTest::TearDown();
    }

    // Puts the stand-in into the shared program folder; the test keeps it
    // loaded, so that its record of calls outlives the framework's unloading.
    void InstallLibrary(const char16_t* Answer)
    {
        // The file must bear the real library's name, or the code under test would not find it in
        // the shared folder.
        Held = LoadDLL(Inst.Put(StandInFile("Teslovan.DLL"), Inst.Ortak(), QStringLiteral("Teslovan.DLL")));
        // A failed assertion here leaves this helper only; the calling test goes on.
        ASSERT_NE(Held, nullptr);
        reinterpret_cast<void (*)()>(ResolveInModule(Held, "KvxTestReset"))();
        // As the tests use it, "1" says that a screen was restored, "0" that there was none, and
        // "!warning:" followed by a text makes the call fail with that text.
        reinterpret_cast<void (*)(kvx_text)>(ResolveInModule(Held, "KvxTestSetAnswer"))(Answer);
    }
    QStringList Calls() { return RecordedCalls(Held); }

    // A draft whose rules write today into the control BasTarih and into the
    // first criterion when it is "Tarih".
    int SaveDraftWithDates()
    {
        auto d = std::make_unique<TRaporTaslakBilgi>(TRaporTaslakTipi::rttModulRaporlari);
        d->RapForDataRapno = QStringLiteral("R-CARI");
        d->RapForDataAciklama = QStringLiteral("Cari bakiyeleri");
        d->DinamikTarih = std::make_unique<TRaporTaslakDinamikTarihList>();
        d->DinamikTarih->push_back(TodayRule(QStringLiteral("BasTarih")));
        d->DinamikTarih->push_back(TodayRule(QString(), 0, QStringLiteral("Tarih")));
        // The pointer is taken before the move, which leaves d empty. The draft number is read
        // through it only after saving, so the record has to outlive the call; the engine e is
        // still alive at that point.
        TRaporTaslakBilgi* raw = d.get();
        TRaporTaslakEngine e;
        // An EXPECT, since the ASSERT macros return without a value and cannot be used in a
        // function that returns an int.
        EXPECT_EQ(e.RaporTaslakBilgiKaydet(std::move(d))->KayitResultType, TRaporTaslakBilgiKayitResultType::krtOk);
        return raw->RapForDataSirano;
    }
    QLineEdit* AddDateEdit(const QString& Name)
    {
        // The form is the parent and deletes the edit. The text "eski" is a marker: a test that
        // still finds it knows that no date was written.
        auto* edit = new QLineEdit(QStringLiteral("eski"), Form.get());
        // The object name is what a rule's control name is matched with.
        edit->setObjectName(Name);
        return edit;
    }

    // The temporary installation whose root and Ortak folder the session uses during the test.
    TInstallation Inst;
    QString SavedRoot;
    void* Held = nullptr;
    std::unique_ptr<TTestQueryScreen> Form;
};

// Rows of the criteria table: kinds point into the popup menu from its end.
void FillCriteriaTable(TTestQueryScreen& Form)
{
    // Kind 254 stands for the first caption, 253 for the second and 252 for the third. The
    // ampersands mark menu shortcuts and must be gone from the rebuilt list: "Ara&lık" becomes
    // "Aralık".
    Form.MenuCaptions = {QStringLiteral("&Eşit"), QStringLiteral("Ara&lık"), QStringLiteral("Büyük")};
    auto row = [&](int Row, int Kind, const QString& Caption, int Reference = 255) {
        // Property 22 holds a row's kind, 2 its caption and 5 the row it refers to, where 255
        // means none.
        Form.Cells[{Row, 22}] = Kind;
        Form.Cells[{Row, 2}] = Caption;
        Form.Cells[{Row, 5}] = Reference;
    };
    row(0, 254, QStringLiteral("Cari Kodu"));
    row(1, 253, QStringLiteral("Tarih"));
    // Kind 249 takes its text from the row it refers to: row 2 points at row 0 and enters the list
    // as "Cari Kodu" without a value. Row 3 has the same kind but refers to no row, so it adds no
    // entry.
    row(2, 249, QStringLiteral("bağlı"), 0);
    row(3, 249, QStringLiteral("boş bağlı"));
    row(4, 252, QStringLiteral("Tutar"));
    // Counting down from 254, kind 240 would be menu index 14, far past the three captions, so
    // this row gives no entry.
    row(5, 240, QStringLiteral("menüde yok"));
    // Sort rows 0..2 name criteria rows; row 3 is no sort row.
    Form.Cells[{0, 1}] = 1;
    // A gap in the sort rows: 255 is skipped and the rows after it still count. Row 0 names
    // criteria row 1 and row 2 names row 4, so the sort list becomes "Tarih", "Tutar".
    Form.Cells[{1, 1}] = 255;
    Form.Cells[{2, 1}] = 4;
    // Were this row read as well, its 0 would add "Cari Kodu" to the sort list.
    Form.Cells[{3, 1}] = 0;
}

} // namespace

// With no library in the folder the call notes the draft number on the form and stops there. The
// empty DraftsKept shows that even the clearing of the draft record is not reached.
TEST_F(QueryScreen, WithoutTheLibraryTheScreenStaysAsItIs)
{
    const int id = SaveDraftWithDates();
    FillCriteriaTable(*Form);
    Form->Criteria = {{QStringLiteral("Tarih"), 254}};
    // Differs from the requested screen 1, so a saved screen would be looked for if there were a
    // library.
    Form->CurrentScreen = 2;
    QLineEdit* edit = AddDateEdit(QStringLiteral("BasTarih"));

    PrepareQueryScreenForDraft(*Form, id);

    EXPECT_EQ(Form->TaslakId, id);
    EXPECT_EQ(Form->Criteria, (QList<TQueryCriteriaEntry>{{QStringLiteral("Tarih"), 254}}));
    EXPECT_TRUE(Form->Sort.isEmpty());
    EXPECT_TRUE(Form->DraftsKept.isEmpty()) << "no draft is loaded without the library";
    EXPECT_EQ(edit->text(), QStringLiteral("eski"));
}

// When the requested screen is the one shown, the library is asked to save and not to read. The
// answer "1" must not be taken for a restored screen here, and the draft's dates must not
// overwrite what the user sees.
TEST_F(QueryScreen, TheScreenAlreadyShownIsSavedAndNoDraftIsApplied)
{
    InstallLibrary(u"1");
    const int id = SaveDraftWithDates();
    Form->CurrentScreen = Form->RequestedScreen = 4;
    QLineEdit* edit = AddDateEdit(QStringLiteral("BasTarih"));

    PrepareQueryScreenForDraft(*Form, id);

    const QStringList calls = Calls();
    // Stops the test before front() and back() are called on an empty list.
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.front(), QStringLiteral("OnSorguSakla form=set ctx=1 main=1"));
    EXPECT_TRUE(calls.filter(QStringLiteral("OnSorguOku")).isEmpty());
    EXPECT_EQ(calls.back(), QStringLiteral("KovaraDLLCanUnLoad 1")) << "the library is unloaded";
    EXPECT_EQ(Form->DraftsKept, QList<int>{0}) << "only cleared";
    EXPECT_EQ(edit->text(), QStringLiteral("eski"));
}

// Runs the same request twice, first with nothing to restore and then with a restored screen, so
// the two outcomes differ by the library's answer alone.
TEST_F(QueryScreen, OnlyARestoredScreenGetsItsListsRebuilt)
{
    FillCriteriaTable(*Form);
    // Unlike the screen shown, which stays 1, so the library is asked to read.
    Form->RequestedScreen = 2;
    const QList<TQueryCriteriaEntry> before{{QStringLiteral("önceki"), 1}};
    Form->Criteria = before;
    Form->Sort = QStringList{QStringLiteral("önceki")};

    InstallLibrary(u"0");
    LoadSavedQueryScreen(*Form, 2);
    EXPECT_EQ(Calls().front(), QStringLiteral("OnSorguOku form=set ctx=1 main=1"));
    EXPECT_EQ(Form->Criteria, before) << "nothing was restored";
    EXPECT_EQ(Form->Sort, QStringList{QStringLiteral("önceki")});

    // The module is still held, so a new answer is enough; the library is not installed again.
    reinterpret_cast<void (*)(kvx_text)>(ResolveInModule(Held, "KvxTestSetAnswer"))(u"1");
    LoadSavedQueryScreen(*Form, 2);
    // Follows the table's row order: rows 0 and 1 by kind, row 2 by reference, row 4 by kind. Rows
    // 3 and 5 leave no gap.
    const QList<TQueryCriteriaEntry> rebuilt{
        {QStringLiteral("Eşit"), 254},
        {QStringLiteral("Aralık"), 253},
        {QStringLiteral("Cari Kodu"), QVariant()}, // the caption of the row referred to, without a value
        {QStringLiteral("Büyük"), 252},
    };
    EXPECT_EQ(Form->Criteria, rebuilt);
    EXPECT_EQ(Form->Sort, (QStringList{QStringLiteral("Tarih"), QStringLiteral("Tutar")}));
    EXPECT_TRUE(Form->DraftsKept == QList<int>({0, 0})) << "no draft selected: nothing loaded, only cleared";
}

TEST_F(QueryScreen, TheSelectedDraftsDatesReachEnabledVisibleControlsAndMatchingCriteria)
{
    // With "0" the lists are not rebuilt, so the criteria set below are the ones the draft's rules
    // meet.
    InstallLibrary(u"0");
    const int id = SaveDraftWithDates();
    Form->RequestedScreen = 2;
    Form->Criteria = {{QStringLiteral("Tarih"), 254}};
    QLineEdit* edit = AddDateEdit(QStringLiteral("BasTarih"));

    PrepareQueryScreenForDraft(*Form, id);

    // The same day is written in two forms: the control gets the text of the current format
    // settings, the criteria cell the quoted database text.
    EXPECT_EQ(edit->text(), DateToStr(TDateTime::Today()));
    EXPECT_EQ(Form->Cells.value({0, 7}).toString(), TodayLiteral());
    EXPECT_EQ(Form->DraftsKept, (QList<int>{id, 0})) << "the draft is kept while it is applied, then cleared";
    EXPECT_FALSE(Form->Draft);
    EXPECT_EQ(Calls().back(), QStringLiteral("KovaraDLLCanUnLoad 1"));
}

// Calls ApplyDynamicDates directly with a draft placed on the form, so neither the library nor the
// saving of drafts takes part. Each rule differs from a working one in one respect.
TEST_F(QueryScreen, DynamicDatesFollowTheControlAndCriteriaRules)
{
    Form->Criteria = {{QStringLiteral("Tarih"), 254},
                      {QStringLiteral("Tarih Aralığı"), 253},
                      {QStringLiteral("Vade"), 254},
                      {QStringLiteral("Vade Aralığı"), 253}};
    // Property 7 is a criterion's value. Rows 2 and 3 start with one, so that a skipped write and
    // an appended upper bound can both be seen; rows 0 and 1 start empty.
    Form->Cells[{2, 7}] = QStringLiteral("'x'");
    Form->Cells[{3, 7}] = QStringLiteral("'2024-01-01'");
    QLineEdit* shown = AddDateEdit(QStringLiteral("BasTarih"));
    QLineEdit* hidden = AddDateEdit(QStringLiteral("GizliTarih"));
    hidden->hide();
    QLineEdit* disabled = AddDateEdit(QStringLiteral("KapaliTarih"));
    disabled->setEnabled(false);
    QLineEdit* withoutPolicy = AddDateEdit(QStringLiteral("SabitTarih"));

    Form->Draft = std::make_unique<TRaporTaslakBilgi>(TRaporTaslakTipi::rttModulRaporlari);
    auto& rules = *(Form->Draft->DinamikTarih = std::make_unique<TRaporTaslakDinamikTarihList>());
    // No control is called "Yok": a rule that names a missing control is passed over without an
    // error, and the rules after it still run.
    for (const char* name : {"BasTarih", "GizliTarih", "KapaliTarih", "Yok"})
        rules.push_back(TodayRule(QString::fromLatin1(name)));
    rules.push_back(TodayRule(QStringLiteral("SabitTarih")));
    rules.back()->SetDatePolicy(TDatePolicy::dtpNone);
    // In the criteria rules the index picks the entry and the description has to equal its
    // caption. Index 2 holds "Vade", so the rule for "Başka" writes nothing; index 7 lies past the
    // four entries.
    rules.push_back(TodayRule(QString(), 0, QStringLiteral("Tarih"), 0));
    rules.push_back(TodayRule(QString(), 1, QStringLiteral("Tarih Aralığı"), 1));
    rules.push_back(TodayRule(QString(), 2, QStringLiteral("Başka"), 0));
    rules.push_back(TodayRule(QString(), 3, QStringLiteral("Vade Aralığı"), 1));
    rules.push_back(TodayRule(QString(), 7, QStringLiteral("Listede yok"), 0));

    ApplyDynamicDates(*Form);

    const QString today = DateToStr(TDateTime::Today());
    EXPECT_EQ(shown->text(), today);
    EXPECT_EQ(hidden->text(), QStringLiteral("eski")) << "a hidden control is left alone";
    EXPECT_EQ(disabled->text(), QStringLiteral("eski")) << "a disabled control is left alone";
    EXPECT_EQ(withoutPolicy->text(), QStringLiteral("eski")) << "a rule without a date policy does nothing";
    EXPECT_EQ(Form->Cells.value({0, 7}).toString(), TodayLiteral());
    EXPECT_EQ(Form->Cells.value({1, 7}).toString(), QStringLiteral(" And ") + TodayLiteral())
        << "an upper bound on an empty value";
    EXPECT_EQ(Form->Cells.value({2, 7}).toString(), QStringLiteral("'x'")) << "the description does not match";
    EXPECT_EQ(Form->Cells.value({3, 7}).toString(), QStringLiteral("'2024-01-01' And ") + TodayLiteral());
    EXPECT_FALSE(Form->Cells.contains({7, 7})) << "a criterion the list does not hold";
}

TEST_F(QueryScreen, AFailureWhileApplyingDatesBecomesAWarning)
{
    Form->Criteria = {{QStringLiteral("Tarih"), 254}};
    // From here on SetCriteriaCell throws this text as a plain Exception. ApplyDynamicDates turns
    // it into a warning with its own name in front.
    Form->WriteFailure = QStringLiteral("hücre kilitli");
    Form->Draft = std::make_unique<TRaporTaslakBilgi>(TRaporTaslakTipi::rttModulRaporlari);
    Form->Draft->DinamikTarih = std::make_unique<TRaporTaslakDinamikTarihList>();
    Form->Draft->DinamikTarih->push_back(TodayRule(QString(), 0, QStringLiteral("Tarih")));
    EXPECT_EQ(kvxtest::ThrownMessage<EKovaraWarning>([&] { ApplyDynamicDates(*Form); }),
              QStringLiteral("UpdateDinamikTarihFields hücre kilitli"));

    // Through the saved screen it also names the library, and the draft
    // record is cleared all the same.
    InstallLibrary(u"0");
    const int id = SaveDraftWithDates();
    Form->RequestedScreen = 2;
    Form->DraftsKept.clear();
    // The draft's first rule finds no BasTarih control on this form; the second one reaches the
    // locked cell. The number followed by 0 below shows that the record is cleared on the way out
    // of the failure too.
    EXPECT_EQ(kvxtest::ThrownMessage<EKovaraWarning>([&] { PrepareQueryScreenForDraft(*Form, id); }),
              QStringLiteral("UpdateDinamikTarihFields hücre kilitli\r\nDLLName=") + ModuleFileName(Held));
    EXPECT_EQ(Form->DraftsKept, (QList<int>{id, 0}));
    EXPECT_EQ(Calls().back(), QStringLiteral("KovaraDLLCanUnLoad 1"));
}

// The library fails before any draft is loaded, so the record is only cleared. Comparing the whole
// message shows that the DLLName line is added a single time, and the library is still unloaded.
TEST_F(QueryScreen, TheLibrarysFailureNamesItOnceAndLoadsNoDraft)
{
    InstallLibrary(u"!warning:Ekran okunamadı");
    const int id = SaveDraftWithDates();
    Form->RequestedScreen = 2;
    EXPECT_EQ(kvxtest::ThrownMessage<EKovaraWarning>([&] { PrepareQueryScreenForDraft(*Form, id); }),
              QStringLiteral("Ekran okunamadı\r\nDLLName=") + ModuleFileName(Held));
    EXPECT_EQ(Form->DraftsKept, QList<int>{0});
    EXPECT_EQ(Calls().back(), QStringLiteral("KovaraDLLCanUnLoad 1"));
}

TEST_F(QueryScreen, TheShippedLibraryKeepsTheScreenAndRestoresItBeforeTheDraftsDates)
{
    ASSERT_TRUE(QFile::link(BuildRoot + QStringLiteral("Ortak/Teslovan.DLL"), Inst.Ortak() + QStringLiteral("Teslovan.DLL")));
    // Screens kept by an earlier run would be restored in the first step, which expects to find
    // none.
    TRegistry().DeleteKey(QStringLiteral("Software\\Kovara\\9.0\\SorguEkranlari"));
    FillCriteriaTable(*Form);
    auto* code = new QLineEdit(QStringLiteral("120.01"), Form.get());
    code->setObjectName(QStringLiteral("CariKodu"));
    auto* detail = new QCheckBox(Form.get());
    detail->setObjectName(QStringLiteral("Detayli"));
    detail->setChecked(true);
    auto* kind = new QComboBox(Form.get());
    kind->setObjectName(QStringLiteral("Tur"));
    kind->addItems({QStringLiteral("Özet"), QStringLiteral("Ayrıntı"), QStringLiteral("Grafik")});
    kind->setCurrentIndex(2);
    QLineEdit* date = AddDateEdit(QStringLiteral("BasTarih"));

    // Nothing kept yet: nothing is restored, the draft's dates still apply.
    Form->RequestedScreen = 2;
    const int id = SaveDraftWithDates();
    // The criteria list is empty at this point, so the draft's second rule has no entry to write
    // to and the date shows in the control alone.
    PrepareQueryScreenForDraft(*Form, id);
    EXPECT_TRUE(Form->Criteria.isEmpty());
    EXPECT_EQ(date->text(), DateToStr(TDateTime::Today()));

    // The screen shown is the one asked for: it is kept.
    date->setText(QStringLiteral("eski"));
    // Equal numbers turn the next call into a save. The date was set back to "eski" first, so the
    // kept screen holds the old text and the last check can tell a restored date from one written
    // afterwards.
    Form->RequestedScreen = Form->CurrentScreen;
    LoadSavedQueryScreen(*Form, Form->RequestedScreen);

    // The user changes the screen; the criteria table loses a row's kind and
    // gains a caption.
    code->setText(QStringLiteral("320"));
    detail->setChecked(false);
    kind->setCurrentIndex(0);
    // One cell is taken away and one added, since restoring has to undo both: row 4 gets its kind
    // 252 back, and the caption in row 9 disappears.
    Form->Cells.remove({4, 22});
    Form->Cells[{9, 2}] = QStringLiteral("sonradan");
    Form->RequestedScreen = 2;
    PrepareQueryScreenForDraft(*Form, id);

    EXPECT_EQ(code->text(), QStringLiteral("120.01"));
    EXPECT_TRUE(detail->isChecked());
    EXPECT_EQ(kind->currentIndex(), 2);
    EXPECT_EQ(Form->Cells.value({4, 22}).toInt(), 252);
    EXPECT_FALSE(Form->Cells.value({9, 2}).isValid()) << "a cell the kept screen left empty is emptied";
    ASSERT_FALSE(Form->Criteria.isEmpty()) << "the restored screen's lists are rebuilt";
    // Entry 0 is now "Eşit", not "Tarih", so the draft's criterion rule does not match it and the
    // date again reaches the control only.
    EXPECT_EQ(Form->Criteria.first(), (TQueryCriteriaEntry{QStringLiteral("Eşit"), 254}));
    EXPECT_EQ(Form->Sort, (QStringList{QStringLiteral("Tarih"), QStringLiteral("Tutar")}));
    EXPECT_EQ(date->text(), DateToStr(TDateTime::Today())) << "the draft's dates go over the restored screen";
}
