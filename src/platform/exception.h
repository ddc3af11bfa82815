#pragma once
// The one base of every failure the system raises. A failure carries a message,
// a help context and the name of its class, because callers (message boxes, the
// exception log, automation status codes) show or store all three.
#include <QString>
#include <exception>
#include <string>

namespace kvx {

class Exception : public std::exception {
public:
    explicit Exception(QString message, int helpContext = 0)
        : FMessage(std::move(message)), FHelpContext(helpContext), FWhat(FMessage.toStdString()) {}
    ~Exception() override = default;

    const QString& Message() const noexcept { return FMessage; }
    void SetMessage(const QString& m) { FMessage = m; FWhat = m.toStdString(); }
    int HelpContext() const noexcept { return FHelpContext; }
    void SetHelpContext(int h) noexcept { FHelpContext = h; }
    virtual QString ClassName() const { return QStringLiteral("Exception"); }
    const char* what() const noexcept override { return FWhat.c_str(); }

    // Re-raises the dynamic type; used where an exception is caught as the base
    // and must continue unchanged (after a finally-style clean-up, across a thread).
    [[noreturn]] virtual void Raise() const { throw *this; }
    virtual Exception* Clone() const { return new Exception(*this); }

private:
    QString FMessage;
    int FHelpContext;
    std::string FWhat;
};

// The message of a caught exception: a kvx::Exception's own message, else the
// standard exception's text.
inline QString ExceptionMessage(const std::exception& e)
{
    if (const auto* k = dynamic_cast<const Exception*>(&e))
        return k->Message();
    return QString::fromLocal8Bit(e.what());
}

// The same for an exception in flight of any kind ("Unknown exception" for one
// that is not a std::exception).
inline QString ExceptionMessage(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return ExceptionMessage(e);
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}

} // namespace kvx

// Declares an exception class with the given name and base; the class name is
// the one callers show ("EKovaraWarning" ...).
#define KVX_DECLARE_EXCEPTION(Name, Base)                                            \
    class Name : public Base {                                                       \
        using KvxInheritedBase = Base;                                               \
    public:                                                                          \
        using KvxInheritedBase::KvxInheritedBase;                                    \
        QString ClassName() const override { return QStringLiteral(#Name); }         \
        [[noreturn]] void Raise() const override { throw *this; }                    \
        ::kvx::Exception* Clone() const override { return new Name(*this); }         \
    };
