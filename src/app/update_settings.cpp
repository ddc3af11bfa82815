#include "app/update_settings.h"

#include "app/failure_text.h"
#include "app/update_texts.h"
#include "platform/registry.h"
#include "platform/time_limits.h"

namespace kvx {

namespace {

// A value of the route's settings key that is there with another type than
// its own: an administrator's slip the run must name, not pass over.
void CheckSettingType(const TRegistry& Registry, const QString& Name, TRegDataType Type)
{
    if (!Registry.ValueExists(Name) || Registry.GetDataType(Name) == Type)
        return;
    const QString setting = UserListSettingsKey + u'\\' + Name;
    throw EStatedCause(Type == TRegDataType::rdInteger
                           ? UpdateText(8130, "%1 ayarı bir sayı olmalı (makine kayıt dosyasında tipi \"integer\")").arg(setting)
                           : UpdateText(8131, "%1 ayarı bir metin olmalı (makine kayıt dosyasında tipi \"string\")").arg(setting));
}

// An integer of the route's settings key, kept in Value when it is there and
// not below Lowest.
void ReadIntegerSetting(TRegistry& Registry, const QString& Name, int Lowest, int& Value)
{
    CheckSettingType(Registry, Name, TRegDataType::rdInteger);
    if (!Registry.ValueExists(Name))
        return;
    const int v = Registry.ReadInteger(Name);
    if (v >= Lowest)
        Value = v;
}

} // namespace

TUserListSettings ReadUserListSettings()
{
    TUserListSettings s;
    TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::Read);
    if (!reg.OpenKeyReadOnly(UserListSettingsKey))
        return s;
    CheckSettingType(reg, UserListAddressValue, TRegDataType::rdString);
    s.BaseAddress = reg.ReadString(UserListAddressValue).trimmed();
    ReadIntegerSetting(reg, UserListTimeoutValue, 1, s.TimeoutSeconds);
    s.TimeoutSeconds = BoundedTimeoutSeconds(s.TimeoutSeconds);
    int sizeLimit = static_cast<int>(s.SizeLimitMB);
    ReadIntegerSetting(reg, UserListSizeLimitValue, 1, sizeLimit);
    s.SizeLimitMB = sizeLimit;
    return s;
}

TPartyRemovalLimits ReadPartyRemovalLimits()
{
    TPartyRemovalLimits limits;
    TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::Read);
    if (!reg.OpenKeyReadOnly(UserListSettingsKey))
        return limits;
    ReadIntegerSetting(reg, RemovalSharePercentValue, 0, limits.SharePercent);
    ReadIntegerSetting(reg, LargeRemovalSharePercentValue, 0, limits.LargeSharePercent);
    ReadIntegerSetting(reg, LargeRemovalCountValue, 0, limits.LargeCount);
    return limits;
}

} // namespace kvx
