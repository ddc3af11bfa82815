// Inserts of literal rows, the form in which the system loads its work
// tables (up to a thousand rows a statement):
//     INSERT [INTO] T [(c1, c2 ...)] VALUES ('a', 1, NULL), ('b', -2, 'x') ...
//     INSERT [INTO] T [(c1, c2 ...)] SELECT 'a', 1, NULL UNION ALL SELECT 'b', 2, 'x' ...
// are read straight from the tokens: no expression is built for the values,
// which the executor binds row by row to one prepared INSERT.
#include "platform/sqlengine/parse/parser.h"

namespace kvx::standin {

namespace {

bool StartsStatement(TKw kw)
{
    switch (kw) {
    case kwEND: case kwELSE: case kwINSERT: case kwUPDATE: case kwDELETE: case kwSELECT: case kwIF: case kwWHILE:
    case kwBEGIN: case kwEXEC: case kwEXECUTE: case kwSET: case kwDECLARE: case kwCOMMIT: case kwROLLBACK: case kwPRINT:
    case kwRETURN: case kwCREATE: case kwDROP: case kwTRUNCATE: case kwWITH: case kwSAVE: case kwALTER:
        return true;
    default:
        return false;
    }
}

struct TRowScanner {
    const TTokenList& T;
    int Pos;
    int End;

    const TToken& At(int k = 0) const { return T[Pos + k]; }
    bool Op(TOp op) const { return Pos < End && At().Kind == TTok::Op && At().Op == op; }
    bool Kw(TKw kw) const { return Pos < End && At().Kind == TTok::Ident && At().Kw == kw; }
    bool Name() const { return Pos < End && (At().Kind == TTok::Quoted || (At().Kind == TTok::Ident && !IsReservedKeyword(At().Kw))); }

    bool Value(TLiteralRows& rows)
    {
        TLiteralRows::TValueToken v;
        if (Kw(kwNULL)) {
            ++Pos;
            rows.Values.push_back(v);
            return true;
        }
        if (Op(opMinus)) {
            v.Negative = true;
            ++Pos;
        }
        if (Pos >= End)
            return false;
        const TTok k = At().Kind;
        const bool ok = v.Negative ? (k == TTok::Integer || k == TTok::Decimal)
                                   : (k == TTok::String || k == TTok::NString || k == TTok::Integer || k == TTok::Decimal);
        if (!ok)
            return false;
        v.Token = Pos++;
        rows.Values.push_back(v);
        return true;
    }

    // value, value ... ; the count of values read, or -1.
    int ValueList(TLiteralRows& rows)
    {
        int n = 0;
        do {
            if (!Value(rows))
                return -1;
            ++n;
        } while (Op(opComma) && ++Pos);
        return n;
    }

    bool Row(TLiteralRows& rows)
    {
        const int n = ValueList(rows);
        if (n < 0 || (rows.Width > 0 && n != rows.Width))
            return false;
        rows.Width = n;
        return true;
    }

    bool Target(TLiteralRows& rows)
    {
        if (!Name())
            return false;
        rows.Target << T.NameOf(T[Pos++]);
        while (Op(opDot)) {
            ++Pos;
            if (Op(opDot)) {
                rows.Target << QString();
                continue;
            }
            if (!Name())
                return false;
            rows.Target << T.NameOf(T[Pos++]);
        }
        if (rows.Target.size() > 3 || rows.Target.last().isEmpty())
            return false;
        if (!Op(opLParen))
            return true;
        ++Pos;
        do {
            if (!Name())
                return false;
            rows.Columns << T.NameOf(T[Pos++]);
        } while (Op(opComma) && ++Pos);
        if (!Op(opRParen))
            return false;
        ++Pos;
        return true;
    }

    bool Rows(TLiteralRows& rows)
    {
        if (Kw(kwVALUES)) {
            ++Pos;
            int count = 0;
            do {
                if (!Op(opLParen))
                    return false;
                ++Pos;
                if (!Row(rows) || !Op(opRParen))
                    return false;
                ++Pos;
                ++count;
            } while (Op(opComma) && ++Pos);
            if (count > kMaxInsertValuesRows)
                RaiseTooManyInsertRows();
            return true;
        }
        if (!Kw(kwSELECT))
            return false;
        ++Pos;
        if (!Row(rows))
            return false;
        while (Kw(kwUNION) && Pos + 2 < End && T[Pos + 1].Kw == kwALL && T[Pos + 2].Kw == kwSELECT) {
            Pos += 3;
            if (!Row(rows))
                return false;
        }
        return true;
    }
};

} // namespace

bool TParser::ScanLiteralRows(TStatement& st)
{
    TRowScanner s{FToks, FPos, FEnd};
    if (!s.Kw(kwINSERT))
        return false;
    ++s.Pos;
    if (s.Kw(kwINTO))
        ++s.Pos;
    auto rows = std::make_unique<TLiteralRows>();
    if (!s.Target(*rows) || !s.Rows(*rows))
        return false;
    // The statement ends here: the end, ";" or the next statement.
    if (!(s.Pos >= FEnd || s.Op(opSemicolon) || (FToks[s.Pos].Kind == TTok::Ident && StartsStatement(FToks[s.Pos].Kw))))
        return false;
    FPos = s.Pos;
    st.Kind = TStmtKind::LiteralRows;
    st.Rows = std::move(rows);
    return true;
}

} // namespace kvx::standin
