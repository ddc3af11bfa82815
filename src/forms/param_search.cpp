#include "forms/param_search.h"

#include "core/message_texts.h"
#include "core/sql_dialect.h"
#include "forms/basis_kvx_form.h"
#include "forms/menu_images_pack.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QCompleter>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMetaProperty>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStringListModel>
#include <QTabWidget>
#include <QToolButton>

namespace kvx {

namespace {

constexpr int kHintText = 7296;
constexpr int kFlashSteps = 6;

// The caption a field shows, or empty when it has none (push and tool
// buttons are actions, not fields).
QString FieldCaption(const QWidget* Control)
{
    const int caption = Control->metaObject()->indexOfProperty("Caption");
    if (caption >= 0)
        return Control->metaObject()->property(caption).read(Control).toString();
    if (const auto* label = qobject_cast<const QLabel*>(Control))
        return label->text();
    if (qobject_cast<const QCheckBox*>(Control) || qobject_cast<const QRadioButton*>(Control))
        return static_cast<const QAbstractButton*>(Control)->text();
    if (const auto* group = qobject_cast<const QGroupBox*>(Control))
        return group->title();
    return QString();
}

// The tab page the control sits on, or null.
QWidget* EnclosingTabPage(QWidget* Control)
{
    for (QWidget* w = Control; w && w->parentWidget(); w = w->parentWidget()) {
        const auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
        if (stack && qobject_cast<QTabWidget*>(stack->parentWidget()))
            return w;
    }
    return nullptr;
}

bool IsTabPage(QWidget* Control) { return EnclosingTabPage(Control) == Control; }

} // namespace

QString FoldParamSearchText(const QString& Text)
{
    QString folded = Text;
    folded.replace(QChar(0x0131), u'i');
    folded.replace(QChar(0x0130), u'I');
    return UpperCaseForDB(folded);
}

bool ParamCaptionMatches(const QString& Caption, const QString& Typed)
{
    return Typed.isEmpty() || FoldParamSearchText(Caption).contains(FoldParamSearchText(Typed));
}

QStringList FilterParamCaptions(const QStringList& Stored, const QString& Typed)
{
    QStringList out;
    for (const QString& caption : Stored) {
        if (ParamCaptionMatches(caption, Typed))
            out << caption;
    }
    return out;
}

// ---- TSmartComboBox ---------------------------------------------------------------------------

TSmartComboBox::TSmartComboBox(QWidget* Parent) : QComboBox(Parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    FListItems = new QStringListModel(this);
    FList = new QCompleter(FListItems, this);
    FList->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    FList->setCaseSensitivity(Qt::CaseInsensitive);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { Filter(); });
}

void TSmartComboBox::SetStoredItems(const QStringList& Items, const QList<TParamControlInfo>& Infos)
{
    FStoredItems = Items;
    FInfos = Infos;
    if (FFiltering)
        Filter();
}

void TSmartComboBox::InitSmartCombo(const QList<TParamControlInfo>& Infos)
{
    FStoredItems.clear();
    for (int i = 0; i < count(); ++i)
        FStoredItems << itemText(i);
    FInfos = Infos;
    // The combo's own completion would fill in the first match as the user
    // types; the filtered list does the helping instead.
    setCompleter(nullptr);
    FList->setWidget(lineEdit());
    connect(FList, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString& Text) { lineEdit()->setText(Text); });
    FFiltering = true;
}

void TSmartComboBox::Filter()
{
    if (FInFilter)
        return;
    FInFilter = true;
    QLineEdit* edit = lineEdit();
    const QString text = edit->text();
    const int cursor = edit->cursorPosition();
    const QStringList shown = FilterParamCaptions(FStoredItems, text);
    const QSignalBlocker blocker(this);
    clear();
    addItems(shown);
    FListItems->setStringList(shown);
    setCurrentIndex(-1);
    edit->setText(text);
    edit->setCursorPosition(cursor);
    FInFilter = false;
}

const TParamControlInfo* TSmartComboBox::FindInfo(const QString& Caption) const
{
    // Letter case aside, the Turkish way (i and İ, ı and I are pairs).
    const QLocale turkish(QLocale::Turkish);
    const QString wanted = turkish.toUpper(Caption);
    for (int i = 0; i < FStoredItems.size() && i < FInfos.size(); ++i) {
        if (turkish.toUpper(FStoredItems[i]) == wanted)
            return &FInfos[i];
    }
    return nullptr;
}

void TSmartComboBox::keyPressEvent(QKeyEvent* Event)
{
    const int key = Event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (enter && FFiltering && !currentText().isEmpty()) {
        Event->accept();
        if (OnSearch)
            OnSearch();
        return;
    }
    QComboBox::keyPressEvent(Event);
    if (FFiltering && !enter && key != Qt::Key_Escape && FListItems->rowCount() > 0 && !FList->popup()->isVisible())
        FList->complete();
}

// ---- TfrmParamSearchFrame ----------------------------------------------------------------------

TfrmParamSearchFrame::TfrmParamSearchFrame(QWidget* Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("frmParamSearchFrame"));
    resize(271, 29);
    btnParamSearch = new QToolButton(this);
    btnParamSearch->setObjectName(QStringLiteral("btnParamSearch"));
    btnParamSearch->setIcon(ResourceGlyph(QStringLiteral("PNGREHBER_16")));
    btnParamSearch->setAutoRaise(true);
    btnParamSearch->setGeometry(246, 3, 23, 22);
    Shape1 = new QFrame(this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setStyleSheet(QStringLiteral("QFrame { border: 2px solid red; background: transparent; }"));
    Shape1->setAttribute(Qt::WA_TransparentForMouseEvents);
    Shape1->hide();
    Timer1 = new QTimer(this);
    Timer1->setInterval(200);
    connect(btnParamSearch, &QToolButton::clicked, this, [this] { FindControl(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void TfrmParamSearchFrame::FindControl()
{
    const QString text = SearchCombo ? SearchCombo->currentText() : QString();
    if (text.isEmpty())
        return;
    const TParamControlInfo* info = SearchCombo->FindInfo(text);
    if (!info || !info->Control)
        return;
    if (info->TabSheet) {
        if (auto* tabs = qobject_cast<QTabWidget*>(info->TabSheet->parentWidget()->parentWidget()))
            tabs->setCurrentWidget(info->TabSheet);
    }
    QWidget* control = info->Control;
    Shape1->setParent(control->parentWidget());
    Shape1->setGeometry(control->geometry().adjusted(-2, -2, 2, 2));
    Shape1->raise();
    ShapeTag = 0;
    Timer1->start();
}

void TfrmParamSearchFrame::Timer1Timer()
{
    Shape1->setVisible(!Shape1->isVisible());
    if (++ShapeTag >= kFlashSteps) {
        Timer1->stop();
        Shape1->hide();
    }
}

TfrmParamSearchFrame* AttachParamSearchPanel(TBasisKvxForm& Form)
{
    auto* panel = qobject_cast<QWidget*>(Form.GetComponentByNameEx(QStringLiteral("pnlParamSearch")));
    if (!dynamic_cast<IKovaraParamSearch*>(&Form) || !panel)
        return nullptr;
    // The form attaches it when it becomes ready; a second call finds it.
    if (auto* placed = panel->findChild<TfrmParamSearchFrame*>(QString(), Qt::FindDirectChildrenOnly))
        return placed;
    auto frame = std::make_unique<TfrmParamSearchFrame>(panel);
    frame->setEnabled(false);
    frame->ParamForm = &Form;
    auto* combo = frame->SearchCombo = new TSmartComboBox(frame.get());
    combo->setObjectName(QStringLiteral("SearchCombo"));
    combo->setGeometry(2, 3, frame->btnParamSearch->x() - 2, 22);
    combo->lineEdit()->setPlaceholderText(TextOrDesign(kHintText, 255, "Parametre ara"));
    QList<TParamControlInfo> infos;
    // The form's fields in the order they were made.
    for (QWidget* control : Form.findChildren<QWidget*>()) {
        if (control->isHidden() || IsTabPage(control) || qobject_cast<QPushButton*>(control)
            || qobject_cast<QToolButton*>(control))
            continue;
        const QString caption = FieldCaption(control);
        if (caption.isEmpty())
            continue;
        combo->addItem(caption);
        infos.append(TParamControlInfo{control, EnclosingTabPage(control)});
    }
    combo->setCurrentIndex(-1);
    combo->InitSmartCombo(infos);
    combo->OnSearch = [f = frame.get()] { f->FindControl(); };
    QLayout* layout = panel->layout();
    if (!layout) {
        layout = new QHBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(frame.get());
    frame->setEnabled(true);
    frame->show();
    return frame.release();
}

} // namespace kvx
