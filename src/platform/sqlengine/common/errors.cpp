#include "platform/sqlengine/common/error_catalogue.h"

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
    for (TDBError& r : records) {
        if (r.Line != 0)
            continue;
        r.Line = line;
        // Words that name the line ("Line %1: ...") were raised before it was known.
        const TCataloguedError* c = FindCataloguedError(r.NativeError);
        const qsizetype colon = r.Description.indexOf(u':');
        if (c && QLatin1StringView(c->Template).startsWith(QLatin1StringView("Line %1:")) && r.Description.startsWith(u"Line ") && colon > 0)
            r.Description = QStringLiteral("Line %1").arg(line) + r.Description.mid(colon);
    }
    const bool renamed = !records.isEmpty() && records.front().Description != e.Errors().front().Description;
    return EDBClientError(renamed ? records.front().Description : e.Message(), records);
}

int SeverityOfError(int native)
{
    const TCataloguedError* e = FindCataloguedError(native);
    return e ? e->Severity : 16;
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

EDBClientError RefusalError(const QString& form) { return CataloguedError(kUnsupportedFormError, {UnsupportedFormText(form)}); }

void RefuseForm(const QString& form) { throw RefusalError(form); }

void RaiseSyntaxError(const QString& near)
{
    RaiseCatalogued(102, {near});
}

TErrorScope ScopeOfError(int native)
{
    const TCataloguedError* e = FindCataloguedError(native);
    return e ? e->Scope : TErrorScope::Statement;
}

bool IsRefusal(int native) { return native == kUnsupportedFormError || native == 40508; }

QByteArray EncodedServerError(const char* state, int native, const QString& text)
{
    return QStringLiteral("KVX|%1|%2|%3").arg(QLatin1String(state)).arg(native).arg(text).toUtf8();
}

void RaiseIdentityNeedsColumnList(const QString& table)
{
    RaiseCatalogued(8101, {table});
}

} // namespace kvx::standin
