#pragma once
// The engine's message table, as the server's sys.messages: every error
// number the engine raises, with its SQL state, severity, how far it reaches
// (TErrorScope) and its words. A raise names the number and the arguments;
// the rest comes from here, so that one number always says the same thing.
#include "platform/sqlengine/common/errors.h"

#include <QString>

#include <concepts>
#include <cstddef>
#include <iterator>
#include <initializer_list>

namespace kvx::standin {

struct TCataloguedError {
    int Number;
    const char* State;
    int Severity;
    TErrorScope Scope;
    // The words; %1 .. %9 stand for the raise's arguments in their order.
    const char* Template;
};

inline constexpr TCataloguedError kErrorCatalogue[] = {
#define KVX_ERROR(number, state, severity, scope, text) {number, state, severity, TErrorScope::scope, text},
#define KVX_WORDING(number, name, text)
#define KVX_STATE(number, state)
#include "platform/sqlengine/common/error_catalogue.inc"
#undef KVX_STATE
#undef KVX_WORDING
#undef KVX_ERROR
};

// A second wording of a catalogued number, where the engine knows less (or
// more) than the number's own template says: the state, severity and scope
// stay the number's, only the words differ. Each wording has a name, so
// that a raise names which words it means.
enum class TErrorWording {
#define KVX_ERROR(number, state, severity, scope, text)
#define KVX_WORDING(number, name, text) name,
#define KVX_STATE(number, state)
#include "platform/sqlengine/common/error_catalogue.inc"
#undef KVX_STATE
#undef KVX_WORDING
#undef KVX_ERROR
};

struct TCataloguedWording {
    int Number;
    const char* Template;
};

inline constexpr TCataloguedWording kErrorWordings[] = {
#define KVX_ERROR(number, state, severity, scope, text)
#define KVX_WORDING(number, name, text) {number, text},
#define KVX_STATE(number, state)
#include "platform/sqlengine/common/error_catalogue.inc"
#undef KVX_STATE
#undef KVX_WORDING
#undef KVX_ERROR
};

constexpr const TCataloguedError* FindCataloguedError(int number)
{
    for (const TCataloguedError& e : kErrorCatalogue)
        if (e.Number == number)
            return &e;
    return nullptr;
}

// Asked at compile time by number and index alone: with the undefined
// behaviour sanitizer a pointer into the table compared with null is no
// constant expression.
constexpr bool IsCataloguedError(int number)
{
    for (std::size_t i = 0; i < std::size(kErrorCatalogue); ++i)
        if (kErrorCatalogue[i].Number == number)
            return true;
    return false;
}

// The state the server gives a number's error where it is not 1 (ERROR_STATE()).
struct TCataloguedState {
    int Number;
    int State;
};

inline constexpr TCataloguedState kErrorStates[] = {
#define KVX_ERROR(number, state, severity, scope, text)
#define KVX_WORDING(number, name, text)
#define KVX_STATE(number, state) {number, state},
#include "platform/sqlengine/common/error_catalogue.inc"
#undef KVX_STATE
#undef KVX_WORDING
#undef KVX_ERROR
};

constexpr int StateOfCataloguedError(int number)
{
    for (const TCataloguedState& s : kErrorStates)
        if (s.Number == number)
            return s.State;
    return 1;
}

constexpr bool WordingsAndStatesAreCatalogued()
{
    for (const TCataloguedWording& w : kErrorWordings)
        if (!IsCataloguedError(w.Number))
            return false;
    for (const TCataloguedState& s : kErrorStates)
        if (!IsCataloguedError(s.Number))
            return false;
    return true;
}
static_assert(WordingsAndStatesAreCatalogued(), "a wording's or a state's number is not in the error catalogue");

// An error number the catalogue holds: a number it lacks does not compile.
class TErrorNumber {
public:
    consteval TErrorNumber(int number)
        : FNumber(number)
    {
        if (!IsCataloguedError(number))
            throw "the error number is not in the error catalogue";
    }
    constexpr int Value() const { return FNumber; }

private:
    int FNumber;
};

// One argument of a raise, as its template shows it.
class TErrorArg {
public:
    TErrorArg(const QString& text)
        : FText(text)
    {}
    TErrorArg(QStringView text)
        : FText(text.toString())
    {}
    TErrorArg(QLatin1StringView text)
        : FText(text)
    {}
    TErrorArg(const char* text)
        : FText(QString::fromUtf8(text))
    {}
    TErrorArg(QChar c)
        : FText(c)
    {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t> &&
                 !std::same_as<T, wchar_t>)
    TErrorArg(T n)
        : FText(QString::number(n))
    {}
    template <std::floating_point T>
    TErrorArg(T d)
        : FText(QStringLiteral("%1").arg(d))
    {}
    const QString& Text() const { return FText; }

private:
    QString FText;
};

// The template with %1 .. %9 replaced by the arguments in one pass (an
// argument's own "%1" stays as written).
QString FillErrorTemplate(QStringView templ, std::initializer_list<TErrorArg> args);

// The error of this number with its arguments, and raising it.
EDBClientError CataloguedError(TErrorNumber number, std::initializer_list<TErrorArg> args = {});
[[noreturn]] void RaiseCatalogued(TErrorNumber number, std::initializer_list<TErrorArg> args = {});
// The error in a second wording of its number.
EDBClientError CataloguedError(TErrorWording wording, std::initializer_list<TErrorArg> args = {});
[[noreturn]] void RaiseCatalogued(TErrorWording wording, std::initializer_list<TErrorArg> args = {});
// The same with words the engine gives in place of the template's. Kept for
// callers not yet moved onto a named wording.
[[noreturn]] void RaiseCataloguedWithText(TErrorNumber number, const QString& text);

} // namespace kvx::standin
