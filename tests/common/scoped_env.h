#pragma once
// An environment variable set for the length of a scope, then put back as it
// was (unset when it was not set).
#include <QByteArray>
#include <QString>

namespace kvxtest {

class ScopedEnv {
public:
    ScopedEnv(const char* Name, const QString& Value) : FName(Name), FOld(qgetenv(Name)), FWasSet(qEnvironmentVariableIsSet(Name))
    {
        qputenv(Name, Value.toLocal8Bit());
    }
    ~ScopedEnv()
    {
        if (FWasSet)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* FName;
    QByteArray FOld;
    bool FWasSet;
};

} // namespace kvxtest
