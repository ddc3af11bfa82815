#include "core/basis_auto_intf.h"

#include "core/basis_class.h"
#include "core/thread_contexts.h"
#include "platform/registry.h"
#include "platform/root_folder.h"

namespace kvx {

namespace {
constexpr int kLibMajor = 5;
constexpr int kLibMinor = 0;
} // namespace

TBasisAutoIntfObject::TBasisAutoIntfObject() = default;

TBasisAutoIntfObject::~TBasisAutoIntfObject() = default;

TBasisAutoIntfObject::TBasisAutoIntfObject(const QString& typLibName, const QUuid& libGuid, const QUuid& dispIntfGuid)
{
    QString path;
    TTypeLibraryPtr lib;
    const auto loadFailure = [&path](const QString& cause) {
        return Exception(path + QStringLiteral(" file could not loaded (Version ") + QString::number(kLibMajor)
                         + QLatin1Char('.') + QString::number(kLibMinor) + QLatin1Char(')') + QStringLiteral("\r\n")
                         + cause);
    };
    try {
        path = TypeLibFileName(typLibName);
        if (Failed(LoadTypeLib(path, &lib))) {
            const HRESULT hr = LoadRegTypeLib(libGuid, kLibMajor, kLibMinor, 0, &lib);
            if (Failed(hr))
                throw EOleSysError(StatusText(hr), hr);
        }
    } catch (const Exception& e) {
        throw loadFailure(e.Message());
    } catch (const std::exception& e) {
        throw loadFailure(QString::fromLocal8Bit(e.what()));
    }
    // A library without the interface raises the binding's own error.
    InitAutoIntf(lib, dispIntfGuid);
}

QString TBasisAutoIntfObject::TypeLibFileName(const QString& typLibName)
{
    if (TBasisClass* session = CurrentBasisClass())
        return session->RootProgDir() + QStringLiteral("KvxTLB/") + typLibName;
    QString path = QStringLiteral("KvxTLB/") + typLibName;
    TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::Read);
    if (reg.OpenKeyReadOnly(QStringLiteral("Software\\Kovara\\9.0"))) {
        path = ResolveRootFolder(reg.ReadString(QStringLiteral("KokDizin"))) + path;
    }
    return path;
}

} // namespace kvx
