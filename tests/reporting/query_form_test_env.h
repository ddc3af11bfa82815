#pragma once
// A report query screen for tests: its criteria table, lists, popup menu and
// screen numbers are plain members a test fills and reads back.
#include "forms/basis_kvx_form.h"
#include "forms/form_components.h"
#include "platform/exception.h"
#include "reporting/datamodule/report_draft_runner.h"
#include "reporting/drafts/rapor_taslak_engine.h"

#include <QMap>
#include <QPair>

#include <memory>

namespace kvx::test {

class TTestQueryScreen : public TBasisKvxForm, public IReportQueryForm {
public:
    TTestQueryScreen() : TBasisKvxForm(nullptr, 3, 7) {}

    QVariant CriteriaCell(int Row, int Property) override { return Cells.value({Row, Property}); }
    void SetCriteriaCell(int Row, int Property, const QVariant& Value) override
    {
        if (!WriteFailure.isEmpty())
            throw Exception(WriteFailure);
        Cells[{Row, Property}] = Value;
    }
    QList<TQueryCriteriaEntry> CriteriaList() override { return Criteria; }
    void SetCriteriaList(const QList<TQueryCriteriaEntry>& List) override { Criteria = List; }
    QStringList SortList() override { return Sort; }
    void SetSortList(const QStringList& List) override { Sort = List; }
    int CriteriaMenuItemCount() override { return static_cast<int>(MenuCaptions.size()); }
    QString CriteriaMenuItemCaption(int Index) override { return MenuCaptions.at(Index); }
    int CurrentScreenNo() override { return CurrentScreen; }
    int RequestedScreenNo() override { return RequestedScreen; }
    int RaporTaslakId() override { return TaslakId; }
    void SetRaporTaslakId(int Id) override { TaslakId = Id; }
    reporting::TRaporTaslakBilgi* RaporTaslakBilgi() override { return Draft.get(); }
    void SetRaporTaslakBilgi(std::unique_ptr<reporting::TRaporTaslakBilgi> Value) override
    {
        DraftsKept << (Value ? Value->RapForDataSirano : 0);
        Draft = std::move(Value);
    }
    IKovaraDataBridgePtr DataBridge() override { return Bridge(); }
    QObject* FindComponent(const QString& Name) override { return FindOwnedComponent(this, Name); }
    QObject* RunButton() override { return nullptr; }
    TBasisKvxForm* ReportForm() override { return nullptr; }

    QMap<QPair<int, int>, QVariant> Cells;
    QList<TQueryCriteriaEntry> Criteria;
    QStringList Sort;
    QStringList MenuCaptions;
    int CurrentScreen = 1;
    int RequestedScreen = 1;
    int TaslakId = 0;
    std::unique_ptr<reporting::TRaporTaslakBilgi> Draft;
    // The draft numbers the form was given as its draft record, 0 when cleared.
    QList<int> DraftsKept;
    // When set, writing a cell fails with this text.
    QString WriteFailure;
};

} // namespace kvx::test
