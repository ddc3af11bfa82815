// Containers that pass their enabled state to every child, the status bar,
// and a record as JSON.
#include "controls/control_interposers.h"
#include "controls/kvx_status_bar.h"

#include "automation/automation_test_env.h"

#include <QLabel>
#include <QLineEdit>

using namespace kvx;

namespace {

template <class TContainer>
void ExpectChildrenFollow()
{
    TContainer box;
    auto* a = new QLineEdit(&box);
    auto* b = new QLineEdit(&box);
    auto* grandChild = new QLabel(b);
    a->setEnabled(false); // disabled on its own before
    box.setEnabled(false);
    EXPECT_FALSE(a->isEnabled() || b->isEnabled() || grandChild->isEnabled());
    box.setEnabled(true);
    EXPECT_TRUE(a->isEnabled() && b->isEnabled() && grandChild->isEnabled());
}

TEST(ControlInterposers, ContainersSetEveryDirectChildToTheirOwnState)
{
    ExpectChildrenFollow<TGroupBox>();
    ExpectChildrenFollow<TPanel>();
    // A plain Qt container keeps the child that was disabled on its own.
    QWidget plain;
    auto* c = new QLineEdit(&plain);
    c->setEnabled(false);
    plain.setEnabled(false);
    plain.setEnabled(true);
    EXPECT_FALSE(c->isEnabled());
}

TEST(KvxStatusBar, EachFlipTogglesTheMarkAndTheLayout)
{
    TKvxStatusBar bar;
    EXPECT_FALSE(bar.isFlipped());
    bar.FlipChildren(true);
    EXPECT_TRUE(bar.isFlipped());
    EXPECT_EQ(bar.layoutDirection(), Qt::RightToLeft);
    bar.FlipChildren(false);
    EXPECT_FALSE(bar.isFlipped());
    EXPECT_EQ(bar.layoutDirection(), Qt::LeftToRight);
    SetStatusBarSimpleText(&bar, QStringLiteral("Hazır"));
    EXPECT_EQ(bar.currentMessage(), QStringLiteral("Hazır"));
}

class DatasetJson : public test::AutomationTest {};

TEST_F(DatasetJson, FieldsAreWrittenByTheirTypeAndEmptyDatesLeftOut)
{
    Exec(QStringLiteral("CREATE TABLE JSONTEST (KOD VARCHAR(10), ADET INT, KISA SMALLINT, ORAN FLOAT, AKTIF BIT, "
                        "TARIH DATETIME, BOSTARIH DATETIME, BUYUK BIGINT)"));
    Exec(QStringLiteral("INSERT INTO JSONTEST VALUES ('C1', 12, 3, 1.5, 1, '2024-03-15 00:00:00', NULL, 123456789012)"));
    TXQuery q;
    ASSERT_TRUE(q.RecSQL(QStringLiteral("SELECT * FROM JSONTEST"), QString(), QString()));
    TJsonValue json;
    DatasetFieldsToJson(q, nullptr, json);
    const TJsonValue* tarih = json.Find(QStringLiteral("TARIH"));
    ASSERT_NE(tarih, nullptr);
    EXPECT_EQ(tarih->ToString(), DateTimeToStr(q.FieldByName(QStringLiteral("TARIH"))->AsDateTime()));
    EXPECT_EQ(json.Find(QStringLiteral("BOSTARIH")), nullptr);
    // A type without a rule of its own (here a 64-bit integer) goes as its text.
    ASSERT_EQ(q.FieldByName(QStringLiteral("BUYUK"))->DataType(), ftLargeint);
    EXPECT_EQ(json.Find(QStringLiteral("BUYUK"))->ToString(), QStringLiteral("123456789012"));
    const QString text = DatasetFieldsToJsonText(q);
    EXPECT_TRUE(text.startsWith(QStringLiteral("{\"KOD\":\"C1\",\"ADET\":12,\"KISA\":3,\"ORAN\":1.5,\"AKTIF\":true,")))
        << text.toStdString();

    // Only the fields asked for that the dataset has.
    TXQuery other;
    ASSERT_TRUE(other.RecSQL(QStringLiteral("SELECT ADET, 1 AS YOK FROM JSONTEST"), QString(), QString()));
    const QList<TXField*> asked{other.FieldByName(QStringLiteral("ADET")), other.FieldByName(QStringLiteral("YOK"))};
    DatasetFieldsToJson(q, &asked, json);
    EXPECT_EQ(ToJsonText(json, TJsonEscaping::On), QStringLiteral("{\"ADET\":12}"));
}

} // namespace
