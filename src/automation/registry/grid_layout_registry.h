#pragma once
// The grids' saved layouts go into the database key/value store.
namespace kvx {

// Installs, for the grids, a layout store over KovaraRegistry opened in the
// calling thread's framework context for the framework's own use.
void InstallGridLayoutRegistry();

} // namespace kvx
