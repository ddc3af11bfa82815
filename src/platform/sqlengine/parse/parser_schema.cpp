// Schema statements of the T-SQL parser: CREATE TABLE / INDEX / VIEW /
// TRIGGER, ALTER TABLE and DROP. Storage clauses (CLUSTERED, ON [PRIMARY],
// WITH (FILLFACTOR = ...), TEXTIMAGE_ON) are read and dropped: they place
// data, they do not change answers.
#include "platform/sqlengine/common/error_catalogue.h"
#include "platform/sqlengine/parse/parser.h"

namespace kvx::standin {

// Turns schema statements into the nodes that a TStatement owns. ParseCreate, ParseAlter and
// ParseTableVariable each make a short-lived TParserDdl that holds only a reference to the parser,
// so its helpers read and advance the same token position as the parser's own methods. Small
// readers for column lists, storage clauses, references and constraints are combined by the
// statement functions, which build a node locally and move it into the statement as their last
// step. Recognised but unsupported forms go to RefuseForm, other mismatches to SyntaxError or a
// catalogued error. ParseDrop needs only the parser itself.
struct TParserDdl {
    TParser& P;

    // Matches by text, ignoring case, for words compared by spelling and not by keyword code. Only
    // bare identifiers match, so a quoted [PRIMARY] does not and needs its own test.
    bool AtWord(const char* word, int ahead = 0) const
    {
        const TToken& t = P.Peek(ahead);
        return (t.Kind == TTok::Ident) && P.Tokens().Text(t).compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    bool AcceptWord(const char* word)
    {
        if (!AtWord(word))
            return false;
        ++P.FPos;
        return true;
    }
    // Steps over one token of any kind but fails at the end of input, so the skipping code cannot
    // run past the last token.
    void Skip()
    {
        if (P.AtEnd())
            P.SyntaxError();
        ++P.FPos;
    }

    // Drops a balanced group, nested ones included. For "(a = (1))" depth goes 1, 2, 1, 0.
    void SkipParenthesized()
    {
        P.ExpectOp(opLParen);
        for (int depth = 1; depth > 0;) {
            if (P.AtEnd())
                P.SyntaxError();
            // Depth is updated from the current token before it is skipped, so the final closing
            // parenthesis is consumed too.
            depth += P.AtOp(opLParen) ? 1 : P.AtOp(opRParen) ? -1 : 0;
            Skip();
        }
    }

    // CLUSTERED / NONCLUSTERED, WITH (...), ON filegroup after a key or index.
    void StorageClauses()
    {
        // Loops until no clause matches, so the clauses may come in any order or be absent.
        // Nothing is stored.
        for (;;) {
            if (P.AcceptKw(kwCLUSTERED) || P.AcceptKw(kwNONCLUSTERED))
                continue;
            if (P.AtKw(kwWITH) && P.AtOp(opLParen, 1)) {
                P.AcceptKw(kwWITH);
                SkipParenthesized();
                continue;
            }
            // The form without parentheses, "WITH FILLFACTOR = 80": the word and the value are
            // skipped, and only the equals sign is checked.
            if (P.AtKw(kwWITH) && (AtWord("FILLFACTOR", 1))) {
                P.AcceptKw(kwWITH);
                Skip();
                P.ExpectOp(opEq);
                Skip();
                continue;
            }
            // A name followed by a parenthesis is not taken as a filegroup and stays unread.
            // PRIMARY is tested both as a word and as a keyword.
            if (P.AtKw(kwON) && (P.Peek(1).Kind == TTok::Quoted || AtWord("PRIMARY", 1) || P.AtKw(kwPRIMARY, 1) ||
                                 (P.AtName(1) && !P.AtOp(opLParen, 2)))) {
                P.FPos += 2;
                continue;
            }
            if (AtWord("TEXTIMAGE_ON")) {
                P.FPos += 2;
                continue;
            }
            return;
        }
    }

    // When desc is given it gains one entry per column, in step with the result: "(a DESC, b)"
    // returns a, b and appends true, false. Without it the direction is read and dropped.
    QStringList ColumnList(std::vector<bool>* desc = nullptr)
    {
        QStringList cols;
        P.ExpectOp(opLParen);
        do {
            cols << P.ExpectName();
            const bool d = P.AcceptKw(kwDESC);
            if (!d)
                P.AcceptKw(kwASC);
            if (desc)
                desc->push_back(d);
        } while (P.AcceptOp(opComma));
        P.ExpectOp(opRParen);
        return cols;
    }

    // Reads the action after ON DELETE or ON UPDATE. The two-word forms are checked in full before
    // anything is consumed; other input is a syntax error.
    TRefAction RefAction()
    {
        if (P.AtKw(kwCASCADE)) {
            ++P.FPos;
            return TRefAction::Cascade;
        }
        if (P.AtKw(kwSET) && P.AtKw(kwNULL, 1)) {
            P.FPos += 2;
            return TRefAction::SetNull;
        }
        if (P.AtKw(kwSET) && P.AtKw(kwDEFAULT, 1)) {
            P.FPos += 2;
            return TRefAction::SetDefault;
        }
        if (P.AtKw(kwNO) && P.AtKw(kwACTION, 1)) {
            P.FPos += 2;
            return TRefAction::NoAction;
        }
        P.SyntaxError();
    }

    // The outputs are written only for the parts that are present, so an absent column list or
    // action leaves the caller's initial value in place.
    void References(TNameParts& table, QStringList& columns, TRefAction& onDelete, TRefAction& onUpdate)
    {
        P.ExpectKw(kwREFERENCES);
        table = P.ParseMultiPartName();
        if (P.AtOp(opLParen))
            columns = ColumnList();
        // The word after ON is checked as well, so an ON that does not introduce an action is left
        // alone. The two actions may come in either order.
        while (P.AtKw(kwON) && (P.AtKw(kwDELETE, 1) || P.AtKw(kwUPDATE, 1))) {
            // Must be read before the position moves past the keyword, because it selects the
            // field that receives the action.
            const bool del = P.AtKw(kwDELETE, 1);
            P.FPos += 2;
            (del ? onDelete : onUpdate) = RefAction();
        }
        if (P.AtKw(kwNOT) && P.AtKw(kwFOR, 1))
            P.FPos += 3;   // NOT FOR REPLICATION
    }

    // Besides the expression, reports its token range without the parentheses, with end exclusive.
    // If "(" is token 10 in "(a > 0)", first is 11 and end is 14.
    TExprPtr Parenthesized(int& first, int& end)
    {
        P.ExpectOp(opLParen);
        first = P.FPos;
        TExprPtr e = P.ParseExpr();
        end = P.FPos;
        P.ExpectOp(opRParen);
        return e;
    }

    // A CONSTRAINT name followed by no constraint.
    [[noreturn]] static void RaiseConstraintSyntax(const char* level)
    {
        RaiseCatalogued(142, {QLatin1String(level)});
    }

    // Reads at most one constraint and returns false when none starts here, which ends the loop in
    // Column. The optional name is kept for defaults, keys, checks and references; the other
    // options do not store it.
    bool ColumnConstraint(TColumnDef& col)
    {
        QString name;
        if (P.AcceptKw(kwCONSTRAINT))
            name = P.ExpectName();
        if (P.AcceptKw(kwNULL)) {
            // NullSpecified separates an explicit NULL or NOT NULL from a column that states
            // neither.
            col.NullSpecified = true;
            col.Nullable = true;
        } else if (P.AtKw(kwNOT) && P.AtKw(kwNULL, 1)) {
            P.FPos += 2;
            col.NullSpecified = true;
            col.Nullable = false;
        } else if (P.AtKw(kwNOT) && P.AtKw(kwFOR, 1)) {
            P.FPos += 3;   // NOT FOR REPLICATION
        } else if (P.AcceptKw(kwIDENTITY)) {
            col.Identity = true;
            // Seed and increment come as a pair or not at all. A bare IDENTITY keeps the values
            // TColumnDef starts with.
            if (P.AcceptOp(opLParen)) {
                col.Seed = SignedInteger();
                P.ExpectOp(opComma);
                col.Increment = SignedInteger();
                P.ExpectOp(opRParen);
            }
        } else if (P.AcceptKw(kwDEFAULT)) {
            col.DefaultName = name;
            // The token range is recorded next to the parsed expression, with the end exclusive,
            // as for checks.
            col.DefaultFirst = P.FPos;
            col.Default = P.ParseScalar();
            col.DefaultEnd = P.FPos;
            if (P.AtKw(kwWITH) && P.AtKw(kwVALUES, 1)) {
                P.FPos += 2;
                col.WithValues = true;
            }
        } else if (P.AtKw(kwPRIMARY)) {
            ++P.FPos;
            P.ExpectKw(kwKEY);
            col.PrimaryKey = true;
            col.PrimaryKeyName = name;
            StorageClauses();
        } else if (P.AcceptKw(kwUNIQUE)) {
            col.Unique = true;
            col.UniqueName = name;
            StorageClauses();
        } else if (P.AcceptKw(kwCHECK)) {
            // Steps over NOT FOR REPLICATION, three tokens, which may stand between CHECK and its
            // condition.
            if (P.AtKw(kwNOT))
                P.FPos += 3;
            int first = 0, end = 0;
            // Checks, CheckTokens and CheckNames are parallel lists: each check adds one entry to
            // each of them, with an empty name if it has none. Adding to just one would pair names
            // with the wrong conditions.
            col.Checks.push_back(Parenthesized(first, end));
            col.CheckTokens.emplace_back(first, end);
            col.CheckNames << name;
        } else if (P.AtKw(kwFOREIGN) || P.AtKw(kwREFERENCES)) {
            // On a column the words FOREIGN KEY are optional, and REFERENCES alone is enough.
            if (P.AcceptKw(kwFOREIGN))
                P.ExpectKw(kwKEY);
            QStringList refColumns;
            References(col.RefTable, refColumns, col.OnDelete, col.OnUpdate);
            // Gives an empty string when the reference names no column.
            col.RefColumn = refColumns.value(0);
            col.RefName = name;
        } else if (P.AcceptKw(kwCOLLATE)) {
            col.Collation = P.ExpectName();
        } else if (AtWord("ROWGUIDCOL") || AtWord("SPARSE")) {
            ++P.FPos;
        } else {
            // A name was given but no constraint followed it. Without a name this is just the end
            // of the column definition.
            if (!name.isEmpty())
                RaiseConstraintSyntax("COLUMN");
            return false;
        }
        return true;
    }

    // The minus sign is a token of its own, so "-5" is read as a sign and then the integer 5.
    qint64 SignedInteger()
    {
        const bool negative = P.AcceptOp(opMinus);
        if (P.Peek().Kind != TTok::Integer)
            P.SyntaxError();
        const qint64 v = P.Tokens().TextOf(P.FPos++).toLongLong();
        return negative ? -v : v;
    }

    // Name, type, then constraints in any order and number until ColumnConstraint finds none.
    TColumnDef Column()
    {
        TColumnDef col;
        col.Pos = P.SourcePos();
        col.Name = P.ExpectName();
        // A computed column has AS where the type would be, so it must be caught before
        // ParseTypeName.
        if (P.AtKw(kwAS))
            RefuseForm(QStringLiteral("computed column"));
        col.Type = P.ParseTypeName();
        while (ColumnConstraint(col)) {
        }
        return col;
    }

    // INDEX is included so that TableConstraint can refuse it by name instead of Column treating
    // it as a column. DEFAULT is not, because ParseAlter tests for it separately.
    bool AtTableConstraint() const
    {
        return P.AtKw(kwCONSTRAINT) || P.AtKw(kwPRIMARY) || P.AtKw(kwUNIQUE) || P.AtKw(kwFOREIGN) || P.AtKw(kwCHECK) ||
               P.AtKw(kwINDEX);
    }

    // Reads one constraint that stands on its own, with an optional name. Unlike ColumnConstraint
    // it must find one, and raises an error otherwise.
    TTableConstraint TableConstraint()
    {
        TTableConstraint c;
        c.Pos = P.SourcePos();
        if (P.AcceptKw(kwCONSTRAINT))
            c.Name = P.ExpectName();
        if (P.AtKw(kwPRIMARY)) {
            ++P.FPos;
            P.ExpectKw(kwKEY);
            c.ConstraintKind = TTableConstraint::Kind::PrimaryKey;
            // Called on both sides of the column list: CLUSTERED comes before it, WITH (...) and
            // ON filegroup after it.
            StorageClauses();
            c.Columns = ColumnList();
            StorageClauses();
        } else if (P.AcceptKw(kwUNIQUE)) {
            c.ConstraintKind = TTableConstraint::Kind::Unique;
            StorageClauses();
            c.Columns = ColumnList();
            StorageClauses();
        } else if (P.AcceptKw(kwFOREIGN)) {
            P.ExpectKw(kwKEY);
            c.ConstraintKind = TTableConstraint::Kind::ForeignKey;
            c.Columns = ColumnList();
            References(c.RefTable, c.RefColumns, c.OnDelete, c.OnUpdate);
        } else if (P.AcceptKw(kwCHECK)) {
            if (P.AtKw(kwNOT))
                P.FPos += 3;
            c.ConstraintKind = TTableConstraint::Kind::Check;
            c.Expr = Parenthesized(c.ExprFirst, c.ExprEnd);
        } else if (P.AcceptKw(kwDEFAULT)) {
            c.ConstraintKind = TTableConstraint::Kind::Default;
            // This form names its column after the value, as in "DEFAULT 0 FOR qty". The token
            // range is recorded so that it covers the value only, without FOR.
            c.ExprFirst = P.FPos;
            c.Expr = P.ParseScalar();
            c.ExprEnd = P.FPos;
            P.ExpectKw(kwFOR);
            c.ForColumn = P.ExpectName();
        } else if (P.AtKw(kwINDEX)) {
            RefuseForm(QStringLiteral("INDEX inside CREATE TABLE"));
        } else {
            RaiseConstraintSyntax("TABLE");
        }
        return c;
    }

    // Also serves table variables: when variable is not empty it becomes the table's name and no
    // name is read from the tokens. Columns and constraints may be mixed, and each goes to its own
    // list in source order.
    void CreateTable(TStatement& st, const QString& variable = QString())
    {
        st.Kind = TStmtKind::CreateTable;
        auto ct = std::make_unique<TCreateTable>();
        ct->TableVariable = !variable.isEmpty();
        ct->Name = ct->TableVariable ? TNameParts{variable} : P.ParseMultiPartName();
        P.ExpectOp(opLParen);
        // The server takes a comma after the last definition.
        do {
            // Stops after a trailing comma, as in "(a int, )". It needs at least one column first,
            // so "()" is not accepted this way.
            if (!ct->Columns.empty() && P.AtOp(opRParen))
                break;
            if (AtTableConstraint())
                ct->Constraints.push_back(TableConstraint());
            else
                ct->Columns.push_back(Column());
        } while (P.AcceptOp(opComma));
        P.ExpectOp(opRParen);
        StorageClauses();
        st.CreateTable = std::move(ct);
    }

    // The caller has already consumed the words up to INDEX, so UNIQUE arrives as an argument.
    void CreateIndex(TStatement& st, bool unique)
    {
        st.Kind = TStmtKind::CreateIndex;
        auto ci = std::make_unique<TCreateIndex>();
        ci->Unique = unique;
        ci->Name = P.ExpectName();
        P.ExpectKw(kwON);
        ci->Table = P.ParseMultiPartName();
        // Columns and Desc stay parallel, one direction flag per key column.
        ci->Columns = ColumnList(&ci->Desc);
        // Included columns are read for syntax and dropped, since they are not part of the key.
        if (AcceptWord("INCLUDE"))
            ColumnList();
        // The filter comes before the storage options, so it has to be read before StorageClauses.
        if (P.AcceptKw(kwWHERE))
            ci->Where = P.ParseExpr();
        StorageClauses();
        st.CreateIndex = std::move(ci);
    }

    // Returns the source text from the statement's first token to the last one consumed, with the
    // original spacing in between. It must be called after the whole statement has been read, or
    // the text is cut short. With nothing consumed it is empty.
    QString DefinitionText(const TStatement& st) const
    {
        const TTokenList& t = P.Tokens();
        const int from = t[st.FirstToken].Pos;
        const int to = P.FPos > st.FirstToken ? t[P.FPos - 1].End() : from;
        return t.Source().mid(from, to - from);
    }

    void CreateView(TStatement& st)
    {
        st.Kind = TStmtKind::CreateView;
        auto cv = std::make_unique<TCreateView>();
        cv->Name = P.ParseMultiPartName();
        if (P.AtOp(opLParen))
            cv->Columns = ColumnList();
        // View attributes are read as plain names and dropped.
        if (P.AcceptKw(kwWITH))
            do
                P.ExpectName();   // SCHEMABINDING, VIEW_METADATA, ENCRYPTION
            while (P.AcceptOp(opComma));
        P.ExpectKw(kwAS);
        cv->Query = P.ParseQuery();
        // ParseQuery leaves this WITH unread, because a table hint list needs a parenthesis after
        // it.
        if (P.AtKw(kwWITH) && P.AtKw(kwCHECK, 1)) {
            P.FPos += 2;
            // OPTION is accepted both as a plain word and as a keyword.
            if (!AcceptWord("OPTION") && !P.AcceptKw(kwOPTION))
                P.SyntaxError();
            cv->CheckOption = true;
        }
        // Taken last, so the stored text includes WITH CHECK OPTION.
        cv->Definition = DefinitionText(st);
        st.CreateView = std::move(cv);
    }

    void CreateTrigger(TStatement& st)
    {
        st.Kind = TStmtKind::CreateTrigger;
        auto tr = std::make_unique<TCreateTrigger>();
        tr->Name = P.ParseMultiPartName();
        P.ExpectKw(kwON);
        tr->Table = P.ParseMultiPartName();
        if (P.AcceptKw(kwWITH))
            do
                P.ExpectName();
            while (P.AcceptOp(opComma));
        // AFTER and FOR mean the same here; only INSTEAD OF is recorded.
        if (P.AtKw(kwINSTEAD)) {
            P.FPos += 1;
            P.ExpectKw(kwOF);
            tr->InsteadOf = true;
        } else if (!P.AcceptKw(kwAFTER)) {
            P.ExpectKw(kwFOR);
        }
        do {
            // Picks the flag that belongs to the keyword, so one path handles the three actions.
            // The flag also detects repeats: "INSERT, INSERT" finds OnInsert already set and
            // raises an error naming the action.
            bool* action = P.AtKw(kwINSERT) ? &tr->OnInsert : P.AtKw(kwUPDATE) ? &tr->OnUpdate : P.AtKw(kwDELETE) ? &tr->OnDelete
                                                                                                     : nullptr;
            if (!action)
                P.SyntaxError();
            if (*action)
                RaiseCatalogued(1034, {P.FToks.TextOf(P.FPos).toUpper()});
            *action = true;
            ++P.FPos;
        } while (P.AcceptOp(opComma));
        if (P.AcceptKw(kwWITH))
            P.ExpectName();   // WITH APPEND
        if (P.AtKw(kwNOT) && P.AtKw(kwFOR, 1))
            P.FPos += 3;
        P.ExpectKw(kwAS);
        // The body is the rest of the batch.
        while (!P.AtEnd()) {
            // Semicolons between statements are skipped, so stray ones add no entry to the body.
            if (P.AcceptOp(opSemicolon))
                continue;
            tr->Body.push_back(P.ParseStatement());
        }
        // The body runs to the end of the input, so the definition text does too.
        tr->Definition = DefinitionText(st);
        st.CreateTrigger = std::move(tr);
    }
};

// Expects the current token to be the parenthesis that opens the column list; the variable's name
// is passed in.
void TParser::ParseTableVariable(TStatement& st, const QString& name)
{
    TParserDdl d{*this};
    d.CreateTable(st, name);
}

// Chooses the statement by the word after CREATE and leaves the rest to TParserDdl, whose
// functions also set the statement kind.
void TParser::ParseCreate(TStatement& st)
{
    TParserDdl d{*this};
    ExpectKw(kwCREATE);
    bool unique = false;
    if (AcceptKw(kwUNIQUE))
        unique = true;
    // Reads at most one of the two words. The outcome is ignored because clustering is not
    // recorded.
    AcceptKw(kwCLUSTERED) || AcceptKw(kwNONCLUSTERED);
    if (AcceptKw(kwINDEX))
        return d.CreateIndex(st, unique);
    // UNIQUE fits only an index, so "CREATE UNIQUE TABLE" stops here.
    if (unique)
        SyntaxError();
    if (AcceptKw(kwTABLE))
        return d.CreateTable(st);
    if (AcceptKw(kwVIEW))
        return d.CreateView(st);
    if (AcceptKw(kwTRIGGER))
        return d.CreateTrigger(st);
    if (AtKw(kwPROCEDURE) || AtKw(kwPROC) || AtKw(kwFUNCTION) || AtKw(kwSCHEMA) || AtKw(kwDATABASE))
        RefuseForm(QStringLiteral("CREATE ") + Tokens().TextOf(Position()).toUpper());
    // These words are compared by text, not by keyword code. A word that is in neither group falls
    // through to the plain syntax error.
    if (AtName() && (d.AtWord("SEQUENCE") || d.AtWord("TYPE") || d.AtWord("SYNONYM") || d.AtWord("STATISTICS")))
        RefuseForm(QStringLiteral("CREATE ") + Tokens().TextOf(Position()).toUpper());
    SyntaxError();
}

// Reads one ADD, DROP or ALTER COLUMN action on one table. The node is attached to the statement
// only after the action has been read completely.
void TParser::ParseAlter(TStatement& st)
{
    TParserDdl d{*this};
    ExpectKw(kwALTER);
    if (!AcceptKw(kwTABLE))
        RefuseForm(QStringLiteral("ALTER ") + Tokens().TextOf(Position()).toUpper());
    auto at = std::make_unique<TAlterTable>();
    at->Name = ParseMultiPartName();
    if (AtKw(kwWITH) || AtKw(kwNOCHECK) || AtKw(kwCHECK)) {
        // A CHECK or NOCHECK after WITH is read but not recorded. Without WITH it is the form that
        // switches constraints on or off, which is refused.
        if (AcceptKw(kwWITH)) {
            if (!AcceptKw(kwCHECK) && !AcceptKw(kwNOCHECK))
                SyntaxError();
        } else {
            RefuseForm(QStringLiteral("ALTER TABLE ... CHECK / NOCHECK CONSTRAINT"));
        }
    }
    if (AcceptKw(kwADD)) {
        // The first item decides for the whole list: after "ADD CONSTRAINT" the items that follow
        // a comma are read as constraints too.
        at->What = d.AtTableConstraint() || AtKw(kwDEFAULT) ? TAlterTable::Action::AddConstraints
                                                           : TAlterTable::Action::AddColumns;
        do {
            if (at->What == TAlterTable::Action::AddConstraints)
                at->Constraints.push_back(d.TableConstraint());
            else
                at->Columns.push_back(d.Column());
        } while (AcceptOp(opComma));
    } else if (AcceptKw(kwDROP)) {
        if (AcceptKw(kwCOLUMN)) {
            at->What = TAlterTable::Action::DropColumns;
        } else {
            // The word CONSTRAINT is optional: "DROP c" and "DROP CONSTRAINT c" both drop a
            // constraint, and a column needs the word COLUMN.
            AcceptKw(kwCONSTRAINT);
            at->What = TAlterTable::Action::DropConstraints;
        }
        if (AtKw(kwIF) && AtKw(kwEXISTS, 1)) {
            FPos += 2;
            at->IfExists = true;
        }
        do
            at->Names << ExpectName();
        while (AcceptOp(opComma));
    } else if (AcceptKw(kwALTER)) {
        ExpectKw(kwCOLUMN);
        at->What = TAlterTable::Action::AlterColumn;
        // The definition is read here and not through Column, because only a type, a collation and
        // nullability are accepted in this place.
        TColumnDef col;
        col.Pos = SourcePos();
        col.Name = ExpectName();
        col.Type = ParseTypeName();
        if (AcceptKw(kwCOLLATE))
            col.Collation = ExpectName();
        if (AcceptKw(kwNULL)) {
            col.NullSpecified = true;
        } else if (AtKw(kwNOT) && AtKw(kwNULL, 1)) {
            FPos += 2;
            col.NullSpecified = true;
            col.Nullable = false;
        }
        at->Columns.push_back(std::move(col));
    } else {
        SyntaxError();
    }
    st.AlterTable = std::move(at);
}

// Reads the object type, an optional IF EXISTS and a comma list of names; the type and IF EXISTS
// apply to the whole list.
void TParser::ParseDrop(TStatement& st)
{
    ExpectKw(kwDROP);
    auto drop = std::make_unique<TDrop>();
    if (AcceptKw(kwTABLE))
        drop->What = TDrop::Object::Table;
    else if (AcceptKw(kwVIEW))
        drop->What = TDrop::Object::View;
    else if (AcceptKw(kwINDEX))
        drop->What = TDrop::Object::Index;
    else if (AcceptKw(kwTRIGGER))
        drop->What = TDrop::Object::Trigger;
    else
        RefuseForm(QStringLiteral("DROP ") + Tokens().TextOf(Position()).toUpper());
    if (AtKw(kwIF) && AtKw(kwEXISTS, 1)) {
        FPos += 2;
        drop->IfExists = true;
    }
    do {
        drop->Names.push_back(ParseMultiPartName());
        // For indexes OnTables gets one entry per name, empty when there is no ON, so both lists
        // share their indexes: "DROP INDEX i ON t, j" gives {i, j} and {t, empty}. For other
        // objects OnTables gets no entries.
        if (drop->What == TDrop::Object::Index && AcceptKw(kwON))
            drop->OnTables.push_back(ParseMultiPartName());
        else if (drop->What == TDrop::Object::Index)
            drop->OnTables.push_back({});
    } while (AcceptOp(opComma));
    st.Drop = std::move(drop);
}

} // namespace kvx::standin
