#include "exception_dialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QStyle>

#include <algorithm>
#include <iterator>

namespace kvx::ui {

namespace {

// Wide enough for a usual message on few lines; the details show a usual
// failure without scrolling.
constexpr int kMessageColumns = 60;
constexpr int kDetailsLines = 10;

} // namespace

QString Displayed(QString Text)
{
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return Text;
}

namespace {

// The lines naming the library, the module file, its path and version,
// which the framework writes as "Key=value"; each with its label in the
// program's language.
struct TTechnicalLine {
    QLatin1String Head;
    const char* Turkish;
    const char* English;
};
const TTechnicalLine kTechnicalLines[] = {
    {QLatin1String("DLLName="), "Kitaplık: ", "Library: "},
    {QLatin1String("File Name="), "Dosya adı: ", "File name: "},
    {QLatin1String("File Path="), "Dosya yolu: ", "File path: "},
    {QLatin1String("File Ver="), "Dosya sürümü: ", "File version: "},
};

const TTechnicalLine* TechnicalLine(const QString& Line)
{
    const auto* found = std::find_if(std::begin(kTechnicalLines), std::end(kTechnicalLines),
                                     [&](const TTechnicalLine& t) { return Line.startsWith(t.Head); });
    return found == std::end(kTechnicalLines) ? nullptr : found;
}

} // namespace

QString ReadableMessage(const QString& Message)
{
    // The technical lines tell a support person where the failure came from;
    // the user reads the sentence, and the details keep them whole.
    QStringList kept;
    for (const QString& line : Displayed(Message).split(u'\n'))
        if (!TechnicalLine(line))
            kept.append(line);
    return kept.join(u'\n').trimmed();
}

QString UiWord(const char* Turkish, const char* English)
{
    const QLocale::Language language = QLocale().language();
    const bool turkish = language == QLocale::Turkish || language == QLocale::Azerbaijani;
    return QString::fromUtf8(turkish ? Turkish : English);
}

QString ExceptionDetails(const QString& ClassName, const QString& Message, int HelpContext)
{
    QStringList lines = Displayed(Message).split(u'\n');
    for (QString& line : lines)
        if (const TTechnicalLine* t = TechnicalLine(line))
            line = UiWord(t->Turkish, t->English) + line.mid(t->Head.size());
    return UiWord("Hata sınıfı: %1\nYardım konusu: %2\nZaman: %3\n\n%4", "Class: %1\nHelp context: %2\nTime: %3\n\n%4")
        .arg(ClassName, QString::number(HelpContext),
             QDateTime::currentDateTime().toString(UiWord("dd.MM.yyyy HH:mm:ss", "yyyy-MM-dd HH:mm:ss")),
             lines.join(u'\n'));
}

TExceptionDialog::TExceptionDialog(const QString& ClassName, const QString& Message, int HelpContext,
                                   QWidget* Parent)
    : QDialog(Parent)
{
    setObjectName(QStringLiteral("KovaraExceptionDialog"));
    const bool warning = ClassName == QLatin1String("EKovaraWarning");
    // The title says what happened, as the icon does; the program's name
    // tells a user nothing about the box in front of them.
    const QString kind = warning ? UiWord("Uyarı", "Warning") : UiWord("Hata", "Error");
    setWindowTitle(kind);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setAccessibleName(kind);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()
                        ->standardIcon(warning ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxCritical,
                                       nullptr, this)
                        .pixmap(iconSize, iconSize));

    auto* message = new QLabel(ReadableMessage(Message), this);
    message->setObjectName(QStringLiteral("message"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message->setMinimumWidth(message->fontMetrics().averageCharWidth() * kMessageColumns);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    const QString showDetails = UiWord("Ayrıntılar", "Details");
    const QString hideDetails = UiWord("Ayrıntıları Gizle", "Hide details");
    QPushButton* more = buttons->addButton(showDetails, QDialogButtonBox::ActionRole);
    more->setObjectName(QStringLiteral("detailsButton"));
    more->setCheckable(true);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);

    auto* details = new QPlainTextEdit(ExceptionDetails(ClassName, Message, HelpContext), this);
    details->setObjectName(QStringLiteral("details"));
    details->setReadOnly(true);
    details->setMinimumHeight(details->fontMetrics().lineSpacing() * kDetailsLines + 2 * details->frameWidth());
    details->hide();

    auto* layout = new QGridLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);   // grows and shrinks with the details
    layout->addWidget(icon, 0, 0, Qt::AlignTop);
    layout->addWidget(message, 0, 1);
    layout->addWidget(buttons, 1, 0, 1, 2);
    layout->addWidget(details, 2, 0, 1, 2);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(more, &QPushButton::toggled, this, [more, details, showDetails, hideDetails](bool shown) {
        details->setVisible(shown);
        more->setText(shown ? hideDetails : showDetails);
    });
}

} // namespace kvx::ui
