#pragma once
// Small objects that hang off the session object.
//
// TMuhRec is the company's account-code structure, a view on the automation
// object's accounting record (asked for anew on every access).
// TIslemHesKodlari (account-code replacements per operation type) and
// TVELQORPrgObj (user-defined VELQOR programs) are lists the business area
// fills; the session creates them on demand and registers them as internal
// objects of its custom program parameters. Only their shells live here: the
// business area's code adds the records and the kernel handling.
#include "core/internal_objects.h"
#include "core/sl_basis_class_intf.h"

#include <QChar>

#include <cstdint>

namespace kvx {

class TMuhRec {
public:
    explicit TMuhRec(ISLBasisClassPtr slBasisClass);
    ~TMuhRec();

    // 'E'/'H' over the automation record's FixAccCodeLevel; writing stores
    // true exactly for 'E'.
    QChar Hes_Sev_Sab() const;
    void SetHes_Sev_Sab(QChar value);
    std::uint8_t Hs_Sev() const;
    void SetHs_Sev(std::uint8_t value);
    // Index 1 to 10; the automation record rejects any other index.
    std::uint8_t Seviyeler(std::uint8_t index) const;
    void SetSeviyeler(std::uint8_t index, std::uint8_t value);

private:
    IPtr<IAccountRecord> Record() const;
    ISLBasisClassPtr FSLBasisClass;
};

class TIslemHesKodlari : public TInternalObject {
public:
    TIslemHesKodlari();
    ~TIslemHesKodlari() override;
};

class TVELQORPrgObj : public TInternalObject {
public:
    explicit TVELQORPrgObj(std::int32_t paketNo);
    ~TVELQORPrgObj() override;
    std::int32_t VELQORModulNo() const { return FVELQORModulNo; }

private:
    std::int32_t FVELQORModulNo;
};

} // namespace kvx
