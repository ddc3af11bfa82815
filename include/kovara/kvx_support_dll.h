/*
 * What every support library of the product family shares with the framework
 * that loads it (the message-text library, the user-interface library, the
 * lookup library ...), on top of the conventions of kvx_abi.h.
 *
 * Context
 *   Most entry points take the calling thread's framework context as their
 *   first or last argument: an opaque pointer (kvx_data_global) to the
 *   framework's captured context object. It is valid during the call only; a
 *   library passes it back to the framework but never looks inside.
 *
 * Forms
 *   A form is handed to a library as an opaque pointer as well (kvx_form: the
 *   form's data-bridge interface where an entry point says so, else the form
 *   object); NULL when there is no form.
 *
 * Unloading
 *   Before the framework unloads a library it calls the optional entry point
 *   SeIDataGlobal with the context of the unloading thread, then asks the
 *   optional KovaraDLLCanUnLoad; a library that answers 0 stays loaded.
 */
#ifndef KOVARA_KVX_SUPPORT_DLL_H
#define KOVARA_KVX_SUPPORT_DLL_H

#include <kovara/kvx_abi.h>

typedef void* kvx_data_global;
typedef void* kvx_form;

/* kvx_status SeIDataGlobal(kvx_data_global Context); its status is not looked at. */
#define KVX_SET_DATA_GLOBAL_ENTRY "SeIDataGlobal"
typedef kvx_status (*kvx_set_data_global_fn)(kvx_data_global context);

/* kvx_bool KovaraDLLCanUnLoad(void): 0 keeps the library loaded. */
#define KVX_CAN_UNLOAD_ENTRY "KovaraDLLCanUnLoad"
typedef kvx_bool (*kvx_can_unload_fn)(void);

#endif /* KOVARA_KVX_SUPPORT_DLL_H */
