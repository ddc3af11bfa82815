#include "exception_dialog.h"

#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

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

QString ExceptionDetails(const QString& ClassName, const QString& Message, int HelpContext)
{
    return QStringLiteral("Class: %1\nHelp context: %2\nTime: %3\n\n%4")
        .arg(ClassName, QString::number(HelpContext),
             QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), Displayed(Message));
}

TExceptionDialog::TExceptionDialog(const QString& ClassName, const QString& Message, int HelpContext,
                                   QWidget* Parent)
    : QDialog(Parent)
{
    setObjectName(QStringLiteral("KovaraExceptionDialog"));
    setWindowTitle(QGuiApplication::applicationDisplayName());

    const bool warning = ClassName == QLatin1String("EKovaraWarning");
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setAccessibleName(warning ? QStringLiteral("Warning") : QStringLiteral("Error"));
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()
                        ->standardIcon(warning ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxCritical,
                                       nullptr, this)
                        .pixmap(iconSize, iconSize));

    auto* message = new QLabel(Displayed(Message), this);
    message->setObjectName(QStringLiteral("message"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message->setMinimumWidth(message->fontMetrics().averageCharWidth() * kMessageColumns);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    QPushButton* more = buttons->addButton(QStringLiteral("Details"), QDialogButtonBox::ActionRole);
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
    connect(more, &QPushButton::toggled, this, [more, details](bool shown) {
        details->setVisible(shown);
        more->setText(shown ? QStringLiteral("Hide details") : QStringLiteral("Details"));
    });
}

} // namespace kvx::ui
