#include "platform/sqlengine/common/error_catalogue.h"

#include "platform/dbclient.h"

namespace kvx::standin {

QString FillErrorTemplate(QStringView templ, std::initializer_list<TErrorArg> args)
{
    QString text;
    text.reserve(templ.size());
    for (qsizetype i = 0; i < templ.size(); ++i) {
        const QChar c = templ[i];
        if (c == u'%' && i + 1 < templ.size() && templ[i + 1] >= u'1' && templ[i + 1] <= u'9') {
            const auto index = static_cast<size_t>(templ[i + 1].unicode() - u'1');
            if (index < args.size()) {
                text += std::data(args)[index].Text();
                ++i;
                continue;
            }
        }
        text += c;
    }
    return text;
}

EDBClientError CataloguedError(TErrorNumber number, std::initializer_list<TErrorArg> args)
{
    const TCataloguedError& e = *FindCataloguedError(number.Value());
    return ServerError(e.Number, QString::fromLatin1(e.State), FillErrorTemplate(QString::fromUtf8(e.Template), args), e.Severity,
                       StateOfCataloguedError(e.Number));
}

void RaiseCatalogued(TErrorNumber number, std::initializer_list<TErrorArg> args) { throw CataloguedError(number, args); }

EDBClientError CataloguedError(TErrorWording wording, std::initializer_list<TErrorArg> args)
{
    const TCataloguedWording& w = kErrorWordings[static_cast<size_t>(wording)];
    const TCataloguedError& e = *FindCataloguedError(w.Number);
    return ServerError(e.Number, QString::fromLatin1(e.State), FillErrorTemplate(QString::fromUtf8(w.Template), args), e.Severity,
                       StateOfCataloguedError(e.Number));
}

void RaiseCatalogued(TErrorWording wording, std::initializer_list<TErrorArg> args) { throw CataloguedError(wording, args); }

void RaiseCataloguedWithText(TErrorNumber number, const QString& text)
{
    const TCataloguedError& e = *FindCataloguedError(number.Value());
    throw ServerError(e.Number, QString::fromLatin1(e.State), text, e.Severity, StateOfCataloguedError(e.Number));
}

} // namespace kvx::standin
