/*
 * Grids and their columns are put in front of scripts through two class trees: grid wrappers built
 * on KvxTWinControl and column objects built on KvxTColumnSurface. A script starts at a grid
 * wrapper, moves the current cell, reads or writes cell text, and calls StrColumn for an object
 * that stands for one column. Column objects do not own the grid column; they keep a lookup
 * function or a guarded view pointer, because a script can hold them longer than the column
 * exists. Where grid or column families share a surface, an abstract base declares the properties
 * once and the descendants supply the accessors.
 */
#pragma once
// Script wrappers of the grids: the string grid (TStrGrid) and its
// query-bound descendant, the string grid over the component grid (TStrGrid2)
// and its query-bound descendant, the component grid (TKovaraCxGridBase) and
// its SQL-text descendant, with their typed columns.
//
// The query-bound grid wrappers reach the grid's query members through its
// Qt properties "Active", "IntegratedWithQuery", "SQL" (a string list) and
// "SourceCQuery" (an automation object), so any grid class that offers them
// is served.
//
// A column wrapper checks, at every call, that its column still belongs to
// its grid; a column that is gone fails instead of being touched.
#include "automation/script/control_wrappers.h"

namespace kvx {

// Forward declarations suffice while this header only names the grid types in pointers and
// references. A source that calls into a grid, or converts to one, needs the full class.
class TStrColumnBase;
class TStrGrid;
class TStrGrid2;
class TKovaraCxGridBase;
class TKovaraCxGrid;
class TKovaraCxGridColumn;
class TKovaraCxGridTableView;

// The parents mirror the wrapper classes below: IKvxTXGrid extends IKvxTStrGrid just as KvxTXGrid
// extends KvxTStrGrid, while the column interfaces start from IDispatch because a column is not a
// window control. The identifiers are what callers ask by, so they must stay unique and unchanged.
KVX_SCRIPT_INTERFACE(IKvxTStrGrid, IKvxTWinControl, "{3A8BD5C8-ECBC-4F1B-ABF5-4414B358BA90}")
KVX_SCRIPT_INTERFACE(IKvxTXGrid, IKvxTStrGrid, "{88AA109D-D451-4E45-BC42-2F05492F9E6F}")
KVX_SCRIPT_INTERFACE(IKvxTStrColumn, IDispatch, "{A6F23442-B35D-466A-828B-BC67BD34ED4D}")
KVX_SCRIPT_INTERFACE(IKvxTcxStrGrid, IKvxTWinControl, "{1D4A8945-812D-4E52-9BDA-887CDEB6EEF1}")
KVX_SCRIPT_INTERFACE(IKvxTcxXGrid, IKvxTcxStrGrid, "{873AC546-FBB7-49DD-9030-5EF13101F706}")
KVX_SCRIPT_INTERFACE(IKvxTStrColumn2, IDispatch, "{FB99838C-E622-4857-866F-CE44F5A28BAD}")
KVX_SCRIPT_INTERFACE(IKvxTcxBaseGrid, IKvxTWinControl, "{7A530764-4B55-4971-B250-4C24D6ABBD5C}")
KVX_SCRIPT_INTERFACE(IKvxTcxKovaraGrid, IKvxTcxBaseGrid, "{307CEBC7-969D-44CD-AC64-78327D18E932}")
KVX_SCRIPT_INTERFACE(IKvxCxGridColumn, IDispatch, "{28097C34-6D56-469D-B818-0D40FFED6B69}")

// ---- Typed columns of the string grids -------------------------------------------------------------------

// The members every grid column offers a script.
class KvxTColumnSurface : public TScriptAutoObject {
    Q_OBJECT
    Q_PROPERTY(int Alignment READ Alignment WRITE SetAlignment)
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(bool ColMaxWidth READ ColMaxWidth WRITE SetColMaxWidth)
    Q_PROPERTY(QString DataField READ DataField WRITE SetDataField)
    Q_PROPERTY(kvx::IDispatchPtr Font READ Font)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(int KDSType READ KDSType WRITE SetKDSType)
    Q_PROPERTY(bool ColVisible READ ColVisible WRITE SetColVisible)
    Q_PROPERTY(bool ColEnabled READ ColEnabled WRITE SetColEnabled)
    Q_PROPERTY(bool DrawGradient READ DrawGradient WRITE SetDrawGradient)
    Q_PROPERTY(bool DrawOddColor READ DrawOddColor WRITE SetDrawOddColor)
public:
    // The accessors are pure virtual so that one property list serves each column family: reading
    // Width runs the string grid code or the component grid code, depending on the object. Font
    // has no setter, so a script works on the returned object and cannot assign another one.
    virtual int Alignment() = 0;
    virtual void SetAlignment(int v) = 0;
    virtual int Color() = 0;
    virtual void SetColor(int v) = 0;
    virtual bool ColMaxWidth() = 0;
    virtual void SetColMaxWidth(bool v) = 0;
    virtual QString DataField() = 0;
    virtual void SetDataField(const QString& v) = 0;
    virtual IDispatchPtr Font() = 0;
    virtual int Width() = 0;
    virtual void SetWidth(int v) = 0;
    virtual QString Title() = 0;
    virtual void SetTitle(const QString& v) = 0;
    virtual int KDSType() = 0;
    virtual void SetKDSType(int v) = 0;
    virtual bool ColVisible() = 0;
    virtual void SetColVisible(bool v) = 0;
    virtual bool ColEnabled() = 0;
    virtual void SetColEnabled(bool v) = 0;
    virtual bool DrawGradient() = 0;
    virtual void SetDrawGradient(bool v) = 0;
    virtual bool DrawOddColor() = 0;
    virtual void SetDrawOddColor(bool v) = 0;

protected:
    // Protected because only descendants build this part; the leaf class hands down the identifier
    // of its own interface.
    explicit KvxTColumnSurface(const QUuid& Iid);
};

// The columns of both string grids.
class KvxTStrColumnCommon : public KvxTColumnSurface {
    Q_OBJECT
public:
    // One set of overrides covers both string grids, since the column is reached as a
    // TStrColumnBase. KvxTStrColumn and KvxTStrColumn2 differ only in how they are constructed and
    // which interface they offer, so a change here affects both.
    int Alignment() override;
    void SetAlignment(int v) override;
    int Color() override;
    void SetColor(int v) override;
    bool ColMaxWidth() override;
    void SetColMaxWidth(bool v) override;
    QString DataField() override;
    void SetDataField(const QString& v) override;
    IDispatchPtr Font() override;
    int Width() override;
    void SetWidth(int v) override;
    QString Title() override;
    void SetTitle(const QString& v) override;
    int KDSType() override;
    void SetKDSType(int v) override;
    bool ColVisible() override;
    void SetColVisible(bool v) override;
    bool ColEnabled() override;
    void SetColEnabled(bool v) override;
    bool DrawGradient() override;
    void SetDrawGradient(bool v) override;
    bool DrawOddColor() override;
    void SetDrawOddColor(bool v) override;

protected:
    // Column: a function that finds the column in its grid now, or null.
    KvxTStrColumnCommon(const QUuid& Iid, std::function<TStrColumnBase*()> Column);
    // Returns a reference, which leaves a failed lookup no way to show up as a value. Use the
    // result within the current call and do not store it, because a later change to the grid can
    // remove the column.
    TStrColumnBase& Column() const;

private:
    // Keeps the way to find the column instead of its address: a stored address would dangle once
    // the grid drops the column, while a lookup run at call time can answer null. Whatever the
    // function captures must cope with a grid that is destroyed before this object.
    std::function<TStrColumnBase*()> FStrColumn;
};

// Made from a grid and a column index, where KvxTStrColumn2 takes the column itself.
class KvxTStrColumn : public KvxTStrColumnCommon, public virtual IKvxTStrColumn {
    Q_OBJECT
public:
    KvxTStrColumn(TStrGrid* Grid, int Index);

protected:
    void* GetInterface(const QUuid& iid) override;
};

// The constructor takes the column as const void*, which can be compared with the columns the grid
// has now but not dereferenced. It therefore works as an identity and not as a way into the
// column.
class KvxTStrColumn2 : public KvxTStrColumnCommon, public virtual IKvxTStrColumn2 {
    Q_OBJECT
public:
    // Column null: an object over no column, whose members fail.
    KvxTStrColumn2(TStrGrid2* Grid, const void* Column);

protected:
    void* GetInterface(const QUuid& iid) override;
};

// ---- TStrGrid ------------------------------------------------------------------------------------------------

class KvxTStrGrid : public KvxTWinControl, public virtual IKvxTStrGrid {
    Q_OBJECT
    Q_PROPERTY(int Col READ Col WRITE SetCol)
    Q_PROPERTY(int ColCount READ ColCount WRITE SetColCount)
    Q_PROPERTY(int DefaultRowHeight READ DefaultRowHeight WRITE SetDefaultRowHeight)
    Q_PROPERTY(int FixedCols READ FixedCols WRITE SetFixedCols)
    Q_PROPERTY(int FixedRows READ FixedRows WRITE SetFixedRows)
    Q_PROPERTY(int LeftCol READ LeftCol WRITE SetLeftCol)
    Q_PROPERTY(int Row READ Row WRITE SetRow)
    Q_PROPERTY(int RowCount READ RowCount WRITE SetRowCount)
    Q_PROPERTY(int TopRow READ TopRow WRITE SetTopRow)
public:
    // Accepts a plain QObject, so the compiler does not check that it is a string grid; members
    // get the typed pointer from GetKvxStrGrid.
    explicit KvxTStrGrid(QObject* Root);
    int Col();
    void SetCol(int v);
    int ColCount();
    void SetColCount(int v);
    int DefaultRowHeight();
    void SetDefaultRowHeight(int v);
    int FixedCols();
    void SetFixedCols(int v);
    int FixedRows();
    void SetFixedRows(int v);
    int LeftCol();
    void SetLeftCol(int v);
    int Row();
    void SetRow(int v);
    int RowCount();
    void SetRowCount(int v);
    int TopRow();
    void SetTopRow(int v);
    // A Qt property cannot take arguments, so indexed access is a pair of invokable methods, a
    // reader and a Set counterpart, instead of a property.
    Q_INVOKABLE QString Cells(int ACol, int ARow);
    Q_INVOKABLE void SetCells(int ACol, int ARow, const QString& Value);
    // The return type is written with its namespace because moc records type names as text, and an
    // unqualified name would not match the type known to Qt's meta-object system. The same holds
    // for the property declarations.
    Q_INVOKABLE kvx::IDispatchPtr StrColumn(int Index);

protected:
    // For descendants that present a richer interface: they pass their own identifier through, so
    // the base is built for that interface and not for IKvxTStrGrid.
    KvxTStrGrid(QObject* Root, const QUuid& KvxIID);
    void* GetInterface(const QUuid& iid) override;
    TStrGrid* GetKvxStrGrid() const;
};

// The query members of the query-bound grids.
class TQueryGridMembers {
protected:
    // The functions are static and take the grid as a QObject, so they hold no state and depend on
    // no grid class. That lets KvxTXGrid and KvxTcxXGrid share them although their grids are
    // wrapped by separate branches. Since the grid's properties are looked up by name, a mismatch
    // shows at run time and not at compile time.
    static IDispatchPtr Sql(QObject* Grid);
    static bool Active(QObject* Grid);
    static void SetActive(QObject* Grid, bool v);
    static bool IntegratedWithQuery(QObject* Grid);
    static void SetIntegratedWithQuery(QObject* Grid, bool v);
    static IDispatchPtr SourceCQuery(QObject* Grid);
    static void SetSourceCQuery(QObject* Grid, const IDispatchPtr& v);
};

// The helper base is private because its functions carry the same names as the wrapper's own
// members. The wrapper's Active() hides the helper's Active(QObject*), so calls to the helper must
// be qualified, as in TQueryGridMembers::Active(GetKvxXGrid()).
class KvxTXGrid : public KvxTStrGrid, public virtual IKvxTXGrid, private TQueryGridMembers {
    Q_OBJECT
    Q_PROPERTY(kvx::IDispatchPtr Sql READ Sql)
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(bool IntegratedWithQuery READ IntegratedWithQuery WRITE SetIntegratedWithQuery)
    Q_PROPERTY(kvx::IDispatchPtr SourceCQuery READ SourceCQuery WRITE SetSourceCQuery)
public:
    explicit KvxTXGrid(QObject* Root);
    // There is no setter here, so a script has to work on the returned object; KvxTcxXGrid also
    // takes an assignment.
    IDispatchPtr Sql();
    bool Active();
    void SetActive(bool v);
    bool IntegratedWithQuery();
    void SetIntegratedWithQuery(bool v);
    IDispatchPtr SourceCQuery();
    void SetSourceCQuery(const IDispatchPtr& v);

protected:
    void* GetInterface(const QUuid& iid) override;
    // A QObject is all that TQueryGridMembers needs, so no particular query grid class is named.
    QObject* GetKvxXGrid() const;
};

// ---- TStrGrid2 ------------------------------------------------------------------------------------------------

// The surface both component-pack grid families offer: current cell, counts
// and cells; members without a counterpart in these grids read -1 and
// change nothing.
class KvxTcxGridCommon : public KvxTWinControl {
    Q_OBJECT
    Q_PROPERTY(int Col READ Col WRITE SetCol)
    Q_PROPERTY(int ColCount READ ColCount WRITE SetColCount)
    Q_PROPERTY(int DefaultRowHeight READ Unavailable WRITE Ignore)
    Q_PROPERTY(int FixedCols READ Unavailable WRITE Ignore)
    Q_PROPERTY(int LeftCol READ Unavailable WRITE Ignore)
    Q_PROPERTY(int Row READ Row WRITE SetRow)
    Q_PROPERTY(int RowCount READ RowCount WRITE SetRowCount)
    Q_PROPERTY(int TopRow READ Unavailable WRITE Ignore)
public:
    // Left to the two grid families, because the current cell and the counts come from different
    // grid classes. The property list above stays common to both.
    virtual int Col() = 0;
    virtual void SetCol(int v) = 0;
    virtual int ColCount() = 0;
    virtual void SetColCount(int v) = 0;
    virtual int Row() = 0;
    virtual void SetRow(int v) = 0;
    virtual int RowCount() = 0;
    virtual void SetRowCount(int v) = 0;
    // Marked invokable on the base only: a call through the meta-object dispatches virtually and
    // so reaches the override in the descendant.
    Q_INVOKABLE virtual QString Cells(int ACol, int ARow) = 0;
    Q_INVOKABLE virtual void SetCells(int ACol, int ARow, const QString& Value) = 0;
    // This pair backs the properties these grids cannot honour, so a script that uses them keeps
    // running. After FixedCols = 1, for example, reading FixedCols still gives -1.
    int Unavailable();
    void Ignore(int v);

protected:
    KvxTcxGridCommon(QObject* Root, const QUuid& KvxIID) : KvxTWinControl(Root, KvxIID) {}
    // Fails unless the object is the grid the wrapper serves.
    virtual void CheckGrid() const = 0;
};

class KvxTcxStrGrid : public KvxTcxGridCommon, public virtual IKvxTcxStrGrid {
    Q_OBJECT
public:
    explicit KvxTcxStrGrid(QObject* Root);
    int Col() override;
    void SetCol(int v) override;
    int ColCount() override;
    void SetColCount(int v) override;
    int Row() override;
    void SetRow(int v) override;
    int RowCount() override;
    void SetRowCount(int v) override;
    QString Cells(int ACol, int ARow) override;
    void SetCells(int ACol, int ARow, const QString& Value) override;
    Q_INVOKABLE kvx::IDispatchPtr StrColumn(int OrderIndex);

protected:
    KvxTcxStrGrid(QObject* Root, const QUuid& KvxIID);
    void* GetInterface(const QUuid& iid) override;
    // Runs the typed getter for its check alone and drops the pointer. This works only while
    // GetKvxStrGrid fails on a wrong object instead of returning null.
    void CheckGrid() const override { GetKvxStrGrid(); }
    TStrGrid2* GetKvxStrGrid() const;
};

// Adds the query members to the component-pack string grid in the way KvxTXGrid does for the plain
// one, including the need to qualify calls to the privately inherited helper.
class KvxTcxXGrid : public KvxTcxStrGrid, public virtual IKvxTcxXGrid, private TQueryGridMembers {
    Q_OBJECT
    Q_PROPERTY(kvx::IDispatchPtr Sql READ Sql WRITE SetSql)
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(bool IntegratedWithQuery READ IntegratedWithQuery WRITE SetIntegratedWithQuery)
    Q_PROPERTY(kvx::IDispatchPtr SourceCQuery READ SourceCQuery WRITE SetSourceCQuery)
public:
    explicit KvxTcxXGrid(QObject* Root);
    IDispatchPtr Sql();
    // TQueryGridMembers offers no setter for the list, so assigning one is handled by this class
    // itself.
    void SetSql(const IDispatchPtr& v);
    bool Active();
    void SetActive(bool v);
    bool IntegratedWithQuery();
    void SetIntegratedWithQuery(bool v);
    IDispatchPtr SourceCQuery();
    void SetSourceCQuery(const IDispatchPtr& v);

protected:
    void* GetInterface(const QUuid& iid) override;
    QObject* GetKvxXGrid() const;
};

// ---- TKovaraCxGridBase ------------------------------------------------------------------------------------------

// A column of the component grid's view. Alignment and color read 0, the
// enabled flag true and the drawing flags false; their setters change
// nothing (the view draws its columns itself).
class KvxCxGridColumn : public KvxTColumnSurface, public virtual IKvxCxGridColumn {
    Q_OBJECT
    Q_PROPERTY(bool EnableEditing READ EnableEditing WRITE SetEnableEditing)
public:
    KvxCxGridColumn(TKovaraCxGridTableView* View, TKovaraCxGridColumn* Column);
    // The fixed answers go through Zero() and Unchanged() instead of being written inline, which
    // leaves one place each where a call on a column that is gone can fail. DrawGradient and
    // DrawOddColor turn the same 0 into false.
    int Alignment() override { return Zero(); }
    void SetAlignment(int) override { Unchanged(); }
    int Color() override { return Zero(); }
    void SetColor(int) override { Unchanged(); }
    // Has a reader of its own although its setter changes nothing, so a script may not read back
    // what it wrote.
    bool ColMaxWidth() override;
    void SetColMaxWidth(bool) override { Unchanged(); }
    QString DataField() override;
    void SetDataField(const QString& v) override;
    IDispatchPtr Font() override;
    int Width() override;
    void SetWidth(int v) override;
    QString Title() override;
    void SetTitle(const QString& v) override;
    int KDSType() override;
    void SetKDSType(int v) override;
    bool ColVisible() override;
    void SetColVisible(bool v) override;
    bool ColEnabled() override;
    void SetColEnabled(bool) override { Unchanged(); }
    bool DrawGradient() override { return Zero() != 0; }
    void SetDrawGradient(bool) override { Unchanged(); }
    bool DrawOddColor() override { return Zero() != 0; }
    void SetDrawOddColor(bool) override { Unchanged(); }
    // Exists only on this kind of column. A script that wants to control editing needs it, because
    // ColEnabled ignores writes here.
    bool EnableEditing();
    void SetEnableEditing(bool v);

protected:
    void* GetInterface(const QUuid& iid) override;

private:
    int Zero();
    void Unchanged();
    TKovaraCxGridColumn& Column() const;
    // Column changes the grid shows at once.
    void Changed();
    // QPointer becomes null by itself when the view is destroyed, so it has to be tested before
    // the column pointer means anything.
    QPointer<TKovaraCxGridTableView> FView;
    // A bare pointer that the QPointer above does not cover: a column can be removed while its
    // view lives on. It must be found among the view's columns before it is dereferenced, which is
    // why members go through Column().
    TKovaraCxGridColumn* FStrColumn;
};

class KvxTcxBaseGrid : public KvxTcxGridCommon, public virtual IKvxTcxBaseGrid {
    Q_OBJECT
    Q_PROPERTY(int FilteredRowCount READ FilteredRowCount WRITE Ignore)
public:
    explicit KvxTcxBaseGrid(QObject* Root);
    int Col() override;
    void SetCol(int v) override;
    int ColCount() override;
    void SetColCount(int v) override;
    int Row() override;
    void SetRow(int v) override;
    int RowCount() override;
    void SetRowCount(int v) override;
    QString Cells(int ACol, int ARow) override;
    void SetCells(int ACol, int ARow, const QString& Value) override;
    Q_INVOKABLE kvx::IDispatchPtr StrColumn(int Index);
    // The property also names the inherited Ignore as its writer, so an assignment is accepted and
    // has no effect.
    int FilteredRowCount();

protected:
    KvxTcxBaseGrid(QObject* Root, const QUuid& KvxIID);
    void* GetInterface(const QUuid& iid) override;
    void CheckGrid() const override { GetKovaraCxGridBase(); }
    TKovaraCxGridBase* GetKovaraCxGridBase() const;
};

// Sql, Active, IntegratedWithQuery and SourceCQuery keep the names and types they have on the
// query-bound wrappers, but here they lead to stubs, and TQueryGridMembers is not inherited. The
// query text travels through SQLText as a single string.
class KvxTcxKovaraGrid : public KvxTcxBaseGrid, public virtual IKvxTcxKovaraGrid {
    Q_OBJECT
    Q_PROPERTY(kvx::IDispatchPtr Sql READ NoObject WRITE IgnoreObject)
    Q_PROPERTY(bool Active READ NoFlag WRITE IgnoreFlag)
    Q_PROPERTY(bool IntegratedWithQuery READ NoFlag WRITE IgnoreFlag)
    Q_PROPERTY(kvx::IDispatchPtr SourceCQuery READ NoObject WRITE IgnoreObject)
    Q_PROPERTY(QString SQLText READ SQLText WRITE SetSQLText)
    Q_PROPERTY(kvx::IDispatchPtr SelectedIndexList READ SelectedIndexList WRITE IgnoreObject)
    Q_PROPERTY(QString FilterText READ FilterText WRITE IgnoreText)
    Q_PROPERTY(kvx::IDispatchPtr CheckedIndexList READ CheckedIndexList)
public:
    explicit KvxTcxKovaraGrid(QObject* Root);
    // One stub per value type, because a property's writer must accept that property's type:
    // objects, flags and text each need their own, while integer properties use the inherited
    // Ignore.
    IDispatchPtr NoObject();
    void IgnoreObject(const IDispatchPtr& v);
    bool NoFlag();
    void IgnoreFlag(bool v);
    void IgnoreText(const QString& v);
    // Selection changes through SelectRow and DeSelectRow; assigning to SelectedIndexList goes to
    // IgnoreObject and selects nothing.
    Q_INVOKABLE void SelectRow(int ARowindex);
    Q_INVOKABLE void DeleteRow(int ARowindex);
    QString SQLText();
    void SetSQLText(const QString& v);
    Q_INVOKABLE void RefreshData();
    IDispatchPtr SelectedIndexList();
    // Only the reader is live: the property sends writes to IgnoreText, so a script cannot set the
    // filter this way.
    QString FilterText();
    Q_INVOKABLE void DeSelectRow(int ARowindex);
    // Declared without a writer, so Qt's property system refuses an assignment, whereas one to
    // SelectedIndexList is accepted and dropped.
    IDispatchPtr CheckedIndexList();

protected:
    void* GetInterface(const QUuid& iid) override;
    TKovaraCxGrid* GetKovaraCxGrid() const;
};

} // namespace kvx
