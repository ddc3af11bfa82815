#include "reporting/datamodule/bas_gfrm_dm_detail.h"

#include "controls/form_navigator.h"
#include "core/basis_class.h"
#include "core/thread_contexts.h"
#include "database/xquery.h"
#include "forms/basis_kvx_form.h"
#include "services/integration_voucher.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>

namespace kvx::datamodule_detail {

HWND HostHandle()
{
    TBasisClass* session = CurrentBasisClass();
    return session ? static_cast<HWND>(session->MainFormHandle()) : 0;
}

bool IsEditing(const TXKvxSet& q)
{
    return q.State() == TDataSetState::dsEdit || q.State() == TDataSetState::dsInsert;
}

bool IsBrowse(const TXKvxSet& q) { return q.RecStatus() == TDataSetState::dsBrowse; }

QString MappingKey(std::int32_t Module, std::int32_t Program)
{
    return QString::number(Module) + QStringLiteral("#$#") + QString::number(Program);
}

bool SessionKey(QString& Key)
{
    TBasisClass* session = CurrentBasisClass();
    if (!session || session->Kovara_Modul() < 0 || session->Kovara_Program() < 0)
        return false;
    Key = MappingKey(session->Kovara_Modul(), session->Kovara_Program());
    return true;
}

// A field of the query by its name, else by table name and name, else by the
// supplementary table name and name.
TXField* AuditField(const TXQuery& Q, const QString& Name)
{
    if (TXField* f = Q.FindField(Name))
        return f;
    if (TXField* f = Q.FindField(Q.TableName() + u'.' + Name))
        return f;
    return Q.FindField(Q.SuppTableName() + u'.' + Name);
}

bool AnyNonEmpty(const QStringList& Values)
{
    return std::any_of(Values.begin(), Values.end(), [](const QString& v) { return !v.isEmpty(); });
}

// The form that contains Obj: itself, or the base form among its ancestors.
TBasisKvxForm* ContainingForm(QObject* Obj)
{
    for (QObject* o = Obj; o; o = o->parent()) {
        if (auto* f = qobject_cast<TBasisKvxForm*>(o))
            return f;
    }
    return nullptr;
}

// The navigator frame of a form (the form holds the panel around it).
TKovaraFormNavigator* NavigatorOf(TBasisKvxForm* Form)
{
    QWidget* panel = Form->FormNavigator();
    if (!panel)
        return nullptr;
    if (auto* nav = qobject_cast<TKovaraFormNavigator*>(panel))
        return nav;
    return panel->findChild<TKovaraFormNavigator*>();
}

bool VoucherLocked(TBasisKvxForm* Form)
{
    return Form && SupportsIntegrationInterface(Form) && IsIntegratedVoucherLocked(Form);
}

QWidget* ActiveControl(const QWidget* Form)
{
    QWidget* w = QApplication::focusWidget();
    if (w && w->window() == Form)
        return w;
    return Form ? Form->focusWidget() : nullptr;
}

void PressKey(QWidget* Target, QEvent::Type Type, int Key, Qt::KeyboardModifiers Mods)
{
    if (!Target)
        return;
    QKeyEvent e(Type, Key, Mods);
    QCoreApplication::sendEvent(Target, &e);
}

} // namespace kvx::datamodule_detail
