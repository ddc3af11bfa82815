#include "controls/db_nedit.h"

#include "controls/control_rules.h"
#include "controls/date_mask_edit.h"
#include "controls/db_number.h"
#include "core/basis_class.h"
#include "core/localization_convert.h"
#include "core/sql_dialect.h"
#include "core/thread_contexts.h"
#include "database/internal_log.h"
#include "platform/format_settings.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QScopedValueRollback>

#include <cmath>

namespace kvx {

namespace {

bool IranCultureForNumbers()
{
    const TBasisClass* s = CurrentBasisClass();
    return s && s->KovaraCulture() == TKovaraCulture::kcIran;
}

// A number in a float format pattern: "0" and "#" places after the decimal
// point, thousands separators when the pattern has a ",".
QString FormatWithPattern(const QString& Pattern, double Value)
{
    const qsizetype dot = Pattern.indexOf(u'.');
    int decimals = 0;
    for (qsizetype i = dot + 1; dot >= 0 && i < Pattern.size() && (Pattern[i] == u'0' || Pattern[i] == u'#'); ++i)
        ++decimals;
    const TFloatFormat kind = Pattern.contains(u',') ? TFloatFormat::ffNumber : TFloatFormat::ffFixed;
    return FloatToStrF(Value, kind, 18, decimals);
}

} // namespace

TDBNEdit::TDBNEdit(QWidget* Parent) : TDBEdit(Parent)
{
    // Mostly numbers: they line up on the right until a field says otherwise.
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FDataLink = new TFieldDataLink(this);
    FDataLink->OnDataChange = [this] { DataChange(); };
    FDataLink->OnEditingChange = [this] { setReadOnly(!FDataLink->Editing() && FDataLink->Active()); };
    FDataLink->OnUpdateData = [this] {
        TXField* f = FDataLink->Field();
        if (!f)
            return;
        if (IsDateFieldType(f->DataType()))
            f->SetAsDateTime(text().trimmed().isEmpty() ? DataCheck::GetZeroDate() : StrToDate(text()));
        else if (NumericField())
            WriteNumberToField(*f, text());
        else
            f->SetAsString(text());
    };
    connect(this, &QLineEdit::textEdited, this, [this] {
        FDataLink->Edit();
        FDataLink->Modified();
    });
    connect(this, &QLineEdit::textChanged, this, [this] { ShowNumber(); });
    if (IsIranCultureActive() || IsEgyptCultureActive()) {
        FFarsiInput = new TFarsiInput(this, false);
        FFarsiInput->OnGetWinCtrlText = [this](QString& Text) {
            const TXField* f = FDataLink->Field();
            Text = f ? f->AsString() : QString();
        };
        FFarsiInput->OnSetWinCtrlText = [this](TDateTime Value) {
            if (TXField* f = FDataLink->Field())
                f->SetAsDateTime(Value);
            DataChange();
        };
    }
}

TDBNEdit::~TDBNEdit() { delete FFarsiInput; }

bool TDBNEdit::NumericField() const
{
    const TXField* f = FDataLink->Field();
    return f && IsNumericFieldType(f->DataType());
}

bool TDBNEdit::DateField() const
{
    const TXField* f = FDataLink->Field();
    return f && (f->DataType() == ftDate || f->DataType() == ftDateTime);
}

void TDBNEdit::SetIsKVKKAnonim(bool v)
{
    FIsKVKKAnonim = v;
    setEnabled(!v);
}

void TDBNEdit::Loaded()
{
    FKDSOndalikTipi = ControlKDSOndalikTipi(this);
    for (int kind = 1; kind < int(FKDSVal.size()) && FKDSType != TKDSType::kdstNone; ++kind) {
        std::int16_t decimals = 0;
        if (ControlKDSDecimals(this, static_cast<TKDSType>(kind), decimals))
            FKDSVal[static_cast<size_t>(kind)] = decimals;
    }
}

void TDBNEdit::DataChange()
{
    const TXField* f = FDataLink->Field();
    if (f)
        setAlignment((NumericField() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    setText(f ? f->AsString() : QString());
}

void TDBNEdit::ShowNumber()
{
    if (DateField() && !FIsDateArranged && !IranCultureForNumbers()) {
        FIsDateArranged = true;
        FixRightToLeftEdit(this);
    }
    if (FShowing || hasFocus() || !NumericField() || text().isEmpty())
        return;
    const QScopedValueRollback<bool> showing(FShowing, true);
    const double x = ParseFloatText(text());
    if (FKDSType != TKDSType::kdstNone)
        setText(FormatNumberText(FKDSVal[static_cast<size_t>(FKDSType)],
                                 FKDSOndalikTipi == TKDSOndalikTipi::notSifirGosterme, x));
    else if (!NumberFormat.isEmpty())
        setText(FormatWithPattern(NumberFormat, x));
    else
        setText(FormatNumberText(-1, false, x));
}

QString TDBNEdit::QuickViewCondition() const
{
    QString condition = QSuppState.trimmed();
    const qsizetype at = condition.indexOf(QLatin1String("$VAL"), 0, Qt::CaseInsensitive);
    if (at < 0)
        return condition;
    const TXField* f = FDataLink->Field();
    const TFieldType type = f ? f->DataType() : ftString;
    const QString t = text();
    QString value;
    if (type == ftFloat)
        value = FloatToDBText(ParseFloatText(t));
    else if (type == ftDateTime)
        value = DateToDBText(StrToDate(t));
    else if (type == ftSmallint || type == ftInteger || type == ftWord || type == ftLargeint || type == ftAutoInc)
        value = QString::number(ParseIntText(t));
    else
        value = DoubleSingleQuotes(t);
    return condition.replace(at, 4, value);
}

void TDBNEdit::SonDegerYaz()
{
    FDataLink->Edit();
    setText(FLastValue.toString());
    FDataLink->Modified();
    PostFocusNextControl(this);
}

bool TDBNEdit::event(QEvent* e)
{
    const bool result = TDBEdit::event(e);
    if (FFarsiInput && FDataLink && DateField())
        FFarsiInput->ClientWndProc(e);
    return result;
}

void TDBNEdit::keyPressEvent(QKeyEvent* e)
{
    TXField* f = FDataLink->Field();
    if (maxLength() == 32767 && f) {
        switch (f->DataType()) {
        case ftSmallint: setMaxLength(6); break;
        case ftFloat: setMaxLength(28); break;
        case ftDate: setMaxLength(int(FormatSettings().ShortDateFormat.size())); break;
        default:
            if (f->DisplayWidth() > 0)
                setMaxLength(f->DisplayWidth());
            break;
        }
    }
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    if (e->key() == Qt::Key_Space && f && f->DataType() == ftDateTime) {
        if (FDataLink->Edit()) {
            f->SetAsDateTime(DataCheck::GetZeroDate());
            DataChange();
        }
        e->accept();
        return;
    }
    if (ctrl && e->key() == Qt::Key_Down) {
        if (!QTables.trimmed().isEmpty() && !text().trimmed().isEmpty())
            ShowQuickView(QFields.trimmed(), QTables, QuickViewCondition(), QDBName, QDBUserName, QDBPassword,
                          static_cast<std::int32_t>(QDBType));
        e->accept();
        return;
    }
    if (ctrl && e->key() == Qt::Key_Right) {
        if (!FLastValue.isNull())
            SonDegerYaz();
        e->accept();
        return;
    }
    const char16_t ch = TypedChar(e);
    if (ch >= 32 && ch <= 255 && !IsValidFieldChar(f, QChar(ch))) {
        e->accept();
        return;
    }
    if (f && NumericField()) {
        if (ch == u'-' && cursorPosition() != 0) {
            e->accept();
            return;
        }
        if (ch == u'+') {
            if (f->DataType() == ftFloat && !isReadOnly() && FDataLink->Edit()) {
                setText(text() + QStringLiteral("000"));
                setCursorPosition(int(text().size()));
                FDataLink->Modified();
            }
            e->accept();
            return;
        }
    }
    if (ch != 0 && ch != chEscape && ch != chCtrlC && ch != chEnter)
        FDataLink->Edit();
    TDBEdit::keyPressEvent(e);
    if (ch == chCtrlV && NumericField())
        setText(PlainNumberText(text()));
}

void TDBNEdit::focusInEvent(QFocusEvent* e)
{
    TXField* f = FDataLink->Field();
    if (f && f->DataType() == ftDateTime && !f->IsNull()) {
        const double v = f->AsDateTime().Value();
        if (v != std::trunc(v) && FDataLink->CanModify()) {
            FDataLink->Edit();
            f->SetAsDateTime(TDateTime(std::trunc(v)));
        }
    }
    DataChange();
    TDBEdit::focusInEvent(e);
}

void TDBNEdit::focusOutEvent(QFocusEvent* e)
{
    if (!FocusLeftControl(e)) {
        TDBEdit::focusOutEvent(e);
        return;
    }
    TDBEdit::focusOutEvent(e);
    try {
        ExitSequence();
    } catch (const std::exception&) {
        // Nothing is shown: the text stays for the user to correct.
        selectAll();
    }
}

void TDBNEdit::ExitSequence()
{
    BeforeExit();
    const bool localDate = DateField() && !IranCultureForNumbers();
    if (localDate && text().contains(u'_'))
        setText(CompleteDateFromToday(text()));
    FDataLink->UpdateRecord();
    if (OnExit)
        OnExit(this);
    AssignVariantText(FLastValue, text());
    if (NumericField())
        ShowNumber();
    if (localDate) {
        if (TXField* f = FDataLink->Field()) {
            TDateTime date = f->AsDateTime();
            if (!f->IsNull() && FixCenturyOfDate(date)) {
                f->SetAsDateTime(date);
                DataChange();
            }
        }
    }
    AfterExit();
}

void TDBNEdit::changeEvent(QEvent* e)
{
    TDBEdit::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) {
        if (FIsKVKKAnonim && isEnabled())
            setEnabled(false);
        SyncCaptionLabel(this);
    }
}

} // namespace kvx
