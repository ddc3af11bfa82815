#include "services/html_mail.h"

#include "core/basis_class.h"
#include "core/database_dialect.h"
#include "core/localization_convert.h"
#include "core/message_texts.h"
#include "core/routine_helpers.h"
#include "core/sql_dialect.h"
#include "core/support_dll_slots.h"
#include "core/thread_contexts.h"
#include "database/main_business_area_session.h"
#include "database/sql_text_analysis.h"
#include "database/xquery.h"
#include "platform/shared_library.h"
#include "services/email.h"
#include "services/online_approval.h"
#include "services/workflow_objects.h"

#include <QFile>
#include <QScopeGuard>
#include <QTextStream>

#include <array>
#include <memory>
#include <vector>

namespace kvx {

namespace {

const QChar Q = u'"';

TBasisClass& MailSession() { return RequireSession(QStringLiteral("The approval mail")); }

QString WfText(std::int32_t n) { return GetMessageText(n, kWorkflowModule); }

QString TagText(THTMLTag Tag)
{
    static const std::array<const char*, 11> texts = {"B", "CENTER", "TABLE", "TR", "TD", "TH", "A", "FONT", "HR", "BR",
                                                      "Font Color="};
    return QLatin1String(texts[static_cast<size_t>(Tag)]);
}

// The anchor start of each address prefix, in the order ties are decided.
struct TLinkPrefix {
    QString Prefix;
    QString AnchorStart;
};

const std::vector<TLinkPrefix>& LinkPrefixes()
{
    static const std::vector<TLinkPrefix> prefixes = {
        {QStringLiteral("HTTP://"), QStringLiteral("<A href=") + Q},
        {QStringLiteral("FTP://"), QStringLiteral("<A href=") + Q},
        {QStringLiteral("WWW."), QStringLiteral("<A href=") + Q + QStringLiteral("http://")},
        {QStringLiteral("FTP."), QStringLiteral("<A href=") + Q + QStringLiteral("ftp://")},
        {QStringLiteral("\\\\"), QStringLiteral("<A href=") + Q}};
    return prefixes;
}

// The values of one step, from a closed workflow row or a workflow object.
struct TStepValues {
    QString IlkAciklama, PathKodu, Aciklama;
    std::int32_t KapKullaniciNo = 0, ModulNo = 0, ProgramNo = 0, OnayNumarasi = 0, KullaniciNo = 0, IncKeyNo = 0;
    TDateTime CikisZamani;
    bool FromTravix = false;
};

TStepValues StepOf(TXQuery* Query, TWorkFlowTra* Tra)
{
    TStepValues v;
    if (Query) {
        auto text = [Query](const char* n) { return Query->FieldByName(QLatin1String(n))->AsString(); };
        auto num = [Query](const char* n) { return Query->FieldByName(QLatin1String(n))->AsInteger(); };
        v.IlkAciklama = text("ILKACIKLAMA");
        v.PathKodu = text("PATHKODU");
        v.Aciklama = text("ACIKLAMA");
        v.KapKullaniciNo = num("KAPKULLANICINO");
        v.ModulNo = num("MODULNO");
        v.ProgramNo = num("PROGRAMNO");
        v.OnayNumarasi = num("ONAYNUMARASI");
        v.CikisZamani = Query->FieldByName(QStringLiteral("CIKISZAMANI"))->AsDateTime();
        v.KullaniciNo = num("KULLANICINO");
        v.IncKeyNo = num("INCKEYNO");
    } else {
        v.IlkAciklama = Tra->ILKACIKLAMA;
        v.PathKodu = Tra->PATHKODU;
        v.Aciklama = Tra->ACIKLAMA;
        v.KapKullaniciNo = Tra->KAPKULLANICINO;
        v.ModulNo = Tra->MODULNO;
        v.ProgramNo = Tra->PROGRAMNO;
        v.OnayNumarasi = Tra->ONAYNUMARASI;
        v.CikisZamani = Tra->CIKISZAMANI;
        v.KullaniciNo = Tra->KULLANICINO;
        v.IncKeyNo = Tra->INCKEYNO;
        v.FromTravix = Tra->FromTravix();
    }
    return v;
}

// "PDFPath" of the invoice-module library: context, module, program, row key,
// design code and the buffer for the file path.
using TPdfPathFn = kvx_status (*)(kvx_data_global, std::int32_t, std::int32_t, std::int32_t, std::int32_t, kvx_char16*,
                                  std::int32_t);

QString PdfFromInvoiceModule(std::int32_t ModuleNo, std::int32_t ProgramNo, std::int32_t IncKeyNo, std::int32_t Design)
{
    TModuleHandle dll = LoadDLL(MailSession().Prog_Dir() + QStringLiteral("Brovanel.DLL"));
    if (!dll)
        return QString();
    const auto unload = qScopeGuard([dll] { UnloadGenelDLL(dll); });
    auto pdfPath = reinterpret_cast<TPdfPathFn>(ResolveInModule(dll, "PDFPath"));
    if (!pdfPath)
        return QString();
    std::array<kvx_char16, 1024> buffer{};
    const TDLLContext context;
    CallSupportDLL(dll, [&] {
        return pdfPath(context.Get(), ModuleNo, ProgramNo, IncKeyNo, Design, buffer.data(),
                       static_cast<std::int32_t>(buffer.size()));
    });
    return QString::fromUtf16(buffer.data());
}

std::int32_t ClosingUserOrder(const QString& Restriction, const QString& Path, std::int32_t ClosingUser, bool& Found)
{
    TXQuery q;
    Found = q.RecSQL(QStringLiteral("SELECT SIRA FROM WORKPATHTRA WHERE  ") + Restriction + QStringLiteral(" AND PATHKODU=") +
                     SQLQuotedStr(Path) + QStringLiteral(" AND KULLANICINO=") + QString::number(ClosingUser));
    return Found ? q.FieldByName(QStringLiteral("SIRA"))->AsInteger() : 0;
}

struct TPageInput {
    TStepValues Step;
    TWFProcessType ProcessType;
    bool PathComplete;
    const TApprovalLink* Link;   // a link recipient's buttons, or none
    QString PathDescription;
    QString ClosingUserName;
};

void WriteDecisionLinks(THTML& Page, const TPageInput& In)
{
    const QString style = QStringLiteral(" style=") + Q +
                          QStringLiteral("background-color: %1; border: none; color: white; padding: 15px 32px; text-align: "
                                         "center; text-decoration: none; display: inline-block; font-size: 16px; margin: "
                                         "4px 2px; cursor: pointer;") +
                          Q;
    if (In.Link) {
        Page.Wrt(THTMLTag::htBreak, THTMLOp::hoStart);
        Page.Wrt(THTMLTag::htLine, THTMLOp::hoStart);
        Page.Wrt(THTMLTag::htLink, THTMLOp::hoStart, QStringLiteral(" href=") + In.Link->ApproveLink + style.arg(QStringLiteral("#4CAF50")));
        Page.Txt(QStringLiteral("Onaylamak için tıklayınız"));
        Page.Wrt(THTMLTag::htLink, THTMLOp::hoStop);
        Page.Wrt(THTMLTag::htLine, THTMLOp::hoStart);
        Page.Wrt(THTMLTag::htLink, THTMLOp::hoStart, QStringLiteral(" href=") + In.Link->RedLink + style.arg(QStringLiteral("#f44336")));
        Page.Txt(QStringLiteral("Reddetmek için tıklayınız"));
        Page.Wrt(THTMLTag::htLink, THTMLOp::hoStop);
        return;
    }
    const QString url = GetPrgParamText(QStringLiteral("WORKFLOW"), QStringLiteral("URL"));
    if (!HasCustomPrgParam(QStringLiteral("WORKFLOW"), QStringLiteral("URL")) || url.isEmpty())
        return;
    TBasisClass& s = MailSession();
    const TG_VClass* gv = CurrentGVClass();
    const QString enterprise = gv ? QString::number(gv->Isletme_Kodu()) : QString();
    const QString tail = QStringLiteral("&onaynum=") + QString::number(In.Step.OnayNumarasi);
    auto line = [&](const QString& page, const QString& isl, const QString& caption) {
        Page.Txt(QStringLiteral("<B><A HRef=") + Q + url + page + s.DataBaseName() + tail + isl + enterprise +
                 QStringLiteral("&Sube=") + s.GetValue() + QStringLiteral("&") + Q + QStringLiteral("><P ALIGN=") + Q +
                 QStringLiteral("LEFT") + Q + QStringLiteral(">") + caption + QStringLiteral("</P></A>"));
    };
    line(QStringLiteral("/WorkList.aspx?sirket="), QStringLiteral("&Isl="), QStringLiteral("Detay"));
    line(QStringLiteral("/OutPage.aspx?sirket="), QStringLiteral("&accept=1&Isl="), QStringLiteral("Onay"));
    line(QStringLiteral("/OutPage.aspx?sirket="), QStringLiteral("&accept=0&Isl="), QStringLiteral("Red"));
}

QString ApprovalPage(const TPageInput& In)
{
    THTML page;
    page.InitPage(WfText(74));
    page.Wrt(THTMLTag::htBreak, THTMLOp::hoStart);
    page.Wrt(THTMLTag::htCenter, THTMLOp::hoStart);
    page.Wrt(THTMLTag::htTable, THTMLOp::hoStart, QStringLiteral("Width=") + Q + QStringLiteral("100%") + Q);
    page.WriteRow(WfText(3), In.Step.PathKodu + QStringLiteral("/") + In.PathDescription);
    page.WriteRow(WfText(75), In.Step.IlkAciklama);
    if (!In.Step.Aciklama.isEmpty())
        page.WriteRow(WfText(76), In.Step.Aciklama);
    page.WriteRow(WfText(77), LocalizationConvert::DateToLocalStr(In.Step.CikisZamani));
    page.Wrt(THTMLTag::htBreak, THTMLOp::hoStart);
    page.Wrt(THTMLTag::htTable, THTMLOp::hoStop);
    page.Wrt(THTMLTag::htLine, THTMLOp::hoStart);
    switch (In.ProcessType) {
    case TWFProcessType::wfProRed:
        page.Txt(WfText(78) + QStringLiteral(" ") + In.ClosingUserName + QStringLiteral(" ") + WfText(184));
        page.Txt(WfText(174));
        break;
    case TWFProcessType::wfProOnay:
        page.Txt(WfText(78) + QStringLiteral(" ") + In.ClosingUserName + QStringLiteral(" ") + WfText(79));
        page.Txt(WfText(174));
        break;
    case TWFProcessType::wfProDelayed:
        page.Txt(WfText(78) + QStringLiteral(" ") + WfText(205));
        break;
    case TWFProcessType::wfProBackAssignment:
        page.Txt(WfText(203));
        break;
    default:
        break;
    }
    if (In.PathComplete)
        page.Txt(WfText(175));
    const bool decision = In.ProcessType == TWFProcessType::wfProOnay || In.ProcessType == TWFProcessType::wfProRed ||
                          In.ProcessType == TWFProcessType::wfProDelayed;
    if ((decision && !In.PathComplete) || In.Step.FromTravix)
        WriteDecisionLinks(page, In);
    page.Wrt(THTMLTag::htCenter, THTMLOp::hoStop);
    page.Wrt(THTMLTag::htTable, THTMLOp::hoStop);
    page.DonePage();
    return page.Buffer();
}

void SendPage(const QString& Body, const QStringList& To, const QString& Attachment)
{
    if (To.isEmpty())
        return;
    THTML sender;
    SendEMail(To.join(u';'), QString(), WfText(74), Attachment, Body, sender.WriteToLog, sender.HtmlSupport, -1, QString());
}

} // namespace

// ---- THTML ----------------------------------------------------------------------------------------

THTML::THTML() = default;

QString THTML::CharsetOf(TKovaraCulture Culture)
{
    switch (Culture) {
    case TKovaraCulture::kcTurkey: return QStringLiteral("windows-1254");
    case TKovaraCulture::kcEnglish: return QStringLiteral("windows-1252");
    case TKovaraCulture::kcIran:
    case TKovaraCulture::kcEgypt: return QStringLiteral("windows-1256");
    case TKovaraCulture::kcRussian:
    case TKovaraCulture::kcAzeri:
    case TKovaraCulture::kcUkrayna: return QStringLiteral("windows-1251");
    }
    return QStringLiteral("windows-1254");
}

void THTML::LoadLetterhead()
{
    FPelk.clear();
    TBasisClass* s = CurrentBasisClass();
    if (!s)
        return;
    try {
        TXQuery q;
        const QString company = DialectOf(s->DataBaseType()).CompanyOwnerName(s->DataBaseName(), s->DB_UserName());
        if (q.RecSQL(QStringLiteral("Select * from EMAILBASLIK") + NoLockHint() + QStringLiteral("where SIRKET=") +
                     SQLQuotedStr(company))) {
            const QString title = q.FieldByName(QStringLiteral("FIRMAUNVANI"))->AsString();
            if (!title.trimmed().isEmpty()) {
                FPelk << title;
                const QString address = q.FieldByName(QStringLiteral("LINKADRESI"))->AsString();
                if (!address.trimmed().isEmpty())
                    FPelk << address;
                FPelk << q.FieldByName(QStringLiteral("LINKBASLIGI"))->AsString();
            }
        }
    } catch (const std::exception&) {
        // A letterhead that cannot be read leaves the page without one.
    }
    if (FPelk.size() >= 3)
        return;
    QFile file(s->Prog_Dir() + QStringLiteral("EPosta/Pelk.Txt"));
    if (file.exists() && file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        FPelk.clear();
        QTextStream in(&file);
        while (!in.atEnd())
            FPelk << in.readLine();
    }
}

void THTML::InitPage(const QString& Title)
{
    LoadLetterhead();
    const TBasisClass* s = CurrentBasisClass();
    const QString charset = CharsetOf(s ? s->KovaraCulture() : TKovaraCulture::kcTurkey);
    FBuffer = {QStringLiteral("<HTML><HEAD> <META HTTP-EQUIV=") + Q + QStringLiteral("Content-Type") + Q +
                   QStringLiteral(" CONTENT=") + Q + QStringLiteral("text/html;charset=") + charset + Q + QStringLiteral("> "),
               QStringLiteral("<TITLE>") + Title + QStringLiteral("</TITLE>"),
               QStringLiteral("<STYLE>"),
               QStringLiteral("BODY {MARGIN-TOP: 5px; FONT-SIZE: 8pt; "),
               QStringLiteral("      MARGIN-LEFT: 30px; COLOR: #333399;"),
               QStringLiteral("      FONT-FAMILY: Verdana, Arial, Tahoma}"),
               QStringLiteral("TABLE {FONT-SIZE: 8pt; "),
               QStringLiteral("      FONT-FAMILY: Verdana, Arial, Tahoma}"),
               QStringLiteral("</STYLE></HEAD>"),
               QStringLiteral("<BODY bgColor=#ffffff >"),
               QStringLiteral("<Center>")};
    if (!NotForEPosta)
        FBuffer << QStringLiteral("<H2>") + (FPelk.isEmpty() ? (s ? s->Sirk_Adi() : QString()) : FPelk.at(0)) +
                       QStringLiteral("</H2>");
    FBuffer << QStringLiteral("<BR><h3>") + Title + QStringLiteral("</h3>") << QStringLiteral("</Center><HR>");
}

void THTML::Wrt(THTMLTag HTMLTag, THTMLOp HTMLOp, const QString& Detail)
{
    if (HTMLOp == THTMLOp::hoStart)
        FBuffer << QStringLiteral("<") + TagText(HTMLTag) + QStringLiteral(" ") + Detail + QStringLiteral(">");
    else
        FBuffer << QStringLiteral("</") + TagText(HTMLTag) + QStringLiteral(">");
}

QString THTML::LinkedText(const QString& Text)
{
    QString out;
    QString rest = Text;
    while (true) {
        qsizetype best = -1;
        const TLinkPrefix* found = nullptr;
        for (const TLinkPrefix& p : LinkPrefixes()) {
            const qsizetype at = rest.indexOf(p.Prefix, 0, Qt::CaseInsensitive);
            if (at >= 0 && (best < 0 || at < best)) {
                best = at;
                found = &p;
            }
        }
        if (!found)
            return out + rest;
        const qsizetype prefixEnd = best + found->Prefix.size();
        if (prefixEnd >= rest.size())
            return out + rest;
        if (rest.at(prefixEnd) == u' ') {
            out += rest.left(prefixEnd);
            rest = rest.mid(prefixEnd);
            continue;
        }
        qsizetype blank = rest.indexOf(u' ', prefixEnd);
        if (blank < 0)
            blank = rest.size();
        const QString address = rest.mid(best, blank - best);
        out += rest.left(best) + found->AnchorStart + address + Q + QStringLiteral(">") + address + QStringLiteral("</A> ");
        rest = rest.mid(blank);
    }
}

void THTML::Txt(const QString& Text, bool FindLink) { FBuffer << (FindLink ? LinkedText(Text) : Text); }

void THTML::WriteRow(const QString& Caption, const QString& Value)
{
    const QString left = QStringLiteral("Align=") + Q + QStringLiteral("LEFT") + Q;
    Wrt(THTMLTag::htTRow, THTMLOp::hoStart);
    Wrt(THTMLTag::htTHead, THTMLOp::hoStart, left);
    Txt(Caption);
    Wrt(THTMLTag::htTHead, THTMLOp::hoStop);
    Wrt(THTMLTag::htTCol, THTMLOp::hoStart, left);
    Txt(Value);
    Wrt(THTMLTag::htTCol, THTMLOp::hoStop);
    Wrt(THTMLTag::htTRow, THTMLOp::hoStop);
}

void THTML::DonePage()
{
    FBuffer << QStringLiteral("<BR><HR>");
    Wrt(THTMLTag::htCenter, THTMLOp::hoStart);
    if (!NotForEPosta && FPelk.size() >= 3) {
        FBuffer << QStringLiteral("<B><A HRef=") + Q + FPelk.at(1) + Q + QStringLiteral(">") + FPelk.at(2) + QStringLiteral("</A>");
        Wrt(THTMLTag::htCenter, THTMLOp::hoStop);
        FBuffer << QStringLiteral("<HR>");
    }
    FBuffer << QStringLiteral("</Body>") << QStringLiteral("</HTML>");
}

bool THTML::WriteToFile()
{
    QFile f(MailSession().Prog_Dir() + QStringLiteral("test.html"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(Buffer().toUtf8());
    return true;
}

void THTML::SendIt(const QString& MailTo, const QString& MailCC, const QString& MailSubject, const QString& Dosyalar)
{
    SendEMail(MailTo, MailCC, MailSubject, Dosyalar, Buffer(), WriteToLog, HtmlSupport, -1, QString());
}

// ---- Approval mail ----------------------------------------------------------------------------------

QString ApprovalMailRecipientsSQL(TWFMailType EmailType, TWFProcessType ProcessType, std::int32_t EmailReceiver,
                                  std::int32_t ClosingUser, const QString& PathCode, std::int32_t ApprovalNo)
{
    const QString restriction = MailSession().WhereXValue();
    const QString closer = QStringLiteral("AND KULLANICINO<>") + QString::number(ClosingUser);
    const QString path = QStringLiteral("AND PATHKODU=") + SQLQuotedStr(PathCode);
    if (EmailType == TWFMailType::wfmailRecordOwner)
        return QStringList{QStringLiteral(" SELECT KULLANICINO FROM TBLWORKFLOWTRA WHERE ") + restriction, closer, path,
                           QStringLiteral("AND ONAYNUMARASI=") + QString::number(ApprovalNo),
                           QStringLiteral("AND ONCEKIINCKEYNO=0")}
            .join(QStringLiteral("\r\n"));
    bool known = false;
    const std::int32_t o = ClosingUserOrder(restriction, PathCode, ClosingUser, known);
    QString order;
    if (known || EmailType == TWFMailType::wfmailFirst || EmailType == TWFMailType::wfmailDefine) {
        switch (EmailType) {
        case TWFMailType::wfmailPreEveryone: order = QStringLiteral("AND SIRA<") + QString::number(o); break;
        case TWFMailType::wfmailFirst: order = QStringLiteral("AND SIRA=1"); break;
        case TWFMailType::wfmailNext:
            if (ProcessType == TWFProcessType::wfProOnay || ProcessType == TWFProcessType::wfProDelayed)
                order = QStringLiteral("AND SIRA=") + QString::number(o + 1);
            else if (ProcessType == TWFProcessType::wfProRed)
                order = QStringLiteral("AND SIRA=") + QString::number(o - 1);
            break;
        case TWFMailType::wfmailDefine: order = QStringLiteral("AND SIRA=") + QString::number(EmailReceiver); break;
        default: break;
        }
    }
    QStringList lines = {QStringLiteral("SELECT KULLANICINO FROM TBLWORKPATHTRA WHERE ") + restriction, closer, path};
    if (!order.isEmpty())
        lines << order;
    lines << QStringLiteral("ORDER BY SIRA DESC");
    return lines.join(QStringLiteral("\r\n"));
}

void SendApprovalMail(TXQuery* Query, TWorkFlowTra* Tra, TWFProcessType ProcessType, TWFMailType EmailType,
                      std::int32_t EmailReceiver, bool PathComplete, TXQuery* BodyQuery, const QString& PdfPath,
                      TOnlineApproval* Link)
{
    if ((!Query && !Tra) || (Query && !Query->Active()))
        return;
    TBasisClass& s = MailSession();
    TPageInput in{StepOf(Query, Tra), ProcessType, PathComplete, nullptr, QString(), QString()};
    const TStepValues& step = in.Step;
    const QString restriction = s.WhereXValue();

    QStringList recipients;
    {
        TXQuery q;
        if (q.RecSQL(ApprovalMailRecipientsSQL(EmailType, ProcessType, EmailReceiver, step.KapKullaniciNo, step.PathKodu,
                                               step.OnayNumarasi)))
            for (; !q.Eof(); q.Next()) {
                const QString address = GetUserMailInfo(q.FieldByName(QStringLiteral("KULLANICINO"))->AsInteger()).ToAdr.trimmed();
                if (!address.isEmpty() && !recipients.contains(address))
                    recipients << address;
            }
    }

    std::vector<std::pair<QString, TApprovalLink>> linkRecipients;
    if (Link && TOnlineApproval::isEnabled()) {
        TXQuery q;
        if (q.RecSQL(QStringList{QStringLiteral(" SELECT KULLANICINO FROM TBLWORKFLOWTRA WHERE ") + restriction,
                                 QStringLiteral("AND KULLANICINO<>") + QString::number(step.KapKullaniciNo),
                                 QStringLiteral("AND PATHKODU=") + SQLQuotedStr(step.PathKodu),
                                 QStringLiteral("AND ONAYNUMARASI=") + QString::number(step.OnayNumarasi),
                                 QStringLiteral("AND DURUMU=") + SQLQuotedStr(QStringLiteral("B"))}
                         .join(QStringLiteral("\r\n"))))
            for (; !q.Eof(); q.Next()) {
                const std::int32_t user = q.FieldByName(QStringLiteral("KULLANICINO"))->AsInteger();
                Link->USERID = user;
                const std::unique_ptr<TOnlineApproval> record = Link->UpdateLink();
                const QString address = GetUserMailInfo(user).ToAdr.trimmed();
                if (record && recipients.removeAll(address) > 0)
                    linkRecipients.push_back({address, TApprovalLink{record->ApproveLink, record->RedLink}});
            }
    }

    TXQuery header;
    std::int32_t design = 0;
    if (header.RecSQL(QStringLiteral("Select Aciklama,Dznkod From WorkPath Where ") + restriction +
                      QStringLiteral(" And PathKodu=") + SQLQuotedStr(step.PathKodu))) {
        in.PathDescription = header.FieldByName(QStringLiteral("ACIKLAMA"))->AsString();
        design = header.FieldByName(QStringLiteral("DZNKOD"))->AsInteger();
    }
    if (ProcessType == TWFProcessType::wfProOnay || ProcessType == TWFProcessType::wfProRed) {
        const QString status = ProcessType == TWFProcessType::wfProOnay ? QStringLiteral("O") : QStringLiteral("R");
        const bool pathOperatorSaysNo =
            header.RecSQL(QStringLiteral("SELECT EMAIL FROM WORKPATHOPERATOR Where ") + restriction +
                          QStringLiteral(" AND MASPATHCODE = ") + SQLQuotedStr(step.PathKodu) +
                          QStringLiteral(" AND STATUS = ") + SQLQuotedStr(status) + QStringLiteral(" AND MASUSERCODE = ") +
                          QStringLiteral("-1")) &&
            header.FieldByName(QStringLiteral("EMAIL"))->AsString() != u"E";
        if (!pathOperatorSaysNo)
            in.ClosingUserName = GetUserNameCached(nullptr, QString::number(step.KapKullaniciNo));
    }

    QString attachment = PdfPath;
    if (attachment.isEmpty() && design > 0) {
        const bool wrap = step.FromTravix && DialectOf(s.DataBaseType()).SpeaksTransactSql() && BodyQuery;
        if (wrap)
            BodyQuery->Execute(QStringLiteral("UPDATE KVXCONTEXT SET V$WORKPLACEVARMI=") + SQLQuotedStr(QStringLiteral("H")));
        attachment = PdfFromInvoiceModule(step.ModulNo, step.ProgramNo, step.IncKeyNo, design);
        if (wrap)
            BodyQuery->Execute(QStringLiteral("UPDATE KVXCONTEXT SET V$WORKPLACEVARMI=") + SQLQuotedStr(QStringLiteral("E")));
    }

    SendPage(ApprovalPage(in), recipients, attachment);
    for (const auto& [address, link] : linkRecipients) {
        in.Link = &link;
        SendPage(ApprovalPage(in), QStringList{address}, attachment);
    }
}

QString PrepareDocumentPdf(TXQuery& Query)
{
    const QString path = Query.FieldByName(QStringLiteral("PATHKODU"))->AsString();
    const std::int32_t module = Query.FieldByName(QStringLiteral("MODULNO"))->AsInteger();
    const std::int32_t program = Query.FieldByName(QStringLiteral("PROGRAMNO"))->AsInteger();
    const std::int32_t key = Query.FieldByName(QStringLiteral("INCKEYNO"))->AsInteger();
    TXQuery q;
    if (!q.RecSQL(QStringLiteral("Select c_yedek1,Dznkod From WorkPath  Where ") + MailSession().WhereXValue() +
                  QStringLiteral(" And PathKodu=") + SQLQuotedStr(path)))
        return QString();
    const std::int32_t design = q.FieldByName(QStringLiteral("DZNKOD"))->AsInteger();
    return design > 0 ? PdfFromInvoiceModule(module, program, key, design) : QString();
}

} // namespace kvx
