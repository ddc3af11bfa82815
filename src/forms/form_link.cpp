#include "forms/form_link.h"

#include "core/ciphers.h"
#include "core/debug_log.h"
#include "core/host_files.h"
#include "platform/json.h"
#include "core/lookup_dll_calls.h"
#include "core/message_texts.h"
#include "core/routine_helpers.h"
#include "forms/basis_kvx_form.h"
#include "platform/codepage_1254.h"
#include "platform/exception.h"
#include "platform/rtl_exceptions.h"
#include "platform/text_trim.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QUuid>

namespace kvx {

namespace {

const QString kClipboardScheme = QStringLiteral("kovaraapp://");
constexpr int kShortHintText = 5416;

QHash<QString, TLinkTargetOpener>& LinkTargets()
{
    static QHash<QString, TLinkTargetOpener> targets;
    return targets;
}

QString TargetKey(int ModulNo, int ProgramNo) { return QString::number(ModulNo) + u'#' + QString::number(ProgramNo); }

TJsonValue ControlObject(TKvxFormLinkControl& Control)
{
    if (Control.CtrlValue.isEmpty())
        Control.CtrlValue = QStringLiteral(" ");
    TJsonValue object = TJsonValue::Object();
    object.Insert(QStringLiteral("PropName"), Control.CtrlPropName)
        .Insert(QStringLiteral("Value"), Control.CtrlValue)
        .Insert(QStringLiteral("Name"), Control.CtrlName);
    return object;
}

TJsonValue ControlsArray(const std::vector<std::unique_ptr<TKvxFormLinkControl>>& Items)
{
    TJsonValue controls = TJsonValue::Array();
    for (const auto& item : Items)
        controls.Append(ControlObject(*item));
    return controls;
}

// Opens a target this process serves itself and fills it; false when the
// target is not one of them. A failure of the screen is traced, not raised:
// the screen that followed the link does not depend on the other one.
bool OpenLocalTarget(const TKvxFormLink& Link)
{
    const TLinkTargetOpener opener = LinkTargets().value(TargetKey(Link.ModulNo, Link.ProgramNo));
    if (!opener)
        return false;
    try {
        if (auto* form = qobject_cast<TBasisKvxForm*>(opener(Link)))
            form->SetControlValues(Link.ToJson(), true);
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("FormLink"),
                      QStringLiteral("The screen %1#%2 of a link failed: %3")
                          .arg(Link.ModulNo)
                          .arg(Link.ProgramNo)
                          .arg(QString::fromLocal8Bit(e.what())));
    }
    return true;
}

} // namespace

// ---- TKvxFormLinkControl -----------------------------------------------------------------------

void TKvxFormLinkControl::Assign(const TKvxFormLinkControl& Source)
{
    if (&Source == this)
        return;
    RefCtrlName = Source.RefCtrlName;
    CtrlName = Source.CtrlName;
    CtrlValue = Source.CtrlValue;
}

QString TKvxFormLinkControl::ToJson() { return ToJsonText(ControlObject(*this), TJsonEscaping::On); }

// ---- TKvxFormLink -------------------------------------------------------------------------------

TKvxFormLink::TKvxFormLink() : FFactory([] { return std::make_unique<TKvxFormLinkControl>(); }) {}

TKvxFormLink::TKvxFormLink(TControlFactory Factory) : ModulNo(0), ProgramNo(0), FFactory(std::move(Factory))
{
    if (!FFactory)
        FFactory = [] { return std::make_unique<TKvxFormLinkControl>(); };
}

TKvxFormLink::~TKvxFormLink() = default;

TKvxFormLinkControl& TKvxFormLink::Add()
{
    FItems.push_back(FFactory());
    return *FItems.back();
}

TKvxFormLinkControl& TKvxFormLink::GetLinkControl(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw ListIndexError(Index);
    return *FItems[static_cast<std::size_t>(Index)];
}

void TKvxFormLink::SetLinkControl(int Index, const TKvxFormLinkControl& Value) { GetLinkControl(Index).Assign(Value); }

void TKvxFormLink::Clear() { FItems.clear(); }

bool TKvxFormLink::isInitialLink() const
{
    if (EmptyLink())
        return true;
    QString all;
    for (const auto& item : FItems)
        all += item->CtrlValue;
    return TrimBlanks(all).isEmpty();
}

QString TKvxFormLink::HashID() const
{
    QString text = QString::number(ModulNo) + QString::number(ProgramNo);
    for (const auto& item : FItems)
        text += item->CtrlValue + item->CtrlName;
    return TextCRC32(QLocale().toLower(text));
}

bool TKvxFormLink::isValid() const
{
    if (EmptyLink())
        return true;
    if (FItems.empty())
        return false;
    return ProgramNo >= 1 && ModulNo >= 1 && !TrimBlanks(FItems.front()->CtrlValue).isEmpty();
}

QString TKvxFormLink::ToJsonFull() const
{
    // Peers compare link texts: this member order is part of the format.
    TJsonValue object = TJsonValue::Object();
    object.Insert(QStringLiteral("RaporHint"), RaporHint)
        .Insert(QStringLiteral("Controls"), ControlsArray(FItems))
        .Insert(QStringLiteral("Modul"), ModulNo)
        .Insert(QStringLiteral("Description"), Description)
        .Insert(QStringLiteral("Program"), ProgramNo);
    return ToJsonText(object, TJsonEscaping::On);
}

QString TKvxFormLink::ToJson() const
{
    TJsonValue object = TJsonValue::Object();
    object.Insert(QStringLiteral("Controls"), ControlsArray(FItems));
    return ToJsonText(object, TJsonEscaping::On);
}

QString TKvxFormLink::ToString() const
{
    QString text;
    for (const auto& item : FItems)
        text += item->CtrlName + u'=' + item->CtrlValue + QStringLiteral("\r\n");
    return text;
}

QString TKvxFormLink::Savetofile() const
{
    try {
        const QString path = GetWorkTempFolder() + QUuid::createUuid().toString(QUuid::WithBraces).toUpper()
                             + QStringLiteral(".kovaraLnk");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return QString();
        const QByteArray bytes = ToCp1254(ToJsonFull()) + QByteArrayLiteral("\r\n");
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            file.remove();
            return QString();
        }
        return path;
    } catch (const std::exception&) {
        // The caller offers the file as a convenience and checks for an empty path.
        return QString();
    }
}

std::unique_ptr<TKvxFormLink> TKvxFormLink::Deserilize(const QString& Adata, QString* Error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(Adata.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        if (Error) {
            *Error = parseError.error != QJsonParseError::NoError
                         ? QStringLiteral("The link is not JSON: %1 at offset %2")
                               .arg(parseError.errorString())
                               .arg(parseError.offset)
                         : QStringLiteral("The link is not a JSON object");
        }
        return nullptr;
    }
    const QJsonObject object = document.object();
    auto link = std::make_unique<TKvxFormLink>();
    link->ModulNo = object.value(QStringLiteral("Modul")).toInt(0);
    link->ProgramNo = object.value(QStringLiteral("Program")).toInt(0);
    link->Description = object.value(QStringLiteral("Description")).toString();
    link->RaporHint = object.value(QStringLiteral("RaporHint")).toString();
    for (const QJsonValue& element : object.value(QStringLiteral("Controls")).toArray()) {
        const QJsonObject control = element.toObject();
        TKvxFormLinkControl& item = link->Add();
        item.CtrlValue = control.value(QStringLiteral("Value")).toString();
        item.CtrlName = control.value(QStringLiteral("Name")).toString();
    }
    return link;
}

QString TKvxFormLink::ClipboardText() const
{
    return kClipboardScheme + QString::fromLatin1(EncodeBase64(ToCp1254(ToJsonFull())));
}

std::unique_ptr<TKvxFormLink> TKvxFormLink::FromClipboardText(const QString& Text, QString* Error)
{
    if (!Text.contains(kClipboardScheme, Qt::CaseSensitive)) {
        if (Error)
            *Error = QStringLiteral("The text is not a link: it does not hold \"%1\"").arg(kClipboardScheme);
        return nullptr;
    }
    const QString rest = QString(Text).remove(kClipboardScheme, Qt::CaseInsensitive);
    if (rest.isEmpty()) {
        if (Error)
            *Error = QStringLiteral("The link text holds nothing after \"%1\"").arg(kClipboardScheme);
        return nullptr;
    }
    return Deserilize(FromCp1254(DecodeBase64(ToCp1254(rest))), Error);
}

void TKvxFormLink::InitRaporHint(bool ADetail)
{
    if (!ADetail) {
        RaporHint = GetMessageText(kShortHintText, kCommonModule);
        return;
    }
    QString hint = GetModulCaption(ModulNo) + QStringLiteral("\r\n") + GetProgramCaption(ModulNo, ProgramNo)
                   + QStringLiteral("\r\n");
    for (const auto& item : FItems)
        hint += QStringLiteral("[ ") + item->CtrlValue + QStringLiteral(" ]\r\n");
    RaporHint = hint;
}

void TKvxFormLink::LinkExecute()
{
    TKvxFormLink* link = this;
    if (OnLinkBeforeExecute) {
        // A copy: the handler may replace this link's handler while it runs.
        const TOnKvxLinkBeforeExecute handler = OnLinkBeforeExecute;
        handler(link);
    }
    if (!link || link->EmptyLink())
        return;
    if (link->SelfExecute) {
        const TOnKvxLinkExecute handler = link->SelfExecute;
        handler(link);
        return;
    }
    if (!OpenLocalTarget(*link))
        ExecuteFormBridge(link->ModulNo, link->ProgramNo, link->ToJson());
}

void RegisterLinkTarget(int ModulNo, int ProgramNo, TLinkTargetOpener Opener)
{
    if (Opener)
        LinkTargets().insert(TargetKey(ModulNo, ProgramNo), std::move(Opener));
    else
        LinkTargets().remove(TargetKey(ModulNo, ProgramNo));
}

} // namespace kvx
