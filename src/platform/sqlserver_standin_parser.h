#pragma once
// Tokens and statements of the T-SQL batches the system sends. A batch is a
// sequence of statements that SQL Server separates by keywords as much as by
// ";" (for example "SET ROWCOUNT 250\r\nSELECT ...\r\nSET ROWCOUNT 0", or
// "BEGIN EXEC a ... EXEC b ... END;"); the splitter finds the statement
// boundaries the way the server's parser does for the statement forms in use,
// and keeps IF ... [ELSE ...] and BEGIN ... END as nodes.
#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace kvx::standin {

enum class TTokKind { Ident, QuotedIdent, String, NString, Number, Variable, Param, Op };

struct TToken {
    TTokKind Kind = TTokKind::Op;
    QString Text;    // as written
    QString Upper;   // upper-cased text of identifiers and operators
    int Pos = 0;     // position in the source text
    int Len = 0;
    int End() const { return Pos + Len; }
    bool Is(const char* upperWord) const;   // identifier or operator equal to the word
};

// Whether string and number tokens carry their Text (Skip: only kind and place).
enum class TLiteralTexts { Keep, Skip };
// Tokens of a text; white space and comments are dropped (positions keep them).
QList<TToken> Tokenize(const QString& sql, TLiteralTexts literals = TLiteralTexts::Keep);

// The value of a string token ('it''s' -> it's, N'x' -> x).
QString StringTokenValue(const TToken& t);
// An identifier without its brackets or quotes.
QString IdentName(const TToken& t);

struct TStatement {
    enum class Kind { Simple, If, Block };
    Kind StatementKind = Kind::Simple;
    QString Text;        // Simple: the statement; If: the condition
    QString Keyword;     // first keyword, upper case (Simple)
    std::unique_ptr<TStatement> Then;   // If
    std::unique_ptr<TStatement> Else;   // If, may be empty
    std::vector<std::unique_ptr<TStatement>> Body;   // Block
};
using TStatementList = std::vector<std::unique_ptr<TStatement>>;

// Splits a batch into statements. Raises nothing: text it cannot place stays
// in the statement before it.
TStatementList SplitBatch(const QString& sql);

// Helpers for the rewrite rules: the index of the token that closes the
// bracket opened at open (-1 when unbalanced); the first token at bracket depth 0
// from "from" on whose upper text is one of the words (-1 when none).
int MatchingParen(const QList<TToken>& toks, int open);
int FindTopLevel(const QList<TToken>& toks, int from, std::initializer_list<const char*> words, int to = -1);

bool IsOp(const TToken& t, const char* op);
bool IsName(const TToken& t);   // identifier or quoted identifier
// Source text of the tokens [first, end).
QString Span(const QString& s, const QList<TToken>& toks, int first, int end);

// A replacement of [Pos, Pos + Len) of a text. Of overlapping edits the one
// later in the text wins; insertions (Len 0) at one position keep the order
// they were made in and come before a replacement there.
struct TEdit {
    int Pos;
    int Len;
    QString Text;
};
QString ApplyEdits(const QString& s, QList<TEdit> edits);

} // namespace kvx::standin
