#include "automation/script/tree_nodes.h"

#include <atomic>

namespace kvx {

namespace {
constexpr int HandleRole = Qt::UserRole + 0x4B56;

void Collect(QTreeWidgetItem* node, QList<QTreeWidgetItem*>& out)
{
    out.append(node);
    for (int i = 0; i < node->childCount(); ++i)
        Collect(node->child(i), out);
}

void ExpandAll(QTreeWidgetItem* node)
{
    node->setExpanded(true);
    for (int i = 0; i < node->childCount(); ++i)
        ExpandAll(node->child(i));
}

[[noreturn]] void RaiseInvalidHandle() { throw Exception(QStringLiteral("Invalid tree node handle")); }
} // namespace

// ---- TTreeNodes, TTreeView ------------------------------------------------------------------------------

TTreeNodes::TTreeNodes(TTreeView& Owner) : QObject(&Owner) {}

TTreeView* TTreeNodes::Owner() const { return static_cast<TTreeView*>(parent()); }

QList<QTreeWidgetItem*> TTreeNodes::AllNodes() const
{
    QList<QTreeWidgetItem*> out;
    const TTreeView* tree = Owner();
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        Collect(tree->topLevelItem(i), out);
    return out;
}

std::int32_t TTreeNodes::Handle(QTreeWidgetItem* Node)
{
    static std::atomic<std::int32_t> next{0};
    if (!Node)
        return 0;
    std::int32_t h = Node->data(0, HandleRole).toInt();
    if (h == 0) {
        h = ++next;
        Node->setData(0, HandleRole, h);
    }
    return h;
}

QTreeWidgetItem* TTreeNodes::NodeOfHandle(std::int32_t Handle) const
{
    if (Handle <= 0)
        return nullptr;
    for (QTreeWidgetItem* n : AllNodes()) {
        if (n->data(0, HandleRole).toInt() == Handle)
            return n;
    }
    for (const auto& n : FUnplaced) {
        if (n->data(0, HandleRole).toInt() == Handle)
            return n.get();
    }
    return nullptr;
}

QTreeWidgetItem* TTreeNodes::NewUnplacedNode()
{
    FUnplaced.push_back(std::make_unique<QTreeWidgetItem>());
    return FUnplaced.back().get();
}

TTreeView::TTreeView(QWidget* Parent) : QTreeWidget(Parent), FItems(new TTreeNodes(*this))
{
    setHeaderHidden(true);
    setColumnCount(1);
}

// ---- TKvxTreeNode -----------------------------------------------------------------------------------------

TKvxTreeNode::TKvxTreeNode(TTreeView* Tree, QTreeWidgetItem* Node)
    : TScriptAutoObject(QString::fromLatin1(KovaraCOMLibraryFile), LIBID_KovaraCOMLibraryScript(),
                        IKvxTreeNode::IID()),
      FTree(Tree), FHandle(TTreeNodes::Handle(Node))
{
}

void* TKvxTreeNode::GetInterface(const QUuid& iid)
{
    return AnswerInterfaces(iid, {IKvxTreeNode::IID()}, static_cast<IKvxTreeNode*>(this));
}

QTreeWidgetItem& TKvxTreeNode::Node() const
{
    if (FHandle == 0)
        throw Exception(QStringLiteral("The tree node object holds no node"));
    QTreeWidgetItem* node = FTree ? FTree->Items().NodeOfHandle(FHandle) : nullptr;
    if (!node)
        RaiseInvalidHandle();
    return *node;
}

int TKvxTreeNode::GetObject() { return FHandle; }

QString TKvxTreeNode::Text()
{
    return Guard([&] { return Node().text(0); });
}

void TKvxTreeNode::SetText(const QString& v)
{
    Guard([&] { Node().setText(0, v); });
}

// ---- TKvxTreeNodes -----------------------------------------------------------------------------------------

TKvxTreeNodes::TKvxTreeNodes(TTreeNodes* Nodes)
    : TScriptAutoObject(QString::fromLatin1(KovaraCOMLibraryFile), LIBID_KovaraCOMLibraryScript(),
                        IKvxTreeNodes::IID()),
      FTreeNodes(Nodes)
{
}

void* TKvxTreeNodes::GetInterface(const QUuid& iid)
{
    return AnswerInterfaces(iid, {IKvxTreeNodes::IID()}, static_cast<IKvxTreeNodes*>(this));
}

TTreeNodes& TKvxTreeNodes::Nodes() const
{
    if (!FTreeNodes)
        RaiseObjectGone();
    return *FTreeNodes;
}

int TKvxTreeNodes::Count()
{
    return Guard([&] { return int(Nodes().AllNodes().size()); });
}

QVariant TKvxTreeNodes::AddChild(const QVariant& Parent, const QString& Text)
{
    return Guard([&] {
        TTreeNodes& nodes = Nodes();
        const bool top = !Parent.isValid() || Parent.isNull() || Parent.toString().isEmpty() || Parent.toInt() == 0;
        QTreeWidgetItem* parent = nullptr;
        if (!top) {
            bool ok = false;
            const int handle = Parent.toInt(&ok);
            parent = ok ? nodes.NodeOfHandle(handle) : nullptr;
            // A node made for the collection but placed nowhere cannot take
            // children the tree would show.
            if (!parent || (!parent->treeWidget() && !parent->parent()))
                RaiseInvalidHandle();
        }
        auto* node = new QTreeWidgetItem(QStringList{Text});
        if (parent) {
            parent->addChild(node);
            ExpandAll(parent);
        } else {
            nodes.Owner()->addTopLevelItem(node);
        }
        return QVariant(TTreeNodes::Handle(node));
    });
}

void TKvxTreeNodes::Add(const QString& Text)
{
    Guard([&] { Nodes().Owner()->addTopLevelItem(new QTreeWidgetItem(QStringList{Text})); });
}

IDispatchPtr TKvxTreeNodes::GetNewTreeNode()
{
    return Guard([&] {
        TTreeNodes& nodes = Nodes();
        return IDispatchPtr(new TKvxTreeNode(nodes.Owner(), nodes.NewUnplacedNode()));
    });
}

void TKvxTreeNodes::Clear()
{
    Guard([&] { Nodes().Owner()->clear(); });
}

QVariant TKvxTreeNodes::Items(int Index)
{
    return Guard([&] {
        const QList<QTreeWidgetItem*> all = Nodes().AllNodes();
        if (Index < 0 || Index >= all.size())
            throw EListError(QStringLiteral("Tree view index out of range (%1)").arg(Index));
        return QVariant(TTreeNodes::Handle(all[Index]));
    });
}

} // namespace kvx
