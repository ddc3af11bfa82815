// Record tags on an embedded company database: the model, its storage and
// what the tag wizard's page asks for.
#include "forms/record_tags.h"

#include "automation/automation_test_env.h"

namespace kvx::test {
namespace {

class RecordTags : public AutomationTest {
protected:
    // A record's use of tags on screen (Modul, Program).
    static TKovaraTagDetailItem Use(int Modul, int Program, const QStringList& Keys,
                                    std::vector<QStringList> Tables = {})
    {
        TKovaraTagDetailItem item;
        item.ModulNo = Modul;
        item.ProgramNo = Program;
        item.PrepareData(Keys, Tables);
        return item;
    }
    // Each call starts from a new tag that knows only its text, so SaveOrUpdate has to find an
    // existing row by that text to avoid storing it twice. The item is copied, which leaves the
    // caller's own unchanged.
    static void Store(const QString& Text, const TKovaraTagDetailItem& Item)
    {
        TKovaraTag tag;
        tag.TagValue = Text;
        tag.Items.push_back(std::make_unique<TKovaraTagDetailItem>(Item));
        tag.SaveOrUpdate();
    }
    QStringList Tags() { return Rows(QStringLiteral("SELECT TAG FROM TBLHASHTAGMAS ORDER BY TAG")); }
    QStringList Uses()
    {
        // The inner join leaves out a use whose tag text is gone. A row reads as text, module,
        // program and data, for example "kdv|3|7|A".
        return Rows(QStringLiteral("SELECT M.TAG, T.MODULID, T.PROGRAMID, T.TAGGEDDATA FROM TBLHASHTAGTRA T "
                                   "INNER JOIN TBLHASHTAGMAS M ON M.TAGID=T.TAGID ORDER BY M.TAG, T.MODULID, T.TAGGEDDATA"));
    }
    QStringList TableViews()
    {
        return Rows(QStringLiteral("SELECT TAGTRAID, TABLENAME, VIEWNAME FROM TBLHASHTAGTRATABLEVIEW ORDER BY INCKEYNO"));
    }
};

TEST(RecordTagData, KeysAndCaptionsBecomeTheTaggedDataAndItsDisplayText)
{
    TKovaraTagDetailItem data;
    data.PrepareData({QString(), QStringLiteral("F-1"), QStringLiteral("Çay")},
                     {{QStringLiteral("TBLFATUIRS"), QStringLiteral("FATUIRS")}, {QStringLiteral("ONLYTABLE")}});
    EXPECT_EQ(data.TaggedData, QStringLiteral("F-1#$$#Çay")) << "a leading empty key leaves no separator";
    EXPECT_EQ(data.ParamVal, QStringLiteral(R"({"DisplayText":"F-1 \u00c7ay"})"));
    ASSERT_EQ(data.TableViewList.size(), 1u);
    EXPECT_EQ(data.TableViewList[0], (TKovaraTagDetailItemTableViewInfo{"TBLFATUIRS", "FATUIRS"}));
    data.PrepareData(QStringLiteral("Menu"));
    EXPECT_EQ(data.TaggedData, QStringLiteral("F-1#$$#Çay")) << "a data tag takes no caption";

    TKovaraTagDetailItem menu;
    menu.TagType = TKovaraTagType::kttMenu;
    // The two overloads serve different tag types: a list of keys leaves a menu tag empty, just as
    // a caption leaves a data tag unchanged.
    menu.PrepareData({QStringLiteral("x")}, {});
    EXPECT_EQ(menu.TaggedData, QString());
    menu.PrepareData(QStringLiteral("Satış Faturası"));
    EXPECT_EQ(menu.TaggedData, QStringLiteral("Satış Faturası"));
    EXPECT_EQ(menu.ParamVal, QStringLiteral(R"({"DisplayText":"Sat\u0131\u015f Faturas\u0131"})"));

    // An empty letter counts as a data tag, while the unknown letter "X" gives a menu tag.
    EXPECT_EQ(TagTypeOfLetter(QString()), TKovaraTagType::kttData);
    EXPECT_EQ(TagTypeOfLetter(QStringLiteral("X")), TKovaraTagType::kttMenu);
}

TEST_F(RecordTags, ATagTextIsStoredOnceAndEachUseWithItsTableViews)
{
    const std::vector<QStringList> tables{{"TBLFATUIRS", "FATUIRS"}, {"TBLSTHAR", "STHAR"}};
    Store(QStringLiteral("O'Brien"), Use(3, 7, {"A"}, tables));
    Store(QStringLiteral("O'Brien"), Use(3, 7, {"B"}, tables));
    EXPECT_EQ(Tags(), QStringList{"O'Brien"});
    EXPECT_EQ(Uses(), (QStringList{"O'Brien|3|7|A", "O'Brien|3|7|B"}));
    // Two uses with two table views each make four rows.
    EXPECT_EQ(TableViews().size(), 4);

    // Stored again: the same use, its table views written anew.
    Store(QStringLiteral("O'Brien"), Use(3, 7, {"A"}, {{"TBLCASABIT", "CASABIT"}}));
    // The use with key A exists already, so no third one appears. Its two table views are replaced
    // by TBLCASABIT, which comes last because the rows of B have lower key numbers.
    EXPECT_EQ(Uses().size(), 2);
    EXPECT_EQ(Rows(QStringLiteral("SELECT TABLENAME FROM TBLHASHTAGTRATABLEVIEW ORDER BY INCKEYNO")),
              (QStringList{"TBLFATUIRS", "TBLSTHAR", "TBLCASABIT"}));

    // GetTag takes the program before the module, the reverse of Use and GetTags, so 7, 3 here
    // means the screen stored as 3, 7. The text is found regardless of case but comes back as it
    // was stored.
    const auto tag = TKovaraTag::GetTag(QStringLiteral("o'brien"), true, 7, 3);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->TagValue, QStringLiteral("O'Brien"));
    ASSERT_EQ(tag->Items.size(), 2u);
    EXPECT_EQ(tag->Items[0]->TaggedData, QStringLiteral("A"));
    EXPECT_EQ(tag->Items[0]->TableViewList, (TKovaraTagDetailItemTableViewInfos{{"TBLCASABIT", "CASABIT"}}));
    EXPECT_EQ(tag->Items[1]->TableViewList.size(), 2u);
    EXPECT_FALSE(TKovaraTag::GetTag(QStringLiteral("O'Brien"), true, 7, 4)) << "no use on that screen";

    const auto list = GetTags(3, 7, QString(), QStringLiteral("B"), QString(), QStringLiteral("D"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    // When nothing matches, the result is null and not an empty list, so a caller must test the
    // pointer before reading the size.
    EXPECT_FALSE(GetTags(3, 7, QString(), QStringLiteral("C"), QString(), QString()));
}

TEST_F(RecordTags, DeletingAUseRemovesItsTableViewsAndTheTextWhenNothingUsesIt)
{
    Store(QStringLiteral("kdv"), Use(3, 7, {"A"}, {{"TBLFATUIRS", "FATUIRS"}}));
    Store(QStringLiteral("kdv"), Use(3, 7, {"B"}, {{"TBLFATUIRS", "FATUIRS"}}));
    // No use was stored under -1, yet both are returned, so these numbers do not restrict the
    // search to a screen.
    auto tag = TKovaraTag::GetTag(QStringLiteral("kdv"), true, -1, -1);
    ASSERT_EQ(tag->Items.size(), 2u);

    // Deleting removes the rows from the database but leaves the object in Items, which is why
    // index 1 still means the use with key B further down.
    tag->Items[0]->Delete();
    EXPECT_EQ(TableViews().size(), 1) << "the use's table views go with it";
    EXPECT_EQ(Tags(), QStringList{"kdv"});

    // This removes a use by its key number alone, without a loaded tag. It was the last use of
    // "kdv", so the text row must go as well.
    TKovaraTag::DeleteTagTra(tag->Items[1]->Inckeyno);
    EXPECT_EQ(Uses(), QStringList());
    EXPECT_EQ(TableViews(), QStringList());
    EXPECT_EQ(Tags(), QStringList()) << "a text without a use goes";
}

TEST_F(RecordTags, TheWizardDeletesOnlyItsOwnScreensUseOfATag)
{
    Store(QStringLiteral("acil"), Use(3, 7, {"A"}, {{"TBLFATUIRS", "FATUIRS"}}));
    Store(QStringLiteral("acil"), Use(4, 1, {"S-1"}));
    // The wizard works for one record on one screen, given by the item passed in. The use on
    // screen 4, 1 is therefore not its own, although the tag text is the same.
    TTagWizardSession wizard(Use(3, 7, {"A"}));
    EXPECT_EQ(wizard.TagValues(), QStringList{"acil"});

    // The command and the tag text arrive together in the address, with the text following
    // "DeleteVal_".
    EXPECT_TRUE(wizard.HandleNavigation(QStringLiteral("res://app/DeleteVal_acil")));
    EXPECT_EQ(wizard.TagValues(), QStringList());
    EXPECT_EQ(Tags(), QStringList{"acil"}) << "another screen still uses the tag";
    EXPECT_EQ(Uses(), QStringList{"acil|4|1|S-1"});
    EXPECT_EQ(TableViews(), QStringList());
}

TEST_F(RecordTags, ATagRemovedAndAddedAgainCanBeRemovedOnceMore)
{
    Store(QStringLiteral("acil"), Use(3, 7, {"A"}));
    Store(QStringLiteral("acil"), Use(3, 7, {"B"}));
    TTagWizardSession wizard(Use(3, 7, {"A"}));
    // The capital İ checks that the wizard compares texts by Turkish case rules, under which
    // "ACİL" and "acil" are equal.
    wizard.DeleteTag(QStringLiteral("ACİL"));
    EXPECT_EQ(Uses(), QStringList{"acil|3|7|B"});
    // The text row still exists because record B uses it, so the insert has to add a use to that
    // row instead of a second text.
    wizard.InsertTag(QStringLiteral("acil"));
    EXPECT_EQ(Uses(), (QStringList{"acil|3|7|A", "acil|3|7|B"}));
    // The use deleted now was created after the wizard opened and has a new row, so the wizard
    // must not rely on what it loaded at the start.
    wizard.DeleteTag(QStringLiteral("acil"));
    EXPECT_EQ(Uses(), QStringList{"acil|3|7|B"});
}

TEST_F(RecordTags, ATagAddedAndRemovedInOneWizardOnAnUntaggedRecordLeavesNothing)
{
    TTagWizardSession wizard(Use(3, 7, {"A"}, {{"TBLFATUIRS", "FATUIRS"}}));
    EXPECT_EQ(wizard.TagValues(), QStringList());
    // The "%20" is decoded before the text is stored, so the tag contains a real space. The new
    // use also takes over the table view of the wizard's item.
    EXPECT_TRUE(wizard.HandleNavigation(QStringLiteral("res://app/InsertVal_yeni%20etiket")));
    EXPECT_EQ(Uses(), QStringList{"yeni etiket|3|7|A"});
    EXPECT_EQ(TableViews().size(), 1);
    EXPECT_TRUE(wizard.HandleNavigation(QStringLiteral("res://app/DeleteVal_yeni%20etiket")));
    // The record was the only one using this text, so removing the use must clear the text and the
    // table view too.
    EXPECT_EQ(Tags(), QStringList());
    EXPECT_EQ(Uses(), QStringList());
    EXPECT_EQ(TableViews(), QStringList());
}

TEST_F(RecordTags, PageNavigationsOtherThanTheTwoCommandsAreNotTags)
{
    TTagWizardSession wizard(Use(3, 7, {"A"}));
    for (const char* target : {"res://app/tags.html", "res://app/insertval_x", "about:blank", "InsertVal_x"}) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(wizard.HandleNavigation(QString::fromLatin1(target)));
    }
    // A recognised command counts as handled even when there is nothing to delete, and the lookup
    // must not create the unknown text.
    EXPECT_TRUE(wizard.HandleNavigation(QStringLiteral("res://app/DeleteVal_unknown"))) << "an unknown text: nothing";
    EXPECT_EQ(Tags(), QStringList());
}

} // namespace
} // namespace kvx::test
