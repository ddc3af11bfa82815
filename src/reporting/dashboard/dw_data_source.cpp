#include "reporting/dashboard/dw_data_source.h"

#include "core/security_settings.h"
#include "core/sql_dialect.h"
#include "core/text_scrambler.h"
#include "core/user_rights.h"
#include "database/xquery.h"
#include "platform/dbclient.h"
#include "platform/tdatetime.h"

namespace kvx {

namespace {

QString FieldText(const TXQuery& Row, const QString& Name) { return Row.FieldByName(Name)->AsString(); }

bool IsQuotedType(TFieldType t)
{
    return t == ftUnknown || t == ftString || t == ftMemo || t == ftDate || t == ftTime || t == ftDateTime
           || t == ftWideString;
}

QString Braced(const QString& v) { return u'{' + QString(v).replace(u'}', QStringLiteral("}}")) + u'}'; }

} // namespace

QString FilterOperatorText(const QString& Code)
{
    static const QHash<QString, QString> ops{
        {QStringLiteral("EQ"), QStringLiteral(" = ")},     {QStringLiteral("NE"), QStringLiteral(" <> ")},
        {QStringLiteral("LT"), QStringLiteral(" < ")},     {QStringLiteral("GT"), QStringLiteral(" > ")},
        {QStringLiteral("LE"), QStringLiteral(" <= ")},    {QStringLiteral("GE"), QStringLiteral(" >= ")},
        {QStringLiteral("CO"), QStringLiteral(" LIKE ")},  {QStringLiteral("NC"), QStringLiteral(" LIKE ")},
        {QStringLiteral("IN"), QStringLiteral(" IN ")},    {QStringLiteral("NI"), QStringLiteral(" IN ")}};
    return ops.value(Code);
}

void ScramblePassword(QString& Text, bool Scramble, int Key) { ScrambleText(Text, Scramble, Key, true); }

int DashboardPasswordKey() { return TSecuritySettings::Installed().ScramblerFirstKey(); }

QString BuildExternalConnectionString(const QString& Database, const QString& Password, const QString& User,
                                      const QString& Server)
{
    QString host = Server.trimmed();
    QString port;
    const int comma = host.indexOf(u',');
    if (comma >= 0) {
        port = host.mid(comma + 1).trimmed();
        host = host.left(comma).trimmed();
    }
    QString text = QStringLiteral("Driver={FreeTDS};Server=") + Braced(host);
    if (!port.isEmpty())
        text += QStringLiteral(";Port=") + Braced(port);
    return text + QStringLiteral(";Database=") + Braced(Database) + QStringLiteral(";UID=") + Braced(User)
           + QStringLiteral(";PWD=") + Braced(Password) + QStringLiteral(";TDS_Version=7.4;ClientCharset=UTF-8");
}

void ParseRestHeaders(QString Text, TPRClient& Client)
{
    const QString end = QStringLiteral("--");
    const QString sep = QStringLiteral("||");
    for (int p = Text.indexOf(end); p >= 0; p = Text.indexOf(end)) {
        const QString entry = Text.left(p);
        const int s = entry.indexOf(sep);
        // An entry without "||" names a header with an empty value.
        if (s >= 0)
            Client.AddToHeader(entry.left(s), entry.mid(s + sep.size()));
        else if (!entry.isEmpty())
            Client.AddToHeader(entry, QString());
        Text.remove(0, p + end.size());
    }
}

std::function<QString(const TSQLCon&)>& TVeriSeti::ExternalConnectionStringBuilder()
{
    static std::function<QString(const TSQLCon&)> builder = [](const TSQLCon& c) {
        return BuildExternalConnectionString(c.DBName, c.Passw, c.UName, c.VTSunucu);
    };
    return builder;
}

TVeriSeti::~TVeriSeti() = default;

TDWClientDataset* TVeriSeti::Dataset() const
{
    if (VERIKAYNAGI == TVeriKaynagi::vkREST)
        return RESTCLIENT ? &RESTCLIENT->ClientDataset() : nullptr;
    return FOwnDataset.get();
}

void TVeriSeti::LoadFromRow(const TXQuery& Row, bool RightCheck, const QString& CodeColumn)
{
    KOD = FieldText(Row, CodeColumn);
    ACK = FieldText(Row, QStringLiteral("ACIKLAMA"));
    VERIKAYNAGI = static_cast<TVeriKaynagi>(std::clamp(Row.FieldByName(QStringLiteral("VERIKAYNAGI"))->AsInteger(), 0, 3));
    switch (VERIKAYNAGI) {
    case TVeriKaynagi::vkKovara:
    case TVeriKaynagi::vkMSSQL:
        SQLConn = std::make_unique<TSQLCon>();
        SQLConn->Sorgu = FieldText(Row, QStringLiteral("VTSORGU"));
        if (VERIKAYNAGI == TVeriKaynagi::vkMSSQL) {
            SQLConn->DBName = FieldText(Row, QStringLiteral("VTADI"));
            SQLConn->VTSunucu = FieldText(Row, QStringLiteral("VTSUNUCUADRESI"));
            SQLConn->UName = FieldText(Row, QStringLiteral("VTKULADI"));
            SQLConn->Passw = FieldText(Row, QStringLiteral("VTSUNUCUSIFRE"));
            ScramblePassword(SQLConn->Passw, false, DashboardPasswordKey());
        } else if (RightCheck) {
            YetkiVar = CustomWidgetHakKontrol(INCKEYNO);
        }
        break;
    case TVeriKaynagi::vkREST: {
        RESTCLIENT = std::make_unique<TPRClient>();
        RESTCLIENT->SetRequestMethod(
            static_cast<TRESTRequestMethod>(std::clamp(Row.FieldByName(QStringLiteral("RCMETHOD"))->AsInteger(), 0, 4)));
        RESTCLIENT->SetBaseUrl(FieldText(Row, QStringLiteral("RCURL")));
        QString* params[] = {&RESTCLIENT->StrParam1, &RESTCLIENT->StrParam2, &RESTCLIENT->StrParam3,
                             &RESTCLIENT->StrParam4, &RESTCLIENT->StrParam5, &RESTCLIENT->StrParam6};
        for (int i = 0; i < 6; ++i)
            *params[i] = FieldText(Row, QStringLiteral("RCSTRPRM%1").arg(i + 1));
        RESTCLIENT->SetAuthorizationMethod(static_cast<TAuthorizationMethod>(
            std::clamp(Row.FieldByName(QStringLiteral("RCAUTHMETHOD"))->AsInteger(), 0, 5)));
        RESTCLIENT->SetRootElement(FieldText(Row, QStringLiteral("RCROOT")));
        ParseRestHeaders(FieldText(Row, QStringLiteral("RCHEADER")), *RESTCLIENT);
        break;
    }
    case TVeriKaynagi::vkWebPage:
        WebAddress = FieldText(Row, QStringLiteral("RCURL"));
        break;
    }
}

void TVeriSeti::FillFromKovara()
{
    TXQuery q;
    q.SetSQLText(QStringLiteral("SELECT ") + SQLConn->Sorgu);
    q.Open();
    QList<TDWField> fields;
    for (int i = 0; i < q.FieldsCount(); ++i)
        fields.append({q.Field(i)->FieldName(), q.Field(i)->DataType(), q.Field(i)->DisplayLabel()});
    FOwnDataset->SetFields(fields);
    for (; !q.Eof(); q.Next()) {
        QVector<QVariant> row;
        for (int i = 0; i < q.FieldsCount(); ++i)
            row.append(q.IsNull(q.Field(i)) ? QVariant() : q.Field(i)->Value());
        FOwnDataset->AppendRow(std::move(row));
    }
    q.Close();
}

void TVeriSeti::FillFromExternal()
{
    TDBConnection connection(ExternalConnectionStringBuilder()(*SQLConn));
    connection.Open();
    auto rs = connection.OpenRecordset(QStringLiteral("SELECT ") + SQLConn->Sorgu);
    QList<TDWField> fields;
    for (const TDBFieldDef& f : rs->FieldDefs())
        fields.append({f.Name, f.DataType, {}});
    FOwnDataset->SetFields(fields);
    for (; !rs->Eof(); rs->MoveNext()) {
        QVector<QVariant> row;
        for (int i = 0; i < rs->FieldCount(); ++i)
            row.append(rs->Value(i));
        FOwnDataset->AppendRow(std::move(row));
    }
}

void TVeriSeti::SetGivenRows(std::unique_ptr<TDWClientDataset> Rows)
{
    FOwnDataset = std::move(Rows);
    FGivenRows = FOwnDataset != nullptr;
}

void TVeriSeti::Refresh(const QStringList* FilterLines)
{
    if (FGivenRows) {
        FOwnDataset->First();
        return;
    }
    switch (VERIKAYNAGI) {
    case TVeriKaynagi::vkKovara:
    case TVeriKaynagi::vkMSSQL:
        if (!SQLConn)
            return;
        if (!FOwnDataset)
            FOwnDataset = std::make_unique<TDWClientDataset>();
        FOwnDataset->Clear();
        if (VERIKAYNAGI == TVeriKaynagi::vkKovara)
            FillFromKovara();
        else
            FillFromExternal();
        break;
    case TVeriKaynagi::vkREST:
        if (!RESTCLIENT)
            return;
        RESTCLIENT->SendRequest();
        break;
    case TVeriKaynagi::vkWebPage:
        return;
    }
    TDWClientDataset* ds = Dataset();
    ds->SetFiltered(false);
    ds->SetFilter(QString());
    if (FilterLines)
        ApplyFilter(*FilterLines);
    ds->First();
}

QString TVeriSeti::FilterValueText(const QString& Value, const QString& Op, const QString& Field) const
{
    QString v = Value;
    if (Op == u"CO" || Op == u"NC")
        v = u'%' + v + u'%';
    const TDWClientDataset* ds = Dataset();
    const int index = ds ? ds->FieldIndex(Field) : -1;
    const TFieldType type = index < 0 ? ftUnknown : ds->Fields().at(index).DataType;
    if (IsQuotedType(type))
        return SQLQuotedStr(v);
    // Anything else must read as a number, so that no value can change the
    // filter's structure.
    bool ok = false;
    v.trimmed().toDouble(&ok);
    return ok ? v.trimmed() : SQLQuotedStr(v);
}

QString TVeriSeti::FilterCondition(const QStringList& Parts) const
{
    const QString field = Parts.value(0);
    const QString op = Parts.value(1);
    const QString opText = FilterOperatorText(op);
    if (field.trimmed().isEmpty() || opText.isEmpty())
        return {};
    const bool negated = op == u"NC" || op == u"NI";
    const bool list = op == u"IN" || op == u"NI";
    QStringList values;
    if (Parts.value(2) == u"0") {
        const QString literal = Parts.value(4);
        if (list) {
            for (const QString& item : literal.split(u','))
                values.append(FilterValueText(item.trimmed(), op, field));
        } else {
            values.append(FilterValueText(literal, op, field));
        }
    } else {
        TXQuery q;
        q.SetSQLText(QStringLiteral("SELECT ") + Parts.value(3));
        q.Open();
        for (; !q.Eof() && q.FieldsCount() > 0; q.Next()) {
            values.append(FilterValueText(q.Field(0)->AsString(), op, field));
            if (!list)
                break;
        }
        q.Close();
    }
    if (values.isEmpty())
        return {};
    const QString prefix = negated ? QStringLiteral(" NOT ") : QString();
    if (list)
        return prefix + field + opText + u'(' + values.join(u',') + u')';
    return prefix + field + opText + values.first();
}

void TVeriSeti::ApplyFilter(const QStringList& FilterLines)
{
    TDWClientDataset* ds = Dataset();
    if (!ds)
        return;
    QString filter = ds->Filter();
    for (const QString& line : FilterLines) {
        const QString condition = FilterCondition(line.split(u'|'));
        if (condition.trimmed().isEmpty())
            continue;
        if (!filter.isEmpty())
            filter += QStringLiteral(" AND ");
        filter += condition;
    }
    ds->SetFilter(filter);
    ds->SetFilterCaseInsensitive(true);
    ds->SetFiltered(true);
}

bool TVeriSeti::CustomWidgetHakKontrol(int Id)
{
    TXQuery q;
    q.SetSQLText(QStringLiteral("SELECT COUNT(*)KONTROL FROM DWVERISETI WHERE INCKEYNO=") + QString::number(Id));
    q.Open();
    return !q.Eof() && q.FieldByName(QStringLiteral("KONTROL"))->AsInteger() > 0;
}

bool TVeriSeti::CustomWidgetViewHakKontrol(int Sube, int SSOKullaniciID, const QString& ViewName)
{
    TXQuery q;
    q.SetSQLText(QStringLiteral("SELECT COUNT(VIEWNAME)KONTROL FROM TBLVIEWHAK WHERE SUBE_KODU=") + QString::number(Sube)
                 + QStringLiteral(" AND KULLANICI_NO=") + QString::number(SSOKullaniciID)
                 + QStringLiteral(" AND VIEWNAME=") + SQLQuotedStr(ViewName));
    q.Open();
    return q.FieldByName(QStringLiteral("KONTROL"))->AsInteger() <= 0;
}

bool TVeriSeti::CustomWidgetSerbestRaporHakKontrol(int /*Sube*/, int /*SSOKullaniciID*/)
{
    constexpr std::int16_t kmRapor = 14;
    constexpr std::int16_t program = 108;
    const TDateTime now = TDateTime::Now();
    for (const std::uint8_t kind : {std::uint8_t{3}, std::uint8_t{0}, std::uint8_t{1}})
        if (CheckProgramRight(kmRapor, program, kind, now, false))
            return true;
    return false;
}

} // namespace kvx
