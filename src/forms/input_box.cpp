#include "forms/input_box.h"

#include "core/lookup_dll_calls.h"
#include "core/message_texts.h"
#include "forms/menu_images_pack.h"
#include "platform/format_settings.h"
#include "platform/tdatetime.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimeEdit>

#include <cmath>
#include <memory>

namespace kvx {

namespace {

constexpr int kLabelsWidth = 112;
constexpr int kRowHeight = 28;
constexpr int kLookupWidth = 20;
constexpr int kWarningHeight = 16;
constexpr int kButtonsHeight = 26;
constexpr int kButtonsMargin = 5;

QPointer<TfrmInputBox>& ActiveBox()
{
    static QPointer<TfrmInputBox> box;
    return box;
}

template <class W>
W* Make(QWidget* Parent, const char* Name)
{
    auto* w = new W(Parent);
    w->setObjectName(QString::fromLatin1(Name));
    return w;
}

// The editor rows sit at (6, 8) and (6, 34), 225 pixels wide.
template <class W>
W* Editor(QWidget* Parent, const char* Name, int Row)
{
    W* w = Make<W>(Parent, Name);
    w->setGeometry(6, Row == 0 ? 8 : 34, 225, 21);
    w->hide();
    return w;
}

// Tells the caller's handler when the user leaves the edit it watches.
class TExitWatcher : public QObject {
public:
    TExitWatcher(QWidget* Edit, TInputExitEvent OnExit) : QObject(Edit), FOnExit(std::move(OnExit)) {}
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        // Leaving the edit for another control, not the window losing focus.
        if (Event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(Event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                FOnExit(Watched);
        }
        return false;
    }

private:
    TInputExitEvent FOnExit;
};

double TimeFraction(const QTime& Time) { return Time.msecsSinceStartOfDay() / 86400000.0; }

} // namespace

TfrmInputBox::TfrmInputBox(QObject* AOwner) : TKvxForm(AOwner, -1, -1)
{
    lblUyari = Make<QLabel>(this, "lblUyari");
    lblUyari->setAlignment(Qt::AlignCenter);
    lblUyari->setWordWrap(true);
    lblUyari->setStyleSheet(QStringLiteral("color: red"));
    lblUyari->hide();
    pnlMiddle = Make<QWidget>(this, "pnlMiddle");
    pnlLabels = Make<QWidget>(pnlMiddle, "pnlLabels");
    lblBaslangic = Make<QLabel>(pnlLabels, "lblBaslangic");
    lblBaslangic->setText(QStringLiteral("Başlangıç Değeri"));
    lblBaslangic->setGeometry(8, 10, kLabelsWidth - 10, 18);
    lblBitis = Make<QLabel>(pnlLabels, "lblBitis");
    lblBitis->setText(QStringLiteral("Bitiş Değeri"));
    lblBitis->setGeometry(8, 36, kLabelsWidth - 10, 18);
    pnlEdits = Make<QWidget>(pnlMiddle, "pnlEdits");
    edtString = Editor<QLineEdit>(pnlEdits, "edtString", 0);
    edtString2 = Editor<QLineEdit>(pnlEdits, "edtString2", 1);
    for (QSpinBox* e : {edtInteger = Editor<QSpinBox>(pnlEdits, "edtInteger", 0),
                        edtInteger2 = Editor<QSpinBox>(pnlEdits, "edtInteger2", 1)}) {
        e->setButtonSymbols(QAbstractSpinBox::NoButtons);
        e->setAlignment(Qt::AlignRight);
        e->setRange(INT32_MIN, INT32_MAX);
    }
    for (QDoubleSpinBox* e : {edtFloat = Editor<QDoubleSpinBox>(pnlEdits, "edtFloat", 0),
                              edtFloat2 = Editor<QDoubleSpinBox>(pnlEdits, "edtFloat2", 1)}) {
        e->setButtonSymbols(QAbstractSpinBox::NoButtons);
        e->setAlignment(Qt::AlignRight);
        e->setRange(-1e15, 1e15);
        e->setDecimals(2);
        e->setGroupSeparatorShown(true);
    }
    for (QDateTimeEdit* e : {edtDateTime = Editor<QDateTimeEdit>(pnlEdits, "edtDateTime", 0),
                             edtDateTime2 = Editor<QDateTimeEdit>(pnlEdits, "edtDateTime2", 1)}) {
        e->setButtonSymbols(QAbstractSpinBox::NoButtons);
        e->setDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
    }
    for (QTimeEdit* e : {edtTime = Editor<QTimeEdit>(pnlEdits, "edtTime", 0),
                         edtTime2 = Editor<QTimeEdit>(pnlEdits, "edtTime2", 1)})
        e->setButtonSymbols(QAbstractSpinBox::NoButtons);
    edtCombo = Editor<QComboBox>(pnlEdits, "edtCombo", 0);
    edtCombo2 = Editor<QComboBox>(pnlEdits, "edtCombo2", 1);
    rhb1 = Make<QPushButton>(pnlEdits, "rhb1");
    rhb2 = Make<QPushButton>(pnlEdits, "rhb2");
    // The lookup buttons show the framework's lookup glyph, as a lookup
    // button loads it (its design caption "NR" is only a placeholder).
    const QPixmap lookupGlyph = ResourceGlyph(QStringLiteral("PNGREHBER_16"));
    for (QPushButton* b : {rhb1, rhb2}) {
        if (lookupGlyph.isNull())
            b->setText(QStringLiteral("..."));
        else
            b->setIcon(lookupGlyph);
        b->setFocusPolicy(Qt::NoFocus);
        b->hide();
    }
    rhb1->setGeometry(232, 7, 22, 22);
    rhb2->setGeometry(232, 33, 22, 22);
    grdButtons = Make<QWidget>(this, "grdButtons");
    btnTamam = Make<QPushButton>(grdButtons, "btnTamam");
    btnTamam->setText(QStringLiteral("&Tamam"));
    btnTamam->setDefault(true);
    btnIptal = Make<QPushButton>(grdButtons, "btnIptal");
    btnIptal->setText(QStringLiteral("İ&ptal"));
    // The framework's OK and cancel buttons carry their kinds' glyphs.
    btnTamam->setIcon(ResourceGlyph(QStringLiteral("PNGOK_16")));
    btnIptal->setIcon(ResourceGlyph(QStringLiteral("PNGCANCEL_16")));
    connect(btnTamam, &QPushButton::clicked, this, [this] { btnTamamClick(); });
    connect(btnIptal, &QPushButton::clicked, this, [this] { btnIptalClick(); });
    connect(rhb1, &QPushButton::clicked, this, [this] { rhb1Click(); });
    connect(rhb2, &QPushButton::clicked, this, [this] { rhb2Click(); });
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
}

TfrmInputBox::~TfrmInputBox() = default;

TfrmInputBox* TfrmInputBox::Active() { return ActiveBox(); }

TfrmInputBox* TfrmInputBox::FormOlustur(QObject* AOwner, const QString& ACaption, TInputType AType,
                                        const QString& AWarning, const QStringList* AList, const QString& AInitValue,
                                        TRehberClick ALookup, TValidationFunction AValidation, bool AMultiple,
                                        TInputExitEvent AOnExit, int AMaxLength)
{
    auto* box = CreateForm<TfrmInputBox>(AOwner);
    box->SetCanDoSaveFormLayout(false);
    box->fMultiple = AMultiple;
    box->SetCaption(ACaption);
    box->Typ = AType;
    box->Uyari = AWarning;
    box->finitValue = AInitValue;
    if (!AMultiple) {
        box->FWidth -= kLabelsWidth;
        box->FHeight -= kRowHeight;
        box->pnlLabels->hide();
    }
    if (AList)
        box->List = *AList;
    if (!ALookup) {
        box->FWidth -= kLookupWidth;
    } else {
        box->FRehberClick = std::move(ALookup);
        box->rhb1->show();
        box->rhb2->setVisible(AMultiple);
    }
    box->fValidationProcedure = std::move(AValidation);
    if (AOnExit && (AType == TInputType::iString || AType == TInputType::iInteger)) {
        // Only the first editor reports leaving it.
        QWidget* edit = AType == TInputType::iString ? static_cast<QWidget*>(box->edtString) : box->edtInteger;
        edit->installEventFilter(new TExitWatcher(edit, std::move(AOnExit)));
    }
    const int maxLength = AMaxLength > 0 ? AMaxLength : 32767;
    box->edtString->setMaxLength(maxLength);
    box->edtString2->setMaxLength(maxLength);
    box->btnIptal->setText(TextOrDesign(25, kCommonModule, "İ&ptal"));
    box->btnTamam->setText(TextOrDesign(44, kCommonModule, "&Tamam"));
    // What the designed form does once created: no result yet, the warning
    // line only when there is one.
    box->RetVal = QVariant();
    if (!box->Uyari.isEmpty()) {
        box->lblUyari->setText(box->Uyari);
        box->lblUyari->show();
    } else {
        box->FHeight -= kWarningHeight;
    }
    box->Arrange();
    return box;
}

void TfrmInputBox::Arrange()
{
    int top = 0;
    if (lblUyari->isVisibleTo(this)) {
        lblUyari->setGeometry(0, 0, FWidth, kWarningHeight);
        top = kWarningHeight;
    }
    const int middle = FHeight - top - kButtonsHeight - 2 * kButtonsMargin;
    pnlMiddle->setGeometry(0, top, FWidth, middle);
    const int labels = fMultiple ? kLabelsWidth : 0;
    pnlLabels->setGeometry(0, 0, labels, middle);
    pnlEdits->setGeometry(labels, 0, FWidth - labels, middle);
    grdButtons->setGeometry(0, FHeight - kButtonsHeight - kButtonsMargin, FWidth, kButtonsHeight);
    // Five equal columns, the buttons in the second and the fourth.
    const int column = FWidth / 5;
    const int buttonWidth = std::max(column, btnTamam->sizeHint().width());
    btnTamam->setGeometry(column + (column - buttonWidth) / 2, 0, buttonWidth, kButtonsHeight);
    btnIptal->setGeometry(3 * column + (column - buttonWidth) / 2, 0, buttonWidth, kButtonsHeight);
    setFixedSize(FWidth, FHeight);
}

void TfrmInputBox::FormShow()
{
    const bool two = fMultiple;
    auto reveal = [two](QWidget* First, QWidget* Second) {
        First->show();
        Second->setVisible(two);
        First->setFocus();
    };
    switch (Typ) {
    case TInputType::iString:
        reveal(edtString, edtString2);
        if (!finitValue.isEmpty()) {
            edtString->setText(finitValue);
            edtString2->setText(finitValue);
        }
        break;
    case TInputType::iInteger: {
        reveal(edtInteger, edtInteger2);
        bool ok = false;
        const int value = finitValue.trimmed().toInt(&ok);
        if (!finitValue.isEmpty() && ok)
            edtInteger->setValue(value);
        break;
    }
    case TInputType::iFloat: reveal(edtFloat, edtFloat2); break;
    case TInputType::iDateTime:
    case TInputType::iDate: {
        const bool withTime = Typ == TInputType::iDateTime;
        for (QDateTimeEdit* e : {edtDateTime, edtDateTime2})
            e->setDisplayFormat(withTime ? QStringLiteral("dd.MM.yyyy HH:mm:ss") : QStringLiteral("dd.MM.yyyy"));
        reveal(edtDateTime, edtDateTime2);
        if (!finitValue.isEmpty()) {
            QDateTime value = StrToDateTime(finitValue).ToDateTime();
            if (!withTime)
                value.setTime(QTime(0, 0));
            edtDateTime->setDateTime(value);
            edtDateTime2->setDateTime(value);
        }
        break;
    }
    case TInputType::iTime:
        reveal(edtTime, edtTime2);
        if (!finitValue.isEmpty()) {
            const QTime value = StrToDateTime(finitValue).ToDateTime().time();
            edtTime->setTime(value);
            edtTime2->setTime(value);
        }
        break;
    case TInputType::iCombo:
        reveal(edtCombo, edtCombo2);
        for (QComboBox* e : {edtCombo, edtCombo2}) {
            e->clear();
            e->addItems(List);
            e->setCurrentIndex(List.isEmpty() ? -1 : 0);
        }
        break;
    }
}

QVariant TfrmInputBox::ValueOf(int Row) const
{
    const bool first = Row == 0;
    switch (Typ) {
    case TInputType::iString: return (first ? edtString : edtString2)->text();
    case TInputType::iInteger: return (first ? edtInteger : edtInteger2)->value();
    case TInputType::iFloat: return (first ? edtFloat : edtFloat2)->value();
    case TInputType::iDateTime:
    case TInputType::iDate: return (first ? edtDateTime : edtDateTime2)->dateTime();
    case TInputType::iTime: return TimeFraction((first ? edtTime : edtTime2)->time());
    case TInputType::iCombo: {
        const QComboBox* combo = first ? edtCombo : edtCombo2;
        return QVariantList{QString::number(combo->currentIndex()), combo->currentText()};
    }
    }
    return {};
}

void TfrmInputBox::btnTamamClick()
{
    if (!fMultiple) {
        RetVal = ValueOf(0);
    } else if (Typ == TInputType::iCombo) {
        RetVal = ValueOf(0).toList() + ValueOf(1).toList();
    } else {
        RetVal = QVariantList{ValueOf(0), ValueOf(1)};
    }
    if (!fValidationProcedure || fValidationProcedure(RetVal)) {
        SetModalResult(1);
        return;
    }
    RetVal = QString();
}

void TfrmInputBox::btnIptalClick() { SetModalResult(2); }

bool TfrmInputBox::KeyDown(int Key, Qt::KeyboardModifiers Shift)
{
    if (Key == Qt::Key_Escape) {
        btnIptalClick();
        return true;
    }
    if ((Key == Qt::Key_Return || Key == Qt::Key_Enter) && !edtCombo->view()->isVisible()) {
        btnTamamClick();
        return true;
    }
    return TKvxForm::KeyDown(Key, Shift);
}

void TfrmInputBox::rhb1Click()
{
    SetLookupResultText(QString());
    if (FRehberClick)
        FRehberClick();
    if (const QString found = LookupResultText(); !found.isEmpty())
        edtString->setText(found);
    if (edtString->isVisible() && edtString->isEnabled())
        edtString->setFocus();
}

void TfrmInputBox::rhb2Click()
{
    lower();
    SetLookupResultText(QString());
    if (FRehberClick)
        FRehberClick();
    if (const QString found = LookupResultText(); !found.isEmpty())
        edtString2->setText(found);
    if (edtString2->isVisible() && edtString2->isEnabled())
        edtString2->setFocus();
    raise();
    activateWindow();
}


QVariant ShowInputBox(QObject* AOwner, const QString& ACaption, TInputType AType, const QString& AWarning,
                      const QStringList* AList, const QString& AInitValue, TRehberClick ALookup,
                      TValidationFunction AValidation, bool AMultiple, TInputExitEvent AOnExit, int AMaxLength)
{
    std::unique_ptr<TfrmInputBox> box(TfrmInputBox::FormOlustur(AOwner, ACaption, AType, AWarning, AList, AInitValue,
                                                                std::move(ALookup), std::move(AValidation), AMultiple,
                                                                std::move(AOnExit), AMaxLength));
    box->FormShow();
    ActiveBox() = box.get();
    struct TClear {
        ~TClear() { ActiveBox() = nullptr; }
    } clear;
    if (const TBasisKvxForm* main = TBasisKvxForm::ApplicationMainForm())
        box->move(main->geometry().center() - box->rect().center());
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        box->move(screen->availableGeometry().center() - box->rect().center());
    box->ShowModal();
    return box->RetVal;
}

} // namespace kvx
