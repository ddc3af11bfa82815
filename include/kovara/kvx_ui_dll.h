/*
 * The user-interface library ("ZuvosDLL.DLL" in the shared program folder):
 * the family's message box, help system, exception dialog, theme, Persian
 * calendar conversion and a few small dialogs. The framework does not draw
 * these; it calls the entry points below. Every one is optional: the
 * framework says per entry point what a missing one means.
 *
 * Every entry point returns a kvx_status (kvx_abi.h): a failure the user is
 * meant to read is KVX_E_WARNING, a silent stop KVX_E_ABORT, anything else an
 * error; the text is behind KvxGetLastErrorText. Results come back through
 * the out arguments, which the library sets only on success.
 *
 * The entry points that show something (the message box, the dialogs, the
 * help, the theme and the form commands) are called on the application's GUI
 * thread only; the conversions and ForeignDescription on any thread.
 *
 * kvx_status ShowKvxMesaj(kvx_text HelpFile, kvx_text Text, int32_t TypeCode,
 *                         kvx_data_global Context, int32_t* Button)
 *   The message box. TypeCode 1 asks a yes/no question (Button 6 is yes); 2, 32
 *   and 64 are the other kinds; 100 means HelpFile is the caller's own help file.
 * kvx_status EntegreTarihi(kvx_data_global Context)
 * kvx_status SelectGridComponent(kvx_data_global Context, kvx_form Form)
 * kvx_status SetKovaraThemeSettings(kvx_data_global Context, kvx_form Form)
 * kvx_status TriggerSpeedButton(kvx_data_global Context, kvx_form Form)
 *   Form: the form's data-bridge interface, or NULL.
 * kvx_status ShowKovaraHelp(kvx_data_global Context, const kvx_help_info* HelpInfo,
 *                           kvx_form Form, int32_t ModuleNo, int32_t ProgramNo)
 *   Form: the active form object or NULL (then ModuleNo and ProgramNo are -1).
 * kvx_status StrFarsiToDate(kvx_data_global Context, kvx_text FarsiDate, double* Date)
 *   Date: days since 1899-12-30.
 * kvx_status StrDateToStrFarsi(kvx_data_global Context, kvx_text NormalDate,
 *                              kvx_char16* FarsiDate, int32_t Capacity)
 * kvx_status ShowKovaraException(kvx_data_global Context, kvx_form Form, void* Sender,
 *                                kvx_text ClassName, kvx_text Message, int32_t HelpContext)
 *   The framework's exception dialog; the exception travels as its class name,
 *   message and help context. Sender is opaque (the object that raised it, or NULL).
 * kvx_status KayitDetayGoster(kvx_data_global Context, kvx_text Details)
 * kvx_status ForeignDescription(kvx_data_global Context, void* Connection, kvx_text ErrorMessage,
 *                               kvx_char16* Description, int32_t Capacity, int32_t* Kind,
 *                               kvx_bool* Result)
 *   Connection: the database connection's automation object (opaque).
 *   Description and Kind are in/out: they arrive with the caller's values
 *   (Description zero-terminated in the buffer) and the library may replace them.
 * kvx_status ShowRequestRight(kvx_data_global Context, int32_t ModuleNo, int16_t ProgramNo,
 *                             kvx_bool* Result)
 *   The dialog in which the user asks an authorised user for the right on
 *   (ModuleNo, ProgramNo); Result is nonzero when a request was recorded.
 * kvx_status SetRightRequestWriter(kvx_right_request_writer_fn Writer)
 *   Optional. The framework calls it before every ShowRequestRight with the
 *   function that records a request in the company database, so that the
 *   library needs no database access of its own. Writer is called on the
 *   thread of ShowRequestRight with that call's Context; Note is the user's
 *   explanation. On failure it writes the framework's text into Error (by the
 *   conventions of kvx_abi.h) and returns a failure status.
 */
#ifndef KOVARA_KVX_UI_DLL_H
#define KOVARA_KVX_UI_DLL_H

#include <kovara/kvx_support_dll.h>

#define KVX_UI_DLL_NAME "ZuvosDLL.DLL"

/* The help request of the window system, as the help handler received it. */
typedef struct kvx_help_info {
    int32_t size;          /* sizeof(kvx_help_info) */
    int32_t context_type;  /* 1 a window, 2 a menu item */
    int32_t control_id;
    uintptr_t item_handle;
    uintptr_t context_id;
    int32_t mouse_x;
    int32_t mouse_y;
} kvx_help_info;

typedef kvx_status (*kvx_show_mesaj_fn)(kvx_text help_file, kvx_text text, int32_t type_code,
                                        kvx_data_global context, int32_t* button);
typedef kvx_status (*kvx_context_fn)(kvx_data_global context);
typedef kvx_status (*kvx_context_form_fn)(kvx_data_global context, kvx_form form);
typedef kvx_status (*kvx_show_help_fn)(kvx_data_global context, const kvx_help_info* help_info, kvx_form form,
                                       int32_t module_no, int32_t program_no);
typedef kvx_status (*kvx_farsi_to_date_fn)(kvx_data_global context, kvx_text farsi_date, double* date);
typedef kvx_status (*kvx_date_to_farsi_fn)(kvx_data_global context, kvx_text normal_date, kvx_char16* farsi_date,
                                           int32_t capacity);
typedef kvx_status (*kvx_show_exception_fn)(kvx_data_global context, kvx_form form, void* sender,
                                            kvx_text class_name, kvx_text message, int32_t help_context);
typedef kvx_status (*kvx_text_fn)(kvx_data_global context, kvx_text text);
typedef kvx_status (*kvx_foreign_description_fn)(kvx_data_global context, void* connection,
                                                 kvx_text error_message, kvx_char16* description,
                                                 int32_t capacity, int32_t* kind, kvx_bool* result);
typedef kvx_status (*kvx_request_right_fn)(kvx_data_global context, int32_t module_no, int16_t program_no,
                                           kvx_bool* result);

#define KVX_SHOW_MESAJ_ENTRY "ShowKvxMesaj"
#define KVX_ENTEGRE_TARIHI_ENTRY "EntegreTarihi"
#define KVX_SELECT_GRID_COMPONENT_ENTRY "SelectGridComponent"
#define KVX_THEME_SETTINGS_ENTRY "SetKovaraThemeSettings"
#define KVX_TRIGGER_SPEED_BUTTON_ENTRY "TriggerSpeedButton"
#define KVX_SHOW_HELP_ENTRY "ShowKovaraHelp"
#define KVX_FARSI_TO_DATE_ENTRY "StrFarsiToDate"
#define KVX_DATE_TO_FARSI_ENTRY "StrDateToStrFarsi"
#define KVX_SHOW_EXCEPTION_ENTRY "ShowKovaraException"
#define KVX_RECORD_DETAIL_ENTRY "KayitDetayGoster"
#define KVX_FOREIGN_DESCRIPTION_ENTRY "ForeignDescription"
#define KVX_REQUEST_RIGHT_ENTRY "ShowRequestRight"

typedef kvx_status (*kvx_right_request_writer_fn)(kvx_data_global context, int32_t module_no, int16_t program_no,
                                                  kvx_text note, kvx_char16* error, int32_t error_capacity);
typedef kvx_status (*kvx_set_right_request_writer_fn)(kvx_right_request_writer_fn writer);
#define KVX_SET_RIGHT_REQUEST_WRITER_ENTRY "SetRightRequestWriter"

#endif /* KOVARA_KVX_UI_DLL_H */
