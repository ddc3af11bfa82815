#include "core/report_list.h"

#include "platform/exception.h"

#include <QTextStream>

namespace kvx {

namespace {
const QString kRoot = QStringLiteral("RaporListesi");
const QString kRaporlar = QStringLiteral("Raporlar");
const QString kRapor = QStringLiteral("Rapor");
} // namespace

std::uint8_t TRaporType::Tip() const { return static_cast<std::uint8_t>(FNode.attribute(QStringLiteral("Tip")).toUInt()); }
std::int32_t TRaporType::Modul() const { return FNode.attribute(QStringLiteral("Modul")).toInt(); }
void TRaporType::SetTip(std::uint8_t Value) { FNode.setAttribute(QStringLiteral("Tip"), QString::number(Value)); }
void TRaporType::SetModul(std::int32_t Value) { FNode.setAttribute(QStringLiteral("Modul"), QString::number(Value)); }

int TRaporlarType::Count() const
{
    int n = 0;
    for (QDomElement e = FNode.firstChildElement(kRapor); !e.isNull(); e = e.nextSiblingElement(kRapor))
        ++n;
    return n;
}

QDomElement TRaporlarType::Item(int Index) const
{
    int n = 0;
    for (QDomElement e = FNode.firstChildElement(kRapor); !e.isNull(); e = e.nextSiblingElement(kRapor), ++n) {
        if (n == Index)
            return e;
    }
    throw Exception(QStringLiteral("List index out of bounds (%1)").arg(Index));
}

TRaporType TRaporlarType::Rapor(int Index) const { return TRaporType(Item(Index)); }

TRaporType TRaporlarType::Add()
{
    QDomElement e = FNode.ownerDocument().createElement(kRapor);
    FNode.appendChild(e);
    return TRaporType(e);
}

TRaporType TRaporlarType::Insert(int Index)
{
    const int count = Count();
    if (Index < 0 || Index > count)
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(Index));
    if (Index == count)
        return Add();
    QDomElement e = FNode.ownerDocument().createElement(kRapor);
    FNode.insertBefore(e, Item(Index));
    return TRaporType(e);
}

TRaporlarType TRaporListesiType::Raporlar()
{
    QDomElement e = FNode.firstChildElement(kRaporlar);
    if (e.isNull()) {
        e = FNode.ownerDocument().createElement(kRaporlar);
        FNode.appendChild(e);
    }
    return TRaporlarType(e);
}

TReportList::TReportList() { ClearReportList(); }

void TReportList::ClearReportList()
{
    QDomDocument doc;
    doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\"")));
    doc.appendChild(doc.createElement(kRoot));
    FDoc = doc;
}

QString TReportList::XMLData() const
{
    QString text;
    QTextStream out(&text);
    FDoc.documentElement().save(out, -1);
    return text;
}

void TReportList::SetXMLData(const QString& Value)
{
    QDomDocument doc;
    QString error;
    int line = 0, column = 0;
    if (!doc.setContent(Value, &error, &line, &column))
        throw Exception(QStringLiteral("%1 (line %2, column %3)").arg(error).arg(line).arg(column));
    if (doc.documentElement().tagName() != kRoot)
        throw Exception(QStringLiteral("The report list's root element is not %1").arg(kRoot));
    FDoc = doc;
}

TRaporlarType TReportList::Items() { return TRaporListesiType(FDoc.documentElement()).Raporlar(); }

} // namespace kvx
