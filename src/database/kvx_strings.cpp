#include "database/kvx_strings.h"

#include "platform/rtl_exceptions.h"

namespace kvx {

TKvxStrings::TKvxStrings() : TKvxStrings(std::make_unique<QStringList>()) {}

TKvxStrings::TKvxStrings(QStringList* StrList)
    : TBasisAutoIntfObject(QStringLiteral("Dalvenor50.Tlb"), LIBID_Dalvenor50(), IKvxStrings::IID()),
      FSQL(StrList),
      FFreeTStrings(false)
{
}

TKvxStrings::TKvxStrings(std::unique_ptr<QStringList> StrList)
    : TBasisAutoIntfObject(QStringLiteral("Dalvenor50.Tlb"), LIBID_Dalvenor50(), IKvxStrings::IID()),
      FSQL(StrList.get()),
      FOwned(std::move(StrList)),
      FFreeTStrings(true)
{
}

TKvxStrings::~TKvxStrings() = default;

void* TKvxStrings::GetInterface(const QUuid& iid)
{
    if (iid == IKvxStrings::IID())
        return static_cast<IKvxStrings*>(this);
    return TBasisAutoIntfObject::GetInterface(iid);
}

void TKvxStrings::SyncObjects()
{
    // The list may change outside this object; objects follow its length.
    while (FObjects.size() < FSQL->size())
        FObjects.append(0);
    while (FObjects.size() > FSQL->size())
        FObjects.removeLast();
}

void TKvxStrings::CheckIndex(std::int32_t Index) const
{
    if (Index < 0 || Index >= FSQL->size())
        throw ListIndexError(Index);
}

HRESULT TKvxStrings::Get_Text(QString* Value)
{
    return SafeCall([&] {
        if (!Value)
            throw EOSError(QStringLiteral("Invalid pointer"), E_POINTER);
        QString t;
        for (const QString& line : *FSQL)
            t += line + QStringLiteral("\r\n");
        *Value = t;
    });
}

HRESULT TKvxStrings::Set_Text(const QString& Value)
{
    return SafeCall([&] {
        QString t = Value;
        t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        t.replace(u'\r', u'\n');
        QStringList lines = t.split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        *FSQL = lines;
        FObjects.clear();
        SyncObjects();
    });
}

HRESULT TKvxStrings::Add(const QString& Text)
{
    return SafeCall([&] {
        SyncObjects();
        FSQL->append(Text);
        FObjects.append(0);
    });
}

HRESULT TKvxStrings::Append(const QString& Text) { return Add(Text); }

HRESULT TKvxStrings::Get_Items(std::int32_t Index, QString* Value)
{
    return SafeCall([&] {
        CheckIndex(Index);
        *Value = FSQL->at(Index);
    });
}

HRESULT TKvxStrings::Get_Count(std::int32_t* Value)
{
    return SafeCall([&] { *Value = static_cast<std::int32_t>(FSQL->size()); });
}

HRESULT TKvxStrings::Delete(std::int32_t Index)
{
    return SafeCall([&] {
        CheckIndex(Index);
        SyncObjects();
        FSQL->removeAt(Index);
        FObjects.removeAt(Index);
    });
}

HRESULT TKvxStrings::Clear()
{
    return SafeCall([&] {
        FSQL->clear();
        FObjects.clear();
    });
}

HRESULT TKvxStrings::Get_Objects(std::int32_t Index, QVariant* Value)
{
    return SafeCall([&] {
        CheckIndex(Index);
        SyncObjects();
        *Value = QVariant(static_cast<int>(FObjects.at(Index)));
    });
}

HRESULT TKvxStrings::Set_Objects(std::int32_t Index, const QVariant& Value)
{
    return SafeCall([&] {
        CheckIndex(Index);
        SyncObjects();
        bool ok = false;
        const qint64 n = Value.typeId() == QMetaType::QString ? Value.toString().trimmed().toLongLong(&ok)
                                                              : Value.toLongLong(&ok);
        if (!ok || n < INT32_MIN || n > INT32_MAX)
            throw EConvertError(QStringLiteral("Could not convert variant of type (%1) into type (Integer)")
                                    .arg(QString::fromLatin1(Value.typeName() ? Value.typeName() : "Empty")));
        FObjects[Index] = n;
    });
}

HRESULT TKvxStrings::Get_Strings(std::int32_t Index, QString* Value) { return Get_Items(Index, Value); }

HRESULT TKvxStrings::Set_Strings(std::int32_t Index, const QString& Text)
{
    return SafeCall([&] {
        CheckIndex(Index);
        (*FSQL)[Index] = Text;
    });
}

// Name-based access.

QString TKvxStrings::disp_GetText()
{
    QString v;
    DispatchResult(Get_Text(&v));
    return v;
}

void TKvxStrings::disp_SetText(const QString& v) { DispatchResult(Set_Text(v)); }

int TKvxStrings::disp_GetCount()
{
    std::int32_t v = 0;
    DispatchResult(Get_Count(&v));
    return v;
}

void TKvxStrings::AddText(const QString& Text) { DispatchResult(Add(Text)); }
void TKvxStrings::AppendText(const QString& Text) { DispatchResult(Append(Text)); }
void TKvxStrings::DeleteItem(int Index) { DispatchResult(Delete(Index)); }
void TKvxStrings::ClearAll() { DispatchResult(Clear()); }

QString TKvxStrings::Items(int Index)
{
    QString v;
    DispatchResult(Get_Items(Index, &v));
    return v;
}

QString TKvxStrings::Strings(int Index)
{
    QString v;
    DispatchResult(Get_Strings(Index, &v));
    return v;
}

void TKvxStrings::SetStrings(int Index, const QString& Text) { DispatchResult(Set_Strings(Index, Text)); }

QVariant TKvxStrings::Objects(int Index)
{
    QVariant v;
    DispatchResult(Get_Objects(Index, &v));
    return v;
}

void TKvxStrings::SetObjects(int Index, const QVariant& Value) { DispatchResult(Set_Objects(Index, Value)); }

} // namespace kvx
