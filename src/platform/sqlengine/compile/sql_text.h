#pragma once
// SQL text the compiler writes for SQLite, with the bound values it holds in
// the order they stand in it.
//
// A bound value is written as a plain "?", which SQLite numbers by its
// place: a "?NNN" costs SQLite a search of the marks before it, so a
// statement of many values would prepare in quadratic time. The place of each
// mark is kept as fragments are joined (a fragment written twice holds its
// marks twice, one left out holds none), so the finished text is never read
// back to find them.
#include <QString>

#include <initializer_list>
#include <vector>

namespace kvx::standin {

class TCompiler;

class TSqlText {
public:
    TSqlText() = default;
    // Text without marks: keywords, names, numbers, quoted texts.
    TSqlText(const QString& text) : FText(text) {}
    TSqlText(QString&& text) : FText(std::move(text)) {}
    TSqlText(QLatin1String text) : FText(text) {}
    TSqlText(const char* text) : FText(QLatin1String(text)) {}
    TSqlText(char16_t c) : FText(QChar(c)) {}

    // The mark of the compiler's bound value number slot.
    static TSqlText Mark(int slot);

    // The compiler's bound values, one for each mark in the order they stand.
    const std::vector<int>& Slots() const { return FSlots; }
    // The text of a fragment without marks: a definition kept by the
    // database (a view, a default, a check), its values written inline, or
    // text the compiler goes on to handle as text. A fragment with marks is
    // refused here, so no mark is ever lost on the way to a QString.
    const QString& InlineText() const;
    bool IsEmpty() const { return FText.isEmpty(); }
    void Clear();

    TSqlText& operator+=(const TSqlText& o);
    friend TSqlText operator+(TSqlText a, const TSqlText& b)
    {
        a += b;
        return a;
    }

private:
    friend class TSqlList;
    friend class TCompiler;   // writes the text of a statement with its marks (PartOf, OutputInto)
    const QString& Text() const { return FText; }
    QString FText;
    std::vector<int> FSlots;
};

// Fragments of SQL joined in one go (select items, arguments, terms).
class TSqlList {
public:
    TSqlList() = default;
    TSqlList(std::initializer_list<TSqlText> items) : FItems(items) {}

    TSqlList& operator<<(TSqlText item)
    {
        FItems.push_back(std::move(item));
        return *this;
    }
    TSqlList& operator+=(const TSqlList& o);
    void Prepend(TSqlText item) { FItems.insert(FItems.begin(), std::move(item)); }
    void Clear() { FItems.clear(); }
    qsizetype Size() const { return static_cast<qsizetype>(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    TSqlText& operator[](qsizetype i) { return FItems[static_cast<size_t>(i)]; }
    const TSqlText& operator[](qsizetype i) const { return FItems[static_cast<size_t>(i)]; }
    const TSqlText& First() const { return FItems.front(); }
    // Up to n items from the item at from.
    TSqlList Mid(qsizetype from, qsizetype n) const;
    TSqlText Join(const TSqlText& separator) const;

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<TSqlText> FItems;
};

// "NAME(a, b ...)": a call, its arguments as they are.
TSqlText SqlCall(const char* name, const TSqlList& args);
// The pattern, a text of the compiler's own, with %1 ... %9 standing for the
// arguments (each may stand more than once); only the pattern is read.
TSqlText FormatSql(const char* pattern, std::initializer_list<TSqlText> args);

} // namespace kvx::standin
