#include "core/session_aux_records.h"

namespace kvx {

TMuhRec::TMuhRec(ISLBasisClassPtr slBasisClass) : FSLBasisClass(std::move(slBasisClass)) {}

TMuhRec::~TMuhRec() = default;

IPtr<IAccountRecord> TMuhRec::Record() const
{
    IPtr<IAccountRecord> rec;
    ClearErrorInfo();
    OleCheck(FSLBasisClass->Get_AccountRecord(&rec));
    if (!rec)
        throw EOleSysError(StatusText(E_POINTER), E_POINTER);
    return rec;
}

QChar TMuhRec::Hes_Sev_Sab() const
{
    WordBool v = VARIANT_FALSE;
    OleCheck(Record()->Get_FixAccCodeLevel(&v));
    return v ? QLatin1Char('E') : QLatin1Char('H');
}

void TMuhRec::SetHes_Sev_Sab(QChar value)
{
    OleCheck(Record()->Set_FixAccCodeLevel(ToWordBool(value == QLatin1Char('E'))));
}

std::uint8_t TMuhRec::Hs_Sev() const
{
    std::uint8_t v = 0;
    OleCheck(Record()->Get_AccCodeLevelCount(&v));
    return v;
}

void TMuhRec::SetHs_Sev(std::uint8_t value) { OleCheck(Record()->Set_AccCodeLevelCount(value)); }

std::uint8_t TMuhRec::Seviyeler(std::uint8_t index) const
{
    std::uint8_t v = 0;
    OleCheck(Record()->Get_Levels(index, &v));
    return v;
}

void TMuhRec::SetSeviyeler(std::uint8_t index, std::uint8_t value) { OleCheck(Record()->Set_Levels(index, value)); }

TIslemHesKodlari::TIslemHesKodlari() = default;
TIslemHesKodlari::~TIslemHesKodlari() = default;

TVELQORPrgObj::TVELQORPrgObj(std::int32_t paketNo) : FVELQORModulNo(paketNo) {}
TVELQORPrgObj::~TVELQORPrgObj() = default;

} // namespace kvx
