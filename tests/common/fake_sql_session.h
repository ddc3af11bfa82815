#pragma once
// A session for SQL-text tests: plain fields that the installed getters read,
// so a test changes a field and the helpers see it. Puts the default session
// values back when it goes.
#include "core/sql_session_values.h"
#include "platform/exception.h"

#include <QMap>
#include <QPair>

namespace kvx::test {

struct FakeSqlSession {
    TDataBaseType DataBaseType = TDataBaseType::dtMsSQL;
    QString FormatDate = QStringLiteral("mm/dd/yyyy");
    QChar FormatFloat = QLatin1Char('.');
    TKovaraCulture KovaraCulture = TKovaraCulture::kcTurkey;
    bool YTLSirket = false;
    TKovaraProgram KovaraPrg = TKovaraProgram::kpSarnit;
    QString DataBaseName;
    QString DB_UserName;
    QStringList DefaultDBValues;
    bool HasPrgParamObject = false;
    QMap<QPair<QString, QString>, QString> PrgParams;
    TSqlFormatSettings Format;
    std::function<int(const QStringList&)> QueryFirstInt;

    // Separators of a Turkish desktop.
    static TSqlFormatSettings TurkishFormat()
    {
        TSqlFormatSettings f;
        f.DecimalSeparator = u',';
        f.ThousandSeparator = u'.';
        f.DateSeparator = u'.';
        f.TimeSeparator = u':';
        return f;
    }

    FakeSqlSession()
    {
        TSqlSessionValues v;
        v.DataBaseType = [this] { return DataBaseType; };
        v.FormatDate = [this] { return FormatDate; };
        v.FormatFloat = [this] { return FormatFloat; };
        v.KovaraCulture = [this] { return KovaraCulture; };
        v.YTLSirket = [this] { return YTLSirket; };
        v.KovaraPrg = [this] { return KovaraPrg; };
        v.DataBaseName = [this] { return DataBaseName; };
        v.DB_UserName = [this] { return DB_UserName; };
        v.DefaultDBValues = [this] { return DefaultDBValues; };
        v.HasPrgParamObject = [this] { return HasPrgParamObject; };
        v.PrgParamFindGrpVal = [this](const QString& g, const QString& k) { return PrgParams.contains({g, k}); };
        v.PrgParamGrpStrValue = [this](const QString& g, const QString& k) { return PrgParams.value({g, k}); };
        v.FormatSettings = [this] { return Format; };
        v.QueryFirstInt = [this](const QStringList& lines) {
            if (!QueryFirstInt)
                throw Exception(QStringLiteral("no query in this test"));
            return QueryFirstInt(lines);
        };
        SetSqlSessionValues(std::move(v));
    }
    ~FakeSqlSession() { ResetSqlSessionValues(); }
    FakeSqlSession(const FakeSqlSession&) = delete;
    FakeSqlSession& operator=(const FakeSqlSession&) = delete;
};

} // namespace kvx::test
