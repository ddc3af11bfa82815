// The HTML mail page: addresses turned into anchors, the letterhead, and who
// an approval mail goes to.
#include "workflow_test_env.h"

#include "services/html_mail.h"

namespace kvx::test {
namespace {

// Checks the parts an HTML mail is made from, without sending one: the anchors put into plain
// text, the page with its letterhead, and the query that picks the recipients of an approval mail.
// The anchor test needs no database and runs without the fixture. The other two use the company,
// branch and workflow path that the base class sets up.
class HtmlMailTest : public WorkflowTestBase {};

TEST(HtmlText, AddressesBecomeAnchors)
{
    struct Case {
        const char* Text;
        const char* Html;
    };
    for (const Case& c :
         {Case{"see www.a.com and HTTP://b.org/x now",
               "see <A href=\"http://www.a.com\">www.a.com</A>  and <A href=\"HTTP://b.org/x\">HTTP://b.org/x</A>  now"},
          Case{"ends with www.", "ends with www."},
          Case{"ftp.x.org", "<A href=\"ftp://ftp.x.org\">ftp.x.org</A> "},
          Case{"share \\\\srv\\doc", "share <A href=\"\\\\srv\\doc\">\\\\srv\\doc</A> "},
          Case{"www. www.b.com", "www. <A href=\"http://www.b.com\">www.b.com</A> "},
          Case{"no address", "no address"}}) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(THTML::LinkedText(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Html));
    }
}

TEST_F(HtmlMailTest, ALetterheadWithoutLinkAddressShowsNoClosingLink)
{
    // The row has a link title but no link address, so "Site" must appear as text without an
    // anchor around it.
    Exec(QStringLiteral("INSERT INTO KOVARA..EMAILBASLIK (SIRKET, FIRMAUNVANI, LINKBASLIGI) VALUES ('TESTCO', 'Firma A.Ş.', 'Site')"));
    THTML page;
    page.InitPage(QStringLiteral("Onay"));
    // DonePage writes the end of the page; the check on the last line needs it.
    page.DonePage();
    EXPECT_EQ(page.Pelk(), QStringList({"Firma A.Ş.", "Site"}));
    EXPECT_TRUE(page.Lines().contains(QStringLiteral("<H2>Firma A.Ş.</H2>")));
    EXPECT_FALSE(page.Buffer().contains(QStringLiteral("<B><A HRef=")));
    EXPECT_EQ(page.Lines().first(),
              QStringLiteral("<HTML><HEAD> <META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html;charset=windows-1254\"> "));
    EXPECT_EQ(page.Lines().last(), QStringLiteral("</HTML>"));
}

TEST_F(HtmlMailTest, RecipientsOfEachMailType)
{
    struct Case {
        TWFMailType Type;
        TWFProcessType Step;
        const char* Order;   // the order line, empty: none
    };
    // The orders fit a user 21 who stands at 2 on the path: approval goes on to 3, refusal back to
    // 1, and the earlier users are those below 2. The defined recipient takes the 255 passed in
    // the call.
    for (const Case& c : {Case{TWFMailType::wfmailNext, TWFProcessType::wfProOnay, "AND SIRA=3"},
                          Case{TWFMailType::wfmailNext, TWFProcessType::wfProRed, "AND SIRA=1"},
                          Case{TWFMailType::wfmailPreEveryone, TWFProcessType::wfProOnay, "AND SIRA<2"},
                          Case{TWFMailType::wfmailDefine, TWFProcessType::wfProOnay, "AND SIRA=255"},
                          Case{TWFMailType::wfmailEveryone, TWFProcessType::wfProOnay, ""}}) {
        const QString sql = ApprovalMailRecipientsSQL(c.Type, c.Step, 255, 21, QStringLiteral("P1"), 5);
        SCOPED_TRACE(sql.toStdString());
        const QString order = QString::fromUtf8(c.Order);
        // User 21 is left out for each type. Without an order condition its whole line is missing,
        // line break included, so everyone else on the path is chosen.
        EXPECT_EQ(sql, QStringLiteral("SELECT KULLANICINO FROM TBLWORKPATHTRA WHERE  (SUBE_KODU = 1) \r\nAND KULLANICINO<>21\r\n"
                                      "AND PATHKODU='P1'\r\n") +
                           (order.isEmpty() ? QString() : order + QStringLiteral("\r\n")) + QStringLiteral("ORDER BY SIRA DESC"));
    }
}

} // namespace
} // namespace kvx::test
