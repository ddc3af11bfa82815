#pragma once
// Columns of the framework's component grid (cxgrid.h) and their framework
// options: a column type that picks the editor and value type, the numeric
// display kind (KDS) that picks the display format, "E"/"H" check boxes and
// the form control that receives the chosen row's value.
#include "controls/grid_view.h"
#include "controls/str_grid_columns.h"
#include "core/lookup_dll_calls.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <cstdint>
#include <functional>

class QWidget;

namespace kvx {

enum class TKovara_GridColumType {
    CtypeNone,
    CtypeString,
    CtypeInt,
    CtypeDouble,
    CtypeDate,
    CtypeBoolean,
    CtypeImage,
    CtypeDropDown,
    CtypeButtonEdit,
    CtypeButton
};

// TKDSType and TKDSOndalikTipi are the string grids' (str_grid_columns.h).

// A text kept behind a pointer: a list object may show one through a
// property of type TStringRecord* (its StringValue is shown).
struct TStringRecord {
    QString StringValue;
};
using PStringRecord = TStringRecord*;

using TBoolToStr = std::array<QString, 2>;   // [false] "H", [true] "E"

struct TKovaraCxColumnOptions {
    QString DataFieldName;   // key of the column in a query row
    QString DataPropName;    // property of the column in a list object
    TKovara_GridColumType GridColumnType = TKovara_GridColumType::CtypeNone;
    TKDSType KDSType = kdstNone;
    bool EnableEditing = false;
    TKDSOndalikTipi KDSOndalikTipi = notTamGoster;
    TKDSVal KDSVal{};
    QString BooleanValues;
    TBoolToStr BoolToStr{QStringLiteral("H"), QStringLiteral("E")};
    QPointer<QWidget> Control;
    bool KDSTypeCustom = false;
    int DataPropListIndex = -1;

    // Copies the field name, property name, column type and KDS kind.
    void Assign(const TKovaraCxColumnOptions& Source)
    {
        DataFieldName = Source.DataFieldName;
        DataPropName = Source.DataPropName;
        GridColumnType = Source.GridColumnType;
        KDSType = Source.KDSType;
    }
};

// Editors a column can have.
enum class TCxEditorKind { Default, Text, Calc, Spin, FloatSpin, Date, CheckBox, ImageCombo, HyperLink };
// The type a column's values are kept as (Unchanged: as the data gives them).
enum class TCxValueType { Unchanged, String, Integer, Float, DateTime, Boolean };
// Footer summaries.
enum class TCxSummaryKind { None, Sum, Min, Max, Count, Average };

class TKovaraCxGridColumn {
public:
    using TOnSetControlValues = std::function<void(QObject* Sender, QWidget* Acontrol, const QVariant& Avalue)>;

    // The component name (a layout names its columns by it).
    QString Name;
    QString Caption;
    int Width = 64;
    bool Visible = true;
    Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool Editing = true;
    bool Moving = true;
    bool Sorting = true;
    bool Filtering = true;
    TCxEditorKind Editor = TCxEditorKind::Default;
    TCxValueType ValueType = TCxValueType::Unchanged;
    // Numbers: the display format ("#,###,0.00;-#,###,0.00") and the
    // decimals it shows (-1: as the value has them).
    QString DisplayFormat;
    int Decimals = -1;
    // Check boxes: the texts of the two states.
    QString CheckedText, UncheckedText;
    // Drop-down items.
    QStringList Items;
    TCxSummaryKind Summary = TCxSummaryKind::None;
    int GroupIndex = -1;
    // Set: a check box change commits at once (always so here).
    bool ImmediatePost = false;

    // A text column whose texts sort by a number they hold (module "9-..."
    // before "10-..."): the number of a text, false when it holds none (the
    // value then sorts first, as Null does). Empty: the texts sort as texts.
    // Filtering still compares the texts.
    std::function<bool(const QString& Text, double& Number)> SortNumber;
    // The background of the column's cells (invalid: the view's).
    QColor ContentColor;
    // A cell of the column about to be drawn: may change its colours, font,
    // alignment and text, or draw it itself (ADone).
    std::function<void(QPainter& ACanvas, TGridCellDraw& AViewInfo, bool& ADone)> OnCustomDrawCell;

    TKovaraCxColumnOptions& KovaraOptions() { return fKovaraCxColumnOptions; }
    const TKovaraCxColumnOptions& KovaraOptions() const { return fKovaraCxColumnOptions; }
    void SetKovaraOptions(const TKovaraCxColumnOptions& v) { fKovaraCxColumnOptions.Assign(v); }
    TOnSetControlValues OnSetControlValues;

private:
    TKovaraCxColumnOptions fKovaraCxColumnOptions;
};

// The display format of a KDS kind with Decimals places: "#,###," followed by
// the number 0 with those decimals, ";-" and the same again
// (2 → "#,###,0.00;-#,###,0.00").
QString KDSDisplayFormat(int Decimals);

} // namespace kvx

Q_DECLARE_METATYPE(kvx::PStringRecord)
