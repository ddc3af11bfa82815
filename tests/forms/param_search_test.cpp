// The parameter search panel: its Turkish letter folding, the filtered list
// and bringing the chosen field into view.
#include "forms/param_search.h"

#include "form_test_env.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest/QTest>

namespace kvx::test {
namespace {

using ParamSearch = FormSession;

TEST_F(ParamSearch, DottedAndDotlessIFoldButOtherTurkishLettersStay)
{
    const QStringList stored{QStringLiteral("İrsaliye Tipi"), QStringLiteral("Şube Kodu"), QStringLiteral("Sıra No"),
                             QStringLiteral("Fatura Dili")};
    struct TCase {
        const char* Typed;
        QStringList Found;
    };
    // Both sides are folded, then upper-cased the Turkish way (i to İ).
    const TCase cases[] = {
        {"I", {"İrsaliye Tipi"}},
        {"İrs", {"İrsaliye Tipi"}},
        {"sira", {"Sıra No"}},
        {"dili", {"Fatura Dili"}},
        {"S", {"İrsaliye Tipi", "Sıra No"}},
        {"şube", {"Şube Kodu"}},
        {"sube", {}},
        {"", stored},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        EXPECT_EQ(FilterParamCaptions(stored, QString::fromUtf8(c.Typed)), c.Found);
    }
}


// A parameter screen with two tab pages.
class TParameterForm : public TBasisKvxForm, public IKovaraParamSearch {
public:
    TParameterForm() : TBasisKvxForm(nullptr, 3, 7)
    {
        auto* layout = new QVBoxLayout(this);
        Panel = new QWidget(this);
        // The form does not hand its panel to the search code, so this object name is what
        // identifies it.
        Panel->setObjectName(QStringLiteral("pnlParamSearch"));
        Panel->setFixedHeight(29);
        layout->addWidget(Panel);
        Tabs = new QTabWidget(this);
        layout->addWidget(Tabs);
        // The pages are created without a parent because addTab takes ownership of them.
        auto* general = new QWidget;
        auto* invoice = new QWidget;
        Tabs->addTab(general, QStringLiteral("Genel"));
        Tabs->addTab(invoice, QStringLiteral("Fatura"));
        auto* g = new QVBoxLayout(general);
        g->addWidget(new QLabel(QStringLiteral("Şube Kodu"), general));
        g->addWidget(new QPushButton(QStringLiteral("Sıra Ver"), general));
        auto* hidden = new QCheckBox(QStringLiteral("Gizli Alan"), general);
        // Hidden explicitly, so that showing the form later does not make it visible along with
        // its siblings.
        hidden->hide();
        g->addWidget(hidden);
        auto* f = new QVBoxLayout(invoice);
        // This field lies on the page that is not in front, so it is not on screen when the list
        // is built, yet its caption is expected there.
        Irsaliye = new QCheckBox(QStringLiteral("İrsaliye Basılsın"), invoice);
        f->addWidget(Irsaliye);
        f->addWidget(new QLineEdit(invoice));
        resize(400, 300);
    }
    QWidget* Panel;
    QTabWidget* Tabs;
    QCheckBox* Irsaliye;
};

TEST_F(ParamSearch, TheChosenFieldIsBroughtIntoViewAndFlashedThreeTimes)
{
    std::unique_ptr<TParameterForm> form(TBasisKvxForm::CreateForm<TParameterForm>());
    form->show();
    TfrmParamSearchFrame* frame = AttachParamSearchPanel(*form);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->parentWidget(), form->Panel);
    EXPECT_TRUE(frame->isEnabled());
    TSmartComboBox* combo = frame->SearchCombo;
    QStringList stored = combo->StoredItems();
    // Sorting keeps the comparison independent of the order in which the fields were collected.
    stored.sort();
    EXPECT_EQ(stored, (QStringList{"İrsaliye Basılsın", "Şube Kodu"}))
        << "visible fields with a caption; buttons and hidden fields left out";
    EXPECT_EQ(combo->lineEdit()->placeholderText(), QStringLiteral("T255/7296"));

    combo->setFocus();
    // Plain letters from the middle of "İrsaliye" are enough to leave one entry, so the match is
    // not tied to the start of the caption.
    QTest::keyClicks(combo, "rsal");
    EXPECT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("İrsaliye Basılsın"));

    // The full caption in Turkish capitals differs from the stored one in case alone, with i as İ
    // and ı as I, and Return must still find the field.
    combo->lineEdit()->setText(QStringLiteral("İRSALİYE BASILSIN"));
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(form->Tabs->currentIndex(), 1) << "the field's page comes to front";
    // Geometry is relative to the parent, so the outline must share the field's parent before the
    // two rectangles can be compared. It extends two pixels beyond the field on each side.
    EXPECT_EQ(frame->Shape1->parentWidget(), form->Irsaliye->parentWidget());
    EXPECT_EQ(frame->Shape1->geometry(), form->Irsaliye->geometry().adjusted(-2, -2, 2, 2));
    ASSERT_TRUE(frame->Timer1->isActive());
    // The ticks are called directly instead of waiting for the timer. Four of the six are used up
    // here, so without a restart by FindControl only two would remain for the loop below.
    for (int i = 0; i < 4; ++i)
        frame->Timer1Timer();
    frame->FindControl();
    EXPECT_EQ(frame->ShapeTag, 0) << "searching again starts the flashes over";
    QList<bool> shown;
    // The tick handler itself has to stop the timer, otherwise this loop would not end. Six ticks
    // make three pairs of shown and hidden, and the last one leaves the outline hidden.
    while (frame->Timer1->isActive()) {
        frame->Timer1Timer();
        shown << frame->Shape1->isVisible();
    }
    EXPECT_EQ(shown, (QList<bool>{true, false, true, false, true, false}));
}

TEST_F(ParamSearch, AReadyFormHasItsSearchBoxOnceOnly)
{
    std::unique_ptr<TParameterForm> form(TBasisKvxForm::CreateForm<TParameterForm>());
    form->show();
    // The form becomes ready through the event loop, so the test has to wait while events are
    // processed. Nothing here has called AttachParamSearchPanel yet, and the later call must
    // return the box already placed.
    QTRY_VERIFY(form->KvxFormIsReady());
    const auto placed = form->Panel->findChildren<TfrmParamSearchFrame*>();
    ASSERT_EQ(placed.size(), 1) << "the form places the box when it becomes ready";
    EXPECT_EQ(AttachParamSearchPanel(*form), placed.first());
    EXPECT_EQ(form->Panel->findChildren<TfrmParamSearchFrame*>().size(), 1);
}

TEST_F(ParamSearch, OnlyFormsOfferingTheSearchWithThePanelGetIt)
{
    // Each of the two forms lacks one condition: this one has the named panel but not the
    // interface, the other has the interface but no panel.
    class TPlainForm : public TBasisKvxForm {
    public:
        TPlainForm() : TBasisKvxForm(nullptr, 3, 7)
        {
            auto* panel = new QWidget(this);
            panel->setObjectName(QStringLiteral("pnlParamSearch"));
        }
    };
    class TNoPanelForm : public TBasisKvxForm, public IKovaraParamSearch {
    public:
        TNoPanelForm() : TBasisKvxForm(nullptr, 3, 7) {}
    };
    std::unique_ptr<TPlainForm> plain(TBasisKvxForm::CreateForm<TPlainForm>());
    std::unique_ptr<TNoPanelForm> noPanel(TBasisKvxForm::CreateForm<TNoPanelForm>());
    EXPECT_EQ(AttachParamSearchPanel(*plain), nullptr);
    EXPECT_EQ(AttachParamSearchPanel(*noPanel), nullptr);
}

} // namespace
} // namespace kvx::test
