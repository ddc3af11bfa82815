#include "reporting/dashboard/dw_client_dataset.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

namespace kvx {

QString DWValueText(const QVariant& Value)
{
    if (!Value.isValid() || Value.isNull())
        return {};
    switch (Value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(Value.toDouble(), 'g', 15);
    case QMetaType::QDateTime:
        return Value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QDate:
        return Value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::Bool:
        return Value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return Value.toString();
    }
}

namespace dw_detail {

enum class TTok { End, Name, Number, Text, Op, LParen, RParen, Comma };
struct TToken {
    TTok Kind = TTok::End;
    QString Text;
};

struct TFilterNode {
    enum class TKind { And, Or, Not, Compare, Like, In } Kind = TKind::Compare;
    std::shared_ptr<TFilterNode> Left, Right;
    int Field = -1;
    QString Op;
    QVariant Literal;
    QList<QVariant> List;
};

namespace {

QList<TToken> Tokenize(const QString& s)
{
    QList<TToken> out;
    int i = 0;
    const int n = s.size();
    while (i < n) {
        const QChar c = s.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == u'\'') {
            QString text;
            ++i;
            for (;;) {
                if (i >= n)
                    throw EDWFilterError(QStringLiteral("Unterminated text in the filter: %1").arg(s));
                if (s.at(i) == u'\'') {
                    if (i + 1 < n && s.at(i + 1) == u'\'') {
                        text += u'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += s.at(i++);
            }
            out.append({TTok::Text, text});
        } else if (c.isDigit() || ((c == u'-' || c == u'.') && i + 1 < n && s.at(i + 1).isDigit())) {
            int j = i + 1;
            while (j < n && (s.at(j).isDigit() || s.at(j) == u'.' || s.at(j) == u'e' || s.at(j) == u'E'))
                ++j;
            out.append({TTok::Number, s.mid(i, j - i)});
            i = j;
        } else if (c.isLetter() || c == u'_' || c == u'[') {
            int j = i;
            if (c == u'[') {
                j = s.indexOf(u']', i);
                if (j < 0)
                    throw EDWFilterError(QStringLiteral("Unterminated field name in the filter: %1").arg(s));
                out.append({TTok::Name, s.mid(i + 1, j - i - 1)});
                i = j + 1;
                continue;
            }
            while (j < n && (s.at(j).isLetterOrNumber() || s.at(j) == u'_' || s.at(j) == u'.'))
                ++j;
            out.append({TTok::Name, s.mid(i, j - i)});
            i = j;
        } else if (c == u'(') {
            out.append({TTok::LParen, QStringLiteral("(")});
            ++i;
        } else if (c == u')') {
            out.append({TTok::RParen, QStringLiteral(")")});
            ++i;
        } else if (c == u',') {
            out.append({TTok::Comma, QStringLiteral(",")});
            ++i;
        } else if (c == u'<' || c == u'>' || c == u'=') {
            QString op(c);
            if (i + 1 < n && (s.at(i + 1) == u'=' || (c == u'<' && s.at(i + 1) == u'>')))
                op += s.at(++i);
            out.append({TTok::Op, op});
            ++i;
        } else {
            throw EDWFilterError(QStringLiteral("Unexpected '%1' in the filter: %2").arg(c).arg(s));
        }
    }
    out.append({TTok::End, {}});
    return out;
}

class TParser {
public:
    TParser(const QString& Text, const QList<TDWField>& Fields) : FText(Text), FFields(Fields), FToks(Tokenize(Text)) {}

    std::shared_ptr<TFilterNode> Parse()
    {
        auto node = Or();
        if (Peek().Kind != TTok::End)
            Fail();
        return node;
    }

private:
    const TToken& Peek() const { return FToks.at(FPos); }
    TToken Take() { return FToks.at(FPos++); }
    bool IsWord(const char* w) const
    {
        return Peek().Kind == TTok::Name && Peek().Text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }
    [[noreturn]] void Fail() const
    {
        throw EDWFilterError(QStringLiteral("The filter cannot be read near '%1': %2").arg(Peek().Text, FText));
    }
    static std::shared_ptr<TFilterNode> Join(TFilterNode::TKind k, std::shared_ptr<TFilterNode> l,
                                             std::shared_ptr<TFilterNode> r)
    {
        auto n = std::make_shared<TFilterNode>();
        n->Kind = k;
        n->Left = std::move(l);
        n->Right = std::move(r);
        return n;
    }
    std::shared_ptr<TFilterNode> Or()
    {
        auto l = And();
        while (IsWord("OR")) {
            ++FPos;
            l = Join(TFilterNode::TKind::Or, l, And());
        }
        return l;
    }
    std::shared_ptr<TFilterNode> And()
    {
        auto l = Unary();
        while (IsWord("AND")) {
            ++FPos;
            l = Join(TFilterNode::TKind::And, l, Unary());
        }
        return l;
    }
    std::shared_ptr<TFilterNode> Unary()
    {
        if (IsWord("NOT")) {
            ++FPos;
            return Join(TFilterNode::TKind::Not, Unary(), nullptr);
        }
        if (Peek().Kind == TTok::LParen) {
            ++FPos;
            auto n = Or();
            if (Take().Kind != TTok::RParen)
                Fail();
            return n;
        }
        return Condition();
    }
    QVariant Literal()
    {
        const TToken t = Take();
        if (t.Kind == TTok::Text)
            return t.Text;
        if (t.Kind == TTok::Number) {
            bool ok = false;
            const double d = t.Text.toDouble(&ok);
            if (ok)
                return d;
        }
        --FPos;
        Fail();
    }
    std::shared_ptr<TFilterNode> Condition()
    {
        if (Peek().Kind != TTok::Name)
            Fail();
        const QString name = Take().Text;
        auto n = std::make_shared<TFilterNode>();
        for (int i = 0; i < FFields.size(); ++i)
            if (FFields.at(i).Name.compare(name, Qt::CaseInsensitive) == 0)
                n->Field = i;
        if (n->Field < 0)
            throw EDWFilterError(QStringLiteral("Field '%1' not found in the filter: %2").arg(name, FText));
        bool negate = false;
        if (IsWord("NOT")) {
            ++FPos;
            negate = true;
        }
        if (IsWord("LIKE")) {
            ++FPos;
            n->Kind = TFilterNode::TKind::Like;
            n->Literal = Literal();
        } else if (IsWord("IN")) {
            ++FPos;
            n->Kind = TFilterNode::TKind::In;
            if (Take().Kind != TTok::LParen)
                Fail();
            for (;;) {
                n->List.append(Literal());
                const TToken t = Take();
                if (t.Kind == TTok::RParen)
                    break;
                if (t.Kind != TTok::Comma)
                    Fail();
            }
        } else if (!negate && Peek().Kind == TTok::Op) {
            n->Op = Take().Text;
            n->Literal = Literal();
        } else {
            Fail();
        }
        return negate ? Join(TFilterNode::TKind::Not, n, nullptr) : n;
    }

    QString FText;
    const QList<TDWField>& FFields;
    QList<TToken> FToks;
    int FPos = 0;
};

// <0, 0, >0; numbers compare as numbers when both sides read as numbers.
int CompareValues(const QVariant& Cell, const QVariant& Lit, bool CaseInsensitive)
{
    if (Lit.typeId() == QMetaType::Double) {
        bool ok = false;
        const double a = Cell.isNull() ? 0.0 : DWValueText(Cell).toDouble(&ok);
        if (ok || Cell.isNull()) {
            const double b = Lit.toDouble();
            return a < b ? -1 : (a > b ? 1 : 0);
        }
    }
    return QString::compare(DWValueText(Cell), DWValueText(Lit),
                            CaseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

bool Matches(const TFilterNode& n, const QVector<QVariant>& row, bool ci)
{
    using K = TFilterNode::TKind;
    switch (n.Kind) {
    case K::And:
        return Matches(*n.Left, row, ci) && Matches(*n.Right, row, ci);
    case K::Or:
        return Matches(*n.Left, row, ci) || Matches(*n.Right, row, ci);
    case K::Not:
        return !Matches(*n.Left, row, ci);
    case K::Like: {
        QString pattern;
        for (const QChar c : DWValueText(n.Literal))
            pattern += c == u'%' ? QStringLiteral(".*") : c == u'_' ? QStringLiteral(".") : QRegularExpression::escape(c);
        const QRegularExpression re(QRegularExpression::anchoredPattern(pattern),
                                    ci ? QRegularExpression::CaseInsensitiveOption : QRegularExpression::NoPatternOption);
        return re.match(DWValueText(row.value(n.Field))).hasMatch();
    }
    case K::In:
        for (const QVariant& v : n.List)
            if (CompareValues(row.value(n.Field), v, ci) == 0)
                return true;
        return false;
    case K::Compare: {
        const int c = CompareValues(row.value(n.Field), n.Literal, ci);
        if (n.Op == u"=")
            return c == 0;
        if (n.Op == u"<>")
            return c != 0;
        if (n.Op == u"<")
            return c < 0;
        if (n.Op == u">")
            return c > 0;
        if (n.Op == u"<=")
            return c <= 0;
        return c >= 0;
    }
    }
    return false;
}

} // namespace
} // namespace dw_detail

TDWClientDataset::TDWClientDataset() = default;
TDWClientDataset::~TDWClientDataset() = default;

void TDWClientDataset::Clear()
{
    FFields.clear();
    FRows.clear();
    FVisible.clear();
    FCurrent = 0;
    FFilter.clear();
    FFiltered = false;
    FFilterTree.reset();
}

void TDWClientDataset::SetFields(const QList<TDWField>& Fields)
{
    FFields = Fields;
    FRows.clear();
    Rebuild();
}

int TDWClientDataset::FieldIndex(const QString& Name) const
{
    for (int i = 0; i < FFields.size(); ++i)
        if (FFields.at(i).Name.compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString TDWClientDataset::FieldCaption(const QString& Name) const
{
    const int index = FieldIndex(Name);
    return index < 0 ? Name : FFields.at(index).Shown();
}

void TDWClientDataset::AppendRow(QVector<QVariant> Values)
{
    Values.resize(FFields.size());
    FRows.append(std::move(Values));
    if (!FFilterTree || dw_detail::Matches(*FFilterTree, FRows.last(), FCaseInsensitive))
        FVisible.append(static_cast<int>(FRows.size()) - 1);
}

void TDWClientDataset::SetFilter(const QString& Text)
{
    FFilter = Text;
    if (FFiltered)
        SetFiltered(true);
}

void TDWClientDataset::SetFiltered(bool On)
{
    FFilterTree.reset();
    FFiltered = false;
    if (On && !FFilter.trimmed().isEmpty())
        FFilterTree = dw_detail::TParser(FFilter, FFields).Parse();
    FFiltered = On;
    Rebuild();
}

void TDWClientDataset::SetFilterCaseInsensitive(bool On)
{
    FCaseInsensitive = On;
    Rebuild();
}

void TDWClientDataset::Rebuild()
{
    FVisible.clear();
    for (int i = 0; i < FRows.size(); ++i)
        if (!FFilterTree || dw_detail::Matches(*FFilterTree, FRows.at(i), FCaseInsensitive))
            FVisible.append(i);
    FCurrent = 0;
}

int TDWClientDataset::CheckedIndex(const QString& FieldName) const
{
    const int i = FieldIndex(FieldName);
    if (i < 0)
        throw EDWFieldError(QStringLiteral("Field '%1' not found").arg(FieldName));
    return i;
}

QVariant TDWClientDataset::Value(int FieldIndex) const
{
    if (Eof() || FieldIndex < 0 || FieldIndex >= FFields.size())
        return {};
    return FRows.at(FVisible.at(FCurrent)).at(FieldIndex);
}

QVariant TDWClientDataset::Value(const QString& FieldName) const { return Value(CheckedIndex(FieldName)); }
QString TDWClientDataset::AsString(const QString& FieldName) const { return DWValueText(Value(FieldName)); }
QString TDWClientDataset::AsString(int FieldIndex) const { return DWValueText(Value(FieldIndex)); }

double TDWClientDataset::AsFloat(const QString& FieldName) const
{
    const QVariant v = Value(FieldName);
    if (v.isNull() || !v.isValid())
        return 0.0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        throw EDWFieldError(QStringLiteral("'%1' of field '%2' is not a number").arg(v.toString(), FieldName));
    return d;
}

TFieldType TDWClientDataset::FieldType(const QString& FieldName) const
{
    return FFields.at(CheckedIndex(FieldName)).DataType;
}

} // namespace kvx
