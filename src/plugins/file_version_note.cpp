// The build's version, as a note the framework reads from the file
// (kovara/kvx_version.h); compiled into the program, its module and every
// library the project ships.
#include <kovara/kvx_version.h>

KVX_DEFINE_FILE_VERSION()
