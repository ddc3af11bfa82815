#pragma once
// HTML mail pages (THTML) and the approval mails of the workflow: who is
// mailed for a decision, the page that tells them about it (with personal
// approve / reject buttons when the online approval service hands out links)
// and the document's PDF when its path has a mail design.
#include "services/workflow_lib.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace kvx {

class TOnlineApproval;
class TWorkFlowTra;
class TXQuery;

enum class THTMLTag { htBold, htCenter, htTable, htTRow, htTCol, htTHead, htLink, htFont, htLine, htBreak, htFontColor };
enum class THTMLOp { hoStart, hoStop };

struct TApprovalLink {
    QString ApproveLink;
    QString RedLink;
};

class THTML {
public:
    THTML();

    QString Buffer() const { return FBuffer.join(QStringLiteral("\r\n")); }
    const QStringList& Lines() const { return FBuffer; }
    const QStringList& Pelk() const { return FPelk; }

    bool NotForEPosta = false;
    bool HtmlSupport = true;
    bool WriteToLog = true;

    void InitPage(const QString& Title);
    void Wrt(THTMLTag HTMLTag, THTMLOp HTMLOp, const QString& Detail = QString());
    void Txt(const QString& Text, bool FindLink = false);
    void WriteRow(const QString& Caption, const QString& Value);
    void DonePage();
    bool WriteToFile();
    // Sends the page as the body of a mail of the session user.
    void SendIt(const QString& MailTo, const QString& MailCC, const QString& MailSubject, const QString& Dosyalar);

    // The text with its web and file addresses turned into anchors.
    static QString LinkedText(const QString& Text);
    static QString CharsetOf(TKovaraCulture Culture);

private:
    void LoadLetterhead();

    QStringList FBuffer;
    QStringList FPelk;
};

// Mails the users concerned by a decision. Exactly one of Query (positioned on
// the closed workflow row) and Tra describes the step; nothing happens
// without either, or with a closed Query. Failures of the sender reach the
// caller.
void SendApprovalMail(TXQuery* Query, TWorkFlowTra* Tra, TWFProcessType ProcessType, TWFMailType EmailType,
                      std::int32_t EmailReceiver, bool PathComplete, TXQuery* BodyQuery, const QString& PdfPath,
                      TOnlineApproval* Link);
// The recipients' statement of a mail type (test seam and the mail's own).
QString ApprovalMailRecipientsSQL(TWFMailType EmailType, TWFProcessType ProcessType, std::int32_t EmailReceiver,
                                  std::int32_t ClosingUser, const QString& PathCode, std::int32_t ApprovalNo);
// The PDF of the document of a waiting row, from the invoice module's
// library when the path has a mail design; empty otherwise.
QString PrepareDocumentPdf(TXQuery& Query);

} // namespace kvx
