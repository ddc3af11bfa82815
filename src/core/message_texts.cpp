#include "core/message_texts.h"

#include "core/basis_class.h"
#include "core/module_table.h"
#include "core/support_dll_slots.h"
#include "core/thread_contexts.h"
#include "platform/automation.h"
#include "platform/rtl_exceptions.h"
#include "platform/utf16_text.h"

#include <kovara/kvx_message_dll.h>

#include <QHash>

#include <limits>
#include <mutex>

namespace kvx {

namespace {

constexpr std::int32_t kForeignTradeModule = 48;
constexpr std::int32_t kInvoiceModule = 1;

TBasisClass& SessionForTexts()
{
    TBasisClass* session = CurrentBasisClass();
    if (!session)
        throw Exception(QStringLiteral("No session object on this thread: texts cannot be looked up"));
    return *session;
}

std::uint8_t ModuleIndex(std::int32_t moduleNumber)
{
    if (moduleNumber < std::numeric_limits<std::int16_t>::min()
        || moduleNumber > std::numeric_limits<std::int16_t>::max())
        throw Exception(QString::number(moduleNumber) + QStringLiteral(" numaralı modul bulunamadı"));
    return ModulIndexOf(static_cast<std::int16_t>(moduleNumber));
}

// ---- Captions -----------------------------------------------------------------------

std::mutex gCaptionMutex;
QHash<QString, QString> gCaptionCache;
TCaptionQuery gCaptionQuery;

QString ModuleTable(TKovaraProgram line)
{
    switch (line) {
    case TKovaraProgram::kpJelvora: return QStringLiteral("JModul");
    case TKovaraProgram::kpUlvadra: return QStringLiteral("Umodul");
    case TKovaraProgram::kpVELQOR: return QStringLiteral("VELQORmodul");
    case TKovaraProgram::kpHovanta: return QStringLiteral("Hmodul");
    default: return QStringLiteral("modul");
    }
}

QString ProgramTable(TKovaraProgram line)
{
    switch (line) {
    case TKovaraProgram::kpJelvora: return QStringLiteral("Jprogram");
    case TKovaraProgram::kpUlvadra: return QStringLiteral("Uprogram");
    case TKovaraProgram::kpVELQOR: return QStringLiteral("VELQORprogram");
    case TKovaraProgram::kpHovanta: return QStringLiteral("Hprogram");
    default: return QStringLiteral("program");
    }
}

// The cached caption of Key, or the text (of module 0) whose number the query's
// column holds; nothing is cached without a row.
QString CachedCaption(const QString& key, const QStringList& sql, const QString& column)
{
    TCaptionQuery query;
    {
        std::lock_guard lock(gCaptionMutex);
        const auto it = gCaptionCache.constFind(key);
        if (it != gCaptionCache.constEnd())
            return it.value();
        query = gCaptionQuery;
    }
    if (!query)
        throw Exception(QStringLiteral("No database query is available for captions"));
    const std::optional<QString> number = query(sql, column);
    if (!number)
        return QString();
    const QString caption = GetMessageText(StrToInt(number->trimmed()), 0);
    std::lock_guard lock(gCaptionMutex);
    gCaptionCache.insert(key, caption);
    return caption;
}

} // namespace

QString GetMessageText(std::int32_t Number, std::int32_t Module)
{
    TBasisClass& session = SessionForTexts();
    if (Module == -1)
        Module = session.Kovara_Modul();
    if (Module == kForeignTradeModule)
        Module = kInvoiceModule;
    if (Number < 0) {
        if (Number == std::numeric_limits<std::int32_t>::min())
            throw EIntOverflow(QStringLiteral("Integer overflow"));
        Module = kCommonModule;
        Number = -Number;
    }
    return LookupMessageText(Module, session.Kovara_Dil(), Number);
}

QString GetCurrentMessageText(std::int32_t Number) { return GetMessageText(Number, -1); }

QString LookupMessageText(std::int32_t ModuleNumber, std::uint8_t Language, std::int32_t Number)
{
    if (const ISLGlobalPtr host = CurrentSLGlobal()) {
        QString text;
        ClearErrorInfo();
        OleCheck(host->GetMessageText(Number, ModuleNumber, &text));
        return text.left(MessageTextCapacity - 1);
    }
    return GetMessageFromDLL(ModuleNumber, Language, Number);
}

QString GetMessageFromDLL(std::int32_t ModuleNumber, std::uint8_t Language, std::int32_t Number)
{
    const QString path = SessionForTexts().Ortak64ProgDir() + QStringLiteral(KVX_MESSAGE_DLL_NAME);
    const auto getMessage = GetDLLProcAs<kvx_get_message_fn>(gdMessageDLL, path, KVX_GET_MESSAGE_ENTRY);
    if (!getMessage)
        return QString();
    const std::uint8_t index = ModuleIndex(ModuleNumber);
    const TDLLContext context;
    Utf16Buffer buffer(MessageTextCapacity);
    std::lock_guard lock(DLLTableLock());
    CallSupportDLL(GenelDLLHandle(gdMessageDLL), [&] {
        return getMessage(index, Language, Number, buffer.Data(), buffer.Capacity(), context.Get(),
                          &DilDLLCell(index));
    });
    return buffer.Text();
}

// ---- A text the catalogue lacks ---------------------------------------------------------

QString TextOrDesign(std::int32_t Number, std::int32_t Module, const QString& Design)
{
    QString text;
    try {
        text = GetMessageText(Number, Module);
    } catch (const std::exception&) {
        // No session or no message library: the window's own words.
    }
    return text.isEmpty() ? Design : text;
}

QString TextOrDesign(std::int32_t Number, std::int32_t Module, const char* Design)
{
    return TextOrDesign(Number, Module, QString::fromUtf8(Design));
}

QString MessageTextOrNumber(std::int32_t Number, std::int32_t Module)
{
    QString text;
    try {
        text = GetMessageText(Number, Module);
    } catch (const std::exception&) {
        // The message still reaches the user, known by its number.
    }
    return text.isEmpty() ? MissingTextWording(Number) : text;
}

QString MissingTextWording(std::int32_t Number)
{
    const TBasisClass* session = CurrentBasisClass();
    const bool turkish = !session || session->Kovara_Dil() == 0 || session->Kovara_Dil() == 4;
    return (turkish ? QStringLiteral("Metin bulunamadı [%1]") : QStringLiteral("Text not found [%1]")).arg(Number);
}

// ---- Captions -------------------------------------------------------------------------

// The same numbers name the kinds of numeric display, which the report-column
// wizard lists; the catalogue words them for that list, since no window of this
// program shows a product line's caption.
QString GetProductLineCaption(TKovaraProgram Line)
{
    switch (Line) {
    case TKovaraProgram::kpSarnit: return GetMessageText(84, kCommonModule);
    case TKovaraProgram::kpHovanta: return GetMessageText(623, kCommonModule);
    case TKovaraProgram::kpJelvora: return GetMessageText(1699, kCommonModule);
    case TKovaraProgram::kpUlvadra: return GetMessageText(1690, kCommonModule);
    case TKovaraProgram::kpBresko: return GetMessageText(1691, kCommonModule);
    case TKovaraProgram::kpVELQOR: return GetMessageText(1692, kCommonModule);
    case TKovaraProgram::kpYedek2: return GetMessageText(1713, kCommonModule);
    case TKovaraProgram::kpYedek3: return GetMessageText(199, kCommonModule);
    case TKovaraProgram::kpYedek4: return GetMessageText(1714, kCommonModule);
    case TKovaraProgram::kpKovara: break;
    }
    return QString();
}

QString GetModulCaption(std::int32_t ModuleNumber)
{
    const TKovaraProgram line = SessionForTexts().KovaraPrg();
    const QString key = QString::number(static_cast<int>(line)) + QLatin1Char(';') + QString::number(ModuleNumber)
                      + QStringLiteral(";-1");
    return CachedCaption(key,
                         {QStringLiteral("select * from ") + ModuleTable(line) + QStringLiteral(" where modul_no = ")
                          + QString::number(ModuleNumber)},
                         QStringLiteral("modul_ad"));
}

QString GetProgramCaption(std::int32_t ModuleNumber, std::int32_t ProgramNumber)
{
    const TKovaraProgram line = SessionForTexts().KovaraPrg();
    const QString key = QString::number(static_cast<int>(line)) + QLatin1Char(';') + QString::number(ModuleNumber)
                      + QLatin1Char(';') + QString::number(ProgramNumber);
    return CachedCaption(key,
                         {QStringLiteral("select * from ") + ProgramTable(line)
                              + QStringLiteral(" where modul_no = ") + QString::number(ModuleNumber),
                          QStringLiteral(" and program_no = ") + QString::number(ProgramNumber)},
                         QStringLiteral("program_ad"));
}

void SetCaptionQuery(TCaptionQuery Query)
{
    std::lock_guard lock(gCaptionMutex);
    gCaptionQuery = std::move(Query);
}

void ClearCaptionCache()
{
    std::lock_guard lock(gCaptionMutex);
    gCaptionCache.clear();
}

} // namespace kvx
