/*
 * The report-screen library ("Teslovan.DLL" in the shared program folder),
 * which keeps the query screens of the family's reports: it saves what a
 * report query screen holds and restores it later. What it stores and where
 * belongs to the library; the framework fixes only the two calls. The library
 * is optional: without it a query screen is neither saved nor restored.
 *
 * Both entry points follow kvx_abi.h: a kvx_status return (KVX_E_WARNING a
 * refusal the user reads, KVX_E_ABORT a silent stop, other failures errors,
 * the text behind KvxGetLastErrorText), no C++ exception ever leaves them,
 * and out arguments are set only on success. They are called on the
 * application's GUI thread.
 *
 * kvx_status OnSorguSakla(kvx_data_global Context, kvx_form Form)
 *   Saves the query screen of Form.
 * kvx_status OnSorguOku(kvx_data_global Context, kvx_form Form, kvx_bool* Result)
 *   Restores the saved query screen into Form; Result is nonzero when a saved
 *   screen was restored.
 *
 *   Form: the query form's data-bridge interface (kovara/kvx_support_dll.h),
 *   valid during the call only.
 */
#ifndef KOVARA_KVX_REPORT_SCREEN_DLL_H
#define KOVARA_KVX_REPORT_SCREEN_DLL_H

#include <kovara/kvx_support_dll.h>

#define KVX_REPORT_SCREEN_DLL_NAME "Teslovan.DLL"

#define KVX_SAVE_QUERY_SCREEN_ENTRY "OnSorguSakla"
#define KVX_READ_QUERY_SCREEN_ENTRY "OnSorguOku"

typedef kvx_status (*kvx_save_query_screen_fn)(kvx_data_global context, kvx_form form);
typedef kvx_status (*kvx_read_query_screen_fn)(kvx_data_global context, kvx_form form, kvx_bool* result);

#endif /* KOVARA_KVX_REPORT_SCREEN_DLL_H */
