// The script calls that create and fill the widgets of a dashboard page, and
// the export record of each widget.
#include "reporting/dashboard/dw_engine.h"

#include "core/sql_dialect.h"
#include "platform/format_settings.h"

namespace kvx {

namespace {

// Widget type numbers of the visuals that have none of their own: the page
// draws them too.
constexpr int kTreeMapWidget = 12;
constexpr int kRadarWidget = 13;
constexpr int kWebPageWidget = 14;

QString V(double v) { return FloatToDBText(v); }
QString G(double v) { return QString::number(v, 'g', 15); }
QString Money(double v) { return FormatNumberText(2, false, v); }

// Rows of one data form: the points joined by ",", and the export rows.
struct TSeriesText {
    QStringList Points;
    QStringList ExportRows;
};

QString ExportRowsText(const QStringList& Rows)
{
    QString out;
    for (const QString& r : Rows)
        out += r + u';';
    return out;
}

void AddExport(TExportDataDict& Dict, int TabId, int GraphId, const QStringList& Names, const QStringList& Rows)
{
    Dict.insert_or_assign(QString::number(TabId) + u'_' + QString::number(GraphId),
                          TGridData_Rec{Names.join(u';'), ExportRowsText(Rows)});
}

bool IsIntegerKind(TFieldType t)
{
    return t == ftSmallint || t == ftInteger || t == ftWord || t == ftShortint || t == ftByte;
}

QString SingleValueData(const TGorsel& g, const QStringList& F1, TDWClientDataset& ds)
{
    if (ds.Eof())
        return {};
    const TFieldType type = ds.FieldType(F1.at(0));
    const double v = ds.AsFloat(F1.at(0));
    QString text;
    if (IsIntegerKind(type))
        text = FloatToStr(v);
    else if (type == ftFloat || type == ftCurrency)
        text = Money(v);
    else
        text = Money(v) + u' ' + (g.BASLIK_SAHASI.isEmpty() ? QString() : ds.AsString(g.BASLIK_SAHASI));
    return TDWEngine::QuotedJs(text);
}

QString GaugeData(const TGorsel& g, const QStringList& F1, TDWClientDataset& ds)
{
    if (ds.Eof())
        return {};
    const QString label = g.BASLIK_SAHASI.isEmpty() ? QString() : ds.AsString(g.BASLIK_SAHASI);
    return QStringList{G(ds.AsFloat(F1.at(0))), TDWEngine::QuotedJs(label), G(g.GOSTERGE_MINSDEGER),
                       G(g.GOSTERGE_MAKSDEGER), G(g.GOSTERGE_YESILDEGER2), G(g.GOSTERGE_SARIDEGER2),
                       G(g.GOSTERGE_KIRMIZIDEGER2)}
        .join(u',');
}

QString TableData(TDWClientDataset& ds, QStringList& Names, QStringList& Rows)
{
    if (ds.FieldCount() > 10)
        return {};
    for (const TDWField& f : ds.Fields())
        Names << f.Shown();
    QStringList points;
    for (int row = 1; !ds.Eof(); ds.Next(), ++row) {
        QStringList cells, quoted;
        for (int i = 0; i < ds.FieldCount(); ++i) {
            cells << ds.AsString(i);
            quoted << TDWEngine::QuotedJs(ds.AsString(i));
        }
        points << u'[' + QString::number(row) + u',' + quoted.join(u',') + u']';
        Rows << cells.join(u'=');
    }
    return points.join(u',');
}

// Bar and line visuals (YATAYCUBUK "0").
QString BarLineData(const TGorsel& g, const QStringList& F1, const QStringList& F2, TDWClientDataset& ds,
                    QStringList& Names, QStringList& Rows)
{
    const QString& L = g.BASLIK_SAHASI;
    if (!g.SAHALAR1.isEmpty() && !g.SAHALAR2.isEmpty()) {
        QStringList s1, s2;
        for (; !ds.Eof(); ds.Next()) {
            const QString label = TDWEngine::QuotedJs(ds.AsString(L));
            const double a = ds.AsFloat(F1.at(0)), b = ds.AsFloat(F2.at(0));
            s1 << u'[' + label + u',' + V(a) + u']';
            s2 << u'[' + label + u',' + V(b) + u']';
            Rows << ds.AsString(L) + u'=' + Money(a) + u'=' + Money(b);
        }
        Names << ds.FieldCaption(L) << ds.FieldCaption(F1.at(0)) << ds.FieldCaption(F2.at(0));
        return u'[' + s1.join(u',') + QStringLiteral("],[") + s2.join(u',') + u']';
    }
    if (!g.SAHALAR2.isEmpty()) {
        QStringList s;
        for (; !ds.Eof(); ds.Next()) {
            const double v = ds.AsFloat(F2.at(0));
            s << u'[' + TDWEngine::QuotedJs(ds.AsString(L)) + u',' + V(v) + QStringLiteral(",'']");
            Rows << ds.AsString(L) + u'=' + Money(v);
        }
        Names << ds.FieldCaption(L) << ds.FieldCaption(F2.at(0));
        return u'[' + s.join(u',') + u']';
    }
    Names << ds.FieldCaption(L);
    for (const QString& f : F1)
        Names << ds.FieldCaption(f);
    if (F1.size() == 1) {
        QStringList s;
        for (; !ds.Eof(); ds.Next()) {
            const double v = ds.AsFloat(F1.at(0));
            s << u'[' + TDWEngine::QuotedJs(ds.AsString(L)) + u',' + V(v) + u']';
            Rows << ds.AsString(L) + u'=' + Money(v);
        }
        return s.join(u',');
    }
    // One series per distinct name, in F1's order; every name of F1 adds its
    // point to its series (a name given twice adds two points per row).
    QStringList order;
    for (const QString& f : F1)
        if (!order.contains(f))
            order << f;
    QList<QStringList> series(order.size());
    for (; !ds.Eof(); ds.Next()) {
        const QString label = TDWEngine::QuotedJs(ds.AsString(L));
        QStringList row{ds.AsString(L)};
        for (const QString& f : F1) {
            const double v = ds.AsFloat(f);
            series[order.indexOf(f)] << u'[' + label + u',' + V(v) + u',' + TDWEngine::QuotedJs(ds.FieldCaption(f))
                                            + u']';
            row << Money(v);
        }
        Rows << row.join(u'=');
    }
    QStringList parts;
    for (const QStringList& s : series)
        parts << u'[' + s.join(u',') + u']';
    return parts.join(u',');
}

} // namespace

QString TDWEngine::QuotedJs(const QString& Text)
{
    QString out;
    out.reserve(Text.size() + 2);
    out += u'\'';
    for (const QChar c : Text) {
        switch (c.unicode()) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\'':
            out += QStringLiteral("\\'");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        default:
            out += c;
        }
    }
    return out + u'\'';
}

int TDWEngine::GetWidgetType(const TGorsel& g)
{
    switch (g.GORSELTIPI) {
    case TGorselTipi::gtSabit:
        return 6;
    case TGorselTipi::gtGauge:
        return 10;
    case TGorselTipi::gtPie:
        return 1;
    case TGorselTipi::gtCubukCizgi:
        if (g.YATAYCUBUK == u"1")
            return 3;
        if (!g.SAHALAR1.isEmpty() && !g.SAHALAR2.isEmpty())
            return 9;
        if (!g.SAHALAR2.isEmpty())
            return 8;
        if (g.SAHALAR1.contains(u','))
            return 11;
        return 2;
    case TGorselTipi::gtTablo:
        return 5;
    case TGorselTipi::gtDonut:
        return 4;
    case TGorselTipi::gtTrMap:
        return kTreeMapWidget;
    case TGorselTipi::gtRadar:
        return kRadarWidget;
    case TGorselTipi::gtWebPage:
        return kWebPageWidget;
    }
    return 0;
}

QString TDWEngine::InitWidgetStr(int /*TabId*/, int GraphId) const
{
    const auto it = GrafikBilgiDict.constFind(QString::number(GraphId));
    if (it == GrafikBilgiDict.constEnd())
        return {};
    return QStringLiteral("InitWidget(") + QuotedJs(QString::number(GraphId)) + u',' + QuotedJs(it->fGrafikBaslik) + u','
           + QString::number(it->fGrafikTip) + QStringLiteral(",true")
           + (it->fGrafikBirim.isEmpty() ? QString() : u',' + it->fGrafikBirim) + u')';
}

QString TDWEngine::BuildWidgetData(int TabId, int GraphId, TExportDataDict& ExportDict) const
{
    const TGorsel* g = FindGorsel(GraphId);
    if (!g || !g->VERISETI)
        return {};
    const QStringList F1 = g->SAHALAR1.split(u',');
    const QStringList F2 = g->SAHALAR2.isEmpty() ? QStringList() : g->SAHALAR2.split(u',');
    TVeriSeti& source = *g->VERISETI;
    const auto refresh = [&]() -> TDWClientDataset& {
        source.Refresh(FilterLinesOf(GraphId));
        if (!source.Dataset())
            throw Exception(QStringLiteral("The data set %1 of visual %2 gives no rows").arg(source.INCKEYNO).arg(GraphId));
        return *source.Dataset();
    };
    const bool hasLabel = !g->BASLIK_SAHASI.isEmpty();
    const bool hasF1 = !g->SAHALAR1.isEmpty();
    QStringList names, rows;
    QString data;
    switch (g->GORSELTIPI) {
    case TGorselTipi::gtSabit:
        return hasF1 && !F1.at(0).isEmpty() ? SingleValueData(*g, F1, refresh()) : QString();
    case TGorselTipi::gtGauge:
        return hasF1 && !F1.at(0).isEmpty() ? GaugeData(*g, F1, refresh()) : QString();
    case TGorselTipi::gtPie:
    case TGorselTipi::gtDonut:
    case TGorselTipi::gtTrMap:
    case TGorselTipi::gtRadar:
    case TGorselTipi::gtCubukCizgi: {
        const bool horizontal = g->GORSELTIPI == TGorselTipi::gtCubukCizgi && g->YATAYCUBUK != u"0";
        const bool barLine = g->GORSELTIPI == TGorselTipi::gtCubukCizgi && !horizontal;
        if (!hasLabel || (!hasF1 && !(barLine && !g->SAHALAR2.isEmpty())))
            return {};
        TDWClientDataset& ds = refresh();
        if (barLine) {
            data = BarLineData(*g, F1, F2, ds, names, rows);
            if (rows.isEmpty() && !g->SAHALAR2.isEmpty())
                data = g->SAHALAR1.isEmpty() ? QStringLiteral("[]") : QStringLiteral("[],[]");
        } else {
            QStringList points;
            for (; !ds.Eof(); ds.Next()) {
                const QString label = ds.AsString(g->BASLIK_SAHASI);
                const double v = ds.AsFloat(F1.at(0));
                points << (horizontal ? u'[' + V(v) + u',' + QuotedJs(label) + u']'
                                      : u'[' + QuotedJs(label) + u',' + V(v) + u']');
                rows << label + u'=' + Money(v);
            }
            names << ds.FieldCaption(g->BASLIK_SAHASI) << ds.FieldCaption(F1.at(0));
            data = horizontal ? u'[' + points.join(u',') + u']' : points.join(u',');
        }
        break;
    }
    case TGorselTipi::gtTablo:
        data = TableData(refresh(), names, rows);
        if (names.isEmpty())
            return data;
        break;
    case TGorselTipi::gtWebPage:
        return QuotedJs(source.WebAddress);
    }
    AddExport(ExportDict, TabId, GraphId, names, rows);
    return data;
}

QString TDWEngine::SeriesNamesStr(int GraphId) const
{
    const TGorsel* g = FindGorsel(GraphId);
    if (!g || GetWidgetType(*g) != 9)
        return {};
    // The legend names a series as the data names its field; the designer's
    // text stands where the data set holds no such field (yet).
    const TDWClientDataset* ds = g->VERISETI ? g->VERISETI->Dataset() : nullptr;
    const auto caption = [ds](const QString& Name) { return ds ? ds->FieldCaption(Name) : Name; };
    return QStringLiteral("SetWidgetSeriesNames(") + QuotedJs(QString::number(GraphId)) + QStringLiteral(",[")
           + QuotedJs(caption(g->SAHALAR1.section(u',', 0, 0))) + u','
           + QuotedJs(caption(g->SAHALAR2.section(u',', 0, 0))) + QStringLiteral("])");
}

void TDWEngine::AddWidgetStr(int TabId, int GraphId, QString& Script, bool Refresh, TExportDataDict& ExportDict) const
{
    const TGorsel* g = FindGorsel(GraphId);
    if (!g)
        return;
    const QString id = QuotedJs(QString::number(GraphId));
    const QString title = GrafikBilgiDict.value(QString::number(GraphId)).fGrafikBaslik;
    const QString type = QString::number(GetWidgetType(*g));
    QString data = BuildWidgetData(TabId, GraphId, ExportDict);
    data.remove(u'\n');
    if (Refresh) {
        Script = QStringLiteral("RefreshWidget(") + id + u',' + type + QStringLiteral(",[") + data + QStringLiteral("])");
        return;
    }
    if (g->GORSELTIPI == TGorselTipi::gtTablo) {
        QStringList columns;
        if (const TDWClientDataset* ds = g->VERISETI ? g->VERISETI->Dataset() : nullptr)
            for (int i = 0; i < std::min(10, ds->FieldCount()); ++i)
                columns << u'[' + QuotedJs(ds->Fields().at(i).Shown()) + QStringLiteral(",70,false,true]");
        Script = QStringLiteral("AddWidget(") + id + u',' + QuotedJs(title) + u',' + type + QStringLiteral(",[") + data
                 + QStringLiteral("], [") + columns.join(u',') + QStringLiteral("])");
        return;
    }
    const bool axes = g->GORSELTIPI == TGorselTipi::gtCubukCizgi || g->GORSELTIPI == TGorselTipi::gtTrMap
                      || g->GORSELTIPI == TGorselTipi::gtRadar || g->GORSELTIPI == TGorselTipi::gtWebPage;
    Script = QStringLiteral("AddWidget(") + id + u',' + QuotedJs(title) + u',' + type + QStringLiteral(",[") + data
             + QStringLiteral("],'','',[") + QuotedJs(axes ? g->XSAHABASLIK : QString()) + u','
             + QuotedJs(axes ? g->YSAHABASLIK : QString()) + QStringLiteral(",''])");
}

} // namespace kvx
