#include "forms/form_components.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMetaClassInfo>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

namespace kvx {

namespace {

// Qt classes and the platform classes they stand for, most derived first.
struct TStandIn {
    const QMetaObject* Meta;
    const char* Name;
};
const TStandIn* StandIns()
{
    static const TStandIn table[] = {
        {&QRadioButton::staticMetaObject, "TRadioButton"},
        {&QCheckBox::staticMetaObject, "TCheckBox"},
        {&QToolButton::staticMetaObject, "TSpeedButton"},
        {&QPushButton::staticMetaObject, "TButton"},
        {&QLabel::staticMetaObject, "TLabel"},
        {&QLineEdit::staticMetaObject, "TEdit"},
        {&QComboBox::staticMetaObject, "TComboBox"},
        {&QListWidget::staticMetaObject, "TListBox"},
        {&QTreeWidget::staticMetaObject, "TListView"},
        {&QTableWidget::staticMetaObject, "TStringGrid"},
        {&QGroupBox::staticMetaObject, "TGroupBox"},
        {&QProgressBar::staticMetaObject, "TProgressBar"},
        {&QTabWidget::staticMetaObject, "TPageControl"},
        {&QPlainTextEdit::staticMetaObject, "TMemo"},
        {&QTextEdit::staticMetaObject, "TMemo"},
        {&QStatusBar::staticMetaObject, "TStatusBar"},
        {&QMenu::staticMetaObject, "TPopupMenu"},
        {&QAction::staticMetaObject, "TMenuItem"},
        {nullptr, nullptr},
    };
    return table;
}

// The name the class of Meta itself carries (not an ancestor's).
QString OwnClassName(const QMetaObject* meta)
{
    const int index = meta->indexOfClassInfo(KvxClassNameInfo);
    if (index >= meta->classInfoOffset())
        return QString::fromLatin1(meta->classInfo(index).value());
    for (const TStandIn* s = StandIns(); s->Meta; ++s) {
        if (s->Meta == meta)
            return QString::fromLatin1(s->Name);
    }
    // Without a name of its own: the C++ class name without its namespace.
    const QString name = QString::fromLatin1(meta->className());
    return name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
}

void CollectOwned(const QObject* owner, QList<QObject*>& out)
{
    for (QObject* child : owner->children()) {
        out.append(child);
        if (!IsComponentOwner(child))
            CollectOwned(child, out);
    }
}

// The tab page a widget is, with its tab widget; -1 when it is none.
int TabPageIndex(const QObject* obj, QTabWidget** tabs)
{
    const auto* page = qobject_cast<const QWidget*>(obj);
    if (!page || !page->parentWidget())
        return -1;
    // A tab widget's pages sit in its stacked widget.
    auto* owner = qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget());
    if (!owner)
        return -1;
    *tabs = owner;
    return owner->indexOf(const_cast<QWidget*>(page));
}

const char* CaptionProperty(const QObject* obj)
{
    const QMetaObject* meta = obj->metaObject();
    if (meta->indexOfProperty("Caption") >= 0)
        return "Caption";
    if (qobject_cast<const QGroupBox*>(obj) || qobject_cast<const QMenu*>(obj))
        return "title";
    if (qobject_cast<const QAbstractButton*>(obj) || qobject_cast<const QLabel*>(obj) ||
        qobject_cast<const QAction*>(obj))
        return "text";
    return nullptr;
}

} // namespace

QString KvxClassNameOf(const QMetaObject* Meta) { return Meta ? OwnClassName(Meta) : QString(); }

QString KvxClassName(const QObject* Obj)
{
    if (!Obj)
        return {};
    QTabWidget* tabs = nullptr;
    if (Obj->metaObject() == &QWidget::staticMetaObject && TabPageIndex(Obj, &tabs) >= 0)
        return QStringLiteral("TTabSheet");
    return OwnClassName(Obj->metaObject());
}

bool InheritsFromClassOf(const QObject* Obj, const QString& ClassName)
{
    if (!Obj)
        return false;
    for (const QMetaObject* m = Obj->metaObject(); m; m = m->superClass()) {
        if (OwnClassName(m).compare(ClassName, Qt::CaseInsensitive) == 0 ||
            QString::fromLatin1(m->className()).compare(ClassName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool IsComponentOwner(const QObject* Obj)
{
    return Obj && Obj->property(KvxComponentOwnerProperty).toBool();
}

QList<QObject*> OwnedComponents(const QObject* Owner)
{
    QList<QObject*> out;
    if (Owner)
        CollectOwned(Owner, out);
    return out;
}

QObject* FindOwnedComponent(const QObject* Owner, const QString& Name)
{
    if (Name.isEmpty())
        return nullptr;
    for (QObject* c : OwnedComponents(Owner)) {
        if (c->objectName().compare(Name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return nullptr;
}

int ComponentTag(const QObject* Obj) { return Obj ? Obj->property("Tag").toInt() : 0; }
void SetComponentTag(QObject* Obj, int Tag) { Obj->setProperty("Tag", Tag); }
QString HelpKeyword(const QObject* Obj) { return Obj ? Obj->property("HelpKeyword").toString() : QString(); }
bool IsThemeable(const QObject* Obj) { return HelpKeyword(Obj) != QLatin1String("-999"); }

bool ReadCaption(const QObject* Obj, QString& Caption)
{
    if (!Obj)
        return false;
    QTabWidget* tabs = nullptr;
    const int page = TabPageIndex(Obj, &tabs);
    if (page >= 0) {
        Caption = tabs->tabText(page);
        return true;
    }
    const char* name = CaptionProperty(Obj);
    if (!name)
        return false;
    Caption = Obj->property(name).toString();
    return true;
}

bool WriteCaption(QObject* Obj, const QString& Caption)
{
    if (!Obj)
        return false;
    QTabWidget* tabs = nullptr;
    const int page = TabPageIndex(Obj, &tabs);
    if (page >= 0) {
        tabs->setTabText(page, Caption);
        return true;
    }
    const char* name = CaptionProperty(Obj);
    return name && Obj->setProperty(name, Caption);
}

bool ReadText(const QObject* Obj, QString& Text)
{
    if (!Obj)
        return false;
    const QMetaObject* meta = Obj->metaObject();
    for (const char* name : {"Text", "text", "currentText", "plainText"}) {
        if (meta->indexOfProperty(name) >= 0) {
            Text = Obj->property(name).toString();
            return true;
        }
    }
    return false;
}

namespace {
bool LayoutHolds(const QLayout* layout, const QWidget* widget)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget)
            return true;
        if (item->layout() && LayoutHolds(item->layout(), widget))
            return true;
    }
    return false;
}
} // namespace

bool IsLaidOut(const QWidget* Widget)
{
    const QWidget* parent = Widget ? Widget->parentWidget() : nullptr;
    return parent && parent->layout() && LayoutHolds(parent->layout(), Widget);
}

} // namespace kvx
