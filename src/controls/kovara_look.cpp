#include "controls/kovara_look.h"

#include <QEvent>
#include <QHash>
#include <QWidget>

namespace kvx {

namespace {

QHash<QString, QPalette>& Painters()
{
    static QHash<QString, QPalette> painters;
    return painters;
}

QPalette GreyPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0xE4, 0xE4, 0xE4));
    p.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    p.setColor(QPalette::Base, QColor(0xFA, 0xFA, 0xFA));
    p.setColor(QPalette::AlternateBase, QColor(0xEE, 0xEE, 0xEE));
    p.setColor(QPalette::Text, QColor(0x20, 0x20, 0x20));
    p.setColor(QPalette::Button, QColor(0xD6, 0xD6, 0xD6));
    p.setColor(QPalette::ButtonText, QColor(0x20, 0x20, 0x20));
    p.setColor(QPalette::Highlight, QColor(0x7A, 0x7A, 0x7A));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Mid, QColor(0xB0, 0xB0, 0xB0));
    p.setColor(QPalette::Dark, QColor(0x90, 0x90, 0x90));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x90, 0x90, 0x90));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x90, 0x90, 0x90));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x90, 0x90, 0x90));
    return p;
}

} // namespace

void RegisterLookAndFeelPainter(const QString& Name, const QPalette& Palette) { Painters().insert(Name, Palette); }
void UnregisterLookAndFeelPainter(const QString& Name) { Painters().remove(Name); }

std::optional<QPalette> FindLookAndFeelPainter(const QString& Name)
{
    const auto it = Painters().constFind(Name);
    return it == Painters().constEnd() ? std::nullopt : std::optional<QPalette>(*it);
}

QStringList LookAndFeelPainterNames() { return Painters().keys(); }

void RegisterGreySkin() { RegisterLookAndFeelPainter(QString::fromLatin1(GreySkinName), GreyPalette()); }
void UnregisterGreySkin() { UnregisterLookAndFeelPainter(QString::fromLatin1(GreySkinName)); }

bool ApplyLookAndFeel(QWidget* Widget, const QString& Name)
{
    const std::optional<QPalette> palette = FindLookAndFeelPainter(Name);
    if (!palette || !Widget)
        return false;
    Widget->setPalette(*palette);
    return true;
}

TKovaraStyleHook* TKovaraStyleHook::Install(QWidget* Form)
{
    auto* hook = new TKovaraStyleHook(Form);
    Form->installEventFilter(hook);
    return hook;
}

bool TKovaraStyleHook::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::Resize && Watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(Watched);
        if (w->isMinimized()) {
            w->update();
            return false;
        }
    }
    return QObject::eventFilter(Watched, Event);
}

} // namespace kvx
