// Schema statements: CREATE TABLE / INDEX / VIEW / TRIGGER and ALTER TABLE,
// as SQLite statements plus the facts KVX_META keeps (identity types, key
// names, view and trigger definitions).
#include "platform/sqlengine/compile/compiler_internal.h"

#include "platform/sqlengine/common/error_catalogue.h"
#include "platform/dbclient.h"

#include <algorithm>

#include <sqlite3.h>

namespace kvx::standin {

namespace {

// Whether SQLite knows a primary key or a unique index of a table: a table
// of an earlier version keeps no names of its keys.
bool HasSqliteKey(TCatalog& catalog, const TTableInfo& table)
{
    sqlite3_stmt* q = nullptr;
    const QByteArray sql = QStringLiteral("SELECT 1 FROM %1.pragma_table_info(?1) WHERE pk > 0 UNION ALL SELECT 1 FROM "
                                          "%1.pragma_index_list(?1) WHERE \"unique\" = 1").arg(QuoteIdent(table.Schema)).toUtf8();
    bool found = true;   // what cannot be told is left to SQLite
    if (sqlite3_prepare_v2(catalog.Db(), sql.constData(), static_cast<int>(sql.size()), &q, nullptr) == SQLITE_OK) {
        const QByteArray name = table.Name.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the binding does not depend on how long
        // the local UTF-8 buffer lives.
        sqlite3_bind_text(q, 1, name.constData(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        found = sqlite3_step(q) == SQLITE_ROW;
    }
    // Finalizing a null statement does nothing, so the path where the prepare failed can share
    // this line.
    sqlite3_finalize(q);
    return found;
}

// A FOREIGN KEY refers to the primary key, a unique key or a unique index of
// its table, column for column, as on the server (1773 or 1776, then 1750);
// SQLite would take it and fail every later write of either table.
void CheckReferencedKey(TCatalog& catalog, const TNameParts& parent, const QString& child, const QStringList& columns,
                        const QString& name)
{
    TTableInfo* info = catalog.Find(parent);
    // A parent that is not found, or is a view, raises nothing here; this function judges keys and
    // leaves the name itself to ReferencedTable.
    if (!info || info->IsView || SameName(info->Name, child))
        return;   // a key of a table to itself is made with the table's own keys
    // The order of the columns does not matter: a reference to (A, B) matches a key on (B, A). The
    // sizes are compared first because this form of is_permutation takes it for granted that the
    // second range is as long as the first.
    const auto same = [](const QStringList& a, const QStringList& b) {
        return a.size() == b.size() && std::is_permutation(a.begin(), a.end(), b.begin(), SameName);
    };
    // A reference without a column list means the parent's primary key, so a unique key does not
    // satisfy it. With a list, a key of either sort will do if its columns match.
    for (const TKeyInfo& k : info->Keys)
        if (columns.isEmpty() ? k.Primary : same(k.Columns, columns))
            return;
    // With no key names to compare, the existence of some key in SQLite is enough and the columns
    // are not checked. Once the catalog knows at least one key, this way out is closed and the
    // mismatch is reported.
    if (info->Keys.empty() && HasSqliteKey(catalog, *info))
        return;
    // 1773 is for a reference that names no columns, 1776 for a column list no key matches. 1750
    // follows in the same exception, so the caller gets both errors together.
    TDBErrors errors =
        (columns.isEmpty()
             ? CataloguedError(1773, {name, info->Name})
             : CataloguedError(1776, {info->Name, name}))
            .Errors();
    errors << CataloguedError(1750).Errors();
    throw EDBClientError(errors);
}

// Each text starts with a space because callers append it straight after ON DELETE or ON UPDATE.
const char* RefActionSql(TRefAction a)
{
    switch (a) {
    case TRefAction::Cascade: return " CASCADE";
    case TRefAction::SetNull: return " SET NULL";
    case TRefAction::SetDefault: return " SET DEFAULT";
    default: return " NO ACTION";
    }
}

// A key column inside a unique index: NULL counts as one value, as on SQL Server.
QString KeyTerm(const QString& column, bool nullable, const TSqlType& type, TCollationId collation)
{
    // The collation is written out because an IFNULL expression does not inherit the one of its
    // column: without the clause SQLite would compare the term byte by byte, and the index would
    // accept texts the column itself treats as equal.
    const QString collate = type.IsText() ? TCompiler::CollateClause(collation) : QString();
    if (!nullable)
        return QuoteIdent(column) + collate;
    // SQLite holds two NULLs in a unique index to be different, so NULL is replaced by a blob. A
    // blob equals no number and no text in SQLite, so the substitute cannot collide with a value
    // of such a type.
    return QStringLiteral("IFNULL(") + QuoteIdent(column) + QStringLiteral(", X'FFFE00')") + collate;
}

// The default of a column ALTER TABLE ADD makes, as the SQL literal of its
// value: SQLite adds a column only with a constant default. A literal (with
// a sign) is converted to the column's type now; a date written as text
// must read alike in every date order, as it would be read when used.
// Another default is refused.
QString AddedColumnDefault(const TExpr& e, const TTokenList& tokens, const std::vector<TLiteral>& literals, const TSqlType& type)
{
    // x steps past one sign at most, while e stays put, so x != &e further down means that a sign
    // was written.
    const TExpr* x = &e;
    const bool negate = x->Kind == TExprKind::Unary && x->Op == opMinus;
    if (x->Kind == TExprKind::Unary && (x->Op == opMinus || x->Op == opPlus))
        x = x->Args[0].get();
    // NULL is accepted only without a sign. A signed NULL, like a doubled sign such as - -1, is no
    // literal at this point and goes to the refusal below.
    if (x->Kind == TExprKind::Null && x == &e)
        return QStringLiteral("NULL");
    if (x->Kind != TExprKind::Literal)
        RefuseForm(QStringLiteral("ALTER TABLE ADD of a column whose default is not a constant"));
    const TLiteral& lit = literals[static_cast<size_t>(x->Literal)];
    const TSqlType from = LiteralType(tokens, lit);
    TValue v = LiteralValue(tokens, lit);
    // A sign needs a number behind it: -5 goes on to be negated, -'abc' raises 8117.
    if (x != &e && !from.IsNumeric())
        RaiseCatalogued(8117, {from.Name(), QStringLiteral("minus")});
    if (negate)
        v = NegatedNumber(v, from);
    QString written;
    // The value is converted once per date order and the resulting literals are compared.
    // '01/02/2020' is 2 January under MDY but 1 February under DMY, so the second pass finds a
    // different literal and the column is refused.
    for (const char* order : {"MDY", "DMY", "YMD"}) {
        TConvertContext ctx;
        ctx.DateOrder = QLatin1String(order);
        const QString sql = SqlLiteralOf(ConvertValue(v, from, type, TConvertMode::Assign, 0, ctx));
        if (!written.isEmpty() && sql != written)
            RefuseForm(QStringLiteral("ALTER TABLE ADD of a column whose date default reads differently under SET DATEFORMAT"));
        written = sql;
        // Only text going into a date or time type depends on the date order; other conversions
        // are finished after the first pass.
        if (!(from.IsText() && type.IsTemporal()))
            break;
    }
    return written;
}

// A column a table-level PRIMARY KEY of the CREATE TABLE names.
bool InTablePrimaryKey(const TStatement& st, const TColumnDef& col)
{
    // ColumnDefinition also runs for ALTER TABLE ADD, where there are no CREATE TABLE constraints
    // to look through.
    if (st.Kind != TStmtKind::CreateTable)
        return false;
    for (const TTableConstraint& c : st.CreateTable->Constraints)
        if (c.ConstraintKind == TTableConstraint::Kind::PrimaryKey &&
            std::any_of(c.Columns.begin(), c.Columns.end(), [&](const QString& n) { return SameName(n, col.Name); }))
            return true;
    return false;
}

} // namespace

// The table being created as a source of unqualified columns (CHECK, DEFAULT).
void CheckColumnNames(const QStringList& names, const QString& table)
{
    // Each name is compared with the ones before it, so the name reported is the later of the two.
    // AlterTable relies on this: it lists the existing columns first, and a clash is reported
    // under the name being added.
    for (qsizetype i = 0; i < names.size(); ++i)
        for (qsizetype j = 0; j < i; ++j) {
            if (SameName(names[i], names[j]))
                RaiseCatalogued(2705, {names[i], table});
            CheckDistinctNames(names[j], names[i], QStringLiteral("the columns"));
        }
}

// Builds a name source from definitions that are not in the catalog yet, so that CHECK expressions
// can be compiled against them. The columns keep the order of the definitions, and CreateTable
// relies on that when it reads both lists with one index. Their SQL is the bare quoted name, as a
// constraint inside a table has no alias to put before it.
TSource TCompiler::OwnColumns(const std::vector<TColumnDef>& defs)
{
    TSource s;
    s.Exposed = QStringLiteral("(table)");
    for (const TColumnDef& d : defs) {
        TSourceColumn c;
        c.Name = d.Name;
        c.Type = TypeFromName(d.Type, false);
        c.CollationId = d.Collation.isEmpty() ? kDatabaseCollation : CollationByName(d.Collation);
        c.Sql = QuoteIdent(d.Name);
        s.Columns.push_back(c);
    }
    return s;
}

// Returns the text of one column for CREATE TABLE or ADD COLUMN and appends the matching facts to
// meta. PRIMARY KEY and UNIQUE are left out of the text, as KeyDefinition turns them into table
// constraints or indexes; the exception is an identity that becomes the row id, whose key has to
// be part of the column. The caller must therefore have settled identityKey before the first call.
QString TCompiler::ColumnDefinition(const TColumnDef& col, const TSource& own, const QString& table, bool identityKey,
                                    std::vector<TMetaChange>& meta, const QString& schema)
{
    const TSqlType type = TypeFromName(col.Type, false);
    if (col.Identity) {
        // An identity must be an integer type other than BIT, or a DECIMAL with scale 0, so
        // DECIMAL(10,0) passes and DECIMAL(10,2) raises 2749.
        if (!(type.IsInteger() && type.Kind != TSqlKind::Bit) && !(type.Kind == TSqlKind::Decimal && type.Scale == 0))
            RaiseCatalogued(2749, {col.Name});
        if (col.Increment == 0)
            RefuseForm(QStringLiteral("IDENTITY with an increment of 0"));
        // The declared type is stored with the seed and increment because the row id form below
        // says INTEGER whatever was declared. IDENTITY(100, 5) is stored as the declared type
        // followed by |100|5.
        meta.push_back(TMetaChange{false, schema, table, QStringLiteral("IDENTITY"), col.Name,
                                   type.Declared() + QStringLiteral("|%1|%2").arg(col.Seed).arg(col.Increment)});
        // An identity that is the table's key is SQLite's row id; one that
        // is not may repeat a value given under IDENTITY_INSERT ON, and the
        // database counts it itself.
        if (identityKey)
            return QuoteIdent(col.Name) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL");
        return QuoteIdent(col.Name) + u' ' + type.Declared() + QStringLiteral(" NOT NULL");
    }
    QString def = QuoteIdent(col.Name) + u' ' + type.Declared();
    if (type.IsText()) {
        def += CollateClause(col.Collation.isEmpty() ? kDatabaseCollation : CollationByName(col.Collation));
    } else if (!col.Collation.isEmpty()) {
        // A COLLATE on a column that is not text is an error, 447, and is not silently dropped.
        RaiseCatalogued(447, {type.Name()});
    }
    // A key's columns hold no NULL (a column declared NULL is no key's: 8111, see KeyDefinition).
    if (!col.Nullable || col.PrimaryKey || InTablePrimaryKey(Statement(), col))
        def += QStringLiteral(" NOT NULL");
    // The two statements need different forms: ADD COLUMN gets a finished constant, while CREATE
    // TABLE can keep an expression, which SQLite requires in parentheses.
    if (col.Default && Statement().Kind == TStmtKind::AlterTable) {
        def += QStringLiteral(" DEFAULT ") + AddedColumnDefault(*col.Default, Tokens(), Statement().Literals, type);
    } else if (col.Default) {
        // A default goes into its column as an assignment does (8152 for a text that does not fit).
        TScope none;
        // The scope is empty because a default is computed without a row, so there are no columns
        // it could name.
        TCExpr d = Convert(Expr(*col.Default, none), type, TConvertMode::Assign);
        def += QStringLiteral(" DEFAULT (") + d.Sql.InlineText() + u')';
    }
    // The fact maps the constraint's name to its column. A default without a name leaves no fact
    // here.
    if (col.Default && !col.DefaultName.isEmpty())
        meta.push_back(TMetaChange{false, schema, table, QStringLiteral("DEFAULT"), col.DefaultName, col.Name});
    for (size_t i = 0; i < col.Checks.size(); ++i) {
        TScope scope;
        scope.Sources.push_back(own);
        const QString given = col.CheckNames.value(static_cast<qsizetype>(i));
        // The number is the check's position among all checks of the column, named ones included:
        // an unnamed second check on Price of Orders becomes CK__Orders__Price__2. value() gives
        // an empty string past the end of the list, so CheckNames may be shorter than Checks.
        const QString name = !given.isEmpty() ? given : QStringLiteral("CK__%1__%2__%3").arg(table, col.Name, QString::number(i + 1));
        // SQLite accepts no bound parameters in a CHECK, so the expression goes into the statement
        // as inline text.
        def += QStringLiteral(" CONSTRAINT ") + QuoteIdent(name) + QStringLiteral(" CHECK (") +
               Predicate(*col.Checks[i], scope).Sql.InlineText() + u')';
        meta.push_back(TMetaChange{false, schema, table, QStringLiteral("CHECK"), name, QString()});
    }
    if (!col.RefTable.isEmpty()) {
        const QString name = !col.RefName.isEmpty() ? col.RefName : QStringLiteral("FK__%1__%2").arg(table, col.Name);
        // The key is checked before the clause is written. An empty list stands for a reference
        // without a column, which then needs a primary key in the parent.
        CheckReferencedKey(Catalog(), col.RefTable, table, col.RefColumn.isEmpty() ? QStringList() : QStringList{col.RefColumn}, name);
        meta.push_back(TMetaChange{false, schema, table, QStringLiteral("FOREIGN KEY"), name, col.Name});
        def += QStringLiteral(" CONSTRAINT ") + QuoteIdent(name) +
               QStringLiteral(" REFERENCES ") + ReferencedTable(col.RefTable, schema) +
               (col.RefColumn.isEmpty() ? QString() : u'(' + QuoteIdent(col.RefColumn) + u')') +
               QStringLiteral(" ON DELETE") + QLatin1String(RefActionSql(col.OnDelete)) + QStringLiteral(" ON UPDATE") +
               QLatin1String(RefActionSql(col.OnUpdate));
    }
    return def;
}

// SQLite's REFERENCES clause takes a table name without a schema and looks it up in the child's
// own database. The schema therefore has to be compared here, since the name returned no longer
// shows it.
QString TCompiler::ReferencedTable(const TNameParts& name, const QString& schema)
{
    const TObjectRef ref = Catalog().Resolve(name);
    if (!SameName(ref.Schema, schema))
        RefuseForm(QStringLiteral("a FOREIGN KEY to a table of another database"));
    return QuoteIdent(ref.Name);
}

// The steps build on each other: the column source and the identity decision come first because
// ColumnDefinition needs both, the keys are gathered next, and KeyDefinition adds to defs and
// indexes before the statement is joined. The plan then holds the CREATE TABLE, its indexes and,
// for some seeds, a row for sqlite_sequence, in that order.
void TCompiler::CreateTable(TPlan& plan)
{
    plan.Kind = TPlanKind::Ddl;
    plan.SchemaChange = true;
    plan.CacheableByShape = false;
    FInline = true;
    const TCreateTable& ct = *Statement().CreateTable;
    const TObjectRef ref = Catalog().ResolveNew(ct.Name);
    QStringList columnNames;
    for (const TColumnDef& col : ct.Columns)
        columnNames << col.Name;
    CheckColumnNames(columnNames, ref.Name);
    const TSource own = OwnColumns(ct.Columns);
    // Index of the identity column in ct.Columns, or -1 without one. A second identity raises
    // 2744.
    int identity = -1;
    for (size_t i = 0; i < ct.Columns.size(); ++i)
        if (ct.Columns[i].Identity) {
            if (identity >= 0)
                RaiseCatalogued(2744, {ref.Name});
            identity = static_cast<int>(i);
        }
    // An identity column that is a key of its own is SQLite's row id, so
    // another primary key is a unique index.
    bool identityKey = false;
    // True for a key on the identity column alone. With identity Id, a key on (Id) qualifies and a
    // key on (Id, Line) does not.
    const auto identityOnly = [&](const QStringList& columns) {
        return identity >= 0 && columns.size() == 1 && SameName(columns[0], ct.Columns[static_cast<size_t>(identity)].Name);
    };
    for (const TColumnDef& col : ct.Columns)
        identityKey = identityKey || ((col.PrimaryKey || col.Unique) && identityOnly({col.Name}));
    // A UNIQUE key counts as much as a PRIMARY KEY, and a table-level one as much as one on the
    // column. If Id is an identity with UNIQUE and the primary key is on Code, Id becomes the row
    // id and Code gets a unique index.
    for (const TTableConstraint& c : ct.Constraints)
        identityKey = identityKey || ((c.ConstraintKind == TTableConstraint::Kind::PrimaryKey ||
                                       c.ConstraintKind == TTableConstraint::Kind::Unique) && identityOnly(c.Columns));
    QStringList defs, indexes;
    for (const TColumnDef& col : ct.Columns)
        defs << ColumnDefinition(col, own, ref.Name, identityKey, plan.Meta, ref.Schema);
    // Keys written on columns and keys written at table level are brought into one form here, so
    // that KeyDefinition deals with a single shape. They wait in this list because it needs the
    // finished column facts.
    std::vector<TTableConstraint> keys;
    for (const TColumnDef& col : ct.Columns) {
        if (col.PrimaryKey || col.Unique) {
            TTableConstraint k;
            k.ConstraintKind = col.PrimaryKey ? TTableConstraint::Kind::PrimaryKey : TTableConstraint::Kind::Unique;
            k.Name = col.PrimaryKey ? col.PrimaryKeyName : col.UniqueName;
            k.Columns << col.Name;
            keys.push_back(std::move(k));
        }
    }
    for (const TTableConstraint& c : ct.Constraints) {
        if (c.ConstraintKind == TTableConstraint::Kind::PrimaryKey || c.ConstraintKind == TTableConstraint::Kind::Unique) {
            TTableConstraint k;
            k.ConstraintKind = c.ConstraintKind;
            k.Name = c.Name;
            k.Columns = c.Columns;
            keys.push_back(std::move(k));
        } else if (c.ConstraintKind == TTableConstraint::Kind::Check) {
            TScope scope;
            scope.Sources.push_back(own);
            // The number is the count of definitions so far: in a table Orders with three columns,
            // a first constraint that is an unnamed CHECK becomes CK__Orders__3. Each CHECK adds a
            // definition itself, so the next unnamed one gets a higher number.
            const QString name = c.Name.isEmpty() ? QStringLiteral("CK__%1__%2").arg(ref.Name, QString::number(defs.size())) : c.Name;
            defs << QStringLiteral("CONSTRAINT ") + QuoteIdent(name) + QStringLiteral(" CHECK (") +
                    Predicate(*c.Expr, scope).Sql.InlineText() + u')';
            plan.Meta.push_back(TMetaChange{false, ref.Schema, ref.Name, QStringLiteral("CHECK"), name, QString()});
        } else if (c.ConstraintKind == TTableConstraint::Kind::ForeignKey) {
            QStringList cols, refCols;
            for (const QString& x : c.Columns)
                cols << QuoteIdent(x);
            for (const QString& x : c.RefColumns)
                refCols << QuoteIdent(x);
            // The default name joins the child's columns, for example FK__Lines__OrderId_LineNo.
            const QString name = c.Name.isEmpty() ? QStringLiteral("FK__%1__%2").arg(ref.Name, c.Columns.join(u'_')) : c.Name;
            CheckReferencedKey(Catalog(), c.RefTable, ref.Name, c.RefColumns, name);
            // A key over several columns gives one fact per column, all under the same constraint
            // name.
            for (const QString& x : c.Columns)
                plan.Meta.push_back(TMetaChange{false, ref.Schema, ref.Name, QStringLiteral("FOREIGN KEY"), name, x});
            defs << QStringLiteral("CONSTRAINT ") + QuoteIdent(name) + QStringLiteral(" FOREIGN KEY (") + cols.join(u',') +
                        QStringLiteral(") REFERENCES ") + ReferencedTable(c.RefTable, ref.Schema) +
                        (refCols.isEmpty() ? QString() : u'(' + refCols.join(u',') + u')') + QStringLiteral(" ON DELETE") +
                        QLatin1String(RefActionSql(c.OnDelete)) + QStringLiteral(" ON UPDATE") +
                        QLatin1String(RefActionSql(c.OnUpdate));
        } else {
            RefuseForm(QStringLiteral("DEFAULT ... FOR in CREATE TABLE"));
        }
    }
    // -1 tells KeyDefinition that no column occupies SQLite's primary key, so the table may
    // declare one of its own.
    const int rowIdIdentity = identityKey ? identity : -1;
    bool primaryDone = false;
    std::vector<TKeyColumn> keyColumns;
    for (size_t i = 0; i < ct.Columns.size(); ++i) {
        const TColumnDef& d = ct.Columns[i];
        const TSourceColumn& c = own.Columns[i];
        // The two flags differ on purpose. The first says the column can hold NULL, the second
        // that NULL was written out. A primary key over a plain INT column is accepted and the
        // column made NOT NULL, while one over INT NULL raises 8111.
        keyColumns.push_back(TKeyColumn{c.Name, c.Type, c.CollationId, d.Nullable && !d.Identity && !d.PrimaryKey,
                                         d.Nullable && !d.Identity && d.NullSpecified});
    }
    // primaryDone is carried from call to call, which is how a second PRIMARY KEY is noticed. The
    // calls may append to defs, so they have to come before the join below.
    for (const TTableConstraint& k : keys)
        KeyDefinition(k, keyColumns, rowIdIdentity, true, ref, defs, indexes, plan.Meta, primaryDone);
    AddPart(plan, QStringLiteral("CREATE TABLE ") + QuoteIdent(ref.Schema) + u'.' + QuoteIdent(ref.Name) + QStringLiteral(" (") +
                      defs.join(QStringLiteral(", ")) + u')');
    // The indexes name the table, so they can only follow the statement that creates it.
    for (const QString& ix : indexes)
        AddPart(plan, ix);
    // A counted identity starts with no value taken; SQLite's row id starts past seq.
    if (rowIdIdentity >= 0 && ct.Columns[static_cast<size_t>(identity)].Seed != 1 &&
        !TTableInfo::IdentityCountedFor(ct.Columns[static_cast<size_t>(identity)].Seed, ct.Columns[static_cast<size_t>(identity)].Increment))
        AddPart(plan, QStringLiteral("INSERT INTO %1.sqlite_sequence (name, seq) VALUES (%2, %3)")
                          .arg(QuoteIdent(ref.Schema), QuoteText(ref.Name),
                               QString::number(ct.Columns[static_cast<size_t>(identity)].Seed - 1)));
}

// Identity: the column of an identity stored as the row id, or -1. A key
// made with its table (creating) may be the table's own PRIMARY KEY; one
// added later is a unique index.
void TCompiler::KeyDefinition(const TTableConstraint& key, const std::vector<TKeyColumn>& columns, int identity, bool creating,
                              const TObjectRef& ref, QStringList& defs, QStringList& indexes, std::vector<TMetaChange>& meta,
                              bool& primaryDone)
{
    // A key ends up in one of three forms: the row id, the table's own PRIMARY KEY, or a unique
    // index. Whichever it is, one KEY fact is recorded with the name, the columns and where SQLite
    // keeps it.
    const bool primary = key.ConstraintKind == TTableConstraint::Kind::PrimaryKey;
    // The flag belongs to the caller: CreateTable starts it at false, AlterTable sets it when the
    // table already has a primary key. Either way a second one raises 8110.
    if (primary && primaryDone)
        RaiseCatalogued(8110, {ref.Name});
    primaryDone = primaryDone || primary;
    // Unnamed keys on Orders become PK_Orders, or UQ_Orders_Code_Region for a unique key on Code
    // and Region.
    const QString name = !key.Name.isEmpty() ? key.Name
                         : primary          ? QStringLiteral("PK_%1").arg(ref.Name)
                                            : QStringLiteral("UQ_%1_%2").arg(ref.Name, key.Columns.join(u'_'));
    QStringList terms, quoted;
    bool anyNullable = false;
    for (const QString& c : key.Columns) {
        const auto it = std::find_if(columns.begin(), columns.end(), [&](const TKeyColumn& d) { return SameName(d.Name, c); });
        if (it == columns.end())
            RaiseCatalogued(1911, {c});
        // A PRIMARY KEY takes no column declared NULL (or, added later, one that allows NULL).
        if (primary && it->NullDeclared) {
            TDBErrors errors = CataloguedError(8111, {ref.Name})
                                   .Errors();
            errors << CataloguedError(1750).Errors();
            throw EDBClientError(errors);
        }
        // Columns of a primary key hold no NULL, so their terms never need the IFNULL form.
        const bool nullable = !primary && it->Nullable;
        anyNullable = anyNullable || nullable;
        // Both lists take the name as the table spells it and not as the key does. terms is for an
        // index, where expressions are allowed; quoted is for a PRIMARY KEY clause, where SQLite
        // takes plain columns.
        terms << KeyTerm(it->Name, nullable, it->Type, it->Collation);
        quoted << QuoteIdent(it->Name);
    }
    // identity indexes columns, so the caller must pass the columns in table order and without
    // gaps.
    const bool isIdentityKey = primary && identity >= 0 && key.Columns.size() == 1 &&
                               SameName(key.Columns[0], columns[static_cast<size_t>(identity)].Name);
    QString sqliteIndex;
    if (isIdentityKey) {
        // Nothing is added to defs or indexes: the column itself already carries the PRIMARY KEY.
        // The text in parentheses is a marker and not the name of an index.
        sqliteIndex = QStringLiteral("(rowid)");
    } else if (primary && identity < 0 && creating) {
        // This form needs both a table still being created and a free primary key. If an identity
        // already holds the row id, or the table exists, the key falls through to the unique
        // index.
        defs << QStringLiteral("CONSTRAINT ") + QuoteIdent(name) + QStringLiteral(" PRIMARY KEY (") + quoted.join(u',') + u')';
        sqliteIndex = QStringLiteral("(primary)");
    } else {
        // Index names are shared by a whole database in SQLite but belong to one table on SQL
        // Server. The table name in front lets two tables have keys of the same name.
        sqliteIndex = ref.Name + u'.' + name;
        indexes << QStringLiteral("CREATE UNIQUE INDEX ") + QuoteIdent(ref.Schema) + u'.' + QuoteIdent(sqliteIndex) +
                       QStringLiteral(" ON ") + QuoteIdent(ref.Name) + QStringLiteral(" (") + terms.join(QStringLiteral(", ")) + u')';
    }
    // The value has three fields split by a bar: sort, columns and place. A unique key UQ_Code on
    // Code of Orders is stored as UQ|Code|Orders.UQ_Code, a primary key on Id made with its table
    // as PK|Id|(primary).
    meta.push_back(TMetaChange{false, ref.Schema, ref.Name, QStringLiteral("KEY"), name,
                               (primary ? QStringLiteral("PK|") : QStringLiteral("UQ|")) + key.Columns.join(u',') + u'|' + sqliteIndex});
    Q_UNUSED(anyNullable);
}

void TCompiler::CreateIndex(TPlan& plan)
{
    plan.Kind = TPlanKind::Ddl;
    plan.SchemaChange = true;
    plan.CacheableByShape = false;
    FInline = true;
    const TCreateIndex& ci = *Statement().CreateIndex;
    TTableInfo* table = RequireTable(ci.Table, true);
    if (table->IsView)
        RefuseForm(QStringLiteral("an index on a view"));
    QStringList terms;
    for (int i = 0; i < ci.Columns.size(); ++i) {
        const int index = table->IndexOf(ci.Columns[i]);
        if (index < 0)
            RaiseCatalogued(1911, {ci.Columns[i]});
        const TColumnInfo& c = table->Columns[static_cast<size_t>(index)];
        const bool nullable = ci.Unique && !c.NotNull;
        // Only a unique index needs NULL folded into one value. A plain index keeps the bare
        // column, since SQLite uses an index on an expression only for queries that contain the
        // same expression.
        QString term = ci.Unique ? KeyTerm(c.Name, nullable, c.Type, c.CollationId) : QuoteIdent(c.Name);
        // Desc may be shorter than the column list; columns beyond its end are ascending.
        if (i < static_cast<int>(ci.Desc.size()) && ci.Desc[static_cast<size_t>(i)])
            term += QStringLiteral(" DESC");
        terms << term;
    }
    // Same naming as in KeyDefinition, so indexes and keys of different tables stay apart in
    // SQLite's shared namespace.
    const QString sqliteIndex = table->Name + u'.' + ci.Name;
    QString sql = QStringLiteral("CREATE ") + (ci.Unique ? QStringLiteral("UNIQUE ") : QString()) + QStringLiteral("INDEX ") +
                  QuoteIdent(table->Schema) + u'.' + QuoteIdent(sqliteIndex) + QStringLiteral(" ON ") + QuoteIdent(table->Name) +
                  QStringLiteral(" (") + terms.join(QStringLiteral(", ")) + u')';
    if (ci.Where) {
        TScope scope;
        // The filter is compiled against the catalog's columns under their bare names, as the
        // WHERE of a partial index may refer to nothing but columns of the indexed table.
        TSource own;
        own.Exposed = table->Name;
        for (const TColumnInfo& c : table->Columns) {
            TSourceColumn col;
            col.Name = c.Name;
            col.Type = c.Type;
            col.CollationId = c.CollationId;
            col.Sql = QuoteIdent(c.Name);
            own.Columns.push_back(col);
        }
        scope.Sources.push_back(own);
        sql += QStringLiteral(" WHERE ") + Predicate(*ci.Where, scope).Sql.InlineText();
    }
    AddPart(plan, sql);
    // A unique index is recorded beside the keys, with IX in place of PK or UQ: IX_Code on Code of
    // Orders becomes IX|Code|Orders.IX_Code. A plain index leaves no fact.
    if (ci.Unique)
        plan.Meta.push_back(TMetaChange{false, table->Schema, table->Name, QStringLiteral("KEY"), ci.Name,
                                        QStringLiteral("IX|") + ci.Columns.join(u',') + u'|' + sqliteIndex});
}

void TCompiler::CreateView(TPlan& plan)
{
    plan.Kind = TPlanKind::Ddl;
    plan.SchemaChange = true;
    plan.CacheableByShape = false;
    FInline = true;
    const TCreateView& cv = *Statement().CreateView;
    const TObjectRef ref = Catalog().ResolveNew(cv.Name);
    // The query is compiled before anything else is checked, because the column names, their count
    // and the schemas read are judged from its result.
    const TCQuery q = Query(*cv.Query, nullptr, false, true);
    QStringList names;
    for (size_t i = 0; i < q.Columns.size(); ++i) {
        // Names in the view's own list win by position, and the query's names fill in where the
        // list ends. A column left without a name raises 4511 with its position counted from 1.
        const QString name = i < static_cast<size_t>(cv.Columns.size()) ? cv.Columns[static_cast<int>(i)] : q.Columns[i].Name;
        if (name.isEmpty())
            RaiseCatalogued(4511, {i + 1});
        // names holds quoted identifiers, so the new name is quoted as well before it is compared.
        for (const QString& other : names)
            if (SameName(other, QuoteIdent(name)))
                RaiseCatalogued(4506, {name, ref.Name});
        names << QuoteIdent(name);
    }
    // The count is compared after the loop, so a nameless or repeated column is reported ahead of
    // a list of the wrong length.
    if (!cv.Columns.isEmpty() && cv.Columns.size() != static_cast<int>(q.Columns.size()))
        RaiseColumnListMismatch(ref.Name, static_cast<int>(q.Columns.size()), static_cast<int>(cv.Columns.size()));
    // The two sides must agree: a view in this schema has to read from it, and a view elsewhere
    // must not. A SQLite view cannot reach into another attached database unless it is a temporary
    // one, hence the exception for temp.
    if (FSchemasRead.contains(QStringLiteral("KOVARA")) != (ref.Schema == u"KOVARA") && ref.Schema != u"temp")
        RefuseForm(QStringLiteral("a view over the tables of another database"));
    AddPart(plan, QStringLiteral("CREATE VIEW ") + QuoteIdent(ref.Schema) + u'.' + QuoteIdent(ref.Name) + QStringLiteral(" (") +
                      names.join(u',') + QStringLiteral(") AS ") + q.Sql.InlineText());
    // SQLite stores the translated query, so the definition is kept separately as a fact.
    plan.Meta.push_back(TMetaChange{false, ref.Schema, ref.Name, QStringLiteral("VIEW"), ref.Name, cv.Definition});
    // SQLite views have no check option of their own; the fact is what carries it.
    if (cv.CheckOption)
        plan.Meta.push_back(TMetaChange{false, ref.Schema, ref.Name, QStringLiteral("CHECKOPTION"), ref.Name, QStringLiteral("1")});
}

// No SQLite statement is added to the plan: a trigger exists as a single fact holding its events
// and its definition.
void TCompiler::CreateTrigger(TPlan& plan)
{
    plan.Kind = TPlanKind::Ddl;
    plan.SchemaChange = true;
    plan.CacheableByShape = false;
    const TCreateTrigger& tr = *Statement().CreateTrigger;
    if (tr.InsteadOf)
        RefuseForm(QStringLiteral("INSTEAD OF trigger"));
    TTableInfo* table = Catalog().Find(tr.Table);
    if (!table || table->IsView)
        RaiseCatalogued(8197, {tr.Table.join(u'.')});
    for (const TTriggerInfo& t : table->Triggers)
        if (SameName(t.Name, tr.Name.last()))
            RaiseCatalogued(2714, {t.Name});
    // The letters come in the fixed order I, U, D however the statement lists them. A trigger for
    // UPDATE and INSERT is stored as IU, a bar and the definition.
    const QString events = QString(tr.OnInsert ? QStringLiteral("I") : QString()) + (tr.OnUpdate ? QStringLiteral("U") : QString()) +
                           (tr.OnDelete ? QStringLiteral("D") : QString());
    plan.Meta.push_back(TMetaChange{false, table->Schema, table->Name, QStringLiteral("TRIGGER"), tr.Name.last(),
                                    events + u'|' + tr.Definition});
}

// Each action reads the table as the catalog knows it now and adds parts to the plan, so later
// items of the same statement do not see the changes of earlier ones in table.
void TCompiler::AlterTable(TPlan& plan)
{
    plan.Kind = TPlanKind::Ddl;
    plan.SchemaChange = true;
    plan.CacheableByShape = false;
    FInline = true;
    const TAlterTable& at = *Statement().AlterTable;
    TTableInfo* table = RequireTable(at.Name, true);
    const QString head = QStringLiteral("ALTER TABLE ") + table->Quoted();
    switch (at.What) {
    case TAlterTable::Action::AddColumns: {
        QStringList columnNames;
        // Existing and new names go into one list, which catches a clash with the table as well as
        // one between two added columns.
        for (const TColumnInfo& c : table->Columns)
            columnNames << c.Name;
        for (const TColumnDef& col : at.Columns)
            columnNames << col.Name;
        CheckColumnNames(columnNames, table->Name);
        std::vector<TColumnDef> all;
        for (const TColumnInfo& c : table->Columns) {
            TColumnDef d;
            d.Name = c.Name;
            d.Type.Name = QStringLiteral("INT");
            all.push_back(std::move(d));
        }
        for (const TColumnDef& col : at.Columns) {
            // SQLite's ADD COLUMN accepts neither PRIMARY KEY nor UNIQUE, and an identity needs
            // more than a column definition.
            if (col.Identity || col.PrimaryKey || col.Unique)
                RefuseForm(QStringLiteral("ALTER TABLE ADD of an IDENTITY, PRIMARY KEY or UNIQUE column"));
            // Existing rows would have no value for such a column, and SQLite refuses it as well.
            // DEFAULT NULL counts as no default.
            if (!col.Nullable && (!col.Default || col.Default->Kind == TExprKind::Null))
                RefuseForm(QStringLiteral("ALTER TABLE ADD of a NOT NULL column without a default"));
            const TSource own = OwnColumns(at.Columns);
            // SQLite adds one column per statement, so a list of columns becomes a series of
            // parts.
            AddPart(plan, head + QStringLiteral(" ADD COLUMN ") +
                              ColumnDefinition(col, own, table->Name, false, plan.Meta, table->Schema));
            // The rows there are take a nullable column's default only WITH
            // VALUES (SQLite gives it them all); a NOT NULL column's always.
            if (col.Default && col.Nullable && !col.WithValues)
                AddPart(plan, QStringLiteral("UPDATE ") + table->Quoted() + QStringLiteral(" SET ") + QuoteIdent(col.Name) +
                                  QStringLiteral(" = NULL"));
        }
        break;
    }
    case TAlterTable::Action::AddConstraints: {
        for (const TTableConstraint& c : at.Constraints) {
            // Keys can be added because a unique index can stand in for them; the other
            // constraints would have to be part of the table's own definition.
            if (c.ConstraintKind != TTableConstraint::Kind::PrimaryKey && c.ConstraintKind != TTableConstraint::Kind::Unique)
                RefuseForm(QStringLiteral("ALTER TABLE ADD CONSTRAINT of a CHECK, FOREIGN KEY or DEFAULT"));
            std::vector<TKeyColumn> defs;
            // The catalog entry used here tells whether a column allows NULL, not whether that was
            // written out, so both flags get the same value and a primary key over such a column
            // raises 8111.
            for (const TColumnInfo& ci : table->Columns)
                defs.push_back(TKeyColumn{ci.Name, ci.Type, ci.CollationId, !ci.NotNull && !ci.Identity, !ci.NotNull && !ci.Identity});
            // ignoredDefs stays empty, because KeyDefinition writes to it only for a table being
            // created.
            QStringList ignoredDefs, indexes;
            bool primary = false;
            for (const TKeyInfo& k : table->Keys)
                primary = primary || k.Primary;
            TTableConstraint key;
            key.ConstraintKind = c.ConstraintKind;
            key.Name = c.Name;
            key.Columns = c.Columns;
            const TObjectRef ref{table->Schema, table->Name, table->Name};
            // Only an identity stored as the row id is passed on. A counted identity gives -1, and
            // a primary key on it gets a unique index like one on another column.
            const int rowIdIdentity =
                table->Identity >= 0 && table->Columns[static_cast<size_t>(table->Identity)].RowId ? table->Identity : -1;
            KeyDefinition(key, defs, rowIdIdentity, false, ref, ignoredDefs, indexes, plan.Meta, primary);
            for (const QString& ix : indexes)
                AddPart(plan, ix);
        }
        break;
    }
    case TAlterTable::Action::DropColumns: {
        // Every column is checked before any is dropped: a statement that
        // fails changes nothing.
        QStringList dropped;
        for (const QString& c : at.Names) {
            const int index = table->IndexOf(c);
            if (index < 0) {
                // IF EXISTS skips the missing column and goes on with the rest of the list.
                if (at.IfExists)
                    continue;
                RaiseCatalogued(4924, {c, table->Name});
            }
            // The catalog's spelling is used from here on, so the exact comparison below also
            // catches one column written in two ways.
            const QString name = table->Columns[static_cast<size_t>(index)].Name;
            if (dropped.contains(name))
                RefuseForm(QStringLiteral("ALTER TABLE DROP COLUMN of one column twice"));
            // A table must keep a column: with three columns, the third name finds two already in
            // dropped, 2 + 1 >= 3 holds, and 4923 is raised.
            if (dropped.size() + 1 >= static_cast<qsizetype>(table->Columns.size()))
                RaiseCatalogued(4923, {name, table->Name});
            // SQL Server drops no constraint or index with its column.
            TDBErrors errors;
            // All dependents are collected before throwing, one 5074 each with 4922 at the end, so
            // the user sees the whole list at once.
            for (const TCatalog::TColumnDependent& d : Catalog().ColumnDependents(*table, name))
                errors << CataloguedError(5074, {d.Kind, d.Name, c}).Errors();
            if (!errors.isEmpty()) {
                errors << CataloguedError(4922, {c}).Errors();
                throw EDBClientError(errors);
            }
            dropped << name;
        }
        for (const QString& name : dropped) {
            AddPart(plan, head + QStringLiteral(" DROP COLUMN ") + QuoteIdent(name));
            // The leading true makes the change a removal. Without it the identity fact would
            // outlive its column.
            if (table->Columns[static_cast<size_t>(table->IndexOf(name))].Identity)
                plan.Meta.push_back(TMetaChange{true, table->Schema, table->Name, QStringLiteral("IDENTITY"), name, QString()});
        }
        break;
    }
    case TAlterTable::Action::DropConstraints:
        for (const QString& n : at.Names) {
            const auto it = std::find_if(table->Keys.begin(), table->Keys.end(), [&](const TKeyInfo& k) { return SameName(k.Name, n); });
            // Any DEFAULT may be the one named (one left unnamed has the server's name).
            const bool known =
                it != table->Keys.end() || std::any_of(table->Checks.begin(), table->Checks.end(), [&](const QString& c) { return SameName(c, n); }) ||
                std::any_of(table->ForeignKeys.begin(), table->ForeignKeys.end(), [&](const TForeignKeyInfo& k) { return SameName(k.Name, n); }) ||
                std::any_of(table->Columns.begin(), table->Columns.end(), [&](const TColumnInfo& c) { return c.HasDefault; });
            if (!known) {
                TDBErrors errors = CataloguedError(3728, {n}).Errors();
                errors << CataloguedError(3727).Errors();
                throw EDBClientError(errors);
            }
            // DROP INDEX can remove only a key that has an index of its own. A known CHECK,
            // FOREIGN KEY or possible DEFAULT also ends here, as it has no entry in Keys; the end
            // test comes first so that the iterator is not read in that case.
            if (it == table->Keys.end() || !it->OwnIndex)
                RefuseForm(QStringLiteral("ALTER TABLE DROP CONSTRAINT other than a unique key"));
            // The index is dropped under its SQLite name, which KeyDefinition and CreateIndex put
            // the table name in front of, while the fact is removed under the constraint's own
            // name.
            AddPart(plan, QStringLiteral("DROP INDEX ") + QuoteIdent(table->Schema) + u'.' + QuoteIdent(it->SqliteIndex));
            plan.Meta.push_back(TMetaChange{true, table->Schema, table->Name, QStringLiteral("KEY"), it->Name, QString()});
        }
        break;
    case TAlterTable::Action::AlterColumn: RefuseForm(QStringLiteral("ALTER TABLE ... ALTER COLUMN"));
    }
}

} // namespace kvx::standin
