// Running a saved report draft through a query screen whose report is filled
// by a report thread, and the column list of a general report form.
#include "data_module_test_env.h"
#include "query_form_test_env.h"

#include "core/kovara_warning.h"
#include "database/connection_pool.h"
#include "forms/basis_kvx_form.h"
#include "reporting/datamodule/bas_gfrm_dm.h"
#include "reporting/datamodule/report_draft_runner.h"
#include "reporting/drafts/rapfordata_blob.h"
#include "reporting/drafts/rapor_taslak_engine.h"
#include "reporting/reportbook/rapor_book.h"
#include "reporting/reportbook/report_sheet_form.h"

#include "common/thrown_message.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>

#include <atomic>
#include <future>
#include <thread>

using namespace kvx;
using namespace kvx::reporting;
using namespace kvx::test;

namespace {

struct TColumn {
    QString Name, Field;
    int Type;
};

// A general report form with a column table and the columns it shows.
class TTestReportForm : public TBasisKvxForm,
                        public IReportForm,
                        public reportbook::IGeneralReportForm,
                        public IGeneralReportColumns {
    Q_OBJECT
    Q_CLASSINFO("KvxClassName", "TGenelRaporSheet")

public:
    explicit TTestReportForm(QObject* owner) : TBasisKvxForm(owner, 3, 7), Book(this) {}

    reportbook::IRaporBook& RaporBook() override { return Book; }
    // An index past the end of the table and a code other than 10, 11 or 12 both give an invalid
    // QVariant. Only the upper end is checked, so Index must not be negative.
    QVariant ColumnProperty(std::uint8_t Code, int Index) override
    {
        if (Index >= Table.size())
            return {};
        const TColumn& c = Table[Index];
        switch (Code) {
        case 10: return c.Field;
        case 11: return c.Type;
        case 12: return c.Name;
        default: return {};
        }
    }
    QString NumberFormatCode(const QString& BookFormat, int, int) override { return BookFormat; }
    bool RightCheck() const override { return false; }
    std::int16_t ModuleNo() const override { return 3; }
    int RightProgramNo() const override { return 65535; }
    QObject* FormObject() override { return this; }
    QList<QPair<QString, QString>> ShownColumns() override { return Shown; }
    // value() gives an empty string past the end of Captions, so a test lists captions only as far
    // as it needs them; a column without one is expected to appear under its own name.
    QString ShownColumnCaption(int Position) override { return Captions.value(Position); }

    reportbook::TRaporBookDevX Book;
    QList<TColumn> Table;
    QList<QPair<QString, QString>> Shown;
    QStringList Captions;
};

// A query screen whose run button starts a report thread; the thread fills
// the book through the main thread, as report threads do, and then ends.
class TTestQueryForm : public TTestQueryScreen {
public:
    TTestQueryForm() : Run(new QPushButton(this))
    {
        QObject::connect(Run, &QPushButton::clicked, this, [this] { RunReport(); });
    }
    ~TTestQueryForm() override
    {
        // The join comes first because a std::thread destroyed while joinable ends the program,
        // and because the thread works on Report, which is deleted next. The join does not turn
        // the event loop, so the queued fill must have run by now. If no report was started, there
        // is nothing to join and Report is null.
        if (Thread.joinable())
            Thread.join();
        delete Report;
    }
    QObject* RunButton() override { return Run; }
    TBasisKvxForm* ReportForm() override { return Report; }

    // Runs inside the button's click and returns while the thread may still be working. The order
    // counts: the report gets its columns, the record goes into the list, and the thread starts
    // last, so a runner coming back from the click finds both the form and a record to wait on.
    void RunReport()
    {
        Report = TBasisKvxForm::CreateForm<TTestReportForm>(this);
        Report->Table = {{QStringLiteral("Cari Kodu"), QStringLiteral("cari_kod"), 1},
                         {QStringLiteral("Tutar"), QStringLiteral("tutar"), 6}};
        Report->Shown = {{QStringLiteral("Cari Kodu"), QString()}, {QStringLiteral("Tutar"), QString()}};
        // The promise is shared because it has to outlive this method: the thread may set it after
        // RunReport has returned. Its future is taken here, before the thread exists.
        auto done = std::make_shared<std::promise<void>>();
        auto record = std::make_unique<TReportThreadRecord>();
        record->FormHandle = Report->Handle();
        record->Completion = done->get_future().share();
        ReportThreadList().ItemAdd(std::move(record));
        QPointer<TTestReportForm> report = Report;
        // The book is filled on the window's thread, which does it only while
        // the runner turns the event loop waiting for this thread: the runner
        // cannot read the book before it is filled.
        Thread = std::thread([this, done, report] {
            // The blocking connection runs the lambda on the report's thread and holds the calling
            // thread until it has finished. Called from the report's own thread it would deadlock.
            QMetaObject::invokeMethod(
                report.data(),
                [report] {
                    reportbook::IRaporBook& b = report->Book;
                    b.SetTextRC(1, 1, QStringLiteral("Cari Kodu"));
                    b.SetTextRC(1, 2, QStringLiteral("Tutar"));
                    b.SetTextRC(2, 1, QStringLiteral("120.01"));
                    b.SetNumberRC(2, 2, 150.5);
                    b.SetTextRC(3, 1, QStringLiteral("120.02"));
                    b.SetNumberRC(3, 2, 42);
                },
                Qt::BlockingQueuedConnection);
            // Reached only after the blocking call has returned, so a ready Completion means the
            // book is full.
            done->set_value();
        });
    }

    QPushButton* Run;
    TTestReportForm* Report = nullptr;
    std::thread Thread;
};

class ReportDraftRunner : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        Dm = std::make_unique<TBasGFrmDM>(3, false);
    }
    void TearDown() override
    {
        Dm.reset();
        // The list is not part of the fixture, so a record left in it could still be found by the
        // next test.
        ReportThreadList().ListClear();
        DataModuleTest::TearDown();
    }
    // Saves one draft and returns its number. The engine takes over the draft, so the number is
    // read through raw, while e is still alive.
    int SaveDraft()
    {
        TRaporTaslakEngine e;
        auto d = std::make_unique<TRaporTaslakBilgi>(TRaporTaslakTipi::rttModulRaporlari);
        d->RapForDataRapno = QStringLiteral("R-CARI");
        d->RapForDataAciklama = QStringLiteral("Cari bakiyeleri");
        d->RapForDataOnSorgu() = QByteArray("on");
        TRaporTaslakBilgi* raw = d.get();
        EXPECT_EQ(e.RaporTaslakBilgiKaydet(std::move(d))->KayitResultType, TRaporTaslakBilgiKayitResultType::krtOk);
        return raw->RapForDataSirano;
    }
    // Calls the runner by its name through Qt's meta-object system. The argument types must match
    // the signature there, so Kind goes as an int. If no method matches, invokeMethod returns
    // false, the check fails and the result stays null. The direct connection runs the call at
    // once on this thread, so the result is ready on return.
    QString RunByName(int TaslakId, TRaporTaslakSonucuCiktiTipi Kind, const QString& Path)
    {
        QString result;
        EXPECT_TRUE(QMetaObject::invokeMethod(Dm.get(), "RaporTaslagiCalistir", Qt::DirectConnection,
                                              Q_RETURN_ARG(QString, result), Q_ARG(int, TaslakId),
                                              Q_ARG(int, static_cast<int>(Kind)), Q_ARG(QString, Path)));
        return result;
    }

    std::unique_ptr<TBasGFrmDM> Dm;
    QTemporaryDir Out;
};

} // namespace

TEST_F(ReportDraftRunner, ADraftRunByNameWritesItsRowsAsJson)
{
    const int id = SaveDraft();
    // Each test frees its query screen: a screen left behind is found by the
    // next test of the program.
    const std::unique_ptr<TTestQueryForm> query(TBasisKvxForm::CreateForm<TTestQueryForm>());
    const QString path = Out.filePath(QStringLiteral("cari.json"));

    EXPECT_EQ(RunByName(id, TRaporTaslakSonucuCiktiTipi::rtsctQuilletJson, path), path);
    EXPECT_EQ(query->TaslakId, id) << "the screen is prepared for the draft";
    ASSERT_NE(query->Report, nullptr);
    EXPECT_FALSE(query->Report->isVisible());
    EXPECT_FALSE(query->CanDoSaveFormLayout());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    // Type codes 1 and 6 of the column table come out as Text and Double.
    EXPECT_EQ(json.value(QStringLiteral("columns")).toArray(),
              QJsonDocument::fromJson(R"([{"name":"Cari Kodu","type":"Text"},{"name":"Tutar","type":"Double"}])")
                  .array());
    // Row 1 of the book holds the captions, so its three rows give two data entries.
    const QJsonArray data = json.value(QStringLiteral("data")).toArray();
    ASSERT_EQ(data.size(), 2);
    EXPECT_EQ(data[0].toObject().value(QStringLiteral("Cari Kodu")).toString(), QStringLiteral("120.01"));
    EXPECT_EQ(data[1].toObject().value(QStringLiteral("Cari Kodu")).toString(), QStringLiteral("120.02"));
}

TEST_F(ReportDraftRunner, AMissingDraftWritesNothingAndAnswersNothing)
{
    // The screen has to exist here: without one the run would raise a warning instead, as the last
    // runner test shows, and the missing draft would not be what is tested.
    const std::unique_ptr<TTestQueryForm> query(TBasisKvxForm::CreateForm<TTestQueryForm>());
    const QString path = Out.filePath(QStringLiteral("none.json"));
    EXPECT_EQ(RunByName(99, TRaporTaslakSonucuCiktiTipi::rtsctQuilletJson, path), QString());
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(ReportDraftRunner, TheSpreadsheetRouteWritesTheBook)
{
    const std::unique_ptr<TTestQueryForm> query(TBasisKvxForm::CreateForm<TTestQueryForm>());
    const QString path = Out.filePath(QStringLiteral("cari.xlsx"));
    EXPECT_EQ(RunByName(1, TRaporTaslakSonucuCiktiTipi::rtsctExcel, path), path);
    EXPECT_GT(QFileInfo(path).size(), 0);
}

TEST_F(ReportDraftRunner, WithoutAQueryScreenTheReportIsNotFound)
{
    // This form carries the same two numbers as the report form but is not a query screen, so it
    // must not be taken for one.
    auto plain = std::unique_ptr<TBasisKvxForm>(TBasisKvxForm::CreateForm<TBasisKvxForm>(nullptr, 3, 7));
    EXPECT_EQ(kvxtest::ThrownMessage<EKovaraWarning>([&] { Dm->RaporTaslagiCalistir(1, 0, Out.filePath(QStringLiteral("x.xlsx"))); }),
              QStringLiteral("Rapor bulunamadı"));
}

TEST(ReportColumns, NamesMatchWithTheEightTurkishLettersFoldedOnly)
{
    TTestReportForm form(nullptr);
    form.Table = {{QStringLiteral("Müşteri Ünvanı"), QStringLiteral("cari_unvan"), 1},
                  {QStringLiteral("İşlem Sayısı"), QStringLiteral("adet"), 3},
                  {QStringLiteral("Ödeme Tarihi"), QStringLiteral("odeme_tarihi"), 11},
                  {QStringLiteral("Çek Tutarı"), QStringLiteral("cek_tutar"), 6},
                  {QStringLiteral("Doğum Günü"), QStringLiteral("dogum"), 9}};
    struct TCase {
        const char* Searched;
        int Type;
        const char* Field;
    };
    // İ, ı, ş, ğ and Ö are folded to plain letters, so "Islem Sayisi" finds "İşlem Sayısı", and
    // "Dogum Günü" finds "Doğum Günü" with its ü kept. Ç is not folded, so "Cek Tutari" misses,
    // and letter case counts, so "islem sayisi" misses too. A miss gives type 0 and the
    // alternative name passed in.
    const TCase cases[] = {
        {"İşlem Sayısı", 3, "ADET"},          {"Islem Sayisi", 3, "ADET"},
        {"Odeme Tarihi", 11, "ODEME_TARIHI"}, {"Dogum Günü", 9, "DOGUM"},
        {"Çek Tutarı", 6, "CEK_TUTAR"},       {"Cek Tutari", 0, "ASSOCIATED"},
        {"Musteri Unvani", 0, "ASSOCIATED"},  {"islem sayisi", 0, "ASSOCIATED"},
    };
    for (const TCase& c : cases) {
        const QString name = QString::fromUtf8(c.Searched);
        EXPECT_EQ(FindReportColumnType(&form, name), c.Type) << c.Searched;
        EXPECT_EQ(FindReportColumnFieldName(&form, name, QStringLiteral("associated")), QLatin1String(c.Field))
            << c.Searched;
    }
    EXPECT_EQ(FindReportColumnFieldName(&form, QStringLiteral("yok"), QString()), QString());
}

TEST(ReportColumns, ShownColumnsBecomeDataOrTemplateEntries)
{
    TTestReportForm form(nullptr);
    // The type codes choose the output type: 44 gives Integer, 11 DateTime, 7 Double and 1 Text,
    // while 25 also ends as Text.
    form.Table = {{QStringLiteral("Cari Kodu"), QStringLiteral("cari_kod"), 1},
                  {QStringLiteral("Adet"), QStringLiteral("adet"), 44},
                  {QStringLiteral("Tarih"), QStringLiteral("tarih"), 11},
                  {QStringLiteral("Tutar"), QStringLiteral("tutar"), 7},
                  {QStringLiteral("Bakiye"), QStringLiteral("bakiye"), 25}};
    // The output follows this list and not the order of the table. The second text of a pair is
    // the field name for a column the table does not know: Yok gets EK_ALAN and counts as text.
    form.Shown = {{QStringLiteral("Tutar"), QString()},
                  {QStringLiteral("Cari Kodu"), QString()},
                  {QStringLiteral("Adet"), QString()},
                  {QStringLiteral("Tarih"), QString()},
                  {QStringLiteral("Bakiye"), QString()},
                  {QStringLiteral("Yok"), QStringLiteral("ek_alan")}};
    // Captions go by position in Shown. Position 0 becomes Tutar (TL), position 1 is empty and
    // keeps Cari Kodu, position 2 turns Adet into Miktar, and positions 3 to 5 have no entry and
    // keep their names.
    form.Captions = {QStringLiteral("Tutar (TL)"), QString(), QStringLiteral("Miktar")};

    TJsonValue columns = TJsonValue::Array();
    GetReportColumnsJson(&form, nullptr, false, columns);
    EXPECT_EQ(ToJsonText(columns, TJsonEscaping::Off),
              QString::fromUtf8(R"j([{"name":"Tutar (TL)","type":"Double"},{"name":"Cari Kodu","type":"Text"},)j"
                             R"j({"name":"Miktar","type":"Integer"},{"name":"Tarih","type":"DateTime"},)j"
                             R"j({"name":"Bakiye","type":"Text"},{"name":"Yok","type":"Text"}])j"));
    // The same array is passed again and the expected text holds only the template entries, so the
    // call must replace what the array held and not append to it.
    GetReportColumnsJson(&form, nullptr, true, columns);
    EXPECT_EQ(ToJsonText(columns, TJsonEscaping::Off),
              QString::fromUtf8(R"j([{"Caption":"Tutar (TL)","Index":0,"FieldType":"System.Double","FieldName":"TUTAR"},)j"
                             R"j({"Caption":"Cari Kodu","Index":1,"FieldType":"System.String","FieldName":"CARI_KOD"},)j"
                             R"j({"Caption":"Miktar","Index":2,"FieldType":"System.Int32","FieldName":"ADET"},)j"
                             R"j({"Caption":"Tarih","Index":3,"FieldType":"System.DateTime","FieldName":"TARIH"},)j"
                             R"j({"Caption":"Bakiye","Index":4,"FieldType":"System.String","FieldName":"BAKIYE"},)j"
                             R"j({"Caption":"Yok","Index":5,"FieldType":"System.String","FieldName":"EK_ALAN"}])j"));
}

#include "report_draft_runner_test.moc"
