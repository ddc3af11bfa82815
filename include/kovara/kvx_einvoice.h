/*
 * The product family's e-invoice component (class CoMorvanta,
 * {5D1A7E20-4B8C-3F62-9E17-0C2B6D4A8F93}) as a plug-in library.
 *
 * The component fills the two work tables of the common database KOVARA,
 * TMPEFATCARI (registered e-invoice users) and TMPEIRSCARI (registered
 * e-despatch users), with the current registered users, in the work-table
 * layout (IDENTIFIER, ALIAS, TITLE, EFATTYPE, TARIH, PROFILEID, AKTIF).
 *
 * Where the framework finds it
 *   The library file "Morvanta.DLL" in the installation's common program
 *   folder <root>/Ortak/ (the root folder is KokDizin of the machine key
 *   "Software\Kovara\9.0"). The name is matched without regard to letter
 *   case, and "morvanta.so" / "libMorvanta.so" are accepted as well. The
 *   framework loads the library when it creates the component and unloads it
 *   when the component is released.
 *
 * Calls, in the order the party update makes them
 *   1. KvxEInvoiceCreate: a new component for the company database that the
 *      connection string reaches (made by the connection-settings library for
 *      the session's key, see kvx_dbxc.h; it may hold a password, which the
 *      component must never write to a log or show).
 *   2. KvxEInvoiceSetBranchCode: the session's branch code.
 *   3. KvxEInvoiceSetCallerCode: the code the calling program identifies itself
 *      by (the party update passes 999).
 *   4. KvxEInvoiceSetCompanyIdentifier: the company identifier, the database
 *      name (on Oracle the database login) followed by "_" and the company code
 *      in decimal, for example "ACME_1".
 *   5. KvxEInvoiceFillPartyWorkTables: fills both work tables and returns when
 *      done. The caller has emptied them before.
 *   6. KvxEInvoiceFree: releases the component (also after a failed call).
 *   Every call but the last returns a status; after a failure the text of the
 *   failure comes from KvxGetLastErrorText on the same thread. All calls for
 *   one component come from one thread.
 *
 * Conventions of kovara/kvx_abi.h: UTF-16 texts, status codes, no exception
 * across the boundary.
 */
#ifndef KOVARA_KVX_EINVOICE_H
#define KOVARA_KVX_EINVOICE_H

#include <kovara/kvx_abi.h>

/* The library's file name in the common program folder. */
#define KVX_EINVOICE_LIBRARY_NAME "Morvanta.DLL"

/* The class id the component is created by. */
#define KVX_EINVOICE_CLASS_ID "{5D1A7E20-4B8C-3F62-9E17-0C2B6D4A8F93}"

/* One component; opaque to the framework. */
typedef struct kvx_einvoice_component kvx_einvoice_component;

/* Database types of the connection (the framework's TDataBaseType). */
#define KVX_EINVOICE_DB_MSSQL ((uint8_t)0)
#define KVX_EINVOICE_DB_ORACLE ((uint8_t)2)

#define KVX_EINVOICE_CREATE_ENTRY "KvxEInvoiceCreate"
typedef kvx_status (*kvx_einvoice_create_fn)(uint8_t db_type, kvx_text connection_string,
                                              kvx_einvoice_component** component);

#define KVX_EINVOICE_SET_BRANCH_CODE_ENTRY "KvxEInvoiceSetBranchCode"
typedef kvx_status (*kvx_einvoice_set_branch_code_fn)(kvx_einvoice_component* component, int16_t branch_code);

#define KVX_EINVOICE_SET_CALLER_CODE_ENTRY "KvxEInvoiceSetCallerCode"
typedef kvx_status (*kvx_einvoice_set_caller_code_fn)(kvx_einvoice_component* component, int32_t caller_code);

#define KVX_EINVOICE_SET_COMPANY_IDENTIFIER_ENTRY "KvxEInvoiceSetCompanyIdentifier"
typedef kvx_status (*kvx_einvoice_set_company_identifier_fn)(kvx_einvoice_component* component,
                                                              kvx_text company_identifier);

#define KVX_EINVOICE_FILL_ENTRY "KvxEInvoiceFillPartyWorkTables"
typedef kvx_status (*kvx_einvoice_fill_fn)(kvx_einvoice_component* component);

#define KVX_EINVOICE_FREE_ENTRY "KvxEInvoiceFree"
typedef void (*kvx_einvoice_free_fn)(kvx_einvoice_component* component);

#ifdef KVX_EINVOICE_LIBRARY
KVX_EXPORT kvx_status KvxEInvoiceCreate(uint8_t db_type, kvx_text connection_string,
                                        kvx_einvoice_component** component);
KVX_EXPORT kvx_status KvxEInvoiceSetBranchCode(kvx_einvoice_component* component, int16_t branch_code);
KVX_EXPORT kvx_status KvxEInvoiceSetCallerCode(kvx_einvoice_component* component, int32_t caller_code);
KVX_EXPORT kvx_status KvxEInvoiceSetCompanyIdentifier(kvx_einvoice_component* component,
                                                      kvx_text company_identifier);
KVX_EXPORT kvx_status KvxEInvoiceFillPartyWorkTables(kvx_einvoice_component* component);
KVX_EXPORT void KvxEInvoiceFree(kvx_einvoice_component* component);
KVX_EXPORT kvx_status KvxGetLastErrorText(kvx_char16* buffer, int32_t capacity);
#endif

#endif /* KOVARA_KVX_EINVOICE_H */
