#include "core/lookup_trees.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace kvx;

namespace {

// Collects what a walk reports.
QStringList WalkKeys(TBinaryTree& tree, bool ascending)
{
    QStringList keys;
    tree.SetBinaryTreeProc([&](const QString& key, const QString&) { keys << key; });
    ascending ? tree.AscendingLoop(tree.GetNode(0)) : tree.DescendingLoop(tree.GetNode(0));
    return keys;
}

struct Rec {
    std::int32_t Number;
    char Name[28];
};
static_assert(sizeof(Rec) == 32);

Rec MakeRec(std::int32_t n, const char* name)
{
    Rec r{};
    r.Number = n;
    std::strncpy(r.Name, name, sizeof r.Name - 1);
    return r;
}

} // namespace

TEST(BinaryTree, AddLinksByKeyOrderAndKeepsTheFirstData)
{
    TBinaryTree tree;
    tree.Add("b", "B");
    tree.Add("a", "A");
    tree.Add("c", "C");
    tree.Add("a", "other");
    ASSERT_EQ(tree.Count(), 3);
    EXPECT_EQ(tree.GetNode(0)->Key, "b");
    EXPECT_EQ(tree.GetNode(0)->Left, 1);
    EXPECT_EQ(tree.GetNode(0)->Right, 2);
    EXPECT_EQ(tree.GetNode(1)->Data, "A");
    EXPECT_EQ(tree.GetNode(1)->Left, -1);

    // Ordinal, case-sensitive order: "B" < "a", a prefix sorts first, and a
    // letter outside ASCII sorts after every ASCII letter.
    tree.Add("B", "");
    tree.Add("ab", "");
    tree.Add(QStringLiteral("ç"), "");
    EXPECT_EQ(tree.GetNode(1)->Left, 3);
    EXPECT_EQ(tree.GetNode(1)->Right, 4);
    EXPECT_EQ(tree.GetNode(2)->Right, 5);

    // The positional Add overwrites an existing link and does not look for the key.
    tree.Add("a0", "dup", 0, "");
    EXPECT_EQ(tree.Count(), 7);
    EXPECT_EQ(tree.GetNode(0)->Left, 6);
    std::int32_t index = 0;
    EXPECT_EQ(tree.FindIndex("a", index), 1) << "the dictionary still names the first node";
}

TEST(BinaryTree, FindIndexStopsWhereTheKeyBelongs)
{
    TBinaryTree tree;
    for (const char* key : {"m", "f", "t", "c", "h", "p", "w"})
        tree.Add(key, key);
    struct Case {
        const char* key;
        std::int32_t start, found, stop;
    };
    const Case cases[] = {
        {"h", 0, 4, 4},  // dictionary hit from the root
        {"h", 1, 4, 4},  // walk from an inner node
        {"g", 0, -1, 4}, // miss: stops at the would-be parent
        {"a", 0, -1, 3},
        {"z", 0, -1, 6},
        {"c", 2, -1, 5}, // outside the subtree searched
        {"m", 9, -1, 9}, // start beyond the list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        std::int32_t index = c.start;
        EXPECT_EQ(tree.FindIndex(c.key, index), c.found);
        EXPECT_EQ(index, c.stop);
    }
    TBinaryTree empty;
    std::int32_t index = 0;
    EXPECT_EQ(empty.FindIndex("x", index), -1);
}

TEST(BinaryTree, FloorSearchFindsTheGreatestKeyNotAbove)
{
    TBinaryTree tree;
    tree.Add("b", "");
    tree.Add("a", "");
    tree.Add("c", "");
    struct Case {
        const char* key;
        std::int32_t expected;
    };
    for (const Case& c : {Case{"bb", 0}, Case{"0", -1}, Case{"b", 0}, Case{"a", 1}, Case{"az", 1},
                          Case{"zz", 2}}) {
        SCOPED_TRACE(c.key);
        std::int32_t index = 0;
        EXPECT_EQ(tree.FindLessOrEqualIndex(c.key, index), c.expected);
        EXPECT_EQ(tree.LessIndex(), c.expected);
    }
    // The floor search is over: the next search from the root takes the
    // dictionary short cut again.
    std::int32_t index = 0;
    EXPECT_EQ(tree.FindIndex("c", index), 2);
}

TEST(BinaryTree, WalksInKeyOrderEvenOnALongChain)
{
    TBinaryTree tree;
    tree.Add("b", "");
    tree.Add("a", "");
    tree.Add("c", "");
    EXPECT_EQ(WalkKeys(tree, true), QStringList({"a", "b", "c"}));
    EXPECT_EQ(WalkKeys(tree, false), QStringList({"c", "b", "a"}));
    tree.SetBinaryTreeProc(nullptr);
    tree.AscendingLoop(tree.GetNode(0)); // nothing assigned: nothing to report

    // Keys arriving in sorted order make one right-leaning chain.
    TBinaryTree chain;
    const int n = 300000;
    for (int i = 0; i < n; ++i)
        chain.Add(QString::number(i).rightJustified(7, '0'), QString(), i - 1, QString());
    for (const bool ascending : {true, false}) {
        SCOPED_TRACE(ascending);
        int seen = 0;
        QString last;
        bool ordered = true;
        chain.SetBinaryTreeProc([&](const QString& key, const QString&) {
            ordered = ordered && (seen == 0 || (ascending ? last < key : key < last));
            last = key;
            ++seen;
        });
        ascending ? chain.AscendingLoop(chain.GetNode(0)) : chain.DescendingLoop(chain.GetNode(0));
        EXPECT_EQ(seen, n);
        EXPECT_TRUE(ordered);
    }
}

TEST(BinaryTree, RemovedNodesAreSkippedAndRebuildCollapsesDuplicates)
{
    TBinaryTree tree;
    tree.Add("m", "1");
    tree.Add("f", "2");
    tree.Add("t", "3");
    tree.Add("a", "4");
    tree.NilItem(1); // "f": the subtree under it is cut off
    EXPECT_EQ(tree.Count(), 4);
    EXPECT_EQ(tree.GetNode(1), nullptr);
    std::int32_t index = 0;
    EXPECT_EQ(tree.FindIndex("f", index), -1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(WalkKeys(tree, true), QStringList({"m", "t"}));
    tree.Add("f", "new");
    EXPECT_EQ(tree.GetNode(0)->Left, 4);

    // Duplicates made by the positional Add collapse to the first one.
    tree.Add("t", "dup", 2, "");
    tree.ReBuildIndex();
    ASSERT_EQ(tree.Count(), 4);
    EXPECT_EQ(WalkKeys(tree, true), QStringList({"a", "f", "m", "t"}));
    index = 0;
    ASSERT_EQ(tree.FindIndex("t", index), 1);
    EXPECT_EQ(tree.GetNode(1)->Data, "3");

    tree.Clear();
    EXPECT_EQ(tree.Count(), 0);
    index = 0;
    EXPECT_EQ(tree.FindIndex("m", index), -1);
    tree.Add("z", "");
    EXPECT_EQ(tree.GetNode(0)->Key, "z");
}

TEST(RecordTree, FindThenAddStoresACopyLinkedWhereTheSearchStopped)
{
    TRecordTree tree(sizeof(Rec));
    EXPECT_EQ(tree.LastPosition(), -1);
    EXPECT_EQ(tree.CurrentRecord(), nullptr);

    EXPECT_FALSE(tree.FindRecord("b"));
    EXPECT_EQ(tree.LastPosition(), 0);
    Rec b = MakeRec(2, "bee");
    tree.AddRecord("b", &b);
    std::strcpy(b.Name, "changed");
    for (const auto& [key, n] : {std::pair{"a", 1}, std::pair{"c", 3}}) {
        ASSERT_FALSE(tree.FindRecord(key));
        EXPECT_EQ(tree.CurrentKey(), "b");
        const Rec r = MakeRec(n, key);
        tree.AddRecord(key, &r);
    }

    ASSERT_TRUE(tree.FindRecord("b"));
    EXPECT_EQ(tree.LastIndex(), 0);
    const auto* found = static_cast<const Rec*>(tree.CurrentRecord());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Number, 2);
    EXPECT_STREQ(found->Name, "bee");
    ASSERT_TRUE(tree.FindRecord("c"));
    EXPECT_EQ(tree.CurrentKey(), "c");
    EXPECT_EQ(static_cast<const Rec*>(tree.Records(2))->Number, 3);

    // Walks report each key with its record.
    QStringList seen;
    tree.SetRecordTreeProc([&](const QString& key, void* rec) {
        seen << key + '=' + QString::number(static_cast<const Rec*>(rec)->Number);
    });
    tree.AscendingLoop(tree.GetNode(0));
    EXPECT_EQ(seen, QStringList({"a=1", "b=2", "c=3"}));

    // A null record stores zeros; a node whose text names no block of the tree
    // has no record.
    ASSERT_FALSE(tree.FindRecord("d"));
    tree.AddRecord("d", nullptr);
    ASSERT_TRUE(tree.FindRecord("d"));
    const auto* zero = static_cast<const unsigned char*>(tree.CurrentRecord());
    EXPECT_TRUE(std::all_of(zero, zero + sizeof(Rec), [](unsigned char c) { return c == 0; }));
    tree.Add("e", "12345");
    EXPECT_EQ(tree.Records(4), nullptr);

    tree.NilItem(1);
    EXPECT_EQ(tree.Records(1), nullptr);
    tree.Clear();
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_EQ(tree.LastPosition(), -1);
    EXPECT_EQ(tree.LastIndex(), -1);
    EXPECT_FALSE(tree.FindRecord("b"));
}
