#include "forms/link_wizard.h"

#include "forms/link_lookups.h"
#include "platform/exception.h"

namespace kvx {

namespace {

TLinkFormSelector& Selector()
{
    static TLinkFormSelector selector;
    return selector;
}

} // namespace

TLinkFormSelector SetLinkFormSelector(TLinkFormSelector Selector_)
{
    return std::exchange(Selector(), std::move(Selector_));
}

void SelectLinkTarget(TKvxLinkInfo& Info)
{
    if (!Selector())
        throw Exception(QStringLiteral("The link wizard cannot show its screen list: no link selection form is "
                                       "installed"));
    Selector()(Info);
}

std::unique_ptr<TKvxFormLink> TKvxFormlinkFactory::GetKvxLinkWithLookup(int AModulNo, int AProgramNo)
{
    const TKvxLinkAction action = GetLinkAction(AModulNo, AProgramNo);
    if (action == ActNone)
        return nullptr;
    return GetKvxLink(action, SplitLookupResult(ShowLinkLookup(action)));
}

std::unique_ptr<TKvxFormLink> TKvxFormlinkFactory::ShowLinkWizard()
{
    TKvxLinkInfo info;
    SelectLinkTarget(info);
    auto link = GetKvxLink(info.ActionType, SplitLookupResult(ShowLinkLookup(info.ActionType)));
    if (link->isValid() && !link->EmptyLink())
        link->Description = link->GetLinkControl(0).CtrlValue + QStringLiteral(" - ") + info.LinkDesc;
    return link;
}

} // namespace kvx
