#pragma once
// The e-ledger period lock. Once accounting months of a company have been
// delivered to the e-ledger, documents dated in them may no longer change.
// The company switches the control on in its document settings (BFORMMAS) and
// the delivered months are kept in the common database's TBLEDEFTER. Only the
// main product line has the control; for every other line every date is open.
#include "platform/tdatetime.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>

namespace kvx {

// The e-ledger settings of the company.
class TBFormMasPrm {
public:
    // Main product line: reads BFORMMAS (again when pRefresh) and fills the
    // module/program map. Other lines: everything stays empty, no map.
    explicit TBFormMasPrm(bool pRefresh);
    ~TBFormMasPrm();
    TBFormMasPrm(const TBFormMasPrm&) = delete;
    TBFormMasPrm& operator=(const TBFormMasPrm&) = delete;

    // The first character of EDEFTERBELGEKONTROL is 'E' (empty counts as 'H').
    bool EDefterBelgelerKontrolEdilsin = false;
    TDateTime BasTarih;
    TDateTime BitTarih;

    // The module and program pairs under the control, keyed module + "|&|" +
    // program; none outside the main product line.
    const std::map<QString, bool>* DictModProgs() const { return FDictModProgs.get(); }
    // Adds the fixed pairs (12, 4) and (11, 2).
    void PrepareEDefterKontrolModProgs();
    // The pair is under the control; false where there is no map.
    bool CheckModProg(std::int16_t Module, std::int16_t Program) const;

private:
    void AddModProg(std::int16_t Module, std::int16_t Program);

    std::unique_ptr<std::map<QString, bool>> FDictModProgs;
};

// The process's settings, read on the first call and kept.
TBFormMasPrm& GetBFormMasPrm();
// Frees the process's settings (the next GetBFormMasPrm reads them again).
void FinalizeBFormMasPrm();

// Documents of ADate may still change: always outside the main product line
// or with the control off. Otherwise the month is closed when TBLEDEFTER holds
// a delivery of the session's enterprise and company whose year and month are
// each at least ADate's. With branch accounting a delivery closes the month
// for the session's branch when it is that branch's, or when it covers every
// branch (SUBELERDAHIL not 0, or empty); any such row closes it. Database
// errors pass on.
bool IsDateOpenInEDefter(TDateTime ADate);

} // namespace kvx
