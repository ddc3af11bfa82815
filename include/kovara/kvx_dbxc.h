/*
 * The connection-settings library "KvxDBXC.DLL": turns a connection key
 * (database type, database, server, user, password, application name) into
 * the settings of a database connection, and gives the SQL a new connection
 * runs right after it connects. The framework loads it from the
 * installation's common program folder (<root>/Ortak/) and calls the entry
 * points below by name. Conventions of kovara/kvx_abi.h: UTF-16 texts,
 * status codes, caller-provided buffers, no exception across the boundary,
 * the text of a failure through KvxGetLastErrorText.
 */
#ifndef KOVARA_KVX_DBXC_H
#define KOVARA_KVX_DBXC_H

#include "kvx_abi.h"

/* Database types (the framework's TDataBaseType). */
#define KVX_DB_MSSQL ((uint8_t)0)
#define KVX_DB_RESERVED ((uint8_t)1)
#define KVX_DB_ORACLE ((uint8_t)2)
#define KVX_DB_AS400 ((uint8_t)3)

/* Markers the framework may put into the option text. */
#define KVX_DBX_OPTION_DONTCONVERT "{DONTCONVERT}"           /* the session translates no characters itself */
#define KVX_DBX_OPTION_BLOB "{ORACLEBLOBCONNECTION}"          /* a separate connection for large values */

/* Transaction attribute bits. */
#define KVX_DBX_XA_COMMIT_RETAINING 1
#define KVX_DBX_XA_ABORT_RETAINING 2

/* Connect options. */
#define KVX_DBX_CONNECT_UNSPECIFIED 0
#define KVX_DBX_CONNECT_ASYNC 1

/* Cursor locations. */
#define KVX_DBX_CURSOR_SERVER 0
#define KVX_DBX_CURSOR_CLIENT 1

/* Isolation levels. */
#define KVX_DBX_ISO_UNSPECIFIED 0
#define KVX_DBX_ISO_CHAOS 1
#define KVX_DBX_ISO_READ_UNCOMMITTED 2
#define KVX_DBX_ISO_BROWSE 3
#define KVX_DBX_ISO_CURSOR_STABILITY 4
#define KVX_DBX_ISO_READ_COMMITTED 5
#define KVX_DBX_ISO_REPEATABLE_READ 6
#define KVX_DBX_ISO_SERIALIZABLE 7
#define KVX_DBX_ISO_ISOLATED 8

/* Connect modes. */
#define KVX_DBX_MODE_UNKNOWN 0
#define KVX_DBX_MODE_READ 1
#define KVX_DBX_MODE_WRITE 2
#define KVX_DBX_MODE_READ_WRITE 3
#define KVX_DBX_MODE_SHARE_DENY_READ 4
#define KVX_DBX_MODE_SHARE_DENY_WRITE 5
#define KVX_DBX_MODE_SHARE_EXCLUSIVE 6
#define KVX_DBX_MODE_SHARE_DENY_NONE 7

/*
 * The twelve settings of a connection, in the order the framework applies
 * them. The caller sets the three text buffers and their capacities (UTF-16
 * units, terminating zero included); the library fills every member.
 */
typedef struct kvx_dbx_settings {
    int32_t attributes;             /* KVX_DBX_XA_* bits */
    int32_t command_timeout;        /* seconds; 0 = no limit */
    kvx_char16* connection_string;  /* out: the database client's connection string */
    int32_t connection_string_capacity;
    int32_t connection_timeout;     /* seconds */
    int32_t connect_options;        /* KVX_DBX_CONNECT_* */
    int32_t cursor_location;        /* KVX_DBX_CURSOR_* */
    kvx_char16* default_database;   /* out */
    int32_t default_database_capacity;
    int32_t isolation_level;        /* KVX_DBX_ISO_* */
    kvx_bool keep_connection;
    kvx_bool login_prompt;
    int32_t mode;                   /* KVX_DBX_MODE_* */
    kvx_char16* provider;           /* out: a name for the kind of connection */
    int32_t provider_capacity;
} kvx_dbx_settings;

/*
 * GetKovaraDBX: the settings of a connection for the key. KVX_S_TRUNCATED
 * when a text did not fit its buffer (the caller retries with larger ones).
 * A failure (unknown database type, unusable setting or value) comes back as
 * KVX_E_FAIL with its text.
 */
#define KVX_DBX_GET_SETTINGS_ENTRY "GetKovaraDBX"
typedef kvx_status (*kvx_get_kovara_dbx_fn)(uint8_t db_type, kvx_text options, kvx_text db_name,
                                             kvx_text host, kvx_text user, kvx_text password,
                                             kvx_text app_name, kvx_dbx_settings* settings);

/*
 * GetSessInitInstructionSet: the SQL a connection runs right after it
 * connects. The buffer holds the caller's instruction set on entry (may be
 * empty) and the complete instruction set on return, which ends with the
 * caller's text. package_instruction_set is the session's own part, placed
 * into the result as given. KVX_S_TRUNCATED when the result did not fit.
 */
#define KVX_DBX_SESSION_INIT_ENTRY "GetSessInitInstructionSet"
typedef kvx_status (*kvx_get_sess_init_fn)(uint8_t db_type, kvx_text session_id,
                                            kvx_text package_instruction_set, uint8_t product_line,
                                            kvx_char16* instruction_set, int32_t capacity);

#ifdef KVX_DBXC_LIBRARY
KVX_EXPORT kvx_status GetKovaraDBX(uint8_t db_type, kvx_text options, kvx_text db_name, kvx_text host,
                                   kvx_text user, kvx_text password, kvx_text app_name,
                                   kvx_dbx_settings* settings);
KVX_EXPORT kvx_status GetSessInitInstructionSet(uint8_t db_type, kvx_text session_id,
                                                kvx_text package_instruction_set, uint8_t product_line,
                                                kvx_char16* instruction_set, int32_t capacity);
KVX_EXPORT kvx_status KvxGetLastErrorText(kvx_char16* buffer, int32_t capacity);
#endif

#endif /* KOVARA_KVX_DBXC_H */
