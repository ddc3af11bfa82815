#pragma once
// The family's grey look and the style hook of its forms.
//
// Looks are registered by name; screens choose one by its name. The grey look
// "Kovara_Gri" is a palette of greys registered while the controls are
// installed (RegisterGreySkin) and removed by name (UnregisterGreySkin).
//
// TKovaraStyleHook keeps a minimised form from being laid out: a resize that
// reaches a minimised window only repaints it and goes on to Qt's handling.
#include <QObject>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace kvx {

inline constexpr char GreySkinName[] = "Kovara_Gri";

void RegisterLookAndFeelPainter(const QString& Name, const QPalette& Palette);
void UnregisterLookAndFeelPainter(const QString& Name);
std::optional<QPalette> FindLookAndFeelPainter(const QString& Name);
QStringList LookAndFeelPainterNames();

void RegisterGreySkin();
void UnregisterGreySkin();
// Gives the widget (and its children) the named look; false for an unknown name.
bool ApplyLookAndFeel(QWidget* Widget, const QString& Name);

class TKovaraStyleHook : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // Watches Form's resizes; the hook belongs to the form.
    static TKovaraStyleHook* Install(QWidget* Form);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};

} // namespace kvx
