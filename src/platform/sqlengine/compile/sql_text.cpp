#include "platform/sqlengine/compile/sql_text.h"

#include "platform/sqlengine/common/errors.h"

namespace kvx::standin {

TSqlText TSqlText::Mark(int slot)
{
    TSqlText t(u'?');
    t.FSlots.push_back(slot);
    return t;
}

const QString& TSqlText::InlineText() const
{
    // Definitions compile with their values inline (TCompiler::FInline),
    // where a variable, parameter or session value is refused; a mark here is
    // the compiler's own fault, refused rather than written as a bare "?".
    if (!FSlots.empty())
        RefuseForm(QStringLiteral("a bound value inside text the compiler writes without values"));
    return FText;
}

void TSqlText::Clear()
{
    FText.clear();
    FSlots.clear();
}

TSqlText& TSqlText::operator+=(const TSqlText& o)
{
    FText += o.FText;
    FSlots.insert(FSlots.end(), o.FSlots.begin(), o.FSlots.end());
    return *this;
}

TSqlList& TSqlList::operator+=(const TSqlList& o)
{
    FItems.insert(FItems.end(), o.FItems.begin(), o.FItems.end());
    return *this;
}

TSqlList TSqlList::Mid(qsizetype from, qsizetype n) const
{
    TSqlList part;
    const qsizetype end = std::min(Size(), from + n);
    for (qsizetype i = from; i < end; ++i)
        part.FItems.push_back(FItems[static_cast<size_t>(i)]);
    return part;
}

TSqlText TSqlList::Join(const TSqlText& separator) const
{
    TSqlText joined;
    qsizetype length = 0;
    for (const TSqlText& item : FItems)
        length += item.Text().size() + separator.Text().size();
    joined.FText.reserve(length);
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (i > 0)
            joined += separator;
        joined += FItems[i];
    }
    return joined;
}

TSqlText SqlCall(const char* name, const TSqlList& args)
{
    return QLatin1String(name) + (u'(' + args.Join(", ")) + u')';
}

TSqlText FormatSql(const char* pattern, std::initializer_list<TSqlText> args)
{
    TSqlText out;
    const char* from = pattern;
    for (const char* c = pattern; *c; ++c) {
        if (c[0] != '%' || c[1] < '1' || c[1] > '9')
            continue;
        const size_t n = static_cast<size_t>(c[1] - '1');
        Q_ASSERT(n < args.size());
        out += QLatin1String(from, c);
        out += args.begin()[n];
        from = ++c + 1;
    }
    out += QLatin1String(from);
    return out;
}

} // namespace kvx::standin
