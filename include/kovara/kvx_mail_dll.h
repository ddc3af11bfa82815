/*
 * The family's e-mail library "Kesmora.DLL": sends one mail for the framework
 * (conventions of kvx_abi.h and kvx_support_dll.h).
 *
 * EPostaGonder
 *   Sends a mail from FromAddress (shown as FromName) to the addresses of To
 *   and Cc (each a text of addresses separated by ";"), with Subject, Body (HTML
 *   when Html is not 0, else plain text) and the files of Attachments (paths
 *   separated by ";"; empty: none). EnterpriseCode is the sending enterprise
 *   (-1 outside the main product line). *Sent is set to 1 only when the mail
 *   server accepted the mail; a refusal or a transport failure sets it to 0
 *   and returns a failure status whose text (KvxGetLastErrorText) names the
 *   cause. The library's settings (mail server, credentials) are its own.
 *
 * EPostaSonucGoster
 *   Shows the results of the mails sent so far, when the library keeps any.
 */
#ifndef KOVARA_KVX_MAIL_DLL_H
#define KOVARA_KVX_MAIL_DLL_H

#include <kovara/kvx_support_dll.h>

#define KVX_MAIL_SEND_ENTRY "EPostaGonder"
typedef kvx_status (*kvx_mail_send_fn)(kvx_data_global context, kvx_bool html, kvx_bool write_to_log,
                                       kvx_text from_address, kvx_text from_name, kvx_text to, kvx_text cc,
                                       kvx_text subject, kvx_text attachments, kvx_text body,
                                       int32_t enterprise_code, kvx_bool* sent);

#define KVX_MAIL_SHOW_RESULTS_ENTRY "EPostaSonucGoster"
typedef kvx_status (*kvx_mail_show_results_fn)(void);

#endif /* KOVARA_KVX_MAIL_DLL_H */
