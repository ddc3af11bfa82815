#include "platform/tdatetime.h"
#include "platform/exception.h"

#include "common/thrown_message.h"

#include <gtest/gtest.h>

using kvx::TDateTime;

TEST(TDateTime, EncodesDaysFromTheFamilyEpoch)
{
    EXPECT_EQ(TDateTime::FromDate(QDate(1899, 12, 30)).Value(), 0.0);
    EXPECT_EQ(TDateTime::FromDate(QDate(1900, 1, 1)).Value(), TDateTime::EmptyDate);
    EXPECT_EQ(TDateTime::FromDate(QDate(1, 1, 1)).Value() - 1, TDateTime::NoDate);
    const TDateTime noon = TDateTime::FromDateTime(QDateTime(QDate(2024, 2, 29), QTime(12, 0)));
    EXPECT_DOUBLE_EQ(noon.Value(), 45351.5);
    EXPECT_EQ(noon.ToDateTime(), QDateTime(QDate(2024, 2, 29), QTime(12, 0)));
    // Before the epoch the time of day keeps counting forward from the day's start.
    const TDateTime before = TDateTime::FromDateTime(QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    EXPECT_DOUBLE_EQ(before.Value(), -1.25);
    EXPECT_EQ(before.ToDateTime(), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    // The wall clock keeps the fields whatever the zone: no shift in a gap.
    EXPECT_EQ(noon.ToWallClock(), QDateTime(QDate(2024, 2, 29), QTime(12, 0), Qt::UTC));
    EXPECT_EQ(before.ToWallClock().time(), QTime(6, 0));
}

namespace {
KVX_DECLARE_EXCEPTION(ETestFailure, kvx::Exception)
}

TEST(Exception, KeepsClassNameAndMessageThroughRaise)
{
    const ETestFailure e(QStringLiteral("Hatalı değer"), 7);
    const auto caught = kvxtest::Raised<ETestFailure>([&] {
        const kvx::Exception& base = e;
        base.Raise();
    });
    EXPECT_EQ(caught->ClassName(), "ETestFailure");
    EXPECT_EQ(caught->Message(), QStringLiteral("Hatalı değer"));
    EXPECT_EQ(caught->HelpContext(), 7);
    EXPECT_STREQ(caught->what(), "Hatalı değer");
}
