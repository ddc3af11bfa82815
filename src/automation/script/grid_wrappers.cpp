#include "automation/script/grid_wrappers.h"

#include "automation/script/graph_library.h"
#include "controls/cxgrid.h"
#include "controls/str_grid.h"
#include "controls/str_grid2.h"

namespace kvx {

namespace {

void CheckOrdinal(int Value, int Last, const char* What)
{
    if (Value < 0 || Value > Last)
        throw Exception(QStringLiteral("Invalid %1 value: %2").arg(QLatin1String(What)).arg(Value));
}

// The column of a collection when it is still one of its items.
template <class TCollection>
TStrColumnBase* ItemIfPresent(const TCollection& Columns, const void* Column)
{
    for (int i = 0; i < Columns.Count(); ++i) {
        if (&Columns.Items(i) == Column)
            return &Columns.Items(i);
    }
    return nullptr;
}

} // namespace

// ---- Columns of the string grids -------------------------------------------------------------------------------

KvxTColumnSurface::KvxTColumnSurface(const QUuid& Iid)
    : TScriptAutoObject(QString::fromLatin1(KovaraCOMLibraryFile), LIBID_KovaraCOMLibraryScript(), Iid)
{
}

KvxTStrColumnCommon::KvxTStrColumnCommon(const QUuid& Iid, std::function<TStrColumnBase*()> Column)
    : KvxTColumnSurface(Iid), FStrColumn(std::move(Column))
{
}

TStrColumnBase& KvxTStrColumnCommon::Column() const
{
    TStrColumnBase* c = FStrColumn();
    if (!c)
        throw Exception(QStringLiteral("The column object holds no column"));
    return *c;
}

int KvxTStrColumnCommon::Alignment()
{
    return Guard([&] { return int(Column().Alignment()); });
}
void KvxTStrColumnCommon::SetAlignment(int v)
{
    Guard([&] {
        CheckOrdinal(v, 2, "alignment");
        Column().SetAlignment(TAlignment(v));
    });
}
int KvxTStrColumnCommon::Color()
{
    return Guard([&] { return int(TColorOfColor(Column().Color())); });
}
void KvxTStrColumnCommon::SetColor(int v)
{
    Guard([&] { Column().SetColor(ColorOfTColor(std::uint32_t(v))); });
}
bool KvxTStrColumnCommon::ColMaxWidth()
{
    return Guard([&] { return Column().ColMaxWidth(); });
}
void KvxTStrColumnCommon::SetColMaxWidth(bool v)
{
    Guard([&] { Column().SetColMaxWidth(v); });
}
QString KvxTStrColumnCommon::DataField()
{
    return Guard([&] { return Column().DataField(); });
}
void KvxTStrColumnCommon::SetDataField(const QString& v)
{
    Guard([&] { Column().SetDataField(v); });
}
IDispatchPtr KvxTStrColumnCommon::Font()
{
    return Guard([&] {
        Column();
        auto find = FStrColumn;
        const auto column = [find] {
            TStrColumnBase* c = find();
            if (!c)
                RaiseObjectGone();
            return c;
        };
        return IDispatchPtr(new TKvxOleFont([column] { return column()->Font(); },
                                            [column](const QFont& f) { column()->SetFont(f); }));
    });
}
int KvxTStrColumnCommon::Width()
{
    return Guard([&] { return int(Column().Width()); });
}
void KvxTStrColumnCommon::SetWidth(int v)
{
    Guard([&] { Column().SetWidth(static_cast<std::int16_t>(v)); });
}
QString KvxTStrColumnCommon::Title()
{
    return Guard([&] { return Column().Title(); });
}
void KvxTStrColumnCommon::SetTitle(const QString& v)
{
    Guard([&] { Column().SetTitle(v); });
}
int KvxTStrColumnCommon::KDSType()
{
    return Guard([&] { return int(Column().KDSType()); });
}
void KvxTStrColumnCommon::SetKDSType(int v)
{
    Guard([&] {
        // The grids index their number formats with it.
        CheckOrdinal(v, kdstDovFiyat, "KDSType");
        Column().SetKDSType(kvx::TKDSType(v));
    });
}
bool KvxTStrColumnCommon::ColVisible()
{
    return Guard([&] { return Column().ColVisible(); });
}
void KvxTStrColumnCommon::SetColVisible(bool v)
{
    Guard([&] { Column().SetColVisible(v); });
}
bool KvxTStrColumnCommon::ColEnabled()
{
    return Guard([&] { return Column().ColEnabled(); });
}
void KvxTStrColumnCommon::SetColEnabled(bool v)
{
    Guard([&] { Column().SetColEnabled(v); });
}
bool KvxTStrColumnCommon::DrawGradient()
{
    return Guard([&] { return Column().DrawGradient(); });
}
void KvxTStrColumnCommon::SetDrawGradient(bool v)
{
    Guard([&] { Column().SetDrawGradient(v); });
}
bool KvxTStrColumnCommon::DrawOddColor()
{
    return Guard([&] { return Column().DrawOddColor(); });
}
void KvxTStrColumnCommon::SetDrawOddColor(bool v)
{
    Guard([&] { Column().SetDrawOddColor(v); });
}

KvxTStrColumn::KvxTStrColumn(TStrGrid* Grid, int Index)
    : KvxTStrColumnCommon(IKvxTStrColumn::IID(), [grid = QPointer<TStrGrid>(Grid),
                                                  column = static_cast<const void*>(&Grid->StrColumns().Items(Index))]()
                                                     -> TStrColumnBase* {
          return grid ? ItemIfPresent(grid->StrColumns(), column) : nullptr;
      })
{
}

void* KvxTStrColumn::GetInterface(const QUuid& iid)
{
    return AnswerInterfaces(iid, {IKvxTStrColumn::IID()}, static_cast<IKvxTStrColumn*>(this));
}

KvxTStrColumn2::KvxTStrColumn2(TStrGrid2* Grid, const void* Column)
    : KvxTStrColumnCommon(IKvxTStrColumn2::IID(),
                          [grid = QPointer<TStrGrid2>(Grid), Column]() -> TStrColumnBase* {
                              return grid && Column ? ItemIfPresent(grid->StrColumns(), Column) : nullptr;
                          })
{
}

void* KvxTStrColumn2::GetInterface(const QUuid& iid)
{
    return AnswerInterfaces(iid, {IKvxTStrColumn2::IID()}, static_cast<IKvxTStrColumn2*>(this));
}

// ---- KvxTStrGrid ----------------------------------------------------------------------------------------------------

KvxTStrGrid::KvxTStrGrid(QObject* Root) : KvxTStrGrid(Root, IKvxTStrGrid::IID()) {}
KvxTStrGrid::KvxTStrGrid(QObject* Root, const QUuid& KvxIID) : KvxTWinControl(Root, KvxIID) {}

void* KvxTStrGrid::GetInterface(const QUuid& iid)
{
    if (iid == IKvxTStrGrid::IID())
        return static_cast<IKvxTStrGrid*>(this);
    return KvxTWinControl::GetInterface(iid);
}

TStrGrid* KvxTStrGrid::GetKvxStrGrid() const { return RootAs<TStrGrid>(); }

int KvxTStrGrid::Col()
{
    return Guard([&] { return GetKvxStrGrid()->Col(); });
}
void KvxTStrGrid::SetCol(int v)
{
    Guard([&] { GetKvxStrGrid()->SetCol(v); });
}
int KvxTStrGrid::ColCount()
{
    return Guard([&] { return GetKvxStrGrid()->ColCount(); });
}
void KvxTStrGrid::SetColCount(int v)
{
    Guard([&] { GetKvxStrGrid()->SetColCount(v); });
}
int KvxTStrGrid::DefaultRowHeight()
{
    return Guard([&] { return GetKvxStrGrid()->DefaultRowHeight(); });
}
void KvxTStrGrid::SetDefaultRowHeight(int v)
{
    Guard([&] { GetKvxStrGrid()->SetDefaultRowHeight(v); });
}
int KvxTStrGrid::FixedCols()
{
    return Guard([&] { return GetKvxStrGrid()->FixedCols(); });
}
void KvxTStrGrid::SetFixedCols(int v)
{
    Guard([&] { GetKvxStrGrid()->SetFixedCols(v); });
}
int KvxTStrGrid::FixedRows()
{
    return Guard([&] { return GetKvxStrGrid()->FixedRows(); });
}
void KvxTStrGrid::SetFixedRows(int v)
{
    Guard([&] { GetKvxStrGrid()->SetFixedRows(v); });
}
int KvxTStrGrid::LeftCol()
{
    return Guard([&] { return GetKvxStrGrid()->LeftCol(); });
}
void KvxTStrGrid::SetLeftCol(int v)
{
    Guard([&] { GetKvxStrGrid()->SetLeftCol(v); });
}
int KvxTStrGrid::Row()
{
    return Guard([&] { return GetKvxStrGrid()->Row(); });
}
void KvxTStrGrid::SetRow(int v)
{
    Guard([&] { GetKvxStrGrid()->SetRow(v); });
}
int KvxTStrGrid::RowCount()
{
    return Guard([&] { return GetKvxStrGrid()->RowCount(); });
}
void KvxTStrGrid::SetRowCount(int v)
{
    Guard([&] { GetKvxStrGrid()->SetRowCount(v); });
}
int KvxTStrGrid::TopRow()
{
    return Guard([&] { return GetKvxStrGrid()->property("TopRow").toInt(); });
}
void KvxTStrGrid::SetTopRow(int v)
{
    Guard([&] {
        TStrGrid* g = GetKvxStrGrid();
        if (v < g->FixedRows() || v >= g->RowCount())
            throw Exception(QStringLiteral("Grid index out of range"));
        g->scrollTo(g->model()->index(v, std::max(0, g->Col())), QAbstractItemView::PositionAtTop);
        g->setProperty("TopRow", v);
    });
}
QString KvxTStrGrid::Cells(int ACol, int ARow)
{
    return Guard([&] { return GetKvxStrGrid()->GetKvxCells(ACol, ARow); });
}
void KvxTStrGrid::SetCells(int ACol, int ARow, const QString& Value)
{
    Guard([&] { GetKvxStrGrid()->SetKvxCells(ACol, ARow, Value); });
}
IDispatchPtr KvxTStrGrid::StrColumn(int Index)
{
    return Guard([&] {
        TStrGrid* g = GetKvxStrGrid();
        if (Index < 0 || Index >= g->StrColumns().Count())
            RaiseListIndex(Index);
        return IDispatchPtr(new KvxTStrColumn(g, Index));
    });
}

// ---- Query members ------------------------------------------------------------------------------------------------------

namespace {
QVariant ReadGridProperty(QObject* Grid, const char* Name)
{
    const QVariant v = Grid->property(Name);
    if (!v.isValid())
        throw Exception(QStringLiteral("The grid has no %1").arg(QLatin1String(Name)));
    return v;
}
void WriteGridProperty(QObject* Grid, const char* Name, const QVariant& Value)
{
    ReadGridProperty(Grid, Name);
    if (!Grid->setProperty(Name, Value))
        throw Exception(QStringLiteral("The grid's %1 cannot be set").arg(QLatin1String(Name)));
}
} // namespace

IDispatchPtr TQueryGridMembers::Sql(QObject* Grid)
{
    ReadGridProperty(Grid, "SQL");
    QPointer<QObject> g(Grid);
    return NewControlLines(
        Grid, [g] { return g->property("SQL").toStringList(); },
        [g](const QStringList& lines) { WriteGridProperty(g.data(), "SQL", lines); });
}
bool TQueryGridMembers::Active(QObject* Grid) { return ReadGridProperty(Grid, "Active").toBool(); }
void TQueryGridMembers::SetActive(QObject* Grid, bool v) { WriteGridProperty(Grid, "Active", v); }
bool TQueryGridMembers::IntegratedWithQuery(QObject* Grid)
{
    return ReadGridProperty(Grid, "IntegratedWithQuery").toBool();
}
void TQueryGridMembers::SetIntegratedWithQuery(QObject* Grid, bool v)
{
    WriteGridProperty(Grid, "IntegratedWithQuery", v);
}
IDispatchPtr TQueryGridMembers::SourceCQuery(QObject* Grid)
{
    return ReadGridProperty(Grid, "SourceCQuery").value<IDispatchPtr>();
}
void TQueryGridMembers::SetSourceCQuery(QObject* Grid, const IDispatchPtr& v)
{
    WriteGridProperty(Grid, "SourceCQuery", QVariant::fromValue(v));
}

// ---- KvxTXGrid --------------------------------------------------------------------------------------------------------------

KvxTXGrid::KvxTXGrid(QObject* Root) : KvxTStrGrid(Root, IKvxTXGrid::IID()) {}

void* KvxTXGrid::GetInterface(const QUuid& iid)
{
    if (iid == IKvxTXGrid::IID())
        return static_cast<IKvxTXGrid*>(this);
    return KvxTStrGrid::GetInterface(iid);
}

QObject* KvxTXGrid::GetKvxXGrid() const { return RootNamed(QStringLiteral("TKovaraGrid")); }

IDispatchPtr KvxTXGrid::Sql()
{
    return Guard([&] { return TQueryGridMembers::Sql(GetKvxXGrid()); });
}
bool KvxTXGrid::Active()
{
    return Guard([&] { return TQueryGridMembers::Active(GetKvxXGrid()); });
}
void KvxTXGrid::SetActive(bool v)
{
    Guard([&] { TQueryGridMembers::SetActive(GetKvxXGrid(), v); });
}
bool KvxTXGrid::IntegratedWithQuery()
{
    return Guard([&] { return TQueryGridMembers::IntegratedWithQuery(GetKvxXGrid()); });
}
void KvxTXGrid::SetIntegratedWithQuery(bool v)
{
    Guard([&] { TQueryGridMembers::SetIntegratedWithQuery(GetKvxXGrid(), v); });
}
IDispatchPtr KvxTXGrid::SourceCQuery()
{
    return Guard([&] { return TQueryGridMembers::SourceCQuery(GetKvxXGrid()); });
}
void KvxTXGrid::SetSourceCQuery(const IDispatchPtr& v)
{
    Guard([&] { TQueryGridMembers::SetSourceCQuery(GetKvxXGrid(), v); });
}

// ---- The component-pack grids ------------------------------------------------------------------------------

int KvxTcxGridCommon::Unavailable()
{
    return Guard([&] {
        CheckGrid();
        return -1;
    });
}
void KvxTcxGridCommon::Ignore(int)
{
    Guard([&] { CheckGrid(); });
}

// ---- KvxTcxStrGrid ------------------------------------------------------------------------------------------------------------

KvxTcxStrGrid::KvxTcxStrGrid(QObject* Root) : KvxTcxStrGrid(Root, IKvxTcxStrGrid::IID()) {}
KvxTcxStrGrid::KvxTcxStrGrid(QObject* Root, const QUuid& KvxIID) : KvxTcxGridCommon(Root, KvxIID) {}

void* KvxTcxStrGrid::GetInterface(const QUuid& iid)
{
    if (iid == IKvxTcxStrGrid::IID())
        return static_cast<IKvxTcxStrGrid*>(this);
    return KvxTWinControl::GetInterface(iid);
}

TStrGrid2* KvxTcxStrGrid::GetKvxStrGrid() const { return RootAs<TStrGrid2>(); }

int KvxTcxStrGrid::Col()
{
    return Guard([&] { return GetKvxStrGrid()->Col; });
}
void KvxTcxStrGrid::SetCol(int v)
{
    Guard([&] { GetKvxStrGrid()->Col = v; });
}
int KvxTcxStrGrid::ColCount()
{
    return Guard([&] { return GetKvxStrGrid()->ColCount(); });
}
void KvxTcxStrGrid::SetColCount(int v)
{
    Guard([&] {
        TStrGrid2* g = GetKvxStrGrid();
        const int n = v - g->ColCount();
        for (int i = 0; i < n; ++i) {
            TStrColumn2& c = g->StrColumns().Add();
            c.SetDataField(QString());
            c.SetColVisible(true);
            c.SetCustomColType(ctText);
            const int count = g->StrColumns().Count();
            c.SetTitle(QStringLiteral("Column") + QString::number(count - 1));
            c.OrderIndex = count;
            g->AddNewCol(c);
        }
    });
}
int KvxTcxStrGrid::Row()
{
    return Guard([&] { return GetKvxStrGrid()->DataView()->currentIndex().row(); });
}
void KvxTcxStrGrid::SetRow(int v)
{
    Guard([&] { GetKvxStrGrid()->Row = v; });
}
int KvxTcxStrGrid::RowCount()
{
    return Guard([&] { return GetKvxStrGrid()->RowCount(); });
}
void KvxTcxStrGrid::SetRowCount(int v)
{
    Guard([&] { GetKvxStrGrid()->SetRowCount(v); });
}
QString KvxTcxStrGrid::Cells(int ACol, int ARow)
{
    return Guard([&] { return GetKvxStrGrid()->Cells(ACol, ARow); });
}
void KvxTcxStrGrid::SetCells(int ACol, int ARow, const QString& Value)
{
    Guard([&] { GetKvxStrGrid()->SetCells(ACol, ARow, Value); });
}
IDispatchPtr KvxTcxStrGrid::StrColumn(int OrderIndex)
{
    return Guard([&] {
        TStrGrid2* g = GetKvxStrGrid();
        const void* found = nullptr;
        for (int i = 0; i < g->StrColumns().Count() && !found; ++i) {
            if (g->StrColumns().Items(i).OrderIndex == OrderIndex)
                found = &g->StrColumns().Items(i);
        }
        return IDispatchPtr(new KvxTStrColumn2(g, found));
    });
}

// ---- KvxTcxXGrid ------------------------------------------------------------------------------------------------------------------

KvxTcxXGrid::KvxTcxXGrid(QObject* Root) : KvxTcxStrGrid(Root, IKvxTcxXGrid::IID()) {}

void* KvxTcxXGrid::GetInterface(const QUuid& iid)
{
    if (iid == IKvxTcxXGrid::IID())
        return static_cast<IKvxTcxXGrid*>(this);
    return KvxTcxStrGrid::GetInterface(iid);
}

QObject* KvxTcxXGrid::GetKvxXGrid() const { return RootNamed(QStringLiteral("TKovaraGrid2")); }

IDispatchPtr KvxTcxXGrid::Sql()
{
    return Guard([&] { return TQueryGridMembers::Sql(GetKvxXGrid()); });
}
void KvxTcxXGrid::SetSql(const IDispatchPtr&)
{
    // The lines change through the list Sql hands out.
    Guard([&] { GetKvxXGrid(); });
}
bool KvxTcxXGrid::Active()
{
    return Guard([&] { return TQueryGridMembers::Active(GetKvxXGrid()); });
}
void KvxTcxXGrid::SetActive(bool v)
{
    Guard([&] { TQueryGridMembers::SetActive(GetKvxXGrid(), v); });
}
bool KvxTcxXGrid::IntegratedWithQuery()
{
    return Guard([&] { return TQueryGridMembers::IntegratedWithQuery(GetKvxXGrid()); });
}
void KvxTcxXGrid::SetIntegratedWithQuery(bool v)
{
    Guard([&] { TQueryGridMembers::SetIntegratedWithQuery(GetKvxXGrid(), v); });
}
IDispatchPtr KvxTcxXGrid::SourceCQuery()
{
    return Guard([&] { return TQueryGridMembers::SourceCQuery(GetKvxXGrid()); });
}
void KvxTcxXGrid::SetSourceCQuery(const IDispatchPtr& v)
{
    Guard([&] { TQueryGridMembers::SetSourceCQuery(GetKvxXGrid(), v); });
}

// ---- KvxCxGridColumn ---------------------------------------------------------------------------------------------------------------

KvxCxGridColumn::KvxCxGridColumn(TKovaraCxGridTableView* View, TKovaraCxGridColumn* Column)
    : KvxTColumnSurface(IKvxCxGridColumn::IID()), FView(View), FStrColumn(Column)
{
}

void* KvxCxGridColumn::GetInterface(const QUuid& iid)
{
    return AnswerInterfaces(iid, {IKvxCxGridColumn::IID()}, static_cast<IKvxCxGridColumn*>(this));
}

TKovaraCxGridColumn& KvxCxGridColumn::Column() const
{
    if (!FView || FView->IndexOf(FStrColumn) < 0)
        RaiseObjectGone();
    return *FStrColumn;
}

void KvxCxGridColumn::Changed()
{
    if (FView)
        emit FView->ColumnsChanged();
}

void KvxCxGridColumn::Unchanged()
{
    Guard([&] { Column(); });
}
int KvxCxGridColumn::Zero()
{
    return Guard([&] {
        Column();
        return 0;
    });
}
bool KvxCxGridColumn::ColMaxWidth()
{
    // The columns here size no differently with it: always sizable.
    return Guard([&] {
        Column();
        return true;
    });
}
QString KvxCxGridColumn::DataField()
{
    return Guard([&] { return Column().KovaraOptions().DataFieldName; });
}
void KvxCxGridColumn::SetDataField(const QString& v)
{
    Guard([&] { Column().KovaraOptions().DataFieldName = v; });
}
IDispatchPtr KvxCxGridColumn::Font()
{
    return Guard([&] {
        Column();
        return IDispatchPtr();
    });
}
int KvxCxGridColumn::Width()
{
    return Guard([&] { return Column().Width; });
}
void KvxCxGridColumn::SetWidth(int v)
{
    Guard([&] {
        Column().Width = v;
        Changed();
    });
}
QString KvxCxGridColumn::Title()
{
    return Guard([&] { return Column().Caption; });
}
void KvxCxGridColumn::SetTitle(const QString& v)
{
    Guard([&] {
        Column().Caption = v;
        Changed();
    });
}
int KvxCxGridColumn::KDSType()
{
    return Guard([&] { return int(Column().KovaraOptions().KDSType); });
}
void KvxCxGridColumn::SetKDSType(int v)
{
    Guard([&] {
        CheckOrdinal(v, kdstDovFiyat, "KDSType");
        Column().KovaraOptions().KDSType = kvx::TKDSType(v);
    });
}
bool KvxCxGridColumn::ColVisible()
{
    return Guard([&] { return Column().Visible; });
}
void KvxCxGridColumn::SetColVisible(bool v)
{
    Guard([&] {
        Column().Visible = v;
        Changed();
    });
}
bool KvxCxGridColumn::ColEnabled()
{
    return Guard([&] {
        Column();
        return true;
    });
}
bool KvxCxGridColumn::EnableEditing()
{
    return Guard([&] { return Column().KovaraOptions().EnableEditing; });
}
void KvxCxGridColumn::SetEnableEditing(bool v)
{
    Guard([&] { Column().KovaraOptions().EnableEditing = v; });
}

// ---- KvxTcxBaseGrid ------------------------------------------------------------------------------------------------------------------

KvxTcxBaseGrid::KvxTcxBaseGrid(QObject* Root) : KvxTcxBaseGrid(Root, IKvxTcxBaseGrid::IID()) {}
KvxTcxBaseGrid::KvxTcxBaseGrid(QObject* Root, const QUuid& KvxIID) : KvxTcxGridCommon(Root, KvxIID) {}

void* KvxTcxBaseGrid::GetInterface(const QUuid& iid)
{
    if (iid == IKvxTcxBaseGrid::IID())
        return static_cast<IKvxTcxBaseGrid*>(this);
    return KvxTWinControl::GetInterface(iid);
}

TKovaraCxGridBase* KvxTcxBaseGrid::GetKovaraCxGridBase() const { return RootAs<TKovaraCxGridBase>(); }

namespace {
void FocusCell(TKovaraCxGridBase* g, int Row, int Col)
{
    QAbstractItemModel* m = g->Table()->model();
    if (Row < 0 || Row >= m->rowCount() || Col < 0 || Col >= m->columnCount())
        throw Exception(QStringLiteral("Grid index out of range"));
    g->Table()->setCurrentIndex(m->index(Row, Col));
}
} // namespace

int KvxTcxBaseGrid::Col()
{
    return Guard([&] { return GetKovaraCxGridBase()->FocusedColumnIndex(); });
}
void KvxTcxBaseGrid::SetCol(int v)
{
    Guard([&] {
        TKovaraCxGridBase* g = GetKovaraCxGridBase();
        FocusCell(g, std::max(0, g->Table()->currentIndex().row()), v);
    });
}
int KvxTcxBaseGrid::ColCount()
{
    return Guard([&] { return GetKovaraCxGridBase()->View()->ColumnCount(); });
}
void KvxTcxBaseGrid::SetColCount(int v)
{
    Guard([&] {
        TKovaraCxGridTableView* view = GetKovaraCxGridBase()->View();
        const int n = v - view->ColumnCount();
        for (int i = 0; i < n; ++i) {
            TKovaraCxGridColumn* c = view->CreateColumn();
            c->Caption = QStringLiteral("Column") + QString::number(view->ColumnCount() - 1);
            c->KovaraOptions().DataFieldName.clear();
            c->KovaraOptions().DataPropName.clear();
            c->KovaraOptions().GridColumnType = TKovara_GridColumType::CtypeNone;
            c->KovaraOptions().KDSType = kdstNone;
            c->Visible = true;
            c->Width = 64;
            c->Alignment = Qt::AlignLeft | Qt::AlignVCenter;
        }
        if (n > 0)
            emit view->ColumnsChanged();
    });
}
int KvxTcxBaseGrid::Row()
{
    return Guard([&] { return GetKovaraCxGridBase()->FocusedRecordIndex(); });
}
void KvxTcxBaseGrid::SetRow(int v)
{
    Guard([&] {
        TKovaraCxGridBase* g = GetKovaraCxGridBase();
        FocusCell(g, v, std::max(0, g->Table()->currentIndex().column()));
    });
}
int KvxTcxBaseGrid::RowCount()
{
    return Guard([&] { return GetKovaraCxGridBase()->DataController()->RecordCount(); });
}
void KvxTcxBaseGrid::SetRowCount(int v)
{
    Guard([&] { GetKovaraCxGridBase()->DataController()->SetRecordCount(v); });
}
QString KvxTcxBaseGrid::Cells(int ACol, int ARow)
{
    return Guard([&] {
        const QVariant v = GetKovaraCxGridBase()->GetCellValue(ACol, ARow);
        return v.isNull() ? QString() : v.toString();
    });
}
void KvxTcxBaseGrid::SetCells(int ACol, int ARow, const QString& Value)
{
    Guard([&] { GetKovaraCxGridBase()->SetCells(ACol, ARow, QVariant(Value)); });
}
IDispatchPtr KvxTcxBaseGrid::StrColumn(int Index)
{
    return Guard([&] {
        TKovaraCxGridTableView* view = GetKovaraCxGridBase()->View();
        if (Index < 0 || Index >= view->ColumnCount())
            RaiseListIndex(Index);
        return IDispatchPtr(new KvxCxGridColumn(view, view->Columns(Index)));
    });
}
int KvxTcxBaseGrid::FilteredRowCount()
{
    return Guard([&] { return GetKovaraCxGridBase()->RowCount(); });
}

// ---- KvxTcxKovaraGrid -------------------------------------------------------------------------------------------------------------------

KvxTcxKovaraGrid::KvxTcxKovaraGrid(QObject* Root) : KvxTcxBaseGrid(Root, IKvxTcxKovaraGrid::IID()) {}

void* KvxTcxKovaraGrid::GetInterface(const QUuid& iid)
{
    if (iid == IKvxTcxKovaraGrid::IID())
        return static_cast<IKvxTcxKovaraGrid*>(this);
    return KvxTcxBaseGrid::GetInterface(iid);
}

TKovaraCxGrid* KvxTcxKovaraGrid::GetKovaraCxGrid() const { return RootAs<TKovaraCxGrid>(); }

// This grid keeps no query of its own: the query members read empty and
// change nothing.
IDispatchPtr KvxTcxKovaraGrid::NoObject()
{
    return Guard([&] {
        GetKovaraCxGrid();
        return IDispatchPtr();
    });
}
void KvxTcxKovaraGrid::IgnoreObject(const IDispatchPtr&)
{
    Guard([&] { GetKovaraCxGrid(); });
}
bool KvxTcxKovaraGrid::NoFlag()
{
    return Guard([&] {
        GetKovaraCxGrid();
        return false;
    });
}
void KvxTcxKovaraGrid::IgnoreFlag(bool)
{
    Guard([&] { GetKovaraCxGrid(); });
}
void KvxTcxKovaraGrid::IgnoreText(const QString&)
{
    Guard([&] { GetKovaraCxGrid(); });
}
void KvxTcxKovaraGrid::SelectRow(int ARowindex)
{
    Guard([&] { GetKovaraCxGridBase()->SelectRow(ARowindex); });
}
void KvxTcxKovaraGrid::DeleteRow(int ARowindex)
{
    Guard([&] { GetKovaraCxGridBase()->DeleteRow(ARowindex); });
}
QString KvxTcxKovaraGrid::SQLText()
{
    return Guard([&] { return GetKovaraCxGrid()->SQLText(); });
}
void KvxTcxKovaraGrid::SetSQLText(const QString& v)
{
    Guard([&] { GetKovaraCxGrid()->SetSQLText(v); });
}
void KvxTcxKovaraGrid::RefreshData()
{
    Guard([&] { GetKovaraCxGrid()->Refresh(); });
}
IDispatchPtr KvxTcxKovaraGrid::SelectedIndexList()
{
    // A copy the list object owns: the grid hands out a value, not a list
    // it keeps.
    return Guard([&] {
        return IDispatchPtr(new TKvxStrings(std::make_unique<QStringList>(GetKovaraCxGrid()->GetSelectedIndexList())));
    });
}
QString KvxTcxKovaraGrid::FilterText()
{
    return Guard([&] { return GetKovaraCxGrid()->GetFilterText(); });
}
void KvxTcxKovaraGrid::DeSelectRow(int ARowindex)
{
    Guard([&] { GetKovaraCxGridBase()->DeSelectRow(ARowindex); });
}
IDispatchPtr KvxTcxKovaraGrid::CheckedIndexList()
{
    return Guard([&] {
        return IDispatchPtr(new TKvxStrings(std::make_unique<QStringList>(GetKovaraCxGrid()->GetCheckedIndexList())));
    });
}

} // namespace kvx
