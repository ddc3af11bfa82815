#include "database/internal_log.h"

#include "core/basis_class.h"
#include "core/database_dialect.h"
#include "core/module_table.h"
#include "core/routine_helpers.h"
#include "core/sql_dialect.h"
#include "core/thread_contexts.h"
#include "database/db_texts.h"
#include "database/xquery.h"
#include "platform/format_settings.h"
#include "platform/gui_hooks.h"
#include "platform/message_box.h"

#include <QMetaObject>

namespace kvx {

// ---- Internal log -------------------------------------------------------------------

QString InternalLogXml(const QString& Message)
{
    QString body = Message;
    body.replace(QLatin1String("]]>"), QLatin1String("]]]]><![CDATA[>"));
    return QStringLiteral("<KOVARA_LOG><INFO><![CDATA[") + body + QStringLiteral("]]></INFO>")
           + QStringLiteral("</KOVARA_LOG>");
}

QString InternalLogSQL(TDataBaseType DBType, const QString& ObjectName, const QString& Message,
                       const QString& Info)
{
    const QString xml = InternalLogXml(Message);
    const TDatabaseDialect& dialect = DialectOf(DBType);
    if (dialect.SpeaksPlSql())
        return QStringLiteral("BEGIN\r\nKSP_INTERNALLOGISLE(") + SQLQuotedStr(ObjectName) + u','
               + SQLQuotedStr(QStringLiteral("O")) + u',' + QStringLiteral("XMLTYPE(") + SQLQuotedStr(xml)
               + QStringLiteral("),") + QStringLiteral("NULL,") + QStringLiteral("XMLTYPE(") + SQLQuotedStr(Info)
               + QStringLiteral("));") + QStringLiteral("\r\n") + QStringLiteral("END;");
    if (dialect.SpeaksTransactSql())
        return QStringLiteral("EXEC \r\n KSP_INTERNALLOGISLE ") + SQLQuotedStr(ObjectName) + u','
               + SQLQuotedStr(QStringLiteral("O")) + u',' + SQLQuotedStr(xml) + u',' + QStringLiteral("NULL,")
               + SQLQuotedStr(Info) + u' ';
    return QString();
}

bool WriteInternalLog(const QString& ObjectName, const QString& Message)
{
    TBasisClass* session = CurrentBasisClass();
    if (!session || session->Log_Tutulacak() != QLatin1Char('E'))
        return false;
    const QString sql =
        InternalLogSQL(session->DataBaseType(), ObjectName, Message, session->GetExecutedSQLInfo(true));
    if (sql.isEmpty())
        return true;   // no statement for this database type
    TXQuery query(nullptr);
    query.SetLog(false);
    query.SetDDLStatement(true);
    query.Execute(sql);
    return true;
}

// ---- SQL preparation ----------------------------------------------------------------

QString MapTurkishToCodePage(const QString& SQL)
{
    QString r = SQL.trimmed();
    if (r.isEmpty())
        return r;
    if (TBasisClass* session = CurrentBasisClass()) {
        if (session->AutoTranslateChar())
            return r;
        const TKovaraCulture c = session->KovaraCulture();
        if (c == TKovaraCulture::kcRussian || c == TKovaraCulture::kcUkrayna)
            return r;
    }
    for (QChar& ch : r) {
        switch (ch.unicode()) {
        case 0x011E: ch = QChar(0x00D0); break;   // Ğ
        case 0x011F: ch = QChar(0x00F0); break;   // ğ
        case 0x0130: ch = QChar(0x00DD); break;   // İ
        case 0x0131: ch = QChar(0x00FD); break;   // ı
        case 0x015E: ch = QChar(0x00DE); break;   // Ş
        case 0x015F: ch = QChar(0x00FE); break;   // ş
        default: break;                           // Ç Ö Ü ç ö ü are Latin-1 already
        }
    }
    return r;
}

QString WrapWorkplaceSQL(bool IsItWorkPlace, bool NotSqlServer, const QString& SQL)
{
    // Workplace statements wait up to 1,000,000 ms for locks, then the
    // connection goes back to waiting without limit (-1).
    static const QString kMarker = QStringLiteral("/* KOVARA_WORKPLACE_SYSTEM */");
    static const QString kLockTimeout = QStringLiteral("SET LOCK_TIMEOUT 1000000;\r\n");
    if (!(IsItWorkPlace || SQL.contains(kMarker)) || SQL.contains(kLockTimeout))
        return SQL;
    if (NotSqlServer)
        return kMarker + QStringLiteral("\r\n") + SQL;
    return kLockTimeout + SQL + QStringLiteral("\r\nSET LOCK_TIMEOUT -1;\r\n");
}

bool IsOneByteChannel(const TDBConnection*) { return false; }

QString PrepareCommandText(bool IsItWorkPlace, TDataBaseType DBType, const QString& SQL, bool OneByteChannel)
{
    if (DialectOf(DBType).SpeaksTransactSql()) {
        const QString wrapped = WrapWorkplaceSQL(IsItWorkPlace, false, SQL);
        return OneByteChannel ? MapTurkishToCodePage(wrapped) : wrapped.trimmed();
    }
    return WrapWorkplaceSQL(IsItWorkPlace, true, SQL).trimmed();
}

// ---- Helpers for screens ------------------------------------------------------------

QString GetActiveControlText()
{
    const QVariant text = FocusedControlText();
    return text.isValid() ? text.toString() : QString();
}

bool SetControlText(QObject* Control, const QString& Text)
{
    if (!Control || Text.isEmpty() || !PrepareControlForText(Control))
        return false;
    if (Control->property("text").isValid())
        Control->setProperty("text", Text);
    return true;
}

QString TranslateTextRef(const QString& Text, bool StripAmpersand)
{
    if (!Text.contains(u'#'))
        return Text;
    bool ok = false;
    const int number = Text.mid(1).toInt(&ok);
    if (!ok)
        return Text;
    try {
        const QString t = DBMessageText(number);
        return StripAmpersand ? RemoveText(QStringLiteral("&"), t) : t;
    } catch (const std::exception&) {
        return Text;
    }
}

void AssignVariantText(QVariant& V, const QString& Text)
{
    if (HasCustomPrgParam(QStringLiteral("SONDEGER"), QStringLiteral("BOSGEC")) || !Text.trimmed().isEmpty())
        V = Text;
}

bool InheritsFromClassName(const QObject* Component, const QString& ClassName)
{
    if (!Component)
        return false;
    for (const QMetaObject* m = Component->metaObject(); m; m = m->superClass()) {
        QString name = QString::fromLatin1(m->className());
        const qsizetype sep = name.lastIndexOf(QLatin1String("::"));
        if (sep >= 0)
            name = name.mid(sep + 2);
        if (name == ClassName)
            return true;
    }
    return false;
}

void FixRightToLeftEdit(QObject*) {}

bool FixCenturyOfDate(TDateTime& Date)
{
    if (Date.Value() == 0)
        return false;
    const QDate d = Date.ToDate();
    if (d.year() <= 0 || d.year() >= 1900)
        return false;
    QString question;
    try {
        question = DBModuleText(ModulNumbers[23], 2746);
    } catch (const std::exception&) {
        question = QStringLiteral("Yıl iki haneli girilmiş olabilir. Tarih bu yüzyıla göre düzeltilsin mi?");
    }
    if (ShowConfirmation(question, QString(), MB_YESNO) != IDYES)
        return false;
    TFormatSettings fs = FormatSettings();
    fs.ShortDateFormat = QStringLiteral("dd.MM.yy");
    fs.DateSeparator = u'.';
    fs.TwoDigitYearCenturyWindow = 50;
    const QString text = QStringLiteral("%1.%2.%3")
                             .arg(d.day(), 2, 10, QLatin1Char('0'))
                             .arg(d.month(), 2, 10, QLatin1Char('0'))
                             .arg(d.year() % 100, 2, 10, QLatin1Char('0'));
    Date = StrToDate(text, fs);
    return true;
}

} // namespace kvx
