// The form link: its JSON texts, the clipboard text, the link file, its
// identity and validity, and how it runs.
#include "forms/form_link.h"

#include "core/routine_helpers.h"
#include "forms/form_components.h"
#include "forms/link_actions.h"
#include "form_test_env.h"
#include "platform/rtl_exceptions.h"

#include "common/thrown_message.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <random>

namespace kvx::test {
namespace {

// Builds form links through the factory or by hand and pins down how they are written, read back,
// compared, judged and run. The JSON tests send links out through ToJsonFull or ToJson and back in
// through Deserilize, and the clipboard test wraps the full text in base64 behind a scheme. The
// state tests work on links in memory, while the file test turns TMPDIR to a folder of its own.
// The run tests share the FormLinkRun fixture, because the opener of a screen is registered per
// module and program and has to be taken back after each test.
std::unique_ptr<TKvxFormLink> StockCardLink(const QString& code, const QString& description)
{
    // The action fixes the target and the entry names, and the caller gives only the values, in
    // entry order. ActStsabit yields module 4, program 16 and one entry named STOK_KODUDB.
    auto link = TKvxFormlinkFactory::GetKvxLink(ActStsabit, {code});
    link->Description = description;
    return link;
}

TEST(FormLinkJson, TextsAreCompactAsciiInTheFixedMemberOrder)
{
    auto stock = StockCardLink(QStringLiteral("ÇAY/01"), QStringLiteral("Stok Kartı \"A\""));
    stock->RaporHint = QStringLiteral("a\r\nb");
    // A new link writes -1 for both numbers, whereas a number missing from a text reads as 0, so
    // the two states stay apart.
    TKvxFormLink empty;
    struct Case {
        const char* What;
        QString Text;
        QString Expected;
    };
    // The short text holds the entries alone. Module and program are not in it and have to travel
    // beside it, as they do in the call to the form bridge.
    for (const Case& c : {
             Case{"stock card, full", stock->ToJsonFull(),
                  QStringLiteral(R"({"RaporHint":"a\r\nb","Controls":[{"PropName":"","Value":"\u00c7AY\/01",)"
                                 R"("Name":"STOK_KODUDB"}],"Modul":4,"Description":"Stok Kart\u0131 \"A\"",)"
                                 R"("Program":16})")},
             Case{"stock card, short", stock->ToJson(),
                  QStringLiteral(R"({"Controls":[{"PropName":"","Value":"\u00c7AY\/01","Name":"STOK_KODUDB"}]})")},
             Case{"one entry", stock->GetLinkControl(0).ToJson(),
                  QStringLiteral(R"({"PropName":"","Value":"\u00c7AY\/01","Name":"STOK_KODUDB"})")},
             Case{"new link", empty.ToJsonFull(),
                  QStringLiteral(R"({"RaporHint":"","Controls":[],"Modul":-1,"Description":"","Program":-1})")},
         }) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(c.Text, c.Expected);
    }
}

TEST(FormLinkJson, AnEmptyValueIsWrittenAsOneBlankThatStaysAndTrimsToAnInvalidLink)
{
    // One value for the two entries of this action: NUMARA is given an empty text and CARIKOD
    // nothing at all, and both are written as a blank.
    auto link = TKvxFormlinkFactory::GetKvxLink(ActSatFat, {QString()});
    link->GetLinkControl(1).CtrlPropName = QStringLiteral("Text");
    EXPECT_EQ(link->ToJson(), QStringLiteral(R"({"Controls":[{"PropName":"","Value":" ","Name":"NUMARA"},)"
                                             R"({"PropName":"Text","Value":" ","Name":"CARIKOD"}]})"));
    // After writing, the entry in memory holds the blank as well, no longer the empty text it was
    // given.
    EXPECT_EQ(link->GetLinkControl(0).CtrlValue, QStringLiteral(" "));
    const auto read = TKvxFormLink::Deserilize(link->ToJsonFull());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetLinkControl(0).CtrlValue, QStringLiteral(" "));
    // Validity trims the first entry's value, so the blank that survived the round trip still
    // counts as a missing key.
    EXPECT_FALSE(read->isValid());
}

// PropName is written but comes back empty, and RefCtrlName, a pointer into the running program,
// has no member in the text at all.
TEST(FormLinkJson, ReadingBackKeepsEverythingButPropertiesAndReferences)
{
    // Declared before the link, so that it is destroyed after the link that points to it.
    QLineEdit reference;
    auto link = TKvxFormlinkFactory::GetKvxLink(ActLogRaporu, {QStringLiteral("01.01.2026"), QStringLiteral("x")});
    link->Description = QStringLiteral("Günlük – özet");
    // Line breaks, a tab, brackets, a quote and both slashes must pass through the escapes and
    // come back unchanged.
    link->RaporHint = QStringLiteral("satır 1\r\n[ 2 ]\t\"/\\");
    link->GetLinkControl(1).RefCtrlName = &reference;
    const auto read = TKvxFormLink::Deserilize(link->ToJsonFull());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->ModulNo, 27);
    EXPECT_EQ(read->ProgramNo, 3);
    EXPECT_EQ(read->Description, link->Description);
    EXPECT_EQ(read->RaporHint, link->RaporHint);
    // Fatal on a mismatch, because the loop uses one index for both links and an index past the
    // end throws EListError.
    ASSERT_EQ(read->Count(), link->Count());
    for (int i = 0; i < read->Count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read->GetLinkControl(i).CtrlName, link->GetLinkControl(i).CtrlName);
        EXPECT_EQ(read->GetLinkControl(i).CtrlValue, link->GetLinkControl(i).CtrlValue);
        EXPECT_EQ(read->GetLinkControl(i).CtrlPropName, QString());
        EXPECT_EQ(read->GetLinkControl(i).RefCtrlName, nullptr);
    }
    // The factory did give the first entry a property, so the empty one checked above was dropped
    // on the way and not absent from the start.
    EXPECT_EQ(link->GetLinkControl(0).CtrlPropName, QStringLiteral("Date"));
}

// Members may come in any order. A number that is missing, quoted ("4") or not whole (1.5) reads
// as 0, a text of the wrong type as empty, and Controls that is not an array as no entries. None
// of this refuses the text.
TEST(FormLinkJson, ReadingTakesMembersByNameAndReadsWhatIsMissingOrMistypedAsZeroOrEmpty)
{
    struct Case {
        const char* Text;
        int Modul, Program;
        QString Description;
        QStringList NamesAndValues;
    };
    for (const Case& c : {
             Case{R"({"Program":16,"Controls":[{"Name":"A","Value":"1","PropName":"X"}],"Modul":4})", 4, 16, {},
                  {"A", "1"}},
             Case{R"({"Description":"d"})", 0, 0, "d", {}},
             Case{R"({"Modul":"4","Program":1.5,"Description":7,"Controls":{"Name":"A"}})", 0, 0, {}, {}},
             Case{R"({"Modul":4,"Program":16,"Controls":[3,{"Name":true,"Value":"v"}]})", 4, 16, {},
                  {"", "", "", "v"}},
         }) {
        SCOPED_TRACE(c.Text);
        const auto link = TKvxFormLink::Deserilize(QString::fromUtf8(c.Text));
        ASSERT_TRUE(link);
        EXPECT_EQ(link->ModulNo, c.Modul);
        EXPECT_EQ(link->ProgramNo, c.Program);
        EXPECT_EQ(link->Description, c.Description);
        // Flattened into name and value pairs, so that one comparison covers both count and
        // content. An array element that is no object still makes an entry:
        // [3,{"Name":true,"Value":"v"}] gives two entries, one wholly empty and one with only the
        // value v.
        QStringList namesAndValues;
        for (int i = 0; i < link->Count(); ++i)
            namesAndValues << link->GetLinkControl(i).CtrlName << link->GetLinkControl(i).CtrlValue;
        EXPECT_EQ(namesAndValues, c.NamesAndValues);
    }
    // Without a target number the link is not empty, and not valid either.
    const auto bare = TKvxFormLink::Deserilize(QStringLiteral(R"({"Controls":[{"Value":"x"}]})"));
    ASSERT_TRUE(bare);
    // The absent numbers were read as 0. With the -1 of a new link, isValid would have been true
    // whatever the entries hold.
    EXPECT_FALSE(bare->EmptyLink());
    EXPECT_FALSE(bare->isValid());
}

// Well-formed JSON is not enough: an array, a string or a number at the top is refused like broken
// syntax.
TEST(FormLinkJson, TextsThatAreNotALinkObjectGiveNoLinkAndSayWhy)
{
    // Cut by one character, cut down to 20 and lengthened by a brace, this sound text shows that
    // both missing and surplus characters lead to refusal.
    const QString good = StockCardLink(QStringLiteral("A"), QStringLiteral("d"))->ToJsonFull();
    for (const QString& text : {QString(), QStringLiteral("stok kartı"), good.left(good.size() - 1),
                                good.left(20), good + QStringLiteral("}"), QStringLiteral("[1,2]"),
                                QStringLiteral("\"metin\""), QStringLiteral("42"), QStringLiteral("{\"Modul\":4,}")}) {
        SCOPED_TRACE(text.toStdString());
        QString error;
        // A null link and a filled error text belong together, and the mutation test below holds
        // each refusal to the same rule.
        EXPECT_EQ(TKvxFormLink::Deserilize(text, &error), nullptr);
        EXPECT_FALSE(error.isEmpty());
    }
}

// Mutated link texts (bytes changed, inserted, removed, cut) never crash the
// reader, and whatever it accepts reads back the same from its own text.
TEST(FormLinkJson, TenThousandMutatedTextsAreReadOrRefusedCleanly)
{
    auto link = TKvxFormlinkFactory::GetKvxLink(ActYevmiyeFis, {"2026", "12", "FİŞ-\"7\""});
    link->Description = QStringLiteral("Yevmiye fişi");
    const QByteArray seed = link->ToJsonFull().toUtf8();
    // The fixed seed gives the same edits on every run, so a failing text can be produced again.
    std::mt19937 random(20261214);
    // Mostly JSON punctuation and letters of the member names, to keep many mutations close to a
    // readable text. The last three bytes add a control character and broken UTF-8.
    const QByteArray alphabet = QByteArrayLiteral("{}[]\":,\\/u0123456789abcdefModulProgramControlsValueName \x01\xc3\xff");
    int accepted = 0;
    for (int round = 0; round < 10000; ++round) {
        QByteArray text = seed;
        const int edits = 1 + static_cast<int>(random() % 4);
        // The edits stop once the text is empty, since the position below is taken modulo its size
        // and would divide by zero.
        for (int e = 0; e < edits && !text.isEmpty(); ++e) {
            const int at = static_cast<int>(random() % static_cast<unsigned>(text.size()));
            const char c = alphabet.at(static_cast<int>(random() % static_cast<unsigned>(alphabet.size())));
            switch (random() % 4) {
            case 0: text[at] = c; break;
            case 1: text.insert(at, c); break;
            case 2: text.remove(at, 1); break;
            default: text.truncate(at); break;
            }
        }
        QString error;
        // fromUtf8 puts replacement characters for broken byte sequences, so the reader is handed
        // a proper string whatever the edits did.
        const auto read = TKvxFormLink::Deserilize(QString::fromUtf8(text), &error);
        if (!read) {
            ASSERT_FALSE(error.isEmpty()) << text.toStdString();
            continue;
        }
        ++accepted;
        // Compared with a second writing and not with the mutated input, because reading settles
        // differences: a missing number becomes 0, and unknown members or spacing vanish. From the
        // first rewriting on, the text must stay the same.
        const QString again = read->ToJsonFull();
        const auto reread = TKvxFormLink::Deserilize(again);
        ASSERT_TRUE(reread) << text.toStdString();
        ASSERT_EQ(reread->ToJsonFull(), again) << text.toStdString();
    }
    EXPECT_GT(accepted, 0) << "no mutation kept the text readable: the mutations test nothing but refusal";
}

TEST(FormLinkClipboard, TheTextIsTheSchemeAndBase64OfTheFullJsonAndReadsBack)
{
    const auto link = StockCardLink(QStringLiteral("ÇAY/01"), QStringLiteral("Çay – İnce Belli"));
    const QString text = link->ClipboardText();
    EXPECT_EQ(text, QStringLiteral("kovaraapp://") + QString::fromLatin1(link->ToJsonFull().toLatin1().toBase64()));
    const auto read = TKvxFormLink::FromClipboardText(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Description, link->Description);
    EXPECT_EQ(read->GetLinkControl(0).CtrlValue, QStringLiteral("ÇAY/01"));
    EXPECT_EQ(read->HashID(), link->HashID());

    const QString payload = text.mid(12);
    struct Case {
        const char* What;
        QString Text;
        bool Reads;
    };
    // Inside the payload a repeated scheme, here in mixed case after 8 characters, and line breaks
    // are passed over. At the start the scheme is required, and capitals do not count as it.
    for (const Case& c : {Case{"scheme twice", QStringLiteral("kovaraapp://") + payload.left(8)
                                                   + QStringLiteral("KovaraApp://") + payload.mid(8),
                               true},
                          Case{"line breaks in the payload", QStringLiteral("kovaraapp://") + payload.left(10)
                                                                 + QStringLiteral("\r\n") + payload.mid(10),
                               true},
                          Case{"scheme in capitals only", QStringLiteral("KOVARAAPP://") + payload, false},
                          Case{"no scheme", payload, false},
                          Case{"scheme alone", QStringLiteral("kovaraapp://"), false},
                          Case{"payload not a link", QStringLiteral("kovaraapp://bWV0aW4="), false}}) {
        SCOPED_TRACE(c.What);
        QString error;
        const auto r = TKvxFormLink::FromClipboardText(c.Text, &error);
        EXPECT_EQ(r != nullptr, c.Reads);
        // An accepted variant must give exactly the original link, not merely some link. A refused
        // one must say why.
        if (r)
            EXPECT_EQ(r->ToJsonFull(), link->ToJsonFull());
        else
            EXPECT_FALSE(error.isEmpty());
    }
}

// Starts from one link and changes a single part at a time, so each inequality shows that this
// very part enters the identity.
TEST(FormLinkState, IdentityIgnoresLetterCaseButNotValuesNamesOrTarget)
{
    auto link = [](int modul, const QString& value, const QString& name) {
        auto l = std::make_unique<TKvxFormLink>();
        l->ModulNo = modul;
        l->ProgramNo = 16;
        TKvxFormLinkControl& c = l->Add();
        c.CtrlValue = value;
        c.CtrlName = name;
        return l;
    };
    const QString id = link(4, QStringLiteral("abc"), QStringLiteral("Stok_Kodu"))->HashID();
    // The identity is the CRC32 of module, program, value and name run together in lower case: 4,
    // 16, abc and Stok_Kodu make 416abcstok_kodu.
    EXPECT_EQ(id, TextCRC32(QStringLiteral("416abcstok_kodu")));
    EXPECT_EQ(link(4, QStringLiteral("ABC"), QStringLiteral("STOK_KODU"))->HashID(), id);
    EXPECT_NE(link(4, QStringLiteral("abd"), QStringLiteral("STOK_KODU"))->HashID(), id);
    EXPECT_NE(link(4, QStringLiteral("abc"), QStringLiteral("STOK_ADI"))->HashID(), id);
    EXPECT_NE(link(5, QStringLiteral("abc"), QStringLiteral("STOK_KODU"))->HashID(), id);
}

// With module -1 a link is valid and initial whatever its entries hold. Otherwise a module or
// program of 0, no entries or a blank first entry make it invalid.
TEST(FormLinkState, ValidityAndInitialState)
{
    struct Case {
        const char* What;
        int Modul, Program;
        QStringList Values;
        bool Valid, Initial;
    };
    // Valid and initial are separate questions. With the values " \t" and "C1" the main key is
    // blank but the second entry is not, so the link is neither valid nor initial. With two blanks
    // it is invalid and still initial.
    for (const Case& c : {Case{"new link", -1, -1, {}, true, true},
                          Case{"values without target", -1, 5, {"x"}, true, true},
                          Case{"no entries", 4, 16, {}, false, true},
                          Case{"module 0", 0, 16, {"x"}, false, false},
                          Case{"program 0", 4, 0, {"x"}, false, false},
                          Case{"blank main key", 1, 1, {" \t", "C1"}, false, false},
                          Case{"all blank", 1, 1, {" ", " "}, false, true},
                          Case{"main key", 1, 1, {"F1", ""}, true, false}}) {
        SCOPED_TRACE(c.What);
        TKvxFormLink link;
        link.ModulNo = c.Modul;
        link.ProgramNo = c.Program;
        // The entries follow the order of the list, so the first value is the main key.
        for (const QString& v : c.Values)
            link.Add().CtrlValue = v;
        EXPECT_EQ(link.isValid(), c.Valid);
        EXPECT_EQ(link.isInitialLink(), c.Initial);
    }
}

TEST(FormLinkState, EntriesAssignWithoutTheirPropertyAndRefuseBadIndexes)
{
    TKvxFormLink link;
    // Kept as a reference into the link: the checks below hold only if SetLinkControl writes into
    // the existing entry and leaves it in place.
    TKvxFormLinkControl& target = link.Add();
    target.CtrlPropName = QStringLiteral("Date");
    TKvxFormLinkControl source(QStringLiteral("TARIH"), QStringLiteral("46000"));
    source.CtrlPropName = QStringLiteral("Checked");
    link.SetLinkControl(0, source);
    EXPECT_EQ(target.CtrlName, QStringLiteral("TARIH"));
    EXPECT_EQ(target.CtrlValue, QStringLiteral("46000"));
    EXPECT_EQ(target.CtrlPropName, QStringLiteral("Date"));
    // With one entry, index 1 is just past the end and -1 just before the start. Reading and
    // assigning both refuse by exception.
    EXPECT_THROW(link.GetLinkControl(1), EListError);
    EXPECT_THROW(link.SetLinkControl(-1, source), EListError);
    link.Add().CtrlName = QStringLiteral("B");
    // Each entry ends with a line break, the last one too, and an empty value leaves nothing after
    // the equals sign.
    EXPECT_EQ(link.ToString(), QStringLiteral("TARIH=46000\r\nB=\r\n"));
}

TEST(FormLinkFile, TheFileHoldsTheFullJsonUnderANewGuidAndFailuresGiveNoPath)
{
    // Made before TMPDIR changes. It removes itself with the saved files when the test ends.
    QTemporaryDir temp;
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    const auto link = StockCardLink(QStringLiteral("A/1"), QStringLiteral("Kart"));
    const QString path = link->Savetofile();
    // The same link saved again must get another file, so the name cannot come from the link's
    // content or identity.
    const QString second = link->Savetofile();
    // A temporary "folder" that is a file: nothing can be written below it.
    QFile notAFolder(temp.filePath(QStringLiteral("dosya")));
    ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    qputenv("TMPDIR", notAFolder.fileName().toLocal8Bit());
    // Has to run while TMPDIR still names the plain file. The failure comes back as an empty path,
    // not as an exception.
    const QString failed = link->Savetofile();
    qputenv("TMPDIR", oldTemp);

    const QString name = QFileInfo(path).fileName();
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(temp.path()).absoluteFilePath());
    // A GUID in braces with upper-case hex digits in groups of 8, 4, 4, 4 and 12, followed by the
    // link extension.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}\\.kovaraLnk$"))
                    .match(name)
                    .hasMatch())
        << name.toStdString();
    EXPECT_NE(second, path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is the full JSON with one line break added at its end.
    EXPECT_EQ(file.readAll(), link->ToJsonFull().toLatin1() + "\r\n");
    EXPECT_EQ(failed, QString());
}

// ---- Running a link -----------------------------------------------------------------------------

// A screen of this module: a stock card with its key field.
class TStockCardForm : public TBasisKvxForm {
public:
    // The target numbers of the links that StockCardLink builds.
    TStockCardForm() : TBasisKvxForm(nullptr, 4, 16)
    {
        Code = new QLineEdit(this);
        // The same name as the link's entry, so that the linked value can be put into this field.
        Code->setObjectName(QStringLiteral("STOK_KODUDB"));
    }
    QLineEdit* Code;
};

class FormLinkRun : public FormSession {
protected:
    void TearDown() override
    {
        // Comes first, because the registered opener captures the fixture or a test's local
        // variables and must not be called once they are gone.
        RegisterLinkTarget(4, 16, nullptr);
        // The form has to go before the base class ends the session and unloads the libraries. If
        // none was opened the pointer is null, and deleting null does nothing.
        delete Opened.data();
        FormSession::TearDown();
    }
    QPointer<TStockCardForm> Opened;
};

TEST_F(FormLinkRun, AValidLinkOpensItsScreenOfThisModuleOnTheLinkedRecord)
{
    // The opener ignores the link it is given and only creates and shows the form. The code found
    // in the field afterwards was therefore put there by the run of the link.
    RegisterLinkTarget(4, 16, [this](const TKvxFormLink&) {
        Opened = TBasisKvxForm::CreateForm<TStockCardForm>();
        Opened->show();
        return Opened.data();
    });
    const auto link = StockCardLink(QStringLiteral("ÇAY-01"), QStringLiteral("Çay"));
    ASSERT_TRUE(link->isValid());
    link->LinkExecute();
    ASSERT_TRUE(Opened);
    EXPECT_TRUE(Opened->isVisible());
    EXPECT_EQ(Opened->Code->text(), QStringLiteral("ÇAY-01"));
}

TEST_F(FormLinkRun, OtherScreensGoToTheFormBridgeWithTheShortJson)
{
    const QString bridge = inst.Put(StandInFile("../support_dlls_lookup/KovaraFormBridge.dll"), inst.Ortak(),
                                    QStringLiteral("KovaraFormBridge.dll"));
    // Held here as well, so that its record outlives the framework's unloading.
    void* held = LoadDLL(bridge);
    ASSERT_NE(held, nullptr);
    const auto link = TKvxFormlinkFactory::GetKvxLink(ActSatFat, {QStringLiteral("F/1"), QStringLiteral("C1")});
    // This test registers no opener for module 1, program 1, so the call goes to the bridge
    // library.
    EXPECT_NO_THROW(link->LinkExecute());
    // Module and program go as arguments of their own and params is the short JSON. Without a
    // recorded call, value(0) gives an empty text and the check fails without reading out of
    // range.
    EXPECT_EQ(RecordedCalls(held).value(0),
              QStringLiteral(R"(DoExecuteKovaraForm module=1 program=1 params={"Controls":[{"PropName":"",)"
                             R"("Value":"F\/1","Name":"NUMARA"},{"PropName":"","Value":"C1","Name":"CARIKOD"}]})"
                             R"( ctx=1 main=1)"));
    UnloadModule(held);
}

TEST_F(FormLinkRun, HandlersRunFirstMayReplaceTheLinkAndSelfExecuteReplacesOpening)
{
    int opened = 0;
    // Counting is enough here. Returning null shows that a run copes with an opener that yields no
    // form.
    RegisterLinkTarget(4, 16, [&opened](const TKvxFormLink&) {
        ++opened;
        return nullptr;
    });
    auto replacement = StockCardLink(QStringLiteral("B"), QString());
    QObject* selfSender = nullptr;
    replacement->SelfExecute = [&selfSender](QObject* sender) { selfSender = sender; };

    TKvxFormLink empty;
    int before = 0;
    // The handler runs even for a link without target, where nothing is opened afterwards.
    empty.OnLinkBeforeExecute = [&before](TKvxFormLink*&) { ++before; };
    empty.LinkExecute();
    EXPECT_EQ(before, 1);
    EXPECT_EQ(opened, 0) << "a link without target opens nothing";

    // The handler gets the link pointer by reference, so assigning to it changes which link is
    // run. The test keeps ownership of the replacement.
    empty.OnLinkBeforeExecute = [&](TKvxFormLink*& l) { l = replacement.get(); };
    empty.LinkExecute();
    // The sender is the link that is really run, not the one LinkExecute was called on.
    EXPECT_EQ(selfSender, replacement.get());
    EXPECT_EQ(opened, 0);

    // The same link without its own handler now reaches the opener. The zero above was thus due to
    // SelfExecute and not to a missing registration.
    replacement->SelfExecute = nullptr;
    replacement->LinkExecute();
    EXPECT_EQ(opened, 1);
}

TEST_F(FormLinkRun, TheShortHintIsACommonText)
{
    TKvxFormLink link;
    link.InitRaporHint(false);
    // The test catalogue answers with T, the module and the text number, so this is text 5416 of
    // module 255.
    EXPECT_EQ(link.RaporHint, QStringLiteral("T255/5416"));
}

} // namespace
} // namespace kvx::test
