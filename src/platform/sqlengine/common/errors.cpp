#include "platform/sqlengine/common/errors.h"

#include "platform/dbclient.h"

#include <algorithm>

namespace kvx::standin {

QString UnsupportedFormText(const QString& form)
{
    return QStringLiteral("Keyword or statement option '%1' is not supported by the embedded database.").arg(form);
}

int LineAt(QStringView batch, qsizetype pos)
{
    return 1 + static_cast<int>(batch.left(std::clamp<qsizetype>(pos, 0, batch.size())).count(u'\n'));
}

EDBClientError WithLine(const EDBClientError& e, int line)
{
    TDBErrors records = e.Errors();
    for (TDBError& r : records)
        if (r.Line == 0)
            r.Line = line;
    return EDBClientError(e.Message(), records);
}

int SeverityOfError(int native)
{
    switch (native) {
    case 3701: case 4060: return 11;
    case 1205: return 13;
    case 2601: case 2627: return 14;
    case 102: case 105: case 111: case 113: case 134: case 135: case 136: case 137: case 142: case 156: case 170: case 1034: case 1049:
    case 1087: case 10738: return 15;
    case 1105: return 17;
    case 823: case 824: return 24;
    default: return 16;
    }
}

EDBClientError ServerError(int native, const QString& state, const QString& text, int severity, int errorState)
{
    return EDBClientError(TDBErrors{TDBError{text, SqlServerErrorSource, state, native, severity > 0 ? severity : SeverityOfError(native),
                                             errorState}});
}

void RaiseServerError(int native, const char* state, const QString& text)
{
    throw ServerError(native, QString::fromLatin1(state), text);
}

void RefuseForm(const QString& form) { RaiseServerError(kUnsupportedFormError, "42000", UnsupportedFormText(form)); }

void RaiseSyntaxError(const QString& near)
{
    RaiseServerError(102, "42000", QStringLiteral("Incorrect syntax near '%1'.").arg(near));
}

TErrorScope ScopeOfError(int native)
{
    switch (native) {
    case 245:    // conversion failed (varchar to int ...)
    case 241:    // conversion failed (date and/or time)
    case 242:    // out-of-range datetime value
    case 8114:   // error converting data type
    case 8169:   // conversion failed (uniqueidentifier)
    case 3609:   // the transaction ended in the trigger
    case 266:    // transaction count mismatch
    case 1205:   // chosen as the deadlock victim
    case 8106:   // SET IDENTITY_INSERT on a table without an identity
        return TErrorScope::BatchAndTransaction;
    case 102: case 105: case 113: case 111: case 137: case 156: case 170: case 174: case 195: case 207: case 208:
    case 209: case 4104: case 8120: case 1033: case 145: case 205: case 134: case 178: case 1087: case 4403: case 4405:
    case 4406: case 4506: case 16915: case 4127: case 8133: case 206: case 1002:
    case 330: case 331: case 332: case 333: case 334:
    case 130: case 135: case 136: case 142: case 144: case 164: case 169: case 408: case 1008: case 1034: case 1049: case 2747:
    case 4108: case 4109: case 8116: case 8156: case 9809: case 10738:
    case 8117: case 4151: case 240: case 306: case 421: case 252: case 253: case 460: case 461: case 462: case 465: case 467: case 8111:
    case kUnsupportedFormError:
    case 40508:
        return TErrorScope::Batch;
    default:
        return TErrorScope::Statement;
    }
}

bool IsRefusal(int native) { return native == kUnsupportedFormError || native == 40508; }

QByteArray EncodedServerError(const char* state, int native, const QString& text)
{
    return QStringLiteral("KVX|%1|%2|%3").arg(QLatin1String(state)).arg(native).arg(text).toUtf8();
}

void RaiseIdentityNeedsColumnList(const QString& table)
{
    RaiseServerError(8101, "23000", QStringLiteral("An explicit value for the identity column in table '%1' can only be specified "
                                                   "when a column list is used and IDENTITY_INSERT is ON.").arg(table));
}

} // namespace kvx::standin
