#pragma once
// Script wrappers of visual controls: position, size, visibility, hints,
// focus, tab order, child controls and a small set of window messages for
// every control, and the members of edits, memos, combo boxes, the web
// browser and tree views.
//
// Perform understands these messages (any other fails with "Message <n> is
// not supported by Perform"):
//   WM_ENABLE (0x000A)        wParam: enable flag; 0
//   WM_SETREDRAW (0x000B)     wParam: redraw flag; 0
//   WM_GETTEXTLENGTH (0x000E) -> length of the control's text or caption
//   WM_CLOSE (0x0010)         closes the control's window; 0
//   WM_SHOWWINDOW (0x0018)    wParam: show flag; 0
//   EM_SETSEL (0x00B1)        edits: selects wParam .. lParam; 0
//   EM_SETREADONLY (0x00CF)   edits: wParam: read-only flag; 1
//   CB_GETCOUNT (0x0146)      combo boxes: item count
//   CB_GETCURSEL (0x0147)     combo boxes: item index (-1 none)
//   CB_SETCURSEL (0x014E)     combo boxes: selects item wParam; the index
//   CB_SHOWDROPDOWN (0x014F)  combo boxes: wParam: drop down / close up; 1
#include "automation/script/script_wrapper.h"
#include "database/kvx_strings.h"

class QWidget;
class QComboBox;

namespace kvx {

KVX_SCRIPT_INTERFACE(IKvxTCustomEdit, IKvxTWinControl, "{94331334-B74B-4863-BD9E-434808B619D2}")
KVX_SCRIPT_INTERFACE(IKvxTMemo, IKvxTCustomEdit, "{0FF00D1B-548E-45E8-8D88-80FA26AAD78D}")
KVX_SCRIPT_INTERFACE(IKvxTComboBox, IKvxTWinControl, "{0746BA7E-5363-4DB2-9968-00ECD8CC9A57}")
KVX_SCRIPT_INTERFACE(IKvxTWebBrowser, IKvxTWinControl, "{AEF21A80-E38D-4D59-9636-1671D81422D6}")
KVX_SCRIPT_INTERFACE(IKvxTTreeView, IKvxTWinControl, "{98608429-DB33-46BC-8252-7E198BEB1E0D}")

class KvxTControl : public KvxTComponent, public virtual IKvxTControl {
    Q_OBJECT
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(kvx::IDispatchPtr ClientRect READ ClientRect)
public:
    explicit KvxTControl(QObject* Root);

    int Top();
    void SetTop(int v);
    int Width();
    void SetWidth(int v);
    int Height();
    void SetHeight(int v);
    int Left();
    void SetLeft(int v);
    Q_INVOKABLE void BringToFront();
    Q_INVOKABLE bool Dragging();
    Q_INVOKABLE void EndDrag(bool Drop);
    Q_INVOKABLE void Hide();
    Q_INVOKABLE void Invalidate();
    Q_INVOKABLE bool IsRightToLeft();
    Q_INVOKABLE void Refresh();
    Q_INVOKABLE void Repaint();
    Q_INVOKABLE void SendToBack();
    Q_INVOKABLE void Show();
    Q_INVOKABLE void Update();
    Q_INVOKABLE int ClientHeight();
    Q_INVOKABLE int ClientWidth();
    bool ShowHint();
    void SetShowHint(bool v);
    bool Visible();
    void SetVisible(bool v);
    QString Hint();
    void SetHint(const QString& v);
    IDispatchPtr ClientRect();
    Q_INVOKABLE int Perform(int Msg, int WParam, int LParam);

protected:
    KvxTControl(QObject* Root, const QUuid& KvxIID);
    void* GetInterface(const QUuid& iid) override;
    QWidget* GetKvxControl() const;
};

class KvxTWinControl : public KvxTControl, public virtual IKvxTWinControl {
    Q_OBJECT
    Q_PROPERTY(bool TabStop READ TabStop WRITE SetTabStop)
    Q_PROPERTY(int Handle READ Handle)
    Q_PROPERTY(bool Showing READ Showing)
    Q_PROPERTY(int TabOrder READ TabOrder WRITE SetTabOrder)
    Q_PROPERTY(int ControlCount READ ControlCount)
public:
    explicit KvxTWinControl(QObject* Root);

    bool TabStop();
    void SetTabStop(bool v);
    Q_INVOKABLE bool CanFocus();
    Q_INVOKABLE void DisableAlign();
    Q_INVOKABLE void EnableAlign();
    Q_INVOKABLE bool Focused();
    Q_INVOKABLE void Realign();
    Q_INVOKABLE void SetFocus();
    Q_INVOKABLE void UpdateControlState();
    int Handle();
    bool Showing();
    int TabOrder();
    void SetTabOrder(int v);
    int ControlCount();
    Q_INVOKABLE kvx::IDispatchPtr Controls(int Index);
    Q_INVOKABLE void ScrollBy(int DeltaX, int DeltaY);
    Q_INVOKABLE void ScaleBy(int M, int D);

protected:
    KvxTWinControl(QObject* Root, const QUuid& KvxIID);
    void* GetInterface(const QUuid& iid) override;
    QWidget* GetKvxWinControl() const;
};

class KvxTCustomEdit : public KvxTWinControl, public virtual IKvxTCustomEdit {
    Q_OBJECT
    Q_PROPERTY(int SelLength READ SelLength WRITE SetSelLength)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(int SelStart READ SelStart WRITE SetSelStart)
    Q_PROPERTY(QString SelText READ SelText WRITE SetSelText)
    Q_PROPERTY(QString Text READ Text WRITE SetText)
public:
    explicit KvxTCustomEdit(QObject* Root);

    Q_INVOKABLE void Clear();
    Q_INVOKABLE void ClearSelection();
    Q_INVOKABLE void CopyToClipBoard();
    Q_INVOKABLE void CutToClipBoard();
    Q_INVOKABLE void PasteFromClipBoard();
    Q_INVOKABLE void Undo();
    Q_INVOKABLE void ClearUndo();
    Q_INVOKABLE void SelectAll();
    int SelLength();
    void SetSelLength(int v);
    bool ReadOnly();
    void SetReadOnly(bool v);
    int SelStart();
    void SetSelStart(int v);
    QString SelText();
    void SetSelText(const QString& v);
    QString Text();
    void SetText(const QString& v);

protected:
    KvxTCustomEdit(QObject* Root, const QUuid& KvxIID);
    void* GetInterface(const QUuid& iid) override;
    QWidget* GetKvxCustomEdit() const;
};

class KvxTMemo : public KvxTCustomEdit, public virtual IKvxTMemo {
    Q_OBJECT
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
public:
    explicit KvxTMemo(QObject* Root);
    Q_INVOKABLE kvx::IDispatchPtr Lines();
    bool WordWrap();
    void SetWordWrap(bool v);

protected:
    void* GetInterface(const QUuid& iid) override;
    QWidget* GetKvxMemo() const;
};

class KvxTComboBox : public KvxTWinControl, public virtual IKvxTComboBox {
    Q_OBJECT
    Q_PROPERTY(bool AutoCloseUp READ AutoCloseUp WRITE SetAutoCloseUp)
    Q_PROPERTY(bool AutoComplete READ AutoComplete WRITE SetAutoComplete)
    Q_PROPERTY(bool Sorted READ Sorted WRITE SetSorted)
    Q_PROPERTY(int DropDownCount READ DropDownCount WRITE SetDropDownCount)
    Q_PROPERTY(bool DropDowned READ DropDowned WRITE SetDropDowned)
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex)
public:
    explicit KvxTComboBox(QObject* Root);
    bool AutoCloseUp();
    void SetAutoCloseUp(bool v);
    bool AutoComplete();
    void SetAutoComplete(bool v);
    bool Sorted();
    void SetSorted(bool v);
    int DropDownCount();
    void SetDropDownCount(int v);
    bool DropDowned();
    void SetDropDowned(bool v);
    Q_INVOKABLE kvx::IDispatchPtr Items();
    int ItemIndex();
    void SetItemIndex(int v);

protected:
    void* GetInterface(const QUuid& iid) override;
    QComboBox* GetKvxComboBox() const;
};

class KvxTWebBrowser : public KvxTWinControl, public virtual IKvxTWebBrowser {
    Q_OBJECT
    Q_PROPERTY(kvx::IDispatchPtr Document READ Document)
public:
    explicit KvxTWebBrowser(QObject* Root);
    Q_INVOKABLE void Navigate(const QString& URL);
    Q_INVOKABLE void SetDisplayHTML(const QString& HTML);
    IDispatchPtr Document();

protected:
    void* GetInterface(const QUuid& iid) override;
};

class KvxTTreeView : public KvxTWinControl, public virtual IKvxTTreeView {
    Q_OBJECT
    Q_PROPERTY(kvx::IDispatchPtr Selected READ Selected WRITE SetSelected)
public:
    explicit KvxTTreeView(QObject* Root);
    IDispatchPtr Selected();
    void SetSelected(const IDispatchPtr& Value);

protected:
    void* GetInterface(const QUuid& iid) override;
};

// A string list of an object's texts (a memo's lines, a combo box's items, a
// published string-list property, the lines of Qt's string-list object):
// the control's texts are read before every operation and written back after
// one that changes them; once the control is gone every operation fails.
IDispatchPtr NewControlLines(QObject* Control, std::function<QStringList()> Read,
                             std::function<void(const QStringList&)> Write);

} // namespace kvx
