#pragma once
// Every remaining row of a recordset, its columns joined by '|' and NULL
// written as "NULL": a compact form for comparing table contents in tests.
#include "platform/dbclient.h"

#include <QStringList>

namespace kvxtest {

inline QStringList RecordsetRows(kvx::TDBRecordset& rs)
{
    QStringList out;
    for (; !rs.Eof(); rs.MoveNext()) {
        QStringList cols;
        for (int i = 0; i < rs.FieldCount(); ++i)
            cols << (rs.IsNull(i) ? QStringLiteral("NULL") : rs.Value(i).toString());
        out << cols.join(u'|');
    }
    return out;
}

} // namespace kvxtest
