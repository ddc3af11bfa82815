// The script bridge, driven as a script sees it: a JavaScript engine on a
// small form reaching its components through their wrappers.
#include "automation/script/grid_wrappers.h"
#include "automation/script/graph_library.h"
#include "automation/script/rapor_book_wrapper.h"
#include "automation/script/script_engine.h"
#include "automation/script/tree_nodes.h"
#include "controls/cxgrid.h"
#include "controls/kovara_grid.h"
#include "controls/str_grid.h"
#include "controls/str_grid2.h"
#include "controls/ui_automation.h"
#include "controls/web_browser.h"
#include "core/kovara_data_bridge.h"
#include "forms/basis_kvx_form.h"
#include "platform/type_library.h"
#include "reporting/reportbook/cell_format.h"
#include "reporting/reportbook/rapor_book.h"
#include "reporting/reportbook/sheet_view.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace kvx;


namespace kvxtest {

// The form under test, with one named child for each kind of control. Its members are public so
// that a test can act through a script and then check the real widget, or the other way round.
class TfrmScriptTest : public QDialog {
    Q_OBJECT
    Q_CLASSINFO("KvxClassName", "TfrmScriptTest")
    Q_PROPERTY(QObject* Helper READ Helper)
    Q_PROPERTY(QObject* Canvas READ CanvasObject)
public:
    TfrmScriptTest()
    {
        setObjectName(QStringLiteral("frmScriptTest"));
        // A new QImage holds undefined pixels, so both must be filled before a test can expect
        // white outside the drawn area.
        Image.fill(Qt::white);
        Other.fill(Qt::white);
        auto* layout = new QVBoxLayout(this);
        // Scripts find these controls by the names given here, and the component list test expects
        // them in this order of creation. A control added or moved here changes that test's
        // expected names and count.
        Edit = Add<QLineEdit>(layout, "edtName");
        Memo = Add<TMemo>(layout, "mmoNotes");
        Combo = Add<QComboBox>(layout, "cmbKind");
        Button = Add<QPushButton>(layout, "btnOk");
        Tree = Add<TTreeView>(layout, "tvGroups");
        Grid = Add<TStrGrid>(layout, "grdLines");
        Grid2 = Add<TStrGrid2>(layout, "grdItems");
        CxGrid = Add<TKovaraCxGrid>(layout, "grdDocs");
        // The timer is owned by the form but is no widget, so it must be found by name and yet
        // stay out of lists of windowed controls.
        Timer = new QTimer(this);
        Timer->setObjectName(QStringLiteral("tmrRefresh"));
        // The canvases paint on images that are members of this form. The destructor deletes them
        // in its body, which runs before the members are destroyed, so no canvas outlives its
        // image.
        Paint = new TCanvas(&Image, nullptr);
        OtherPaint = new TCanvas(&Other, nullptr);
        // Added out of order on purpose, so that switching on Sorted visibly swaps the two items.
        Combo->addItems({QStringLiteral("b"), QStringLiteral("a")});
        resize(500, 900);
    }
    ~TfrmScriptTest() override
    {
        delete Paint;
        delete OtherPaint;
    }
    // An object property that holds nothing, which a script must see as null.
    QObject* Helper() const { return nullptr; }
    QObject* CanvasObject() const { return Paint; }

    // The form becomes the widget's parent and deletes it, so the raw pointers kept below need no
    // cleanup. A test may delete one earlier, because Qt then removes it from its parent.
    template <class W>
    W* Add(QVBoxLayout* layout, const char* name)
    {
        auto* w = new W(this);
        w->setObjectName(QString::fromLatin1(name));
        layout->addWidget(w);
        return w;
    }

    // The 40 pixel width is what the canvas tests expect as the right edge of the clip rectangle.
    QImage Image{40, 40, QImage::Format_RGB32};
    QImage Other{40, 40, QImage::Format_RGB32};
    QLineEdit* Edit;
    TMemo* Memo;
    QComboBox* Combo;
    QPushButton* Button;
    TTreeView* Tree;
    TStrGrid* Grid;
    TStrGrid2* Grid2;
    TKovaraCxGrid* CxGrid;
    QTimer* Timer;
    TCanvas* Paint;
    TCanvas* OtherPaint;
};

// A control that names itself as the spreadsheet ActiveX control: one cell
// at a time, chosen by Row and Col, as that control's own interface has it.
class TF1BookControl : public QWidget {
    Q_OBJECT
    Q_CLASSINFO("KvxClassName", "TF1Book_5")
    Q_PROPERTY(int Row MEMBER Row)
    Q_PROPERTY(int Col MEMBER Col)
    Q_PROPERTY(QString Text READ Text WRITE SetText)
public:
    using QWidget::QWidget;
    // Reading a cell that was never written gives an empty string and adds no entry to the map,
    // whereas writing creates the entry.
    QString Text() const { return Cells.value({Row, Col}); }
    void SetText(const QString& v) { Cells[{Row, Col}] = v; }
    int Row = 1;
    int Col = 1;
    QMap<QPair<int, int>, QString> Cells;
};

class ScriptBridge : public ::testing::Test {
protected:
    // Before the members below: the engine wraps the form when it is made.
    static void SetUpTestSuite() { InstallScriptWrappers(); }

    // The value of a script that must succeed.
    QJSValue Eval(const QString& script)
    {
        // The same engine serves all scripts of a test, so a var declared in one call can be used
        // in later ones. A failure here is not fatal: the script and its error are printed and the
        // test goes on.
        const TScriptResult r = Engine.Run(script);
        EXPECT_TRUE(r.Ok) << script.toStdString() << "\n  -> " << r.Error.toStdString();
        return r.Value;
    }
    // The error of a script that must fail.
    QString Error(const QString& script)
    {
        // Hands back the message so that the caller can compare it whole or look for a part of it.
        const TScriptResult r = Engine.Run(script);
        EXPECT_FALSE(r.Ok) << script.toStdString() << " succeeded";
        return r.Error;
    }
    QString Str(const QString& script) { return Eval(script).toString(); }
    int Int(const QString& script) { return Eval(script).toInt(); }

    // The form must be declared before the engine, which receives its address on construction.
    // Members are destroyed in reverse order, so the engine also goes before the form it wraps.
    TfrmScriptTest Form;
    TScriptEngine Engine{&Form};
};

// The dispatch interface a wrapper is bound to.
QString InterfaceOf(const IDispatchPtr& w)
{
    std::shared_ptr<const TTypeInfo> info;
    if (!w || Failed(w->GetTypeInfo(0, &info)) || !info)
        return QStringLiteral("<none>");
    return info->Name;
}

} // namespace kvxtest

using namespace kvxtest;

// Pairs each object with the most specific interface expected for it. A plain line edit gets the
// custom edit interface, for example, while the form, having no closer match, gets the general one
// for windowed controls.
TEST_F(ScriptBridge, TheLookupGivesTheNearestClassItsWrapper)
{
    reportbook::TRaporBookDevX book(&Form);
    const struct {
        QObject* Obj;
        const char* Interface;
    } cases[] = {
        {Form.Timer, "IKvxTComponent"},      {&Form, "IKvxTWinControl"},
        {Form.Edit, "IKvxTCustomEdit"},      {Form.Memo, "IKvxTMemo"},
        {Form.Combo, "IKvxTComboBox"},       {Form.Tree, "IKvxTTreeView"},
        {Form.Grid, "IKvxTStrGrid"},         {Form.Grid2, "IKvxTcxStrGrid"},
        {Form.CxGrid, "IKvxTcxKovaraGrid"},  {book.Book(), "IKvxRaporBook"},
        {&Form.Tree->Items(), "IKvxTreeNodes"}, {Form.Paint, "ICanvas"},
    };
    // The interface name is streamed into the message because all rows fail on the same source
    // line.
    for (const auto& c : cases)
        EXPECT_EQ(InterfaceOf(GetScriptWrapper(c.Obj)), QString::fromLatin1(c.Interface)) << c.Interface;
    EXPECT_FALSE(GetScriptWrapper(nullptr));
    // Every wrapper answers the interfaces of its base wrappers as well.
    const IDispatchPtr memo = GetScriptWrapper(Form.Memo);
    EXPECT_TRUE(memo.As<IKvxTCustomEdit>() && memo.As<IKvxTControl>() && memo.As<IKvxTObject>());
    // A combo box is a sibling of the memo and not one of its bases, so the cast must give
    // nothing.
    EXPECT_FALSE(memo.As<IKvxTComboBox>());
    // The report book's wrapper stands for the book, not the spreadsheet.
    EXPECT_EQ(DispGetProperty(GetScriptWrapper(book.Book()), QStringLiteral("DefaultFontSize")).toInt(),
              book.GetDefaultFontSize());
    // The count and both ends of the registration list are pinned, so registering another wrapper
    // means updating these expectations.
    EXPECT_EQ(RegisteredProxyNames().size(), 25);
    EXPECT_EQ(RegisteredProxyNames().first(), QStringLiteral("KvxPTObject"));
    EXPECT_EQ(RegisteredProxyNames().last(), QStringLiteral("KvxPTcxKovaraGrid"));
}

TEST_F(ScriptBridge, ComponentsPropertiesAndEventsByName)
{
    // Owned components in owner order; only widgets are windowed controls.
    const QJSValue names = Eval(QStringLiteral(
        "var l = Form.ComponentList('TWinControl'), n = [];"
        "for (var i = 0; i < l.Count; i++) n.push(l.Items(i).Name); n.join(',')"));
    EXPECT_EQ(names.toString(),
              QStringLiteral("edtName,mmoNotes,cmbKind,btnOk,tvGroups,grdLines,grdItems,grdDocs"))
        << names.toString().toStdString();
    // An empty class name and an unknown one both give an empty list, not an error.
    EXPECT_EQ(Int(QStringLiteral("Form.ComponentList('').Count + Form.ComponentList('TNoSuch').Count")), 0);
    // The line edit and the memo both count as custom edits, which shows that the filter accepts
    // derived classes.
    EXPECT_EQ(Int(QStringLiteral("Form.ComponentList('TCustomEdit').Count")), 2);
    // The list holds eight controls at indexes 0 to 7, so 8 is the first one outside.
    EXPECT_TRUE(Error(QStringLiteral("Form.ComponentList('TWinControl').Items(8)")).contains(
        QStringLiteral("List index out of bounds (8)")));
    EXPECT_EQ(Str(QStringLiteral("GetComponentObject('tmrRefresh').ObjClassName")), QStringLiteral("QTimer"));
    EXPECT_EQ(Str(QStringLiteral("GetComponentObject('edtName').Owner().Name")), QStringLiteral("frmScriptTest"));
    // The form is created without a parent, so it has no owner to wrap.
    EXPECT_TRUE(Eval(QStringLiteral("Form.Owner()")).isNull());

    // Properties: written by name (an enumeration also by its name), read
    // back as numbers; object properties holding nothing are null.
    Eval(QStringLiteral("var e = GetComponentObject('edtName'); e.SetPropertyValue('text', 'abc');"
                        "e.SetPropertyValue('echoMode', 'Password'); e.Tag = 7"));
    EXPECT_EQ(Form.Edit->text(), QStringLiteral("abc"));
    EXPECT_EQ(Form.Edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Int(QStringLiteral("GetComponentObject('edtName').PropertyValue('echoMode')")), int(QLineEdit::Password));
    // The tag was written above as a member of the wrapper and is read here by property name, so
    // both ways must reach the same value.
    EXPECT_EQ(Int(QStringLiteral("GetComponentObject('edtName').PropertyValue('Tag')")), 7);
    EXPECT_TRUE(Eval(QStringLiteral("Form.PropertyValue('Helper')")).isNull());
    EXPECT_EQ(Error(QStringLiteral("Form.PropertyValue('Nope')")), QStringLiteral("Property Nope does not exist"));
    // Canvas holds an object, so a number is refused for its type.
    EXPECT_TRUE(Error(QStringLiteral("Form.SetPropertyValue('Canvas', 1)")).startsWith(
        QStringLiteral("Invalid property type")));
    // An object property gives the object's wrapper.
    EXPECT_EQ(Int(QStringLiteral("Form.PropertyValue('Canvas').ClipRect.Right")), 40);

    // Events: a signal without arguments, a published notify event.
    int clicks = 0;
    QObject::connect(Form.Button, &QPushButton::clicked, [&] { ++clicks; });
    QObject* sender = nullptr;
    // The handler records its argument, so the test can tell that the control itself is passed as
    // the sender.
    SetNotifyEvent(Form.Edit, "OnChange", [&](QObject* s) { sender = s; });
    // The combo box publishes the event with an empty handler. Invoking it below must do nothing
    // and raise no error, unlike an event name that does not exist.
    SetNotifyEvent(Form.Combo, "OnChange", {});
    Eval(QStringLiteral("GetComponentObject('btnOk').InvokeEvent('OnClick');"
                        "GetComponentObject('edtName').InvokeEvent('OnChange');"
                        "GetComponentObject('cmbKind').InvokeEvent('OnChange')"));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(sender, Form.Edit);
    EXPECT_EQ(Error(QStringLiteral("Form.InvokeEvent('OnFoo')")), QStringLiteral("Property OnFoo does not exist"));
}

TEST_F(ScriptBridge, TreeNodesAreNamedByHandlesThatEndWithTheirNodes)
{
    // A null parent makes a top-level node. The handles h and c stay in the engine's global scope,
    // and the later steps depend on them.
    Eval(QStringLiteral("var items = GetComponentObject('tvGroups').PropertyValue('Items');"
                        "var h = items.AddChild(null, 'root'); var c = items.AddChild(h, 'child');"));
    EXPECT_EQ(Int(QStringLiteral("items.Count")), 2);
    // Positions run from a parent into its children, so the root is at 0 and its child at 1.
    EXPECT_EQ(Int(QStringLiteral("items.Items(1)")), Int(QStringLiteral("c")));
    // The script never asked for this: adding a child is expected to leave its parent expanded.
    EXPECT_TRUE(Form.Tree->topLevelItem(0)->isExpanded());
    EXPECT_EQ(Form.Tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("child"));
    EXPECT_TRUE(Error(QStringLiteral("items.Items(2)")).contains(QStringLiteral("index")));

    // The selected node's object names the node at its position.
    Form.Tree->setCurrentItem(Form.Tree->topLevelItem(0)->child(0));
    Eval(QStringLiteral("var sel = GetComponentObject('tvGroups').Selected; sel.Text = 'renamed'"));
    EXPECT_EQ(Form.Tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("renamed"));
    // The node object and the indexed list must give the same handle for the same node.
    EXPECT_EQ(Int(QStringLiteral("sel.GetObject()")), Int(QStringLiteral("items.Items(1)")));

    // Cleared: earlier handles and node objects are refused, never followed.
    Eval(QStringLiteral("items.Clear(); items.Add('x'); items.Add('y')"));
    EXPECT_EQ(Int(QStringLiteral("items.Count")), 2);
    EXPECT_EQ(Form.Tree->topLevelItem(1)->text(0), QStringLiteral("y"));
    // Handle h named the cleared root. Another node now sits at its old position, so resolving the
    // handle by position would wrongly attach the orphan to 'x'.
    EXPECT_EQ(Error(QStringLiteral("items.AddChild(h, 'orphan')")), QStringLiteral("Invalid tree node handle"));
    EXPECT_EQ(Error(QStringLiteral("sel.Text")), QStringLiteral("Invalid tree node handle"));
    // A number that was never handed out as a handle is refused with the same message as an
    // expired one.
    EXPECT_EQ(Error(QStringLiteral("items.AddChild(123456, 'x')")), QStringLiteral("Invalid tree node handle"));
    // The refused calls must not have added anything, so only 'x' and 'y' remain.
    EXPECT_EQ(Int(QStringLiteral("items.Count")), 2);

    // No selection: the node object holds no node.
    Form.Tree->setCurrentItem(nullptr);
    // Selected still returns an object when nothing is selected. Its handle is 0, and reading a
    // member that needs the node fails.
    EXPECT_EQ(Int(QStringLiteral("GetComponentObject('tvGroups').Selected.GetObject()")), 0);
    EXPECT_FALSE(Engine.Run(QStringLiteral("GetComponentObject('tvGroups').Selected.Text")).Ok);
    Eval(QStringLiteral("items.Clear()"));
    EXPECT_FALSE(Engine.Run(QStringLiteral("items.Items(0)")).Ok);
}

TEST_F(ScriptBridge, CanvasDrawingReachesThePixels)
{
    Form.OtherPaint->Brush()->Color = 0x0000FF00; // green, 0x00BBGGRR
    Form.Other.fill(QColor(0, 255, 0));
    // ClipRect returns a copy, so the script can shrink it to 10 by 10 and pass it on as the area
    // to fill. The variable c is used by the scripts that follow.
    Eval(QStringLiteral(
        "var c = Form.PropertyValue('Canvas');"
        "c.Brush.Color = 0x0000FF;"                      // red
        "var r = c.ClipRect; r.Right = 10; r.Bottom = 10; c.FillRect(r);"
        "c.Pen.Color = 0xFF0000; c.MoveTo(0, 20); c.LineTo(39, 20);"  // blue
        "c.Pixels(30, 30)"));
    // The fill covers pixels 0 to 9 in both directions, so (5, 5) is red and (10, 10) is the first
    // pixel left white.
    EXPECT_EQ(Form.Image.pixelColor(5, 5), QColor(255, 0, 0));
    EXPECT_EQ(Form.Image.pixelColor(10, 10), QColor(Qt::white)); // right and bottom lie outside
    EXPECT_EQ(Form.Image.pixelColor(15, 20), QColor(0, 0, 255));
    // The row just below the line stays white, so the default pen must be one pixel wide.
    EXPECT_EQ(Form.Image.pixelColor(15, 21), QColor(Qt::white));
    // Scripts see colours with red in the lowest byte, so the pixel that QColor calls (255, 0, 0)
    // reads as 0x0000FF.
    EXPECT_EQ(Int(QStringLiteral("c.Pixels(5, 5)")), 0x0000FF);
    // LineTo leaves the pen at the end of the line, ready for the next segment.
    EXPECT_EQ(Str(QStringLiteral("var p = c.PenPos; [p.X, p.Y].join(',')")), QStringLiteral("39,20"));
    // The pen position is a copy too: setting X to 99 on it leaves the canvas at 10,20.
    EXPECT_EQ(Str(QStringLiteral("c.MoveTo(10, 20); var p = c.PenPos; p.X = 99; [c.PenPos.X, c.PenPos.Y].join(',')")),
              QStringLiteral("10,20"));
    // Copies of the clip rectangle change nothing; the brush is the canvas's own.
    EXPECT_EQ(Int(QStringLiteral("c.ClipRect.Right")), 40);
    EXPECT_EQ(Int(QStringLiteral("c.Brush.GetObject() === c.Brush.GetObject() ? 1 : 0")), 1);
    // Changed from C++ and read back by the script, which shows that the pen wrapper refers to the
    // live pen and not to a snapshot.
    Form.Paint->Pen()->Color = 0x123456;
    EXPECT_EQ(Int(QStringLiteral("c.Pen.Color")), 0x123456);
    // A rectangle of another canvas copies between canvases.
    const IDispatchPtr other = GetScriptWrapper(Form.OtherPaint);
    // The form publishes only its first canvas, so the second one is put into the script's global
    // scope by hand.
    Engine.Engine().globalObject().setProperty(QStringLiteral("other"), Engine.ToScript(other));
    // Source and target are both 5 by 5, so nothing is scaled. The target starts at (30, 30),
    // which puts the checked pixel (32, 32) inside it.
    Eval(QStringLiteral("var s = other.ClipRect; s.Right = 5; s.Bottom = 5;"
                        "var d = c.ClipRect; d.Left = 30; d.Top = 30; d.Right = 35; d.Bottom = 35;"
                        "c.CopyRect(d, other, s)"));
    EXPECT_EQ(Form.Image.pixelColor(32, 32), QColor(0, 255, 0));
    // Only objects of the graph library are taken as rectangles or canvases.
    EXPECT_TRUE(Error(QStringLiteral("c.FillRect(Form)")).contains(QStringLiteral("not a rectangle")));
    EXPECT_TRUE(Error(QStringLiteral("c.CopyRect(d, Form, s)")).contains(QStringLiteral("not a canvas")));
    // An invalid style must be reported to the script instead of being stored in the brush.
    EXPECT_TRUE(Error(QStringLiteral("c.Brush.Style = 8")).contains(QStringLiteral("brush style")));
}

TEST_F(ScriptBridge, ControlMembers)
{
    Form.show();
    // Starts the edit outside the tab order, so TabOrder reads -1 and the switching of TabStop
    // below begins from a known state.
    Form.Edit->setFocusPolicy(Qt::NoFocus);
    Eval(QStringLiteral("var e = GetComponentObject('edtName'), m = GetComponentObject('mmoNotes'),"
                        "    b = GetComponentObject('cmbKind');"));
    EXPECT_EQ(Int(QStringLiteral("e.TabOrder")), -1);
    // The first reading is stored before the value changes again, so the result proves that both
    // directions work.
    EXPECT_EQ(Str(QStringLiteral("e.TabStop = true; var a = e.TabStop; e.TabStop = false; a + ',' + e.TabStop")),
              QStringLiteral("true,false"));
    // The handle's value depends on the platform, so the only thing to check is that there is one.
    EXPECT_NE(Int(QStringLiteral("e.Handle")), 0);
    // The client rectangle is a copy.
    EXPECT_EQ(Int(QStringLiteral("var r = m.ClientRect; r.Right = 5; m.Width")), Form.Memo->width());
    // Alignment held back twice needs to be released twice.
    Eval(QStringLiteral("Form.DisableAlign(); Form.DisableAlign(); Form.EnableAlign()"));
    // Two holds and one release leave one hold in place, so the layout must still be disabled.
    EXPECT_FALSE(Form.layout()->isEnabled());
    Eval(QStringLiteral("Form.EnableAlign()"));
    EXPECT_TRUE(Form.layout()->isEnabled());
    // A memo's lines act on the memo.
    Eval(QStringLiteral("var lines = m.Lines(); lines.AddText('one'); lines.AddText('two'); m.WordWrap = false"));
    // Each added text becomes a line of its own, with no line break after the last one.
    EXPECT_EQ(Form.Memo->toPlainText(), QStringLiteral("one\ntwo"));
    EXPECT_EQ(Int(QStringLiteral("lines.Count")), 2);
    // Combo box items and messages.
    Eval(QStringLiteral("b.Sorted = true; b.ItemIndex = 1"));
    // Sorting turns b,a into a,b before the index is set, so index 1 now selects "b".
    EXPECT_EQ(Form.Combo->itemText(0), QStringLiteral("a"));
    EXPECT_EQ(Form.Combo->currentIndex(), 1);
    EXPECT_EQ(Int(QStringLiteral("b.Perform(0x0146, 0, 0)")), 2);
    EXPECT_EQ(Int(QStringLiteral("e.Text = 'abc'; e.Perform(0x000E, 0, 0)")), 3);
    // An unsupported message raises an error, so a script cannot mistake it for an answer of 0.
    EXPECT_TRUE(Error(QStringLiteral("e.Perform(0x1234, 0, 0)")).contains(QStringLiteral("not supported")));
    // The selection start counts from zero: from position 1, three characters of "hello" are
    // "ell".
    EXPECT_EQ(Str(QStringLiteral("e.Text = 'hello'; e.SelStart = 1; e.SelLength = 3; e.SelText")),
              QStringLiteral("ell"));
    // Focus on a hidden control is the control's own error.
    Eval(QStringLiteral("e.Visible = false"));
    EXPECT_TRUE(Form.Edit->isHidden());
    EXPECT_TRUE(Error(QStringLiteral("e.SetFocus()")).contains(QStringLiteral("Cannot focus")));
    // A member of another interface is not there.
    EXPECT_TRUE(Error(QStringLiteral("b.WordWrap")).contains(QStringLiteral("has no member WordWrap")));
}

TEST_F(ScriptBridge, ABrowsersDocumentAnswersFromThePage)
{
    // Created by this test and not laid out on the form. Being a named child of the form is enough
    // for scripts to find it.
    auto* browser = new TKvxWebBrowser(&Form);
    browser->setObjectName(QStringLiteral("wbSayfa"));
    Eval(QStringLiteral("var wb = GetComponentObject('wbSayfa');"));
    EXPECT_TRUE(Eval(QStringLiteral("wb.Document")).isNull()) << "no document before a page";
    browser->LoadFromString(QStringLiteral("<html><head><title>Bakiye</title></head><body><p>Eski</p></body></html>"));
    // The document object d is kept for the next scripts, which change the same page through it.
    EXPECT_EQ(Str(QStringLiteral("var d = wb.Document; d.Title + '|' + d.ReadyState + '|' + d.BodyText")),
              QStringLiteral("Bakiye|complete|Eski"));
    // Written HTML reaches the page as text, quotes and all.
    Eval(QStringLiteral("d.BodyHTML = \"<b>Yeni</b> 'tırnak' \\\"çift\\\"\""));
    // Read back from the browser itself and not through the script. The bold tag is gone from the
    // body text, while both kinds of quotes survive.
    EXPECT_EQ(browser->SaveToString(TKvxWebBrowserSaveStyle::wbsBodyText), QStringLiteral("Yeni 'tırnak' \"çift\""));
    EXPECT_TRUE(Error(QStringLiteral("d.Yok")).contains(QStringLiteral("Yok")));
}

TEST_F(ScriptBridge, StringGridsAndTheirColumns)
{
    // With one fixed column out of three, the two string columns added below stand for grid
    // columns 1 and 2.
    Form.Grid->SetColCount(3);
    Form.Grid->SetRowCount(3);
    Form.Grid->SetFixedCols(1);
    Form.Grid->StrColumns().Add();
    Form.Grid->StrColumns().Add();
    Eval(QStringLiteral("var g = GetComponentObject('grdLines'), c = g.StrColumn(0);"
                        "c.Title = 'Amount'; g.SetCells(2, 1, 'x');"));
    // String column 0 lies behind one fixed column, so its title appears in grid column 1 of row
    // 0.
    EXPECT_EQ(Form.Grid->GetKvxCells(1, 0), QStringLiteral("Amount"));
    EXPECT_EQ(Str(QStringLiteral("g.Cells(2, 1)")), QStringLiteral("x"));
    // A hidden column reports a width of -1. Setting 100 while it is hidden has no lasting effect,
    // because showing it again gives the default width and not 100.
    EXPECT_EQ(Int(QStringLiteral("c.ColVisible = false; c.Width")), -1);
    EXPECT_EQ(Int(QStringLiteral("c.Width = 100; c.Width")), -1);
    EXPECT_EQ(Int(QStringLiteral("c.ColVisible = true; c.Width")), Form.Grid->DefaultColWidth());
    // The width is kept in 16 bits, so 70000 wraps round to 70000 - 65536 = 4464.
    EXPECT_EQ(Int(QStringLiteral("c.Width = 70000; c.Width")), 4464);
    // Only two string columns were added, so index 2 is the first one outside.
    EXPECT_EQ(Error(QStringLiteral("g.StrColumn(2)")), QStringLiteral("List index out of bounds (2)"));
    EXPECT_TRUE(Error(QStringLiteral("c.KDSType = 9")).contains(QStringLiteral("KDSType")));
    EXPECT_TRUE(Error(QStringLiteral("c.Alignment = 3")).contains(QStringLiteral("alignment")));
    // A script cannot fix every column or row: the grid's own message comes back.
    EXPECT_EQ(Error(QStringLiteral("g.FixedCols = 3")), QStringLiteral("Fixed column count must be less than column count"));
    EXPECT_EQ(Error(QStringLiteral("g.FixedRows = 3")), QStringLiteral("Fixed row count must be less than row count"));
    EXPECT_EQ(Int(QStringLiteral("g.FixedCols = 2; g.FixedCols")), 2);
    // A column that left its grid is refused.
    Form.Grid->StrColumns().Clear();
    EXPECT_FALSE(Engine.Run(QStringLiteral("c.Title")).Ok);

    // The string grid over the component grid.
    Eval(QStringLiteral("var g2 = GetComponentObject('grdItems'); g2.ColCount = 2; g2.ColCount = 1;"));
    // Raising the count to 2 creates columns, but lowering it to 1 removes none, so two remain.
    EXPECT_EQ(Form.Grid2->StrColumns().Count(), 2);
    // Unlike in the plain string grid, columns are numbered from one here, while the default
    // titles count from zero.
    EXPECT_EQ(Str(QStringLiteral("g2.StrColumn(1).Title + ',' + g2.StrColumn(2).Title")), QStringLiteral("Column0,Column1"));
    // Index 0 still returns a column object. The error comes only when a member of it is read.
    EXPECT_EQ(Error(QStringLiteral("g2.StrColumn(0).Title")), QStringLiteral("The column object holds no column"));
    // Reading a cell outside the grid gives an empty text and no error.
    EXPECT_EQ(Str(QStringLiteral("g2.Cells(0, 99)")), QString());
    // These members have no counterpart in this grid and answer -1, so that scripts reading them
    // keep running.
    EXPECT_EQ(Str(QStringLiteral("[g2.FixedCols, g2.LeftCol, g2.TopRow, g2.DefaultRowHeight].join()")),
              QStringLiteral("-1,-1,-1,-1"));
    // Writing Row only stores the number in the grid's own member, checked below, and does not
    // move the focus. Reading it gives the focused row, so the script sees the old value.
    const int focused = Int(QStringLiteral("g2.Row"));
    EXPECT_EQ(Int(QStringLiteral("g2.Row = 5; g2.Row")), focused);
    EXPECT_EQ(Form.Grid2->Row, 5);
}

TEST_F(ScriptBridge, ComponentGridAndItsColumns)
{
    // Three columns exist before the script runs, so setting ColCount to 5 must add exactly two,
    // at indexes 3 and 4.
    TKovaraCxGridTableView* view = Form.CxGrid->View();
    for (int i = 0; i < 3; ++i)
        view->CreateColumn()->Caption = QStringLiteral("c%1").arg(i);
    Eval(QStringLiteral("var g = GetComponentObject('grdDocs'); g.ColCount = 5; g.SetCells(0, 10, 'x')"));
    ASSERT_EQ(view->ColumnCount(), 5);
    // An added column is titled after its index, while the existing ones keep their captions.
    EXPECT_EQ(view->Columns(3)->Caption, QStringLiteral("Column3"));
    EXPECT_EQ(view->Columns(4)->Width, 64);
    // The new column is not bound to any data field until a script sets one.
    EXPECT_TRUE(view->Columns(4)->KovaraOptions().DataFieldName.isEmpty());
    // Writing to row 10 extended the grid to rows 0 to 10, which makes 11.
    EXPECT_EQ(Int(QStringLiteral("g.RowCount")), 11);
    EXPECT_EQ(Str(QStringLiteral("g.Cells(0, 10)")), QStringLiteral("x"));
    EXPECT_EQ(Str(QStringLiteral("[g.FixedCols, g.LeftCol, g.TopRow, g.DefaultRowHeight].join()")),
              QStringLiteral("-1,-1,-1,-1"));
    EXPECT_EQ(Error(QStringLiteral("g.StrColumn(7)")), QStringLiteral("List index out of bounds (7)"));
    // A missing font joins as an empty string, which is why the expected text ends in a comma.
    EXPECT_EQ(Str(QStringLiteral("var c = g.StrColumn(1); [c.ColEnabled, c.Alignment, c.Color, c.Font].join()")),
              QStringLiteral("true,0,0,"));
    Eval(QStringLiteral("c.ColVisible = false; c.DataField = 'AMOUNT'; c.KDSType = 3"));
    EXPECT_FALSE(view->Columns(1)->Visible);
    EXPECT_EQ(view->Columns(1)->KovaraOptions().DataFieldName, QStringLiteral("AMOUNT"));
    // Scripts pass the type as a plain number, and 3 must arrive as this enumerator.
    EXPECT_EQ(view->Columns(1)->KovaraOptions().KDSType, kdstTutar);
    EXPECT_EQ(Str(QStringLiteral("g.SQLText = 'SELECT 1'; g.SQLText")), QStringLiteral("SELECT 1"));
    // Neither an SQL object nor a source query was given to the grid, so both members are null and
    // raise no error.
    EXPECT_TRUE(Eval(QStringLiteral("g.Sql")).isNull());
    EXPECT_TRUE(Eval(QStringLiteral("g.SourceCQuery")).isNull());
    EXPECT_EQ(Int(QStringLiteral("g.SelectedIndexList.Count")), 0);
    // Row 10 is the last one, so deleting it leaves rows 0 to 9.
    Eval(QStringLiteral("g.DeleteRow(10)"));
    EXPECT_EQ(Int(QStringLiteral("g.RowCount")), 10);
}

TEST_F(ScriptBridge, ReportBookThroughItsSpreadsheet)
{
    reportbook::TRaporBookDevX book(&Form);
    // Scripts look for the spreadsheet inside the book by object name, so the test has to give it
    // one.
    book.Book()->setObjectName(QStringLiteral("RaporBook"));
    book.SetTextRC(1, 1, QStringLiteral("a"));
    book.SetTextRC(2, 1, QStringLiteral("b"));
    Eval(QStringLiteral("var rb = GetComponentObject('RaporBook'); rb.DefaultFontSize = 12;"
                        "rb.SetNumberRC(3, 2, 5); rb.LastRow = 99;"));
    EXPECT_EQ(Int(QStringLiteral("rb.DefaultFontSize")), 12);
    EXPECT_EQ(book.GetNumberRC(3, 2), 5.0);
    // The script set LastRow to 99 without an error, but the value is ignored: it still reads what
    // the book works out from its cells.
    EXPECT_EQ(Int(QStringLiteral("rb.LastRow")), book.GetLastRow());
    EXPECT_EQ(Str(QStringLiteral("rb.TextRC(1, 1)")), QStringLiteral("a"));
    book.Book()->show();
    EXPECT_TRUE(Eval(QStringLiteral("rb.Control.Visible")).toBool());

    // No selection: an object wrapper over nothing, which cannot be applied.
    EXPECT_EQ(Int(QStringLiteral("rb.GetCellFormat().GetObject()")), 0);
    EXPECT_FALSE(Engine.Run(QStringLiteral("rb.GetCellFormat().ObjClassName")).Ok);
    // A format taken from one selection applies to the next one.
    book.SetSelection(1, 1, 1, 1);
    // Only cell (1, 1) is made bold. The script takes its format, selects row 2 and applies it
    // there, so the bold state read afterwards belongs to the second cell.
    book.SetFontBold(true);
    Eval(QStringLiteral("var f = rb.GetCellFormat(); rb.SetSelection(2, 1, 2, 1); rb.SetCellFormat(f)"));
    EXPECT_TRUE(book.GetFontBold());
    EXPECT_EQ(Str(QStringLiteral("f.ObjClassName")), QStringLiteral("TCellFormat"));
    // Anything but a cell format is refused and changes nothing.
    book.SetFontBold(false);
    EXPECT_EQ(Error(QStringLiteral("rb.SetCellFormat(Form)")), QStringLiteral("The object is not a cell format"));
    // In a script, && yields its right operand when the left one is truthy, so the line edit is
    // what gets passed. It must be refused even though a real format was read in the same
    // expression.
    EXPECT_EQ(Error(QStringLiteral("rb.SetCellFormat(rb.GetCellFormat() && GetComponentObject('edtName'))")),
              QStringLiteral("The object is not a cell format"));
    // Both refused calls must have left the selection as it was, not bold.
    EXPECT_FALSE(book.GetFontBold());
}

// A grid's SQL, a published string list, reaches scripts as a string list
// object that edits the grid's own lines; so does Qt's string-list object.
TEST_F(ScriptBridge, StringListsActOnTheListsTheyWereTakenFrom)
{
    auto* grid = new TKovaraGrid(&Form);
    grid->setObjectName(QStringLiteral("grdSql"));
    grid->SetSQL({QStringLiteral("SELECT *"), QStringLiteral("FROM CARI")});
    Eval(QStringLiteral("var s = GetComponentObject('grdSql').PropertyValue('SQL');"));
    EXPECT_EQ(Int(QStringLiteral("s.Count")), 2);
    EXPECT_EQ(Str(QStringLiteral("s.Items(1)")), QStringLiteral("FROM CARI"));
    // Three lines become SELECT KOD, FROM CARI and WHERE 1=1. Deleting index 1 then removes the
    // FROM line and leaves two.
    Eval(QStringLiteral("s.AddText('WHERE 1=1'); s.SetStrings(0, 'SELECT KOD'); s.DeleteItem(1)"));
    EXPECT_EQ(grid->SQL(), (QStringList{QStringLiteral("SELECT KOD"), QStringLiteral("WHERE 1=1")}));
    // The joined text ends each line with CR LF, the last one included.
    EXPECT_EQ(Str(QStringLiteral("s.Text")), QStringLiteral("SELECT KOD\r\nWHERE 1=1\r\n"));
    // Lines the grid takes later are what the list shows next.
    grid->SetSQL({QStringLiteral("SELECT 1")});
    // The list object was taken before this change and still shows it, so it reads the grid each
    // time and keeps no copy.
    EXPECT_EQ(Str(QStringLiteral("s.Strings(0)")), QStringLiteral("SELECT 1"));
    EXPECT_FALSE(Engine.Run(QStringLiteral("s.Items(3)")).Ok);
    // The doubled backslash reaches the script as \n, and a line feed alone is enough to split the
    // text into lines.
    Eval(QStringLiteral("s.Text = 'A\\nB'"));
    EXPECT_EQ(grid->SQL(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    Eval(QStringLiteral("s.ClearAll()"));
    EXPECT_TRUE(grid->SQL().isEmpty());

    // Qt's own model class gets the same interface, so scripts need not know which kind of list
    // they hold.
    auto* model = new QStringListModel(QStringList{QStringLiteral("Ankara")}, &Form);
    model->setObjectName(QStringLiteral("lstCities"));
    EXPECT_EQ(InterfaceOf(GetScriptWrapper(model)), QStringLiteral("IKvxStrings"));
    Eval(QStringLiteral("var c = GetComponentObject('lstCities'); c.AppendText('İzmir')"));
    EXPECT_EQ(model->stringList(), (QStringList{QStringLiteral("Ankara"), QStringLiteral("İzmir")}));
    EXPECT_EQ(Int(QStringLiteral("c.Count")), 2);
    // Deleted while the script still holds c. The wrapper must notice that its object has gone and
    // answer with an error, and the same is checked for the grid's list below.
    delete model;
    EXPECT_EQ(Error(QStringLiteral("c.Count")), QStringLiteral("The object behind the wrapper no longer exists"));
    delete grid;
    EXPECT_EQ(Error(QStringLiteral("s.Count")), QStringLiteral("The object behind the wrapper no longer exists"));
}

// The spreadsheet ActiveX control is reached through its own interface: its
// published members, with no wrapper of the bridge in between.
TEST_F(ScriptBridge, TheSpreadsheetControlAnswersThroughItsOwnInterface)
{
    auto* book = new TF1BookControl(&Form);
    book->setObjectName(QStringLiteral("F1Book"));
    // The lookup has no wrapper for this class, so scripts reach the control only through its
    // published properties.
    EXPECT_EQ(InterfaceOf(GetScriptWrapper(book)), QStringLiteral("<none>"));
    // Row and Col must be set before Text, because Text acts on whichever cell they currently
    // choose.
    Eval(QStringLiteral("var b = GetComponentObject('F1Book'); b.Row = 2; b.Col = 3; b.Text = 'Kovara'"));
    EXPECT_EQ(book->Cells.value({2, 3}), QStringLiteral("Kovara"));
    // The cell is changed from C++ here, so the script's next reading proves that it asks the
    // control each time.
    book->Row = 1;
    book->Col = 1;
    book->Cells[{1, 1}] = QStringLiteral("Ankara");
    EXPECT_EQ(Str(QStringLiteral("b.Text")), QStringLiteral("Ankara"));
    EXPECT_EQ(Str(QStringLiteral("b.Row = 2; b.Col = 3; b.Text")), QStringLiteral("Kovara"));
    // Only the control's own members: none of the bridge's control members.
    EXPECT_FALSE(Engine.Run(QStringLiteral("b.TabOrder")).Ok);
}

TEST_F(ScriptBridge, FailingScriptsReportAndLeaveTheFormWorking)
{
    // A thrown Error gives its message alone, without the type name in front. Any other thrown
    // value is reported as its own text.
    EXPECT_EQ(Error(QStringLiteral("throw new Error('stop here')")), QStringLiteral("stop here"));
    EXPECT_EQ(Error(QStringLiteral("throw 'plain'")), QStringLiteral("plain"));
    EXPECT_EQ(Error(QStringLiteral("Form.Frobnicate")), QStringLiteral("IKvxTWinControl has no member Frobnicate"));
    // Calling a missing member is worded differently from reading one, so only the member and
    // interface names are checked.
    const QString call = Error(QStringLiteral("Form.Frobnicate(1)"));
    EXPECT_TRUE(call.contains(QStringLiteral("Frobnicate")) && call.contains(QStringLiteral("IKvxTWinControl")))
        << call.toStdString();
    // What Qt offers beside the interface is not reachable.
    EXPECT_TRUE(Error(QStringLiteral("Form.deleteLater()")).contains(QStringLiteral("no member deleteLater")));
    EXPECT_TRUE(Error(QStringLiteral("Form.objectName")).contains(QStringLiteral("no member objectName")));
    // A wrapper whose control is gone fails instead of reaching it.
    Eval(QStringLiteral("var btn = GetComponentObject('btnOk')"));
    // Deleting the button also removes it from the form, so the form does not delete it a second
    // time.
    delete Form.Button;
    EXPECT_EQ(Error(QStringLiteral("btn.Left")), QStringLiteral("The object behind the wrapper no longer exists"));
    // The second argument is the time limit in milliseconds. The tag is set before the endless
    // loop, so it must still be 3 afterwards, and reading it also shows that the engine can run
    // again after being stopped.
    const TScriptResult loop = Engine.Run(QStringLiteral("Form.Tag = 3; for (;;) {}"), 200);
    EXPECT_FALSE(loop.Ok);
    EXPECT_EQ(loop.Error, QStringLiteral("The script ran longer than 200 ms and was stopped"));
    EXPECT_EQ(Int(QStringLiteral("Form.Tag")), 3);
    // Nothing outside the form's objects: no console, Qt object, requests or imports.
    EXPECT_EQ(Str(QStringLiteral("[typeof console, typeof Qt, typeof XMLHttpRequest, typeof print,"
                                 " typeof require, typeof gc].join()")),
              QStringLiteral("undefined,undefined,undefined,undefined,undefined,undefined"));
    EXPECT_FALSE(Engine.Run(QStringLiteral("import('file:///etc/passwd')")).Ok);
    // Success or failure is left open here. What matters is that the script gets no prototype
    // object to work with.
    EXPECT_FALSE(Engine.Run(QStringLiteral("Object.getPrototypeOf(Form)")).Value.isObject());
}

// With the wrappers installed, the base form still names its controls by
// their captions and texts, which the wrappers publish by name only.
TEST_F(ScriptBridge, TheBaseFormNamesItsControlsThroughTheWrappers)
{
    // The form is held by a unique_ptr, and the button and edit are its children, so all of them
    // are deleted together at the end.
    std::unique_ptr<TBasisKvxForm> form(TBasisKvxForm::CreateForm<TBasisKvxForm>(nullptr, -1, -1));
    auto* button = new QPushButton(QStringLiteral("&Kaydet"), form.get());
    auto* edit = new QLineEdit(QStringLiteral("Ankara"), form.get());
    IKovaraDataBridgePtr bridge = form->Bridge();
    QString text;
    ASSERT_EQ(bridge->GetObjectDisplayText(button, &text), S_OK);
    // The ampersand that marks the shortcut key is left out of the name, and the control's class
    // follows in brackets.
    EXPECT_EQ(text, QStringLiteral("Kaydet(TButton)"));
    ASSERT_EQ(bridge->GetObjectDisplayText(edit, &text), S_OK);
    // An edit has no caption, so its current text takes that place.
    EXPECT_EQ(text, QStringLiteral("Ankara(TEdit)"));
}

#include "script_bridge_test.moc"
