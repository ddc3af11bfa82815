/*
 * The family's libraries a grid or a form hands itself to (kovara/kvx_abi.h
 * conventions). The grid and the form are passed as opaque pointers: the
 * framework's objects, valid during the call only.
 *
 * Chart library "KvxChart.DLL" (shared program folder), every entry optional:
 *   kvx_status PrepChartByClipboard(kvx_data_global Context, kvx_bool* Result)
 *   kvx_status PrepChartByReport(void* ReportBook, kvx_data_global Context, kvx_bool* Result)
 *   kvx_status PrepChartByGrid(void* Grid, kvx_data_global Context, kvx_bool* Result)
 *     Prepare a chart of the clipboard's cells, a report book or a grid;
 *     Result tells whether a chart was made.
 *
 * Office-export library "Vonkale.DLL" (shared program folder):
 *   kvx_status GridAktar(kvx_data_global Context, void* Grid, int32_t Kind)
 *     Sends the grid to a spreadsheet (1), a word processor (2), a calculator
 *     sheet (3) or a writer document (4).
 *
 * Business-area lookup library (kovara/kvx_business_area_dll.h), further
 * optional entries:
 *   kvx_status ShowSmartGrid(kvx_data_global Context, void* Grid)
 *   kvx_status ShowCAltkodRehber(kvx_data_global Context, int16_t Module, kvx_char16* Text)
 *     Text: at most 16 units and a terminating zero (a buffer of 17 units).
 *   kvx_status ShowF2_Rehber(kvx_char16* Buffer, kvx_data_global Context)
 *     Buffer: 256 units; the library leaves the chosen value in it.
 *   kvx_status ShowKarekodBarkod(kvx_data_global Context, void* Form)
 */
#ifndef KOVARA_KVX_GRID_DLLS_H
#define KOVARA_KVX_GRID_DLLS_H

#include <kovara/kvx_support_dll.h>

#define KVX_CHART_DLL_NAME "KvxChart.DLL"
#define KVX_OFFICE_EXPORT_DLL_NAME "Vonkale.DLL"

typedef kvx_status (*kvx_prep_chart_by_clipboard_fn)(kvx_data_global context, kvx_bool* result);
typedef kvx_status (*kvx_prep_chart_by_object_fn)(void* object, kvx_data_global context, kvx_bool* result);
typedef kvx_status (*kvx_grid_aktar_fn)(kvx_data_global context, void* grid, int32_t kind);
typedef kvx_status (*kvx_show_smart_grid_fn)(kvx_data_global context, void* grid);
typedef kvx_status (*kvx_show_caltkod_rehber_fn)(kvx_data_global context, int16_t module, kvx_char16* text);
typedef kvx_status (*kvx_show_f2_rehber_fn)(kvx_char16* buffer, kvx_data_global context);
typedef kvx_status (*kvx_show_karekod_barkod_fn)(kvx_data_global context, void* form);

#define KVX_CALTKOD_TEXT_CAPACITY 17
#define KVX_F2_REHBER_CAPACITY 256

#endif /* KOVARA_KVX_GRID_DLLS_H */
