// The user-interface library the project ships (<build>/Ortak/ZuvosDLL.DLL),
// loaded the way the framework loads it: through the calls of
// core/ui_dll_calls.h with the build tree as the installation root.
#include "core/basis_class.h"
#include "core/kovara_data_bridge.h"
#include "core/kovara_warning.h"
#include "core/ui_dll_calls.h"
#include "platform/format_settings.h"
#include "platform/headless_mode.h"
#include "platform/registry.h"

#include "common/modal_window.h"
#include "common/screen_names.h"
#include "common/thrown_message.h"
#include "core/support_dll_test_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QLocale>

#include <functional>
#include <future>

using namespace kvx;
using namespace Qt::StringLiterals;
using namespace kvx::test;

namespace {

// What a message box showed, read while it was up.
struct TShownBox {
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QList<QMessageBox::StandardButton> Buttons;
};

// Runs `show`; reads the message box it brings up into `shown` and lets
// `answer` close it. False when no window came up.
bool WorkBox(const std::function<void()>& show, TShownBox& shown, const std::function<void(QMessageBox*)>& answer)
{
    return kvxtest::WorkModalWindow(show, [&](QWidget& window) {
        auto* box = qobject_cast<QMessageBox*>(&window);
        if (!box) {
            ADD_FAILURE() << "not a message box: " << window.metaObject()->className();
            window.close();
            return;
        }
        shown.Title = box->windowTitle();
        shown.Text = box->text();
        shown.Icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            shown.Buttons << box->standardButton(b);
        answer(box);
    });
}

// The program's texts in Turkish while the object lives.
struct TTurkish {
    TTurkish() { QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey)); }
    ~TTurkish() { QLocale::setDefault(QLocale::system()); }
};

// A form as the framework hands it to the library: a window that is its own
// data bridge.
class TBridgedForm : public QWidget, public IKovaraDataBridge {
public:
    HRESULT QueryInterface(const QUuid& iid, void** obj) override
    {
        *obj = iid == IKovaraDataBridge::IID() || iid == IUnknown::IID() ? static_cast<IKovaraDataBridge*>(this)
                                                                         : nullptr;
        return *obj ? S_OK : E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    IKovaraDataBridgePtr Bridge() { return IKovaraDataBridgePtr(this); }
};

std::function<void(QMessageBox*)> Click(QMessageBox::StandardButton button)
{
    return [button](QMessageBox* box) { box->button(button)->click(); };
}

// Date texts in the system locale's short date format, which is where the
// library's format settings start: a Gregorian date as the framework writes it,
// and a Farsi one in the same layout.
TFormatSettings SystemDates() { return TFormatSettings::FromLocale(QLocale::system()); }

QString GregorianText(const QDate& date) { return DateToStr(TDateTime::FromDate(date), SystemDates()); }

QString FarsiText(int year, int month, int day)
{
    const TFormatSettings s = SystemDates();
    const auto padded = [](int n, int width) { return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0')); };
    return s.ShortDateFormat.toLower()
        .replace(QStringLiteral("dd"), padded(day, 2))
        .replace(QStringLiteral("mm"), padded(month, 2))
        .replace(QStringLiteral("yyyy"), padded(year, 4))
        .replace(u'/', s.DateSeparator);
}

class UiLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetHeadless(false);
        session = TBasisClass::Create(TKovaraProgram::kpSarnit);
        session->SetRootProgDir(QStringLiteral(KVX_BINARY_DIR "/"));
        ASSERT_TRUE(QFile::exists(GetZuvosDLLPath())) << GetZuvosDLLPath().toStdString();
    }
    void TearDown() override
    {
        session.reset();
        UnloadAllSupportDlls();
        ResetHeadless();
    }

    std::unique_ptr<TBasisClass> session;
};

} // namespace

TEST_F(UiLibrary, TheMessageBoxAnswersWithTheFrameworksNumbers)
{
    const struct {
        int Type;
        std::function<void(QMessageBox*)> Answer;
        int Expected;
        QMessageBox::Icon Icon;
    } cases[] = {
        {mtQuestion, Click(QMessageBox::Yes), 6, QMessageBox::Question},
        {mtQuestion, Click(QMessageBox::No), 7, QMessageBox::Question},
        {mtQuestion, [](QMessageBox* box) { box->close(); }, 7, QMessageBox::Question},
        {mtError, Click(QMessageBox::Ok), 1, QMessageBox::Critical},
        {mtInformation, Click(QMessageBox::Ok), 1, QMessageBox::Information},
        {mtInformation2, Click(QMessageBox::Ok), 1, QMessageBox::Information},
        {mtCallerHelpFile, Click(QMessageBox::Ok), 1, QMessageBox::Information},
        {7, [](QMessageBox* box) { box->close(); }, 1, QMessageBox::NoIcon},
    };
    for (const auto& c : cases) {
        TShownBox shown;
        int answer = 0;
        ASSERT_TRUE(WorkBox(
            [&] { answer = ShowMesaj(QStringLiteral("Fatura kaydedilsin mi?"), c.Type, QStringLiteral("ozel.chm")); },
            shown, c.Answer));
        EXPECT_EQ(answer, c.Expected) << "type " << c.Type;
        EXPECT_EQ(shown.Text, QStringLiteral("Fatura kaydedilsin mi?"));
        EXPECT_EQ(shown.Icon, c.Icon) << "type " << c.Type;
        const auto expectedButtons = c.Type == mtQuestion
                                         ? QList<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::No}
                                         : QList<QMessageBox::StandardButton>{QMessageBox::Ok};
        EXPECT_EQ(shown.Buttons, expectedButtons) << "type " << c.Type;
    }
}

TEST_F(UiLibrary, TheExceptionDialogShowsTheMessageWithItsDetailsOnRequest)
{
    // The lines naming the library and the module file are for the details,
    // not for the sentence a user reads.
    const EKovaraWarning warning(QStringLiteral("Dönem kapalı.\r\nDLLName=/opt/kovara/Ortak/VujoDB.DLL"), 1205);
    const Exception error(QStringLiteral("Tablo açılamadı\r\n\r\nFile Name=VUJODB.DLL\r\n"
                                         "File Path=/opt/kovara/EFatCari.so\r\nFile Ver=2.4.0.17"));
    // The details keep those lines, labelled in the program's language.
    const QString warningDetails = QStringLiteral("Dönem kapalı.\nLibrary: /opt/kovara/Ortak/VujoDB.DLL");
    const QString errorDetails = QStringLiteral("Tablo açılamadı\n\nFile name: VUJODB.DLL\n"
                                                "File path: /opt/kovara/EFatCari.so\nFile version: 2.4.0.17");
    const QString warningDetailsTr = QStringLiteral("Dönem kapalı.\nKitaplık: /opt/kovara/Ortak/VujoDB.DLL");
    const QString errorDetailsTr = QStringLiteral("Tablo açılamadı\n\nDosya adı: VUJODB.DLL\n"
                                                  "Dosya yolu: /opt/kovara/EFatCari.so\nDosya sürümü: 2.4.0.17");
    const QLocale english(QLocale::English), turkish(QLocale::Turkish, QLocale::Turkey);
    const struct {
        const Exception& Raised;
        const QLocale& Language;
        QString Shown;   // line breaks as widgets break lines
        QString Kind;    // the title and the icon's name
        QString DetailsHead;   // class and help context
        const QString& DetailsTail;   // the whole message
    } cases[] = {
        {warning, english, QStringLiteral("Dönem kapalı."), QStringLiteral("Warning"),
         QStringLiteral("Class: %1\nHelp context: %2\n"), warningDetails},
        {error, english, QStringLiteral("Tablo açılamadı"), QStringLiteral("Error"),
         QStringLiteral("Class: %1\nHelp context: %2\n"), errorDetails},
        {warning, turkish, QStringLiteral("Dönem kapalı."), QStringLiteral("Uyarı"),
         QStringLiteral("Hata sınıfı: %1\nYardım konusu: %2\n"), warningDetailsTr},
        {error, turkish, QStringLiteral("Tablo açılamadı"), QStringLiteral("Hata"),
         QStringLiteral("Hata sınıfı: %1\nYardım konusu: %2\n"), errorDetailsTr},
    };
    const QLocale saved;
    const auto restore = qScopeGuard([&] { QLocale::setDefault(saved); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Kind.toStdString());
        QLocale::setDefault(c.Language);
        QString title, message, icon, details;
        bool detailsAtFirst = true, detailsOnRequest = false;
        const auto drive = [&](QWidget& dialog) {
            const auto* text = dialog.findChild<QLabel*>(QStringLiteral("message"));
            const auto* kind = dialog.findChild<QLabel*>(QStringLiteral("icon"));
            const auto* detailsText = dialog.findChild<QPlainTextEdit*>(QStringLiteral("details"));
            auto* more = dialog.findChild<QPushButton*>(QStringLiteral("detailsButton"));
            const auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttons"));
            if (text && kind && detailsText && more && buttons) {
                title = dialog.windowTitle();
                message = text->text();
                icon = kind->accessibleName();
                detailsAtFirst = detailsText->isVisible();
                more->click();
                detailsOnRequest = detailsText->isVisible();
                details = detailsText->toPlainText();
                buttons->button(QDialogButtonBox::Ok)->click();
            } else {
                ADD_FAILURE() << "a part of the dialog is missing";
                dialog.close();
            }
        };
        ASSERT_TRUE(kvxtest::WorkModalWindow([&] { CallShowKovaraException(nullptr, nullptr, c.Raised); }, drive));
        EXPECT_EQ(message, c.Shown);
        EXPECT_EQ(icon, c.Kind);
        EXPECT_FALSE(detailsAtFirst);
        EXPECT_TRUE(detailsOnRequest);
        EXPECT_EQ(title, c.Kind);
        EXPECT_TRUE(details.startsWith(c.DetailsHead.arg(c.Raised.ClassName()).arg(c.Raised.HelpContext())))
            << details.toStdString();
        EXPECT_TRUE(details.endsWith(QStringLiteral("\n\n") + c.DetailsTail)) << details.toStdString();
    }
}

TEST_F(UiLibrary, TheRecordDetailIsShownAsGiven)
{
    const QString details = QStringLiteral("Kaydı yapan: AYSE\nKayıt tarihi: 12.05.2024 10:14\n"
                                           "Düzelten: MEHMET\nDüzeltme tarihi: 13.05.2024 08:02");
    TShownBox shown;
    ASSERT_TRUE(WorkBox([&] { ShowKayitDetay(details); }, shown, Click(QMessageBox::Ok)));
    EXPECT_EQ(shown.Title, QStringLiteral("Record details"));
    EXPECT_EQ(shown.Text, details);
}

TEST_F(UiLibrary, DatesRoundTripThroughTheFarsiCalendar)
{
    const struct {
        QDate Gregorian;
        int Year, Month, Day;   // the Farsi date
    } cases[] = {
        {QDate(2024, 3, 20), 1403, 1, 1},     // Nowruz
        {QDate(2024, 3, 19), 1402, 12, 29},   // the last day of a common year
        {QDate(2025, 3, 20), 1403, 12, 30},   // the last day of a leap year
        {QDate(2023, 9, 22), 1402, 6, 31},    // the first half's months have 31 days
        {QDate(2023, 10, 22), 1402, 7, 30},   // the second half's 30
        {QDate(1900, 1, 1), 1278, 10, 11},    // the framework's empty date
        {QDate(1999, 12, 31), 1378, 10, 10},
        {QDate(2000, 2, 29), 1378, 12, 10},
    };
    for (const auto& c : cases) {
        const QString farsi = CallStrDateToStrFarsi(GregorianText(c.Gregorian));
        EXPECT_EQ(farsi, FarsiText(c.Year, c.Month, c.Day)) << c.Gregorian.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(CallStrFarsiToDate(farsi).Value(), TDateTime::FromDate(c.Gregorian).Value()) << farsi.toStdString();
    }
    // A time of day after the date stays as it was.
    EXPECT_EQ(CallStrDateToStrFarsi(GregorianText(QDate(2024, 3, 20)) + QStringLiteral(" 14:30")),
              FarsiText(1403, 1, 1) + QStringLiteral(" 14:30"));
}

TEST_F(UiLibrary, ADateTheCalendarDoesNotHaveIsAWarning)
{
    const QString farsiTexts[] = {
        FarsiText(1402, 7, 31),    // the second half's months have 30 days
        FarsiText(1402, 12, 30),   // Esfand 30 only in a leap year
        FarsiText(1403, 13, 1),
        FarsiText(1403, 1, 1) + QStringLiteral(" 14:30"),
        FarsiText(1403, 1, 1).replace(QStringLiteral("1403"), QStringLiteral("03")),
        FarsiText(1403, 1, 1).replace(QStringLiteral("1403"), QStringLiteral("14030")),
        QStringLiteral("1403"),
        QStringLiteral("bugün"),
    };
    for (const QString& text : farsiTexts) {
        try {
            CallStrFarsiToDate(text);
            ADD_FAILURE() << text.toStdString();
        } catch (const EKovaraWarning& e) {
            EXPECT_EQ(e.Message(),
                      QStringLiteral("'%1' is not a valid Farsi date\r\nDLLName=%2").arg(text, GetZuvosDLLPath()));
        }
    }
    EXPECT_EQ(CallStrFarsiToDate(FarsiText(1403, 12, 30)).Value(), TDateTime::FromDate(QDate(2025, 3, 20)).Value());
    const QString gregorianTexts[] = {
        GregorianText(QDate(2023, 2, 28)).replace(QStringLiteral("28"), QStringLiteral("30")),
        GregorianText(QDate(2023, 2, 28)).replace(QStringLiteral("2023"), QStringLiteral("23")),
        QStringLiteral("31.02.x"),
    };
    for (const QString& text : gregorianTexts)
        EXPECT_THROW(CallStrDateToStrFarsi(text), EKovaraWarning) << text.toStdString();
}

// A foreign-key conflict is described from what the server said: the side of
// the key that broke it and the names the server gives; any other error keeps
// the description and kind the caller had.
TEST_F(UiLibrary, AForeignKeyConflictIsDescribedFromTheServersMessage)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(saved); });
    struct Case {
        QString Message;
        bool Described;
        int Kind;
        QStringList Lines;
    };
    const QString sqlServerDelete = QStringLiteral(
        "The DELETE statement conflicted with the REFERENCE constraint \"FK_CARI\". The conflict occurred in "
        "database \"DEMO\", table \"dbo.TBLCAHAR\", column 'CARI_KOD'. (KovaraMS-23000,547)");
    for (const Case& c :
         {Case{sqlServerDelete, true, 0,
               {u"Kayıt başka kayıtlarda kullanıldığı için değiştirilemez veya silinemez (İlişkili tablo: TBLCAHAR, "
                u"Alan: CARI_KOD, İlişki: FK_CARI)."_s}},
          Case{u"The INSERT statement conflicted with the FOREIGN KEY constraint. (KovaraMS-23000,547)"_s, true, 1,
               {u"Kaydın bağlandığı kayıt ilişkili tabloda bulunamadı."_s}},
          Case{u"ORA-02292: integrity constraint (KOVARA.FK_STOK) violated - child record found"_s, true, 0,
               {u"Kayıt başka kayıtlarda kullanıldığı için değiştirilemez veya silinemez (İlişki: FK_STOK)."_s}},
          Case{u"Violation of PRIMARY KEY constraint 'PK_X'. (KovaraMS-23000,2627)"_s, false, 3, {u"önceki"_s}}}) {
        SCOPED_TRACE(c.Message.toStdString());
        QString description = QStringLiteral("önceki");
        std::int32_t kind = 3;
        EXPECT_EQ(GetForeignDescription(nullptr, c.Message, description, kind), c.Described);
        EXPECT_EQ(kind, c.Kind);
        EXPECT_EQ(description.split(u'\n'), c.Lines);
    }
}

// Receives what the desktop was asked to open.
class TOpenedAddresses : public QObject {
    Q_OBJECT
public:
    QStringList Addresses;
public slots:
    void Open(const QUrl& Address) { Addresses << Address.toString(); }
};

TEST_F(UiLibrary, HelpOpensTheInstallationsAddressForTheScreenThroughTheDesktop)
{
    const QString key = QStringLiteral("Software\\Kovara\\9.0");
    auto setAddress = [&](const QString& Address) {
        TRegistry reg(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(key, true));
        if (Address.isEmpty())
            reg.DeleteValue(QStringLiteral("YardimAdresi"));
        else
            reg.WriteString(QStringLiteral("YardimAdresi"), Address);
    };
    TOpenedAddresses desktop;
    QDesktopServices::setUrlHandler(QStringLiteral("kvxyardim"), &desktop, "Open");
    const auto restore = qScopeGuard([&] {
        QDesktopServices::unsetUrlHandler(QStringLiteral("kvxyardim"));
        setAddress(QString());
    });

    setAddress(QStringLiteral("kvxyardim://yardim/kovara?modul={MODUL}&program={PROGRAM}"));
    ProxyShowKovaraHelp(kvx_help_info{}, nullptr, 4, 9);
    ProxyShowKovaraHelp(kvx_help_info{}, nullptr, -1, -1);
    EXPECT_EQ(desktop.Addresses, QStringList({QStringLiteral("kvxyardim://yardim/kovara?modul=4&program=9"),
                                              QStringLiteral("kvxyardim://yardim/kovara?modul=-1&program=-1")}));

    // Without an address the user is told so, in the program's language.
    setAddress(QString());
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    TShownBox shown;
    ASSERT_TRUE(WorkBox([] { ProxyShowKovaraHelp(kvx_help_info{}, nullptr, 4, 9); }, shown, Click(QMessageBox::Ok)));
    QLocale::setDefault(QLocale::system());
    EXPECT_TRUE(shown.Text.contains(QStringLiteral("yardım adresi tanımlanmamış"))) << shown.Text.toStdString();
    EXPECT_EQ(desktop.Addresses.size(), 2);
}

TEST_F(UiLibrary, WhatTheLibraryCannotDoIsAWarningThatNamesIt)
{
    const TTurkish turkish;
    const int widgets = QApplication::allWidgets().size();
    const struct {
        const char* Name;
        std::function<void()> Call;
        const char* Named;
    } cases[] = {
        {"integration date", [] { CallEntegreTarihi(); }, "Entegrasyon tarihi penceresi açılamadı"},
        {"grid without a form", [] { CallSelectGridComponent(nullptr); }, "seçilebilecek bir tablo yok"},
        {"lookup without a form", [] { CallTriggerSpeedButton(nullptr); }, "bir alan seçili değil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString message = kvxtest::ThrownMessage<EKovaraWarning>(c.Call);
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.Named))) << message.toStdString();
    }
    // Without a form there is nothing to give the desktop look.
    EXPECT_NO_THROW(ApplyThemeSettings(nullptr));
    EXPECT_EQ(QApplication::allWidgets().size(), widgets) << "nothing was shown";
}

TEST_F(UiLibrary, TheDesktopLookIsTheApplicationsOrAWarningThatItIsMissing)
{
    const TTurkish turkish;
    TBridgedForm form;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    const QString sheet = app->styleSheet();
    const auto restore = qScopeGuard([&] { app->setStyleSheet(sheet); });
    app->setStyleSheet(QStringLiteral("QWidget { color: #202124; }"));
    EXPECT_NO_THROW(ApplyThemeSettings(form.Bridge()));
    app->setStyleSheet(QString());
    EXPECT_TRUE(kvxtest::ThrownMessage<EKovaraWarning>([&] { ApplyThemeSettings(form.Bridge()); })
                    .startsWith(QStringLiteral("Masaüstü teması yüklenemedi")));
}

TEST_F(UiLibrary, CtrlGLetsTheUserPickAGridByItsPlaceAndColumnsAndFocusesIt)
{
    const TTurkish turkish;
    TBridgedForm form;
    auto* layout = new QVBoxLayout(&form);
    auto* edit = new QLineEdit(&form);
    layout->addWidget(edit);
    auto* box = new QGroupBox(QStringLiteral("&Fatura Satırları"), &form);
    auto* lines = new QTableWidget(2, 5, box);
    lines->setHorizontalHeaderLabels({"Stok Kodu", "Miktar", "Fiyat", "Tutar", "KDV"});
    (new QVBoxLayout(box))->addWidget(lines);
    layout->addWidget(box);
    auto* tabs = new QTabWidget(&form);
    tabs->addTab(new QWidget, QStringLiteral("Genel"));
    auto* addresses = new QTreeWidget;
    addresses->setHeaderLabels({"İl", "İlçe"});
    tabs->addTab(addresses, QStringLiteral("Adresler"));
    layout->addWidget(tabs);
    auto* calendar = new QCalendarWidget(&form);
    layout->addWidget(calendar);
    form.show();
    QApplication::setActiveWindow(&form);
    edit->setFocus();
    QCoreApplication::processEvents();

    const auto pick = [&](int Row) {
        QStringList offered;
        EXPECT_TRUE(kvxtest::WorkModalWindow([&] { CallSelectGridComponent(form.Bridge()); },
                                             [&](QWidget& dialog) {
                                                 auto* list = dialog.findChild<QListWidget*>(QStringLiteral("grids"));
                                                 ASSERT_NE(list, nullptr);
                                                 for (int i = 0; i < list->count(); ++i)
                                                     offered << list->item(i)->text();
                                                 if (Row < 0) {
                                                     dialog.findChild<QPushButton*>(QStringLiteral("cancel"))->click();
                                                     return;
                                                 }
                                                 list->setCurrentRow(Row);
                                                 dialog.findChild<QPushButton*>(QStringLiteral("ok"))->click();
                                             }));
        QCoreApplication::processEvents();
        return offered;
    };
    // The calendar's own table is no grid of the form; a grid on a tab page
    // behind is offered, and brought forward when chosen.
    EXPECT_EQ(pick(1), QStringList({QStringLiteral("Fatura Satırları (Stok Kodu, Miktar, Fiyat, Tutar, …)"),
                                    QStringLiteral("Adresler (İl, İlçe)")}));
    EXPECT_EQ(tabs->currentWidget(), addresses);
    EXPECT_EQ(form.focusWidget(), addresses);
    pick(-1);
    EXPECT_EQ(form.focusWidget(), addresses) << "a cancelled pick moves nothing";

    TBridgedForm empty;
    new QLineEdit(&empty);
    EXPECT_TRUE(kvxtest::ThrownMessage<EKovaraWarning>([&] { CallSelectGridComponent(empty.Bridge()); })
                    .startsWith(QStringLiteral("Bu pencerede seçilebilecek bir tablo yok.")));
}

TEST_F(UiLibrary, CtrlF2ClicksTheLookupButtonOfTheFocusedControl)
{
    const TTurkish turkish;
    TBridgedForm form;
    form.resize(300, 120);
    // A lookup button is one of the framework's lookup kind; it serves the
    // edit it names, else the edit it follows in the row.
    const auto lookup = [&](int x, int y) {
        auto* button = new QToolButton(&form);
        button->setProperty("KvxButtonType", 11); // kbtnRehber
        button->setGeometry(x, y, 22, 22);
        return button;
    };
    auto* code = new QLineEdit(&form);
    code->setGeometry(10, 10, 100, 22);
    auto* named = lookup(200, 80);
    named->setProperty("LUCustomEdit", QVariant::fromValue<QWidget*>(code));
    auto* name = new QLineEdit(&form);
    name->setGeometry(10, 40, 100, 22);
    auto* beside = lookup(111, 40);
    auto* other = new QToolButton(&form);   // not of the lookup kind
    other->setGeometry(111, 10, 22, 22);
    auto* note = new QLineEdit(&form);
    note->setGeometry(10, 70, 100, 22);
    lookup(150, 70); // too far from the edit to be its own
    form.show();
    QApplication::setActiveWindow(&form);

    int namedClicks = 0, besideClicks = 0;
    QObject::connect(named, &QToolButton::clicked, [&] { ++namedClicks; });
    QObject::connect(beside, &QToolButton::clicked, [&] { ++besideClicks; });
    code->setFocus();
    CallTriggerSpeedButton(form.Bridge());
    name->setFocus();
    CallTriggerSpeedButton(form.Bridge());
    EXPECT_EQ(namedClicks, 1);
    EXPECT_EQ(besideClicks, 1);

    note->setFocus();
    EXPECT_TRUE(kvxtest::ThrownMessage<EKovaraWarning>([&] { CallTriggerSpeedButton(form.Bridge()); })
                    .startsWith(QStringLiteral("Bu alanın kullanılabilir bir rehberi yok.")));
    beside->setEnabled(false);
    name->setFocus();
    EXPECT_THROW(CallTriggerSpeedButton(form.Bridge()), EKovaraWarning) << "a disabled button is not clicked";
    EXPECT_EQ(besideClicks, 1);
}

TEST_F(UiLibrary, ADroppedRightRequestRecordsNothing)
{
    // No database is installed here: a request that reached the framework
    // would fail loudly. The screen is named by the company's tables where
    // they name it, else by its numbers.
    const auto asked = [] {
        bool answer = true;
        QStringList named;
        EXPECT_TRUE(kvxtest::WorkModalWindow([&] { answer = CallShowRequestRight(1, 85); },
                                             [&](QWidget& dialog) {
                                                 for (const char* name : {"module", "screen"})
                                                     if (auto* label = dialog.findChild<QLabel*>(QLatin1String(name)))
                                                         named << label->text();
                                                 dialog.findChild<QPushButton*>(QStringLiteral("cancel"))->click();
                                             }));
        EXPECT_FALSE(answer);
        return named;
    };
    EXPECT_EQ(asked(), QStringList({QStringLiteral("1"), QStringLiteral("85")}));
    const kvxtest::TScreenNames names(1, QStringLiteral("Cari Hesap"), 85, QStringLiteral("Fatura Listesi"));
    EXPECT_EQ(asked(), QStringList({QStringLiteral("Cari Hesap (1)"), QStringLiteral("Fatura Listesi (85)")}));
}

TEST_F(UiLibrary, CalledOffTheGuiThreadTheLibraryRefusesToShowAWindow)
{
    const auto show = GetDLLProcAs<kvx_show_mesaj_fn>(gdUserInterfaceDLL, GetZuvosDLLPath(), KVX_SHOW_MESAJ_ENTRY);
    ASSERT_NE(show, nullptr);
    std::int32_t button = -1;
    const kvx_status status = std::async(std::launch::async, [&] {
        return show(Utf16Arg(QString()), Utf16Arg(QStringLiteral("x")), mtError, nullptr, &button);
    }).get();
    EXPECT_EQ(status, KVX_E_FAIL);
    EXPECT_EQ(button, -1) << "the answer is set only on success";
}

#include "ui_library_test.moc"
