#pragma once
// Every remaining row of a recordset, its columns joined by '|', NULL
// written as "NULL" and decimals as plain numbers (PlainFieldText): a compact
// form for comparing table contents in tests.
#include "platform/dbclient.h"

#include <QStringList>

namespace kvxtest {

inline QStringList RecordsetRows(kvx::TDBRecordset& rs)
{
    QStringList out;
    for (; !rs.Eof(); rs.MoveNext()) {
        QStringList cols;
        for (int i = 0; i < rs.FieldCount(); ++i)
            cols << (rs.IsNull(i) ? QStringLiteral("NULL") : kvx::PlainFieldText(rs.Value(i), rs.FieldDef(i).DataType));
        out << cols.join(u'|');
    }
    return out;
}

} // namespace kvxtest
