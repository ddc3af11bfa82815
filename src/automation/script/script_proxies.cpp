#include "automation/script/script_proxies.h"

#include "automation/query/kvx_com_query.h"
#include "automation/script/control_wrappers.h"
#include "automation/script/grid_wrappers.h"
#include "automation/script/graph_library.h"
#include "automation/script/rapor_book_wrapper.h"
#include "automation/script/tree_nodes.h"
#include "core/thread_contexts.h"
#include "database/xquery.h"
#include "forms/form_hooks.h"
#include "reporting/reportbook/sheet_view.h"

#include <QStringListModel>

namespace kvx {

namespace {
template <class W>
TProxyCreator Build()
{
    return [](QObject* Root) { return IDispatchPtr(new W(Root)); };
}

// For proxies whose class has no counterpart here: the walk ends with no
// wrapper.
IDispatchPtr NoWrapper(QObject*) { return {}; }
} // namespace

std::vector<std::pair<QString, TProxyCreator>> ScriptProxyList()
{
    std::vector<std::pair<QString, TProxyCreator>> list;
    const auto add = [&list](const char* Name, TProxyCreator Creator) {
        list.emplace_back(QString::fromLatin1(Name), std::move(Creator));
    };
    add("KvxPTObject", [](QObject* Root) { return IDispatchPtr(new KvxTObject(Root)); });
    add("KvxPTComponent", Build<KvxTComponent>());
    add("KvxPTControl", Build<KvxTControl>());
    add("KvxPTWinControl", Build<KvxTWinControl>());
    add("KvxPTCustomEdit", Build<KvxTCustomEdit>());
    add("KvxPTMemo", Build<KvxTMemo>());
    add("KvxPTComboBox", Build<KvxTComboBox>());
    add("KvxPTWebBrowser", Build<KvxTWebBrowser>());
    add("KvxPTXQuery", [](QObject* Root) -> IDispatchPtr {
        auto* query = dynamic_cast<TXQuery*>(Root);
        if (!query)
            return {};
        return IDispatchPtr(static_cast<IKvxDalvenor*>(new TKvxComQuery(query, false, CurrentStackGlobal())));
    });
    // The spreadsheet control is reached through its own dispatch interface
    // (its published properties), not through a wrapper of the bridge.
    add("KvxPTF1Book_5", [](QObject* Root) { return WrapQObjectProperties(Root); });
    add("KvxPTStrGrid", Build<KvxTStrGrid>());
    add("KvxPTFont", [](QObject* Root) -> IDispatchPtr {
        QPointer<QObject> target(Root);
        return IDispatchPtr(new TKvxOleFont(
            [target] { return target ? target->property("font").value<QFont>() : QFont(); },
            [target](const QFont& f) {
                if (!target)
                    RaiseObjectGone();
                target->setProperty("font", f);
            }));
    });
    add("KvxPTCanvas", [](QObject* Root) -> IDispatchPtr {
        auto* canvas = qobject_cast<TCanvas*>(Root);
        return canvas ? IDispatchPtr(new TKvxCanvas(canvas)) : IDispatchPtr();
    });
    add("KvxPTBrush", [](QObject* Root) -> IDispatchPtr {
        auto* brush = qobject_cast<TBrush*>(Root);
        return brush ? IDispatchPtr(new TKvxBrush(brush)) : IDispatchPtr();
    });
    add("KvxPTPen", [](QObject* Root) -> IDispatchPtr {
        auto* pen = qobject_cast<TPen*>(Root);
        return pen ? IDispatchPtr(new TKvxPen(pen)) : IDispatchPtr();
    });
    add("KvxPTXGrid", Build<KvxTXGrid>());
    add("KvxPTStrings", [](QObject* Root) -> IDispatchPtr {
        auto* model = qobject_cast<QStringListModel*>(Root);
        if (!model)
            return {};
        QPointer<QStringListModel> list(model);
        return NewControlLines(
            model, [list] { return list->stringList(); }, [list](const QStringList& Lines) { list->setStringList(Lines); });
    });
    add("KvxPTcxStrGrid", Build<KvxTcxStrGrid>());
    add("KvxPTcxXGrid", Build<KvxTcxXGrid>());
    add("KvxPRaporBook", [](QObject* Root) -> IDispatchPtr {
        auto* sheet = qobject_cast<reportbook::TKovaraSpreadSheet*>(Root);
        return IDispatchPtr(new KvxRaporBook(sheet ? sheet->FInterfacedControl.data() : nullptr));
    });
    // Nodes are not objects of their own here: tree views hand out node
    // objects directly.
    add("KvxPTTreeNode", NoWrapper);
    add("KvxPTTreeNodes", [](QObject* Root) -> IDispatchPtr {
        auto* nodes = qobject_cast<TTreeNodes*>(Root);
        return nodes ? IDispatchPtr(new TKvxTreeNodes(nodes)) : IDispatchPtr();
    });
    add("KvxPTTreeView", Build<KvxTTreeView>());
    add("KvxPTcxBaseGrid", Build<KvxTcxBaseGrid>());
    add("KvxPTcxKovaraGrid", Build<KvxTcxKovaraGrid>());
    return list;
}

} // namespace kvx
