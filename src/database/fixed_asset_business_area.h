#pragma once
// The session and settings object of the fixed-asset product line
// (THG_VClass, keyed by the company code text Sirket_Kodu), and the client of
// the family's automation kernel (THovantaTravixObj) through which it can
// read the commercial company it posts to. This program never creates a
// fixed-asset session; modules of that line do.
//
// The automation kernel is an automation object created by class id
// (CoKernelClassId) from the factory table a plug-in fills; the interfaces
// below are the operations the client uses. Every status is checked: a
// failing one is raised (OleCheck).
//
// Kernel sharing: the first living THovantaTravixObj opens the kernel and the
// company, later ones share them, the last one to go closes them. Objects
// are created and freed on one thread (the count takes no lock).
#include "core/basis_class.h"
#include "core/thread_contexts.h"
#include "platform/automation.h"
#include "platform/short_string.h"
#include "platform/tdatetime.h"

#include <QString>
#include <QVariant>

#include <array>
#include <cstdint>

namespace kvx {

class THG_VClass;

// The fixed-asset session of the calling thread (not owned).
THG_VClass* CurrentHGVClass();
void SetCurrentHGVClass(THG_VClass* session);

// ---- The automation kernel -------------------------------------------------------------------------

struct IKvxRS : virtual IUnknown {
    KVX_INTERFACE_ID("{4C1F7E2A-9B35-4D61-8A0E-2F6B3C9D7E14}")
    virtual HRESULT OpenSQL(const QString& SQL) = 0;
    virtual HRESULT Get_Eof(WordBool* Eof) = 0;
    virtual HRESULT Next() = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT FieldText(const QString& Name, QString* Value) = 0;
    virtual HRESULT FieldInt(const QString& Name, std::int32_t* Value) = 0;
};
using IKvxRSPtr = IPtr<IKvxRS>;

struct ICari : virtual IUnknown {
    KVX_INTERFACE_ID("{8E25B3D1-6F4A-4C97-B0D2-71A9E5C3F806}")
};
using ICariPtr = IPtr<ICari>;

// One accounting-integration record; values are set one after the other.
struct IAccountIntegrationRecord : virtual IUnknown {
    KVX_INTERFACE_ID("{0B7D9C46-3E21-4F85-9A6C-D4E8F1B2A357}")
    virtual HRESULT AddValue(const QVariant& Value) = 0;
};

struct IAccountIntegration : virtual IUnknown {
    KVX_INTERFACE_ID("{A93F0E58-2C7B-4D16-8E4A-5B1C9D0F6E72}")
    virtual HRESULT NewRecord(IPtr<IAccountIntegrationRecord>* Record) = 0;
};
using IAccountIntegrationPtr = IPtr<IAccountIntegration>;

struct ISirket : virtual IUnknown {
    KVX_INTERFACE_ID("{D6A2C8F1-5B49-4E03-A7D8-3C0E9F4B12A6}")
    // Args: table, five (field, caption, type) triples, caption, restriction,
    // return type, master fields.
    virtual HRESULT Lookup(const QVariantList& Args, QString* Chosen) = 0;
    virtual HRESULT OldIntegrationRecords(std::int32_t A, const QString& EntRefKey, const QString& EvetHayir,
                                          std::int32_t D, std::int32_t E) = 0;
    virtual HRESULT DateToDBText(std::int32_t WhichDate, QString* Text) = 0;
};
using ISirketPtr = IPtr<ISirket>;

struct IKernel : virtual IUnknown {
    KVX_INTERFACE_ID("{F1E94B27-0A6D-4B38-9C52-E7D3A8B6C410}")
    virtual HRESULT Finish() = 0;
    // DBTypeFlag 0 on SQL Server, 1 otherwise.
    virtual HRESULT OpenCompany(std::int32_t DBTypeFlag, const QString& DBName, const QString& DBUser,
                                const QString& DBPassword, const QString& UserName, const QString& Password,
                                std::int32_t Branch, ISirketPtr* Company) = 0;
    virtual HRESULT NewRecordSet(ISirket* Company, IKvxRSPtr* RecordSet) = 0;
    virtual HRESULT NewCari(ISirket* Company, ICariPtr* Party) = 0;
};
using IKernelPtr = IPtr<IKernel>;

const QUuid& CoKernelClassId();

// One accounting-integration line (characters are UTF-16 code units).
#pragma pack(push, 1)
struct Enteg_rec {
    ShortString<2> MGecDK;
    ShortString<8> Ks_Kod;
    double Tarih;
    ShortString<35> Kod;
    ShortString<100> Aciklama;
    double Miktar;
    double Tutar;
    std::int16_t Kull_Id;
    double EvrakTarihi;
    ShortString<15> MuhRefKod;
    ShortString<8> RefKod;
    ShortString<50> EntegrefKey;
    std::uint8_t KayitTipi;
    std::uint8_t Doviz_Tipi;
    double DovTut;
    char16_t Update_kodu;
    ShortString<30> modulchoice;
    char16_t yontem;
    ShortString<15> yedek;
    ShortString<15> proje_kodu;
    ShortString<15> yedek1;
    std::int16_t VadeGunu;
    std::int32_t OnayNum;
    char16_t OnayTipi;
    char16_t Yedek5;
    std::int32_t Yedek9;
    std::int32_t IslemSiraNo;
    char16_t KayitSekli;
    ShortString<50> GUID;
    ShortString<100> CustomErrorDesc;
    ShortString<10> Sube_Kodu;
    ShortString<17> Belge_No;
    double Belge_Tarih;
    ShortString<50> Belge_Tipi;
    ShortString<50> Odeme_Turu;
    ShortString<100> KaynakDovKurBilgisi;
};
#pragma pack(pop)
static_assert(sizeof(Enteg_rec) == 764);

struct TLookupField {
    QString FieldName;
    QString DispName;
    std::int32_t FieldType = 0;
};

class THovantaTravixObj {
public:
    // Opens the kernel and the company when no other object is alive (with
    // the database login of "Software\Kovara\9.0\Murvex" in the machine
    // registry); MoreQuery also makes a party object and two more record sets.
    THovantaTravixObj(const QString& DBName, const QString& DBUserName, const QString& DBPassword, bool MoreQuery);
    ~THovantaTravixObj();
    THovantaTravixObj(const THovantaTravixObj&) = delete;
    THovantaTravixObj& operator=(const THovantaTravixObj&) = delete;

    static IKernel* Kernel();
    static ISirket* Sirket();
    static int LivingObjects();
    bool AccountRegistrationSupported() const { return true; }

    IKvxRSPtr Query, Casabit_q, MuPlan_q;
    ICariPtr Cari;

    QString rehberAc(const QString& TableName, const std::array<TLookupField, 5>& Fields, const QString& FormCaption,
                     const QString& Restriction, std::int32_t RetType, const QString& MasterFields);
    bool EntegrasyonEskiKayitlar(const QString& EntRefkey, const QString& EvetHayir);
    QString KvxDateToDBStr(std::int32_t whichdate);
    void AddAccountRecordToList(IAccountIntegration& AccountIntegration, const Enteg_rec& MuhaGecRecord);

private:
    bool FMoreQuery = false;
};

class THG_VClass : public TBasisClass {
public:
    explicit THG_VClass(TCreateKey key);
    ~THG_VClass() override;

    // "Sirket_Kodu"
    QString GetOwnTblWhrFN() override;
    // "THGVSGProvider"
    QString GetSGProviderClassName() override;

    // The company code, kept as the session's TblWhrFNValue; setting the
    // current value changes nothing.
    QString Sirket_Kodu() const { return FSirket_Kodu; }
    void SetSirket_Kodu(const QString& v);
    std::int16_t Doviz_Cevrim = -2;
    // The company parameters were read (Doviz_Cevrim is no longer -2).
    bool ParamLoaded() const { return Doviz_Cevrim != -2; }

    using TBasisClass::FillIslemHesKodlari;
    // Loads the account-code mapping of the commercial company DBName for
    // its branch SarnitSube: through the automation kernel when the custom
    // program parameter ENTEGRASYON / TRAVIX exists, else through a query
    // switched to that database.
    void FillIslemHesKodlari(TDataBaseType DBType, const QString& DBName, int SarnitSube, const QString& DBPassword,
                             const QString& DBUserName);

private:
    QString FSirket_Kodu;
};

class THGVStackGlobal : public TBasisStackGlobal {
public:
    explicit THGVStackGlobal(const IDataGlobalPtr& dataGlobal);
    void Activate() override;
    void ApplyDataGlobal(const IDataGlobalPtr& dataGlobal) override;

protected:
    ~THGVStackGlobal() override;

private:
    THG_VClass* FHGVClass = nullptr;
};

class THGVSGProvider : public TBasisSGProvider {
public:
    IStackGlobalPtr GetCurrentStackGlobal() const override;
    IStackGlobalPtr GetStackGlobal(const IDataGlobalPtr& dataGlobal) const override;
};

} // namespace kvx
