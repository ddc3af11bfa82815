#include "app/program_startup.h"

#include "core/basis_class.h"
#include "core/custom_prm.h"
#include "core/exception_engine.h"
#include "core/lookup_dll_calls.h"
#include "core/message_texts.h"
#include "core/module_prog_names.h"
#include "core/thread_contexts.h"
#include "core/ui_dll_calls.h"
#include "core/user_rights.h"
#include "database/database_errors.h"
#include "database/db_texts.h"
#include "database/ksp_call.h"
#include "database/sql_text_analysis.h"
#include "database/xquery.h"

#include <exception>
#include <memory>
#include <optional>

namespace kvx {

namespace {

QString StatementOf(const QStringList& SQLLines)
{
    return SQLLines.join(QStringLiteral("\r\n"));
}

// The rows of the custom program parameters, read as the query moves.
class TPrgItemQueryRows final : public IPrgItemRows {
public:
    explicit TPrgItemQueryRows(const QStringList& SQLLines)
    {
        FFound = FQuery.RecSQL(StatementOf(SQLLines));
    }

    bool Next(TPrgItemRow& Row) override
    {
        if (!FFound || FQuery.Eof())
            return false;
        Row.Group = FQuery.FieldByName(QStringLiteral("GRUPKOD"))->AsString();
        Row.Key = FQuery.FieldByName(QStringLiteral("ANAHTAR"))->AsString();
        Row.Value = FQuery.FieldByName(QStringLiteral("DEGER"))->AsString();
        FQuery.Next();
        return true;
    }

private:
    TXQuery FQuery;
    bool FFound = false;
};

std::optional<QString> CaptionNumber(const QStringList& SQLLines, const QString& Column)
{
    TXQuery query;
    if (!query.RecSQL(StatementOf(SQLLines)))
        return std::nullopt;
    return query.FieldByName(Column)->AsString();
}

void ReadLookupRows(const QString& Statement, const TLookupRowSink& Row)
{
    TXQuery query;
    query.RecSQL(Statement);
    QStringList values;
    for (int i = 0; i < query.FieldsCount(); ++i)
        values << query.Field(i)->FieldName();
    if (!Row(values))
        return;
    for (; !query.Eof(); query.Next()) {
        for (int i = 0; i < query.FieldsCount(); ++i)
            values[i] = query.Field(i)->AsString();
        if (!Row(values))
            return;
    }
}

// The exception log's call, on a connection of its own and outside the query log.
void CallStoredProcedure(const QString& Name, const QStringList& Args, const QString& SessionId)
{
    TKSPCall call;
    call.XQuery().SetLog(false);
    call.XQuery().SetIPSSessionId(SessionId);
    call.SetStoredProcName(Name);
    for (int i = 0; i < Args.size() && i < TKSPCall::ArgCount; ++i)
        call.SetParams(i, Args.at(i));
    call.Run();
}

std::optional<QVariant> FirstColumnValue(const QString& SQL, bool NoLock)
{
    TXQuery query;
    if (!query.RecSQL(NoLock ? SQLWithNoLock(SQL) : SQL) || query.FieldsCount() == 0)
        return std::nullopt;
    return query.Field(0)->Value();
}

void ExecuteStatement(const QString& SQL)
{
    TXQuery query;
    query.Execute(SQL);
}

// A text of the current module. When the family's texts cannot be had, the
// database layer falls back to its own wording: the failure being reported
// must not turn into a failure to find its text.
QString CurrentModuleText(int Number)
{
    try {
        return GetCurrentMessageText(Number);
    } catch (const std::exception&) {
        return QString();
    }
}

// The user-interface library's description of a foreign-key conflict; none
// when the library is missing or fails, so that the conflict is still
// reported as a database error.
TForeignKeyDescription DescribeForeignKey(TDBConnection* Connection, const QString& ErrorText)
{
    TForeignKeyDescription fk;
    try {
        if (!GetForeignDescription(Connection, ErrorText, fk.Description, fk.Kind))
            return TForeignKeyDescription{};
    } catch (const std::exception&) {
        return TForeignKeyDescription{};
    }
    return fk;
}

} // namespace

namespace {

// What the query object's writes ask of the user's rights on the running
// module and program.
TPostRightProvider PostRights()
{
    auto running = [] {
        TBasisClass* session = CurrentBasisClass();
        return std::pair<std::int16_t, std::int16_t>(session ? session->Kovara_Modul() : 0,
                                                     session ? session->Kovara_Program() : 0);
    };
    TPostRightProvider p;
    p.HasProgramRight = [running](int RightBit) {
        const auto [module, program] = running();
        return (GetProgramRights(module, program) & RightBit) != 0;
    };
    p.ModulProgramNameStr = [running] {
        const auto [module, program] = running();
        return TModulProgManager::GetModulPrgramNameStr(module, program);
    };
    p.ProgramDateLock = [running](TDateTime& Start, TDateTime& End) {
        const auto [module, program] = running();
        Start = End = TDateTime(0);
        GetProgramDateLock(module, program, Start, End);
        return Start.Value() > 0 || End.Value() > 0;
    };
    p.DelegatedDateLock = [running](TDateTime& Start, TDateTime& End) {
        const auto [module, program] = running();
        return GetDelegatedDateLock(module, program, Start, End);
    };
    return p;
}

} // namespace

void InstallProgramServices()
{
    SetPrgItemsOpener([](const QStringList& SQLLines) -> std::unique_ptr<IPrgItemRows> {
        return std::make_unique<TPrgItemQueryRows>(SQLLines);
    });
    SetDBTextProvider({&CurrentModuleText,
                       [](int ModuleCode, int Number) { return GetMessageText(Number, ModuleCode); }});
    DatabaseErrorHooks() = TDatabaseErrorHooks{&CurrentModuleText, &DescribeForeignKey};
    SetCaptionQuery(&CaptionNumber);
    SetLookupRowsReader(&ReadLookupRows);
    SetExpEngineDatabase({&CallStoredProcedure, &FirstColumnValue, &ExecuteStatement});
    SetPostRightProvider(PostRights());
}

void UninstallProgramServices()
{
    SetPostRightProvider({});
    SetExpEngineDatabase({});
    SetLookupRowsReader(nullptr);
    SetCaptionQuery(nullptr);
    ResetDBTextProvider();
    DatabaseErrorHooks() = TDatabaseErrorHooks{};
    SetPrgItemsOpener(nullptr);
}

} // namespace kvx
