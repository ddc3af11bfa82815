#pragma once
// The property bag of a form: named values, names compared after
// upper-casing with the user locale's rules (Turkish "i" included), the
// caller's spelling kept only for error texts.
#include "platform/exception.h"

#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

namespace kvx {

class TKvxFormData {
public:
    // A copy of the value stored under Index. Raises Exception
    // "<Index> value is not in form data list" when the name was never written.
    QVariant GetData(const QString& Index) const;
    void SetData(const QString& Index, const QVariant& Value);
    bool Contains(const QString& Index) const;
    void Clear() { FData.clear(); }
    int Count() const { return static_cast<int>(FData.size()); }
    // Names (upper-cased) with their values, in the order they were added.
    QJsonObject ToJson() const;

private:
    static QString Key(const QString& Index);
    std::vector<std::pair<QString, QVariant>> FData;
};

} // namespace kvx
