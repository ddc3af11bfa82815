// The base form's messages, keys, form menu, deferred calls and focus
// highlighting.
#include "forms/basis_kvx_form.h"

#include "core/basis_class.h"
#include "core/command_switches.h"
#include "core/host_files.h"
#include "core/lookup_dll_calls.h"
#include "core/message_texts.h"
#include "core/module_table.h"
#include "core/routine_helpers.h"
#include "core/sql_dialect.h"
#include "core/thread_contexts.h"
#include "core/ui_dll_calls.h"
#include "core/user_rights.h"
#include "forms/form_components.h"
#include "forms/form_help.h"
#include "platform/gui_hooks.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

namespace kvx {

namespace {

// One value serves every form of the process. While it is empty, BuildFormMenu leaves out the unit
// name command.
QString DiagnosticsCustomerIdSetting;

// Without a session no product line matches, so a caller may pass a null session and gets false.
bool LineOf(const TBasisClass* session, std::initializer_list<TKovaraProgram> lines)
{
    if (!session)
        return false;
    for (TKovaraProgram p : lines) {
        if (session->KovaraPrg() == p)
            return true;
    }
    return false;
}

QWidget* ActiveControlOf(const QWidget* form)
{
    // The application's focus widget may belong to another window. In that case the control this
    // form last remembered is used, which can be null, so callers test the result.
    QWidget* w = QApplication::focusWidget();
    if (w && w->window() == form)
        return w;
    return form->focusWidget();
}

bool IsDigitKey(int key) { return key >= Qt::Key_0 && key <= Qt::Key_9; }

bool IsMemo(const QWidget* w) { return qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w); }

// A radio button inside a group box is one button of a radio group.
bool IsGroupButton(const QWidget* w)
{
    return qobject_cast<const QRadioButton*>(w) && qobject_cast<const QGroupBox*>(w->parentWidget());
}

bool TakesFocusColour(const QWidget* w) { return qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w); }

QColor TextColour(const QWidget* w) { return w->palette().color(QPalette::WindowText); }

void SetTextColour(QWidget* w, const QColor& c)
{
    // Both roles are set because a style may draw the caption of a check box or radio button with
    // either one. TextColour reads back only WindowText.
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::ButtonText, c);
    w->setPalette(p);
}

} // namespace

// ---- Messages ---------------------------------------------------------------------------------

LRESULT TBasisKvxForm::WndProc(UINT Msg, WPARAM wParam, LPARAM lParam)
{
    switch (Msg) {
    case WM_KVX_FOCUS_CONTROL: {
        // FocusChanged tests this flag before it calls OnChangedFocus, so a focus move asked for
        // by message still changes the highlight but does not fire the event.
        FFocusOK = false;
        // Only a control of this form is taken from the message.
        for (QWidget* w : findChildren<QWidget*>()) {
            // The message was posted, so the control may have been deleted since. Its address is
            // only compared with living children and never dereferenced.
            if (reinterpret_cast<WPARAM>(w) == wParam) {
                if (w->isEnabled() && w->isVisible() && w->focusPolicy() != Qt::NoFocus && !w->hasFocus())
                    w->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
        FFocusOK = true;
        return 0;
    }
    case WM_KVX_SYSTEM_MENU:
        BuildFormMenu();
        return 0;
    case WM_KOVARA_KDS:
        // Another window can ask this form by message whether it takes part and which program and
        // module numbers it has. An unknown question is answered with 0.
        switch (wParam) {
        case KDS_TAKES_PART: return IsLocalMdlPrgNo() ? 1 : 0;
        case KDS_PROGRAM_NO: return FKvxPrgNo;
        case KDS_MODULE_NO: return FKvxMdlNo;
        default: return 0;
        }
    case WM_KVX_MIRROR_STYLE:
        return 0;
    case WM_KVX_CLIPBOARD:
        return DoClipboardAction(static_cast<int>(wParam));
    case WM_KVX_CALL_LATER:
        RunDeferredCall();
        return 0;
    case WM_KVX_FORM_OBJECT:
        // The result is a raw pointer, so it means something only to a caller in the same process.
        return reinterpret_cast<LRESULT>(this);
    case WM_KVX_DEFERRED_SHOW:
        DeferredShow();
        return 0;
    case WM_COPYDATA: {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // Foreign or empty copy data is answered with 0. The answer 1 is given only after the
        // values have been put into the controls.
        if (!data || data->dwData != WM_KVX_LINK_DATA || !data->lpData || data->cbData == 0)
            return 0;
        // The bytes are copied because the sender's buffer is valid only while this message is
        // being handled.
        const QByteArray bytes(static_cast<const char*>(data->lpData), static_cast<int>(data->cbData));
        const QString text = QString::fromLocal8Bit(bytes);
        if (text.isEmpty())
            return 0;
        SetControlValues(text, true);
        QList<QPair<QString, QString>> values;
        // Text that is not JSON, or has no Controls array, gives an empty list here rather than an
        // error, and MarkAfterLinkExecute is still called with it.
        const QJsonArray controls = QJsonDocument::fromJson(bytes).object().value(QStringLiteral("Controls")).toArray();
        for (const QJsonValue& v : controls) {
            const QJsonObject o = v.toObject();
            values.append({o.value(QStringLiteral("Name")).toString(), o.value(QStringLiteral("Value")).toString()});
        }
        setUpdatesEnabled(false);
        fisOnAfterLinkExecute = false;
        MarkAfterLinkExecute(values);
        setUpdatesEnabled(true);
        return 1;
    }
    default:
        return 0;
    }
}

void TBasisKvxForm::CallLater(TNotifyEvent CallProc)
{
    // There is one slot, not a queue. If A and then B are set before the message loop runs, the
    // first message calls B and the second finds the slot empty, so A is never called.
    FCallLaterProc = std::move(CallProc);
    PostMessage(Handle(), WM_KVX_CALL_LATER, 0, 0);
}

void TBasisKvxForm::RunDeferredCall()
{
    if (!FCallLaterProc)
        return;
    // Taken out before the call, so that a CallLater made by the call itself
    // is kept for its own message.
    TNotifyEvent call = std::move(FCallLaterProc);
    FCallLaterProc = nullptr;
    call(this);
}

void TBasisKvxForm::KvxFormFocus(QWidget* Component)
{
    // Posting instead of setting the focus directly lets the current handler finish first.
    // Otherwise focus changes made later in that handler would win over this one.
    PostMessage(Handle(), WM_KVX_FOCUS_CONTROL, reinterpret_cast<WPARAM>(Component), 0);
}

void TBasisKvxForm::KvxDSMes(TKvxDS KvxDS, bool IsSelf)
{
    // Forms here are never multiple-document children, so a request for the
    // active child has no receiver.
    if (IsSelf)
        SendMessage(Handle(), WM_KVX_NAVIGATE, static_cast<WPARAM>(KvxDS), 0);
}

LRESULT TBasisKvxForm::DoClipboardAction(int Kind)
{
    // Kind is an index into this table, so 0 cuts, 1 copies, 2 pastes and 3 undoes. The names must
    // be those of invokable methods of Qt's edit controls.
    static const char* const actions[] = {"cut", "copy", "paste", "undo"};
    if (Kind < 0 || Kind > 3)
        return 0;
    QWidget* w = ActiveControlOf(this);
    if (!w)
        return 0;
    // Cut and copy act on the whole text of a line edit, whatever was selected. Paste and undo
    // keep the cursor and selection as they are.
    if (Kind <= 1) {
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            edit->selectAll();
    }
    // The method is looked up by name at run time. A focused check box has no copy method, so the
    // call fails and 0 is returned, while a line edit gives 1.
    return QMetaObject::invokeMethod(w, actions[Kind], Qt::DirectConnection) ? 1 : 0;
}

// ---- Keys -------------------------------------------------------------------------------------

bool TBasisKvxForm::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->window() == this && e != FPreviewedKey) {
            // The key reaches the form before its control (and only once,
            // although Qt offers it again to each parent of a control that
            // leaves it).
            FPreviewedKey = e;
            QPointer<TBasisKvxForm> self(this);
            // The mark is an address, and a later key event can be created at the same one.
            // Clearing it once control is back in the event loop keeps that next key from being
            // taken for one already seen.
            QTimer::singleShot(0, this, [self] {
                if (self)
                    self->FPreviewedKey = nullptr;
            });
            auto* key = static_cast<QKeyEvent*>(e);
            // Other modifiers are masked out. Enter on the number pad carries the keypad modifier
            // and would otherwise not count as a plain key.
            const Qt::KeyboardModifiers mods =
                key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
            if (key->key() == Qt::Key_Space && mods == Qt::AltModifier) {
                BuildFormMenu();
                FFormMenu->popup(FFormMenuButton->mapToGlobal(QPoint(0, FFormMenuButton->height())));
                return true;
            }
            // Order matters from here on: KeyDown and the data module behind it can claim F1 or
            // Enter before the help call and KeyPress get them. Returning true keeps the key from
            // the control.
            if (KeyDown(key->key(), mods))
                return true;
            if (key->key() == Qt::Key_F1 && mods == Qt::NoModifier) {
                HelpRequest(w);
                return true;
            }
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && KeyPress(QChar(u'\r')))
                return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TBasisKvxForm::HelpRequest(QWidget* Control)
{
    kvx_help_info info{};
    info.size = sizeof(info);
    info.context_type = 1;   // a window
    info.item_handle = reinterpret_cast<uintptr_t>(Control);
    // A control without a HelpContext property gives an invalid variant, which converts to 0.
    info.context_id = Control->property("HelpContext").toULongLong();
    const QPoint mouse = QCursor::pos();
    info.mouse_x = mouse.x();
    info.mouse_y = mouse.y();
    ShowFormHelp(info);
}

// Offers a key first to the form's own shortcuts, chosen by the exact modifier combination, and
// then to the data module if nothing consumed it. The result true means that the control must not
// see the key.
bool TBasisKvxForm::KeyDown(int Key, Qt::KeyboardModifiers Shift)
{
    const bool ctrl = Shift & Qt::ControlModifier;
    const bool shift = Shift & Qt::ShiftModifier;
    const bool alt = Shift & Qt::AltModifier;
    // A form with this object name gets none of the shortcuts, and its data module does not hear
    // of its keys either.
    if (objectName() == QLatin1String("FrmKarekodBarkod"))
        return false;
    TBasisClass* session = CurrentBasisClass();
    const HWND mainWindow = session ? static_cast<HWND>(session->MainFormHandle()) : 0;
    IFormDataModule* dm = DataModule();
    bool consumed = false;

    if (ctrl && alt) {
        if (Key == Qt::Key_M)
            PostMessage(mainWindow, WM_KVX_HOST_KEY, 0, 0);
    } else if (ctrl && shift) {
        if (Key == Qt::Key_F12) {
            // The control dump is the whole answer: neither the data module
            // nor the launcher hears of this key.
            if (dm && dm->DataModuleClassName() != KvxClassName(this) && FormHooks().DumpFormControls)
                FormHooks().DumpFormControls(*this);
            return false;
        }
    } else if (alt) {
        // The digit's key code travels in the last parameter, so Alt+3 posts 2 and Qt::Key_3. The
        // value 0 in the same place stands for Ctrl+Alt+M.
        if (IsDigitKey(Key))
            PostMessage(mainWindow, WM_KVX_HOST_KEY, 2, Key);
    } else if (ctrl) {
        consumed = CtrlKeyDown(Key, mainWindow);
    } else if (!shift) {
        consumed = PlainKeyDown(Key, mainWindow);
    }
    // A shortcut that only posts or sends a message leaves consumed false, so the data module
    // hears of that key as well.
    if (dm && !consumed)
        consumed = dm->ChildKeyDown(Key, Shift, *this);
    // This does not depend on consumed: the main window is told of a Ctrl+Shift key even when the
    // data module has used it. Ctrl+Shift+F12 returned earlier and never gets here.
    if (ctrl && shift && !alt && !HasCommandSwitch(QStringLiteral("CREATETESTFILE")) && session &&
        KvxClassName(this) != QLatin1String("TRaporForm"))
        SendMessage(mainWindow, WM_KVX_CTRL_SHIFT_KEY, 0, 0);
    return consumed;
}

bool TBasisKvxForm::CtrlKeyDown(int Key, HWND MainWindow)
{
    TBasisClass* session = CurrentBasisClass();
    IFormDataModule* dm = DataModule();
    QWidget* active = ActiveControlOf(this);
    switch (Key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        try {
            QString text;
            // The declared text property is checked because setProperty on an unknown name would
            // quietly create a dynamic property and show nothing. The text 42 is padded with zeros
            // to width 5 and becomes 00042.
            if (active && ReadText(active, text) && active->metaObject()->indexOfProperty("text") >= 0)
                active->setProperty("text", PadLeft(text, 5, u'0'));
        } catch (...) {
            // Padding is a convenience; a control that refuses keeps its text.
        }
        // False lets Ctrl+Enter travel on, so the data module and then the control see it after
        // the text has been padded.
        return false;
    case Qt::Key_Left:
        try {
            // The main window gets the same message as for F4, and the first parameter tells them
            // apart: 1 here, 0 for F4.
            SendMessage(MainWindow, WM_KVX_HOST_F4, 1, 0);
        } catch (...) {
        }
        return false;
    case Qt::Key_G:
        CallSelectGridComponent(Bridge());
        return true;
    case Qt::Key_J:
        if (active && active->parentWidget() && IsApprovedVersionAtLeast(5, 0, 2, false))
            OpenTarvelo();
        // Ctrl+J is consumed even when the approved version is too old and nothing opens, so the
        // control never reacts to it.
        return true;
    case Qt::Key_K:
        if (dm && session && active) {
            QString text;
            ReadText(active, text);
            session->InternalOpenMasterCard(text);
        }
        return true;
    case Qt::Key_F2:
        if (active && active->parentWidget())
            CallTriggerSpeedButton(Bridge());
        return false;
    default:
        // Ctrl with a digit is passed to the data module's window together with this form's
        // address. It needs one of the three product lines, a main form or owner, and a data
        // module.
        if (IsDigitKey(Key) &&
            LineOf(session, {TKovaraProgram::kpSarnit, TKovaraProgram::kpHovanta, TKovaraProgram::kpJelvora}) &&
            (MainFormOrOwner() != nullptr) && dm)
            PostMessage(dm->MessageWindowHandle(), WM_KVX_MODULE_KEY, static_cast<WPARAM>(Key),
                        reinterpret_cast<LPARAM>(this));
        return false;
    }
}

bool TBasisKvxForm::PlainKeyDown(int Key, HWND MainWindow)
{
    TBasisClass* session = CurrentBasisClass();
    QWidget* active = ActiveControlOf(this);
    switch (Key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // In a memo Enter must still start a new line, so it moves to the next control only from
        // other controls.
        if (session && session->EnterSupport() == QLatin1Char('E') && !IsMemo(active)) {
            focusNextChild();
            return true;
        }
        return false;
    case Qt::Key_Escape:
        if (ApplicationMainForm() != this && !KovaraMainForm) {
            auto* combo = qobject_cast<QComboBox*>(active);
            // An open drop-down list takes the first Escape, and only the next one closes the
            // form. The application's main form is never closed this way.
            if (combo && combo->view() && combo->view()->isVisible())
                combo->hidePopup();
            else
                close();
            return true;
        }
        return false;
    case Qt::Key_F4:
        SendMessage(MainWindow, WM_KVX_HOST_F4, 0, 0);
        return false;
    default:
        return false;
    }
}

QObject* TBasisKvxForm::MainFormOrOwner() const
{
    if (TBasisKvxForm* main = ApplicationMainForm())
        return main;
    return FOwner.data();
}

bool TBasisKvxForm::KeyPress(QChar Char)
{
    const TBasisClass* session = CurrentBasisClass();
    // True swallows the Enter key. The parameter is looked up last, so other characters and
    // sessions with the beep switched on cost no lookup.
    return Char == QChar(u'\r') && session && !session->MessageBeep() &&
           HasCustomPrgParam(QStringLiteral("GENEL"), QStringLiteral("ENTER_UYARI_SESI_KAPANSIN"));
}

// ---- Form menu --------------------------------------------------------------------------------

QString TBasisKvxForm::DiagnosticsCustomerId() { return DiagnosticsCustomerIdSetting; }
void TBasisKvxForm::SetDiagnosticsCustomerId(const QString& Id) { DiagnosticsCustomerIdSetting = Id; }

void TBasisKvxForm::AddFormMenuItem(int Command, const QString& Text)
{
    // A separator goes in front of every item but the first, so the menu never starts with one.
    if (!FFormMenu->actions().isEmpty())
        FFormMenu->addSeparator();
    QAction* item = FFormMenu->addAction(Text);
    item->setObjectName(QStringLiteral("mnuCommand%1").arg(Command));
    // The command number stored here is how RefreshOrtakIslemTipiItem finds its item again when
    // the title has to change.
    item->setData(Command);
    connect(item, &QAction::triggered, this, [this, Command] { SysCommand(Command); });
    FFormMenuButton->show();
    PlaceFormMenuButton();
}

void TBasisKvxForm::BuildFormMenu()
{
    // The title is refreshed on every call, before the early return, because the choice it shows
    // can change after the menu has been built. The items themselves are added only once.
    RefreshOrtakIslemTipiItem();
    if (FSystemMenuProcessed)
        return;
    FSystemMenuProcessed = true;
    TBasisClass* session = CurrentBasisClass();
    // The data module is left null when there is no session. A test of dm below therefore also
    // covers the session, which several of those conditions then use without a test of their own.
    IFormDataModule* dm = session ? DataModule() : nullptr;
    const bool sarnit = LineOf(session, {TKovaraProgram::kpSarnit});
    if (dm && FFormNavigator)
        AddFormMenuItem(fmcNavigator, GetMessageText(-4));
    // Only an administrator gets the design command. For other users the call is made right here
    // with false and an empty name, while the menu is being built, and no item appears.
    if (session && session->KFDVarMi() && KFDUygulanacak()) {
        if (session->AdminMi())
            AddFormMenuItem(fmcFlexibleDesign, GetMessageText(-2444));
        else
            ShowKFDForm(false, QString());
    }
    if (session && session->ScriptDesignSystem() && ScriptUygulanacak()) {
        AddFormMenuItem(fmcScriptDesigner, GetMessageText(-2443));
        SetScriptUygulanacak(!IsAdminCtrlDown());
    }
    if (CanOpenIntegrationVoucher())
        AddFormMenuItem(fmcJournalVoucher, GetMessageText(-1352));
    if (dm && dm->ModuleNumber() == ModulNumber(TKovaraModul::kmKasa))
        AddFormMenuItem(fmcKasa, GetMessageText(83, dm->ModuleNumber()));
    if (dm && sarnit && session->Otomatik_Islem_Tipi() == QLatin1Char('E')) {
        AddFormMenuItem(fmcOrtakIslemTipi, QStringLiteral("Ortak Ýþlem Tipi"));
        // The refresh at the top ran before this item existed, so it is repeated to replace the
        // fixed text with the proper title.
        RefreshOrtakIslemTipiItem();
    }
    if (dm && LineOf(session, {TKovaraProgram::kpSarnit, TKovaraProgram::kpJelvora}))
        AddFormMenuItem(fmcCurrencyLookup, QStringLiteral("Döviz Rehberi"));
    if (dm && LineOf(session, {TKovaraProgram::kpSarnit, TKovaraProgram::kpHovanta, TKovaraProgram::kpJelvora}) &&
        IsApprovedVersionAtLeast(3, 0, 6, false))
        AddFormMenuItem(fmcPrintList, GetMessageText(-1968));
    if (dm)
        AddFormMenuItem(fmcTagEditor, GetMessageText(-6133));
    // The setting must not be empty, since an empty one would match a session whose customer
    // number is empty too.
    if (dm && !DiagnosticsCustomerIdSetting.isEmpty() && session->CustomerId() == DiagnosticsCustomerIdSetting)
        AddFormMenuItem(fmcUnitName, QStringLiteral("ShowUnitname"));
}

// Posted, so the menu is built or refreshed after the current work has finished. Several calls do
// no harm, because BuildFormMenu adds its items only once.
void TBasisKvxForm::DrawKovaraSystemMenu() { PostMessage(Handle(), WM_KVX_SYSTEM_MENU, 0, 0); }

void TBasisKvxForm::RefreshOrtakIslemTipiItem()
{
    const TBasisClass* session = CurrentBasisClass();
    if (!DataModule() || !session ||
        !LineOf(session, {TKovaraProgram::kpSarnit, TKovaraProgram::kpHovanta, TKovaraProgram::kpJelvora}) ||
        session->Otomatik_Islem_Tipi() != QLatin1Char('E'))
        return;
    QAction* item = nullptr;
    for (QAction* a : FFormMenu->actions()) {
        if (a->data().toInt() == fmcOrtakIslemTipi)
            item = a;
    }
    if (!item)
        return;
    const QString title = GetMessageText(-7228);
    // This value has precedence, and the unqualified call below serves only when it is empty. With
    // the title T and the value A the item reads T (A), and with neither value it reads T.
    const QString chosen = kvx::OrtakIslemTipi();
    if (!chosen.isEmpty())
        item->setText(QStringLiteral("%1 (%2)").arg(title, chosen));
    else if (!OrtakIslemTipi().isEmpty())
        item->setText(QStringLiteral("%1 (%2)").arg(title, OrtakIslemTipi()));
    else
        item->setText(title);
}

// Runs the command behind a menu item. True means that the number is known, even if a condition
// inside kept the command from doing anything.
bool TBasisKvxForm::SysCommand(int Command)
{
    switch (Command) {
    case fmcFlexibleDesign:
        ShowKFDForm(true, QString());
        return true;
    case fmcScriptDesigner:
        OpenFormScriptDesigner();
        return true;
    case fmcKeyControls:
        SetCaption(fFormKeyControls.join(QStringLiteral("\r\n")));
        return true;
    case fmcJournalVoucher:
        OpenIntegrationVoucher();
        return true;
    case fmcLookupConditions:
        OpenLookupConditions();
        return true;
    case fmcKasa:
        if (IFormDataModule* dm = DataModule())
            PostMessage(dm->MessageWindowHandle(), WM_KVX_KASA_COMMAND, 1, FKvxPrgNo);
        return true;
    case fmcOrtakIslemTipi:
        SelectOrtakIslemTipi();
        // The posted message leads back to BuildFormMenu, which puts the new choice into the
        // item's title.
        DrawKovaraSystemMenu();
        return true;
    case fmcCurrencyLookup: {
        ShowDovizRehber();
        IFormDataModule* dm = CurrentBaseDataModule();
        const QString result = LookupResultText();
        // The result goes to the active control of the data module's active form, which need not
        // be this form. An empty result, as after a lookup without a choice, leaves the control
        // unchanged.
        if (!result.isEmpty() && dm && dm->ActiveForm()) {
            if (QWidget* target = ActiveControlOf(dm->ActiveForm()); target && PrepareControlForText(target))
                target->setProperty("text", result);
        }
        return true;
    }
    case fmcNavigator:
        if (FFormNavigator && FEnableDbNavigationMenu)
            FFormNavigator->setVisible(!FFormNavigator->isVisible());
        return true;
    case fmcPrintList: {
        std::int32_t kind = 0;
        QString key;
        if (BasimListesi(kind, key))
            ShowBasimListesi(kind, key);
        return true;
    }
    case fmcUnitName: {
        const TBasisClass* session = CurrentBasisClass();
        // Without a session both numbers are shown as -1.
        ShowMesaj(QString::fromLatin1(metaObject()->className()) + QStringLiteral("\r\n") +
                      QString::number(session ? session->Kovara_Modul() : -1) + QLatin1Char(' ') +
                      QString::number(session ? session->Kovara_Program() : -1),
                  2);
        return true;
    }
    case fmcTagEditor:
        ShowTagEditor(1);
        return true;
    case fmcLookupCustomization:
        OpenLookupCustomization();
        return true;
    default:
        return false;
    }
}

// Answering false leaves both parameters untouched and makes the print list command end without
// showing anything.
bool TBasisKvxForm::BasimListesi(std::int32_t&, QString&) { return false; }

void TBasisKvxForm::contextMenuEvent(QContextMenuEvent* e)
{
    if (FPopupMenu) {
        FPopupMenu->popup(e->globalPos());
        e->accept();
        return;
    }
    QWidget::contextMenuEvent(e);
}

// ---- Dropped files ----------------------------------------------------------------------------

void TBasisKvxForm::SetEnableDragDropExcelImport(bool v)
{
    // Imports from dropped spreadsheets came with version 9.0.20; an older
    // approved version keeps them off.
    FEnableDragDropExcelImport = v && IsApprovedVersionAtLeast(9, 0, 20, false);
    setAcceptDrops(FEnableDragDropExcelImport);
    if (!FFormNavigator)
        return;
    // The navigator frame sits in the form's navigator panel.
    for (QObject* navigator : FFormNavigator->findChildren<QObject*>()) {
        // The navigator is recognised by its invokable method, not by its class, so this layer
        // needs no knowledge of the type. The signature must match in the form Qt normalises it
        // to, without spaces.
        if (navigator->metaObject()->indexOfMethod("SetButtonEnable(int,bool)") >= 0) {
            QMetaObject::invokeMethod(navigator, "SetButtonEnable", Q_ARG(int, NavButtonDataImport),
                                      Q_ARG(bool, FEnableDragDropExcelImport));
            break;
        }
    }
}

// ---- Record services of the higher layers ------------------------------------------------------

bool TBasisKvxForm::CanOpenIntegrationVoucher()
{
    // The voucher screen's query right: module 12, program 4, kind 3.
    const TFormHooks& hooks = FormHooks();
    // Both hooks are tested before one is called, since either can be unset when no higher layer
    // has registered. The right is checked last, only if the voucher is available.
    return hooks.IntegrationVoucherAvailable && hooks.OpenIntegrationVoucher && hooks.IntegrationVoucherAvailable(this)
        && CheckProgramRight(12, 4, 3, TDateTime(TDateTime::EmptyDate), false);
}

void TBasisKvxForm::OpenIntegrationVoucher()
{
    if (FormHooks().OpenIntegrationVoucher)
        FormHooks().OpenIntegrationVoucher(this);
}

void TBasisKvxForm::ShowDV()
{
    if (FormHooks().ShowDV)
        FormHooks().ShowDV(*this);
}

void TBasisKvxForm::dragEnterEvent(QDragEnterEvent* e)
{
    // Qt delivers a drop only after the drag was accepted here, so refusing it keeps dropEvent
    // from being reached.
    if (FEnableDragDropExcelImport && e->mimeData()->hasUrls())
        e->acceptProposedAction();
    else
        QWidget::dragEnterEvent(e);
}

void TBasisKvxForm::dropEvent(QDropEvent* e)
{
    if (!FEnableDragDropExcelImport || !e->mimeData()->hasUrls()) {
        QWidget::dropEvent(e);
        return;
    }
    for (const QUrl& url : e->mimeData()->urls()) {
        // An address that is not a local file gives an empty name and is skipped. The others are
        // imported one after another, each with its own wizard call.
        const QString file = url.toLocalFile();
        // Names of 520 characters or more do not fit the import's buffer.
        if (!file.isEmpty() && file.size() < 520)
            DataImportWizardShow(file);
    }
    e->acceptProposedAction();
}

// ---- Events -----------------------------------------------------------------------------------

bool TBasisKvxForm::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::ApplicationStateChange:
        AppActivationChanged(QGuiApplication::applicationState() == Qt::ApplicationActive);
        break;
    case QEvent::LayoutDirectionChange:
        PlaceFormMenuButton();
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

// ---- Focus highlighting -----------------------------------------------------------------------

QWidget* TBasisKvxForm::FindFocusLabel(QWidget* Control) const
{
    QString base = Control->objectName();
    // The buttons of a radio group share the label of their group box, so the search starts from
    // the box's name.
    if (IsGroupButton(Control))
        base = Control->parentWidget()->objectName();
    if (base.isEmpty())
        return nullptr;
    // The index at the end is cut off, so edtCode__1 becomes edtCode and the label looked for is
    // edtCode_L.
    if (base.contains(QLatin1String("__")) && base.back().isDigit())
        base.chop(3);
    const QString name = base + QStringLiteral("_L");
    const QObject* owner = Control->parentWidget();
    // Names are looked up within one owner, so the search climbs to the nearest component owner
    // above the control, and to this form if there is none.
    while (owner && owner != this && !IsComponentOwner(owner))
        owner = owner->parent();
    if (!owner)
        owner = this;
    return qobject_cast<QWidget*>(FindOwnedComponent(owner, name));
}

void TBasisKvxForm::FocusChanged(QWidget* Old, QWidget* Now)
{
    // When the focus leaves the application or goes to another window, nothing changes, so the
    // last control stays highlighted until another one in this form gets the focus.
    if (!Now || Now->window() != this || FDestroying)
        return;
    Q_UNUSED(Old);
    // The old colour is put back before anything else, because FOldColor is overwritten further
    // down. A control deleted meanwhile reads as null here and is skipped.
    if (QWidget* previous = FMyControl.data()) {
        if (TakesFocusColour(previous))
            SetTextColour(previous, FOldColor);
        if (QWidget* label = FindFocusLabel(previous))
            SetTextColour(label, FOldColor);
    }
    // The handler runs while FMyControl still holds the control being left. On the form's first
    // focus there is none, and the new control is passed in both places.
    if (OnChangedFocus && FFocusOK)
        OnChangedFocus(this, FMyControl ? FMyControl.data() : Now, Now);
    FMyControl = Now;
    if (TakesFocusColour(Now)) {
        FOldColor = TextColour(Now);
        SetTextColour(Now, FFocusColor);
    }
    if (QWidget* label = FindFocusLabel(Now)) {
        FOldColor = TextColour(label);
        SetTextColour(label, FFocusColor);
    }
}

} // namespace kvx
