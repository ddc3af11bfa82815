#include "controls/str_grid_columns.h"

#include "core/basis_class.h"
#include "core/kovara_warning.h"
#include "core/message_texts.h"
#include "core/thread_contexts.h"
#include "database/internal_log.h"
#include "forms/basis_kvx_form.h"
#include "forms/form_hooks.h"
#include "platform/app_exception_hook.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>

#include <cstring>

namespace kvx {

TStrColumnBase::TStrColumnBase(IStrColumnOwner* Owner, int Index, std::int16_t DefaultWidth)
    : FOwner(Owner), FIndex(Index), FWidth(DefaultWidth), FTitle(QStringLiteral("Column%1").arg(Index))
{
}

void TStrColumnBase::SetAlignment(TAlignment v)
{
    FAlignment = v;
    if (FOwner)
        FOwner->ColumnLookChanged(*this);
}

void TStrColumnBase::SetColor(const QColor& v)
{
    FColor = v;
    if (FOwner)
        FOwner->ColumnLookChanged(*this);
}

void TStrColumnBase::SetFont(const QFont& v)
{
    FFont = v;
    if (FOwner)
        FOwner->ColumnLookChanged(*this);
}

void TStrColumnBase::SetWidth(std::int16_t v)
{
    const std::int16_t stored = FColVisible ? v : std::int16_t(-1);
    if (stored == FWidth)
        return;
    FWidth = stored;
    if (FOwner)
        FOwner->ColumnWidthChanged(*this);
}

void TStrColumnBase::SetTitle(const QString& v)
{
    const QString translated = TranslateTextRef(v, true);
    if (translated == FTitle)
        return;
    FTitle = translated;
    if (FOwner)
        FOwner->ColumnTitleChanged(*this);
}

void TStrColumnBase::SetColVisible(bool v)
{
    if (!v) {
        FColVisible = false;
        SetWidth(-1);
        return;
    }
    FColVisible = true;
    if (FWidth == -1)
        SetWidth(static_cast<std::int16_t>(FOwner ? FOwner->DefaultColWidth() : 64));
}

void TStrColumnBase::Assign(const TStrColumnBase& Source)
{
    SetTitle(Source.Title());
    FColVisible = Source.ColVisible();
    SetWidth(Source.Width());
    FEditMask = Source.EditMask();
    FAlignment = Source.Alignment();
    FFont = Source.Font();
    FColor = Source.Color();
    FColMaxWidth = Source.ColMaxWidth();
    FKDSType = Source.KDSType();
    KDSOndalikTipi = Source.KDSOndalikTipi;
    FDrawGradient = Source.DrawGradient();
    FDrawOddColor = Source.DrawOddColor();
    if (FOwner)
        FOwner->ColumnLookChanged(*this);
}

TColumnRights ReadColumnRightsRecord(WPARAM Record)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(Record);
    if (!bytes)
        throw Exception(QStringLiteral("The column-rights record is missing."));
    TColumnRights rights;
    std::memcpy(&rights.Column, bytes + 55, sizeof(rights.Column));
    rights.Enabled = bytes[59] != 0;
    rights.Visible = bytes[60] != 0;
    return rights;
}

void RaiseColumnRightsFailure(const QString& Cause)
{
    throw EKovaraWarning(QStringLiteral("Form bazı güvenlik hatası\r\n") + Cause);
}

std::unique_ptr<MessageWindow> ColumnRightsWindow(QObject* Grid, std::function<LRESULT(WPARAM Record)> Handler)
{
    return AllocateHWnd([Grid, Handler = std::move(Handler)](UINT msg, WPARAM w, LPARAM) -> LRESULT {
        if (msg != WM_KVX_COLUMN_RIGHTS)
            return 0;
        try {
            return Handler(w);
        } catch (...) {
            HandleException(std::current_exception(), Grid);
            return 1;
        }
    });
}

bool GridStyledDrawing()
{
    const QString style = FormHooks().ActiveStyleName ? FormHooks().ActiveStyleName() : QStringLiteral("Windows");
    const TBasisClass* session = CurrentBasisClass();
    return style != QLatin1String("Windows") && session && !session->RightToLeft();
}

QString GridMenuCaption(std::int32_t Number, const QString& Literal)
{
    if (!CurrentBasisClass())
        return Literal;
    try {
        return GetMessageText(Number, 255);
    } catch (const Exception&) {
        // A missing text library must not keep the grid from being built.
        return Literal;
    }
}

QAction* FindMenuActionByCaption(const QMenu& Menu, const QString& Caption)
{
    for (QAction* a : Menu.actions()) {
        if (!a->isSeparator() && a->text() == Caption)
            return a;
    }
    return nullptr;
}

void AppendMenuItemOnce(QMenu& Menu, QAction* Action)
{
    if (FindMenuActionByCaption(Menu, Action->text()))
        return;
    if (!Menu.actions().isEmpty())
        Menu.addSeparator();
    Menu.addAction(Action);
}

HWND OwningFormHandle(const QWidget* Control)
{
    for (const QWidget* w = Control; w; w = w->parentWidget()) {
        if (const auto* form = qobject_cast<const TBasisKvxForm*>(w))
            return form->Handle();
    }
    return 0;
}

bool GridCtrlKeyDown()
{
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

} // namespace kvx
