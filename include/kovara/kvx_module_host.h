/*
 * Entry points the module exports for the family's launcher, which may load the
 * module as a shared library.
 *
 * void SetCurrentGenelDLL(uint8_t Slot)
 *   Names the support-library slot whose requests the module answers from its
 *   own entry points instead of loading a library (17 until changed).
 *
 * kvx_bool IsKovaraAppRTL(void)
 *   Nonzero when the application lays its windows out right to left.
 *
 * double GetCallerIndetifier(void)
 *   The module's identification value: the load address of the module that
 *   exports this function (dladdr's dli_fbase of the function's own address),
 *   as a double. A launcher computes the same value from its side with dladdr
 *   on the address it resolved, and compares.
 */
#ifndef KOVARA_KVX_MODULE_HOST_H
#define KOVARA_KVX_MODULE_HOST_H

#include <kovara/kvx_abi.h>

KVX_EXTERN_C void SetCurrentGenelDLL(uint8_t slot);
KVX_EXTERN_C kvx_bool IsKovaraAppRTL(void);
KVX_EXTERN_C double GetCallerIndetifier(void);

typedef void (*kvx_set_current_genel_dll_fn)(uint8_t slot);
typedef kvx_bool (*kvx_is_app_rtl_fn)(void);
typedef double (*kvx_caller_identifier_fn)(void);

#endif /* KOVARA_KVX_MODULE_HOST_H */
