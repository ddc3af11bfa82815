#include "core/user_rights.h"

#include "core/basis_class.h"
#include "core/routine_helpers.h"
#include "core/lookup_trees.h"
#include "core/message_texts.h"
#include "core/session_rows_query.h"
#include "core/sql_dialect.h"
#include "core/thread_contexts.h"
#include "core/ui_dll_calls.h"
#include "platform/exception.h"
#include "platform/format_settings.h"

namespace kvx {

namespace {

constexpr double EmptyDateLimit = TDateTime::EmptyDate;

TBasisClass& RightsSession() { return RequireSession(QStringLiteral("A program's rights")); }

// The host's item for (Module, Program); null when the host has none.
ISLRightsItemPtr HostRightsItem(std::int16_t Module, std::int16_t Program)
{
    const ISLRightsHostPtr host = CurrentSLGlobal().As<ISLRightsHost>();
    if (!host)
        OleCheck(E_NOINTERFACE);
    ISLRightsPtr rights;
    OleCheck(host->GetRights(&rights));
    if (!rights)
        OleCheck(E_POINTER);
    ISLRightsItemPtr item;
    OleCheck(rights->FindItem(Module, Program, &item));
    return item;
}

bool HostFlag(HRESULT (ISLRightsItem::*get)(WordBool*), ISLRightsItem& item)
{
    WordBool v = VARIANT_FALSE;
    OleCheck((item.*get)(&v));
    return FromWordBool(v);
}

const TProgramRightsRec* TreeRecord(TRecordTree* Tree, std::int16_t Module, std::int16_t Program)
{
    if (!Tree || Tree->Count() == 0 || Tree->RecordSize() < sizeof(TProgramRightsRec))
        return nullptr;
    if (!Tree->FindRecord(RightsKey(Module, Program)))
        return nullptr;
    return static_cast<const TProgramRightsRec*>(Tree->CurrentRecord());
}

double DateValue(const QVariant& v) { return v.isValid() ? v.toDouble() : 0.0; }

// A date a NULL may have come back as: NULL reads 0 here.
double DbDate(const TSessionRows& rows, std::size_t row, const QString& name)
{
    const double d = DateValue(rows.Value(row, name));
    return d == TDateTime::NoDate ? 0.0 : d;
}

QString FirstChar(const QVariant& v)
{
    const QString s = v.toString();
    return s.isEmpty() ? QString() : s.left(1);
}

struct TWindow {
    double Start = 0;
    double End = 0;
    bool Contains(double d) const { return d >= Start && d <= End; }
};

// The user's program date window: the earliest start and latest end of the
// user's row and the group's row, else the user's own window.
TWindow ProgramDateWindow(TBasisClass& s, std::int16_t Module, std::int16_t Program)
{
    const QString user = QString::number(s.Kovara_User());
    const QString where = s.WhereXValue();
    const QString fn = s.TblWhrFN();
    const QString select = QStringLiteral(" SELECT YEDEK5,YEDEK6, ") + fn
                         + QStringLiteral(",KULLANICI_NO, MODUL_NO, PROGRAM_NO FROM TBLKULLANPROGP");
    const QString tail = QStringLiteral(" AND ") + where + QStringLiteral(" AND MODUL_NO=") + QString::number(Module)
                       + QStringLiteral(" AND PROGRAM_NO=") + QString::number(Program);
    const QString sql = select + QStringLiteral(" WHERE (KULLANICI_NO = ") + user + QStringLiteral(")") + tail
                      + QStringLiteral(" UNION ALL") + select
                      + QStringLiteral(" WHERE KULLANICI_NO = (SELECT GRUPKODU FROM TBLKULLANP WHERE KULLANICI_NO=")
                      + user + QStringLiteral(" AND ") + where + QStringLiteral(" )") + tail
                      + QStringLiteral(" ORDER BY  ") + fn + QStringLiteral(",KULLANICI_NO, MODUL_NO, PROGRAM_NO");
    const TSessionRows rows = OpenSessionRows(sql, {}, true);
    TWindow w;
    for (std::size_t i = 0; i < rows.Rows.size(); ++i) {
        const double start = DbDate(rows, i, QStringLiteral("YEDEK5"));
        const double end = DbDate(rows, i, QStringLiteral("YEDEK6"));
        if (w.Start == 0 || start < w.Start)
            w.Start = start;
        if (w.End == 0 || end > w.End)
            w.End = end;
    }
    if (w.Start > EmptyDateLimit && w.End > EmptyDateLimit && w.Start <= w.End)
        return w;
    return TWindow{s.KvxUser_tKilit_Bas(), s.KvxUser_TKilit_Bit()};
}

bool DelegationAllowsKind(TBasisClass& s, std::uint8_t Kind, double Date)
{
    const QString sql = QStringLiteral("SELECT BASLANGIC_TARIH,BITIS_TARIH,SORGU,KAYIT,DUZELTME,SILME FROM KULHAKDEVIRPROGP WHERE")
                      + s.WhereXValue() + QStringLiteral(" AND DEVIRYAPILANKUL_NO=") + QString::number(s.Kovara_User())
                      + QStringLiteral(" AND MODUL_NO=") + QString::number(s.Kovara_Modul()) + QStringLiteral(" AND PROGRAM_NO=")
                      + QString::number(s.Kovara_Program());
    const TSessionRows rows = OpenSessionRows(sql);
    if (rows.IsEmpty())
        return false;
    static const char* const flags[] = {"KAYIT", "DUZELTME", "SILME"};
    const QString flag = QLatin1String(Kind <= KindDelete ? flags[Kind] : "SORGU");
    return DbDate(rows, 0, QStringLiteral("BASLANGIC_TARIH")) <= Date
        && Date <= DbDate(rows, 0, QStringLiteral("BITIS_TARIH"))
        && rows.Value(0, flag).toString() == QLatin1String("E");
}

int RefusalTextOfBit(std::uint8_t Bit)
{
    switch (Bit) {
    case RightInsert: return 18;
    case RightUpdate: return 19;
    case RightDelete: return 20;
    default: return 22;
    }
}

// The family's texts carry their one placeholder in the format routine's
// form ("%s" or "%d").
QString FillPlaceholder(QString Text, const QString& Value)
{
    for (const QLatin1String mark : {QLatin1String("%s"), QLatin1String("%d")}) {
        const qsizetype at = Text.indexOf(mark);
        if (at >= 0)
            return Text.replace(at, mark.size(), Value);
    }
    return Text;
}

QString ModuleInfo(bool WithModuleInfo, std::int16_t Module, std::int16_t Program)
{
    if (!WithModuleInfo)
        return QString();
    return QStringLiteral("\r\n") + FillPlaceholder(GetMessageText(6191, kCommonModule), QString::number(Module))
         + QStringLiteral("\r\n") + FillPlaceholder(GetMessageText(6192, kCommonModule), QString::number(Program));
}

bool CheckProgramRightCore(std::int16_t Module, std::int16_t Program, std::uint8_t Kind, TDateTime Date, bool Show,
                           QString& Msg, bool WithModuleInfo, const QString& KeyData)
{
    Msg.clear();
    TBasisClass& s = RightsSession();
    const std::uint8_t bit = RightBitOfKind(Kind);
    // The window is read before anything else, whatever the outcome.
    const TWindow window = ProgramDateWindow(s, Module, Program);
    if (Module == -1) {
        Module = s.Kovara_Modul();
        Program = s.Kovara_Program();
    }
    const bool delegation = s.KovaraPrg() == TKovaraProgram::kpSarnit && s.KulHakDevir() == QLatin1Char('E');
    const std::uint8_t rights = GetProgramRightsOf(CurrentRecordTree(), s.AdminMi(), Module, Program);
    bool allowed = false;
    if ((rights & bit) == 0) {
        allowed = delegation && DelegationAllowsKind(s, Kind, Date);
        if (!allowed)
            Msg = GetMessageText(RefusalTextOfBit(bit), kCommonModule) + ModuleInfo(WithModuleInfo, Module, Program);
    } else {
        bool datePassed = true;
        if (Date > EmptyDateLimit && !s.AdminMi() && !window.Contains(Date)) {
            datePassed = delegation && DelegationAllowsKind(s, Kind, Date);
            if (!datePassed && delegation) {
                TDateTime start, end;
                datePassed = GetDelegatedDateLock(Module, Program, start, end) && TWindow{start, end}.Contains(Date);
            }
            if (!datePassed)
                Msg = GetMessageText(303, kCommonModule) + QStringLiteral(" (") + DateToStr(Date) + QStringLiteral(")")
                    + QStringLiteral("\r\n") + DateToStr(TDateTime(window.Start)) + QStringLiteral("-")
                    + DateToStr(TDateTime(window.End)) + ModuleInfo(WithModuleInfo, Module, Program);
        }
        if (datePassed) {
            allowed = IsDataUnlockedForUser(KeyData, LockOprForRightBit(bit));
            if (!allowed)
                Msg = GetMessageText(6198, kCommonModule) + ModuleInfo(WithModuleInfo, Module, Program);
        }
    }
    if (Show && !Msg.isEmpty())
        ShowMesaj(Msg, 64);
    return allowed;
}

// Column of the program's rows of the user and of the user's group, in the
// order of branch and user (the group's row after the user's).
QString UserAndGroupRowsSQL(TBasisClass& s, const QString& Column, std::int16_t Module, std::int16_t Program)
{
    const QString user = QString::number(s.Kovara_User());
    return QStringLiteral(" SELECT ") + Column + QStringLiteral(" FROM TBLKULLANPROGP WHERE (KULLANICI_NO = ") + user
         + QStringLiteral(" OR KULLANICI_NO = (SELECT GRUPKODU FROM TBLKULLANP WHERE KULLANICI_NO=") + user
         + QStringLiteral(" AND ") + s.WhereXValue() + QStringLiteral(" ))") + QStringLiteral(" AND ")
         + s.WhereXValue() + QStringLiteral(" AND MODUL_NO=") + QString::number(Module) + QStringLiteral(" AND PROGRAM_NO=")
         + QString::number(Program) + QStringLiteral(" ORDER BY  ") + s.TblWhrFN()
         + QStringLiteral(",KULLANICI_NO, MODUL_NO, PROGRAM_NO");
}

// The YEDEK4 flag of the program: the last row in the user's and group's
// order wins; Value keeps what it had without rows.
void GetProgramYedek4(TBasisClass& s, std::int16_t Module, std::int16_t Program, QString& Value)
{
    if (s.AdminMi()) {
        if (s.MuhTersKayit()) {
            Value = QStringLiteral("E");
            return;
        }
        Value = QStringLiteral("H");
    }
    const QString sql = UserAndGroupRowsSQL(s, QStringLiteral("YEDEK4"), Module, Program);
    const TSessionRows rows = OpenSessionRows(sql, {}, true);
    for (std::size_t i = 0; i < rows.Rows.size(); ++i)
        Value = rows.Value(i, QStringLiteral("YEDEK4")).toString();
}

} // namespace

std::uint8_t RightBitOfKind(std::uint8_t Kind)
{
    switch (Kind) {
    case KindInsert: return RightInsert;
    case KindUpdate: return RightUpdate;
    case KindDelete: return RightDelete;
    default: return RightQuery;
    }
}

TCheckLockedOpr LockOprForRightBit(std::uint8_t Bit)
{
    if (Bit == RightInsert || Bit == RightUpdate)
        return TCheckLockedOpr::cloPost;
    if (Bit == RightDelete)
        return TCheckLockedOpr::cloDelete;
    return TCheckLockedOpr::cloAll;
}

QString RightsKey(std::int32_t Module, std::int32_t Program)
{
    return QString::number(Module) + QChar(0x1B) + QString::number(Program);
}

std::uint8_t GetProgramRights(std::int16_t Module, std::int16_t Program)
{
    return GetProgramRightsOf(CurrentRecordTree(), RightsSession().AdminMi(), Module, Program);
}

std::uint8_t GetProgramRightsOf(TRecordTree* Tree, bool IsAdmin, std::int16_t Module, std::int16_t Program)
{
    if (Module == -1 || IsAdmin)
        return RightAll;
    if (HasSLGlobal()) {
        const ISLRightsItemPtr item = HostRightsItem(Module, Program);
        if (!item)
            return 0;
        std::uint8_t r = 0;
        r |= HostFlag(&ISLRightsItem::Get_Query, *item) ? RightQuery : 0;
        r |= HostFlag(&ISLRightsItem::Get_Insert, *item) ? RightInsert : 0;
        r |= HostFlag(&ISLRightsItem::Get_Update, *item) ? RightUpdate : 0;
        r |= HostFlag(&ISLRightsItem::Get_Delete, *item) ? RightDelete : 0;
        return r;
    }
    const TProgramRightsRec* rec = TreeRecord(Tree, Module, Program);
    if (!rec)
        return 0;
    std::uint8_t r = 0;
    r |= TProgramRightsRec::Granted(rec->QueryRight) ? RightQuery : 0;
    r |= TProgramRightsRec::Granted(rec->InsertRight) ? RightInsert : 0;
    r |= TProgramRightsRec::Granted(rec->UpdateRight) ? RightUpdate : 0;
    r |= TProgramRightsRec::Granted(rec->DeleteRight) ? RightDelete : 0;
    return r;
}

void GetProgramDateLock(std::int16_t Module, std::int16_t Program, TDateTime& StartDate, TDateTime& EndDate)
{
    GetProgramDateLockOf(CurrentRecordTree(), Module, Program, StartDate, EndDate);
}

void GetProgramDateLockOf(TRecordTree* Tree, std::int16_t Module, std::int16_t Program, TDateTime& StartDate,
                          TDateTime& EndDate)
{
    if (HasSLGlobal()) {
        if (HostRightsItem(Module, Program)) {
            StartDate = TDateTime(0);
            EndDate = TDateTime(0);
        }
        return;
    }
    if (const TProgramRightsRec* rec = TreeRecord(Tree, Module, Program)) {
        StartDate = TDateTime(TProgramRightsRec::Date(rec->DateLockStart));
        EndDate = TDateTime(TProgramRightsRec::Date(rec->DateLockEnd));
    }
}

bool GetDelegatedDateLock(std::int16_t, std::int16_t, TDateTime& StartDate, TDateTime& EndDate)
{
    TBasisClass& s = RightsSession();
    const QString sql =
        QStringLiteral(" SELECT KULHAKDEVIR.DEVIRYAPACAKKUL_NO,TBLKULLANPROGP.YEDEK5,TBLKULLANPROGP.YEDEK6,"
                       "kullanp.TRH_KILIT_BAS,kullanp.TRH_KILIT_BIT  from TBLKULLANPROGP  inner join KULHAKDEVIR on "
                       "(KULHAKDEVIR.SUBE_KODU=TBLKULLANPROGP.SUBE_KODU  and "
                       "KULHAKDEVIR.DEVIRYAPACAKKUL_NO=TBLKULLANPROGP.KULLANICI_NO  and "
                       "KULHAKDEVIR.MODUL_NO=TBLKULLANPROGP.MODUL_NO  and KULHAKDEVIR.DURUMU=1)  inner join kullanp "
                       "on(KULHAKDEVIR.SUBE_KODU=kullanp.SUBE_KODU and "
                       "KULHAKDEVIR.DEVIRYAPACAKKUL_NO=kullanp.KULLANICI_NO)  WHERE KULHAKDEVIR.SUBE_KODU=")
        + s.GetValue() + QStringLiteral(" AND DEVIRYAPILANKUL_NO=") + QString::number(s.Kovara_User())
        + QStringLiteral(" AND KULHAKDEVIR.MODUL_NO=") + QString::number(s.Kovara_Modul()) + QStringLiteral(" AND PROGRAM_NO=")
        + QString::number(s.Kovara_Program());
    const TSessionRows rows = OpenSessionRows(sql);
    if (rows.IsEmpty())
        return false;
    const double start = DbDate(rows, 0, QStringLiteral("YEDEK5"));
    const double end = DbDate(rows, 0, QStringLiteral("YEDEK6"));
    if (start > EmptyDateLimit && end > EmptyDateLimit && end >= start) {
        StartDate = TDateTime(start);
        EndDate = TDateTime(end);
    } else {
        StartDate = TDateTime(DbDate(rows, 0, QStringLiteral("TRH_KILIT_BAS")));
        EndDate = TDateTime(DbDate(rows, 0, QStringLiteral("TRH_KILIT_BIT")));
    }
    return true;
}

bool CheckProgramRight(std::int16_t Module, std::int16_t Program, std::uint8_t Kind, TDateTime Date, bool Show,
                       bool WithModuleInfo, const QString& KeyData)
{
    QString msg;
    return CheckProgramRightCore(Module, Program, Kind, Date, Show, msg, WithModuleInfo, KeyData);
}

bool CheckProgramRightEx(std::int16_t Module, std::int16_t Program, std::uint8_t Kind, TDateTime Date, bool Show,
                         QString& Msg, bool WithModuleInfo, const QString& KeyData)
{
    return CheckProgramRightCore(Module, Program, Kind, Date, Show, Msg, WithModuleInfo, KeyData);
}

bool CheckAccountingProgramRight(std::uint8_t Kind, bool Show, TDateTime Date)
{
    switch (RightsSession().KovaraPrg()) {
    case TKovaraProgram::kpSarnit: return CheckProgramRight(ModulNumber(TKovaraModul::kmMuhasebe), 266, Kind, Date, Show);
    case TKovaraProgram::kpHovanta: return CheckProgramRight(ModulNumber(TKovaraModul::kHovantaEnt), 15, Kind, Date, Show);
    case TKovaraProgram::kpJelvora: return CheckProgramRight(ModulNumber(TKovaraModul::kJelvoraEnt), 9, Kind, Date, Show);
    default: return false;
    }
}

bool IsDataUnlockedForUser(const QString& KeyData, TCheckLockedOpr LockOpr)
{
    if (KeyData.isEmpty())
        return true;
    TBasisClass& s = RightsSession();
    const QString opr = IsNullExpr(QStringLiteral("LDM.KILITLENECEK_ISLEM"), ftInteger);
    const QString lockSql = QStringLiteral("SELECT LDM.INCKEYNO INCKEYNO FROM LOCKEDDATAMAS LDM\r\n")
                          + QStringLiteral("WHERE LDM.MODUL_NO=") + QString::number(s.Kovara_Modul())
                          + QStringLiteral(" AND LDM.PROGRAM_NO=") + QString::number(s.Kovara_Program())
                          + QStringLiteral(" AND LDM.KEYDATA=") + SQLQuotedStr(KeyData) + QStringLiteral("\r\n")
                          + QStringLiteral(" AND (") + opr + QStringLiteral("=0 OR ") + opr + QStringLiteral("=")
                          + QString::number(static_cast<int>(LockOpr)) + QStringLiteral(")");
    const TSessionRows locks = OpenSessionRows(lockSql);
    if (locks.IsEmpty())
        return true;
    const QString allowedSql = QStringLiteral("SELECT LDY.YETKILI_KULLANICI_NO FROM LOCKEDDATAYETKILILER LDY\r\n")
                             + QStringLiteral("WHERE LDY.LOCKEDDATAMAS_ID=")
                             + QString::number(locks.Value(0, QStringLiteral("INCKEYNO")).toLongLong()) + QStringLiteral("\r\n")
                             + QStringLiteral("  AND LDY.YETKILI_KULLANICI_NO=") + QString::number(s.Kovara_User());
    return !OpenSessionRows(allowedSql).IsEmpty();
}

bool HasProgramYedek4Right(std::int16_t Module, std::int16_t Program)
{
    TBasisClass& s = RightsSession();
    QString v;
    GetProgramYedek4(s, Module, Program, v);
    if (v == QLatin1String("E"))
        return true;
    // Read once more, as the family does, before the "V" flag defers to the
    // reverse-entry switch.
    QString again;
    GetProgramYedek4(s, Module, Program, again);
    return again == QLatin1String("V") && s.MuhTersKayit();
}

bool HasExcelExportRight(std::int16_t Module, std::int16_t Program)
{
    TBasisClass& s = RightsSession();
    if (s.KovaraPrg() != TKovaraProgram::kpSarnit || s.AdminMi())
        return true;
    const QString sql = UserAndGroupRowsSQL(s, QStringLiteral("EXCEL_AKTARIM"), Module, Program);
    const TSessionRows rows = OpenSessionRows(sql, {}, true);
    bool result = false;
    for (std::size_t i = 0; i < rows.Rows.size(); ++i) {
        QString c = FirstChar(rows.Value(i, QStringLiteral("EXCEL_AKTARIM")));
        if (c.isEmpty())
            c = QStringLiteral("H");
        result = c == QLatin1String("E");
    }
    return result;
}

int MenuNameSeparatorCount(const QString& Name)
{
    if (Name.startsWith(QLatin1String("S3RRAPOR")))
        return 0;
    const qsizetype p = Name.indexOf(QLatin1String("__"));
    if (p < 0)
        return 0;
    return Name.indexOf(QLatin1String("__"), p + 2) >= 0 ? 2 : 1;
}

} // namespace kvx
