#include "core/lookup_trees.h"

#include <cstring>
#include <utility>

namespace kvx {

// ---------------------------------------------------------------- TBinaryTree

TBinaryTree::TBinaryTree() = default;

TBinaryTree::~TBinaryTree()
{
    TBinaryTree::Clear();
}

void TBinaryTree::Add(const QString& Key, const QString& Data, std::int32_t LastPosition,
                      const QString& /*DataValue*/)
{
    const bool hadNodes = !FList.empty();
    auto node = std::make_unique<TNode>();
    node->Key = Key;
    node->Data = Data;
    FList.push_back(std::move(node));
    const std::int32_t newIndex = Count() - 1;

    if (hadNodes) {
        if (PNode parent = GetNode(LastPosition)) {
            if (Key < parent->Key)
                parent->Left = newIndex;
            else
                parent->Right = newIndex;
        }
    }
    if (!FKeyIndexDic.contains(Key))
        FKeyIndexDic.insert(Key, newIndex);
}

void TBinaryTree::Add(const QString& Key, const QString& Data, const QString& DataValue)
{
    std::int32_t index = 0;
    if (FindIndex(Key, index) == -1)
        Add(Key, Data, index, DataValue);
}

std::int32_t TBinaryTree::FindIndex(const QString& Key, std::int32_t& Index)
{
    // Only the root can take the dictionary short cut: no child has index 0.
    if (!FCalcLessIndex && Index == 0) {
        const auto it = FKeyIndexDic.constFind(Key);
        if (it != FKeyIndexDic.constEnd() && GetNode(*it)) {
            Index = *it;
            return Index;
        }
    }
    if (FList.empty() || Index < 0 || Index >= Count())
        return -1;

    for (;;) {
        const PNode node = FList[static_cast<std::size_t>(Index)].get();
        if (!node)
            return -1;
        if (FCalcLessIndex && node->Key <= Key) {
            const PNode best = GetNode(FLessIndex);
            if (!best || best->Key < node->Key)
                FLessIndex = Index;
        }
        if (Key == node->Key)
            return Index;
        const std::int32_t link = Key < node->Key ? node->Left : node->Right;
        // A link to a removed node ends the search here, like a missing child,
        // so that a following Add links the new key to a live node.
        if (!GetNode(link))
            return -1;
        Index = link;
    }
}

std::int32_t TBinaryTree::FindLessOrEqualIndex(const QString& Key, std::int32_t& Index)
{
    FLessIndex = -1;
    FCalcLessIndex = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{FCalcLessIndex};
    FindIndex(Key, Index);
    return FLessIndex;
}

void TBinaryTree::AscendingLoop(PNode Item) const
{
    Walk(Item, true);
}

void TBinaryTree::DescendingLoop(PNode Item) const
{
    Walk(Item, false);
}

// Iterative in-order walk: keys added in sorted order make the tree a chain as
// long as the list, which would overflow the stack if walked recursively.
void TBinaryTree::Walk(PNode Item, bool Ascending) const
{
    if (!FBinaryTreeProc)
        return;
    const auto near = [Ascending](const TNode* n) { return Ascending ? n->Left : n->Right; };
    const auto far = [Ascending](const TNode* n) { return Ascending ? n->Right : n->Left; };

    std::vector<const TNode*> pending;
    const TNode* current = Item;
    while (current || !pending.empty()) {
        while (current) {
            pending.push_back(current);
            current = GetNode(near(current));
        }
        const TNode* node = pending.back();
        pending.pop_back();
        const std::int32_t next = far(node);
        FBinaryTreeProc(node->Key, node->Data);
        current = GetNode(next);
    }
}

PNode TBinaryTree::GetNode(std::int32_t Index) const
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FList[static_cast<std::size_t>(Index)].get();
}

void TBinaryTree::NilItem(std::int32_t Index)
{
    if (Index >= 0 && Index < Count())
        FList[static_cast<std::size_t>(Index)].reset();
}

void TBinaryTree::Clear()
{
    FKeyIndexDic.clear();
    FList.clear();
}

void TBinaryTree::ReBuildIndex()
{
    if (FList.empty())
        return;
    std::vector<std::unique_ptr<TNode>> old;
    old.swap(FList);
    FKeyIndexDic.clear();
    for (const auto& node : old) {
        if (node)
            Add(node->Key, node->Data, QString());
    }
}

bool TBinaryTree::GetAllData(void*& /*Data*/, std::int32_t& /*DataSize*/)
{
    return false;
}

void TBinaryTree::SetAllData(const void* /*Data*/, std::int32_t /*DataSize*/) {}

// ---------------------------------------------------------------- TRecordTree

TRecordTree::TRecordTree(std::uint16_t RecordSize)
    : FRecordSize(RecordSize)
{
    SetBinaryTreeProc([this](const QString& Key, const QString& Data) { RecordTreeAdapter(Key, Data); });
}

TRecordTree::~TRecordTree()
{
    TRecordTree::Clear();
}

bool TRecordTree::FindRecord(const QString& Key)
{
    FLastPosition = 0;
    FLastIndex = FindIndex(Key, FLastPosition);
    return FLastIndex >= 0;
}

void TRecordTree::AddRecord(const QString& Key, const void* Rec, const QString& Value)
{
    // A zero-size record still gets a distinct block, so its address names it.
    auto block = std::make_unique<unsigned char[]>(FRecordSize ? FRecordSize : 1); // zero-filled
    if (Rec && FRecordSize)
        std::memcpy(block.get(), Rec, FRecordSize);
    const auto address = reinterpret_cast<std::uintptr_t>(block.get());
    FBlocks.emplace(address, std::move(block));
    Add(Key, QString::number(static_cast<qulonglong>(address)), FLastPosition, Value);
}

void* TRecordTree::RecordOfData(const QString& Data) const
{
    bool ok = false;
    const qulonglong address = Data.toULongLong(&ok);
    if (!ok)
        return nullptr;
    const auto it = FBlocks.find(static_cast<std::uintptr_t>(address));
    return it == FBlocks.end() ? nullptr : it->second.get();
}

void* TRecordTree::Records(std::int32_t Index) const
{
    const PNode node = GetNode(Index);
    return node ? RecordOfData(node->Data) : nullptr;
}

QString TRecordTree::CurrentKey() const
{
    const PNode node = GetNode(FLastPosition);
    return node ? node->Key : QString();
}

void TRecordTree::Clear()
{
    FBlocks.clear();
    FLastIndex = -1;
    FLastPosition = -1;
    TBinaryTree::Clear();
}

void TRecordTree::NilItem(std::int32_t Index)
{
    if (const PNode node = GetNode(Index)) {
        if (void* rec = RecordOfData(node->Data))
            FBlocks.erase(reinterpret_cast<std::uintptr_t>(rec));
    }
    TBinaryTree::NilItem(Index);
}

void TRecordTree::RecordTreeAdapter(const QString& Key, const QString& Data) const
{
    if (FRecordTreeProc)
        FRecordTreeProc(Key, RecordOfData(Data));
}

} // namespace kvx
