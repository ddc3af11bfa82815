#pragma once
// What a data import relies on when it fills a screen's controls: a control
// that refuses a value stops the import, naming the control.
#include "forms/basis_kvx_form.h"

#include <QString>

class QObject;

namespace kvx {

// After a value was written into Target during an import (the form's
// ImportDataFlag): when the target kept the focus, it refused the value.
// Its PropName property is emptied, a data-aware target's dataset cancels,
// an edit gives the focus to the form's first control (without running its
// exit handler), and the import stops with EDataImportException. Nothing
// outside an import or when the focus moved on.
void CheckActiveControl(TBasisKvxForm& Form, QObject* Target, const QString& PropName);

} // namespace kvx
