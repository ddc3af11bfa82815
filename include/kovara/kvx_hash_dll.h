/*
 * The hash library ("KvxHash.DLL" in the shared program folder), through which
 * the framework derives database passwords from the installation's keys. The
 * algorithm belongs to the library; the framework fixes only the call.
 *
 * kvx_bool DoKovaraHash(uint8_t Kind, kvx_text Input, kvx_char16* Output,
 *                       int32_t Capacity)
 *   Kind     0 a plain hash of Input, 1 a database password
 *   Input    the text to hash
 *   Output   the caller's buffer (the framework passes 255 units); the hash
 *            text, zero-terminated, at most 254 units
 *   Returns nonzero when Output holds the hash; 0 when there is none, which
 *   the framework reads as an empty text. It never raises.
 *   The function may be called from several threads at once.
 */
#ifndef KOVARA_KVX_HASH_DLL_H
#define KOVARA_KVX_HASH_DLL_H

#include <kovara/kvx_abi.h>

#define KVX_HASH_DLL_NAME "KvxHash.DLL"

#define KVX_HASH_ENTRY "DoKovaraHash"
typedef kvx_bool (*kvx_hash_fn)(uint8_t kind, kvx_text input, kvx_char16* output, int32_t capacity);

#endif /* KOVARA_KVX_HASH_DLL_H */
