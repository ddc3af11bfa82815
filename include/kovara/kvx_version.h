/*
 * The file version of a program or library of this build, as an ELF note
 * that the framework reads back from the file itself (GetFileVersion), the way
 * a version resource is read on other systems.
 *
 * Every program and library of the build writes the note once, with one line
 * in one of its source files, outside any namespace:
 *
 *     #include <kovara/kvx_version.h>
 *     KVX_DEFINE_FILE_VERSION()
 *
 * The version is the build's one version (the project version of the top
 * CMakeLists.txt), handed to every compilation as KVX_FILE_VERSION_MAJOR,
 * _MINOR, _RELEASE and _BUILD.
 *
 * The note, in the section ".note.kovara.version" (an allocated SHT_NOTE
 * section, so stripping keeps it): owner "Kovara", type
 * KVX_FILE_VERSION_NOTE_TYPE, and a description of four 16-bit numbers in the
 * file's byte order: major, minor, release, build.
 */
#ifndef KOVARA_KVX_VERSION_H
#define KOVARA_KVX_VERSION_H

#include <stdint.h>

#if !defined(KVX_FILE_VERSION_MAJOR) || !defined(KVX_FILE_VERSION_MINOR) \
    || !defined(KVX_FILE_VERSION_RELEASE) || !defined(KVX_FILE_VERSION_BUILD)
#error "The build defines KVX_FILE_VERSION_MAJOR, _MINOR, _RELEASE and _BUILD (top CMakeLists.txt)"
#endif

#define KVX_FILE_VERSION_NOTE_SECTION ".note.kovara.version"
#define KVX_FILE_VERSION_NOTE_OWNER "Kovara"
#define KVX_FILE_VERSION_NOTE_TYPE 1u

/* The note's bytes: the ELF note header, the owner padded to 4 bytes, then
 * the description. */
typedef struct kvx_file_version_note {
    uint32_t name_size;        /* sizeof "Kovara", terminating zero included */
    uint32_t description_size; /* sizeof version */
    uint32_t type;
    char name[8];
    uint16_t version[4];       /* major, minor, release, build */
} kvx_file_version_note;

#define KVX_DEFINE_FILE_VERSION()                                                                  \
    __attribute__((section(KVX_FILE_VERSION_NOTE_SECTION), used, aligned(4)))                      \
    static const kvx_file_version_note kvx_file_version_note_of_this_file = {                      \
        sizeof(KVX_FILE_VERSION_NOTE_OWNER), 8u, KVX_FILE_VERSION_NOTE_TYPE,                       \
        KVX_FILE_VERSION_NOTE_OWNER,                                                               \
        {KVX_FILE_VERSION_MAJOR, KVX_FILE_VERSION_MINOR, KVX_FILE_VERSION_RELEASE,                 \
         KVX_FILE_VERSION_BUILD}};

#endif /* KOVARA_KVX_VERSION_H */
