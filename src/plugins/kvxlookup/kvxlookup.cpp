// The lookup library "VujoDB.DLL" (kovara/kvx_lookup_dll.h): the pick lists,
// single and multiple choice, over a table or a SELECT statement of the
// company database, read through the framework and shown in our own window.
//
// The library offers the pick lists only. The other entry points of the
// family's library (the currency pick list, the quick view, the print list,
// the number-display settings) are left out, which the framework treats as
// "nothing to show" and "no settings".
#include "plugins/kvxlookup/lookup_query.h"
#include "plugins/kvxlookup/lookup_window.h"
#include "plugins/entry_guard.h"

#include "platform/exception.h"
#include "platform/utf16_text.h"

#include <kovara/kvx_lookup_dll.h>

#include <QApplication>
#include <QThread>

namespace {

using kvx::Exception;
using kvx::lookup::TLookupWindow;

thread_local QString tLastError;

// Runs an entry point's body; every failure becomes a status and a text for
// KvxGetLastErrorText, so that no exception leaves the library.
template <typename F>
kvx_status Guarded(F&& Body) noexcept
{
    return kvx::plugins::GuardedEntry(tLastError, "lookup library", std::forward<F>(Body));
}

void CheckArguments(const kvx_lookup_session* Session, const kvx_lookup_request* Request)
{
    if (!Session || Session->size < static_cast<int32_t>(sizeof(kvx_lookup_session)) || !Request
        || Request->size < static_cast<int32_t>(sizeof(kvx_lookup_request)))
        throw Exception(QStringLiteral("The pick list was called without its session or request"));
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application)
        throw Exception(QStringLiteral("A pick list needs the program's windows, and this run has none"));
    if (QThread::currentThread() != application->thread())
        throw Exception(QStringLiteral("A pick list is shown on the program's GUI thread only"));
}

// Reads the rows, shows the window and returns the return field's values of
// what the user chose (nothing when cancelled).
QStringList ChooseRows(kvx_data_global Context, const kvx_lookup_session* Session,
                       const kvx_lookup_request* Request, bool MultipleChoice)
{
    CheckArguments(Session, Request);
    const kvx::lookup::TLookupSelect query = kvx::lookup::LookupSelect(*Request);
    kvx::lookup::TLookupRows rows = kvx::lookup::ReadLookupRows(*Session, Context, query);
    QStringList chosen;
    for (int32_t i = 0; i < Request->value_count && Request->values; ++i)
        chosen << kvx::FromUtf16(Request->values[i]);
    QString caption = kvx::FromUtf16(Request->form_caption);
    if (caption.isEmpty())
        caption = query.TableName;
    TLookupWindow window(caption, std::move(rows), MultipleChoice, chosen, QApplication::activeWindow());
    if (window.exec() != QDialog::Accepted)
        return {};
    return window.ChosenValues();
}

kvx_status SingleChoice(kvx_data_global Context, const kvx_lookup_session* Session,
                        const kvx_lookup_request* Request, kvx_char16* Result, int32_t Capacity)
{
    return Guarded([&] {
        const QStringList chosen = ChooseRows(Context, Session, Request, false);
        return kvx::CopyToUtf16Buffer(chosen.value(0), Result, Capacity);
    });
}

} // namespace

KVX_EXPORT kvx_status RCall(kvx_data_global context, const kvx_lookup_session* session,
                            const kvx_lookup_request* request, kvx_char16* result, int32_t capacity)
{
    return SingleChoice(context, session, request, result, capacity);
}

KVX_EXPORT kvx_status RCallExtended(kvx_data_global context, const kvx_lookup_session* session,
                                    const kvx_lookup_request* request, kvx_char16* result, int32_t capacity)
{
    return SingleChoice(context, session, request, result, capacity);
}

KVX_EXPORT kvx_status SelectMultipleValueFromLookUpByValues(kvx_data_global context,
                                                            const kvx_lookup_session* session,
                                                            const kvx_lookup_request* request,
                                                            kvx_lookup_text_fn result, void* result_data)
{
    return Guarded([&] {
        if (!result)
            throw Exception(QStringLiteral("The multiple-choice pick list was called without a result callback"));
        const QString chosen = kvx::lookup::JoinChosenValues(ChooseRows(context, session, request, true));
        result(result_data, kvx::Utf16Arg(chosen));
        return KVX_S_OK;
    });
}

// This library keeps no settings per control, so the name is not needed.
KVX_EXPORT kvx_status SetRehberControlName(kvx_text)
{
    return KVX_S_OK;
}

KVX_EXPORT kvx_status KvxGetLastErrorText(kvx_char16* buffer, int32_t capacity)
{
    return kvx::CopyToUtf16Buffer(tLastError, buffer, capacity);
}
