#include "platform/root_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kvx {

QString ResolveRootFolder(const QString& Value)
{
    QString root = Value.trimmed();
    if (root.isEmpty())
        return QString();
    if (QDir::isRelativePath(root)) {
        // The executable's own folder, whoever started it and from where.
        const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
        root = QFileInfo(program).absolutePath() + u'/' + root;
    }
    root = QDir::cleanPath(root);
    if (!root.endsWith(u'/'))
        root += u'/';
    return root;
}

} // namespace kvx
