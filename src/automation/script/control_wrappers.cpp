#include "automation/script/control_wrappers.h"

#include "automation/script/graph_library.h"
#include "automation/script/tree_nodes.h"
#include "controls/web_browser.h"
#include "forms/form_components.h"
#include "forms/form_hooks.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace kvx {

namespace {

constexpr char AlignLevelProperty[] = "KvxAlignLevel";

// The operations of the edit classes a TCustomEdit stands for.
template <class F>
auto OnEdit(QWidget* w, F&& f)
{
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return f(e);
    if (auto* e = qobject_cast<QPlainTextEdit*>(w))
        return f(e);
    if (auto* e = qobject_cast<QTextEdit*>(w))
        return f(e);
    RaiseInvalidTypecast();
}

QString PlainText(QLineEdit* e) { return e->text(); }
template <class E>
QString PlainText(E* e)
{
    return e->toPlainText();
}

void SelectRange(QLineEdit* e, int start, int length) { e->setSelection(start, length); }
template <class E>
void SelectRange(E* e, int start, int length)
{
    QTextCursor c = e->textCursor();
    const int size = e->toPlainText().size();
    c.setPosition(std::clamp(start, 0, size));
    c.setPosition(std::clamp(start + length, 0, size), QTextCursor::KeepAnchor);
    e->setTextCursor(c);
}

int SelectionStart(QLineEdit* e) { return e->hasSelectedText() ? e->selectionStart() : e->cursorPosition(); }
template <class E>
int SelectionStart(E* e)
{
    return e->textCursor().selectionStart();
}

int SelectionLength(QLineEdit* e) { return e->selectedText().size(); }
template <class E>
int SelectionLength(E* e)
{
    const QTextCursor c = e->textCursor();
    return c.selectionEnd() - c.selectionStart();
}

QString SelectedText(QLineEdit* e) { return e->selectedText(); }
template <class E>
QString SelectedText(E* e)
{
    // The document's paragraph separators as line breaks.
    return e->textCursor().selectedText().replace(QChar(0x2029), QLatin1Char('\n'));
}

void ReplaceSelection(QLineEdit* e, const QString& v) { e->insert(v); }
template <class E>
void ReplaceSelection(E* e, const QString& v)
{
    e->insertPlainText(v);
}

void DeleteSelection(QLineEdit* e) { e->del(); }
template <class E>
void DeleteSelection(E* e)
{
    e->textCursor().removeSelectedText();
}

void ForgetUndo(QLineEdit* e)
{
    // Setting the text anew is what empties a line edit's undo history.
    const int pos = e->cursorPosition();
    e->setText(e->text());
    e->setCursorPosition(pos);
}
template <class E>
void ForgetUndo(E* e)
{
    e->document()->clearUndoRedoStacks();
}

void SetPlainText(QLineEdit* e, const QString& v) { e->setText(v); }
template <class E>
void SetPlainText(E* e, const QString& v)
{
    e->setPlainText(v);
}

// The sibling controls of w that take part in tabbing, in tab order.
QList<QWidget*> TabSiblings(QWidget* w)
{
    QList<QWidget*> list;
    QWidget* parent = w->parentWidget();
    if (!parent)
        return list;
    QWidget* start = parent;
    for (QWidget* n = start->nextInFocusChain(); n && n != start; n = n->nextInFocusChain()) {
        if (n->parentWidget() == parent && (n->focusPolicy() & Qt::TabFocus) && !list.contains(n))
            list.append(n);
    }
    return list;
}

int AlignLevel(QWidget* w) { return w->property(AlignLevelProperty).toInt(); }

} // namespace

// ---- KvxTControl --------------------------------------------------------------------------------------------

KvxTControl::KvxTControl(QObject* Root) : KvxTControl(Root, IKvxTControl::IID()) {}
KvxTControl::KvxTControl(QObject* Root, const QUuid& KvxIID) : KvxTComponent(Root, KvxIID) {}

void* KvxTControl::GetInterface(const QUuid& iid)
{
    if (iid == IKvxTControl::IID())
        return static_cast<IKvxTControl*>(this);
    return KvxTComponent::GetInterface(iid);
}

QWidget* KvxTControl::GetKvxControl() const { return RootAs<QWidget>(); }

int KvxTControl::Top()
{
    return Guard([&] { return GetKvxControl()->y(); });
}
void KvxTControl::SetTop(int v)
{
    Guard([&] { GetKvxControl()->move(GetKvxControl()->x(), v); });
}
int KvxTControl::Width()
{
    return Guard([&] { return GetKvxControl()->width(); });
}
void KvxTControl::SetWidth(int v)
{
    Guard([&] { GetKvxControl()->resize(v, GetKvxControl()->height()); });
}
int KvxTControl::Height()
{
    return Guard([&] { return GetKvxControl()->height(); });
}
void KvxTControl::SetHeight(int v)
{
    Guard([&] { GetKvxControl()->resize(GetKvxControl()->width(), v); });
}
int KvxTControl::Left()
{
    return Guard([&] { return GetKvxControl()->x(); });
}
void KvxTControl::SetLeft(int v)
{
    Guard([&] { GetKvxControl()->move(v, GetKvxControl()->y()); });
}
void KvxTControl::BringToFront()
{
    Guard([&] { GetKvxControl()->raise(); });
}
bool KvxTControl::Dragging()
{
    // Controls here are never dragged as objects.
    return Guard([&] {
        GetKvxControl();
        return false;
    });
}
void KvxTControl::EndDrag(bool)
{
    Guard([&] { GetKvxControl(); });
}
void KvxTControl::Hide()
{
    Guard([&] { GetKvxControl()->hide(); });
}
void KvxTControl::Invalidate()
{
    Guard([&] { GetKvxControl()->update(); });
}
bool KvxTControl::IsRightToLeft()
{
    return Guard([&] { return GetKvxControl()->layoutDirection() == Qt::RightToLeft; });
}
void KvxTControl::Refresh()
{
    Guard([&] { GetKvxControl()->repaint(); });
}
void KvxTControl::Repaint()
{
    Guard([&] { GetKvxControl()->repaint(); });
}
void KvxTControl::SendToBack()
{
    Guard([&] { GetKvxControl()->lower(); });
}
void KvxTControl::Show()
{
    Guard([&] { GetKvxControl()->show(); });
}
void KvxTControl::Update()
{
    Guard([&] { GetKvxControl()->repaint(); });
}
int KvxTControl::ClientHeight()
{
    return Guard([&] { return GetKvxControl()->contentsRect().height(); });
}
int KvxTControl::ClientWidth()
{
    return Guard([&] { return GetKvxControl()->contentsRect().width(); });
}
bool KvxTControl::ShowHint()
{
    return Guard([&] { return GetKvxControl()->property("ShowHint").toBool(); });
}
void KvxTControl::SetShowHint(bool v)
{
    Guard([&] { GetKvxControl()->setProperty("ShowHint", v); });
}
bool KvxTControl::Visible()
{
    return Guard([&] { return !GetKvxControl()->isHidden(); });
}
void KvxTControl::SetVisible(bool v)
{
    Guard([&] { GetKvxControl()->setVisible(v); });
}
QString KvxTControl::Hint()
{
    return Guard([&] { return GetKvxControl()->toolTip(); });
}
void KvxTControl::SetHint(const QString& v)
{
    Guard([&] { GetKvxControl()->setToolTip(v); });
}
IDispatchPtr KvxTControl::ClientRect()
{
    return Guard([&] {
        const QRect r = GetKvxControl()->contentsRect();
        return IDispatchPtr(new TKvxRect(0, 0, r.width(), r.height()));
    });
}

int KvxTControl::Perform(int Msg, int WParam, int LParam)
{
    return Guard([&]() -> int {
        QWidget* w = GetKvxControl();
        auto* combo = qobject_cast<QComboBox*>(w);
        switch (Msg) {
        case 0x000A: // WM_ENABLE
            w->setEnabled(WParam != 0);
            return 0;
        case 0x000B: // WM_SETREDRAW
            w->setUpdatesEnabled(WParam != 0);
            return 0;
        case 0x000E: { // WM_GETTEXTLENGTH
            QString text;
            if (!ReadText(w, text))
                ReadCaption(w, text);
            return int(text.size());
        }
        case 0x0010: // WM_CLOSE
            w->close();
            return 0;
        case 0x0018: // WM_SHOWWINDOW
            w->setVisible(WParam != 0);
            return 0;
        case 0x00B1: // EM_SETSEL
            OnEdit(w, [&](auto* e) { SelectRange(e, WParam, LParam - WParam); });
            return 0;
        case 0x00CF: // EM_SETREADONLY
            OnEdit(w, [&](auto* e) { e->setReadOnly(WParam != 0); });
            return 1;
        default:
            break;
        }
        if (combo) {
            switch (Msg) {
            case 0x0146: return combo->count();
            case 0x0147: return combo->currentIndex();
            case 0x014E:
                combo->setCurrentIndex(WParam >= 0 && WParam < combo->count() ? WParam : -1);
                return combo->currentIndex();
            case 0x014F:
                if (WParam)
                    combo->showPopup();
                else
                    combo->hidePopup();
                return 1;
            default: break;
            }
        }
        throw Exception(QStringLiteral("Message %1 is not supported by Perform").arg(Msg));
    });
}

// ---- KvxTWinControl ---------------------------------------------------------------------------------------------

KvxTWinControl::KvxTWinControl(QObject* Root) : KvxTWinControl(Root, IKvxTWinControl::IID()) {}
KvxTWinControl::KvxTWinControl(QObject* Root, const QUuid& KvxIID) : KvxTControl(Root, KvxIID) {}

void* KvxTWinControl::GetInterface(const QUuid& iid)
{
    if (iid == IKvxTWinControl::IID())
        return static_cast<IKvxTWinControl*>(this);
    return KvxTControl::GetInterface(iid);
}

QWidget* KvxTWinControl::GetKvxWinControl() const { return RootAs<QWidget>(); }

bool KvxTWinControl::TabStop()
{
    return Guard([&] { return bool(GetKvxWinControl()->focusPolicy() & Qt::TabFocus); });
}
void KvxTWinControl::SetTabStop(bool v)
{
    Guard([&] {
        QWidget* w = GetKvxWinControl();
        const int policy = w->focusPolicy();
        w->setFocusPolicy(Qt::FocusPolicy(v ? policy | Qt::TabFocus : policy & ~Qt::TabFocus));
    });
}
bool KvxTWinControl::CanFocus()
{
    return Guard([&] {
        QWidget* w = GetKvxWinControl();
        return w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus;
    });
}
void KvxTWinControl::DisableAlign()
{
    Guard([&] {
        QWidget* w = GetKvxWinControl();
        w->setProperty(AlignLevelProperty, AlignLevel(w) + 1);
        if (w->layout())
            w->layout()->setEnabled(false);
    });
}
void KvxTWinControl::EnableAlign()
{
    Guard([&] {
        QWidget* w = GetKvxWinControl();
        const int level = std::max(0, AlignLevel(w) - 1);
        w->setProperty(AlignLevelProperty, level);
        if (level == 0 && w->layout()) {
            w->layout()->setEnabled(true);
            w->layout()->activate();
        }
    });
}
bool KvxTWinControl::Focused()
{
    return Guard([&] { return GetKvxWinControl()->hasFocus(); });
}
void KvxTWinControl::Realign()
{
    Guard([&] {
        QWidget* w = GetKvxWinControl();
        if (w->layout() && AlignLevel(w) == 0)
            w->layout()->activate();
    });
}
void KvxTWinControl::SetFocus()
{
    Guard([&] {
        QWidget* w = GetKvxWinControl();
        if (!w->isVisible() || !w->isEnabled())
            throw Exception(QStringLiteral("Cannot focus a disabled or invisible window"));
        w->setFocus(Qt::OtherFocusReason);
    });
}
void KvxTWinControl::UpdateControlState()
{
    Guard([&] { GetKvxWinControl()->update(); });
}
int KvxTWinControl::Handle()
{
    return Guard([&] { return static_cast<int>(GetKvxWinControl()->winId()); });
}
bool KvxTWinControl::Showing()
{
    return Guard([&] { return GetKvxWinControl()->isVisible(); });
}
int KvxTWinControl::TabOrder()
{
    return Guard([&] {
        QWidget* w = GetKvxWinControl();
        if (!(w->focusPolicy() & Qt::TabFocus))
            return -1;
        return int(TabSiblings(w).indexOf(w));
    });
}
void KvxTWinControl::SetTabOrder(int v)
{
    Guard([&] {
        QWidget* w = GetKvxWinControl();
        QList<QWidget*> list = TabSiblings(w);
        list.removeAll(w);
        const auto pos = static_cast<std::int16_t>(v);
        list.insert(std::clamp<qsizetype>(pos, 0, list.size()), w);
        for (qsizetype i = 0; i + 1 < list.size(); ++i)
            QWidget::setTabOrder(list[i], list[i + 1]);
    });
}
int KvxTWinControl::ControlCount()
{
    return Guard([&] {
        return int(GetKvxWinControl()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size());
    });
}
IDispatchPtr KvxTWinControl::Controls(int Index)
{
    return Guard([&] {
        const QList<QWidget*> children = GetKvxWinControl()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        if (Index < 0 || Index >= children.size())
            RaiseListIndex(Index);
        return GetScriptWrapperAs<IKvxTControl>(children[Index]);
    });
}
void KvxTWinControl::ScrollBy(int DeltaX, int DeltaY)
{
    Guard([&] {
        for (QWidget* c : GetKvxWinControl()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            c->move(c->pos() + QPoint(DeltaX, DeltaY));
    });
}
void KvxTWinControl::ScaleBy(int M, int D)
{
    Guard([&] {
        if (D == 0)
            throw Exception(QStringLiteral("Division by zero"));
        QWidget* w = GetKvxWinControl();
        const auto scale = [M, D](int v) { return int(std::int64_t(v) * M / D); };
        w->resize(scale(w->width()), scale(w->height()));
        for (QWidget* c : w->findChildren<QWidget*>())
            c->setGeometry(scale(c->x()), scale(c->y()), scale(c->width()), scale(c->height()));
    });
}

// ---- KvxTCustomEdit --------------------------------------------------------------------------------------------------

KvxTCustomEdit::KvxTCustomEdit(QObject* Root) : KvxTCustomEdit(Root, IKvxTCustomEdit::IID()) {}
KvxTCustomEdit::KvxTCustomEdit(QObject* Root, const QUuid& KvxIID) : KvxTWinControl(Root, KvxIID) {}

void* KvxTCustomEdit::GetInterface(const QUuid& iid)
{
    if (iid == IKvxTCustomEdit::IID())
        return static_cast<IKvxTCustomEdit*>(this);
    return KvxTWinControl::GetInterface(iid);
}

QWidget* KvxTCustomEdit::GetKvxCustomEdit() const
{
    auto* w = qobject_cast<QWidget*>(RootNamed(QStringLiteral("TCustomEdit")));
    OnEdit(w, [](auto*) { return 0; });
    return w;
}

void KvxTCustomEdit::Clear()
{
    Guard([&] { OnEdit(GetKvxCustomEdit(), [](auto* e) { e->clear(); }); });
}
void KvxTCustomEdit::ClearSelection()
{
    Guard([&] { OnEdit(GetKvxCustomEdit(), [](auto* e) { DeleteSelection(e); }); });
}
void KvxTCustomEdit::CopyToClipBoard()
{
    Guard([&] { OnEdit(GetKvxCustomEdit(), [](auto* e) { e->copy(); }); });
}
void KvxTCustomEdit::CutToClipBoard()
{
    Guard([&] { OnEdit(GetKvxCustomEdit(), [](auto* e) { e->cut(); }); });
}
void KvxTCustomEdit::PasteFromClipBoard()
{
    Guard([&] { OnEdit(GetKvxCustomEdit(), [](auto* e) { e->paste(); }); });
}
void KvxTCustomEdit::Undo()
{
    Guard([&] { OnEdit(GetKvxCustomEdit(), [](auto* e) { e->undo(); }); });
}
void KvxTCustomEdit::ClearUndo()
{
    Guard([&] { OnEdit(GetKvxCustomEdit(), [](auto* e) { ForgetUndo(e); }); });
}
void KvxTCustomEdit::SelectAll()
{
    Guard([&] { OnEdit(GetKvxCustomEdit(), [](auto* e) { e->selectAll(); }); });
}
int KvxTCustomEdit::SelLength()
{
    return Guard([&] { return OnEdit(GetKvxCustomEdit(), [](auto* e) { return SelectionLength(e); }); });
}
void KvxTCustomEdit::SetSelLength(int v)
{
    Guard([&] { OnEdit(GetKvxCustomEdit(), [v](auto* e) { SelectRange(e, SelectionStart(e), v); }); });
}
bool KvxTCustomEdit::ReadOnly()
{
    return Guard([&] { return OnEdit(GetKvxCustomEdit(), [](auto* e) { return e->isReadOnly(); }); });
}
void KvxTCustomEdit::SetReadOnly(bool v)
{
    Guard([&] { OnEdit(GetKvxCustomEdit(), [v](auto* e) { e->setReadOnly(v); }); });
}
int KvxTCustomEdit::SelStart()
{
    return Guard([&] { return OnEdit(GetKvxCustomEdit(), [](auto* e) { return SelectionStart(e); }); });
}
void KvxTCustomEdit::SetSelStart(int v)
{
    Guard([&] { OnEdit(GetKvxCustomEdit(), [v](auto* e) { SelectRange(e, v, 0); }); });
}
QString KvxTCustomEdit::SelText()
{
    return Guard([&] { return OnEdit(GetKvxCustomEdit(), [](auto* e) { return SelectedText(e); }); });
}
void KvxTCustomEdit::SetSelText(const QString& v)
{
    Guard([&] { OnEdit(GetKvxCustomEdit(), [&v](auto* e) { ReplaceSelection(e, v); }); });
}
QString KvxTCustomEdit::Text()
{
    return Guard([&] { return OnEdit(GetKvxCustomEdit(), [](auto* e) { return PlainText(e); }); });
}
void KvxTCustomEdit::SetText(const QString& v)
{
    Guard([&] { OnEdit(GetKvxCustomEdit(), [&v](auto* e) { SetPlainText(e, v); }); });
}

// ---- KvxTMemo --------------------------------------------------------------------------------------------------------

KvxTMemo::KvxTMemo(QObject* Root) : KvxTCustomEdit(Root, IKvxTMemo::IID()) {}

void* KvxTMemo::GetInterface(const QUuid& iid)
{
    if (iid == IKvxTMemo::IID())
        return static_cast<IKvxTMemo*>(this);
    return KvxTCustomEdit::GetInterface(iid);
}

QWidget* KvxTMemo::GetKvxMemo() const
{
    auto* w = qobject_cast<QWidget*>(RootNamed(QStringLiteral("TMemo")));
    if (!qobject_cast<QPlainTextEdit*>(w) && !qobject_cast<QTextEdit*>(w))
        RaiseInvalidTypecast();
    return w;
}

IDispatchPtr KvxTMemo::Lines()
{
    return Guard([&] {
        QWidget* memo = GetKvxMemo();
        QPointer<QWidget> target(memo);
        return NewControlLines(
            memo,
            [target] {
                QStringList lines = OnEdit(target.data(), [](auto* e) { return PlainText(e); })
                                        .split(QLatin1Char('\n'));
                if (lines.size() == 1 && lines.first().isEmpty())
                    lines.clear();
                return lines;
            },
            [target](const QStringList& lines) {
                OnEdit(target.data(), [&](auto* e) { SetPlainText(e, lines.join(QLatin1Char('\n'))); });
            });
    });
}

bool KvxTMemo::WordWrap()
{
    return Guard([&] {
        QWidget* w = GetKvxMemo();
        if (auto* p = qobject_cast<QPlainTextEdit*>(w))
            return p->lineWrapMode() != QPlainTextEdit::NoWrap;
        return static_cast<QTextEdit*>(w)->lineWrapMode() != QTextEdit::NoWrap;
    });
}

void KvxTMemo::SetWordWrap(bool v)
{
    Guard([&] {
        QWidget* w = GetKvxMemo();
        if (auto* p = qobject_cast<QPlainTextEdit*>(w))
            p->setLineWrapMode(v ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        else
            static_cast<QTextEdit*>(w)->setLineWrapMode(v ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    });
}

// ---- KvxTComboBox ----------------------------------------------------------------------------------------------------

KvxTComboBox::KvxTComboBox(QObject* Root) : KvxTWinControl(Root, IKvxTComboBox::IID()) {}

void* KvxTComboBox::GetInterface(const QUuid& iid)
{
    if (iid == IKvxTComboBox::IID())
        return static_cast<IKvxTComboBox*>(this);
    return KvxTWinControl::GetInterface(iid);
}

QComboBox* KvxTComboBox::GetKvxComboBox() const
{
    auto* c = qobject_cast<QComboBox*>(RootNamed(QStringLiteral("TComboBox")));
    if (!c)
        RaiseInvalidTypecast();
    return c;
}

bool KvxTComboBox::AutoCloseUp()
{
    return Guard([&] { return GetKvxComboBox()->property("AutoCloseUp").toBool(); });
}
void KvxTComboBox::SetAutoCloseUp(bool v)
{
    Guard([&] { GetKvxComboBox()->setProperty("AutoCloseUp", v); });
}
bool KvxTComboBox::AutoComplete()
{
    return Guard([&] {
        const QVariant v = GetKvxComboBox()->property("AutoComplete");
        return !v.isValid() || v.toBool();
    });
}
void KvxTComboBox::SetAutoComplete(bool v)
{
    Guard([&] { GetKvxComboBox()->setProperty("AutoComplete", v); });
}
bool KvxTComboBox::Sorted()
{
    return Guard([&] { return GetKvxComboBox()->property("Sorted").toBool(); });
}
void KvxTComboBox::SetSorted(bool v)
{
    Guard([&] {
        QComboBox* c = GetKvxComboBox();
        c->setProperty("Sorted", v);
        if (v)
            c->model()->sort(0);
    });
}
int KvxTComboBox::DropDownCount()
{
    return Guard([&] { return GetKvxComboBox()->maxVisibleItems(); });
}
void KvxTComboBox::SetDropDownCount(int v)
{
    Guard([&] { GetKvxComboBox()->setMaxVisibleItems(v); });
}
bool KvxTComboBox::DropDowned()
{
    return Guard([&] { return GetKvxComboBox()->view()->isVisible(); });
}
void KvxTComboBox::SetDropDowned(bool v)
{
    Guard([&] {
        if (v)
            GetKvxComboBox()->showPopup();
        else
            GetKvxComboBox()->hidePopup();
    });
}
IDispatchPtr KvxTComboBox::Items()
{
    return Guard([&] {
        QComboBox* combo = GetKvxComboBox();
        QPointer<QComboBox> target(combo);
        return NewControlLines(
            combo,
            [target] {
                QStringList items;
                for (int i = 0; i < target->count(); ++i)
                    items.append(target->itemText(i));
                return items;
            },
            [target](const QStringList& items) {
                const QString current = target->currentText();
                target->clear();
                target->addItems(items);
                target->setCurrentIndex(target->findText(current));
            });
    });
}
int KvxTComboBox::ItemIndex()
{
    return Guard([&] { return GetKvxComboBox()->currentIndex(); });
}
void KvxTComboBox::SetItemIndex(int v)
{
    Guard([&] {
        QComboBox* c = GetKvxComboBox();
        c->setCurrentIndex(v >= 0 && v < c->count() ? v : -1);
    });
}

// ---- KvxTWebBrowser ---------------------------------------------------------------------------------------------------

KvxTWebBrowser::KvxTWebBrowser(QObject* Root) : KvxTWinControl(Root, IKvxTWebBrowser::IID()) {}

void* KvxTWebBrowser::GetInterface(const QUuid& iid)
{
    if (iid == IKvxTWebBrowser::IID())
        return static_cast<IKvxTWebBrowser*>(this);
    return KvxTWinControl::GetInterface(iid);
}

void KvxTWebBrowser::Navigate(const QString& URL)
{
    Guard([&] { RootAs<TKvxWebBrowser>()->NavigateToURL(URL); });
}
void KvxTWebBrowser::SetDisplayHTML(const QString& HTML)
{
    Guard([&] { RootAs<TKvxWebBrowser>()->LoadFromString(HTML); });
}
IDispatchPtr KvxTWebBrowser::Document()
{
    // The page's document lives in the browser's own process: the object
    // scripts get asks the page through the browser for every value.
    return Guard([&] { return WrapQObjectProperties(RootAs<TKvxWebBrowser>()->Document()); });
}

// ---- KvxTTreeView ------------------------------------------------------------------------------------------------------

KvxTTreeView::KvxTTreeView(QObject* Root) : KvxTWinControl(Root, IKvxTTreeView::IID()) {}

void* KvxTTreeView::GetInterface(const QUuid& iid)
{
    if (iid == IKvxTTreeView::IID())
        return static_cast<IKvxTTreeView*>(this);
    return KvxTWinControl::GetInterface(iid);
}

IDispatchPtr KvxTTreeView::Selected()
{
    return Guard([&] {
        auto* tree = qobject_cast<TTreeView*>(RootNamed(QStringLiteral("TTreeView")));
        if (!tree)
            RaiseInvalidTypecast();
        return IDispatchPtr(new TKvxTreeNode(tree, tree->currentItem()));
    });
}

void KvxTTreeView::SetSelected(const IDispatchPtr&)
{
    Guard([&] { RootNamed(QStringLiteral("TTreeView")); });
}

// ---- Control lines --------------------------------------------------------------------------------------------------------

namespace {
struct TLinesStore {
    QStringList FLines;
};

class TControlLines : private TLinesStore, public TKvxStrings {
public:
    TControlLines(QObject* Control, std::function<QStringList()> Read, std::function<void(const QStringList&)> Write)
        : TKvxStrings(&FLines), FControl(Control), FRead(std::move(Read)), FWrite(std::move(Write))
    {
    }

    HRESULT Get_Text(QString* Value) override { return Through(false, [&] { return TKvxStrings::Get_Text(Value); }); }
    HRESULT Set_Text(const QString& Value) override
    {
        return Through(true, [&] { return TKvxStrings::Set_Text(Value); });
    }
    HRESULT Add(const QString& Text) override { return Through(true, [&] { return TKvxStrings::Add(Text); }); }
    HRESULT Append(const QString& Text) override { return Through(true, [&] { return TKvxStrings::Append(Text); }); }
    HRESULT Get_Items(std::int32_t Index, QString* Value) override
    {
        return Through(false, [&] { return TKvxStrings::Get_Items(Index, Value); });
    }
    HRESULT Get_Count(std::int32_t* Value) override { return Through(false, [&] { return TKvxStrings::Get_Count(Value); }); }
    HRESULT Delete(std::int32_t Index) override { return Through(true, [&] { return TKvxStrings::Delete(Index); }); }
    HRESULT Clear() override { return Through(true, [&] { return TKvxStrings::Clear(); }); }
    HRESULT Get_Objects(std::int32_t Index, QVariant* Value) override
    {
        return Through(false, [&] { return TKvxStrings::Get_Objects(Index, Value); });
    }
    HRESULT Set_Objects(std::int32_t Index, const QVariant& Value) override
    {
        return Through(false, [&] { return TKvxStrings::Set_Objects(Index, Value); });
    }
    HRESULT Get_Strings(std::int32_t Index, QString* Value) override
    {
        return Through(false, [&] { return TKvxStrings::Get_Strings(Index, Value); });
    }
    HRESULT Set_Strings(std::int32_t Index, const QString& Text) override
    {
        return Through(true, [&] { return TKvxStrings::Set_Strings(Index, Text); });
    }

private:
    template <class F>
    HRESULT Through(bool Changes, F&& Operation)
    {
        const HRESULT gone = SafeCall([&] {
            if (!FControl)
                RaiseObjectGone();
            FLines = FRead();
        });
        if (Failed(gone))
            return gone;
        const QStringList before = FLines;
        const HRESULT hr = Operation();
        if (Failed(hr) || !Changes || FLines == before)
            return hr;
        return SafeCall([&] { FWrite(FLines); });
    }

    QPointer<QObject> FControl;
    std::function<QStringList()> FRead;
    std::function<void(const QStringList&)> FWrite;
};
} // namespace

IDispatchPtr NewControlLines(QObject* Control, std::function<QStringList()> Read,
                             std::function<void(const QStringList&)> Write)
{
    return IDispatchPtr(new TControlLines(Control, std::move(Read), std::move(Write)));
}

} // namespace kvx
