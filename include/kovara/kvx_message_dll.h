/*
 * The message-text library ("Yermali.DLL" in the shared program folder): every
 * user-facing text of the family by module and number.
 *
 * kvx_status GetMessage(uint8_t ModuleIndex, uint8_t Language, int32_t Number,
 *                       kvx_char16* Buffer, int32_t Capacity,
 *                       kvx_data_global Context, void** LanguageLibrary)
 *   ModuleIndex  position 0..94 of the module in the family's module table
 *                (the common module 255 included)
 *   Language     the session's language number
 *   Number       the text's number (never negative)
 *   Buffer       the caller's buffer for the text (kvx_abi.h rules); the
 *                framework passes 256 units, so a text has at most 255
 *   Context      the calling thread's framework context
 *   LanguageLibrary
 *                the framework's cell for this module's language library: the
 *                library may load the module's language library and store its
 *                module handle (a dlopen handle) there; the framework unloads
 *                what the cell holds at shutdown, as it unloads support libraries
 *   A text the library does not know is an empty text with KVX_S_OK. A
 *   failure is a negative status with the text behind KvxGetLastErrorText.
 *   The framework calls it from one thread at a time.
 */
#ifndef KOVARA_KVX_MESSAGE_DLL_H
#define KOVARA_KVX_MESSAGE_DLL_H

#include <kovara/kvx_support_dll.h>

#define KVX_MESSAGE_DLL_NAME "Yermali.DLL"

#define KVX_GET_MESSAGE_ENTRY "GetMessage"
typedef kvx_status (*kvx_get_message_fn)(uint8_t module_index, uint8_t language, int32_t number,
                                         kvx_char16* buffer, int32_t capacity, kvx_data_global context,
                                         void** language_library);

#endif /* KOVARA_KVX_MESSAGE_DLL_H */
