#include "plugins/kvxlookup/lookup_views.h"

#include "platform/exception.h"

#include <utility>

namespace kvx::lookup {

namespace {

const QString kKDSTable = QStringLiteral("TBLKDSPRM");

// A statement whose rows are read whole, every column titled by its name.
TLookupSelect PlainSelect(const QString& What, const QString& Statement)
{
    TLookupSelect select;
    select.TableName = What;
    select.Statement = Statement;
    return select;
}

TLookupRows ReadAll(const kvx_lookup_session& Session, kvx_data_global Context, const QString& What,
                    const QString& Statement)
{
    return ReadLookupRows(Session, Context, PlainSelect(What, Statement));
}

QString QuotedText(QString Text)
{
    return QLatin1Char('\'') + Text.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// How closely a settings row names the asked user, module and program: the
// user counts before the module, the module before the program; -1 when the
// row names another one.
int KDSRowFit(const QStringList& Row, std::int32_t User, std::int32_t Module, std::int32_t Program)
{
    int fit = 0;
    const std::pair<int, std::int32_t> keys[] = {{4, User}, {2, Module}, {1, Program}};
    for (int i = 0; i < 3; ++i) {
        const int value = Row.value(i).toInt();
        if (value == keys[i].second)
            fit += keys[i].first;
        else if (value != -1)
            return -1;
    }
    return fit;
}

} // namespace

TLookupSelect CurrencySelect()
{
    TLookupSelect select;
    select.TableName = QStringLiteral("DOVIZ");
    select.Fields = {QStringLiteral("SIRA"), QStringLiteral("KOD"), QStringLiteral("ISIM")};
    select.Captions = {QStringLiteral("Döviz No"), QStringLiteral("Kodu"), QStringLiteral("Döviz Adı")};
    select.ReturnField = QStringLiteral("SIRA");
    select.Statement = QStringLiteral("SELECT SIRA, KOD, ISIM FROM DOVIZ ORDER BY SIRA");
    return select;
}

TLookupSelect QuickViewSelect(const QString& Fields, const QString& Tables, const QString& Condition)
{
    const QString tables = Tables.trimmed();
    if (tables.isEmpty())
        throw Exception(QStringLiteral("The quick view needs the tables to read"));
    const QString fields = Fields.trimmed().isEmpty() ? QStringLiteral("*") : Fields.trimmed();
    QString statement = QStringLiteral("SELECT %1 FROM %2").arg(fields, tables);
    if (!Condition.trimmed().isEmpty())
        statement += QLatin1Char(' ') + Condition.trimmed();
    return PlainSelect(tables, statement);
}

TLookupRows QuickViewRows(TLookupRows Rows)
{
    if (Rows.Rows.size() != 1)
        return Rows;
    TLookupRows record;
    record.Captions = {QStringLiteral("Alan"), QStringLiteral("Değer")};
    const QStringList& values = Rows.Rows.front();
    for (qsizetype i = 0; i < Rows.Captions.size(); ++i)
        record.Rows.push_back({Rows.Captions[i], values.value(i)});
    return record;
}

TLookupSelect PrintListSelect(std::int32_t Kind, const QString& Key)
{
    TLookupSelect select;
    select.TableName = QStringLiteral("TBLBASIMBILGI");
    select.Fields = {QStringLiteral("B.TARIH"), QStringLiteral("K.KULLANICI_ADI"), QStringLiteral("B.DIZAYNNO")};
    select.Captions = {QStringLiteral("Basım Tarihi"), QStringLiteral("Kullanıcı"), QStringLiteral("Dizayn No")};
    select.ReturnField = select.Fields.first();
    // The key is the document's own text, quoted like any value.
    select.Statement = QStringLiteral("SELECT B.TARIH, K.KULLANICI_ADI, B.DIZAYNNO FROM TBLBASIMBILGI B "
                                      "LEFT JOIN REHKULLANP K ON K.KULLANICI_NO = B.KULLANICI_NO "
                                      "WHERE B.DIZAYNTIPI = %1 AND B.DIZAYNKEY = %2 ORDER BY B.TARIH DESC")
                           .arg(Kind)
                           .arg(QuotedText(Key));
    return select;
}

TKDSSettings ReadKDSSettings(const kvx_lookup_session& Session, kvx_data_global Context, std::int32_t User,
                             std::int32_t Module, std::int32_t Program)
{
    TKDSSettings settings;
    if (!Session.open_rows)
        return settings;
    // A company made before the settings table existed holds no settings.
    const TLookupRows table = ReadAll(
        Session, Context, kKDSTable,
        QStringLiteral("SELECT CASE WHEN OBJECT_ID('%1') IS NULL THEN 0 ELSE 1 END AS VAR").arg(kKDSTable));
    if (table.Rows.empty() || table.Rows.front().value(0).toInt() != 1)
        return settings;

    QStringList columns = {QStringLiteral("KULLANICI_NO"), QStringLiteral("MODUL_NO"), QStringLiteral("PROGRAM_NO"),
                           QStringLiteral("ONDALIKTIPI")};
    for (int i = 0; i < KVX_KDS_VALUE_COUNT; ++i)
        columns << QStringLiteral("KDS%1").arg(i);
    const TLookupRows rows = ReadAll(
        Session, Context, kKDSTable,
        QStringLiteral("SELECT %1 FROM %2 WHERE KULLANICI_NO IN (%3, -1) AND MODUL_NO IN (%4, -1) "
                       "AND PROGRAM_NO IN (%5, -1)")
            .arg(columns.join(QStringLiteral(", ")), kKDSTable)
            .arg(User)
            .arg(Module)
            .arg(Program));
    const QStringList* best = nullptr;
    int bestFit = -1;
    for (const QStringList& row : rows.Rows)
        if (const int fit = KDSRowFit(row, User, Module, Program); fit > bestFit) {
            bestFit = fit;
            best = &row;
        }
    if (!best)
        return settings;
    settings.Found = true;
    settings.DecimalType = static_cast<std::uint8_t>(best->value(3).toInt());
    for (int i = 0; i < KVX_KDS_VALUE_COUNT; ++i)
        settings.Values[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(best->value(4 + i).toInt());
    return settings;
}

} // namespace kvx::lookup
