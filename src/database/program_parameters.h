#pragma once
// Small key/value settings of one framework program in the company table
// TBLPRGPRM (PRGID, branch column, ANAHTAR, DEGER).
//
// The SMS program (piSMS) keeps its settings per branch: rows of the session's
// branch (the session's restriction column and value). The other program
// (piDev) keeps them once for the company: its rows carry branch -1, whatever
// the session's branch.
//
// An object reads the program's rows once, when it is made; SaveParam writes
// through to the table at once (updating the key's row, or adding it when it
// is missing) and reads the rows again, so that the object and the table
// agree. Every value goes into the statements quoted; texts are stored and
// returned as given. Database errors reach the caller.
#include <QString>

#include <cstdint>
#include <memory>

namespace kvx {

class TXQuery;

enum class PrgIds : std::uint8_t { piSMS = 0, piDev = 1 };

class KvxPrgParams {
public:
    explicit KvxPrgParams(PrgIds prgId);
    ~KvxPrgParams();
    KvxPrgParams(const KvxPrgParams&) = delete;
    KvxPrgParams& operator=(const KvxPrgParams&) = delete;

    PrgIds PrgId() const { return FPrgId; }
    // The key's value; empty text when the key has no row.
    QString GetParam(const QString& keyValue);
    // Writes Value under the key, adding the row when it is missing.
    void SaveParam(const QString& keyValue, const QString& value);

private:
    bool FindKey(const QString& keyValue);
    QString BranchValueText() const;

    PrgIds FPrgId;
    std::unique_ptr<TXQuery> FQuery;
};

} // namespace kvx
