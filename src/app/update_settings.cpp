#include "app/update_settings.h"

#include "platform/registry.h"
#include "platform/time_limits.h"

namespace kvx {

namespace {

// An integer of the route's settings key, kept in Value when it is there and
// not below Lowest. A value of another type raises ERegistryTypeError, which
// the run's failure names by its key path.
void ReadIntegerSetting(TRegistry& Registry, const QString& Name, int Lowest, int& Value)
{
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
