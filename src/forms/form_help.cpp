#include "forms/form_help.h"

#include "core/basis_class.h"
#include "core/thread_contexts.h"
#include "core/ui_dll_calls.h"
#include "forms/basis_kvx_form.h"

#include <QApplication>

namespace kvx {

void ShowFormHelp(const kvx_help_info& HelpInfo)
{
    TBasisClass* session = CurrentBasisClass();
    if (!session)
        return;
    QWidget* form = QApplication::activeWindow();
    std::int32_t module = -1;
    std::int32_t program = -1;
    if (auto* basisForm = qobject_cast<TBasisKvxForm*>(form)) {
        if (session->KovaraPrg() == TKovaraProgram::kpVELQOR) {
            module = basisForm->FormData()->GetData(QStringLiteral("VELQORMdlNo")).toInt();
            program = basisForm->FormData()->GetData(QStringLiteral("VELQORPrgNo")).toInt();
        } else {
            module = basisForm->KvxMdlNo();
            program = basisForm->KvxPrgNo();
        }
    }
    // The library's failures already carry its name (DLLName=...).
    ProxyShowKovaraHelp(HelpInfo, form, module, program);
}

} // namespace kvx
