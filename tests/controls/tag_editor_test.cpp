#include "controls/tag_editor.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace kvx;

namespace {

// Types into the widget: '\n' Enter, '\b' Backspace, '\x1b' Escape, anything
// else as that character.
void Type(QWidget* Widget, const QString& Keys)
{
    for (const QChar c : Keys) {
        if (c == u'\n')
            QTest::keyClick(Widget, Qt::Key_Return);
        else if (c == u'\b')
            QTest::keyClick(Widget, Qt::Key_Backspace);
        else if (c == u'\x1b')
            QTest::keyClick(Widget, Qt::Key_Escape);
        else
            QTest::keyClicks(Widget, QString(c));
    }
}

struct TRemoved {
    QObject* Sender;
    int Index;
    QString Caption;
};

class TagEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        editor = new TTagEditor(&window);
        editor->resize(400, 40);
        window.resize(420, 200);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        editor->OnTagRemoved = [this](QObject* sender, int index, const QString& caption) {
            removed.push_back({sender, index, caption});
        };
        editor->OnChange = [this](TTagEditor*) { ++changes; };
    }
    // The point of the first "×" of tag Index.
    QPoint CloseButtonOf(int Index)
    {
        const QRect box = editor->TagRect(Index);
        for (int x = box.left(); x <= box.right(); ++x)
            if (editor->HitTest(QPoint(x, box.center().y())) == TTagEditor::HitCloseButton + Index)
                return QPoint(x, box.center().y());
        ADD_FAILURE() << "tag " << Index << " shows no close button";
        return {};
    }

    QWidget window;
    TTagEditor* editor = nullptr;
    std::vector<TRemoved> removed;
    int changes = 0;
};

} // namespace

TEST_F(TagEditor, TypedKeysMakeTags)
{
    struct Case {
        const char* Label;
        QStringList Before;
        QString Keys;
        std::function<void(TTagEditor&)> Setup;
        QStringList After;
        QString EditorText;
    };
    const auto noSpace = [](TTagEditor& e) { e.SpaceAccepts = false; };
    const Case cases[] = {
        {"space, comma and semicolon end tags", {}, QStringLiteral("a b,c;"), {}, {"a", "b", "c"}, {}},
        {"a leading space is dropped", {}, QStringLiteral(" x\n"), {}, {"x"}, {}},
        {"a duplicate in other letters is dropped", {"Ali"}, QStringLiteral("ALI\n"), {}, {"Ali"}, {}},
        {"duplicates when allowed", {"a"}, QStringLiteral("a\n"), [](TTagEditor& e) { e.AllowDuplicates = true; },
         {"a", "a"}, {}},
        {"without the space switch a blank stays in the tag", {}, QStringLiteral("a b \n"), noSpace, {"a b"}, {}},
        {"untrimmed input", {}, QStringLiteral("a \n"),
         [](TTagEditor& e) { e.SpaceAccepts = false; e.TrimInput = false; }, {"a "}, {}},
        {"backspace in the empty editor removes the last tag", {"a", "b"}, QStringLiteral("\b"), {}, {"a"}, {}},
        {"backspace without tags", {}, QStringLiteral("\b\b"), {}, {}, {}},
        {"backspace in a text edits the text", {"a"}, QStringLiteral("xy\b"), {}, {"a"}, QStringLiteral("x")},
        {"escape drops the text", {"a"}, QStringLiteral("bc\x1b"), {}, {"a"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        TTagEditor e(&window);
        e.SetTags(c.Before);
        if (c.Setup)
            c.Setup(e);
        e.show();
        e.ShowEditor();
        Type(e.Editor(), c.Keys);
        EXPECT_EQ(e.Tags(), c.After);
        EXPECT_EQ(e.Editor()->text(), c.EditorText);
    }
}

TEST_F(TagEditor, AcceptedTagCarriesItsPayloadAndEventsReportTheirSender)
{
    std::vector<std::pair<int, QString>> added;
    editor->OnTagAdded = [&](QObject* sender, int index, const QString& caption) {
        EXPECT_EQ(sender, editor);
        added.emplace_back(index, caption);
    };
    editor->OnBeforeAccept = [](TTagEditor*, QString& value, int& object) {
        value = value.toUpper();
        object = value == QLatin1String("B") ? 42 : 7;
    };
    editor->ShowEditor();
    Type(editor->Editor(), QStringLiteral("a\nb\n"));
    EXPECT_EQ(added, (std::vector<std::pair<int, QString>>{{1, "A"}, {2, "B"}}));
    EXPECT_EQ(editor->TagObject(0), 7);
    EXPECT_EQ(editor->TagObject(1), 42);
    EXPECT_TRUE(editor->Editor()->isVisible()) << "Enter opens the editor again, empty";
    Type(editor->Editor(), QStringLiteral("\b"));
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].Sender, editor->Editor());
    EXPECT_EQ(removed[0].Index, 1);
    EXPECT_EQ(removed[0].Caption, QStringLiteral("B"));
}

TEST_F(TagEditor, TextLeftInTheEditorIsAcceptedWhenItLosesTheFocus)
{
    auto* other = new QLineEdit(&window);
    other->show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    editor->ShowEditor();
    Type(editor->Editor(), QStringLiteral("yarim"));
    other->setFocus();
    EXPECT_EQ(editor->Tags(), QStringList{QStringLiteral("yarim")});
    EXPECT_FALSE(editor->Editor()->isVisible());
}

TEST_F(TagEditor, ClipboardKeysOnTheControl)
{
    struct Case {
        const char* Label;
        QStringList Before;
        QString Clipboard;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        QStringList After;
        QString ClipboardAfter;
    };
    const QStringList quoted{QStringLiteral("a b"), QStringLiteral("c\"d"), QStringLiteral("e")};
    const Case cases[] = {
        {"paste into an empty list", {}, "x,y", Qt::Key_V, Qt::ControlModifier, {"x", "y"}, "x,y"},
        {"paste after the tags", {"a"}, "x y", Qt::Key_V, Qt::ControlModifier, {"a", "x", "y"}, "x y"},
        {"insert pastes", {"a"}, "\"x, y\",z", Qt::Key_Insert, Qt::NoModifier, {"a", "x, y", "z"}, "\"x, y\",z"},
        {"paste keeps quoted tags whole", {"a b"}, "c", Qt::Key_V, Qt::ControlModifier, {"a b", "c"}, "c"},
        {"copy quotes where needed", quoted, "old", Qt::Key_C, Qt::ControlModifier, quoted,
         "\"a b\",\"c\"\"d\",e"},
        {"cut", {"a", "b"}, "old", Qt::Key_X, Qt::ControlModifier, {}, "a,b"},
        {"delete removes every tag", {"a", "b"}, "old", Qt::Key_Delete, Qt::NoModifier, {}, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        editor->SetTags(c.Before);
        QApplication::clipboard()->setText(c.Clipboard);
        QTest::keyClick(editor, c.Key, c.Modifiers);
        EXPECT_EQ(editor->Tags(), c.After);
        EXPECT_EQ(QApplication::clipboard()->text(), c.ClipboardAfter);
        EXPECT_FALSE(editor->Editor()->isVisible());
    }
    editor->SetTags({});
    QTest::keyClick(editor, Qt::Key_Q);
    EXPECT_TRUE(editor->Editor()->isVisible()) << "a character opens the editor with it";
    EXPECT_EQ(editor->Editor()->text(), QStringLiteral("q"));
}

TEST_F(TagEditor, CloseMarkRemovesATagOnlyWhenConfirmed)
{
    editor->SetTags({QStringLiteral("ahmet"), QStringLiteral("ayşe")});
    bool allow = false;
    editor->OnRemoveConfirm = [&](TTagEditor*, int, const QString&, bool& canRemove) { canRemove = allow; };
    std::vector<int> clicked;
    editor->OnTagClick = [&](TTagEditor*, int index, const QString&) { clicked.push_back(index); };

    QTest::mouseClick(editor, Qt::LeftButton, {}, CloseButtonOf(1));
    EXPECT_EQ(editor->TagCount(), 2);
    allow = true;
    QTest::mouseClick(editor, Qt::LeftButton, {}, CloseButtonOf(1));
    EXPECT_EQ(editor->Tags(), QStringList{QStringLiteral("ahmet")});
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].Sender, editor);
    EXPECT_EQ(removed[0].Caption, QStringLiteral("ayşe"));

    QTest::mouseClick(editor, Qt::LeftButton, {}, editor->TagRect(0).topLeft() + QPoint(3, 3));
    QTest::mouseClick(editor, Qt::RightButton, {}, editor->TagRect(0).topLeft() + QPoint(3, 3));
    EXPECT_EQ(clicked, std::vector<int>{0});
    EXPECT_EQ(editor->HitTest(QPoint(399, 39)), TTagEditor::HitEditor);
    QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(395, 30));
    EXPECT_TRUE(editor->Editor()->isVisible());
}

TEST_F(TagEditor, ARightToLeftLayoutRunsTheTagsFromTheRightAndClicksFindThemThere)
{
    editor->SetTags({QStringLiteral("ahmet"), QStringLiteral("ayşe")});
    const QRect first = editor->TagRect(0);
    editor->setLayoutDirection(Qt::RightToLeft);
    const QRect mirrored = editor->TagRect(0);
    EXPECT_EQ(mirrored.right(), editor->width() - 1 - first.left());
    EXPECT_EQ(mirrored.size(), first.size());
    EXPECT_GT(mirrored.left(), editor->TagRect(1).right()) << "the first tag stands rightmost";

    std::vector<int> clicked;
    editor->OnTagClick = [&](TTagEditor*, int index, const QString&) { clicked.push_back(index); };
    QTest::mouseClick(editor, Qt::LeftButton, {}, editor->TagRect(1).center());
    EXPECT_EQ(clicked, std::vector<int>{1});
    editor->OnRemoveConfirm = [](TTagEditor*, int, const QString&, bool& canRemove) { canRemove = true; };
    QTest::mouseClick(editor, Qt::LeftButton, {}, CloseButtonOf(0));
    EXPECT_EQ(editor->Tags(), QStringList{QStringLiteral("ayşe")});
}

TEST_F(TagEditor, NarrowSingleLineDropsTheCloseMarksThenNarrowsEveryTag)
{
    editor->SetTags({QStringLiteral("birinci"), QStringLiteral("ikinci"), QStringLiteral("üçüncü etiket")});
    const int full = editor->TagRect(2).right() + 64 + 1;
    editor->resize(full, 40);
    EXPECT_FALSE(editor->Shrunk());
    EXPECT_NE(editor->HitTest(CloseButtonOf(0)), TTagEditor::HitNothing);

    editor->resize(full - 4, 40);
    EXPECT_TRUE(editor->Shrunk());
    EXPECT_LT(editor->HitTest(editor->TagRect(0).topRight() + QPoint(-2, 2)), TTagEditor::HitCloseButton)
        << "no close mark is hit while shrunk";
    EXPECT_NE(editor->TagRect(0).width(), editor->TagRect(2).width());

    editor->resize(200, 40);
    const int each = (200 - 2 * 8 - 64) / 3 - 8;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(editor->TagRect(i).width(), each) << i;
}

TEST_F(TagEditor, MultiLineWithAutoHeightGrowsARowAtATime)
{
    editor->SetMultiLine(true);
    editor->SetAutoHeight(true);
    editor->SetTagHeight(20);
    editor->SetSpacing(4);
    editor->resize(300, 10);
    editor->SetTags({QStringLiteral("tek")});
    EXPECT_EQ(editor->NumRows(), 1);
    EXPECT_EQ(editor->height(), 4 + 24);
    QStringList tags{QStringLiteral("tek")};
    while (editor->NumRows() == 1) {
        tags << QStringLiteral("etiket%1").arg(tags.size());
        editor->SetTags(tags);
    }
    EXPECT_EQ(editor->NumRows(), 2);
    EXPECT_EQ(editor->height(), 4 + 2 * 24);
}

TEST(TagEditorText, DelimitedTextRoundTrips)
{
    struct Case {
        const char* Text;
        QStringList Items;
    };
    const Case cases[] = {
        {"a,b", {"a", "b"}},
        {"  a , b  ", {"a", "b"}},
        {"a b", {"a", "b"}},
        {"\"a b\",\"c,d\"", {"a b", "c,d"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"a,", {"a", ""}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(SplitDelimited(QString::fromUtf8(c.Text)), c.Items);
        EXPECT_EQ(SplitDelimited(JoinDelimited(c.Items)), c.Items);
    }
}
