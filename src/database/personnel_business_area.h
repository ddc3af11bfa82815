#pragma once
// The session and settings object of the personnel product line
// (TJG_VClass): a session keyed by the workplace (ISYERI) instead of the
// branch. This program never creates one; modules of the personnel line do.
//
// Other threads reach it through the provider "TJGVSGProvider", whose stack
// globals carry the thread's CurrentJGVClass slot.
//
// Statements that differ by database type are built by the *Statement(s)
// functions below (Oracle, SQL Server and the types known by name only) and
// run by the operations on the caller's query.
#include "core/basis_class.h"
#include "core/kovara_types.h"
#include "core/thread_contexts.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace kvx {

class TXQuery;
class TJG_VClass;

// The personnel session of the calling thread (not owned); empty on every
// new thread.
TJG_VClass* CurrentJGVClass();
void SetCurrentJGVClass(TJG_VClass* session);

class TJG_VClass : public TBasisClass {
public:
    explicit TJG_VClass(TCreateKey key);
    ~TJG_VClass() override;

    // "ISYERI"
    QString GetOwnTblWhrFN() override;
    void* GetKDSValPtr() override { return KDSVal.data(); }
    // "TJGVSGProvider"
    QString GetSGProviderClassName() override;
    // On Oracle with an encrypted database password: the inherited text and
    // a block that hands the password (parameter ":X") to the procedure
    // setsifre, ignoring a missing procedure (-6550).
    QString GetSessInitPckInstructionSet(TSessInitParams& sessInitPckInstParams) override;
    // Loads the workplace's VELQOR connection and programs.
    void FillVELQORPrograms() override;
    bool CheckVELQOR(bool objCheck) override;

    // The workplace code (at most 8 characters), kept as the session's
    // TblWhrFNValue; setting the current value changes nothing.
    QString IsYeri() const { return FIsyeri; }
    void SetIsYeri(const QString& v);
    std::int16_t Isletme_Kodu() const { return FIsletme_Kodu; }
    void SetIsletme_Kodu(std::int16_t v) { FIsletme_Kodu = v; }
    QString DBEncSifre() const { return FDBEncSifre; }
    void SetDBEncSifre(const QString& v) { FDBEncSifre = v; }
    bool ParamLoaded() const { return FParamLoaded; }

    bool MerkezMi = false;
    // Decimal places by kind 0 to 8.
    std::array<std::int16_t, 9> KDSVal{};

    void InitKDSVals(std::int16_t SimdikiYil, std::int16_t AyFlag);
    // Loads the company parameters, running every statement on Param_Q.
    void ParamDoldur(TXQuery& Param_Q);
    // Registers (Guncelle) or removes the running client's session rows;
    // a failure is shown in a message box, the session goes on.
    void KvxSessionAyarla(bool Guncelle, bool MurvexAyar);
    // The login row of the workplace; insert failures are shown and
    // swallowed, delete failures reach the caller.
    void jelvoraLoginInsert(bool Guncelle, TXQuery& FQ);

private:
    void RegisterInCommercialCompany(bool Guncelle, TXQuery& Q1, const QString& ScrambledName);
    void ReadCompanyRow(TXQuery& Q);
    void ReadCodeParameters(TXQuery& Q);
    void SetCurrencyNames();

    QString FIsyeri;
    std::int16_t FIsletme_Kodu = 0;
    QString FDBEncSifre;
    std::array<std::uint8_t, 500> FReserved{};
    bool FParamLoaded = false;
};

// Writes the session rows of Session (arguments in order: user, UserName,
// workplace, company, log flag, security flag, user group, workplace flag,
// HeadOffice, session check, C_YEDEK3 of the company or "0", C_YEDEK4).
void UpdateKvxSession(const QString& UserName, TJG_VClass& Session, TXQuery& Query, bool UseZero, bool HeadOffice);
void DeleteKvxSession(TXQuery& Query);

// ---- Statements by database type ----------------------------------------------------------------

// KSP_WDKVXSESGUNCELLE with Args (already written as SQL values).
QString JelvoraSessionUpdateStatement(TDataBaseType Type, const QStringList& Args);
QStringList JelvoraSessionDeleteStatements(TDataBaseType Type);
// The login-row statements for Workplace (a quoted literal) and User.
QStringList JelvoraLoginStatements(TDataBaseType Type, bool Guncelle, const QString& Workplace, std::int32_t User);

class TJGVStackGlobal : public TBasisStackGlobal {
public:
    explicit TJGVStackGlobal(const IDataGlobalPtr& dataGlobal);
    void Activate() override;
    void ApplyDataGlobal(const IDataGlobalPtr& dataGlobal) override;

protected:
    ~TJGVStackGlobal() override;

private:
    TJG_VClass* FJGVClass = nullptr;
};

class TJGVSGProvider : public TBasisSGProvider {
public:
    IStackGlobalPtr GetCurrentStackGlobal() const override;
    IStackGlobalPtr GetStackGlobal(const IDataGlobalPtr& dataGlobal) const override;
};

} // namespace kvx
