#include "forms/link_lookups.h"

#include "core/basis_class.h"
#include "platform/json.h"
#include "core/message_texts.h"
#include "core/thread_contexts.h"
#include "platform/exception.h"
#include "platform/text_trim.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>

namespace kvx {

namespace {

struct TLookupField {
    const char16_t* FieldName = nullptr;  // null ends the list
    int DisplayDilKodu = 0;
    int DisplayDilModul = 0;
    int FieldType = 0;
};

struct TLookupDefinition {
    TKvxLinkAction Action;
    const char16_t* TableName;
    int CaptionDilKodu;
    int CaptionDilModul;
    const char16_t* WhereClause;
    bool AddWhereXValue;
    TLookupField Fields[6];
};

// clang-format off
const TLookupDefinition kDefinitions[] = {
    {ActSatFat, u"FATREHBER", 1802, 1, u"FTIRSIP='1'", true, {{u"FATIRS_NO", 1047, 1, 1}, {u"CARI_KODU", 943, 1, 1}, {u"Cari_Isim", 1122, 1, 1}, {u"TARIH", 503, 1, 11}, {u"ACIKLAMA", 731, 1, 1}, {u"GIB_FATIRS_NO", 3739, 1, 1}}},
    {ActAlisFat, u"FATREHBER", 1802, 1, u"FTIRSIP='2'", true, {{u"FATIRS_NO", 1047, 1, 1}, {u"CARI_KODU", 943, 1, 1}, {u"Cari_Isim", 1122, 1, 1}, {u"TARIH", 503, 1, 11}, {u"ACIKLAMA", 731, 1, 1}, {u"GIB_FATIRS_NO", 3739, 1, 1}}},
    {ActSatIrs, u"IRSREHBER", 1802, 1, u"((FTIRSIP='3')OR (FTIRSIP = 'A') OR (FTIRSIP = 'E')) ", true, {{u"FATIRS_NO", 1047, 1, 1}, {u"CARI_KODU", 943, 1, 1}, {u"Cari_Isim", 1122, 1, 1}, {u"TARIH", 503, 1, 11}, {u"ACIKLAMA", 731, 1, 1}}},
    {ActAlisIrs, u"IRSREHBER", 1802, 1, u"FTIRSIP='4'", true, {{u"FATIRS_NO", 1047, 1, 1}, {u"CARI_KODU", 943, 1, 1}, {u"Cari_Isim", 1122, 1, 1}, {u"TARIH", 503, 1, 11}, {u"ACIKLAMA", 731, 1, 1}}},
    {ActMSip, u"SIPREHBER", 1802, 1, u"FTIRSIP='6'", true, {{u"FATIRS_NO", 1047, 1, 1}, {u"CARI_KODU", 943, 1, 1}, {u"Cari_Isim", 1122, 1, 1}, {u"TARIH", 503, 1, 11}, {u"ACIKLAMA", 731, 1, 1}}},
    {ActSSip, u"SIPREHBER", 1802, 1, u"FTIRSIP='7'", true, {{u"FATIRS_NO", 1047, 1, 1}, {u"CARI_KODU", 943, 1, 1}, {u"Cari_Isim", 1122, 1, 1}, {u"TARIH", 503, 1, 11}, {u"ACIKLAMA", 731, 1, 1}}},
    {ActDAT, u"FATUIRS", 1802, 1, u"FTIRSIP = '8' AND (\t(ISNULL(YEDEK, '') = 'D') OR (ISNULL(YEDEK, '') <> 'X')\t)", true, {{u"FATIRS_NO", 1047, 1, 1}, {u"CARI_KODU", 943, 1, 1}, {u"Cari_Isim", 1122, 1, 1}, {u"TARIH", 503, 1, 11}, {u"ACIKLAMA", 731, 1, 1}}},
    {ActAmbarGiris, u"FATUIRS", 1802, 1, u"FTIRSIP = '9' AND \t(ISNULL(YEDEK, '') = 'X') ", true, {{u"FATIRS_NO", 1047, 1, 1}, {u"CARI_KODU", 943, 1, 1}, {u"Cari_Isim", 1122, 1, 1}, {u"TARIH", 503, 1, 11}, {u"ACIKLAMA", 731, 1, 1}}},
    {ActYuklemeEmri, u"SEVKTRA", 2987, 1, u"TIP = 3 AND IRSFLAG= 0", false, {{u"DISTINCT BELGENO", 2315, 1, 1}}},
    {ActAmbarCikis, u"FATUIRS", 1802, 1, u"FTIRSIP = '8' AND (ISNULL(YEDEK, '') = 'X')", true, {{u"FATIRS_NO", 1047, 1, 1}, {u"CARI_KODU", 943, 1, 1}, {u"Cari_Isim", 1122, 1, 1}, {u"TARIH", 503, 1, 11}, {u"ACIKLAMA", 731, 1, 1}}},
    {ActStsabit, u"STSABIT", 498, 4, u"", false, {{u"STOK_KODU", 506, 4, 1}, {u"STOK_ADI", 507, 4, 1}}},
    {ActMuhDetayKod, u"STMUHDETAY", 496, 4, u"1=1", true, {{u"MUH_DETAYKOD", 520, 4, 2}, {u"ALIS_HESABI", 770, 4, 1}, {u"ALISTAN_IADE", 1435, 4, 1}, {u"SATIS_HESABI", 772, 4, 1}, {u"SATISTAN_IADE", 1436, 4, 1}}},
    {ActCasabit, u"CASABIT", 306, 5, u"1=1", true, {{u"CARI_KOD", 305, 5, 1}, {u"CARI_ISIM", 307, 5, 1}}},
    {ActCariRiskGirisi, u"CASABIT", 306, 5, u"1=1", true, {{u"CARI_KOD", 305, 5, 1}, {u"CARI_ISIM", 307, 5, 1}}},
    {ActRecete, u"STSABIT", 527, 16, u"", false, {{u"STOK_KODU", 520, 16, 1}, {u"STOK_ADI", 521, 16, 1}}},
    {ActUretSonFis, u"STOKURS", 529, 16, u"ISNULL( BELGE_TIPI,  '' )  NOT IN ('G', 'H')", true, {{u"DISTINCT URETSON_FISNO", 530, 16, 1}, {u"URETSON_TARIH", 151, 16, 9}}},
    {ActTUsk, u"STOKURS", 529, 16, u"ISNULL( BELGE_TIPI,  '' )  NOT IN ('G', 'H')", true, {{u"DISTINCT URETSON_FISNO", 530, 16, 1}, {u"URETSON_TARIH", 151, 16, 9}}},
    {ActMamulParcalama, u"STOKURS", 529, 16, u"ISNULL( BELGE_TIPI,  '' )  NOT IN ('G', 'H')", true, {{u"DISTINCT URETSON_FISNO", 530, 16, 1}, {u"URETSON_TARIH", 151, 16, 9}}},
    {ActIsEmriUstIEAcik, u"ISEMRIEKR", 156, 16, u"", false, {{u"ISEMRINO", 150, 16, 1}, {u"TARIH", 151, 16, 11}, {u"STOK_KODU", 520, 16, 1}, {u"CLC_STOK_ADI", 521, 16, 1}, {u"RefIsEmriNo", 972, 16, 1}}},
    {ActSUsk, u"STOKURS", 529, 16, u"1=1", true, {{u"URETSON_FISNO", 530, 16, 1}, {u"URETSON_TARIH", 151, 16, 11}, {u"URETSON_MAMUL", 70, 16, 1}, {u"URETSON_DEPO", 531, 16, 3}, {u"URETSON_MIKTAR", 508, 16, 6}}},
    {ActUretPlanRevNo, u"PLANLANAN_BILDEG", 515, 35, u"", false, {{u"REVIZYONNO", 596, 16, 1}, {u"PLANLANAN_TARIH", 645, 16, 9}, {u"ACIKLAMA", 974, 16, 15}, {u"MAMUL_KODU", 276, 16, 1}, {u"MAMUL_ISMI", 288, 16, 1}}},
    {ActUretIstKodu, u"ISTASYON", 660, 16, u"", false, {{u"ISTKODU", 656, 16, 1}, {u"ISTISIM", 657, 16, 1}}},
    {ActUretOpKodu, u"OPERATIONS_KATALOG", 663, 16, u"", false, {{u"OPKODU", 662, 16, 1}, {u"OPISIM", 665, 16, 1}}},
    {ActIUCOperasyon, u"OPERATIONS_KATALOG", 663, 16, u"", false, {{u"OPKODU", 662, 16, 1}, {u"OPISIM", 665, 16, 1}}},
    {ActMustahsil, u"MUSTAHSI", 545, 21, u"", false, {{u"FATIRS_NO", 503, 21, 1}, {u"CARI_KODU", 504, 21, 1}, {u"CARI_ISIM", 511, 21, 1}, {u"TARIH", 687, 21, 11}}},
    {ActMamulAna, u"MALIANAG", 569, 28, u"", false, {{u"ANAKOD", 554, 28, 1}, {u"ANAISMI", 555, 28, 1}}},
    {ActMamulGrup, u"MALIGRUP", 569, 28, u"", false, {{u"GRUPKOD", 604, 28, 1}, {u"ISIM", 605, 28, 1}}},
    {ActMrpMakine, u"MRPMAKINE_FOR_KAPASITE", 695, 16, u"", false, {{u"SIRKETKODU", 420, 34, 1}}},
    {ActJelvoraTanimlama, u"MRPISCI", 2081, 34, u"", false, {{u"ISYERI", 420, 34, 1}}},
    {ActUAKJelvora, u"MRPISCI", 2081, 34, u"", false, {{u"ISYERI", 420, 34, 1}}},
    {ActKalKontJelvora, u"MRPISCI", 2081, 34, u"", false, {{u"ISYERI", 420, 34, 1}}},
    {ActIUCMakine, u"MRPMAKINE_FOR_CIZELGE", 695, 16, u"", false, {{u"DISTINCT SIRKETKODU", 420, 34, 1}}},
    {ActIUCKaynak, u"KOVARALOG", 784, 255, u"MODNO=30 AND PRGNO=48", false, {{u"DISTINCT KEY1", 914, 16, 1}}},
    {ActUAK, u"UAKANA", 73, 34, u"", false, {{u"DISTINCT ISEMRINO", 4, 34, 1}, {u"STOKKODU", 5, 34, 1}, {u"STOK_ADI", 61, 34, 1}}},
    {ActKalKontKodu, u"KKMAS", 391, 35, u"", false, {{u"KKNO", 151, 35, 1}, {u"STOKKODU", 43, 35, 1}, {u"STHAR_ACIKLAMA", 41, 35, 1}, {u"IRSALIYENO", 357, 35, 1}, {u"ISEMRINO", 158, 35, 1}}},
    {ActBankaHesapKayitlari, u"BNKHESSABITOTR", 202, 37, u"1=1", true, {{u"KvxHesKodu", 201, 37, 1}, {u"KVXBANKAISMI", 131, 37, 1}}},
    {ActBankaSozlesmeTanimlari, u"KRTSOZMASEKR", 1995, 37, u"", false, {{u"SOZKOD", 1994, 37, 1}, {u"ACIKLAMA", 85, 37, 1}}},
    {ActAlTalep, u"TEKLIFREH", 104, 40, u"FTIRSIP='C'", true, {{u"FATIRS_NO", 1047, 1, 1}, {u"CARI_KODU", 943, 1, 1}, {u"CARI_ISIM", 1122, 1, 1}, {u"TARIH", 503, 1, 11}, {u"ACIKLAMA", 731, 1, 1}}},
    {ActAlTeklif, u"TEKLIFREH", 104, 40, u"FTIRSIP='D'", true, {{u"FATIRS_NO", 1047, 1, 1}, {u"CARI_KODU", 943, 1, 1}, {u"CARI_ISIM", 1122, 1, 1}, {u"TARIH", 503, 1, 11}, {u"ACIKLAMA", 731, 1, 1}}},
    {ActSatTalep, u"TEKLIFREH", 104, 40, u"FTIRSIP='G'", true, {{u"FATIRS_NO", 1047, 1, 1}, {u"CARI_KODU", 943, 1, 1}, {u"CARI_ISIM", 1122, 1, 1}, {u"TARIH", 503, 1, 11}, {u"ACIKLAMA", 731, 1, 1}}},
    {ActSatTeklif, u"TEKLIFREH", 104, 40, u"FTIRSIP='H'", true, {{u"FATIRS_NO", 1047, 1, 1}, {u"CARI_KODU", 943, 1, 1}, {u"CARI_ISIM", 1122, 1, 1}, {u"TARIH", 503, 1, 11}, {u"ACIKLAMA", 731, 1, 1}}},
    {ActMakBkmTalimatSablonlari, u"BKMSB", 1, 43, u"", false, {{u"BKMKODU", 121, 43, 1}, {u"BKMADI", 125, 43, 1}}},
    {ActMakBkmBakimEmirleri, u"BKMTALEP", 583, 43, u"", false, {{u"BELGENO", 122, 43, 1}, {u"TLPBASTAR", 85, 43, 11}, {u"BKMBASTAR", 238, 43, 11}}},
    {ActMakBkmTalepKayitlari, u"FAILUREPREQUISITION", 694, 43, u"", false, {{u"CODE", 465, 43, -1}, {u"OWNER", 375, 43, -1}, {u"DESCRIPTION", 376, 43, -1}}},
    {ActIHRMasrafDekont, u"DEKSERI", 349, 11, u"1=1", false, {{u"SERI_NO", 310, 11, 1}, {u"ACIKLAMA", 548, 11, 1}}},
    {ActITHMasrafDekont, u"DEKSERI", 349, 11, u"1=1", false, {{u"SERI_NO", 310, 11, 1}, {u"ACIKLAMA", 548, 11, 1}}},
};
// clang-format on

// Actions that have no entry in the table at all (the others without a
// lookup hold an empty text).
constexpr TKvxLinkAction kWithoutEntry[] = {
    ActLocalDepo,       ActIsEmriUstIEKapali, ActAlIrsTopFat,      ActFiktif,         ActOzellikTanim,
    ActKisiselVeriYonet, ActEfaturaStok,      ActPoliceTanim,      ActStokSayimGirisi, ActStokSayimIsleme,
    ActMasrafTip,       ActMasrafNeden,       ActMasrafForm,       ActPerfGosterge,   ActOzelHesapKap,
    ActHovantaDetayKod, ActReceteListesi,     ActUSKReceteKarsilastirma, ActHovantaBilgiKarti, ActHovantaSatis};

QString DefinitionText(const TLookupDefinition& Definition)
{
    TJsonValue fields = TJsonValue::Array();
    for (const TLookupField& field : Definition.Fields) {
        if (!field.FieldName)
            break;
        TJsonValue object = TJsonValue::Object();
        object.Insert(QStringLiteral("FieldName"), QString::fromUtf16(field.FieldName))
            .Insert(QStringLiteral("DisplayDilKodu"), field.DisplayDilKodu)
            .Insert(QStringLiteral("DisplayDilModul"), field.DisplayDilModul)
            .Insert(QStringLiteral("FieldType"), field.FieldType);
        fields.Append(std::move(object));
    }
    TJsonValue object = TJsonValue::Object();
    object.Insert(QStringLiteral("TableName"), QString::fromUtf16(Definition.TableName))
        .Insert(QStringLiteral("CaptionDilKodu"), Definition.CaptionDilKodu)
        .Insert(QStringLiteral("CaptionDilModul"), Definition.CaptionDilModul)
        .Insert(QStringLiteral("WhereClause"), QString::fromUtf16(Definition.WhereClause))
        .Insert(QStringLiteral("AddWhereXValue"), Definition.AddWhereXValue)
        .Insert(QStringLiteral("Fields"), std::move(fields));
    return ToJsonText(object, TJsonEscaping::Off);
}

QMap<TKvxLinkAction, QString> BuildLinkLookupTable()
{
    QMap<TKvxLinkAction, QString> table;
    for (int i = 0; i < LinkActionCount; ++i) {
        const auto action = static_cast<TKvxLinkAction>(i);
        if (std::find(std::begin(kWithoutEntry), std::end(kWithoutEntry), action) == std::end(kWithoutEntry))
            table.insert(action, QString());
    }
    for (const TLookupDefinition& definition : kDefinitions) {
        if (!table.contains(definition.Action) || !table.value(definition.Action).isEmpty())
            throw Exception(QStringLiteral("The link lookup table defines action %1 twice or outside its entries")
                                .arg(static_cast<int>(definition.Action)));
        table.insert(definition.Action, DefinitionText(definition));
    }
    return table;
}

QString SessionRestriction()
{
    TBasisClass* session = CurrentBasisClass();
    if (!session)
        throw Exception(QStringLiteral("No session object on this thread: the company restriction of a link lookup "
                                       "is unknown"));
    return session->WhereXValue();
}

bool IsBlankOrControl(QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; }

// A value in double quotes starting at Pos; Pos ends after the closing quote
// (or at the end when there is none).
QString ExtractQuoted(const QString& Text, qsizetype& Pos)
{
    QString value;
    ++Pos;
    while (Pos < Text.size()) {
        const QChar c = Text.at(Pos);
        if (c == u'"') {
            if (Pos + 1 < Text.size() && Text.at(Pos + 1) == u'"') {
                value += u'"';
                Pos += 2;
                continue;
            }
            ++Pos;
            break;
        }
        value += c;
        ++Pos;
    }
    return value;
}

} // namespace

const QMap<TKvxLinkAction, QString>& LinkLookupByAction()
{
    // Built after the program table, as the factory's tables always are.
    static const QMap<TKvxLinkAction, QString> table = (LinkActionByProgram(), BuildLinkLookupTable());
    return table;
}

bool HasLinkLookup(TKvxLinkAction Action) { return !TrimBlanks(LinkLookupByAction().value(Action)).isEmpty(); }

TLookupColumn ReadLookupColumn(const QJsonArray& Fields, int Index)
{
    TLookupColumn column;
    column.FieldType = ftUnknown;
    if (Index < 0 || Index >= Fields.size())
        return column;
    const QJsonObject field = Fields.at(Index).toObject();
    column.FieldName = field.value(QStringLiteral("FieldName")).toString();
    column.Caption = GetMessageText(field.value(QStringLiteral("DisplayDilKodu")).toInt(),
                                    field.value(QStringLiteral("DisplayDilModul")).toInt());
    column.FieldType = static_cast<TFieldType>(static_cast<std::uint8_t>(field.value(QStringLiteral("FieldType")).toInt()));
    return column;
}

QString ShowLinkLookup(TKvxLinkAction Action)
{
    const QString definition = LinkLookupByAction().value(Action);
    if (TrimBlanks(definition).isEmpty())
        return QString();
    const QJsonObject object = QJsonDocument::fromJson(definition.toUtf8()).object();
    TRehberForTable lookup;
    lookup.TableName = object.value(QStringLiteral("TableName")).toString();
    lookup.Caption = GetMessageText(object.value(QStringLiteral("CaptionDilKodu")).toInt(),
                                    object.value(QStringLiteral("CaptionDilModul")).toInt());
    lookup.Restriction = object.value(QStringLiteral("WhereClause")).toString();
    if (object.value(QStringLiteral("AddWhereXValue")).toBool())
        lookup.Restriction += QStringLiteral(" And ") + SessionRestriction();
    const QJsonArray fields = object.value(QStringLiteral("Fields")).toArray();
    for (int i = 0; i < LookupColumnCount; ++i)
        lookup.Columns.push_back(ReadLookupColumn(fields, i));
    lookup.MultipleChoice = false;
    // Fixed arguments of the lookup window for link lookups.
    lookup.Values = QStringList{QStringLiteral("0")};
    lookup.Options = 9;
    SetLookupResultText(QString());
    ShowRehberForTable(lookup);
    return LookupResultText();
}

QStringList SplitLookupResult(const QString& Text)
{
    QStringList values;
    qsizetype pos = 0;
    const qsizetype end = Text.size();
    auto skipBlanks = [&] {
        while (pos < end && IsBlankOrControl(Text.at(pos)))
            ++pos;
    };
    skipBlanks();
    while (pos < end && Text.at(pos) != QChar(0)) {
        if (Text.at(pos) == u'"') {
            values.append(ExtractQuoted(Text, pos));
        } else {
            const qsizetype start = pos;
            while (pos < end && Text.at(pos).unicode() > 32 && Text.at(pos) != u';')
                ++pos;
            values.append(Text.mid(start, pos - start));
        }
        skipBlanks();
        if (pos < end && Text.at(pos) == u';') {
            if (pos + 1 == end)
                values.append(QString());
            do {
                ++pos;
            } while (pos < end && IsBlankOrControl(Text.at(pos)));
        }
    }
    return values;
}

} // namespace kvx
