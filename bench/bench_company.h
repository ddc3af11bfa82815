#pragma once
// The embedded company the Qt-side benchmarks run on, made the way the
// program finds one: settings in a registry of the bench's own folder, a
// company database BENCH beside the family's common database.
#include <QString>

#include <memory>

namespace kvx {
class TBasisClass;
}

namespace kvxbench {

class UserListGenerator;
struct PartyTableOptions;

// Points KOVARA_REGISTRY_DIR at RegistryDir and writes the settings the program
// reads: the installation root, the embedded database type and folder, the
// list's address.
void WriteProgramSettings(const QString& RegistryDir, const QString& RootDir, const QString& DataDir,
                          const QString& ListAddress);

// Company database BENCH in DataDir with the earlier day's parties of List,
// branch 1 of company 1 and the parameter that selects the download route.
void PrepareUpdateCompany(const QString& DataDir, const UserListGenerator& List, const PartyTableOptions& Options);

// An empty company database BENCH in DataDir (settings in RegistryDir) and a
// session on it, rooted at RootDir, as the query-object benches need.
std::unique_ptr<kvx::TBasisClass> OpenBenchSession(const QString& RegistryDir, const QString& DataDir,
                                                   const QString& RootDir);

} // namespace kvxbench
