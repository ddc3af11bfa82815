#include "core/sql_session_values.h"

#include "platform/exception.h"

#include <mutex>

namespace kvx {

namespace {

std::mutex& ValuesMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<const TSqlSessionValues>& InstalledValues()
{
    static std::shared_ptr<const TSqlSessionValues> v =
        std::make_shared<const TSqlSessionValues>(DefaultSqlSessionValues());
    return v;
}

template <typename F>
void FillIfEmpty(F& member, const F& fallback)
{
    if (!member)
        member = fallback;
}

} // namespace

TSqlSessionValues DefaultSqlSessionValues()
{
    TSqlSessionValues v;
    v.DataBaseType = [] { return TDataBaseType::dtMsSQL; };
    v.FormatDate = [] { return QStringLiteral("mm/dd/yyyy"); };
    v.FormatFloat = [] { return QChar(QLatin1Char('.')); };
    v.KovaraCulture = [] { return TKovaraCulture::kcTurkey; };
    v.YTLSirket = [] { return false; };
    v.KovaraPrg = [] { return TKovaraProgram::kpSarnit; };
    v.DataBaseName = [] { return QString(); };
    v.DB_UserName = [] { return QString(); };
    v.DefaultDBValues = [] { return QStringList(); };
    v.HasPrgParamObject = [] { return false; };
    v.PrgParamFindGrpVal = [](const QString&, const QString&) { return false; };
    v.PrgParamGrpStrValue = [](const QString&, const QString&) { return QString(); };
    v.FormatSettings = [] { return kvx::FormatSettings(); };
    v.QueryFirstInt = [](const QStringList&) -> int {
        throw Exception(QStringLiteral("No database query is available to this session"));
    };
    return v;
}

void SetSqlSessionValues(TSqlSessionValues values)
{
    const TSqlSessionValues d = DefaultSqlSessionValues();
    FillIfEmpty(values.DataBaseType, d.DataBaseType);
    FillIfEmpty(values.FormatDate, d.FormatDate);
    FillIfEmpty(values.FormatFloat, d.FormatFloat);
    FillIfEmpty(values.KovaraCulture, d.KovaraCulture);
    FillIfEmpty(values.YTLSirket, d.YTLSirket);
    FillIfEmpty(values.KovaraPrg, d.KovaraPrg);
    FillIfEmpty(values.DataBaseName, d.DataBaseName);
    FillIfEmpty(values.DB_UserName, d.DB_UserName);
    FillIfEmpty(values.DefaultDBValues, d.DefaultDBValues);
    FillIfEmpty(values.HasPrgParamObject, d.HasPrgParamObject);
    FillIfEmpty(values.PrgParamFindGrpVal, d.PrgParamFindGrpVal);
    FillIfEmpty(values.PrgParamGrpStrValue, d.PrgParamGrpStrValue);
    FillIfEmpty(values.FormatSettings, d.FormatSettings);
    FillIfEmpty(values.QueryFirstInt, d.QueryFirstInt);
    auto installed = std::make_shared<const TSqlSessionValues>(std::move(values));
    std::lock_guard lock(ValuesMutex());
    InstalledValues() = std::move(installed);
}

void ResetSqlSessionValues()
{
    SetSqlSessionValues(TSqlSessionValues());
}

std::shared_ptr<const TSqlSessionValues> CurrentSqlSessionValues()
{
    std::lock_guard lock(ValuesMutex());
    return InstalledValues();
}

} // namespace kvx
