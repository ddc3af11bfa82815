/*
 * The business-area lookup library of the main product line ("sarnitdb.DLL",
 * general-library slot 5): master-data cards and lookup definitions of the
 * commercial modules. Both entry points are optional; a missing one means
 * nothing is done.
 *
 * kvx_status SabitKartAc(kvx_data_global Context, kvx_text Code)
 *   Opens the master-data card of Code (never empty).
 * kvx_status ChangeLookUpDefinition(kvx_data_global Context, void* LookUp)
 *   Lets the library adjust a lookup definition; LookUp is the framework's
 *   lookup object, opaque to the library except through the framework.
 */
#ifndef KOVARA_KVX_BUSINESS_AREA_DLL_H
#define KOVARA_KVX_BUSINESS_AREA_DLL_H

#include <kovara/kvx_support_dll.h>

#define KVX_BUSINESS_AREA_DLL_NAME "sarnitdb.DLL"
#define KVX_OPEN_MASTER_CARD_ENTRY "SabitKartAc"
#define KVX_CHANGE_LOOKUP_ENTRY "ChangeLookUpDefinition"
typedef kvx_status (*kvx_open_master_card_fn)(kvx_data_global context, kvx_text code);
typedef kvx_status (*kvx_change_lookup_fn)(kvx_data_global context, void* lookup);

#endif /* KOVARA_KVX_BUSINESS_AREA_DLL_H */
