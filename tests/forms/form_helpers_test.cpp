// Check-list helpers, firing an event by name and the grid texts.
#include "forms/form_defaults.h"
#include "forms/grid_strings.h"

#include "form_test_env.h"

#include <QListWidget>
#include <QPushButton>

using namespace kvx;
using namespace kvx::test;

namespace {

void Fill(QListWidget& list, const QStringList& items, const QList<int>& checked)
{
    list.clear();
    for (int i = 0; i < items.size(); ++i) {
        auto* item = new QListWidgetItem(items[i], &list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(checked.contains(i) ? Qt::Checked : Qt::Unchecked);
    }
}

QList<int> Checked(const QListWidget& list)
{
    QList<int> out;
    for (int i = 0; i < list.count(); ++i) {
        if (list.item(i)->checkState() == Qt::Checked)
            out << i;
    }
    return out;
}

} // namespace

TEST(CheckList, MaskOfCheckedItems)
{
    QListWidget list;
    Fill(list, {"A", "B", "C"}, {0, 2});
    EXPECT_EQ(GetCheckListMask(list), 5);
    QStringList many;
    for (int i = 0; i < 33; ++i)
        many << QString::number(i);
    Fill(list, many, {32});
    EXPECT_EQ(GetCheckListMask(list), 1) << "item 32 wraps to bit 0";
    Fill(list, many, {31});
    EXPECT_EQ(GetCheckListMask(list), std::int32_t(0x80000000u));
    Fill(list, {}, {});
    EXPECT_EQ(GetCheckListMask(list), 0);
}

TEST(CheckList, CheckedFromCommaText)
{
    QListWidget list;
    Fill(list, {"A", "B", "C D"}, {0});
    CheckListFromCommaText(list, QStringLiteral("b,\"c d\""));
    EXPECT_EQ(Checked(list), (QList<int>{1, 2}));
    CheckListFromCommaText(list, QString());
    EXPECT_EQ(Checked(list), (QList<int>{1, 2})) << "an empty text keeps the checks";
    Fill(list, {"A", "B", "C D"}, {0});
    CheckListFromCommaText(list, QStringLiteral("c d"));
    EXPECT_TRUE(Checked(list).isEmpty()) << "an unquoted blank separates";
}

TEST(CommaText, Splitting)
{
    const QList<QPair<QString, QStringList>> cases{
        {QStringLiteral("a,b"), {"a", "b"}},
        {QStringLiteral("a b"), {"a", "b"}},
        {QStringLiteral("\"a b\",c"), {"a b", "c"}},
        {QStringLiteral("\"say \"\"hi\"\"\""), {"say \"hi\""}},
        {QStringLiteral("a,,b"), {"a", "", "b"}},
        {QStringLiteral("a,"), {"a", ""}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(SplitCommaText(text), expected) << text.toStdString();
}

TEST_F(FormSession, InvokeMethodPropertyFiresTheEventOrSaysItIsMissing)
{
    QPushButton button;
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    InvokeMethodProperty(&button, QStringLiteral("OnClick"));
    EXPECT_EQ(clicks, 1);

    QPushButton bare;
    EXPECT_NO_THROW(InvokeMethodProperty(&bare, QStringLiteral("OnClick")));
    const QStringList calls = RecordedCalls(GenelDLLHandle(gdUserInterfaceDLL)).filter(QStringLiteral("ShowKvxMesaj"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls[0].contains(QStringLiteral(" OnClick is not implemented "))) << calls[0].toStdString();
}

TEST_F(FormSession, GridTextsInTheUsersLanguage)
{
    ResetGridTexts();
    int count = 0;
    GridTextTable(&count);
    EXPECT_EQ(count, 177);

    session->SetKovara_Dil(1);
    LocalizeGridStrings();
    EXPECT_EQ(GridText(TGridTextGroup::Grid, QStringLiteral("<No data to display>")), QStringLiteral("<No data to display>"));

    session->SetKovara_Dil(0);
    LocalizeGridStrings();
    EXPECT_EQ(GridText(TGridTextGroup::Grid, QStringLiteral("<No data to display>")), QStringLiteral("T255/5431"));
    EXPECT_EQ(GridText(TGridTextGroup::PivotGrid, QStringLiteral("<No data to display>")), QStringLiteral("T255/7042"));
    EXPECT_EQ(GridText(TGridTextGroup::PivotGrid, QStringLiteral("Going Up")), QStringLiteral("T255/7119"));
    EXPECT_EQ(GridText(TGridTextGroup::Grid, QString::fromLatin1(GridMissingIntermediaryText)),
              QStringLiteral("T255/5441\r\nT255/5442"));
    EXPECT_EQ(GridText(TGridTextGroup::FilterBuilder, QStringLiteral("untitled.flt")), QStringLiteral("isimsiz.flt"));
    EXPECT_EQ(GridText(TGridTextGroup::Filter, QStringLiteral("(Custom...)")), QStringLiteral("T255/50"));
    ResetGridTexts();
}

// A catalogue that cannot give one text number.
struct TCatalogueWithoutOneText : TSLGlobalStub {
    explicit TCatalogueWithoutOneText(std::int32_t Missing) : Missing(Missing) {}
    HRESULT GetMessageText(std::int32_t number, std::int32_t moduleNumber, QString* text) override
    {
        if (number == Missing)
            return E_FAIL;
        *text = QStringLiteral("T%1/%2").arg(moduleNumber).arg(number);
        return S_OK;
    }
    std::int32_t Missing;
};

TEST_F(FormSession, TheFirstTextThatCannotBeHadEndsTheReplacementAndKeepsWhatWasReplaced)
{
    ResetGridTexts();
    int count = 0;
    const TGridTextEntry* table = GridTextTable(&count);
    const auto plain = [&](int i) { return table[i].Number > 0 && table[i].Number2 == 0; };
    // A text well inside the table whose number no entry before it uses.
    int failing = -1;
    for (int i = 10; i < count && failing < 0; ++i) {
        bool usedBefore = false;
        for (int j = 0; j < i; ++j)
            usedBefore = usedBefore || table[j].Number == table[i].Number || table[j].Number2 == table[i].Number;
        if (plain(i) && !usedBefore)
            failing = i;
    }
    ASSERT_GT(failing, 0);
    int before = failing - 1;
    while (before >= 0 && !plain(before))
        --before;
    int after = failing + 1;
    while (after < count && !plain(after))
        ++after;
    ASSERT_TRUE(before >= 0 && after < count);

    SetCurrentSLGlobal(ISLGlobalPtr(new TCatalogueWithoutOneText(table[failing].Number)));
    EXPECT_NO_THROW(LocalizeGridStrings());
    const auto shown = [&](int i) { return GridText(table[i].Group, QString::fromUtf8(table[i].English)); };
    EXPECT_EQ(shown(before), QStringLiteral("T255/%1").arg(table[before].Number)) << "replaced before the failure";
    EXPECT_FALSE(shown(failing).startsWith(QStringLiteral("T255/"))) << shown(failing).toStdString();
    EXPECT_FALSE(shown(after).startsWith(QStringLiteral("T255/"))) << "nothing after the failure is replaced";
    ResetGridTexts();
}

TEST(GridTexts, WithoutASessionNothingIsReplacedAndNothingRaised)
{
    ResetGridTexts();
    // Without a session no text can be fetched: nothing is replaced, nothing
    // is raised; the grids keep their built-in texts (Turkish where they have
    // one, else the component pack's English).
    EXPECT_NO_THROW(LocalizeGridStrings());
    EXPECT_EQ(GridText(TGridTextGroup::Filter, QStringLiteral("equals")), QStringLiteral("eşittir"));
    EXPECT_EQ(GridText(TGridTextGroup::Grid, QStringLiteral("Bands")), QStringLiteral("Bands"));
}
