// The tag wizard: its page in the embedded browser (offscreen), tags added
// and removed in the page's editor reaching the database.
#include "controls/tag_wizard.h"

#include "automation/automation_test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QWebEnginePage>

namespace kvx::test {
namespace {

class TagWizard : public AutomationTest {
protected:
    TagWizard() { Env.Session->SetMainFormHandle(4711); }

    static TKovaraTagDetailItem Use(const QStringList& Keys)
    {
        TKovaraTagDetailItem item;
        item.ModulNo = 3;
        item.ProgramNo = 7;
        item.PrepareData(Keys, {{"TBLFATUIRS", "FATUIRS"}});
        return item;
    }
    static QVariant Run(TfrmTagWizard& Wizard, const QString& Script)
    {
        std::optional<QVariant> result;
        Wizard.KvxWebBrowser1->page()->runJavaScript(Script, [&](const QVariant& v) { result = v; });
        QDeadlineTimer deadline(10000);
        while (!result && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(result.has_value()) << Script.toStdString();
        return result.value_or(QVariant());
    }
    // Waits until the statement's rows are Expected (the page's request
    // arrives through the browser's own process).
    void WaitForRows(const QString& Sql, const QStringList& Expected)
    {
        QDeadlineTimer deadline(10000);
        while (Rows(Sql) != Expected && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(Rows(Sql), Expected);
    }
    std::unique_ptr<TfrmTagWizard> Open(const TKovaraTagDetailItem& Item)
    {
        std::unique_ptr<TfrmTagWizard> wizard(TBasisKvxForm::CreateForm<TfrmTagWizard>(nullptr, Item));
        wizard->show();
        wizard->LoadPage();
        // The editor is built by the page's script once the document is ready.
        QDeadlineTimer deadline(10000);
        while (Run(*wizard, QStringLiteral("$('.tag-editor').length")).toInt() != 1 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return wizard;
    }
    const QString uses = QStringLiteral("SELECT M.TAG, T.TAGGEDDATA FROM TBLHASHTAGTRA T INNER JOIN TBLHASHTAGMAS M "
                                        "ON M.TAGID=T.TAGID ORDER BY M.TAG");
};

TEST(TagWizardPage, ScriptStringsKeepEveryCharacterIntact)
{
    struct TCase {
        QString Text, Literal;
    };
    const TCase cases[] = {
        {QStringLiteral("acil"), QStringLiteral("'acil'")},
        {QStringLiteral("O'Brien"), QStringLiteral("'O\\'Brien'")},
        {QStringLiteral("a\\b\"c"), QStringLiteral("'a\\\\b\\\"c'")},
        {QStringLiteral("1\r\n2"), QStringLiteral("'1\\r\\n2'")},
        {QStringLiteral("</script>"), QStringLiteral("'\\u003c/script\\u003e'")},
        {QStringLiteral("Çay"), QStringLiteral("'\\u00c7ay'")},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TfrmTagWizard::ScriptString(c.Text), c.Literal);
    const QStringList page = TfrmTagWizard::PageLines(QStringLiteral("res://bemrosa.dll/BMP"), {"a", "b'c"}, "Etiket");
    EXPECT_TRUE(page.contains(QStringLiteral("                initialTags: ['a','b\\'c'],")));
    EXPECT_TRUE(page.contains(QStringLiteral("                placeholder: 'Etiket...',")));
    EXPECT_TRUE(page.contains(QStringLiteral("    <script type=\"text/javascript\" src=\"res://bemrosa.dll/BMP/jqTagEditor\"></script>")));
}

TEST_F(TagWizard, TheRecordsTagsAreShownIntactAndTypedTagsAreStoredAndRemoved)
{
    const QString odd = QStringLiteral("o'brien \"x\" \\ çay");
    {
        TKovaraTag tag;
        tag.TagValue = odd;
        tag.Items.push_back(std::make_unique<TKovaraTagDetailItem>(Use({"F-1"})));
        tag.SaveOrUpdate();
    }
    auto wizard = Open(Use({"F-1"}));
    EXPECT_EQ(Run(*wizard, QStringLiteral("$('#TagEditControl').tagEditor('getTags')[0].tags")), QVariant(QVariantList{odd}));

    Run(*wizard, QStringLiteral("$('#TagEditControl').tagEditor('addTag', 'acil'); 1"));
    WaitForRows(uses, {QStringLiteral("acil|F-1"), odd + QStringLiteral("|F-1")});
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM TBLHASHTAGTRATABLEVIEW")), QStringList{"2"});
    EXPECT_EQ(wizard->KvxWebBrowser1->url().fileName(), QStringLiteral("4711.html")) << "the page stays";

    Run(*wizard, QStringLiteral("$('#TagEditControl').tagEditor('removeTag', 'acil'); 1"));
    WaitForRows(uses, {odd + QStringLiteral("|F-1")});
    EXPECT_EQ(Rows(QStringLiteral("SELECT TAG FROM TBLHASHTAGMAS ORDER BY TAG")), QStringList{odd});
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM TBLHASHTAGTRATABLEVIEW")), QStringList{"1"});
}

TEST_F(TagWizard, TheBaseFormOpensTheWizardForItsRecordOrItself)
{
    class TScreen : public TBasisKvxForm {
    public:
        TScreen() : TBasisKvxForm(nullptr, 3, 7) { SetCaption(QStringLiteral("Satış Faturası")); }
        QStringList GetLogKeyData() override { return {QString(), QStringLiteral("F-9")}; }
    };
    Exec(QStringLiteral("INSERT INTO HASHTAGTABLEVIEW_MAPPING (MODUL_NO, PROGRAM_NO, TABLENAME, VIEWNAME) "
                        "VALUES (3, 7, 'TBLFATUIRS', 'FATUIRS')"));
    std::unique_ptr<TScreen> screen(TBasisKvxForm::CreateForm<TScreen>());
    QList<TKovaraTagDetailItem> shown;
    SetTagWizardShower([&](QObject* Owner, const TKovaraTagDetailItem& Item) {
        EXPECT_EQ(Owner, screen.get());
        shown << Item;
    });
    for (int kind : {0, 1, 2})
        ShowTagEditor(*screen, kind);
    SetTagWizardShower({});
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0].TaggedData, QStringLiteral("F-9"));
    EXPECT_EQ(shown[0].TableViewList, (TKovaraTagDetailItemTableViewInfos{{"TBLFATUIRS", "FATUIRS"}}));
    EXPECT_EQ(shown[1].TagType, TKovaraTagType::kttMenu);
    EXPECT_EQ(shown[1].TaggedData, QStringLiteral("Satış Faturası"));
    EXPECT_EQ(shown[2].TaggedData, QString()) << "another kind: unprepared";
    EXPECT_EQ(shown[2].ModulNo, 3);
    EXPECT_THROW(ShowTagEditor(*screen, 0), Exception) << "no wizard installed";
}

} // namespace
} // namespace kvx::test
