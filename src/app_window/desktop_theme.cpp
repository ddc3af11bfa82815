#include "app_window/desktop_theme.h"

#include "core/basis_class.h"
#include "core/command_switches.h"
#include "core/debug_log.h"
#include "core/thread_contexts.h"
#include "forms/form_hooks.h"
#include "platform/registry.h"
#include "platform/type_library.h"
#include "platform/root_folder.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QResource>

#include <array>

namespace kvx {

namespace {

const QString kThemeKey = QStringLiteral("Software\\Kovara\\9.0");
const std::array<QString, 4> kStyleNames = {QString::fromLatin1(kKovaraStyleName), QString::fromLatin1(kKovaraStyleName),
                                            QString::fromLatin1(kKovaraStyleName), QString::fromLatin1(kKovaraStyleName)};
// Where the theme library's resources appear while it is loaded.
const QString kResourceRoot = QStringLiteral("/kvx-theme-library");

struct TStyles {
    QMutex lock;
    QHash<QString, QString> sheets; // by name, letter case aside
    QHash<QString, QString> names;  // folded name -> name as registered
    QString active;
};

TStyles& Styles()
{
    static TStyles styles;
    return styles;
}

TLibraryNotification& CurrentCallback()
{
    static TLibraryNotification callback = nullptr;
    return callback;
}

TLibraryNotification& PreviousCallback()
{
    static TLibraryNotification callback = nullptr;
    return callback;
}

// The existing file of that name in its folder, letter case aside; the name
// itself when there is none (so that callers can still report it).
QString ExistingFile(const QString& path)
{
    const QString found = FindFileIgnoringCase(path);
    return found.isEmpty() ? path : found;
}

QString StyleNameOfSheet(const QString& sheet, const QString& fallback)
{
    static const QRegularExpression header(QStringLiteral(R"(^\s*/\*\s*style:\s*([^*]+?)\s*\*/)"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = header.match(sheet);
    return m.hasMatch() ? m.captured(1) : fallback;
}

} // namespace

QString GetThemeFolder()
{
    if (TBasisClass* session = CurrentBasisClass())
        return session->RootProgDir() + QStringLiteral("Temalar/");
    TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::Read);
    QString root;
    if (reg.OpenKeyReadOnly(kThemeKey) && reg.ValueExists(QStringLiteral("KokDizin")))
        root = ResolveRootFolder(reg.ReadString(QStringLiteral("KokDizin")));
    return (root.isEmpty() ? QStringLiteral("/") : root) + QStringLiteral("Temalar/");
}

QString GetThemeStyleName()
{
    int index = 0;
    TRegistry reg(HKEY_CURRENT_USER, TRegAccess::Read);
    if (reg.OpenKeyReadOnly(kThemeKey)) {
        try {
            index = reg.ReadInteger(QStringLiteral("KovaraTheme"));
        } catch (const Exception&) {
            index = 0; // missing, or not an integer
        }
        reg.CloseKey();
    }
    if (index < 0 || index >= int(kStyleNames.size()))
        index = 0;
    return kStyleNames[std::size_t(index)];
}

void ApplyStyleFromDll()
{
    const QString name = GetThemeStyleName();
    if (StyleManager::IsStyleRegistered(name))
        return;
    const QString path = ExistingFile(GetThemeFolder() + QStringLiteral("Desktop/KovaraStyle.DLL"));
    const bool loaded = QResource::registerResource(path, kResourceRoot);
    WriteDebugLog(QStringLiteral("Style  Dll Load :"), path);
    if (!loaded)
        return;
    QFile resource(u':' + kResourceRoot + QStringLiteral("/VCLSTYLE/") + name);
    if (resource.open(QIODevice::ReadOnly)) {
        const QString sheet = QString::fromUtf8(resource.readAll());
        resource.close();
        if (StyleManager::RegisterStyle(name, sheet) && StyleManager::SetStyle(name))
            WriteDebugLog(QStringLiteral("Style Activate"), name);
    }
    QResource::unregisterResource(path, kResourceRoot);
}

void ApplyStyleFile()
{
    const QString name = QString::fromLatin1(kKovaraStyleName);
    if (StyleManager::IsStyleRegistered(name))
        return;
    const QString path = ExistingFile(GetThemeFolder() + QStringLiteral("Desktop/Kovara_RED.vsf"));
    if (!QFileInfo::exists(path))
        return;
    const QString loaded = StyleManager::LoadFromFile(path);
    if (!loaded.isEmpty())
        StyleManager::SetStyle(loaded);
}

void ApplyDesktopTheme()
{
    if (HasCommandSwitch(QStringLiteral("NOTHEME")))
        return;
    const QString library = GetThemeFolder() + QStringLiteral("Desktop/KovaraStyle.DLL");
    if (!FindFileIgnoringCase(library).isEmpty())
        ApplyStyleFromDll();
    else
        ApplyStyleFile();
    // Qt's own dialogs are drawn by the application with its style sheet;
    // there are no system hooks to switch off.
}

void ThemeLibraryCallback(int Reason)
{
    if (Reason == 1)
        ApplyDesktopTheme();
    if (PreviousCallback() && Reason >= 0)
        PreviousCallback()(Reason);
}

void InstallDesktopStyleName()
{
    TFormHooks hooks = FormHooks();
    hooks.ActiveStyleName = [] {
        const QString name = StyleManager::ActiveStyleName();
        return name.isEmpty() ? QStringLiteral("Windows") : name;
    };
    SetFormHooks(std::move(hooks));
}

void InitializeDesktopTheme(bool RunsAsLibrary)
{
    // Forms and grids learn whether a look is active (its fonts and the
    // grids' styled drawing) from the style manager.
    InstallDesktopStyleName();
    PreviousCallback() = nullptr;
    if (!RunsAsLibrary) {
        ApplyDesktopTheme();
        return;
    }
    PreviousCallback() = CurrentCallback();
    CurrentCallback() = &ThemeLibraryCallback;
    ThemeLibraryCallback(1);
}

TLibraryNotification LibraryNotificationCallback()
{
    return CurrentCallback();
}

void SetLibraryNotificationCallback(TLibraryNotification Callback)
{
    CurrentCallback() = Callback;
}

namespace StyleManager {

bool IsStyleRegistered(const QString& Name)
{
    TStyles& s = Styles();
    QMutexLocker lock(&s.lock);
    return s.names.contains(Name.toCaseFolded());
}

QStringList StyleNames()
{
    TStyles& s = Styles();
    QMutexLocker lock(&s.lock);
    return s.names.values();
}

bool RegisterStyle(const QString& Name, const QString& StyleSheet)
{
    if (Name.trimmed().isEmpty())
        return false;
    TStyles& s = Styles();
    QMutexLocker lock(&s.lock);
    const QString key = Name.toCaseFolded();
    if (s.names.contains(key))
        return false;
    s.names.insert(key, Name);
    s.sheets.insert(key, StyleSheet);
    return true;
}

QString LoadFromFile(const QString& Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString sheet = QString::fromUtf8(file.readAll());
    const QString name = StyleNameOfSheet(sheet, QFileInfo(Path).completeBaseName());
    RegisterStyle(name, sheet);
    return IsStyleRegistered(name) ? name : QString();
}

bool SetStyle(const QString& Name)
{
    QString sheet;
    {
        TStyles& s = Styles();
        QMutexLocker lock(&s.lock);
        const QString key = Name.toCaseFolded();
        if (!s.names.contains(key))
            return false;
        sheet = s.sheets.value(key);
        s.active = s.names.value(key);
    }
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->setStyleSheet(sheet);
        return true;
    }
    return false;
}

QString ActiveStyleName()
{
    TStyles& s = Styles();
    QMutexLocker lock(&s.lock);
    return s.active;
}

void Reset()
{
    {
        TStyles& s = Styles();
        QMutexLocker lock(&s.lock);
        s.names.clear();
        s.sheets.clear();
        s.active.clear();
    }
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setStyleSheet(QString());
}

} // namespace StyleManager

} // namespace kvx
