// The voucher link of integrated documents, with a test document screen on an
// embedded company database.
#include "core/sql_dialect.h"
#include "database/business_area_test_env.h"
#include "database/routine_data_access.h"
#include "forms/basis_kvx_form.h"
#include "services/edefter_lock.h"
#include "services/integration_voucher.h"

#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

namespace kvx::test {
namespace {

// A document screen whose integration key is the text of its key control.
class DocumentForm : public QWidget, public IFormIntegrationKey {
public:
    explicit DocumentForm(const QString& key)
    {
        // Both object names are set by hand, since Qt gives widgets none; the key control is later
        // found by its name.
        setObjectName(QStringLiteral("FaturaFormu"));
        // The form is the parent of the control and deletes it.
        Key = new QLineEdit(key, this);
        Key->setObjectName(QStringLiteral("edtEntegRefKey"));
    }
    // Reads the control at each call, so a key changed after construction is the one returned.
    QString GetIntegrationKey() override
    {
        return findChild<QLineEdit*>(QStringLiteral("edtEntegRefKey"))->text();
    }
    QLineEdit* Key;
};

// Stands in for the screen that would show a voucher: OpenIntegrationVoucher ends in the opener
// set here, which only notes the call in Opened. Voucher integration is on and December 2023 is
// delivered, so vouchers dated up to then in 2023 are locked.
class IntegrationVoucherTest : public BusinessAreaTestBase {
protected:
    IntegrationVoucherTest()
    {
        // Drops settings of an earlier test, so that the 'E' inserted below is the value that gets
        // read.
        FinalizeBFormMasPrm();
        InstallSessionRowsQuery();
        S().SetMuhEnteg(true);
        S().SetIsletme_Kodu(1);
        S().SetKovara_Sube(1);
        Exec(QStringLiteral("INSERT INTO BFORMMAS (EDEFTERBELGEKONTROL) VALUES ('E')"));
        // December 2023 delivered to the e-ledger.
        Exec(QStringLiteral("INSERT INTO KOVARA..TBLEDEFTER (SIRKET, ISLETME_KODU, YIL_KODU, AY_KODU) "
                            "VALUES ('TESTCO', 1, 2023, 12)"));
        // The first call returns the opener that was there before the fixture, which the
        // destructor puts back. RecordOpenings drops that return value, so it can be called again
        // without losing it.
        FPrevious = SetIntegrationLinkOpener({});
        RecordOpenings();
    }
    void RecordOpenings()
    {
        SetIntegrationLinkOpener([this](int action, const QStringList& values) {
            // One text per call, the action first: action 45 with year 2024, month 3 and number
            // A-2 becomes "45|2024|3|A-2".
            Opened.append(QString::number(action) + u'|' + values.join(u'|'));
        });
    }
    ~IntegrationVoucherTest() override
    {
        // The recording opener holds a pointer to this fixture and must not outlive it.
        SetIntegrationLinkOpener(FPrevious);
        FinalizeBFormMasPrm();
    }

    // The key goes through SQLQuotedStr because a test key holds an apostrophe; the other texts
    // are put between plain quotes and must not contain one.
    void AddVoucher(const QString& no, const QString& date, int year, const QString& key, const QString& kind, int serial)
    {
        Exec(QStringLiteral("INSERT INTO MUHFIS (FISNO, TARIH, YIL_KODU, ENTEGREFKEY, KAYITSEKLI, ISLEMSIRANO) "
                            "VALUES ('%1', '%2', %3, %4, '%5', %6)")
                 .arg(no, date)
                 .arg(year)
                 .arg(SQLQuotedStr(key), kind)
                 .arg(serial));
    }

    QStringList Opened;

private:
    TIntegrationLinkOpener FPrevious;
};

TEST_F(IntegrationVoucherTest, KeysAreSearchedAsLiteralTexts)
{
    AddVoucher(QStringLiteral("1"), QStringLiteral("2024-05-02"), 2024, QStringLiteral("FAT;1;A'1"), QStringLiteral("D"), 1);
    AddVoucher(QStringLiteral("2"), QStringLiteral("2024-05-03"), 2024, QStringLiteral("FATX001"), QStringLiteral("D"), 2);
    AddVoucher(QStringLiteral("3"), QStringLiteral("2024-05-04"), 2024, QStringLiteral("F[A]T!"), QStringLiteral("D"), 3);
    struct Case {
        QString Key;
        bool Found;
    };
    // In a LIKE search _ and % are wildcards and brackets form a set, so FAT_001 taken as a
    // pattern would find FATX001. Here they stand for themselves. The whole key must match: F[A]T
    // does not find F[A]T!. Letter case makes no difference, and an empty key finds nothing.
    for (const Case& c : {Case{QString(), false}, Case{QStringLiteral("FAT;1;A'1"), true}, Case{QStringLiteral("FATX001"), true},
                          Case{QStringLiteral("FAT_001"), false}, Case{QStringLiteral("FAT%"), false},
                          Case{QStringLiteral("%"), false}, Case{QStringLiteral("F[A]T!"), true},
                          Case{QStringLiteral("F[A]T"), false}, Case{QStringLiteral("fatx001"), true}}) {
        SCOPED_TRACE(c.Key.toStdString());
        // Starts empty, so that a date left unset shows when no voucher is found.
        TDateTime date(TDateTime::EmptyDate);
        EXPECT_EQ(FindVoucherByIntegrationKey(nullptr, c.Key, nullptr, &date), c.Found);
        EXPECT_EQ(date.IsEmptyDate(), !c.Found);
    }
}

TEST_F(IntegrationVoucherTest, LockedByTheLedgerWhateverTheRights)
{
    // The session's user is an administrator: every right passes.
    AddVoucher(QStringLiteral("1"), QStringLiteral("2023-11-15"), 2023, QStringLiteral("KAPALI"), QStringLiteral("D"), 1);
    AddVoucher(QStringLiteral("2"), QStringLiteral("2024-01-15"), 2024, QStringLiteral("ACIK"), QStringLiteral("D"), 2);
    // 49 letters K and the 8 letters after them make 57 characters, of which the voucher holds the
    // first 50. The screen still hands over all 57, so the search must cut the key to the same
    // length or the lock would be missed.
    const QString longKey = QStringLiteral("K").repeated(49) + QStringLiteral("ZFAZLASI");
    AddVoucher(QStringLiteral("3"), QStringLiteral("2023-10-01"), 2023, longKey.left(50), QStringLiteral("D"), 3);
    struct Case {
        QString Key;
        bool Locked;
    };
    // KAPALI is dated November 2023, within the delivered months, and ACIK January 2024, after
    // them. YOK has no voucher, and without one nothing is locked.
    for (const Case& c : {Case{QStringLiteral("KAPALI"), true}, Case{QStringLiteral("ACIK"), false},
                          Case{QStringLiteral("YOK"), false}, Case{longKey, true}}) {
        SCOPED_TRACE(c.Key.toStdString());
        DocumentForm form(c.Key);
        EXPECT_EQ(IsIntegratedVoucherLocked(&form), c.Locked);
    }
}

TEST_F(IntegrationVoucherTest, WithoutIntegrationNothingIsAsked)
{
    QWidget plain;
    // EXPECT_THROW checks only the type, so the inner catch compares the message and throws the
    // exception on.
    EXPECT_THROW(
        {
            try {
                IsIntegratedVoucherLocked(&plain);
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), QStringLiteral("Integration Interface is not supported!"));
                throw;
            }
        },
        Exception);
    S().SetMuhEnteg(false);
    DocumentForm form(QStringLiteral("KEY"));
    // The same widget threw above. With integration off the answer is false before the missing
    // interface matters.
    EXPECT_FALSE(IsIntegratedVoucherLocked(&plain));
    OpenIntegrationVoucher(&form);
    EXPECT_TRUE(Opened.isEmpty());
}

TEST_F(IntegrationVoucherTest, OpensTheLatestPostedVoucher)
{
    AddVoucher(QStringLiteral("A-1"), QStringLiteral("2024-02-10"), 2024, QStringLiteral("FAT7"), QStringLiteral("D"), 4);
    AddVoucher(QStringLiteral("A-2"), QStringLiteral("2024-03-10"), 2024, QStringLiteral("FAT7"), QStringLiteral("D"), 5);
    // The newest voucher of the key, but of kind T and not D, so it must be passed over in favour
    // of A-2.
    AddVoucher(QStringLiteral("A-3"), QStringLiteral("2024-04-10"), 2024, QStringLiteral("FAT7"), QStringLiteral("T"), 6);
    DocumentForm withVoucher(QStringLiteral("FAT7"));
    DocumentForm without(QStringLiteral("FAT8"));
    OpenIntegrationVoucher(&withVoucher);
    OpenIntegrationVoucher(&without);
    // Year and month come from the voucher's date, 2024-03-10. A key without a voucher still opens
    // the window, with an empty year, month 0 and no number.
    EXPECT_EQ(Opened, QStringList({QStringLiteral("45|2024|3|A-2"), QStringLiteral("45||0|")}));
}

TEST_F(IntegrationVoucherTest, TheBaseFormOffersItsRecordsVoucherWithIntegrationAndAKey)
{
    struct TDocumentScreen : TBasisKvxForm, IFormIntegrationKey {
        TDocumentScreen() : TBasisKvxForm(nullptr, 3, 7) {}
        QString GetIntegrationKey() override { return QStringLiteral("FAT9"); }
    };
    // Screens take their look from the user-interface library.
    Inst.Put(UiDllFile(), Inst.Ortak(), QStringLiteral("ZuvosDLL.DLL"));
    // InstallIntegrationVoucher changes these process-wide hooks; the copy brings them back at the
    // end.
    const TFormHooks saved = FormHooks();
    std::unique_ptr<TDocumentScreen> document(TBasisKvxForm::CreateForm<TDocumentScreen>());
    // Made with the same 3 and 7 as the document screen, so that only the missing key interface
    // tells them apart.
    std::unique_ptr<TBasisKvxForm> plain(TBasisKvxForm::CreateForm<TBasisKvxForm>(nullptr, 3, 7));
    document->SetCanDoSaveFormLayout(false);
    plain->SetCanDoSaveFormLayout(false);
    EXPECT_FALSE(document->CanOpenIntegrationVoucher()) << "no voucher before the services are there";

    InstallIntegrationVoucher();
    // Set again after the install, so that the call reaches the recorder whatever opener the
    // install has put in.
    RecordOpenings();
    // The session's user is an administrator: the voucher right passes.
    EXPECT_TRUE(document->CanOpenIntegrationVoucher());
    EXPECT_FALSE(plain->CanOpenIntegrationVoucher()) << "a screen without an integration key";
    AddVoucher(QStringLiteral("B-1"), QStringLiteral("2024-05-10"), 2024, QStringLiteral("FAT9"), QStringLiteral("D"), 7);
    document->OpenIntegrationVoucher();
    EXPECT_EQ(Opened, QStringList{QStringLiteral("45|2024|5|B-1")});
    S().SetMuhEnteg(false);
    EXPECT_FALSE(document->CanOpenIntegrationVoucher());
    SetFormHooks(saved);
    // Both screens go before the libraries are unloaded, because their look comes from one of
    // them.
    document.reset();
    plain.reset();
    UnloadAllSupportDlls();
}

} // namespace
} // namespace kvx::test
