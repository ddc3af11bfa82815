#include "services/integration_voucher.h"

#include "core/basis_class.h"
#include "core/database_dialect.h"
#include "core/routine_helpers.h"
#include "core/sql_dialect.h"
#include "core/thread_contexts.h"
#include "core/user_rights.h"
#include "database/company_switch.h"
#include "database/sql_text_analysis.h"
#include "forms/form_hooks.h"
#include "services/edefter_lock.h"

#include <QMutex>

namespace kvx {

namespace {

constexpr int IntegrationKeyLength = 50;

QMutex& OpenerLock()
{
    static QMutex lock;
    return lock;
}

TIntegrationLinkOpener& OpenerSlot()
{
    static TIntegrationLinkOpener opener;
    return opener;
}

IFormIntegrationKey* IntegrationKeyOf(QObject* Form) { return dynamic_cast<IFormIntegrationKey*>(Form); }

} // namespace

QString LiteralLikePattern(const QString& Key)
{
    // "[" opens a character class on SQL Server; Oracle has no such class and
    // refuses an escape in front of anything but "%", "_" and the escape.
    TBasisClass* session = CurrentBasisClass();
    const bool classes = !session || DialectOf(session->DataBaseType()).LikeHasCharacterClasses();
    QString pattern;
    pattern.reserve(Key.size() + 8);
    for (const QChar c : Key) {
        if (c == u'!' || c == u'%' || c == u'_' || (classes && c == u'['))
            pattern += u'!';
        pattern += c;
    }
    return SQLQuotedStr(pattern) + QStringLiteral(" ESCAPE '!'");
}

TMuhXQuery::TMuhXQuery(QObject* AOwner, const Connect_Rec* ConnectInfo) : TXQuery(AOwner)
{
    if (ConnectInfo)
        SwitchMultiLogin(*this, TKovaraProgram::kpSarnit, ConnectInfo->Db_Type, ConnectInfo->Db_Name.ToString(),
                         ConnectInfo->Db_UserName.ToString(), ConnectInfo->Db_Password.ToString());
}

TIntegrationLinkOpener SetIntegrationLinkOpener(TIntegrationLinkOpener Opener)
{
    QMutexLocker guard(&OpenerLock());
    std::swap(OpenerSlot(), Opener);
    return Opener;
}

bool FormIntegrationActive(QObject* Form)
{
    Q_UNUSED(Form);
    return IsMuhEntegActive();
}

bool SupportsIntegrationInterface(QObject* Form) { return IntegrationKeyOf(Form) != nullptr; }

void GetFormIntegrationKey(QObject* Form, QString& Key)
{
    IFormIntegrationKey* source = IntegrationKeyOf(Form);
    Key = source ? source->GetIntegrationKey().left(IntegrationKeyLength) : QString();
}

bool FindVoucherByIntegrationKey(QObject* Form, const QString& Key, const Connect_Rec* ConnectInfo, TDateTime* Date)
{
    Q_UNUSED(Form);
    if (Key.isEmpty())
        return false;
    TMuhXQuery q(nullptr, ConnectInfo);
    q.SetSQLText(SQLWithNoLock(QStringLiteral("SELECT FISNO, TARIH FROM MUHFIS WHERE ENTEGREFKEY LIKE ")
                               + LiteralLikePattern(Key)));
    q.Open();
    const bool found = q.Found() && !q.Eof();
    if (found && Date)
        *Date = q.FieldByName(QStringLiteral("TARIH"))->AsDateTime();
    return found;
}

void OpenIntegrationVoucher(QObject* Form)
{
    if (!FormIntegrationActive(Form) || !SupportsIntegrationInterface(Form))
        return;
    QString key;
    GetFormIntegrationKey(Form, key);
    const QString pattern = LiteralLikePattern(key);
    const QString posted = QStringLiteral("AND KAYITSEKLI=") + SQLQuotedStr(QStringLiteral("D"));
    QString year, voucher, month = QStringLiteral("0");
    {
        TXQuery q;
        q.SetSQL({QStringLiteral("SELECT FISNO,TARIH,YIL_KODU FROM MUHFIS WHERE ENTEGREFKEY LIKE ") + pattern, posted,
                  QStringLiteral("AND ISLEMSIRANO=(SELECT MAX(ISLEMSIRANO) FROM MUHFIS"),
                  QStringLiteral("WHERE ENTEGREFKEY LIKE ") + pattern, posted + QStringLiteral(")"),
                  QStringLiteral("ORDER BY FISNO DESC")});
        q.Open();
        if (q.Found() && !q.Eof()) {
            month = QString::number(MonthOfDate(q.FieldByName(QStringLiteral("TARIH"))->AsDateTime()));
            voucher = q.FieldByName(QStringLiteral("FISNO"))->AsString();
            year = QString::number(q.FieldByName(QStringLiteral("YIL_KODU"))->AsInteger());
        }
    }
    TIntegrationLinkOpener opener;
    {
        QMutexLocker guard(&OpenerLock());
        opener = OpenerSlot();
    }
    if (!opener)
        throw Exception(QStringLiteral("The journal voucher screen is not available in this program."));
    opener(ActYevmiyeFis, {year, month, voucher});
}

bool IsIntegratedVoucherLocked(QObject* Form)
{
    if (!FormIntegrationActive(Form))
        return false;
    if (!SupportsIntegrationInterface(Form))
        throw Exception(QStringLiteral("Integration Interface is not supported!"));
    QString key;
    GetFormIntegrationKey(Form, key);
    TDateTime date(TDateTime::EmptyDate);
    if (!FindVoucherByIntegrationKey(Form, key, nullptr, &date))
        return false;
    if (!IsDateOpenInEDefter(date))
        return true;
    TBasisClass& session = RequireSession(QStringLiteral("accounting integration"));
    if (HasProgramYedek4Right(session.Kovara_Modul(), session.Kovara_Program()))
        return false;
    return !CheckAccountingProgramRight(1, false, TDateTime(0));
}

void InstallIntegrationVoucher()
{
    SetIntegrationLinkOpener([](int Action, const QStringList& Values) {
        if (std::unique_ptr<TKvxFormLink> link =
                TKvxFormlinkFactory::GetKvxLink(static_cast<TKvxLinkAction>(Action), Values))
            link->LinkExecute();
    });
    TFormHooks hooks = FormHooks();
    hooks.IntegrationVoucherAvailable = [](QObject* Form) {
        return FormIntegrationActive(Form) && SupportsIntegrationInterface(Form);
    };
    hooks.OpenIntegrationVoucher = [](QObject* Form) { OpenIntegrationVoucher(Form); };
    SetFormHooks(std::move(hooks));
}

} // namespace kvx
