#include "database/personnel_business_area.h"

#include "core/custom_prm_intf.h"
#include "core/database_dialect.h"
#include "core/host_files.h"
#include "core/session_aux_records.h"
#include "core/sql_dialect.h"
#include "core/support_dll_slots.h"
#include "core/text_scrambler.h"
#include "core/ui_dll_calls.h"
#include "database/company_switch.h"
#include "database/program_parameters.h"
#include "database/sql_text_analysis.h"
#include "database/velqor_objects.h"
#include "database/xquery.h"

#include <QFileInfo>

namespace kvx {

namespace {

thread_local TJG_VClass* tlsJGVClass = nullptr;

const QString kCRLF = QStringLiteral("\r\n");

struct TJGVSGProviderRegistration {
    TJGVSGProviderRegistration()
    {
        RegisterSGProviderClass(QStringLiteral("TJGVSGProvider"), std::make_shared<const TJGVSGProvider>());
    }
    ~TJGVSGProviderRegistration() { UnRegisterSGProviderClass(QStringLiteral("TJGVSGProvider")); }
};
const TJGVSGProviderRegistration gJGVSGProviderRegistration;

QString Quoted(QChar c) { return SQLQuotedStr(QString(c)); }

// Column values of the row a query stands on; Found false reads as no row.
struct TColumns {
    TXQuery& Q;
    bool Found;
    bool Has(const QString& name) const { return Found && Q.FindField(name); }
    QString Text(const QString& name) const { return Has(name) ? Q.FieldByName(name)->AsString() : QString(); }
    QChar First(const QString& name, QChar whenEmpty) const
    {
        const QString t = Text(name);
        return t.isEmpty() ? whenEmpty : t.at(0);
    }
    bool IsE(const QString& name) const { return First(name, u'H') == u'E'; }
    int Int(const QString& name) const { return Has(name) ? Q.FieldByName(name)->AsInteger() : 0; }
};

TSessionCheckValues SessionCheckOf(const TBasisClass& s)
{
    TSessionCheckValues check;
    check.Hosted = HasSLGlobal();
    check.HostApplicationHandleText = s.ApplicationHandle();
    check.DataBaseType = s.DataBaseType();
    check.ExeFileName = QFileInfo(GetThisModuleFileName()).fileName();
    check.MainWindowHandle = s.MainFormHandle();
    return check;
}

IDataGlobalPtr JGVDataGlobal()
{
    TJG_VClass* s = CurrentJGVClass();
    return MakeDataGlobal(s, CurrentRecordTree(), s ? s->MainFormHandle() : 0, CurrentSLGlobal());
}

} // namespace

TJG_VClass* CurrentJGVClass() { return tlsJGVClass; }
void SetCurrentJGVClass(TJG_VClass* session) { tlsJGVClass = session; }

// ---- Statements -----------------------------------------------------------------------------------

QString JelvoraSessionUpdateStatement(TDataBaseType Type, const QStringList& Args)
{
    return DialectOf(Type).ProcedureStatement(QStringLiteral("KSP_WDKVXSESGUNCELLE"), Args.join(u','));
}

QStringList JelvoraSessionDeleteStatements(TDataBaseType Type)
{
    // The personnel line's own session rows go first where they are kept
    // apart (everywhere but on Oracle, whose procedure removes both).
    const TDatabaseDialect& dialect = DialectOf(Type);
    QStringList statements{dialect.ProcedureStatement(QStringLiteral("KSP_KVXSESSIL"), QString())};
    if (!dialect.SpeaksPlSql())
        statements.prepend(dialect.ProcedureStatement(QStringLiteral("KSP_JELVORAKVXSESSIL"), QString()));
    return statements;
}

QStringList JelvoraLoginStatements(TDataBaseType Type, bool Guncelle, const QString& Workplace, std::int32_t User)
{
    const QString user = QString::number(User);
    const TDatabaseDialect& dialect = DialectOf(Type);
    if (dialect.KnownByNameOnly())
        return {};
    if (dialect.SpeaksTransactSql()) {
        if (!Guncelle)
            return {QStringLiteral("IF OBJECT_ID('tempdb..##JELVORALOGIN') IS NOT NULL\r\n"
                                   "DELETE FROM ##JELVORALOGIN WHERE PROCESSID=DBO.KVXPROCESSID()")};
        return {QStringLiteral("IF OBJECT_ID('tempdb..##JELVORALOGIN') IS NULL \r\n BEGIN \r\n  CREATE TABLE "
                               "##JELVORALOGIN(PROCESSID VARCHAR(75),ISYERI VARCHAR(8), USERID SMALLINT)\r\n END;\r\n"
                               "DELETE FROM ##JELVORALOGIN WHERE PROCESSID = DBO.KVXPROCESSID();\r\n"
                               "INSERT INTO ##JELVORALOGIN VALUES(DBO.KVXPROCESSID(),")
                + Workplace + u',' + user + u')'};
    }
    // Elsewhere a table of the schema holds the logins, dated.
    if (!Guncelle)
        return {QStringLiteral("DELETE FROM JELVORALOGIN WHERE PROCESSID=KVXPROCESSID")};
    const QString now = dialect.CurrentDateTimeSQL();
    return {QStringLiteral("DELETE FROM JELVORALOGIN WHERE TARIH < ") + now,
            QStringLiteral("INSERT INTO JELVORALOGIN VALUES(KVXPROCESSID,") + Workplace + u',' + user + u',' + now
                + u')'};
}

// ---- Life cycle and virtual operations ------------------------------------------------------------

TJG_VClass::TJG_VClass(TCreateKey key) : TBasisClass(key) {}

TJG_VClass::~TJG_VClass()
{
    if (CurrentJGVClass() == this)
        SetCurrentJGVClass(nullptr);
}

QString TJG_VClass::GetOwnTblWhrFN() { return QStringLiteral("ISYERI"); }
QString TJG_VClass::GetSGProviderClassName() { return QStringLiteral("TJGVSGProvider"); }

QString TJG_VClass::GetSessInitPckInstructionSet(TSessInitParams& sessInitPckInstParams)
{
    QString text = TBasisClass::GetSessInitPckInstructionSet(sessInitPckInstParams);
    if (!DialectOf(DataBaseType()).SpeaksPlSql() || FDBEncSifre.isEmpty())
        return text;
    for (const char* line : {"Begin", "  setsifre(:X);", "EXCEPTION", "  WHEN OTHERS THEN", "    if SQLCODE='-6550' then",
                             "      Null;", "    End if;", "End;"})
        text += kCRLF + QLatin1String(line);
    sessInitPckInstParams = QList<TSessInitParam>{{QStringLiteral(":X"), FDBEncSifre}};
    return text;
}

void TJG_VClass::FillVELQORPrograms()
{
    TBasisClass::FillVELQORPrograms();
    TVELQORPrgObj* programs = VELQORProgramObj();
    programs->Clear();

    // The workplace is the thread's personnel session's; a thread that has
    // none asks for this session's own.
    const TJG_VClass* current = CurrentJGVClass();
    const QString workplace = current ? current->IsYeri() : IsYeri();
    TXQuery q;
    q.SetSQL({QStringLiteral("SELECT * FROM VELQORBAGLANTI"),
              QStringLiteral("WHERE ISYERI = ") + SQLQuotedStr(workplace) + QStringLiteral(" ORDER BY ISYERI DESC")});
    q.Open();
    if (!q.Found())
        return;

    QString password = ReadVELQORConnection(q, *programs, *this, SQLQuotedStr(GetValue()));
    ScrambleTextWithDefaults(password, false, false);
    programs->OrtakKulSifre.Set(password);

    ReadVELQORObjects(q, *programs, GetVELQORPaketNo(), false);
}

bool TJG_VClass::CheckVELQOR(bool objCheck) { return BusinessAreaVELQORCheck(*this, objCheck); }

void TJG_VClass::SetIsYeri(const QString& v)
{
    if (v == FIsyeri)
        return;
    FIsyeri = v.left(8);
    SetTblWhrFNValue(QVariant(FIsyeri));
}

void TJG_VClass::InitKDSVals(std::int16_t SimdikiYil, std::int16_t AyFlag)
{
    KDSVal = {0, 2, 2, 2, 2, 8, 5, 5, 2};
    if (SimdikiYil <= 2004 && AyFlag != 100) {
        KDSVal[3] = 0;
        KDSVal[6] = 0;
    }
    SetSirketYili(static_cast<std::uint16_t>(AyFlag == 100 ? SimdikiYil : 2004));
}

// ---- Company parameters -------------------------------------------------------------------------------

void TJG_VClass::ParamDoldur(TXQuery& Param_Q)
{
    FParamLoaded = false;
    DefaultDBValues() = QStringList{QStringLiteral("ISYERI=") + IsYeri(),
                                    QStringLiteral("ISLETME_KODU=") + QString::number(Isletme_Kodu())};
    Param_Q.SetLog(false);
    Param_Q.SetSQL(Param_Q.SQL()
                   + QStringList{QStringLiteral("select * from TBLsirket where (ISYERI = ") + SQLQuotedStr(IsYeri()) + u')'});
    ReadCompanyRow(Param_Q);
    if (const ICustomPrmPtr prm = PrgParam()) {
        ClearErrorInfo();
        OleCheck(prm->LoadPrgItems());
    }
    SetEnt_Kayit_Tar(TDateTime::Today());
    Param_Q.SetSQLText(QStringLiteral("Select * from tblkodprm where (ISYERI = ") + SQLQuotedStr(IsYeri()) + u')');
    ReadCodeParameters(Param_Q);
    SetCurrencyNames();
    const bool logRow = Param_Q.RecSQL(SQLWithNoLock(
        QStringLiteral("SELECT LOGTUTULSUN, RAPLOGAYAZILSIN, DUZELTESKITUT FROM TBLLOGPARAM WHERE ") + WhereXValue()));
    const TColumns log{Param_Q, logRow};
    SetLog_Tutulacak(log.Text(QStringLiteral("LOGTUTULSUN")) == u"1" ? u'E' : u'H');
    SetOldLogRec(log.Text(QStringLiteral("DUZELTESKITUT")) == u"1" ? u'E' : u'H');
    SetRapLogYazilsin(log.First(QStringLiteral("RAPLOGAYAZILSIN"), u'0') == u'1');
    SetKovaraSMSAcik(KvxPrgParams(PrgIds::piSMS).GetParam(QStringLiteral("SMSACIK")) == u"E");
    SetIslTipBazHesKodDegisim(false);
    FParamLoaded = true;
}

void TJG_VClass::ReadCompanyRow(TXQuery& Q)
{
    Q.Open();
    if (Q.Eof())
        return;
    const TColumns c{Q, true};
    SetSirk_Adi(c.Text(QStringLiteral("unvan")));
    MerkezMi = c.IsE(QStringLiteral("Merkez"));
    SetSirketYili(static_cast<std::uint16_t>(c.Int(QStringLiteral("SIMDIKIYIL"))));
}

void TJG_VClass::ReadCodeParameters(TXQuery& Q)
{
    Q.Open();
    const TColumns c{Q, !Q.Eof()};
    if (c.Found) {
        SetLog_Tutulacak(c.First(QStringLiteral("logtut"), u'H'));
        SetEnterSupport(c.First(QStringLiteral("ENTER_SUPPORT"), u'H'));
        SetMessageBeep(c.IsE(QStringLiteral("SESLIUYARI")));
        SetFocusColor(c.Int(QStringLiteral("AKTIFRENK")));
        SetProje_Uygulamasi(c.First(QStringLiteral("PROJEUYGULAMASI"), u'H'));
        SetEPosta_Uygulamasi(c.First(QStringLiteral("EPOSTAVAR"), u'H'));
        SetSMTPServerName(c.Text(QStringLiteral("SMTPSNAME")));
        SetSMTPUserName(c.Text(QStringLiteral("SMTPUNAME")));
        SetSMTPUserPassword(c.Text(QStringLiteral("SMTPUPWD")));
        SetKFDVarMi(c.IsE(QStringLiteral("FORMBAZIGUVENLIK")));
        SetVELQORVarMi(c.IsE(QStringLiteral("YEDEK5")));
        switch (c.First(QStringLiteral("HIZLIREHBERKULLAN"), u'H').unicode()) {
        case u'D': SetLookUpType(TLookUpType::lutLikeDOS); break;
        case u'E': SetLookUpType(TLookUpType::lutNoSort); break;
        case u'H': SetLookUpType(TLookUpType::lutDefault); break;
        default: break;
        }
        SetScriptSystemEnabled(c.Text(QStringLiteral("SCRIPTSYSTEM")) == u"E");
        const bool units = c.Has(QStringLiteral("TAMSAYIPARABR"));
        SetTamSayiParaBr(units ? c.Text(QStringLiteral("TAMSAYIPARABR")) : QString());
        SetOndalikParaBr(units ? c.Text(QStringLiteral("ONDALIKPARABR")) : QString());
        const bool muh = c.Has(QStringLiteral("MUHENTEG")) && c.Has(QStringLiteral("MUHCEVRIMICI"))
                      && c.Has(QStringLiteral("MUHTERSKAYIT"));
        SetMuhEnteg(muh && c.Int(QStringLiteral("MUHENTEG")) == 1);
        SetMuhCevrimIci(muh && c.Int(QStringLiteral("MUHCEVRIMICI")) == 1);
        SetMuhTersKayit(muh && c.Int(QStringLiteral("MUHTERSKAYIT")) == 1);
    }
    SetIleriGuvenlikSistemi(c.First(QStringLiteral("IleriGuvenlikSistemi"), u'H').toUpper());
}

void TJG_VClass::SetCurrencyNames()
{
    if (!TamSayiParaBr().trimmed().isEmpty())
        return;
    const QString group = QStringLiteral("JELVORA");
    if (HasCustomPrgParam(group, QStringLiteral("TAMSAYIPARABR")) && HasCustomPrgParam(group, QStringLiteral("ONDALIKPARABR"))
        && SirketYili() > 2005) {
        SetTamSayiParaBr(GetPrgParamText(group, QStringLiteral("TAMSAYIPARABR")).trimmed());
        SetOndalikParaBr(GetPrgParamText(group, QStringLiteral("ONDALIKPARABR")).trimmed());
    } else if (SirketYili() < 2005) {
        SetTamSayiParaBr(QStringLiteral("TL"));
        SetOndalikParaBr(QStringLiteral("Kr"));
    } else {
        SetTamSayiParaBr(QStringLiteral("YTL"));
        SetOndalikParaBr(QStringLiteral("YKr"));
    }
}

// ---- Session registration -----------------------------------------------------------------------------

void TJG_VClass::KvxSessionAyarla(bool Guncelle, bool MurvexAyar)
{
    TBasisClass* current = CurrentBasisClass();
    QString scrambledName = (current ? current : this)->Kovara_User_Name();
    ScrambleTextWithDefaults(scrambledName, true, false);
    try {
        TXQuery q1;
        if (MurvexAyar)
            RegisterInCommercialCompany(Guncelle, q1, scrambledName);
        if (Guncelle)
            UpdateKvxSession(scrambledName, *this, q1, false, MerkezMi);
        else
            DeleteKvxSession(q1);
    } catch (const std::exception& e) {
        ShowMesaj(QStringLiteral("Veritabanı bilgilerini kontrol ediniz.\r\n") + ExceptionMessage(e), 2);
    }
}

void TJG_VClass::RegisterInCommercialCompany(bool Guncelle, TXQuery& Q1, const QString& ScrambledName)
{
    const bool found = Q1.RecSQL(
        QStringLiteral("SELECT TBLKODPRM.*,sube_kodu FROM TBLKODPRM,tblsirket WHERE tblkodprm.ISYERI=tblsirket.isyeri "
                       "and tblkodprm.ISYERI=")
        + SQLQuotedStr(IsYeri()));
    const TColumns row{Q1, found};
    if (!found || row.Text(QStringLiteral("entegre_db_name")).trimmed().isEmpty()
        || HasCustomPrgParam(QStringLiteral("ENTEGRASYON"), QStringLiteral("TRAVIX")))
        return;
    const TDatabaseDialect& dialect = DialectOf(DataBaseType());
    TXQuery q2;
    SwitchMultiLogin(q2, TKovaraProgram::kpSarnit, DataBaseType(), row.Text(QStringLiteral("Entegre_Db_name")),
                     row.Text(QStringLiteral("Entegre_Db_Username")), row.Text(QStringLiteral("Entegre_Db_PassWord")));
    try {
        const QString branch = row.Text(QStringLiteral("sube_kodu"));
        const bool branchRow = q2.RecSQL(QStringLiteral("SELECT * FROM TBLSUBELER WHERE SUBE_KODU=") + branch);
        const TColumns b{q2, branchRow};
        QString merkez = b.Text(QStringLiteral("merkezmi"));
        // An empty text would be stored as null.
        if (dialect.WritesEmptyTextAsEmptyValue() && merkez.trimmed().isEmpty())
            merkez = QStringLiteral("H");
        const QString prefix = b.Text(QStringLiteral("Isletme_kodu")) + u',' + branch + u',' + SQLQuotedStr(merkez) + u',';
        if (!Guncelle) {
            q2.Execute(dialect.ProcedureStatement(QStringLiteral("KSP_KVXSESSIL"), QString()));
            return;
        }
        const QString list = QString::number(Kovara_User()) + u',' + SQLQuotedStr(ScrambledName) + u',' + prefix
                           + Quoted(Log_Tutulacak()) + u',' + Quoted(IleriGuvenlikSistemi()) + u','
                           + QString::number(Kovara_UserGrp()) + u',' + Quoted(BoolToEH(WorkPlaceVarMi()))
                           + QStringLiteral(",0,0, ") + SQLQuotedStr(QStringLiteral("H")) + u','
                           + SQLQuotedStr(BuildSessionCheckText(SessionCheckOf(*this)));
        q2.Execute(dialect.ProcedureStatement(QStringLiteral("KSP_WDKVXSESGUNCELLE"), list));
    } catch (const std::exception&) {
        // The commercial company is an extra place to register in; the
        // personnel database's own rows below are what the session needs.
    }
}

void TJG_VClass::jelvoraLoginInsert(bool Guncelle, TXQuery& FQ)
{
    const QStringList statements =
        JelvoraLoginStatements(DataBaseType(), Guncelle, VarToSQLLiteral(TblWhrFNValue()), Kovara_User());
    if (!Guncelle) {
        for (const QString& s : statements)
            FQ.Execute(s);
        return;
    }
    try {
        for (const QString& s : statements)
            FQ.Execute(s);
    } catch (const std::exception& e) {
        ShowMesaj(ExceptionMessage(e), 2);
    }
}

void UpdateKvxSession(const QString& UserName, TJG_VClass& Session, TXQuery& Query, bool UseZero, bool HeadOffice)
{
    TXQuery companies;
    const bool found = companies.RecSQL(QStringLiteral("SELECT C_YEDEK3,C_YEDEK4 FROM TBLISLETMELER WHERE ISLETME_KODU = ")
                                        + QString::number(Session.Isletme_Kodu()));
    const TColumns row{companies, found};
    const QStringList args{
        QString::number(Session.Kovara_User()),
        SQLQuotedStr(UserName),
        SQLQuotedStr(Session.IsYeri()),
        QString::number(Session.Isletme_Kodu()),
        Quoted(Session.Log_Tutulacak()),
        Quoted(Session.IleriGuvenlikSistemi()),
        QString::number(Session.Kovara_UserGrp()),
        Quoted(BoolToEH(Session.WorkPlaceVarMi())),
        Quoted(BoolToEH(HeadOffice)),
        SQLQuotedStr(BuildSessionCheckText(SessionCheckOf(Session))),
        SQLQuotedStr(UseZero ? QStringLiteral("0") : row.Text(QStringLiteral("C_YEDEK3"))),
        SQLQuotedStr(row.Text(QStringLiteral("C_YEDEK4"))),
    };
    Query.Execute(JelvoraSessionUpdateStatement(Session.DataBaseType(), args));
}

void DeleteKvxSession(TXQuery& Query)
{
    const TBasisClass* session = CurrentBasisClass();
    for (const QString& s : JelvoraSessionDeleteStatements(session ? session->DataBaseType() : TDataBaseType::dtMsSQL))
        Query.Execute(s);
}

// ---- Stack globals ------------------------------------------------------------------------------------

TJGVStackGlobal::TJGVStackGlobal(const IDataGlobalPtr& dataGlobal)
    : TBasisStackGlobal(dataGlobal),
      FJGVClass(dataGlobal ? dynamic_cast<TJG_VClass*>(dataGlobal->BasisClass()) : nullptr)
{
}

TJGVStackGlobal::~TJGVStackGlobal() = default;

void TJGVStackGlobal::Activate()
{
    TBasisStackGlobal::Activate();
    SetCurrentJGVClass(FJGVClass);
}

void TJGVStackGlobal::ApplyDataGlobal(const IDataGlobalPtr& dataGlobal)
{
    TBasisStackGlobal::ApplyDataGlobal(dataGlobal);
    SetCurrentJGVClass(dynamic_cast<TJG_VClass*>(dataGlobal->BasisClass()));
}

IStackGlobalPtr TJGVSGProvider::GetCurrentStackGlobal() const { return IStackGlobalPtr(new TJGVStackGlobal(JGVDataGlobal())); }

IStackGlobalPtr TJGVSGProvider::GetStackGlobal(const IDataGlobalPtr& dataGlobal) const
{
    return IStackGlobalPtr(new TJGVStackGlobal(dataGlobal));
}

} // namespace kvx
