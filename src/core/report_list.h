#pragma once
// The session's list of reports as an XML document, so that the list can be
// handed over as text. The session creates one empty list when it prepares
// its report list and keeps it as its internal object "TREPORTLIST"
// (TBasisClass::ReportList); the reporting layer reads and fills it.
//
//   <RaporListesi><Raporlar><Rapor Tip=".." Modul=".." Grup=".." Baslik=".."
//   DosyaAdi=".."/>...</Raporlar></RaporListesi>
// The element classes are thin views over the document's nodes: they stay
// valid as long as the list that made them keeps the same document.
#include "core/internal_objects.h"

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QUuid>

#include <cstdint>

namespace kvx {

// Interface identifiers the element bindings are known by.
inline const QUuid IID_IRaporListesiType{QStringLiteral("{F46AF1EF-5888-4767-AF70-217C2D160DF9}")};
inline const QUuid IID_IRaporlarType{QStringLiteral("{68ED4699-ECAA-4221-8A3B-6E2D7499F092}")};
inline const QUuid IID_IRaporType{QStringLiteral("{B065B9A5-3720-439F-8587-DE873FF1A553}")};

// One "Rapor" element and its five attributes.
class TRaporType {
public:
    explicit TRaporType(QDomElement Node) : FNode(std::move(Node)) {}
    std::uint8_t Tip() const;
    std::int32_t Modul() const;
    QString Grup() const { return FNode.attribute(QStringLiteral("Grup")); }
    QString Baslik() const { return FNode.attribute(QStringLiteral("Baslik")); }
    QString DosyaAdi() const { return FNode.attribute(QStringLiteral("DosyaAdi")); }
    void SetTip(std::uint8_t Value);
    void SetModul(std::int32_t Value);
    void SetGrup(const QString& Value) { FNode.setAttribute(QStringLiteral("Grup"), Value); }
    void SetBaslik(const QString& Value) { FNode.setAttribute(QStringLiteral("Baslik"), Value); }
    void SetDosyaAdi(const QString& Value) { FNode.setAttribute(QStringLiteral("DosyaAdi"), Value); }

private:
    QDomElement FNode;
};

// The "Raporlar" collection.
class TRaporlarType {
public:
    explicit TRaporlarType(QDomElement Node) : FNode(std::move(Node)) {}
    int Count() const;
    // Item Index (0-based); raises for an index outside the collection.
    TRaporType Rapor(int Index) const;
    TRaporType operator[](int Index) const { return Rapor(Index); }
    TRaporType Add();
    // A new item at Index (0 .. Count); raises for an index outside that range.
    TRaporType Insert(int Index);

private:
    QDomElement Item(int Index) const;
    QDomElement FNode;
};

// The root "RaporListesi".
class TRaporListesiType {
public:
    explicit TRaporListesiType(QDomElement Node) : FNode(std::move(Node)) {}
    // The "Raporlar" child, created when missing.
    TRaporlarType Raporlar();

private:
    QDomElement FNode;
};

class TReportList : public TInternalObject {
public:
    TReportList();
    // A new empty document: version 1.0, root "RaporListesi".
    void ClearReportList();
    // The XML text of the root element.
    QString XMLData() const;
    // Parses the text as a new document. Text that is not well-formed XML,
    // or whose root is not "RaporListesi", raises and keeps the current document.
    void SetXMLData(const QString& Value);
    TRaporlarType Items();

private:
    QDomDocument FDoc;
};

} // namespace kvx
