#include "app/program_startup.h"

#include "core/custom_prm.h"
#include "core/message_texts.h"
#include "database/db_texts.h"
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

} // namespace

void InstallProgramServices()
{
    SetPrgItemsOpener([](const QStringList& SQLLines) -> std::unique_ptr<IPrgItemRows> {
        return std::make_unique<TPrgItemQueryRows>(SQLLines);
    });
    SetDBTextProvider({&CurrentModuleText,
                       [](int ModuleCode, int Number) { return GetMessageText(Number, ModuleCode); }});
    SetCaptionQuery(&CaptionNumber);
}

void UninstallProgramServices()
{
    SetCaptionQuery(nullptr);
    ResetDBTextProvider();
    SetPrgItemsOpener(nullptr);
}

} // namespace kvx
