// The default parameter sets' facts, read from the calling thread's session
// and company database.
#include "services/scheduler_task_defaults.h"

#include "core/basis_class.h"
#include "core/message_texts.h"
#include "core/routine_helpers.h"
#include "core/sql_dialect.h"
#include "core/thread_contexts.h"
#include "database/main_business_area_session.h"
#include "database/routine_data_access.h"
#include "database/sql_text_analysis.h"
#include "database/xquery.h"
#include "platform/exception.h"

namespace kvx {

namespace {

const QString kTask = QStringLiteral("the default parameters of a scheduled task");

TG_VClass& BusinessArea()
{
    TG_VClass* session = CurrentGVClass();
    if (!session)
        throw Exception(QStringLiteral("Making %1 needs the business-area session on this thread").arg(kTask));
    return *session;
}

// The first field of the first row of Statement as text; empty without a row.
QString FirstValue(const QString& Statement)
{
    TXQuery query;
    if (!query.RecSQL(Statement))
        return QString();
    return query.Field(0)->AsString();
}

class TSessionSource final : public ITaskDefaultsSource {
public:
    QString Text(TKovaraModul Module, int Number) override { return GetMessageText(Number, ModulNumber(Module)); }

    bool HasOtherPlants() override
    {
        const QString count = FirstValue(QStringLiteral("SELECT COUNT(DISTINCT FABRIKA_KODU) FROM URMSUBEDEPO ")
                                         + NoLockHint() + QStringLiteral(" WHERE FABRIKA_KODU <> ")
                                         + SQLQuotedStr(QStringLiteral("00000")));
        return count.toLongLong() > 0;
    }
    bool FlexibleStructure() override { return BusinessArea().EsnekYapVarMi(); }
    bool HeadOffice() override { return BusinessArea().MerkezMi(); }
    int BranchCount() override { return BusinessArea().Sube_Sayisi(); }
    bool ProjectsOn() override { return RequireSession(kTask).Proje_Uygulamasi() == u'E'; }
    bool ParentWorkOrders() override
    {
        return FirstValue(QStringLiteral("SELECT USTISEMRIKULLANIMI FROM URMPAR")) == u"E";
    }
    QChar StockCostMethod() override
    {
        QString value;
        const TG_VClass* area = CurrentGVClass();
        TXQuery* stock = GetCachedPrmQuery(TKvxModulPrm::PRM_STOK, nullptr, false, area ? area->Kovara_Sube() : -1);
        if (stock && !stock->Eof())
            value = stock->FieldByName(QStringLiteral("C_YEDEK3"))->AsString();
        return value.isEmpty() ? QChar(u'A') : value.at(0);
    }
    int FiscalYear() override { return RequireSession(kTask).SirketYili(); }
    bool HasProgramParam(const QString& Group, const QString& Key) override { return HasCustomPrgParam(Group, Key); }
    QString BranchCondition() override { return RequireSession(kTask).WhereXValue(); }
    TDateTime Now() override { return TDateTime::Now(); }
};

} // namespace

std::unique_ptr<ITaskDefaultsSource> SessionTaskDefaultsSource() { return std::make_unique<TSessionSource>(); }

} // namespace kvx
