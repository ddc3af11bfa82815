// The dataset base: option markers, value conversion of dates and times, and
// the blob buffers with their stream.
#include "database/xquery.h"

#include <gtest/gtest.h>

using namespace kvx;

namespace {

TEST(DataSetBase, OptionMarkersLiveInTheSqlText)
{
    TXQuery q;
    q.SetSQLText(QStringLiteral("SELECT * FROM T"));
    q.SetOptions(TXQOption::xqoSelectedFields, true);
    q.SetOptions(TXQOption::xqoSelectedFields, true);
    EXPECT_EQ(q.SQL(), (QStringList{QStringLiteral("SELECT * FROM T"), QStringLiteral("--XQueryOptionSelectedFields")}));
    EXPECT_TRUE(q.GetOptions(TXQOption::xqoSelectedFields));
    EXPECT_FALSE(q.GetOptions(TXQOption::xqoNoDovizConvert));
    q.SetOptions(TXQOption::xqoSelectedFields, false);
    EXPECT_EQ(q.SQL(), QStringList{QStringLiteral("SELECT * FROM T")});
    EXPECT_FALSE(q.GetOptions(TXQOption::xqoNone));
}

TEST(DataSetBase, OwnerDecidesLoggingAndDeleteQuestion)
{
    TXQuery alone;
    EXPECT_FALSE(alone.Log());
    EXPECT_FALSE(alone.DeleteWarning());
    EXPECT_TRUE(alone.StandAlone());
    alone.Delete();   // asks nothing
    QObject owner;
    TXQuery owned(&owner);
    EXPECT_TRUE(owned.Log());
    EXPECT_TRUE(owned.DeleteWarning());
    EXPECT_FALSE(owned.StandAlone());
    EXPECT_FALSE(owned.Active());
}

TEST(DataSetBase, DatesAndTimesKeepTheRecordEncoding)
{
    // Day 0 and a plain 30 December 1899 read as "no date"; it writes back as zero.
    EXPECT_EQ(NormalizeDateTimeValue(ftDate, 0.0), TDateTime::NoDate);
    EXPECT_EQ(NormalizeDateTimeValue(ftDateTime, 0.0), TDateTime::NoDate);
    EXPECT_EQ(NormalizeDateTimeValue(ftDateTime, TDateTime::NoDate), TDateTime::NoDate);
    EXPECT_EQ(NormalizeDateTimeValue(ftTime, 0.0), TDateTime::NoDate);
    // A date loses its time; a time its milliseconds.
    EXPECT_EQ(NormalizeDateTimeValue(ftDate, 45000.75), 45000.0);
    const double t = (10 * 3600 + 20 * 60 + 30.450) / 86400.0;
    EXPECT_DOUBLE_EQ(NormalizeDateTimeValue(ftTime, t), (10 * 3600 + 20 * 60 + 30) / 86400.0);
    EXPECT_NEAR(NormalizeDateTimeValue(ftDateTime, 45000.0 + t), 45000.0 + t, 1e-9);
    // Before 1899 the time still counts forward from the day's start.
    EXPECT_DOUBLE_EQ(NormalizeDateTimeValue(ftDateTime, -1.25), -1.25);
    EXPECT_EQ(ConvertToFieldValue(ftDate, QVariant(QDate(1900, 1, 1))).toDouble(), 2.0);
    EXPECT_FALSE(ConvertToFieldValue(ftInteger, QVariant()).isValid());
}

TEST(DataSetBase, BlobBuffers)
{
    TBlobBufMng m;
    QByteArray& b = m.DataBySize(3, 10);
    EXPECT_EQ(b.size(), 10);
    EXPECT_EQ(m.GetData(3).size(), 10);   // an existing buffer keeps its size
    m.SetValue(3, QByteArray("abc"));
    EXPECT_EQ(m.Value(3), QByteArray("abc"));
    m.ClearData();
    EXPECT_EQ(m.Value(3), QByteArray());
    EXPECT_EQ(m.BufferCount(), 1);
    m.Clear();
    EXPECT_EQ(m.BufferCount(), 0);
}

// A dataset with one blob field and nothing else, for the stream.
class BlobSet : public TXKvxSet {
public:
    BlobSet() { Blob = AddField(QStringLiteral("B"), ftBlob, 0); }
    void ReleaseConnection() override {}
    int MoveBy(int) override { return 0; }
    QVariant GetFieldData(const TXField& f) const override { return BlobMng().Value(f.Index()); }
    void SetFieldData(TXField&, const QVariant&) override {}
    void SetFieldFlagValue(int, bool v) override { Edited = v; }
    void OpenCursor() override {}
    void CloseCursor() override {}
    TXField* Blob;
    bool Edited = false;
};

TEST(DataSetBase, BlobStream)
{
    BlobSet set;
    auto w = set.CreateBlobStream(set.Blob, TBlobStreamMode::bmWrite);
    EXPECT_TRUE(set.Edited);
    EXPECT_EQ(w->Write("first value", 11), 11);
    EXPECT_EQ(w->Write("second", 6), 6);     // replaces the whole value
    EXPECT_EQ(w->Write("x", 0), 0);          // keeps it
    auto r = set.CreateBlobStream(set.Blob, TBlobStreamMode::bmRead);
    EXPECT_EQ(r->Seek(0, TSeekOrigin::soEnd), 6);
    r->Seek(2, TSeekOrigin::soBeginning);
    char buf[10] = {};
    EXPECT_EQ(r->Read(buf, 10), 4);
    EXPECT_EQ(QByteArray(buf, 4), QByteArray("cond"));
    EXPECT_EQ(r->Read(buf, 10), 0);
}

} // namespace
