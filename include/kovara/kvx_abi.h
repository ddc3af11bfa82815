/*
 * Common conventions of the product family's support libraries and plug-ins
 * (shared libraries loaded at run time), shared by the libraries and by the
 * framework that calls them.
 *
 * Entry points
 *   Every entry point is a plain C function (declare it with KVX_EXPORT) with
 *   the platform's C calling convention. No C++ exception ever leaves an entry
 *   point: a library catches everything and reports it as a status.
 *
 * Status
 *   Entry points that can fail return kvx_status, a 32-bit code: 0 or a
 *   positive value is success (KVX_S_OK; KVX_S_TRUNCATED when a returned text
 *   was cut to the buffer), a negative value is a failure. The failure codes
 *   say how the caller reacts:
 *     KVX_E_WARNING   a refusal the user is meant to read (raised again by the
 *                     framework as a warning, with the library's text)
 *     KVX_E_ABORT     a silent abort: the operation stops, nothing is shown
 *     other failures  an error, raised with the library's text and its name
 *   After a failure the library keeps a text for the calling thread, which the
 *   caller fetches through the optional entry point KVX_LAST_ERROR_ENTRY
 *   (kvx_last_error_fn); a library without it reports codes only.
 *
 * Texts
 *   Texts are UTF-16 (kvx_char16), zero-terminated.
 *   - Into a library: `kvx_text`, owned by the caller, valid during the call.
 *     Never NULL: an empty text is a pointer to a zero.
 *   - Out of a library: the caller provides the buffer and its capacity in
 *     UTF-16 units, terminating zero included (kvx_char16* buffer, int32_t
 *     capacity). The library writes at most capacity - 1 units followed by a
 *     zero, always terminating the buffer when capacity > 0, and returns
 *     KVX_S_TRUNCATED when the text did not fit. No memory ever changes
 *     owner across the boundary, so no free function is needed.
 */
#ifndef KOVARA_KVX_ABI_H
#define KOVARA_KVX_ABI_H

#include <stdint.h>

#ifdef __cplusplus
typedef char16_t kvx_char16;
#define KVX_EXTERN_C extern "C"
#else
#include <uchar.h>
typedef char16_t kvx_char16;
#define KVX_EXTERN_C
#endif

typedef const kvx_char16* kvx_text;
typedef int32_t kvx_status;
typedef int32_t kvx_bool; /* 0 false, anything else true */

#define KVX_S_OK ((kvx_status)0)
#define KVX_S_TRUNCATED ((kvx_status)1)
#define KVX_E_UNEXPECTED ((kvx_status)0x8000FFFF)
#define KVX_E_NOTIMPL ((kvx_status)0x80004001)
#define KVX_E_ABORT ((kvx_status)0x80004004)
#define KVX_E_FAIL ((kvx_status)0x80004005)
#define KVX_E_INVALIDARG ((kvx_status)0x80070057)
#define KVX_E_OUTOFMEMORY ((kvx_status)0x8007000E)
#define KVX_E_WARNING ((kvx_status)0xA0040001)

#define KVX_SUCCEEDED(s) ((kvx_status)(s) >= 0)
#define KVX_FAILED(s) ((kvx_status)(s) < 0)

#define KVX_EXPORT KVX_EXTERN_C __attribute__((visibility("default")))

/* The optional entry point that gives the text of the calling thread's last
 * failure (the text conventions above; an empty text when there is none). */
#define KVX_LAST_ERROR_ENTRY "KvxGetLastErrorText"
typedef kvx_status (*kvx_last_error_fn)(kvx_char16* buffer, int32_t capacity);

#endif /* KOVARA_KVX_ABI_H */
