#include "core/profiler.h"

#include "core/command_switches.h"
#include "core/debug_log.h"
#include "core/host_files.h"
#include "platform/json.h"
#include "core/sql_dialect.h"
#include "core/ui_dll_calls.h"
#include "platform/exception.h"
#include "platform/format_settings.h"
#include "platform/message_box.h"
#include "platform/tdatetime.h"

#include <QDir>
#include <QFile>

#include <malloc.h>

#include <chrono>
#include <cmath>

namespace kvx {

namespace {

class TSystemClock final : public TProfilerClock {
public:
    std::int64_t Counter() const override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    std::int64_t Frequency() const override { return 1'000'000'000; }
    bool IsHighResolution() const override { return true; }
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
};

const QString kGroup = QStringLiteral("GENEL");
const QString kProfilerKey = QStringLiteral("KVXPROFILER");
const QString kSnapShotKey = QStringLiteral("KVXPROFILER_SNAPSHOT");
const QString kMemKey = QStringLiteral("KVXPROFILER_MEM");
constexpr std::int32_t kDefaultSnapShotFrequency = 30;
const QLatin1String kProfilerLineEnd("\r\n");

// The custom-parameter test: false when the thread has no parameters to ask.
bool ParamDefined(const QString& Key)
{
    return HasCustomPrgParam(kGroup, Key);
}

QString TimeStamp(const QDateTime& Now)
{
    return Now.toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

QString LocalAppDataFile(const QString& Name)
{
    const QString folder = GetSpecialFolder(CSIDL_LOCAL_APPDATA);
    if (folder.isEmpty())
        throw Exception(QStringLiteral("The user has no local application-data folder for the profiler's results"));
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("The folder \"%1\" for the profiler's results could not be created").arg(folder));
    return folder + u'/' + Name;
}

// Results files are text in the system's encoding.
QByteArray FileBytes(const QString& Text)
{
    return Text.toLocal8Bit();
}

[[noreturn]] void RaiseFileError(const QFile& File)
{
    throw Exception(QStringLiteral("The profiler's results could not be written to \"%1\": %2")
                        .arg(File.fileName(), File.errorString()));
}

// The column names, in order; the CSV header and the JSON member names.
struct TColumn {
    QLatin1String Csv;
    QLatin1String Json;
};
const TColumn kColumns[16] = {
    {QLatin1String("Description"), QLatin1String("Description")},
    {QLatin1String("Count"), QLatin1String("Count")},
    {QLatin1String("Total Ticks"), QLatin1String("Total_Ticks")},
    {QLatin1String("Total Milis"), QLatin1String("Total_Milis")},
    {QLatin1String("Total Friendly"), QLatin1String("Total_Friendly")},
    {QLatin1String("Last Mem. Usage (MB)"), QLatin1String("LastMemUsage")},
    {QLatin1String("Total Mem. Usage (MB)"), QLatin1String("TotalMemUsage")},
    {QLatin1String("Avg Mem. Usage (MB)"), QLatin1String("AvgMemUsage")},
    {QLatin1String("Min Ticks"), QLatin1String("Min_Ticks")},
    {QLatin1String("Min Milis"), QLatin1String("Min_Milis")},
    {QLatin1String("Min Index"), QLatin1String("Min_Index")},
    {QLatin1String("Max Ticks"), QLatin1String("Max_Ticks")},
    {QLatin1String("Max Milis"), QLatin1String("Max_Milis")},
    {QLatin1String("Max Index"), QLatin1String("Max_Index")},
    {QLatin1String("Avg Ticks"), QLatin1String("Avg_Ticks")},
    {QLatin1String("Avg Milis"), QLatin1String("Avg_Milis")},
};
// The two columns written as text; the others are numbers.
bool IsTextColumn(int Index)
{
    return Index == 0 || Index == 4;
}

// hh:mm:ss.zzzz of a duration in milliseconds; whole days are not shown.
QString FriendlyDuration(double Milliseconds)
{
    const auto ms = static_cast<std::int64_t>(std::llround(Milliseconds));
    const auto field = [](std::int64_t v, int width) { return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0')); };
    return field(ms / 3'600'000 % 24, 2) + u':' + field(ms / 60'000 % 60, 2) + u':' + field(ms / 1000 % 60, 2) + u'.'
           + field(ms % 1000, 4);
}

// One item's 16 values: texts for the CSV, the JSON values beside them.
struct TItemRow {
    QString Texts[16];
    TJsonValue Values[16];
};

TItemRow RowOf(const TKvxProfileItem& Item, std::int64_t Frequency)
{
    const auto ms = [Frequency](double ticks) { return ticks * 1000.0 / static_cast<double>(Frequency); };
    const auto mb = [](double bytes) { return bytes / 1024.0 / 1024.0; };
    TItemRow row;
    const auto setInt = [&row](int i, std::int64_t v) {
        row.Texts[i] = QString::number(v);
        row.Values[i] = static_cast<double>(v);
    };
    const auto setFloat = [&row](int i, double v) {
        row.Texts[i] = FloatToStr(v);
        row.Values[i] = v;
    };
    row.Texts[0] = Item.Description();
    row.Values[0] = Item.Description();
    setInt(1, Item.Count());
    setInt(2, Item.Total());
    setFloat(3, ms(static_cast<double>(Item.Total())));
    row.Texts[4] = FriendlyDuration(ms(static_cast<double>(Item.Total())));
    row.Values[4] = row.Texts[4];
    setFloat(5, mb(Item.MaxTotalMemory()));
    setFloat(6, mb(Item.SumOfTotalMemory()));
    setFloat(7, mb(Item.AvgSumOfTotalMemory()));
    setInt(8, Item.MinDuration());
    setFloat(9, ms(static_cast<double>(Item.MinDuration())));
    setInt(10, Item.MinIndex());
    setInt(11, Item.MaxDuration());
    setFloat(12, ms(static_cast<double>(Item.MaxDuration())));
    setInt(13, Item.MaxIndex());
    setFloat(14, Item.Average());
    setFloat(15, ms(Item.Average()));
    return row;
}

TJsonValue JsonItem(const TJsonValue (&Values)[16])
{
    TJsonValue item = TJsonValue::Object();
    for (int i = 0; i < 16; ++i)
        item.Insert(kColumns[i].Json, Values[i]);
    return item;
}

// The JSON results text of some items: empty without items.
QString JsonResults(const std::vector<TJsonValue>& Items)
{
    if (Items.empty())
        return QString();
    TJsonValue list = TJsonValue::Array();
    for (const TJsonValue& item : Items)
        list.Append(item);
    TJsonValue root = TJsonValue::Object();
    root.Insert(QStringLiteral("KvxProfileItem"), std::move(list));
    return ToJsonText(root, TJsonEscaping::On);
}

// A delimited line: ";" separates, and so do blanks and control characters
// outside double quotes; double quotes group ("" inside a group is one quote).
QStringList SplitDelimited(const QString& Line)
{
    QStringList fields;
    qsizetype i = 0;
    const qsizetype n = Line.size();
    const auto isBlank = [](QChar c) { return c.unicode() <= u' '; };
    while (i < n && isBlank(Line[i]))
        ++i;
    while (i < n) {
        QString field;
        if (Line[i] == u'"') {
            ++i;
            while (i < n) {
                if (Line[i] == u'"') {
                    if (i + 1 < n && Line[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += Line[i++];
            }
        } else {
            while (i < n && Line[i] != u';' && !isBlank(Line[i]))
                field += Line[i++];
        }
        fields << field;
        while (i < n && isBlank(Line[i]))
            ++i;
        if (i < n && Line[i] == u';') {
            ++i;
            while (i < n && isBlank(Line[i]))
                ++i;
            if (i >= n)
                fields << QString();   // a trailing separator leaves an empty last field
        }
    }
    return fields;
}

std::mutex& InstanceLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<TKvxProfiler>& InstanceSlot()
{
    static std::shared_ptr<TKvxProfiler> instance;
    return instance;
}

} // namespace

std::shared_ptr<const TProfilerClock> SystemProfilerClock()
{
    static const auto clock = std::make_shared<const TSystemClock>();
    return clock;
}

std::uint64_t AllocatedHeapBytes()
{
    // Small and medium blocks in use plus the blocks mapped on their own.
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<std::uint64_t>(info.uordblks) + static_cast<std::uint64_t>(info.hblkhd);
}

// ------------------------------------------------------------ TKvxProfileItem

TKvxProfileItem::TKvxProfileItem(const QString& PDescription, bool aCalcMemo,
                                 std::shared_ptr<const TProfilerClock> Clock)
    : FClock(std::move(Clock)), fDescription(PDescription), FCalcMemo(aCalcMemo)
{
}

void TKvxProfileItem::Reset()
{
    fRefCount = 0;
    fIsRunning = false;
    fMinDuration = fMinIndex = fMaxDuration = fMaxIndex = 0;
    fAverage = 0;
    fCount = fTotal = 0;
    fSumOfTotalMemory = fAvgSumOfTotalMemory = fMaxTotalMemory = 0;
    fStart = 0;
}

void TKvxProfileItem::Start()
{
    ++fRefCount;
    if (fIsRunning)
        return;
    fIsRunning = true;
    fStart = FClock->Counter();
    if (FCalcMemo)
        fMaxTotalMemory = static_cast<double>(AllocatedHeapBytes());
}

void TKvxProfileItem::Stop()
{
    // An unmatched Stop must not leave the depth below zero: the label would
    // then never be measured again and stay "running" for good.
    if (fRefCount > 0)
        --fRefCount;
    ++fCount;
    if (fRefCount != 0 || !fIsRunning)
        return;
    const std::int64_t elapsed = FClock->Counter() - fStart;
    fTotal += elapsed;
    if (FCalcMemo) {
        const double growth = static_cast<double>(AllocatedHeapBytes()) - fMaxTotalMemory;
        fMaxTotalMemory = growth;
        fSumOfTotalMemory += growth;
        fAvgSumOfTotalMemory = fSumOfTotalMemory / static_cast<double>(fCount);
    }
    fIsRunning = false;
    if (elapsed < fMinDuration || fMinDuration == 0) {
        fMinDuration = elapsed;
        fMinIndex = fCount;
    }
    if (elapsed > fMaxDuration || fMaxDuration == 0) {
        fMaxDuration = elapsed;
        fMaxIndex = fCount;
    }
    fAverage = static_cast<double>(fTotal) / static_cast<double>(fCount);
}

// --------------------------------------------------------------- TKvxProfiler

std::shared_ptr<TKvxProfiler> TKvxProfiler::Instance(bool ASnapShot, bool UseTravix)
{
    std::lock_guard guard(InstanceLock());
    std::shared_ptr<TKvxProfiler>& slot = InstanceSlot();
    if (!slot) {
        slot = std::make_shared<TKvxProfiler>(false, UseTravix);
        slot->SetSnapShot(ASnapShot);
    }
    return slot;
}

void TKvxProfiler::FreeInstance()
{
    std::shared_ptr<TKvxProfiler> taken;
    {
        std::lock_guard guard(InstanceLock());
        taken.swap(InstanceSlot());
    }
    try {
        taken.reset();
    } catch (...) {
        // Program end: nothing left to tell.
    }
}

bool TKvxProfiler::UseProfilerApplication()
{
    return IsProfilerEnabled();
}

TKvxProfiler::TKvxProfiler(bool PDisable, bool UseTravix, std::shared_ptr<const TProfilerClock> Clock)
    : FClock(std::move(Clock))
{
    const bool application = UseProfilerApplication();
    fActive = application || (!UseTravix && (ParamDefined(kProfilerKey) || ParamDefined(kSnapShotKey)));
    if (PDisable)
        fActive = false;
    if (!fActive)
        return;
    fSnapShotFrequency = 0;
    fTotalSnapShotCount = 0;
    fGlobalInitialTime = FClock->Now();
    fGlobalInitialCounter = FClock->Counter();
    fIsHighResolution = FClock->IsHighResolution();
    fFrequency = FClock->Frequency();
    fCheckKvxDebug = IsDebugMode();
    const bool snapShot = application || (!UseTravix && ParamDefined(kSnapShotKey));
    if (snapShot) {
        std::lock_guard guard(FLock);
        fSnapShot = true;
        SetUpSnapShotLocked();
    }
}

void TKvxProfiler::SetUpSnapShotLocked()
{
    if (!UseProfilerApplication() && FSnapShotFileName.isEmpty()) {
        const QString name = LocalAppDataFile(QStringLiteral("KvxProfiler_SnapShot_") + TimeStamp(FClock->Now())
                                              + QStringLiteral(".csv"));
        QFile file(name);
        if (file.exists() && !file.remove())
            RaiseFileError(file);
        if (!file.open(QIODevice::WriteOnly))
            RaiseFileError(file);
        FSnapShotFileName = name;
    }
    bool ok = false;
    const std::int32_t seconds = GetPrgParamText(kGroup, kSnapShotKey).toInt(&ok);
    fSnapShotFrequency = ok ? seconds : kDefaultSnapShotFrequency;
}

TKvxProfiler::~TKvxProfiler()
{
    if (!fActive)
        return;
    try {
        QStringList notStopped;
        {
            std::lock_guard guard(FLock);
            for (const auto& [key, item] : fProfiles)
                if (item->IsRunning())
                    notStopped << key;
        }
        if (!notStopped.isEmpty()) {
            QString text = QStringLiteral("Sonlanmayan prosedürler: \r\n");
            for (const QString& key : notStopped)
                text += key + kProfilerLineEnd;
            ShowMesaj(text, 2);
        }
        SaveResults();
    } catch (...) {
        // A destructor does not raise; the results of a failed save are lost
        // with the profiler.
    }
}

void TKvxProfiler::Start(const QString& Key, bool CalcMemo)
{
    if (!fActive)
        return;
    {
        std::lock_guard guard(FLock);
        auto it = fProfiles.find(Key);
        if (it == fProfiles.end()) {
            const bool calcMemo = CalcMemo && ParamDefined(kMemKey);
            it = fProfiles.emplace(Key, std::make_unique<TKvxProfileItem>(Key, calcMemo, FClock)).first;
        }
        it->second->Start();
    }
    DebugLine(QStringLiteral("START ") + Key);
}

void TKvxProfiler::Stop(const QString& PItemDescription)
{
    if (!fActive)
        return;
    QString snapShotText;
    bool json = false;
    {
        std::lock_guard guard(FLock);
        const auto it = fProfiles.find(PItemDescription);
        if (it == fProfiles.end())
            return;
        it->second->Stop();
        if (fSnapShot) {
            const double seconds = static_cast<double>(FClock->Counter() - fGlobalInitialCounter)
                                   / static_cast<double>(fFrequency);
            if (static_cast<double>(fTotalSnapShotCount + 1) * fSnapShotFrequency <= seconds) {
                json = UseProfilerApplication();
                snapShotText = ResultsTextLocked(json);
                ++fTotalSnapShotCount;
            }
        }
    }
    DebugLine(QStringLiteral("STOP ") + PItemDescription);
    if (!snapShotText.isNull())
        EmitSnapShot(snapShotText, json);
}

QString TKvxProfiler::ResultsTextLocked(bool Json) const
{
    if (Json) {
        std::vector<TJsonValue> items;
        for (const auto& [key, item] : fProfiles)
            items.push_back(JsonItem(RowOf(*item, fFrequency).Values));
        return JsonResults(items);
    }
    QStringList header;
    for (const TColumn& c : kColumns)
        header << c.Csv;
    QString text = header.join(u';') + kProfilerLineEnd;
    for (const auto& [key, item] : fProfiles) {
        const TItemRow row = RowOf(*item, fFrequency);
        text += QStringList(std::begin(row.Texts), std::end(row.Texts)).join(u';') + kProfilerLineEnd;
    }
    return text;
}

QString TKvxProfiler::GetResultsText() const
{
    std::lock_guard guard(FLock);
    return ResultsTextLocked(UseProfilerApplication());
}

void TKvxProfiler::EmitSnapShot(const QString& Text, bool Json)
{
    if (Json) {
        WriteDebugLog(QStringLiteral("KVXPROFILER_SNAPHOT"), Text);
        return;
    }
    std::lock_guard guard(FFileLock);
    QString name;
    {
        std::lock_guard lock(FLock);
        name = FSnapShotFileName;
    }
    if (name.isEmpty())
        return;
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        RaiseFileError(file);
    if (file.write(FileBytes(Text + kProfilerLineEnd)) < 0 || !file.flush())
        RaiseFileError(file);
}

void TKvxProfiler::SaveResults()
{
    if (!fActive)
        return;
    const bool json = UseProfilerApplication();
    const QString text = GetResultsText();
    if (json) {
        WriteDebugLog(QStringLiteral("KVXPROFILER"), text);
        return;
    }
    bool isInstance = false;
    {
        std::lock_guard guard(InstanceLock());
        isInstance = InstanceSlot().get() == this;
    }
    const QString name = LocalAppDataFile(QStringLiteral("KvxProfiler_")
                                          + (isInstance ? QStringLiteral("Instance_") : QString())
                                          + TimeStamp(FClock->Now()) + QStringLiteral(".csv"));
    QFile file(name);
    if (file.exists() && !file.remove())
        RaiseFileError(file);
    if (!file.open(QIODevice::WriteOnly) || file.write(FileBytes(text + kProfilerLineEnd)) < 0 || !file.flush())
        RaiseFileError(file);
}

void TKvxProfiler::SaveResultsForSnapShot()
{
    if (!fActive)
        return;
    const bool json = UseProfilerApplication();
    QString text;
    {
        std::lock_guard guard(FLock);
        text = ResultsTextLocked(json);
    }
    EmitSnapShot(text, json);
}

void TKvxProfiler::ShowResults()
{
    if (!fActive)
        return;
    MessageBox(GetResultsText(), QString(), MB_OK);
}

void TKvxProfiler::SendCizelgelemeInfo(const QStringList& AData)
{
    if (!UseProfilerApplication())
        return;
    std::vector<TJsonValue> items;
    for (qsizetype i = 1; i < AData.size(); ++i) {
        const QStringList fields = SplitDelimited(AData[i]);
        TJsonValue values[16];
        for (int c = 0; c < 16; ++c) {
            const QString field = c < fields.size() ? fields[c] : QString();
            if (IsTextColumn(c)) {
                values[c] = field;
            } else {
                double number = 0;
                if (!TryStrToFloat(field, number))
                    number = 0;
                values[c] = number;
            }
        }
        items.push_back(JsonItem(values));
    }
    if (items.empty())
        return;
    WriteDebugLog(QStringLiteral("KVXPROFILER_CIZELGELEME"), JsonResults(items));
}

bool TKvxProfiler::SnapShot() const
{
    std::lock_guard guard(FLock);
    return fSnapShot;
}

void TKvxProfiler::SetSnapShot(bool Value)
{
    std::lock_guard guard(FLock);
    if (!fActive || fSnapShot == Value)
        return;
    // Snapshots switched on later need their file and period as well.
    if (Value)
        SetUpSnapShotLocked();
    fSnapShot = Value;
}

std::int32_t TKvxProfiler::SnapShotFrequency() const
{
    std::lock_guard guard(FLock);
    return fSnapShotFrequency;
}

void TKvxProfiler::SetSnapShotFrequency(std::int32_t Seconds)
{
    std::lock_guard guard(FLock);
    fSnapShotFrequency = Seconds;
}

std::int32_t TKvxProfiler::TotalSnapShotCount() const
{
    std::lock_guard guard(FLock);
    return fTotalSnapShotCount;
}

QString TKvxProfiler::SnapShotFileName() const
{
    std::lock_guard guard(FLock);
    return FSnapShotFileName;
}

std::optional<TKvxProfileItem> TKvxProfiler::Item(const QString& Key) const
{
    std::lock_guard guard(FLock);
    const auto it = fProfiles.find(Key);
    if (it == fProfiles.end())
        return std::nullopt;
    return *it->second;
}

void TKvxProfiler::DebugLine(const QString& Text) const
{
    if (!fCheckKvxDebug)
        return;
    // The logging framework ends the line itself.
    qCDebug(lcKovaraDebug).noquote() << QStringLiteral("[QUENTAR KVXPROFILER] ")
                                            + TimeToStr(TDateTime::FromDateTime(FClock->Now())) + u' ' + Text;
}

// ------------------------------------------------------------------ TStopWatch

TStopWatch::TStopWatch(bool StartOnCreate, std::shared_ptr<const TProfilerClock> Clock) : FClock(std::move(Clock))
{
    Reset();
    fIsRunning = false;
    fIsHighResolution = FClock->IsHighResolution();
    fFrequency = FClock->Frequency();
    if (StartOnCreate)
        Start();
}

void TStopWatch::Start()
{
    fStartCount = FClock->Counter();
    fIsRunning = true;
}

void TStopWatch::Stop()
{
    fStopCount = FClock->Counter();
    fIsRunning = false;
}

void TStopWatch::Reset()
{
    fStartCount = 0;
    fStopCount = 0;
}

std::int64_t TStopWatch::ElapsedMiliseconds() const
{
    return (fStopCount - fStartCount) * 1000 / fFrequency;
}

QString TStopWatch::Elapsed() const
{
    return QString::number(ElapsedMiliseconds()) + QStringLiteral(" ms");
}

} // namespace kvx
