// The report list as XML: its empty form, the five attributes of a report,
// a round trip through the text keeping order, and malformed text refused.
#include "core/report_list.h"

#include "platform/exception.h"

#include <gtest/gtest.h>

using namespace kvx;

namespace {
// The record returned by Add() is a handle into the list's document, so the setters change the XML
// directly and nothing is stored back. The cast keeps only the low eight bits of tip: 255 fits,
// 256 would become 0.
void AddReport(TReportList& list, int tip, int modul, const QString& grup, const QString& baslik, const QString& dosya)
{
    TRaporType r = list.Items().Add();
    r.SetTip(static_cast<std::uint8_t>(tip));
    r.SetModul(modul);
    r.SetGrup(grup);
    r.SetBaslik(baslik);
    r.SetDosyaAdi(dosya);
}
} // namespace

TEST(ReportListXml, NewListIsAnEmptyRoot)
{
    TReportList list;
    // XMLData() must be read before Items() is first called, because that call creates the
    // Raporlar element seen in the last check.
    EXPECT_EQ(list.XMLData(), QStringLiteral("<RaporListesi/>"));
    EXPECT_EQ(list.Items().Count(), 0);
    EXPECT_EQ(list.XMLData(), QStringLiteral("<RaporListesi><Raporlar/></RaporListesi>"));
}

TEST(ReportListXml, ReportsRoundTripInOrderThroughTheText)
{
    TReportList list;
    AddReport(list, 1, 3, QStringLiteral("Stok"), QStringLiteral("Stok Durum"), QStringLiteral("stok.vts"));
    AddReport(list, 2, 5, QStringLiteral("Cari & <Özel>"), QStringLiteral("\"Bakiye\""), QStringLiteral("cari.vts"));
    // Inserting at 0 moves the two added reports to indexes 1 and 2, the order checked in the copy
    // below.
    TRaporType first = list.Items().Insert(0);
    first.SetTip(255);
    first.SetModul(-1);
    // The blank after Rapor keeps the enclosing Raporlar element out of the count.
    EXPECT_EQ(list.XMLData().count(QStringLiteral("<Rapor ")), 3);

    TReportList copy;
    copy.SetXMLData(list.XMLData());
    ASSERT_EQ(copy.Items().Count(), 3);
    EXPECT_EQ(copy.Items()[0].Tip(), 255);
    EXPECT_EQ(copy.Items()[0].Modul(), -1);
    EXPECT_EQ(copy.Items()[1].Baslik(), QStringLiteral("Stok Durum"));
    const TRaporType second = copy.Items()[2];
    EXPECT_EQ(second.Tip(), 2);
    EXPECT_EQ(second.Modul(), 5);
    EXPECT_EQ(second.Grup(), QStringLiteral("Cari & <Özel>"));
    EXPECT_EQ(second.Baslik(), QStringLiteral("\"Bakiye\""));
    EXPECT_EQ(second.DosyaAdi(), QStringLiteral("cari.vts"));
    EXPECT_EQ(copy.XMLData(), list.XMLData());
    EXPECT_THROW(copy.Items().Rapor(3), kvx::Exception);

    copy.ClearReportList();
    EXPECT_EQ(copy.XMLData(), QStringLiteral("<RaporListesi/>"));
}

TEST(ReportListXml, TextThatIsNotAReportListKeepsTheDocument)
{
    TReportList list;
    AddReport(list, 1, 3, QStringLiteral("G"), QStringLiteral("B"), QStringLiteral("D"));
    const QString before = list.XMLData();
    // An unclosed element, plain text, and well-formed XML under another root.
    for (const char* bad : {"<RaporListesi><Raporlar>", "not xml", "<Other/>"})
        EXPECT_THROW(list.SetXMLData(QString::fromLatin1(bad)), kvx::Exception) << bad;
    EXPECT_EQ(list.XMLData(), before);
}
