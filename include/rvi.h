/* librvi: the call-level interface of the database client library.
 *
 * An application allocates an environment handle, then (as the library grows) connection,
 * statement and descriptor handles under it, and calls the rvi_ functions on them.  Every
 * call returns a 16-bit result code (RVSQL_SUCCESS, RVSQL_SUCCESS_WITH_INFO, RVSQL_ERROR,
 * RVSQL_INVALID_HANDLE, ...) and leaves the details of a failure or warning in the
 * diagnostic records of the handle it was given, which rvi_get_diag_rec and
 * rvi_get_diag_field read back.  A call given a null, freed or mistagged handle answers
 * RVSQL_INVALID_HANDLE and writes no record.  So does a call on a statement whose connection
 * lost its session (a call failed with RVI_ERR_NETWORK and no reconnection was set up, or
 * rvi_kill_con): the statement keeps the records it had, which the diagnostic calls still
 * read, and it can still be freed; the connection answers RVI_ERR_CONNECTION_NOT_OPENED until
 * rvi_logout.
 *
 * A diagnostic record holds a code (the client errors RVI_ERR_* and warnings RVI_WARN_*
 * below are the stable, documented class of a failure; server errors keep the server's own
 * native code), a message text (the server's text, or the built-in text in the handle's
 * language and code page), and a row and column number.
 *
 * Plain C (C99).  Any number of threads may call the library, and handles are not bound to
 * threads; what may run at once:
 *   - calls on different handles (the server exchanges of one connection take turns); a
 *     positioned statement (UPDATE or DELETE ... WHERE CURRENT OF a cursor) reads the
 *     statement whose cursor it names while its execution runs, so the execution is refused
 *     (RVSQL_ERROR, RVI_ERR_CURSOR_STATUS, nothing sent) while a call of another thread runs
 *     on that statement, and when that statement was released or has no open cursor (a
 *     diagnostic read of its row count is no call: the execution waits for it);
 *   - on one statement, its calls and those on its implicit descriptors (the ones
 *     RVSQL_ATTR_APP_ROW_DESC, RVSQL_ATTR_APP_PARAM_DESC, RVSQL_ATTR_IMP_ROW_DESC and
 *     RVSQL_ATTR_IMP_PARAM_DESC read back while no explicit descriptor is set) run one at a
 *     time: a call waits for the one in progress, so threads sharing a statement see their
 *     calls interleaved whole (a fetch may find the cursor another thread closed, and is
 *     refused with a record);
 *   - without waiting for a call in progress on the statement: rvi_cancel (it cancels that
 *     call's server operation and leaves the statement as it is) and rvi_get_diag_rec /
 *     rvi_get_diag_field and their wide forms on the statement (the records and header fields
 *     as they stand: RVSQL_DIAG_ROW_COUNT of a result, which an idle statement counts by
 *     reading the result on, is -1 then);
 *   - on one connection, rvi_login, rvi_login2, rvi_logout and rvi_kill_con: one at a time,
 *     the others wait for it (see rvi_login);
 *   - rvi_free_stmt, rvi_free_handle of a statement and rvi_logout wait for a call in progress
 *     on a statement they release, and for an rvi_cancel in progress on it; a call that was
 *     waiting for the statement's call in progress and finds it released answers
 *     RVSQL_INVALID_HANDLE (no record; the release waits until it has left); while they wait
 *     for that call, rvi_cancel of the statement still stops the call's server operation (so
 *     that the call, and the release, end early); rvi_logout also for the calls in progress on the
 *     connection's LOB locators, BFILEs, objects, object descriptors and explicit descriptors
 *     (the diagnostic calls on them included) before it frees any of those; and rvi_kill_con
 *     for every call in progress on the connection's statements (see there); a rollback that resets every statement
 *     (RVSQL_ATTR_STMT_AFTER_ROLLBACK 1) resets a statement in use when its call ends, unless
 *     that call opened a result after the rollback: a result whose answer came after the
 *     rollback's (or replayed from the result-set cache after it) is never reset by it;
 *   - rvi_cancel of a statement reaches only the statement its handle named when the cancel
 *     began: one released meanwhile answers RVSQL_INVALID_HANDLE, also when its record has been
 *     handed to a new statement (of the pool, or after the connection's release);
 *   - rvi_get_con_attr beside the connection's other calls: values of the session (server
 *     name, host, version, user, mode, ...) are read once no server switch runs, and whole.
 * Not allowed: releasing a handle (rvi_free_handle, or rvi_logout and rvi_free_handle of its
 * connection) while another thread may still begin a call with it, but for rvi_cancel of a
 * statement whose release waits for the call in progress on it; changing or freeing an
 * explicit descriptor while a call runs on a statement that uses it; setting
 * RVSQL_ATTR_CLIENT_CODE while a call runs on one of the connection's statements; calling
 * rvi_kill_con while another thread runs a call on the connection itself other than
 * rvi_con_is_active and the diagnostic calls: of those the kill breaks off a request in flight
 * (see rvi_kill_con), and it breaks off the connection of an rvi_cancel of one of its statements.
 * Processes and signals.  The process may fork() while its threads use the library: the library
 * holds its own process-wide locks across the fork, so the child may exit at once, and may log
 * in afresh on an environment and connections it allocates itself.  The handles a child
 * inherits name its parent's sessions and stay the parent's; a child does not use them, and
 * releases them.  In the child every call on an inherited environment, connection or one of
 * their handles that would send to a server or begin something on them (rvi_login, rvi_exec
 * and the other executions, rvi_commit, rvi_rollback, rvi_end_tran, rvi_cancel, an allocation
 * on them, ...) answers RVSQL_ERROR with RVI_ERR_HANDLE_STATUS and sends nothing; what the
 * other calls read there is the child's copy of the parent's state at the fork.  rvi_logout and
 * rvi_kill_con of an inherited connection, and its rvi_free_handle (logged in or not), close its
 * descriptors without a shutdown, send nothing, wait for nothing and answer RVSQL_SUCCESS, as
 * does the release of an inherited environment, statement, descriptor, LOB locator, BFILE or
 * object; a released handle answers RVSQL_INVALID_HANDLE afterwards.  Nothing of the parent's
 * sessions, transactions or locks is touched from the child.  A signal whose handler runs
 * while the library waits (for a connection, an answer, room to send, a lock of the local IPC
 * transport), installed with SA_RESTART or without, neither ends nor lengthens the wait: it goes
 * on for what is left of its time.
 * A server switch (the redirect a server asks for, or the walk to another server after a lost
 * session, with AUTO_RECONNECT, which tries the server the session was lost on last) is
 * carried out by the call that meets it, once the calls of
 * the connection's other threads are waiting for a request or have returned; a call that
 * begins meanwhile waits for its end, and rvi_cancel reaches the server of the last complete
 * session.  Under read/write separation a redirect (asked for on either session's answer)
 * moves the primary session and logs in the standby the new primary names, as a login does.
 * The session settings made by SQL whose answers report them (the current schema of SET SCHEMA,
 * the time zone, the date formats and date language), the last of each kind, are set on every
 * new session (and its standby) before anything else runs there, each by a statement of the
 * library's own that sets that setting alone from the value the server's answer reported (SET
 * SCHEMA "name", ALTER SESSION SET TIME_ZONE, NLS_TIMESTAMP_FORMAT, NLS_TIMESTAMP_TZ_FORMAT,
 * NLS_TIME_FORMAT, NLS_DATE_FORMAT, NLS_TIME_TZ_FORMAT or NLS_DATE_LANGUAGE = 'value', quotes
 * in the name or value doubled); the application's text is never run again for it (its other
 * work, in a script, a block or a call, is done once), and the other server of a read/write
 * pair is given the same statement when the application makes the setting.  When the new
 * primary refuses one, or its value is one no such statement carries (a date language other
 * than SIMPLIFIED CHINESE and ENGLISH), the call that met a redirect answers RVSQL_ERROR with
 * RVI_ERR_SWITCHED, its request unsent, and the setting is the server's default from then on,
 * on both servers of a pair.  When only the new standby refuses one the primary took, the
 * standby is left out, as one that cannot be logged in: the connection works on the primary
 * alone, where the setting holds, and the call that met a redirect answers the same way.
 * After a redirect the statements work on the new server, each keeping its cursor name (a
 * default one too: a name read before names the same cursor, and no statement allocated later
 * is given one another statement holds, but "ZV7CUR<id>_<n>"); rows collected with
 * rvi_exec_add_batch go there; a statement whose call in progress was reading a result or
 * taking values at execution has that call's next request refused (RVSQL_ERROR,
 * RVI_ERR_STATEMENT_INVALID), and its next call finds it prepared anew, the result closed and
 * the sequence of values given up.  A result the redirect closed (open or being read) serves
 * nothing on the new server, whose rows its positions and bookmarks would name: rvi_fetch,
 * rvi_fetch_scroll, rvi_get_data, rvi_set_pos, rvi_bulk_operation and a positioned statement
 * naming its cursor answer RVSQL_ERROR with RVI_ERR_SWITCHED and send nothing, until a new
 * execution or rvi_close_cursor (which then answers RVSQL_SUCCESS).  A bulk or positioned
 * operation whose own request meets the redirect stops there with RVI_ERR_SWITCHED: its row
 * statuses give what the old server did to the rows before, RVSQL_ROW_ERROR for that row and
 * the rest, none of which was sent.  What the application sends in parts goes to one session:
 * a batch whose parts the redirect splits (rvi_exec_add_batch sending a full area, then
 * rvi_exec_batch) has the part that meets it and every later one refused unsent with
 * RVI_ERR_SWITCHED, never success, and the rows of the parts sent before stay on the old
 * server; the batch after rvi_exec_batch is a new one.  The results a CALL still had to give
 * are closed with it: rvi_more_results answers RVSQL_ERROR with RVI_ERR_SWITCHED (not
 * RVSQL_NO_DATA) until rvi_close_cursor or a new execution; a direct UPDATE or DELETE ... WHERE
 * CURRENT OF a cursor whose result it closed is refused unsent with RVI_ERR_SWITCHED; values at
 * execution awaited or being put and output values left to stream are given up, and
 * rvi_param_data, rvi_put_data and the get-data of such a value answer RVI_ERR_SWITCHED until
 * the next execution.  A LOB locator refers to a LOB of the session that delivered its value
 * (the primary or, under read/write separation, the standby; rvi_fill_loblctr: the session in
 * force then): every request about it (reads, lengths, writes, truncations, the wide forms, the
 * locator bound as a parameter) goes to that session and is never sent to the other of a pair,
 * and once that session is gone (a redirect, the walk after a lost session) every call on the
 * locator (rvi_lob_assign from it and rvi_lob_is_equal included) answers RVSQL_ERROR with
 * RVI_ERR_SWITCHED and sends nothing; a read split into several requests that meets the switch
 * is refused whole (no count delivered, nothing of the new server in the buffer).  Such a
 * locator can be filled again.  Under read/write separation an execution runs where its
 * statement was prepared for it (a write, or a statement prepared on the primary, there; a read
 * prepared on the standby alone, on the standby): a locator of the other server bound to it
 * is refused unsent with RVI_ERR_HANDLE_STATUS and a record that says so (a write is never sent
 * to the standby for a locator's sake).  A BFILE handle filled from a column holds the id the
 * delivering session gave the stored value: its reads go to that session alone, and once it is
 * gone answer RVSQL_ERROR with RVI_ERR_SWITCHED and send nothing; bound as a parameter such a
 * handle goes only in a request of that session (else RVI_ERR_SWITCHED, unsent), and under
 * read/write separation only in an execution that runs on the server that delivered it (a
 * standby's in a write, which runs on the primary, is refused unsent with
 * RVI_ERR_HANDLE_STATUS and a record that says so, as a locator is).  Every handle
 * belongs to its connection: a LOB locator, BFILE or statement of another connection is refused
 * with RVI_ERR_HANDLE_STATUS by every call that would take it, unsent (bound as a parameter),
 * unfilled (named in a bound column, by get-data or for an output value: that row or value
 * fails) or unanswered (rvi_lob_assign, rvi_lob_is_equal, which then record it on both
 * locators).  A logout releases the connection's locators with its
 * statements.  The fast loader's load lives on the server session whose rvi_fldr_set or
 * rvi_fldr_set_huge_sub it accepted: once that session is gone (a redirect, the walk after a
 * lost session, a logout and a new login) the calls that act on the load (rvi_fldr_insert, its
 * commit form included, rvi_fldr_insert_direct, rvi_fldr_put_lob, rvi_fldr_clear) answer
 * RVSQL_ERROR with RVI_ERR_SWITCHED and send nothing, also when the session went with open
 * work (whose transaction is lost, see below, and refuses every other call); the refused
 * rvi_fldr_clear forgets the load, as a set-up the server accepts replaces it, and the next
 * set-up starts a load on the session in force.  The subscription of the log that
 * rvi_set_subscribe_log began lives likewise on the session that accepted it: its reads and
 * rvi_clear_subscribe_log go there alone, and once it is gone answer RVSQL_ERROR with
 * RVI_ERR_SWITCHED and send nothing; the refused clear forgets the subscription, and the next
 * set-up begins one on the session in force.  A statement bound as a cursor parameter
 * (RVSQL_C_HANDLE, a parameter declared RVSQL_RESULT_SET; to any other RVI_ERR_TYPE_NOT_CONVERTIBLE)
 * is sent only while its id is one of the executing statement's session (else
 * RVI_ERR_STATEMENT_INVALID or RVI_ERR_SWITCHED).  After a lost session the statements stay
 * invalid (RVSQL_INVALID_HANDLE). */
#ifndef RVI_H
#define RVI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- argument types */
typedef int8_t srbyte;
typedef uint8_t urbyte;
typedef int16_t srint2;
typedef uint16_t urint2;
typedef int32_t srint4;
typedef uint32_t urint4;
typedef int64_t srint8;
typedef uint64_t urint8;
typedef int64_t slength;
typedef uint64_t ulength;
typedef void* rpointer;
typedef uint16_t rwchar; /* one UTF-16 unit, in the machine's byte order */

typedef void* rhandle;   /* any handle */
typedef void* rhenv;     /* environment */
typedef void* rhcon;     /* connection */
typedef void* rhstmt;    /* statement */
typedef void* rhdesc;    /* descriptor */
typedef void* rhloblctr; /* LOB locator */
typedef void* rhobj;     /* object */
typedef void* rhobjdesc; /* object descriptor */
typedef void* rhbfile;   /* BFILE */

/* ---------------------------------------------------------------- result codes */
#define RVSQL_SUCCESS 0                /* done */
#define RVSQL_SUCCESS_WITH_INFO 1      /* done; a warning record was written */
#define RVSQL_NEED_DATA 99             /* a parameter's data is supplied at execution */
#define RVSQL_NO_DATA 100              /* no (more) data, or no such record */
#define RVSQL_PARAM_DATA_AVAILABLE 101 /* output parameter data can be streamed */
#define RVSQL_ERROR (-1)               /* failed; an error record was written */
#define RVSQL_INVALID_HANDLE (-2)      /* null, freed or mistagged handle, or a statement of a
                                          lost session; no record */

/* ---------------------------------------------------------------- handle types */
#define RVSQL_HANDLE_ENV 1         /* environment */
#define RVSQL_HANDLE_DBC 2         /* connection */
#define RVSQL_HANDLE_STMT 3        /* statement */
#define RVSQL_HANDLE_DESC 4        /* descriptor */
#define RVSQL_HANDLE_LOB_LOCATOR 5 /* LOB locator */
#define RVSQL_HANDLE_OBJ 6         /* object */
#define RVSQL_HANDLE_OBJDESC 7     /* object descriptor (made by describing, never allocated) */
#define RVSQL_HANDLE_BFILE 8       /* BFILE */

/* ---------------------------------------------------------------- attributes */
/* Attributes are set and read by identifier (rvi_set_env_attr, rvi_set_con_attr,
 * rvi_set_stmt_attr and their getters).  A value goes in as a pointer-sized number in the
 * value argument, or for a text as a pointer with its byte length (RVSQL_NTS: terminated).
 * Getters write a number in the width given below (2, 4 or 8 bytes) or a text with its
 * terminator, cut to buf_len - 1 bytes with RVSQL_SUCCESS_WITH_INFO (RVI_WARN_STRING_TRUNCATE)
 * when it does not fit; *len gets the width or the whole text length.  A value the call
 * adjusted answers RVSQL_SUCCESS_WITH_INFO (RVI_WARN_OPTION_VALUE_CHANGED).  Errors:
 * RVI_ERR_ATTRIBUTE (unknown identifier), RVI_ERR_ATTRIBUTE_READONLY,
 * RVI_ERR_ATTRIBUTE_VALUE or RVI_ERR_PARAMETER_VALUE (a refused value, as noted per
 * attribute), RVI_ERR_NOT_IMPLEMENTED, RVI_ERR_DATA_BUFFER (no output buffer). */

/* Environment (4 bytes unless noted). */
#define RVSQL_ATTR_LOCAL_CODE 12345 /* client code page that new connections start from (1 .. 11,
                                       as RVSQL_ATTR_CLIENT_CODE: not 12, UTF-16) */
#define RVSQL_ATTR_LANG_ID 12346    /* message language: 0 Simplified Chinese, 1 English, 2 Traditional */
#define RVSQL_ATTR_TIME_ZONE 12348  /* read only (2 bytes): the module's time zone in minutes */
#define RVSQL_ATTR_VENDOR 88888     /* set only: vendor value sent at login when the server asks for it;
                                       a 32-bit signed number (RVI_ERR_PARAMETER_VALUE) */

/* Module-wide settings: rvi_set_env_attr with a null environment, allowed only before the
 * first environment is allocated; RVSQL_ERROR (no record) for anything refused. */
#define RVSQL_MDL_LOCAL_CODE 12345      /* local code page (1 .. 11; not 12, UTF-16) */
#define RVSQL_MDL_LANG_ID 12346         /* language 0 .. 2 */
#define RVSQL_MDL_USE_SESS_POOL 12347   /* 0 or 1 (recorded; sessions are never pooled) */
#define RVSQL_MDL_TIME_ZONE 12348       /* minutes, -779 .. 840 */
#define RVSQL_MDL_SESS_CACHE_SIZE 12349 /* 1 and more */
#define RVSQL_MDL_DEC2DOUB 12350        /* 1: decimals returned as doubles */
#define RVSQL_MDL_CHAR_CHECK 12351      /* 0 or 1 */
#define RVSQL_MDL_CHAR_TRUNC 12352      /* 0 or 1 */
#define RVSQL_MDL_NUM2CHAR_MODE 12353   /* 0 or 1 */

/* Code pages: the values of RVSQL_ATTR_LOCAL_CODE, RVSQL_MDL_LOCAL_CODE, RVSQL_ATTR_CLIENT_CODE,
 * RVSQL_ATTR_SERVER_CODE, RVSQL_ATTR_SQL_CODE and RVSQL_DESC_CHARSET, and the code_page of
 * rvi_calc_chars_len. */
#define RVSQL_CODE_UTF8 1
#define RVSQL_CODE_GBK 2
#define RVSQL_CODE_BIG5 3
#define RVSQL_CODE_ISO_8859_9 4
#define RVSQL_CODE_EUC_JP 5
#define RVSQL_CODE_EUC_KR 6
#define RVSQL_CODE_KOI8R 7
#define RVSQL_CODE_ISO_8859_1 8
#define RVSQL_CODE_SQL_ASCII 9    /* bytes passed on as they are */
#define RVSQL_CODE_GB18030 10
#define RVSQL_CODE_ISO_8859_11 11 /* Thai (TIS-620) */
#define RVSQL_CODE_UTF16 12       /* UTF-16 in the machine's byte order; never a connection's client code
                                     page */

/* A connection attribute the application set stays set until it sets it again: across
 * rvi_logout, across a login that failed and into the next login (a value the server did not
 * take, such as a refused access mode on a session, was not set).  What a login brings (a
 * service's settings in zv_svc.conf, what the server answers) lasts for that login only, and a
 * new login starts with no transaction, XA branch or pending server switch of an earlier one. */

/* Connection, settable before login only (RVI_ERR_CONNECTION_IN_USE after it); 4 bytes, texts
 * as noted.  The refusal code of a value is RVI_ERR_PARAMETER_VALUE unless noted. */
#define RVSQL_ATTR_SERVER_PORT 12350  /* 2 bytes: port of the primary server, 0 .. 65535 */
#define RVSQL_ATTR_APP_NAME 12357     /* text of at most 128 bytes sent at login */
#define RVSQL_ATTR_COMPRESS_MSG 12358 /* 1 asks for compressed messages, 0 not; any other value is 0
                                         with RVSQL_SUCCESS_WITH_INFO; RVI_ERR_COMPRESS_NOT_LOADED
                                         without a compressor */
#define RVSQL_ATTR_STMT_POOL 12359    /* 1 (default) keeps released statements for reuse, 0 not; any
                                         other value is 0 with RVSQL_SUCCESS_WITH_INFO */
#define RVSQL_ATTR_SSL_PATH 12401     /* text of at most 256 bytes: directory of this user's TLS files */
#define RVSQL_ATTR_SSL_PWD 12402      /* text of at most 512 bytes: TLS key password; cannot be read */
#define RVSQL_ATTR_LOGIN_FLAG39 12403 /* 0 or 1, sent as byte 39 of the login request */
#define RVSQL_ATTR_UKEY_NAME 12405    /* text of at most 128 bytes */
#define RVSQL_ATTR_UKEY_PIN 12406     /* text of at most 512 bytes; cannot be read */
#define RVSQL_ATTR_RW_SEPARATE 12408  /* read/write separation 0, 1 or 4 (RVI_ERR_ATTRIBUTE_VALUE);
                                         read after login: 1 while it is in force */
/* RVSQL_ATTR_RW_PERCENT: 0 .. 100 (RVI_ERR_ATTRIBUTE_VALUE), the share of counted transactions
 * that run on the PRIMARY: after each finished transaction the next one goes to the standby
 * while primary count x (100 - p) >= standby count x p.  100 keeps everything on the primary,
 * 0 sends everything to the standby (default 25).  With autocommit off a transaction that ran
 * a statement on the primary (a write the standby refused included, a savepoint, an XA branch:
 * those always run there) stays there, its reads and its end too, whatever the share; what
 * the standby session held of it is committed there first.  While RVSQL_ATTR_RW_SEPARATE is 0
 * nothing is stored (RVSQL_SUCCESS_WITH_INFO).  Read after login: the share in force. */
#define RVSQL_ATTR_RW_PERCENT 12409
#define RVSQL_ATTR_STMT_AFTER_ROLLBACK 12410 /* 1 resets every statement after a rollback, 2 (default) not */
#define RVSQL_ATTR_UDP_MODE 12411      /* reliable UDP: 1 stop-and-wait, 2 windowed (RVI_ERR_ATTRIBUTE_VALUE) */
#define RVSQL_ATTR_AUTH_KIND 12412     /* 0 user and password, 1 .. 5 operating-system kinds */
#define RVSQL_ATTR_PROTOCOL_TYPE 12413 /* 0 TCP, 1 reliable UDP, 2 local IPC, 3 RDMA, 4 Unix-domain socket
                                          (RVI_ERR_ATTRIBUTE_VALUE) */
#define RVSQL_ATTR_LOGIN_CERT 12415    /* text of 1 .. 256 bytes: login certificate (PEM public key) */
#define RVSQL_ATTR_BLANK_CUT 12422     /* 0 or 1 (default 1): conversion flag of CHAR and VARCHAR values */
#define RVSQL_ATTR_BINARY_HEX 12424    /* 0 (default) or 1: binary values as hexadecimal digits */
#define RVSQL_ATTR_LOWER_NAMES 12425   /* 0 (default) or 1: descriptor names in lower case */
#define RVSQL_ATTR_KEX_ENGINE 12426    /* text of 1 .. 128 bytes: external key-exchange engine */
#define RVSQL_ATTR_FIELD_ENCRYPT 12428 /* 0 (default) or 1: field-encryption mode */

/* Connection, settable at any time. */
#define RVSQL_ATTR_QUERY_TIMEOUT 0 /* 8 bytes, seconds; also of statements (default of new ones);
                                      above 2,147,483,647 that maximum is stored (RVSQL_SUCCESS_WITH_INFO) */
#define RVSQL_ATTR_MAX_ROWS 1      /* 8 bytes; also of statements (default of new ones); 0 no limit;
                                      a negative value (an unsigned count above 2^63 - 1) is no
                                      limit too, with RVSQL_SUCCESS_WITH_INFO */
#define RVSQL_ATTR_ACCESS_MODE 101 /* 1 read-only, 0 read-write (RVI_ERR_ATTRIBUTE_VALUE); on a session
                                      the server is told and the mode kept only when it agreed */
#define RVSQL_ATTR_AUTOCOMMIT 102  /* 1 on (default), 0 off (RVI_ERR_ATTRIBUTE_VALUE); on commits first,
                                      off when off already leaves open work open; a commit that
                                      fails (see rvi_commit) fails the call: RVSQL_ERROR with
                                      its records and RVI_ERR_TRANSACTION_UNKNOWN, autocommit
                                      still off */
#define RVSQL_ATTR_LOGIN_TIMEOUT 103 /* 4 bytes, seconds; above 0 bounds a whole rvi_login: every
                                        connect, TLS or TLCP handshake, request and answer, over
                                        every transport, the cluster-parameter query of an old
                                        server and the standby's login, each waiting only for what
                                        is left of the one time the login took at its start (an
                                        answer in many pieces too); once over the login answers
                                        RVSQL_ERROR with RVI_ERR_NETWORK, "Login timeout expired
                                        (N s)".  Through a list of servers it is shared: each
                                        server tried gets what is left divided by the number of
                                        servers its pass over the list has still to try, itself
                                        included (the last of a pass gets all that is left), so
                                        that one that accepts and never answers holds the walk no
                                        longer than its share and a healthy later server is still
                                        reached.  A failover walk (AUTO_RECONNECT) is bounded and
                                        shared the same way, and tries the server whose session
                                        was lost last.  It bounds rvi_cancel's connection too (see
                                        there).  0 (default): no bound but CONNECT_TIMEOUT's and
                                        TCP detection's.  Above 2,147,483,647 (a negative value is
                                        a count passed unsigned) that maximum is stored, with
                                        RVSQL_SUCCESS_WITH_INFO */
#define RVSQL_ATTR_TXN_ISOLATION 108 /* 0, 1 (default) or 3 (RVI_ERR_ATTRIBUTE_VALUE); on a session
                                        changed on the server and kept only when it agreed */
#define RVSQL_ATTR_CONNECTION_TIMEOUT 113 /* seconds, sent at login; as RVSQL_ATTR_LOGIN_TIMEOUT */
#define RVSQL_ATTR_CLIENT_CODE 12345      /* client code page of the connection and its statements
                                             (1 .. 11; not 12, UTF-16) */
#define RVSQL_ATTR_QUOTE_REPLACE 12427    /* 0 or 1: default of the statement attribute of that name */

/* Connection, read only (RVI_ERR_ATTRIBUTE_READONLY when set); those marked "session" answer
 * RVI_ERR_CONNECTION_NOT_OPENED before login. */
#define RVSQL_ATTR_CURRENT_CATALOG 109  /* text, session */
#define RVSQL_ATTR_CONNECTION_DEAD 1209 /* 1 without a session or when the server does not answer a
                                           liveness request, else 0; RVI_ERR_NOT_IMPLEMENTED for
                                           servers before version 7.1.5.199 */
#define RVSQL_ATTR_AUTO_IPD 10001       /* always 1 */
#define RVSQL_ATTR_SERVER_CODE 12349    /* server code page from the startup answer */
#define RVSQL_ATTR_CASE_SENSITIVE 12351 /* session */
#define RVSQL_ATTR_LOGIN_USER 12352     /* text, session: the user the session runs as */
#define RVSQL_ATTR_LOGIN_WORD20 12353   /* session: word 20 of the login answer */
#define RVSQL_ATTR_CURRENT_SCHEMA 12354 /* text, session */
#define RVSQL_ATTR_SERVER_NAME 12355    /* text, session */
#define RVSQL_ATTR_SERVER_HOST 12356    /* text, session */
#define RVSQL_ATTR_SERVER_MODE 12360    /* 2 bytes: 0 normal, 1 primary, 2 standby, -1 unknown */
#define RVSQL_ATTR_SERVER_VERSION 12400 /* text, session */
#define RVSQL_ATTR_TRX_OPEN 12404       /* session: 1 when autocommit is off and work is open
                                           (an XA branch's too, until the session leaves it), and
                                           while a transaction lost with its session waits to be
                                           ended (see rvi_commit); SQL COMMIT or ROLLBACK ends the
                                           work as rvi_commit and rvi_rollback do; 0 after a
                                           commit whose answer never came */
#define RVSQL_ATTR_BUILD_TEXT 12407     /* text: the library's version and build */
#define RVSQL_ATTR_LOGIN_FLAG28 12414   /* session: byte 28 of the login answer */
#define RVSQL_ATTR_LOGIN_TEXT_A 12416   /* text, session: the login answer's third text */
#define RVSQL_ATTR_LOGIN_TEXT_B 12417   /* text, session: the login answer's fourth text */
#define RVSQL_ATTR_LOGIN_VALUE_C 12418  /* session */
#define RVSQL_ATTR_LOGIN_VALUE_E 12419  /* session */
#define RVSQL_ATTR_SERVER_WORD 12420    /* 2 bytes, session */
#define RVSQL_ATTR_STARTUP_WORD24 12421 /* session: word 24 of the startup answer */
#define RVSQL_ATTR_SERVER_BYTE 12423    /* the login answer's server byte */
/* Also read: 0, 1, 101, 102, 103, 108, 113, 12345, 12346 (language), 12348 (2 bytes: the
 * connection's time zone in minutes), 12350, 12357 to 12359, 12401, 12403, 12405, 12408 and
 * 12409 (session), 12410 to 12413, 12415, 12422, 12424 to 12428.  RVI_ERR_NOT_IMPLEMENTED both
 * ways: RVSQL_ATTR_ASYNC_ENABLE (4, asynchronous execution, below), and these: */
#define RVSQL_ATTR_TRACE 104       /* tracing */
#define RVSQL_ATTR_TRACEFILE 105   /* the trace file */
#define RVSQL_ATTR_PACKET_SIZE 112 /* the packet size */

/* Statement (8 bytes unless noted).  RVI_ERR_CURSOR_STATUS where noted while a result is open. */
#define RVSQL_ATTR_CURSOR_SENSITIVITY (-2) /* 0 .. 2 (RVI_ERR_ATTRIBUTE_VALUE; open result); makes the
                                              cursor static, concurrency read-only for 1, else 3 */
#define RVSQL_ATTR_CURSOR_SCROLLABLE (-1)  /* 0 or 1 (RVI_ERR_ATTRIBUTE_VALUE; open result): forward-only
                                              or static */
#define RVSQL_ATTR_NOSCAN 2                /* always 0: setting it answers RVSQL_SUCCESS_WITH_INFO */
#define RVSQL_ATTR_MAX_LENGTH 3
#define RVSQL_ATTR_ASYNC_ENABLE 4          /* RVI_ERR_NOT_IMPLEMENTED; of connections too */
#define RVSQL_ATTR_ROW_BIND_TYPE 5         /* 0 column-wise, else the byte size of one row */
#define RVSQL_ATTR_CURSOR_TYPE 6           /* 0 forward-only, 1 keyset, 2 dynamic, 3 static
                                              (RVI_ERR_ATTRIBUTE_VALUE; open result) */
#define RVSQL_ATTR_CONCURRENCY 7           /* 1 read-only, 2 .. 4 (RVI_ERR_ATTRIBUTE_VALUE; open result) */
#define RVSQL_ATTR_KEYSET_SIZE 8           /* RVI_ERR_NOT_IMPLEMENTED */
#define RVSQL_ATTR_ROWSET_SIZE 9           /* the row array size, older name */
#define RVSQL_ATTR_SIMULATE_CURSOR 10      /* RVI_ERR_NOT_IMPLEMENTED */
#define RVSQL_ATTR_RETRIEVE_DATA 11        /* stays 1: setting 0 answers RVSQL_SUCCESS_WITH_INFO */
#define RVSQL_ATTR_USE_BOOKMARKS 12        /* 0 .. 2 (RVI_ERR_PARAMETER_VALUE; open result) */
#define RVSQL_ATTR_ROW_NUMBER 14           /* read only: the current row from 1 (RVI_ERR_CURSOR_STATUS
                                              when no result is open or no row is current) */
#define RVSQL_ATTR_ENABLE_AUTO_IPD 15      /* 0 or 1 (RVI_ERR_ATTRIBUTE_VALUE) */
#define RVSQL_ATTR_FETCH_BOOKMARK_PTR 16
#define RVSQL_ATTR_PARAM_BIND_OFFSET_PTR 17 /* address of an slength added to every
                                               bound parameter address */
#define RVSQL_ATTR_PARAM_BIND_TYPE 18
#define RVSQL_ATTR_PARAM_OPERATION_PTR 19 /* one urint2 per row of the parameter set: */
#define RVSQL_PARAM_PROCEED 0             /*   the row is sent */
#define RVSQL_PARAM_IGNORE 1              /*   the row is left out (its status RVSQL_PARAM_UNUSED) */
/* RVSQL_ATTR_PARAM_STATUS_PTR: one urint2 per row of the parameter set (the IPD's array status),
 * written by every execution of a statement with parameters (rvi_exec, rvi_exec_direct with
 * bound parameters, the end of data at execution); the execution first sets every row to
 * RVSQL_PARAM_UNUSED.
 *   RVSQL_PARAM_SUCCESS (0)  stored: the server took the message that carried the row and did
 *      not name the row.
 *   RVSQL_PARAM_ERROR (5)  failed: the library refused the row (a value it cannot convert or
 *      take), the server named it among the failed rows of its message, or the message that
 *      carried it failed as a whole: every row of a message the server refused without naming
 *      a row reads 5 (it stored none of them), and so does every row of a message whose answer
 *      never came or could not be read (none is known to be stored).
 *   RVSQL_PARAM_UNUSED (7)  ignored by RVSQL_ATTR_PARAM_OPERATION_PTR, or never sent because
 *      the execution ended first (a failed row without RVSQL_ATTR_BATCH_CONTINUE, a refused
 *      earlier message, a value at execution refused), including rows built before the end
 *      but not yet sent.
 * So no row that was not stored reads 0.  An execution answered from the result-set cache
 * reads 0 for its one row.
 * RVSQL_ATTR_PARAMS_PROCESSED_PTR: a ulength (the IPD's rows processed) holding the rows that
 * read 0 or 5 (rows sent to the server and rows the library refused; ignored and unsent rows
 * are not counted), 0 at the start of each such execution.  Each send of the rows collected by
 * rvi_exec_add_batch (rvi_exec_batch, or an add-batch call that sends the rows collected
 * before it) sets it to that send's row count and writes no status: those rows are not rows of
 * the bound arrays.  An execution of a statement without parameters writes neither. */
#define RVSQL_ATTR_PARAM_STATUS_PTR 20
#define RVSQL_ATTR_PARAMS_PROCESSED_PTR 21
#define RVSQL_ATTR_PARAMSET_SIZE 22        /* a positive count (RVI_ERR_ATTRIBUTE_VALUE) */
#define RVSQL_ATTR_ROW_BIND_OFFSET_PTR 23
#define RVSQL_ATTR_ROW_OPERATION_PTR 24   /* one urint2 per row of the row set, for the bulk
                                             operations and set-position: */
#define RVSQL_ROW_PROCEED 0               /*   the row takes part */
#define RVSQL_ROW_IGNORE 1                /*   the row is left out */
#define RVSQL_ATTR_ROW_STATUS_PTR 25
#define RVSQL_ATTR_ROWS_FETCHED_PTR 26
#define RVSQL_ATTR_ROW_ARRAY_SIZE 27       /* rows per fetch into bound arrays: a positive count
                                              (RVI_ERR_ATTRIBUTE_VALUE), default 1 */
#define RVSQL_ATTR_APP_ROW_DESC 10010      /* an explicit descriptor as the row descriptor; null or the
                                              statement's own restores it (RVI_ERR_ATTRIBUTE_VALUE) */
#define RVSQL_ATTR_APP_PARAM_DESC 10011    /* the same for the parameter descriptor */
#define RVSQL_ATTR_IMP_ROW_DESC 10012      /* read only: the implementation row descriptor */
#define RVSQL_ATTR_IMP_PARAM_DESC 10013    /* read only: the implementation parameter descriptor */
#define RVSQL_ATTR_METADATA_ID 10014       /* 0 or 1 (RVI_ERR_ATTRIBUTE_VALUE) */
/* RVSQL_ATTR_QUOTE_REPLACE (12427, 4 bytes): 0 or 1, replace quotes in directly executed text. */
#define RVSQL_ATTR_SQL_CODE 20000          /* 4 bytes: code page of the statement's text (1 .. 11;
                                              not 12, UTF-16) */
#define RVSQL_ATTR_BATCH_CONTINUE 20001    /* 4 bytes, 0 or 1: a batch goes on after a failed row */
#define RVSQL_ATTR_EXEC_WORD 20002         /* sent with every execution in 32 bits: -2^31 .. 2^32 - 1
                                              (RVI_ERR_PARAMETER_VALUE) */
#define RVSQL_ATTR_ROW_DESC_WORD 20003     /* a value kept on the row descriptor */
#define RVSQL_ATTR_PARAM_DESC_WORD 20004   /* a value kept on the parameter descriptor */
/* RVSQL_ATTR_FETCH_KIB (4 bytes): how much a fetch may bring in one answer, in KiB (not rows),
 * 32 .. 65,536.  A statement starts from the session's default (from the login answer); a
 * value out of range is brought into it, and without a session default it is 0, with
 * RVSQL_SUCCESS_WITH_INFO. */
#define RVSQL_ATTR_FETCH_KIB 20005
#define RVSQL_ATTR_PARAM_ROW_COUNTS 20006  /* per-row count array of the parameter descriptor */

/* ---------------------------------------------------------------- diagnostic fields */
/* Header fields (the record number is ignored). */
#define RVSQL_DIAG_NUMBER 1        /* srint4: number of records (every handle) */
#define RVSQL_DIAG_FUNCTION_CODE 2 /* srint4: kind of the statement last executed (statement) */
#define RVSQL_DIAG_ROW_COUNT 3     /* srint8: rows affected or fetched (statement) */
#define RVSQL_DIAG_MESSAGE 4       /* text: message of the last execution (statement) */
#define RVSQL_DIAG_EXPLAIN 5       /* text: execution plan (statement) */
#define RVSQL_DIAG_ROWID 6         /* 12 bytes: ROWID of the last affected row (statement) */
#define RVSQL_DIAG_RESP_WORD 7     /* srint4: word of the last execute answer, -1 none (statement) */
#define RVSQL_DIAG_SERVER_STATE 8  /* text: mode and state of the primary server (connection) */
/* Record fields. */
#define RVSQL_DIAG_ROW_NUMBER 101    /* srint4: row of the record, -1 none */
#define RVSQL_DIAG_MESSAGE_TEXT 102  /* text of the record */
#define RVSQL_DIAG_NATIVE 103        /* srint4: code of the record */
#define RVSQL_DIAG_COLUMN_NUMBER 104 /* srint4: column of the record, -1 none */

/* ---------------------------------------------------------------- client errors */
#define RVI_ERR_GENERAL (-70000)                 /* General error */
#define RVI_ERR_DATA_BUFFER (-70001)             /* Invalid data buffer */
#define RVI_ERR_DATA_LENGTH (-70002)             /* Invalid data length */
#define RVI_ERR_DATABASE_TYPE (-70003)           /* Invalid database type */
#define RVI_ERR_C_TYPE (-70004)                  /* Invalid C type */
#define RVI_ERR_STRING_TRUNCATED (-70005)        /* String truncated */
#define RVI_ERR_PRECISION (-70006)               /* Invalid precision */
#define RVI_ERR_SCALE (-70007)                   /* Invalid scale */
#define RVI_ERR_TYPE_NOT_CONVERTIBLE (-70008)    /* Data type can not be converted */
#define RVI_ERR_UTF_INCOMPLETE (-70009)          /* UTF string not integrated */
#define RVI_ERR_INTERVAL_TYPE (-70010)           /* Invalid INTERVAL type */
#define RVI_ERR_CONVERT_STRING (-70011)          /* Invalid convert string */
#define RVI_ERR_DATA_OUT_OF_RANGE (-70012)       /* Data out of range */
#define RVI_ERR_CONVERT_FAILURE (-70013)         /* Convert failure */
#define RVI_ERR_ILLEGAL_CHARACTER (-70014)       /* Illegal character */
#define RVI_ERR_DATE_STRING (-70015)             /* Invalid date string */
#define RVI_ERR_DATE_OVERFLOW (-70016)           /* Date overflow */
#define RVI_ERR_OUT_OF_MEMORY (-70017)           /* Out of memory */
#define RVI_ERR_BUFFER_NOT_ENOUGH (-70018)       /* Buffer not enough */
#define RVI_ERR_NETWORK (-70019)                 /* Network communication failure */
#define RVI_ERR_CRC (-70020)                     /* CRC check failure */
#define RVI_ERR_OPERATION (-70021)               /* Invalid operation */
#define RVI_ERR_TRANSACTION_UNKNOWN (-70022)     /* Transaction state unknown */
#define RVI_ERR_PARAMETER_VALUE (-70023)         /* Invalid parameter value */
#define RVI_ERR_CONNECTION_IN_USE (-70024)       /* Connection in use */
#define RVI_ERR_CONNECTION_NOT_OPENED (-70025)   /* Connection not opened */
#define RVI_ERR_FUNCTION_SEQUENCE (-70026)       /* Invalid function sequence */
#define RVI_ERR_CURSOR_STATUS (-70027)           /* Invalid cursor status */
#define RVI_ERR_SOCKET_CONNECT (-70028)          /* Create SOCKET connection failure */
#define RVI_ERR_CREATE_ENCRYPT_DATA (-70029)     /* Create encrypt data failure */
#define RVI_ERR_SERVER_VERSION (-70030)          /* Server version not support */
#define RVI_ERR_ENCRYPT_INIT (-70031)            /* Encrypt system init failure */
#define RVI_ERR_INDICATOR_POINTER (-70032)       /* Invalid indicate pointer */
#define RVI_ERR_COLUMN_INDEX (-70033)            /* Invalid column index */
#define RVI_ERR_PUT_DATA_ALREADY (-70034)        /* Put data already */
#define RVI_ERR_NULL_POINTER (-70035)            /* Invalid use of NULL pointer */
#define RVI_ERR_HANDLE_STATUS (-70036)           /* Invalid handle status */
#define RVI_ERR_STRING_INCOMPLETE (-70037)       /* String not integrated */
#define RVI_ERR_PARAMETER_BIND_TYPE (-70038)     /* Invalid parameter bind type */
#define RVI_ERR_PARAMETER_COUNT (-70039)         /* Count of parameter incorrect */
#define RVI_ERR_PARAMETER_TYPE_MISMATCH (-70040) /* Parameter type binded mismatch */
#define RVI_ERR_ATTRIBUTE (-70041)               /* Invalid attribute */
#define RVI_ERR_ATTRIBUTE_READONLY (-70042)      /* Attribute readonly */
#define RVI_ERR_DESCRIPTOR_TYPE (-70043)         /* Ivalid descriptor type */
#define RVI_ERR_NOT_SUPPORTED (-70044)           /* Operation not support */
#define RVI_ERR_DESCRIBE_INDEX (-70045)          /* Invalid describe index */
#define RVI_ERR_CURSOR_POSITION (-70046)         /* Invalid curosr position */
#define RVI_ERR_STRING_LENGTH (-70047)           /* Invalid string or buffer length */
#define RVI_ERR_DESCRIPTOR_READONLY (-70048)     /* Cannot modify descriptor */
#define RVI_ERR_PRECISION_SCALE (-70049)         /* Invalid precision and scale */
#define RVI_ERR_DESCRIPTOR_FIELD (-70050)        /* Invalid descriptor field identifier */
#define RVI_ERR_NOT_CURSOR_SPEC (-70051)         /* Statement not a cursor-specification */
#define RVI_ERR_CURSOR_TYPE (-70052)             /* Invalid cursor type */
#define RVI_ERR_ATTRIBUTE_VALUE (-70053)         /* Invalid attribute value */
#define RVI_ERR_NOT_IMPLEMENTED (-70054)         /* Optional feature not implemented */
#define RVI_ERR_FETCH_TYPE (-70055)              /* Invalid fetch type */
#define RVI_ERR_DESCRIPTOR_INCONSISTENT (-70056) /* Inconsistent descriptor information */
#define RVI_ERR_NOT_PREPARED (-70057)            /* Associated statement is not prepared */
#define RVI_ERR_RESULTSET_READONLY (-70058)      /* Resultset readonly */
#define RVI_ERR_BOOKMARK (-70059)                /* Invalid bookmark value */
#define RVI_ERR_ROW_TOO_LONG (-70060)            /* Row data too long */
#define RVI_ERR_DATA_NOT_IN_BUF (-70061)         /* Data not in buf */
#define RVI_ERR_SCHEMA_NAME (-70062)             /* Invalid schema name */
#define RVI_ERR_TABLE_NAME (-70063)              /* Invalid table name */
#define RVI_ERR_CONFIG_VALUE (-70064)            /* Invalid config value */
#define RVI_ERR_SWITCHED (-70065)      /* Connection exception, switch the current connection sucessful */
#define RVI_ERR_SWITCH_FAILED (-70066) /* Connection exception, failed to switch the current connection */
#define RVI_ERR_COMPRESS_NOT_LOADED (-70067)    /* Compress library not loaded */
#define RVI_ERR_COMPRESS (-70068)               /* Message compress error */
#define RVI_ERR_DECOMPRESS (-70069)             /* Message decompress error */
#define RVI_ERR_SSL_CONTEXT (-70070)            /* Init SSL context error */
#define RVI_ERR_FIELD_IDENTIFIER (-70071)       /* INVALID FIELD IDENTIFIER */
#define RVI_ERR_CURSOR_NAME_EXISTS (-70072)     /* CursorName already exists */
#define RVI_ERR_KERBEROS (-70073)               /* Kerberos authentication failed */
#define RVI_ERR_OBJECT_TYPE (-70074)            /* Unknown object type */
#define RVI_ERR_OBJECT_DESCRIPTOR (-70075)      /* Invalid object descriptor */
#define RVI_ERR_DESCRIPTOR_IN_USE (-70076)      /* Descriptor in used */
#define RVI_ERR_OBJECT_BOUND (-70077)           /* Object handle has been binded */
#define RVI_ERR_DEFAULT_PARAMETER (-70078)      /* Invalid use of default parameter */
#define RVI_ERR_CONCURRENCY (-70079)            /* Invalid concurrency attribute value */
#define RVI_ERR_ROW (-70080)                    /* Error in row */
#define RVI_ERR_ROW_OUT_OF_RANGE (-70081)       /* Row value out of range */
#define RVI_ERR_ENCRYPT (-70082)                /* Message encrypt error */
#define RVI_ERR_DECRYPT (-70083)                /* Message decrypt error */
#define RVI_ERR_ARGUMENT (-70084)               /* Invalid argument */
#define RVI_ERR_CONCAT_NULL (-70085)            /* Attempt to concatenate a null value */
#define RVI_ERR_OBJECT_DESC_UNASSIGNED (-70086) /* Object descriptor not assigned */
#define RVI_ERR_BOOLEAN_TYPE (-70087)           /* Invalid data type (BOOLEAN) */
#define RVI_ERR_RW_SEPARATE_IPC (-70088)        /* RWseparate option supported by IPC */
#define RVI_ERR_CRYPTO_LOAD (-70089)            /* Encryption module failed to load */
#define RVI_ERR_CRYPTO_VERSION (-70090)         /* Encryption module version mismatch */
#define RVI_ERR_XA_AUTOCOMMIT                                                                                \
    (-70091) /* Autocommit must be turned off when working on global (XA) transactions */
#define RVI_ERR_UKEY_NAME (-70092)            /* Invalid ukey name */
#define RVI_ERR_UKEY_PIN (-70093)             /* Invalid ukey pin */
#define RVI_ERR_UKEY_CERT (-70094)            /* Invalid ukey certification */
#define RVI_ERR_TOO_MANY_PARAMETERS (-70095)  /* Exceed max parameters permit(32767) */
#define RVI_ERR_USER_OR_PASSWORD (-70096)     /* Invalid user or password */
#define RVI_ERR_HEX_DIGITS (-70097)           /* Invalid hexadecimal digits */
#define RVI_ERR_ENGINE_NAME (-70098)          /* Invalid communication engine name */
#define RVI_ERR_DATA_TYPE (-70099)            /* Unknown data type */
#define RVI_ERR_ROWID_VERSION (-70100)        /* ROWID version mismatch */
#define RVI_ERR_COMM_MESSAGE (-70101)         /* Invalid comm message */
#define RVI_ERR_CRYPTO_DEVICE (-70102)        /* Encryption and decryption device failre */
#define RVI_ERR_STATEMENT_INVALID (-70103)    /* Statement handle is invalid */
#define RVI_ERR_SQL_LEXICAL (-70104)          /* SQL lexical analysis error */
#define RVI_ERR_PRIMARY_STANDBY_LINK (-70105) /* The link status for primary and standby is inconsistent */
#define RVI_ERR_INTERNAL (-70106)             /* Internal error */
#define RVI_ERR_FE_GET_CK (-70107)            /* Failed to get FECK */
#define RVI_ERR_FE_GET_MK (-70108)            /* Failed to get FEMK */
#define RVI_ERR_FE_ENCRYPT (-70109)           /* Failed to do FE encryption */
#define RVI_ERR_FE_DECRYPT (-70110)           /* Failed to do FE decryption */
#define RVI_ERR_FE_OVERFLOW (-70111)          /* FE data overflow */
#define RVI_ERR_FE_MODE_REQUIRED (-70112)     /* FE_MODE is required */

/* ---------------------------------------------------------------- client warnings */
/* A value delivered into an application type answers the same in every result form, by bound
 * columns and by get-data: DOUBLE -0.5 into unsigned 8-bit is 0 with RVI_WARN_LOST_SCALE (a
 * fraction dropped from a float or double always warns); DEC 0.4 into bit is 0 (rounded half
 * away from zero) and DEC 1e30 RVI_ERR_CONVERT_FAILURE, never 1; INTEGER -1 into unsigned 64-bit
 * is RVI_ERR_CONVERT_FAILURE and TINYINT or SMALLINT -1 RVI_ERR_DATA_OUT_OF_RANGE; TINYINT and
 * INTEGER -1 into unsigned 32-bit give 4294967295, SMALLINT -1 RVI_ERR_DATA_OUT_OF_RANGE; a BIT is
 * 0 or 1 into every number, RVSQL_C_NUMERIC included. */
#define RVI_WARN_SUCCESS 70000                  /* Success */
#define RVI_WARN_EMPTY_STRING_CAST 70001        /* Empty string cast */
#define RVI_WARN_BUFFER_NOT_ENOUGH 70002        /* Buffer not enough */
#define RVI_WARN_STRING_BUFFER_NOT_ENOUGH 70003 /* String buffer not enough */
#define RVI_WARN_STRING_TRUNCATE 70004          /* String truncate */
#define RVI_WARN_LOST_SCALE 70005               /* Convert lost scale */
#define RVI_WARN_CONNECTION_ATTR_CHANGED 70006  /* Connection attribute changed */
#define RVI_WARN_OPTION_VALUE_CHANGED 70007     /* Option value changed */
#define RVI_WARN_PRIMARY_SUSPEND 70008          /* Server mode is primary stat is suspend */
#define RVI_WARN_PRIMARY_MOUNT 70009            /* Server mode is primary stat is mount */
#define RVI_WARN_STANDBY_MOUNT 70010            /* Server mode is standby stat is mount */
#define RVI_WARN_STANDBY_OPEN 70011             /* Server mode is standby stat is open */
#define RVI_WARN_CHARACTER_INCOMPLETE 70012     /* Character not integrated */
#define RVI_WARN_CURSOR_CONFLICT 70013          /* Cursor operation conflict */
#define RVI_WARN_CHANGE_PASSWORD_FAILURE 70014  /* Change password failure */
#define RVI_WARN_CONNECTION_SWITCHED 70015      /* Connection switched */

/* ---------------------------------------------------------------- application (C) types */
/* The type of a value the application hands to the library or receives from it.  The fixed
 * types have the width given beside them; character (0), binary (12) and default (30) values
 * carry their length with them. */
#define RVSQL_C_CHAR 0       /* text in the client code page */
#define RVSQL_C_SSHORT 1     /* srint2 */
#define RVSQL_C_USHORT 2     /* urint2 */
#define RVSQL_C_SLONG 3      /* srint4 */
#define RVSQL_C_ULONG 4      /* urint4 */
#define RVSQL_C_FLOAT 5      /* IEEE single, 4 bytes */
#define RVSQL_C_DOUBLE 6     /* IEEE double, 8 bytes */
#define RVSQL_C_BIT 7        /* one byte: 0 false, any other value true */
#define RVSQL_C_STINYINT 8   /* srbyte */
#define RVSQL_C_UTINYINT 9   /* urbyte */
#define RVSQL_C_SBIGINT 10   /* srint8 */
#define RVSQL_C_UBIGINT 11   /* urint8 */
#define RVSQL_C_BINARY 12    /* raw bytes */
#define RVSQL_C_DATE 13      /* rvi_date */
#define RVSQL_C_TIME 14      /* rvi_time */
#define RVSQL_C_TIMESTAMP 15 /* rvi_timestamp */
#define RVSQL_C_NUMERIC 16   /* rvi_numeric */
/* 17 .. 29: an rvi_interval of one kind each; the C type less 16 is its interval code. */
#define RVSQL_C_INTERVAL_YEAR 17
#define RVSQL_C_INTERVAL_MONTH 18
#define RVSQL_C_INTERVAL_DAY 19
#define RVSQL_C_INTERVAL_HOUR 20
#define RVSQL_C_INTERVAL_MINUTE 21
#define RVSQL_C_INTERVAL_SECOND 22
#define RVSQL_C_INTERVAL_YEAR_TO_MONTH 23
#define RVSQL_C_INTERVAL_DAY_TO_HOUR 24
#define RVSQL_C_INTERVAL_DAY_TO_MINUTE 25
#define RVSQL_C_INTERVAL_DAY_TO_SECOND 26
#define RVSQL_C_INTERVAL_HOUR_TO_MINUTE 27
#define RVSQL_C_INTERVAL_HOUR_TO_SECOND 28
#define RVSQL_C_INTERVAL_MINUTE_TO_SECOND 29
#define RVSQL_C_DEFAULT 30       /* read as the type the server column implies */
#define RVSQL_C_CLASS 31         /* address of an object handle */
#define RVSQL_C_RECORD 32        /* address of an object handle */
#define RVSQL_C_ARRAY 33         /* address of an object handle */
#define RVSQL_C_SARRAY 34        /* address of an object handle (static array) */
#define RVSQL_C_LOB_LOCATOR 999  /* address of a LOB locator handle */
#define RVSQL_C_HANDLE 1000      /* a handle that only the statement calls take */
#define RVSQL_C_WCHAR 1001       /* UTF-16 text, two bytes a unit */
#define RVSQL_C_BFILE 1002       /* address of a BFILE handle */
#define RVSQL_C_CHAR_NOTERM 1003 /* text the application keeps without a terminator */

/* Lengths that travel with a value. */
#define RVSQL_NTS (-3)       /* text ends at its first zero byte */
#define RVSQL_NULL_DATA (-1) /* the value is NULL; as the length of a value handed in, refused */
/* As the length of a bound parameter: the value is supplied while the statement executes (the
 * execution answers RVSQL_NEED_DATA; rvi_param_data and rvi_put_data hand it over). */
#define RVSQL_DATA_AT_EXEC (-2)
/* This length and every length below it: the same, carrying a length hint the library does not
 * need; RVSQL_LEN_DATA_AT_EXEC(len) is that form for a value of len bytes. */
#define RVSQL_LEN_DATA_AT_EXEC_OFFSET (-100)
#define RVSQL_LEN_DATA_AT_EXEC(len) (RVSQL_LEN_DATA_AT_EXEC_OFFSET - (slength)(len))
/* As the length of a value handed out: more is to come, how much is not known without reading
 * it (a LOB whose total the library cannot tell in the application's C type yet, see
 * rvi_get_data).  Never a count: it is not -1, which is NULL, nor any length. */
#define RVSQL_NO_TOTAL (-4)

/* Application value structures, in the machine's byte order.  A value handed in with a field
 * out of range is refused with RVI_ERR_DATE_OVERFLOW (dates and times), RVI_ERR_PRECISION or
 * RVI_ERR_SCALE (NUMERIC) and RVI_ERR_INTERVAL_TYPE or RVI_ERR_DATA_OUT_OF_RANGE (intervals). */
typedef struct rvi_date { /* 6 bytes */
    srint2 year;          /* -4712 .. 9999 */
    urint2 month;         /* 1 .. 12 */
    urint2 day;           /* 1 .. days of the month in that year */
} rvi_date;

typedef struct rvi_time { /* 6 bytes */
    urint2 hour;          /* 0 .. 23 */
    urint2 minute;        /* 0 .. 59 */
    urint2 second;        /* 0 .. 59 */
} rvi_time;

typedef struct rvi_timestamp { /* 16 bytes */
    srint2 year;
    urint2 month;
    urint2 day;
    urint2 hour;
    urint2 minute;
    urint2 second;
    urint4 fraction; /* nanoseconds, 0 .. 999,999,999 */
} rvi_timestamp;

/* A decimal number: magnitude x 10^-scale.  Precision 0 is read as 38 and then written back
 * into the structure; only the low magnitude bytes that the precision needs are read. */
typedef struct rvi_numeric { /* 19 bytes */
    urbyte precision;        /* 1 .. 38 */
    srbyte scale;            /* digits after the point, not above the precision */
    urbyte sign;             /* 0 negative, any other value positive (1 when written) */
    urbyte val[16];          /* the magnitude, least significant byte first */
} rvi_numeric;

/* An interval of one of thirteen kinds.  Every field keeps its place whatever the kind (a
 * MONTH interval holds its value in v.ym.month, a MINUTE interval in v.ds.minute); fields
 * the kind does not use are ignored when read and zero when written.  The magnitudes are
 * unsigned: the sign alone makes the value negative. */
typedef struct rvi_interval { /* 28 bytes */
    srint4 code;              /* 1 YEAR, 2 MONTH, 3 DAY, 4 HOUR, 5 MINUTE, 6 SECOND, 7 YEAR TO MONTH,
                                 8 DAY TO HOUR, 9 DAY TO MINUTE, 10 DAY TO SECOND, 11 HOUR TO MINUTE,
                                 12 HOUR TO SECOND, 13 MINUTE TO SECOND */
    srint2 sign;              /* 1 negative, any other value positive (0 when written) */
    union {                   /* starts at byte 8 */
        struct {
            urint4 year;
            urint4 month;
        } ym;
        struct {
            urint4 day;
            urint4 hour;
            urint4 minute;
            urint4 second;
            urint4 fraction; /* nanoseconds, 0 .. 999,999,999 */
        } ds;
    } v;
} rvi_interval;

/* ---------------------------------------------------------------- handles */
/* A new environment in *env; RVSQL_ERROR when env is null, memory is short or the library
 * could not start.  With the API trace on (RVI_TRACE in zv_svc.conf), a trace file is written
 * only when it is a regular file of the process's own that no other user may read or write (a
 * new one is made so); while another file is there, no record is written and every
 * environment is allocated with RVSQL_SUCCESS_WITH_INFO and RVI_WARN_OPTION_VALUE_CHANGED. */
srint2 rvi_alloc_env(rhenv* env);
/* RVSQL_ERROR with RVI_ERR_FUNCTION_SEQUENCE while connections remain on it. */
srint2 rvi_free_env(rhenv env);
/* A new connection on env in *con, with the environment's language and code page;
 * RVSQL_ERROR with RVI_ERR_PARAMETER_VALUE for a null con, RVI_ERR_OUT_OF_MEMORY. */
srint2 rvi_alloc_con(rhenv env, rhcon* con);
/* Frees the connection with the statements and buffers left on it (no server traffic);
 * RVSQL_ERROR with RVI_ERR_CONNECTION_IN_USE while it is logged in, and while a login,
 * rvi_logout or rvi_kill_con of another thread runs on it (nothing of it is freed). */
srint2 rvi_free_con(rhcon con);
/* Allocates a handle of the given type under input (null for an environment). */
srint2 rvi_alloc_handle(srint2 type, rhandle input, rhandle* out);
srint2 rvi_free_handle(srint2 type, rhandle handle);

/* ---------------------------------------------------------------- login */
/* Opens the connection on the server text (a service of zv_svc.conf, "host[:port]" or
 * "[ipv6][:port]"; a socket path over a Unix-domain socket) with the user and password
 * (terminated texts of at most 128 bytes).  RVSQL_SUCCESS_WITH_INFO when the chosen server
 * is a primary not open or a standby; RVSQL_ERROR with records on the connection: through a
 * service of several servers, when no server was taken, RVI_ERR_NETWORK "No matching server to
 * login" followed by the record of what the last server tried answered (its refusal).  A SWITCH
 * notice a server appends to its login answer is not followed: the session begins there.
 * What the library keeps of the secrets: while the connection is logged in, the session's user
 * and password (a lost session logs in again with them, and rvi_cancel with a copy of them);
 * the request that carried them (its buffer, the compression work, the packets of a reliable-UDP
 * send), a Kerberos login token, and a new password with the form a UKEY encoded it in, are wiped
 * once sent.  A new password given through a UKEY is encoded with the key of the UKEY session
 * that authenticated the login, which ends after the change.  When a login fails,
 * and at rvi_logout, every copy the library made of the login's user, password and new password,
 * of a TLS key password or UKEY PIN that rvi_login2's options or SSL_CONFIG gave it, and of the
 * keys rvi_cancel would use, is wiped.  What stays is what the application set as attributes:
 * RVSQL_ATTR_SSL_PWD and RVSQL_ATTR_UKEY_PIN are kept, like every attribute, until
 * rvi_free_con wipes them.
 * One login, logout or kill of a connection at a time: a login (rvi_login2 too), rvi_logout or
 * rvi_kill_con that another thread calls while one of them runs on the connection waits for its
 * end, and then answers as it would have after it (a second login of a connection the first
 * logged in: RVSQL_ERROR with RVI_ERR_CONNECTION_IN_USE, nothing of it touched); but a kill, and
 * a logout that meets a login in progress, first break off what the login waits for, which then
 * fails (see rvi_kill_con): such a logout then finds the connection not logged in (RVSQL_ERROR,
 * RVI_ERR_CONNECTION_NOT_OPENED), or logs it out when the login was through before the break
 * reached it.  A login is bounded by RVSQL_ATTR_LOGIN_TIMEOUT when it is above 0. */
srint2 rvi_login(rhcon con, const char* server, const char* user, const char* password);

/* The options of rvi_login2, filled by the application; texts terminated, an empty text
 * leaves the connection's setting. */
typedef struct rvi_login2_opt {
    urint2 attr_12403;        /* 1 to 65534: 1, else 0 */
    urint2 inet_type;         /* 1 to 4 set the protocol type; 0 or 65535 TCP; others leave it */
    srint2 auth_kind;         /* 1 to 5 set it; -1 sets 0; others leave it */
    char ssl_path[257];       /* certificate directory */
    char ssl_pwd[513];        /* key password */
    char ukey_name[129];      /* UKEY engine */
    char ukey_pin[513];       /* UKEY PIN */
    char shake_crypto[129];   /* key-exchange engine */
    char new_pwd[129];        /* password to set at login */
    urbyte attr_12428;        /* non-zero: 1 */
    char login_opt[32767];    /* extra login data */
    srint4 login_opt_len;     /* its length; 0 clears it */
} rvi_login2_opt;

/* rvi_login after the options; RVSQL_ERROR with RVI_ERR_CONNECTION_IN_USE when the
 * connection is logged in. */
srint2 rvi_login2(rhcon con, const char* server, const char* user, const char* password,
                  const rvi_login2_opt* opt);

/* A new statement of the logged-in connection in *out: a released statement of the
 * connection's pool when there is one (no server request), else one with a new server
 * statement id.  RVSQL_ERROR with RVI_ERR_PARAMETER_VALUE, RVI_ERR_CONNECTION_NOT_OPENED,
 * RVI_ERR_OUT_OF_MEMORY or the server's refusal on the connection. */
srint2 rvi_alloc_stmt(rhcon con, rhstmt* out);
/* Releases the statement: into the connection's pool of at most 15 when it keeps its default
 * cursor name, else freed on the server. */
srint2 rvi_free_stmt(rhstmt stmt);
/* An explicit descriptor of the logged-in connection. */
srint2 rvi_alloc_desc(rhcon con, rhdesc* out);
/* RVSQL_ERROR with RVI_ERR_DESCRIPTOR_TYPE for a statement's own descriptor; statements
 * using the descriptor go back to their own. */
srint2 rvi_free_desc(rhdesc desc);
/* A LOB locator on the statement's connection (also before login). */
srint2 rvi_alloc_lob_locator(rhstmt stmt, rhloblctr* out);
srint2 rvi_alloc_lob_locator2(rhcon con, rhloblctr* out);
srint2 rvi_free_lob_locator(rhloblctr lob);
/* The LOB a locator refers to.  Positions are 1-based: characters of TEXT, bytes of BLOB.
 * TEXT is read as RVSQL_C_CHAR (1001: UTF-16, 1003: without terminator), BLOB as binary (12);
 * a read takes at most count characters or bytes, and a count of 0 or below sets no limit: as
 * much as fits, up to the value's end.  A buffer without room for the first character and its
 * terminator (1 byte of RVSQL_C_CHAR, 3 bytes or fewer of UTF-16, or too few for a wider first
 * character: 2 bytes for a two-byte character and a zero byte, 5 for a surrogate pair and a
 * zero unit) fails with RVI_ERR_DATA_BUFFER, the buffer untouched and *out_count and *out_bytes
 * 0, so a read never answers "more" without delivering.  A locator that refers to nothing gives
 * RVI_ERR_HANDLE_STATUS. */
srint2 rvi_lob_get_length(rhloblctr lob, slength* len);
srint2 rvi_lob_get_length2(rhloblctr lob, slength* len);
srint2 rvi_lob_read(rhloblctr lob, urint8 start, srint2 ctype, slength count, rpointer buf, slength buf_len,
                    slength* out_count);
srint2 rvi_lob_read2(rhloblctr lob, urint8 start, srint2 ctype, slength count, rpointer buf, slength buf_len,
                     slength* out_count);
srint2 rvi_lob_read3(rhloblctr lob, urint8 start, srint2 ctype, slength count, rpointer buf, slength buf_len,
                     slength* out_count, slength* out_bytes);
srint2 rvi_lob_write(rhloblctr lob, urint8 start, srint2 ctype, rpointer data, ulength len, ulength* written);
srint2 rvi_lob_write2(rhloblctr lob, urint8 start, srint2 ctype, rpointer data, ulength len, ulength* written);
srint2 rvi_lob_truncate(rhloblctr lob, ulength new_len, ulength* out_len);
srint2 rvi_lob_truncate2(rhloblctr lob, ulength new_len, ulength* out_len);
srint2 rvi_lob_assign(rhloblctr src, rhloblctr dst);
srint2 rvi_lob_is_equal(rhloblctr a, rhloblctr b, srint4* flag);
/* Makes the locator refer to the out-of-row LOB a whole descriptor (with its row information)
 * names; RVI_ERR_PARAMETER_VALUE for an in-row one.  Not traced. */
srint2 rvi_fill_loblctr(rhloblctr lob, rpointer desc);
/* A BFILE of the logged-in connection. */
srint2 rvi_alloc_bfile(rhcon con, rhbfile* out);
srint2 rvi_free_bfile(rhbfile bfile);
/* Names a file by a directory alias and a file name (client code page; null or empty leaves
 * that name empty): 0, or -1 with RVI_ERR_PARAMETER_VALUE (a name too long or not convertible)
 * or RVI_ERR_HANDLE_STATUS (the handle holds a fetched value). */
srint2 rvi_bfile_construct(rhbfile bfile, const char* dir, const char* name);
/* The names in the client code page, each cut to its buffer and terminated (1 with 70004 when
 * cut); the lengths receive the whole names' byte lengths. */
srint2 rvi_bfile_get_name(rhbfile bfile, char* dir, urint4 dir_cap, urint4* dir_len, char* name, urint4 name_cap,
                          urint4* name_len);
/* Reads up to count bytes (0: the buffer's length) of the file from the 1-based start through
 * the server, C type 12 only: 0 at its end, 1 with 70004 when more remains, 100 beyond it. */
srint2 rvi_bfile_read(rhbfile bfile, urint8 start, srint2 ctype, slength count, rpointer buf, slength buf_len,
                      slength* out_count);
/* Describes an object type by name on the server into a new descriptor of the logged-in
 * connection (schema and package may be NULL; each name at most 128 bytes, the type name not
 * empty: RVI_ERR_PARAMETER_VALUE before any traffic).  A failure on the server leaves its first
 * diagnostic record on the connection. */
srint2 rvi_desc_obj(rhcon con, const char* schema, const char* type_name, rhobjdesc* out);
srint2 rvi_desc_obj2(rhcon con, const char* schema, const char* package, const char* type_name, rhobjdesc* out);
/* Frees a top-level descriptor and its children: RVI_ERR_OBJECT_DESCRIPTOR for a child,
 * RVI_ERR_DESCRIPTOR_IN_USE while an object handle is bound to it or to a child. */
srint2 rvi_free_obj_desc(rhobjdesc desc);
/* Attribute attr of the descriptor's type (index 0) or of its index-th member (from 1):
 * 1 concise type, 2 octet length, 3 scale (16-bit each); 4 a child descriptor of an
 * object-typed member (8 bytes, the same handle each time); 5 the number of values (32-bit);
 * 6 the type name, 7 the schema name of a class (texts, cut with RVI_WARN_STRING_TRUNCATE,
 * *len the whole length).  RVI_ERR_DATA_BUFFER, RVI_ERR_ATTRIBUTE, RVI_ERR_DESCRIBE_INDEX. */
srint2 rvi_get_obj_desc_attr(rhobjdesc desc, urint4 index, urint2 attr, rpointer buf, urint4 buf_len,
                             slength* len);
/* An object handle on the connection (also before login); freed with rvi_free_obj or
 * rvi_free_handle(RVSQL_HANDLE_OBJ, ...), and with the connection's logout. */
srint2 rvi_alloc_obj(rhcon con, rhobj* out);
srint2 rvi_free_obj(rhobj obj);
/* Binds the handle to an object descriptor (RVI_ERR_OBJECT_DESCRIPTOR, RVI_ERR_OBJECT_BOUND);
 * unbinding drops the values. */
srint2 rvi_bind_obj_desc(rhobj obj, rhobjdesc desc);
srint2 rvi_unbind_obj_desc(rhobj obj);
/* Sets value index (from 1): the buffer is kept, not copied, until the value was sent; len -1
 * is NULL.  An array or collection appends at one past its last value.  An object-typed member
 * takes a handle whose type is the member's; another one fails the value when it is sent
 * (RVI_ERR_DATA_BUFFER, as a whole value of another type does). */
srint2 rvi_set_obj_val(rhobj obj, urint4 index, urint2 ctype, rpointer data, slength len);
/* Reads value index (from 1) of a handle that holds a server value (RVSQL_INVALID_HANDLE for
 * one holding values the application set): object-typed members give their handle (8 bytes),
 * NULL gives *len -1. */
srint2 rvi_get_obj_val(rhobj obj, urint4 index, urint2 ctype, rpointer buf, urint4 buf_len, slength* len);
/* Attribute 1: the number of values, 32-bit. */
srint2 rvi_get_obj_attr(rhobj obj, urint4 index, urint2 attr, rpointer buf, urint4 buf_len, slength* len);
/* Asks the server for the statement's execution plan, read back as RVSQL_DIAG_EXPLAIN. */
srint2 rvi_get_explain(rhstmt stmt);

/* ---------------------------------------------------------------- prepare, execute, parameters */
#define RVSQL_PARAM_INPUT 1               /* a value goes to the server */
#define RVSQL_PARAM_INPUT_OUTPUT 2        /* a value goes and one comes back */
#define RVSQL_PARAM_OUTPUT 4              /* a value comes back */
#define RVSQL_PARAM_INPUT_OUTPUT_STREAM 8 /* in-out, the value back in pieces (rvi_param_data) */
#define RVSQL_PARAM_OUTPUT_STREAM 16      /* output, the value back in pieces (rvi_param_data) */

/* SQL types a parameter is declared with (rvi_bind_param) and a description reports. */
#define RVSQL_CHAR 1
#define RVSQL_VARCHAR 2
#define RVSQL_BIT 3
#define RVSQL_TINYINT 5
#define RVSQL_SMALLINT 6
#define RVSQL_INTEGER 7
#define RVSQL_BIGINT 8
#define RVSQL_DEC 9
#define RVSQL_REAL 10
#define RVSQL_DOUBLE 11
#define RVSQL_BLOB 12
#define RVSQL_BOOLEAN 13
#define RVSQL_DATE 14
#define RVSQL_TIME 15
#define RVSQL_TIMESTAMP 16
#define RVSQL_BINARY 17
#define RVSQL_VARBINARY 18
#define RVSQL_TEXT 19
#define RVSQL_TIME_TZ 22
#define RVSQL_TIMESTAMP_TZ 23
#define RVSQL_ROWID 28
/* A cursor parameter: a result set whose statement (C type RVSQL_C_HANDLE) the answer opens. */
#define RVSQL_RESULT_SET 119
/* A BFILE: a directory and a file name (C type RVSQL_C_BFILE, or text "directory:file"). */
#define RVSQL_BFILE 1000
/* The verbose type (RVSQL_DESC_TYPE) of a descriptor record whose type is a date, time or
 * interval; RVSQL_DESC_DATETIME_INTERVAL_CODE then says which one. */
#define RVSQL_DATETIME 50 /* code 1 date, 2 time, 3 timestamp */
#define RVSQL_INTERVAL 51 /* code 1 .. 13, the codes of rvi_interval */

/* Prepares the text on the server; RVSQL_ERROR with RVI_ERR_CURSOR_STATUS while a result set
 * is open (the statement unchanged). */
srint2 rvi_prepare(rhstmt stmt, const char* sql);
/* Executes the prepared statement with the bound parameters; RVSQL_ERROR with
 * RVI_ERR_FUNCTION_SEQUENCE when it is not prepared, RVI_ERR_PARAMETER_COUNT when a parameter
 * the server expects is not bound or lies beyond the count the IPD was set to (nothing is sent
 * then). */
srint2 rvi_exec(rhstmt stmt);
/* Executes the text at once; the statement does not count as prepared afterwards unless
 * parameters were bound (then it is prepared and executed).
 * With the result-set cache on (ENABLE_RS_CACHE in zv_svc.conf) a query may be answered from
 * memory; it is answered only with what the server gave a session of the same server (by
 * address), user, schema and client code page for the same text and the same parameter values
 * declared alike.  A connection inside a transaction (autocommit off with statements run since
 * its last commit or rollback, or a global transaction) neither answers from the cache nor adds
 * to it; results with LOB columns are never kept.  A positioned UPDATE or DELETE (WHERE CURRENT
 * OF) on the cursor of a statement whose result came from the cache fails with
 * RVI_ERR_RESULTSET_READONLY, as rvi_set_pos does on such a result. */
srint2 rvi_exec_direct(rhstmt stmt, const char* sql);
/* Data at execution.  After an execution answered RVSQL_NEED_DATA: *value gets the data
 * pointer of the parameter wanted (RVSQL_NEED_DATA), and after its value was put the next
 * call converts it and goes on: RVSQL_NEED_DATA for the next such parameter, else the
 * execution's result.  After an execution that answered RVSQL_PARAM_DATA_AVAILABLE each call
 * hands out the next stream output parameter (RVSQL_PARAM_DATA_AVAILABLE, *value its buffer,
 * the value read with rvi_get_data), then RVSQL_SUCCESS.  value may be null.
 * The execution's result comes with the records of the calls of the sequence before it (rows
 * sent ahead of a long value that failed), as rvi_exec answers for the same rows.  Until then
 * the calls that would change the parameter bindings, the APD or IPD (attributes 17 to 22,
 * 10011, 20004, 20006 too), or start a batch (rvi_exec_add_batch, rvi_exec_batch), a bulk
 * operation, a set-position that runs rows or a fetch answer RVSQL_ERROR with
 * RVI_ERR_FUNCTION_SEQUENCE and change nothing; rvi_prepare, rvi_exec_direct, rvi_exec,
 * rvi_cancel, rvi_free_stmt and rvi_logout give the sequence up. */
srint2 rvi_param_data(rhstmt stmt, rpointer* value);
/* One piece of the wanted parameter's value: len bytes, RVSQL_NTS, or RVSQL_NULL_DATA (NULL,
 * only as the first and only put).  A fixed-length C type takes one put; text and binary
 * values collect up to 10 MiB, LOB values stream to the server beyond that.  Out of order:
 * RVSQL_ERROR with RVI_ERR_FUNCTION_SEQUENCE; any other failure ends the execution.
 * RVSQL_SUCCESS_WITH_INFO when the put leaves a record (a conversion warning, rows sent ahead
 * of the value that failed). */
srint2 rvi_put_data(rhstmt stmt, rpointer data, slength len);
/* Collects the bound input values (the first row of the arrays) as one row of a batch; the
 * rows go out with rvi_exec_batch, or earlier once about 1 MiB is collected.  A value for a
 * column encrypted on the client is collected as its cipher text, as rvi_exec sends it; when
 * it cannot be encrypted (no column key, RVI_ERR_FE_GET_CK) the row is refused, not collected. */
srint2 rvi_exec_add_batch(rhstmt stmt);
/* Executes the rows collected; RVSQL_SUCCESS without any, sending nothing.  While a
 * data-at-execution sequence waits (rvi_param_data) both batch calls answer RVSQL_ERROR with
 * RVI_ERR_FUNCTION_SEQUENCE and change nothing. */
srint2 rvi_exec_batch(rhstmt stmt);
/* Cancels what the statement's connection runs on the server, through a connection of its
 * own made the way the session was (the same protocol type, RVSQL_ATTR_PROTOCOL_TYPE; TLS
 * when the server asks for it, with the session's certificate directory), and
 * returns without waiting for the call it cancels; with nothing in flight only resets
 * the statement's cursor, sending nothing.  With read/write separation it goes to the server
 * the request in flight was sent to (primary or standby), and a read it cancelled on the
 * standby is not sent again to the primary.  A failed cancel (RVSQL_ERROR) leaves its records on
 * the statement, after any of the call it cancels.  A statement that rvi_free_stmt or
 * rvi_logout is releasing can be cancelled while the release waits for the call in progress on
 * it (every other call on a statement rvi_logout has taken answers RVSQL_INVALID_HANDLE), and
 * the release waits for the cancel; a cancel begun once the release took the statement from
 * that call answers RVSQL_INVALID_HANDLE.  The cancel's own connection (its connect, login,
 * statement and logout) is bounded as a login is, by the RVSQL_ATTR_LOGIN_TIMEOUT of the
 * statement's connection, or by 10 seconds when that is 0, and rvi_kill_con of the statement's
 * connection breaks it off: a cancel whose server does not answer in that time, or that a kill
 * broke off, answers RVSQL_ERROR with RVI_ERR_NETWORK on the statement. */
srint2 rvi_cancel(rhstmt stmt);
/* Binds parameter param_no (from 1): its kind (RVSQL_PARAM_*), C type, declared SQL type, size
 * and decimal digits, the buffer with its length and the length/indicator pointer.  As for
 * rvi_bind_col, a fixed-width C type is read (and an output value written) at its own width
 * whatever buffer_len says, and in a column-wise parameter array its elements step by that
 * width; buffer_len counts for character and binary data only.  RVSQL_C_DEFAULT is the C type
 * the declared SQL type implies: a number, date, time or timestamp (an INTEGER a srint4, a
 * DOUBLE a double, a DATE an rvi_date, a DEC an rvi_numeric) follows the fixed-width rule on
 * input; an output-only value is written as a column read by default is (rvi_bind_col); an
 * in-out value whose two C types differ in width (a DEC) steps by buffer_len; text and bytes
 * (CHAR, VARCHAR, TEXT, BINARY, VARBINARY, BLOB) keep buffer_len.  The same holds for the
 * element rvi_param_data hands out and for the row an add-batch reads. */
srint2 rvi_bind_param(rhstmt stmt, urint2 param_no, srint2 kind, srint2 c_type, srint2 sql_type,
                      ulength column_size, srint2 dec_digits, rpointer data, slength buffer_len,
                      slength* len_ind);
/* rvi_bind_param with a second length array. */
srint2 rvi_bind_param2(rhstmt stmt, urint2 param_no, srint2 kind, srint2 c_type, srint2 sql_type,
                       ulength column_size, srint2 dec_digits, rpointer data, slength buffer_len,
                       slength* len_ind, slength* len2);
/* The prepared statement's description of a parameter; every out pointer may be null. */
srint2 rvi_desc_param(rhstmt stmt, urint2 param_no, urint2* sql_type, ulength* column_size,
                      srint2* dec_digits, srint2* nullable);
srint2 rvi_number_params(rhstmt stmt, srint2* count);
srint2 rvi_unbind_params(rhstmt stmt);
/* Internal execution on the primary for the catalog functions. */
srint2 rvi_exec_direct_catalog(rhstmt stmt, const char* sql);

/* ---------------------------------------------------------------- connections */
#define RVSQL_COMMIT 0
#define RVSQL_ROLLBACK 1

/* Attributes by identifier (see "attributes" above).  rvi_set_env_attr with a null env
 * changes a module-wide setting (RVSQL_MDL_*). */
srint2 rvi_set_env_attr(rhenv env, srint4 attr, rpointer value, srint4 len);
srint2 rvi_get_env_attr(rhenv env, srint4 attr, rpointer value, srint4 buf_len, srint4* len);
srint2 rvi_set_con_attr(rhcon con, srint4 attr, rpointer value, srint4 len);
srint2 rvi_get_con_attr(rhcon con, srint4 attr, rpointer value, srint4 buf_len, srint4* len);
/* Frees every handle the connection owns and closes its sessions; the login's secrets go with
 * them (see rvi_login). */
srint2 rvi_logout(rhcon con);
/* End the session's transaction; nothing is sent while autocommit is on or nothing is open.
 * The transaction's state is the connection's, shared by all its threads, and moves with each
 * request as the connection's exchange takes its answer in: work a thread opens after another
 * thread's commit or rollback was answered stays open for the next commit, whatever order the
 * threads' calls return in.  SQL ends it as the calls do: a text whose last statement is
 * COMMIT [WORK | TRANSACTION], END [WORK | TRANSACTION] or ROLLBACK [WORK | TRANSACTION]
 * leaves nothing open, as the server's answer says.
 * A transaction whose session was lost with open work (a failover), or with an XA branch
 * started whether or not it had work yet, cannot commit, and waits
 * for the application to end it: until then every execution and every call that sends work or
 * an end to the server (SQL texts of any kind, prepared executions, batches, data at execution,
 * catalog calls, XA verbs, the fast loader's calls including the end of a load in
 * rvi_fldr_clear, LOB writes and truncations, isolation and access-mode changes) answers
 * RVSQL_ERROR with RVI_ERR_TRANSACTION_UNKNOWN and sends nothing, whatever its text; calls that
 * run nothing (allocating, naming, closing and freeing statements, a prepare without
 * execution, fetching, getting data, reading a LOB) go on.  The transaction ends with
 * rvi_rollback, rvi_end_tran, rvi_commit (which rolls back instead and answers RVSQL_ERROR with
 * RVI_ERR_TRANSACTION_UNKNOWN), or the execution of a text that is a rollback alone: ROLLBACK,
 * optionally followed by WORK or TRANSACTION and one ';', with nothing else but blanks and "--"
 * comments (no block comment, no savepoint), which ends it once the server answers that it
 * rolled back.  When the server refuses the rollback the transaction stays lost and its next
 * end is again sent as a rollback.  Turning autocommit on meanwhile ends it as rvi_commit does
 * (RVSQL_ERROR with RVI_ERR_TRANSACTION_UNKNOWN; autocommit stays off).  RVSQL_ATTR_TRX_OPEN
 * reads 1 until it is ended.
 * A commit whose request was sent and whose answer the lost session took (the server may have
 * carried it out before it went, or not) answers RVSQL_ERROR with RVI_ERR_TRANSACTION_UNKNOWN:
 * its outcome is unknown, and the transaction is over all the same (RVSQL_ATTR_TRX_OPEN 0,
 * nothing for a rollback to undo, the next work a new transaction).  So does rvi_end_tran's,
 * the execution of a text that is COMMIT alone (as ROLLBACK alone above, WORK or TRANSACTION
 * allowed), the fast loader's commit and the end of a load, and an XA commit (one-phase too),
 * prepare, rollback or forget.  Any other request with autocommit off that may have committed
 * some of the transaction (an execution of any other text, which a procedure, a COMMIT among
 * other statements or DDL may commit; data at execution, a load's rows, a LOB write ...)
 * answers RVI_ERR_TRANSACTION_UNKNOWN too when its answer is lost so, and leaves the
 * transaction lost as above, but its end, whichever call or text makes it, answers RVSQL_ERROR
 * with RVI_ERR_TRANSACTION_UNKNOWN: what was not committed is rolled back, what was is
 * unknown.  With autocommit on, where the server commits what each request does as it does it,
 * the same requests (an execution of any text but a rollback alone, data at execution, a LOB
 * write, the fast loader's set-up and row blocks, ...) whose answer the lost session took
 * answer RVSQL_ERROR with RVI_ERR_TRANSACTION_UNKNOWN too in place of the failover's
 * RVI_ERR_SWITCHED or RVI_ERR_SWITCH_FAILED, whatever it found (after a successful one the
 * connection is on its new session, nothing open): the request may have been carried out and
 * committed, and issuing it again may do it twice (with no failover the call answers
 * RVI_ERR_NETWORK, as every call that lost its session does).  A request the library
 * sees to have been unsent when its session was lost (the server's end of a TCP, TLS or
 * Unix-domain connection had come before the request left; over reliable UDP, IPC and RDMA
 * this cannot be seen, and a lost answer counts as above) keeps the rule of the paragraph
 * before: the failover answers RVI_ERR_SWITCHED and the transaction (with autocommit off) is
 * lost; so do the requests that run nothing (fetching, getting data, reading a LOB, a prepare
 * alone), sent or not.
 * Under read/write separation a rollback of a transaction part of whose work the standby took
 * before a later request of it went to the primary (the standby's part is then committed)
 * rolls back the rest and answers RVSQL_ERROR with RVI_ERR_TRANSACTION_UNKNOWN saying so; the
 * transaction is over all the same.  SQL ROLLBACK and rvi_end_tran do the same. */
srint2 rvi_commit(rhcon con);
srint2 rvi_rollback(rhcon con);
/* RVSQL_COMMIT or RVSQL_ROLLBACK on a connection (type RVSQL_HANDLE_DBC) or on every
 * logged-in connection of an environment (RVSQL_HANDLE_ENV), one after the other, passing by
 * those being logged in or out: RVSQL_ERROR with RVI_ERR_TRANSACTION_UNKNOWN on the
 * environment when it has no connection or any of them failed.  Each connection it ended is
 * left with the records of its own end, as rvi_end_tran on that connection leaves them (the
 * records of its earlier calls cleared): RVI_ERR_TRANSACTION_UNKNOWN on one whose end is in
 * doubt (its commit's answer lost with the session), the failure of one that failed otherwise
 * (a refusal, a session not open), none on one that ended well, so that the application can
 * tell which to look at; the connections passed by keep theirs.  While it waits for a connection busy with another call,
 * rvi_cancel and the logins, logouts and other calls of the environment's connections go
 * on; a logout of the connection it is ending waits for that end. */
srint2 rvi_end_tran(srint2 type, rhandle handle, srint2 completion);
/* Drops the connection's sessions without telling the server; it stays logged in until
 * rvi_logout.  The calls that need a session (allocating a statement, commit, rollback, ...)
 * then fail with RVI_ERR_CONNECTION_NOT_OPENED, and every call on one of its statements
 * answers RVSQL_INVALID_HANDLE with no new record: they are marked invalid, as by a lost
 * session, until rvi_logout frees them (a new login needs the logout first); rvi_free_stmt and
 * rvi_free_handle still release one before that.
 * The kill does not wait for the server.  From its start a call beginning on one of the
 * statements answers RVSQL_INVALID_HANDLE at once and allocating a statement fails; the
 * connection's request in flight, or the connect, TLS handshake or answer a login of another
 * thread waits for, is broken off (its socket shut down, as TCP detection does with a dead
 * server; a connect in progress, reliable UDP's and RDMA's waits within 50 ms), and so is the
 * connection of an rvi_cancel in progress on one of its statements (the cancel answers
 * RVSQL_ERROR with RVI_ERR_NETWORK); no request is sent until the kill is done.  The call waiting
 * for it returns RVSQL_ERROR with RVI_ERR_NETWORK (what the server made of that request is not
 * known), a login tries no other server and fails the same way (the kill then finds the
 * connection not logged in: RVSQL_ERROR, RVI_ERR_CONNECTION_NOT_OPENED), and no failover walk
 * starts.  The kill waits until every call that was in progress on one of the statements, or on
 * one of their implicit descriptors, and such a login, has returned (of a call on the connection
 * itself only for its request to be broken off); only then are the sessions dropped.  A call that
 * needs the server no more returns what it would have returned; one that would send a request
 * after the kill began fails instead (RVI_ERR_NETWORK, RVI_ERR_CONNECTION_NOT_OPENED,
 * RVI_ERR_STATEMENT_INVALID or RVSQL_INVALID_HANDLE).  A logout waiting for the kill's turn goes
 * on once the kill is done.  Over local IPC the waits (for the listener's lock, its answer, a
 * frame) are broken off within 50 ms as well. */
srint4 rvi_kill_con(rhcon con);
/* 1 when some server of the text (a service name or host[:port] list; port is the default)
 * accepts a TCP connection within 2 s, else 0; RVI_ERR_PARAMETER_VALUE for a null text or
 * one longer than 128 bytes.  Never logs in. */
srint4 rvi_server_is_alive(const char* server, urint2 port);
/* 1 when the connection's session answers a liveness request, else 0. */
srint4 rvi_con_is_active(rhcon con);

/* ---------------------------------------------------------------- diagnostics */
/* Record rec (from 1) of the handle: its code, and its text cut to buf_len - 1 bytes and
 * terminated, with the copied length in *text_len.  RVSQL_NO_DATA past the last record;
 * a cut text still answers RVSQL_SUCCESS. */
srint2 rvi_get_diag_rec(srint2 type, rhandle handle, srint2 rec, srint4* native, urbyte* buf, srint2 buf_len,
                        srint2* text_len);
/* One field (RVSQL_DIAG_*) of the handle's header or of record rec.  Text fields report
 * their full length in *out_len and answer RVSQL_SUCCESS_WITH_INFO when cut. */
srint2 rvi_get_diag_field(srint2 type, rhandle handle, srint2 rec, srint2 field, rpointer value,
                          slength buf_len, slength* out_len);

/* ---------------------------------------------------------------- binding and fetching */
/* Binds result column col (1 .. 2048; 0 the bookmark, C type RVSQL_C_BINARY only) to buf of
 * buf_len bytes per row with its length/indicator cells ind; a null buf unbinds.  A fixed-width
 * C type (the numbers, bit, the date, time, timestamp, NUMERIC and interval structures, and
 * the handles) is written at its own width whatever buf_len says, and in column-wise binding
 * its array steps by that width; buf_len counts for character and binary data only.
 * RVSQL_C_DEFAULT is the C type the column's type implies: a number, date, time or timestamp
 * (or a BFILE locator) read by default follows the fixed-width rule; text and bytes (a CHAR,
 * VARCHAR, TEXT, DEC or zoned value as text, an unsized DEC under DEC2DOUB being a double; a
 * BINARY, VARBINARY or BLOB value) keep buf_len.
 * A value a row's C type cannot take (out of range, not convertible) fails that row: its
 * status is RVSQL_ROW_ERROR with a record naming row and column, the row's other values are
 * delivered, and the fetch answers RVSQL_SUCCESS_WITH_INFO (RVSQL_ERROR with a row array of
 * one); the same in every result form.  C type 1001
 * delivers UTF-16 text, 1003 text without a terminator.  rvi_bind_col2 also takes cells that
 * receive the bytes stored per row.  A result in batch form without its ROWID column has no
 * bookmarks: a fetch with the bookmark bound fails each row's bookmark (RVI_ERR_BOOKMARK,
 * column 0; the row's other values are delivered) and get-data of column 0 fails the same way. */
srint2 rvi_bind_col(rhstmt stmt, urint2 col, srint2 ctype, rpointer buf, slength buf_len, slength* ind);
srint2 rvi_bind_col2(rhstmt stmt, urint2 col, srint2 ctype, rpointer buf, slength buf_len, slength* ind,
                     slength* len2);
/* Unbinds every column of the statement's row descriptor, the bookmark too. */
srint2 rvi_unbind_columns(rhstmt stmt);
/* The next row set into the bound columns; *rows (may be null) the rows fetched.  RVSQL_NO_DATA
 * past the last row; RVSQL_ERROR with RVI_ERR_CURSOR_STATUS without an open result. */
srint2 rvi_fetch(rhstmt stmt, ulength* rows);
/* Fetch orientations. */
#define RVSQL_FETCH_NEXT 1
#define RVSQL_FETCH_FIRST 2
#define RVSQL_FETCH_LAST 3
#define RVSQL_FETCH_PRIOR 4
#define RVSQL_FETCH_ABSOLUTE 5
#define RVSQL_FETCH_RELATIVE 6
#define RVSQL_FETCH_BOOKMARK 8 /* from the row of the statement's fetch-bookmark pointer */
/* The row set of an orientation and offset; orientations other than next need a scrollable
 * cursor (RVI_ERR_FETCH_TYPE). */
srint2 rvi_fetch_scroll(rhstmt stmt, srint2 orientation, slength offset, ulength* rows);
/* Closes the open result (RVI_ERR_CURSOR_STATUS when none is open). */
srint2 rvi_close_cursor(rhstmt stmt);
/* Statement attributes by identifier (see "attributes" above). */
srint2 rvi_set_stmt_attr(rhstmt stmt, srint4 attr, rpointer value, srint4 len);
srint2 rvi_get_stmt_attr(rhstmt stmt, srint4 attr, rpointer value, srint4 buf_len, srint4* len);

/* ---------------------------------------------------------------- column data and descriptions */
/* Column col (from 1; 0 the bookmark: the row's 12-byte ROWID, C type RVSQL_C_BINARY) of the
 * cursor's current row in C type ctype.  A fixed-width C type, and RVSQL_C_DEFAULT on a
 * column whose own C type is one, is written whole at its own width whatever buf_len says (as
 * rvi_bind_col); each value and C type gives one answer in every
 * result form.  A value longer than the buffer goes out in pieces: each
 * call continues where the last one stopped and answers RVSQL_SUCCESS_WITH_INFO
 * (RVI_WARN_STRING_TRUNCATE) while more is left; *ind gets the length still to come, in bytes of
 * ctype, counted from where this call began (RVSQL_NULL_DATA for NULL).  A TEXT value out of the
 * row that the library reads from the server piece by piece (not prefetched: no prefetch at
 * login, a value above the prefetch budget, a result in batch form) has a length in characters
 * only: until its last piece has arrived *ind is RVSQL_NO_TOTAL, as it is for a BLOB whose
 * server announces no length, or a length whose count in bytes of ctype (two hex digits a byte
 * as text) is beyond a 64-bit length; the same holds for its bound columns.  Once a value went out
 * whole the column answers RVSQL_NO_DATA until the next fetch.  A null buf asks only for the
 * length; a buffer too small for one character and the terminator fails with
 * RVI_ERR_DATA_BUFFER, the value left where it was, so a call never answers "more" without
 * delivering.  After rvi_more_results answered RVSQL_PARAM_DATA_AVAILABLE, col is the output
 * parameter that rvi_param_data handed out.
 * RVSQL_ERROR with RVI_ERR_FUNCTION_SEQUENCE (no open result), RVI_ERR_CURSOR_STATUS (not on a
 * row), RVI_ERR_COLUMN_INDEX, RVI_ERR_CURSOR_POSITION (a forward-only cursor fetching more than
 * one row), RVI_ERR_INDICATOR_POINTER (NULL without ind) or the conversion's error; an error
 * leaves the value where it was. */
srint2 rvi_get_data(rhstmt stmt, urint2 col, srint2 ctype, rpointer buf, slength buf_len, slength* ind);
/* rvi_get_data; *oct_len gets the bytes written into buf by this call. */
srint2 rvi_get_data2(rhstmt stmt, urint2 col, srint2 ctype, rpointer buf, slength buf_len, slength* ind,
                     slength* oct_len);
/* The number of result columns (0 for a statement without a result); a null count is allowed. */
srint2 rvi_number_columns(rhstmt stmt, srint2* count);
/* Nullability of a described column or parameter (rvi_desc_column, rvi_desc_param,
 * RVSQL_DESC_NULLABLE), as the server describes it. */
#define RVSQL_NO_NULLS 0         /* never NULL */
#define RVSQL_NULLABLE 1         /* may be NULL */
#define RVSQL_NULLABLE_UNKNOWN 2 /* not known */
/* Name (cut to buf_len - 1 bytes with RVI_WARN_STRING_TRUNCATE; *name_len the full length),
 * concise type, column size, decimal digits and nullability of column col; every output may be
 * null.  Column 0 (with bookmarks on): type 17, size 12. */
srint2 rvi_desc_column(rhstmt stmt, srint2 col, urbyte* name, srint2 buf_len, srint2* name_len, srint2* type,
                       ulength* col_size, srint2* dec_digits, srint2* nullable);
/* Attribute id of column col: a number into *num, or a text into buf (full length in *str_len).
 * Identifier 1001 is the column count whatever the statement. */
srint2 rvi_col_attr(rhstmt stmt, urint2 col, urint2 id, rpointer buf, srint2 buf_len, srint2* str_len,
                    slength* num);

/* ---------------------------------------------------------------- descriptor fields */
/* Identifiers of rvi_get_desc_field and rvi_set_desc_field.  A statement has four descriptors
 * (RVSQL_ATTR_IMP_ROW_DESC and RVSQL_ATTR_IMP_PARAM_DESC, the IRD and IPD the server's
 * description fills; RVSQL_ATTR_APP_ROW_DESC and RVSQL_ATTR_APP_PARAM_DESC, the ARD and APD of
 * the application's buffers); rvi_alloc_desc makes explicit ones, which serve as an ARD or APD.
 * "Application" below means ARD, APD and explicit descriptors.  Widths: 2 (srint2), 4 (srint4),
 * 8 (ulength), an address (8 bytes: a pointer field is set to its address), a text (read
 * terminated).  An identifier a descriptor does not take answers RVI_ERR_DESCRIPTOR_FIELD,
 * one no descriptor writes RVI_ERR_ATTRIBUTE when written; a number that a field of width 2 or 4
 * cannot hold answers RVI_ERR_PARAMETER_VALUE (the field unchanged).  An IRD is written only in
 * RVSQL_DESC_ARRAY_STATUS_PTR and RVSQL_DESC_ROWS_PROCESSED_PTR. */

/* Header fields, through record number 0 or any other (reading through one above the count
 * answers RVSQL_NO_DATA, writing raises the count to it first); RVSQL_DESC_BIND_INDICATOR_TYPE
 * and RVSQL_DESC_PARAM_ROW_ARRAY only through a record number from 1 (through 0 they would name
 * bookmark fields, and are refused). */
#define RVSQL_DESC_ARRAY_SIZE 20         /* 8, application: rows of the bound arrays (default 1; 0 and
                                            negative counts RVI_ERR_ATTRIBUTE_VALUE) */
#define RVSQL_DESC_ARRAY_STATUS_PTR 21   /* address of one urint2 per row, every descriptor: the row
                                            statuses (IRD, RVSQL_ROW_*), the parameter statuses (IPD,
                                            RVSQL_PARAM_*), the row operations (ARD, APD: 1 skips the
                                            row) */
#define RVSQL_DESC_BIND_OFFSET_PTR 24    /* address of an slength added to every bound address,
                                            application */
#define RVSQL_DESC_BIND_TYPE 25          /* 8, application: 0 binds by column, else the byte size of
                                            one row */
#define RVSQL_DESC_ROWS_PROCESSED_PTR 34 /* address of a ulength, IRD and IPD: the IRD's receives the
                                            rows a fetch or bulk operation processed, the IPD's the
                                            parameter rows an execution processed (see
                                            RVSQL_ATTR_PARAMS_PROCESSED_PTR) */
#define RVSQL_DESC_COUNT 1001            /* 2: the highest record in use; writing it adds or drops
                                            records (0 .. 32,767, else RVI_ERR_TOO_MANY_PARAMETERS) */
#define RVSQL_DESC_ALLOC_TYPE 1099       /* 2, read only: 1 a statement's own descriptor, 2 explicit */
#define RVSQL_DESC_BIND_INDICATOR_TYPE 10004 /* 8, application: the row size of the length and
                                                indicator arrays of a binding by row, 0 the bind type */
#define RVSQL_DESC_PARAM_ROW_ARRAY 10007 /* address of one 64-bit value per parameter row (APD) */

/* Record fields.  Those of an IRD or IPD describe the server's column or parameter in SQL types
 * (RVSQL_CHAR ...), those of an application record its buffer in C types (RVSQL_C_*). */
#define RVSQL_DESC_CONCISE_TYPE 2        /* 2: the type, each kind of date, time and interval with a
                                            code of its own (RVSQL_C_TIMESTAMP ...) */
#define RVSQL_DESC_DISPLAY_SIZE 6        /* 8, IRD: characters that show any value of the column */
#define RVSQL_DESC_UNSIGNED 8            /* 2, IRD and IPD: 1 for a type of fixed length */
#define RVSQL_DESC_FIXED_PREC_SCALE 9    /* 2, IRD and IPD: 0 */
#define RVSQL_DESC_UPDATABLE 10          /* 2, IRD */
#define RVSQL_DESC_AUTO_UNIQUE_VALUE 11  /* 4, IRD: 1 for an auto-increment column */
#define RVSQL_DESC_CASE_SENSITIVE 12     /* 4, IRD and IPD: 1 for a character type */
#define RVSQL_DESC_SEARCHABLE 13         /* 2, IRD: how a WHERE clause can use the column */
#define RVSQL_DESC_TYPE_NAME 14          /* text, IRD and IPD: the server's name of the type */
#define RVSQL_DESC_TABLE_NAME 15         /* text, IRD */
#define RVSQL_DESC_SCHEMA_NAME 16        /* text, IRD */
#define RVSQL_DESC_CATALOG_NAME 17       /* text, IRD: empty */
#define RVSQL_DESC_LABEL 18              /* text, IRD: the column's name */
#define RVSQL_DESC_BASE_COLUMN_NAME 22   /* text, IRD */
#define RVSQL_DESC_BASE_TABLE_NAME 23    /* text, IRD */
#define RVSQL_DESC_DATETIME_INTERVAL_PRECISION 26 /* 4: the leading precision of an interval */
#define RVSQL_DESC_LITERAL_PREFIX 27     /* text, IRD: what opens a literal of the type ("'", "0x",
                                            "interval '") */
#define RVSQL_DESC_LITERAL_SUFFIX 28     /* text, IRD: what closes it ("'", "' day to second") */
#define RVSQL_DESC_LOCAL_TYPE_NAME 29    /* text, IRD; IPD while RVSQL_ATTR_ENABLE_AUTO_IPD is 1 */
#define RVSQL_DESC_MAXIMUM_SCALE 30      /* not kept: refused */
#define RVSQL_DESC_MINIMUM_SCALE 31      /* not kept: refused */
#define RVSQL_DESC_NUM_PREC_RADIX 32     /* 4: 10 for an exact number, 2 for floating point, else 0;
                                            written, ignored */
#define RVSQL_DESC_PARAMETER_TYPE 33     /* 2, IPD, read only: RVSQL_PARAM_INPUT, RVSQL_PARAM_OUTPUT or
                                            RVSQL_PARAM_INPUT_OUTPUT as the server describes it */
#define RVSQL_DESC_ROWVER 35             /* 2, IRD and IPD: 1 for an auto-increment column */
#define RVSQL_DESC_DTFMT 1000            /* text of at most 75 bytes, application: the date and time
                                            format of the record's text (RVI_ERR_DATE_STRING when it
                                            does not parse) */
#define RVSQL_DESC_TYPE 1002             /* 2: RVSQL_DATETIME, RVSQL_INTERVAL, else the concise type */
#define RVSQL_DESC_LENGTH 1003           /* 8: length in characters, or in bytes */
#define RVSQL_DESC_OCTET_LENGTH_PTR 1004 /* address of the slength cells of the lengths, application */
#define RVSQL_DESC_PRECISION 1005        /* 2 */
#define RVSQL_DESC_SCALE 1006            /* 2 */
#define RVSQL_DESC_DATETIME_INTERVAL_CODE 1007 /* 2: which date, time or interval (see RVSQL_DATETIME);
                                                  set after RVSQL_DESC_TYPE, it sets the concise type */
#define RVSQL_DESC_NULLABLE 1008         /* 2, IRD and IPD, read only: RVSQL_NO_NULLS, RVSQL_NULLABLE or
                                            RVSQL_NULLABLE_UNKNOWN */
#define RVSQL_DESC_INDICATOR_PTR 1009    /* address of the slength indicator cells, application */
#define RVSQL_DESC_DATA_PTR 1010         /* address of the buffer, application; null unbinds an ARD
                                            record */
#define RVSQL_DESC_NAME 1011             /* text, IRD and IPD; an IPD takes at most 128 bytes */
#define RVSQL_DESC_UNNAMED 1012          /* 2, IRD and IPD: 1 unnamed, 0 named (an IPD takes only 1) */
#define RVSQL_DESC_OCTET_LENGTH 1013     /* 8: length in bytes (of the buffer, application) */
#define RVSQL_DESC_OBJ_DESCRIPTOR 10001  /* rhobjdesc: read on an object-typed IRD or IPD record,
                                            written on an application record.  The descriptor read
                                            shares the record's type: usable while the statement
                                            describes the column or parameter with that type (an
                                            execution describing it alike keeps it); after a free,
                                            a prepare or a direct execution of the statement it and
                                            the handles bound to it answer RVI_ERR_OBJECT_DESCRIPTOR
                                            to every call but unbinding and freeing */
#define RVSQL_DESC_CHARSET 10002         /* 4, application, write only: the code page (RVSQL_CODE_*)
                                            of the buffer's text */
#define RVSQL_DESC_PARAM_BIND_TYPE 10003 /* 2, IPD: the parameter's kind, RVSQL_PARAM_INPUT,
                                            RVSQL_PARAM_INPUT_OUTPUT or RVSQL_PARAM_OUTPUT */
#define RVSQL_DESC_OBJ_CLASS_KIND 10005  /* 4, IRD, read only: the kind of an object column's class
                                            (4 a collection) */
#define RVSQL_DESC_ENCRYPTED 10006       /* 2, IRD and IPD, read only: 1 for an encrypted column */
#define RVSQL_DESC_CHAR_LENGTH_FLAG 10008 /* 2, IRD: 1 when the character column's length counts
                                             characters */
#define RVSQL_DESC_CHAR_LENGTH 10009     /* 8, IRD: that length in characters, else 0 */
#define RVSQL_DESC_SERVER_TYPE 20000     /* 4, IRD and IPD, read only: the server's type code */
#define RVSQL_DESC_SERVER_LENGTH 20001   /* 4, IRD, read only: the server's length */
#define RVSQL_DESC_SERVER_SCALE 20002    /* 4, IRD, read only: the server's scale word */
#define RVSQL_DESC_OBJ_DESCRIPTOR_COPY 30001 /* rhobjdesc, read only: as RVSQL_DESC_OBJ_DESCRIPTOR, over
                                                a copy of the object type */

/* ---------------------------------------------------------------- row and parameter status arrays */
/* Row statuses, written into the array of RVSQL_ATTR_ROW_STATUS_PTR (the IRD's
 * RVSQL_DESC_ARRAY_STATUS_PTR) by fetches and bulk operations, one urint2 per row. */
#define RVSQL_ROW_SUCCESS 0           /* fetched, without a warning */
#define RVSQL_ROW_DELETED 1           /* deleted, fetched by bookmark, or skipped by its row operation */
#define RVSQL_ROW_UPDATED 2           /* updated */
#define RVSQL_ROW_ADDED 4             /* added */
#define RVSQL_ROW_ERROR 5             /* failed: a diagnostic record names the row */
#define RVSQL_ROW_SUCCESS_WITH_INFO 6 /* fetched with a warning record */
/* Parameter statuses, written into the array of RVSQL_ATTR_PARAM_STATUS_PTR (the IPD's
 * RVSQL_DESC_ARRAY_STATUS_PTR) by an execution, one urint2 per parameter row; the rule is
 * stated at RVSQL_ATTR_PARAM_STATUS_PTR. */
#define RVSQL_PARAM_SUCCESS 0 /* stored: the server took the row */
#define RVSQL_PARAM_ERROR 5   /* failed: refused by the library or named by the server, or its
                                 message failed as a whole */
#define RVSQL_PARAM_UNUSED 7  /* skipped by its parameter operation, or never sent */

/* ---------------------------------------------------------------- descriptor copies and row records */
/* Copies the source descriptor into the target: header fields, bookmark record and records
 * as the pair of kinds allows.  RVSQL_ERROR with RVI_ERR_DESCRIPTOR_READONLY for an IRD
 * target, RVI_ERR_NOT_PREPARED for the IRD of a statement neither prepared nor holding a
 * result set. */
srint2 rvi_copy_desc(rhdesc src, rhdesc dst);
/* Field id of record rec_no (0: header fields and the bookmark record) into value: fixed
 * fields at their width (2, 4 or 8 bytes, *out_len that width), texts terminated and cut to
 * buf_len with RVI_WARN_STRING_TRUNCATE.  RVSQL_NO_DATA for a record above the count. */
srint2 rvi_get_desc_field(rhdesc desc, srint2 rec_no, srint2 id, rpointer value, srint4 buf_len, srint4* out_len);
/* Writes field id of record rec_no: value is the address of pointer and text fields and the
 * integer itself for the others; len only for texts (RVSQL_NTS: terminated). */
srint2 rvi_set_desc_field(rhdesc desc, srint2 rec_no, srint2 id, rpointer value, srint4 len);
/* Name, TYPE, interval code, octet length, PRECISION, SCALE and NULLABLE of record rec_no;
 * every output may be null. */
srint2 rvi_get_desc_rec(rhdesc desc, srint2 rec_no, urbyte* name, srint2 buf_len, srint2* name_len, srint2* type,
                        srint2* sub_type, ulength* length, srint2* precision, srint2* scale, srint2* nullable);
/* Sets the type fields and buffers of record rec_no (0: the bookmark buffer, TYPE 12 only). */
srint2 rvi_set_desc_rec(rhdesc desc, srint2 rec_no, srint2 type, srint2 sub_type, slength length, srint2 precision,
                        srint2 scale, rpointer data, slength* oct_len, slength* ind);
/* Value bytes of field n (from 0) of a row record of protocol levels below 9 (8-byte ROWID)
 * with cols columns; *len receives the value's length, -2 for NULL.  Null for n outside
 * 0..cols-1 or an offset outside the record's length.  Not for level-9 records. */
rpointer rvi_get_nth_fld(rpointer rec, srint4 n, srint4 cols, srint4* len);

/* ---------------------------------------------------------------- catalog */
/* Catalog queries: each runs one query over the server's dictionary on the statement, whose
 * result is then fetched like any other.  Texts are a pointer (null: absent) and a length (-3:
 * NUL-terminated); names are cut to 128 bytes.  Catalogs do not exist: one that is given and not
 * empty gives RVI_ERR_NOT_IMPLEMENTED.  With attribute 10014 (metadata id) 0 the names a call takes
 * as patterns are patterns ("%" all, '%' and '_' wildcards, a backslash escapes them). */
srint2 rvi_tables(rhstmt stmt, urbyte* cat, srint2 cat_len, urbyte* sch, srint2 sch_len, urbyte* tab,
                  srint2 tab_len, urbyte* types, srint2 types_len);
srint2 rvi_columns(rhstmt stmt, urbyte* cat, srint2 cat_len, urbyte* sch, srint2 sch_len, urbyte* tab,
                   srint2 tab_len, urbyte* col, srint2 col_len);
/* unique 0: unique indexes only; reserved is ignored. */
srint2 rvi_statistics(rhstmt stmt, urbyte* cat, srint2 cat_len, urbyte* sch, srint2 sch_len, urbyte* tab,
                      srint2 tab_len, urint2 unique, urint2 reserved);
/* id_type 1 or 2; a scope other than 0 answers no row; nullable 0 leaves nullable columns out.
 * The primary key's columns, or the unique constraints' where the table has no primary key. */
srint2 rvi_specialcolumns(rhstmt stmt, urint2 id_type, urbyte* cat, srint2 cat_len, urbyte* sch, srint2 sch_len,
                          urbyte* tab, srint2 tab_len, urint2 scope, urint2 nullable);
srint2 rvi_primarykeys(rhstmt stmt, urbyte* cat, srint2 cat_len, urbyte* sch, srint2 sch_len, urbyte* tab,
                       srint2 tab_len);
srint2 rvi_foreignkeys(rhstmt stmt, urbyte* pk_cat, srint2 pk_cat_len, urbyte* pk_sch, srint2 pk_sch_len,
                       urbyte* pk_tab, srint2 pk_tab_len, urbyte* fk_cat, srint2 fk_cat_len, urbyte* fk_sch,
                       srint2 fk_sch_len, urbyte* fk_tab, srint2 fk_tab_len);
srint2 rvi_tableprivileges(rhstmt stmt, urbyte* cat, srint2 cat_len, urbyte* sch, srint2 sch_len, urbyte* tab,
                           srint2 tab_len);
srint2 rvi_columnprivileges(rhstmt stmt, urbyte* cat, srint2 cat_len, urbyte* sch, srint2 sch_len, urbyte* tab,
                            srint2 tab_len, urbyte* col, srint2 col_len);
srint2 rvi_procedures(rhstmt stmt, urbyte* cat, srint2 cat_len, urbyte* sch, srint2 sch_len, urbyte* proc,
                      srint2 proc_len);
srint2 rvi_procedurecolumns(rhstmt stmt, urbyte* cat, srint2 cat_len, urbyte* sch, srint2 sch_len, urbyte* proc,
                            srint2 proc_len, urbyte* col, srint2 col_len);

/* ---------------------------------------------------------------- more results, row counts, positioned
 * and bulk operations, cursor names */
/* The next result of a statement that produced several: RVSQL_SUCCESS with the next result
 * open, RVSQL_NO_DATA past the last one (the cursor closed), or RVSQL_PARAM_DATA_AVAILABLE
 * when output parameter values follow (rvi_param_data and rvi_get_data hand them out). */
srint2 rvi_more_results(rhstmt stmt);
/* Rows affected by the last execution, or the total rows of a query's result (a forward-only
 * result is read on to its end when the cursor stands inside it; -1 before its first row);
 * -1 for other statements.  RVI_ERR_FUNCTION_SEQUENCE before any execution. */
srint2 rvi_row_count(rhstmt stmt, slength* rows);

#define RVSQL_POSITION 0
#define RVSQL_REFRESH 1 /* not supported: RVI_ERR_NOT_SUPPORTED */
#define RVSQL_UPDATE 2
#define RVSQL_DELETE 3
#define RVSQL_ADD 4
#define RVSQL_UPDATE_BY_BOOKMARK 5
#define RVSQL_DELETE_BY_BOOKMARK 6
#define RVSQL_FETCH_BY_BOOKMARK 7
#define RVSQL_LOCK_NO_CHANGE 0
#define RVSQL_LOCK_EXCLUSIVE 1
#define RVSQL_LOCK_UNLOCK 2
/* Row row (from 1; 0 every row) of the current row set: RVSQL_POSITION makes it the row
 * get-data reads; RVSQL_UPDATE, RVSQL_DELETE and RVSQL_ADD apply the bound values of that row
 * to the result's table (ADD takes its row from the bound arrays).  The lock type is ignored.
 * Here and in rvi_bulk_operation the bound values are read as a fetch writes them
 * (rvi_bind_col): a fixed-width C type at its width, a column bound with RVSQL_C_DEFAULT in
 * the C type its column implies (a DEC as text).
 * Here and in rvi_bulk_operation a row whose statement fails, or changes no row on the server
 * (the row was deleted or changed by another statement meanwhile), reads RVSQL_ROW_ERROR with a
 * record RVI_ERR_ROW naming it; the call then answers RVSQL_SUCCESS_WITH_INFO when another row
 * changed, else RVSQL_ERROR, and the row count counts the rows changed. */
srint2 rvi_set_pos(rhstmt stmt, ulength row, urint2 op, urint2 lock);
/* Adds (RVSQL_ADD), updates or deletes by bookmark, or fetches by bookmark every row of the
 * bound arrays that the row operation array does not mark ignored (1); row statuses go to
 * the IRD's status array, the count to its rows-processed cell.  RVSQL_NEED_DATA for values
 * supplied at execution (rvi_param_data / rvi_put_data continue the operation; each
 * rvi_param_data answering RVSQL_NEED_DATA hands out the next value wanted, row after row, the
 * same for set-position over the whole row set). */
srint2 rvi_bulk_operation(rhstmt stmt, urint2 op);
/* Renames the statement's cursor on the server (at most 128 characters; len RVSQL_NTS for a
 * terminated name).  RVI_ERR_CURSOR_NAME_EXISTS for an empty name or one the cursor has
 * already, compared without regard to case over the new name's length.  A name of the
 * library's default form ("ZV7CUR<id>", any letter case) stays this cursor's alone: no
 * statement allocated later is given it by default (the one whose default it would be gets
 * "ZV7CUR<id>_<n>"), and none is handed out of the statement pool under it. */
srint2 rvi_set_cursor_name(rhstmt stmt, const urbyte* name, srint2 len);
/* The cursor name, cut to buf_len - 1 characters with RVI_WARN_STRING_TRUNCATE; *out_len
 * the full length. */
srint2 rvi_get_cursor_name(rhstmt stmt, urbyte* buf, srint2 buf_len, srint2* out_len);

/* ---------------------------------------------------------------- ROWIDs */
/* The 12-byte ROWID of node (-1 .. 65535; -1 written as 0), partition (at most 65534; -1
 * written as 0, other negative numbers as their low 32 bits) and row (1 .. 2^48 - 1) into
 * buf (at least 12 bytes), *out_len 12.  RVI_ERR_ARGUMENT otherwise.  No server exchange. */
srint2 rvi_build_rowid(rhcon con, srint4 node, srint8 part, urint8 row, srbyte* buf, urint4 buf_len,
                       urint4* out_len);
/* The 18-character text of a 12-byte ROWID with a terminating zero into buf (more than 18
 * bytes, else RVI_ERR_STRING_LENGTH); the zero and undefined ROWIDs have the empty text.  A
 * null buf asks for the length only (RVI_ERR_INDICATOR_POINTER without out_len). */
srint2 rvi_rowid_to_char(rhcon con, const srbyte* rowid, urint4 len, srbyte* buf, urint4 buf_len, urint4* out_len);
/* The 12 bytes of an 18-character ROWID text (RVI_ERR_CONVERT_STRING when it does not
 * decode); a null buf asks for the length only and decodes nothing. */
srint2 rvi_char_to_rowid(rhcon con, const srbyte* text, urint4 len, srbyte* buf, urint4 buf_len, urint4* out_len);

/* ---------------------------------------------------------------- text */
/* Counts the whole characters of the first len bytes of text in the code page (len -3: up
 * to the terminating zero byte) into *chars and their bytes into *bytes; a character cut by
 * the end is not counted.  Always 0. */
srint4 rvi_calc_chars_len(const char* text, slength len, srint4 code_page, slength* chars, slength* bytes);

/* ---------------------------------------------------------------- extended calls */
/* Calls for bulk-loading tools and special applications: the fast loader, a check whether a
 * table allows fast insertion, distributed (XA) transaction verbs, the metadata of objects
 * behind a database link and the server's subscription log.  None writes a trace record.
 * Texts are NUL-terminated in the client code page (null: empty); schema and table names are
 * converted for the server into at most 2,048 bytes, else RVI_ERR_SCHEMA_NAME or
 * RVI_ERR_TABLE_NAME and nothing is sent.  The meaning of the numeric options is the
 * server's; the calls carry them in the order given.  An answer body that does not fit the
 * caller's buffer is refused with RVI_ERR_COMM_MESSAGE and nothing is copied (nor any part of
 * an answer whose names are converted).  A fast-loader call on a connection that is not
 * logged in answers RVI_ERR_CONNECTION_NOT_OPENED before it looks at its arguments.  Results:
 * RVSQL_SUCCESS, RVSQL_SUCCESS_WITH_INFO, RVSQL_ERROR with a record on the handle,
 * RVSQL_INVALID_HANDLE; RVSQL_NO_DATA where stated. */

/* An X/Open transaction id: 140 bytes on the wire, field by field, whatever the layout here. */
#define RVI_XID_DATA_LEN 128
typedef struct rvi_xid {
    srint4 format_id;    /* -1: the null id */
    srint4 gtrid_length; /* bytes of the global id at the start of data */
    srint4 bqual_length; /* bytes of the branch qualifier after it */
    char data[RVI_XID_DATA_LEN];
} rvi_xid;

/* Verbs of rvi_xa. */
#define RVI_XA_RECOVER 5 /* *count ids into *ids */
#define RVI_XA_START 7   /* refused with RVI_ERR_XA_AUTOCOMMIT while autocommit is on; every verb
                            goes to the primary (under read/write separation the branch's work
                            stays there); the session leaves the branch with any other verb
                            that succeeds, and with it the branch's work */

/* Buffers of rvi_get_table_fast_insert_info. */
#define RVI_FAST_INS_NAME_CAP 129   /* a name and its terminator */
#define RVI_FAST_INS_MAX_COLS 2048  /* column ids */
#define RVI_FLDR_LOB_DESC_CAP 32    /* the LOB descriptor of rvi_fldr_put_lob */

/* A date and time of the subscription log (13 bytes): year, month, day, hour, minute,
 * second, the nanoseconds' bits 0-23 low byte first, a zone in minutes (1000: none) and the
 * nanoseconds' bits 24-31.  An empty time is 1900-01-01 00:00:00. */
#if defined(__GNUC__)
#define RVI_PACKED __attribute__((packed))
#else
#define RVI_PACKED
#endif
typedef struct RVI_PACKED rvi_log_time {
    srint2 year;
    urbyte month;
    urbyte day;
    urbyte hour;
    urbyte minute;
    urbyte second;
    urbyte frac_lo[3];
    srint2 tz;
    urbyte frac_hi;
} rvi_log_time;

/* Table description for a load (answer lists in buf, *out_len bytes, names in the client code
 * page); io_opt goes to the server and comes back. */
srint2 rvi_fldr_get_table_info(rhcon con, urbyte opt, const char* schema, const char* table, urint2* n_list1,
                               urint2* n_list2, urint2* n_list3, urbyte* buf, urint4 buf_len, urint4* out_len,
                               srint4* flag1, srint4* flag2, urbyte* flag3, srint2* io_opt);
/* *out_val is always written (0 when nothing was received). */
srint2 rvi_fldr_get_index_info(rhcon con, const char* schema, const char* table, urbyte opt1, urbyte opt2,
                               srint4 value, srint4* out_val, urbyte* buf, urint4 buf_len, urint4* out_len);
srint2 rvi_fldr_get_col_info(rhcon con, const char* schema, const char* table, urbyte* buf, urint4 buf_len,
                             urint4* out_len, srint2* out_short, srint4* out_int);
/* rec: u16 value, u16 schema length, schema bytes, i16 table length, table bytes. */
srint2 rvi_fldr_col_fun_info(rhcon con, const urbyte* rec, urbyte* buf, urint4 buf_len, urint4* out_len);
/* The body and then the answer's 16-bit value: *out_len = body length + 2. */
srint2 rvi_fldr_get_mpp_info(rhcon con, urbyte opt, const char* schema, const char* table, urbyte opt2,
                             urbyte opt3, urbyte* buf, urint4 buf_len, urint4* out_len);
/* Sets up a load: the ten 32-bit settings (four, then six), a third name, the two 16-bit
 * options and three option bytes (the first two follow the names; the third travels in bits 8
 * to 15 of the sixth setting, whose own bits there are replaced); cols (u16 count, count x 6
 * bytes; null: no column block), vals (u32 n, n x 9 bytes; null: n = 0) and extra (its first u32
 * is its own total length; null: none) go only with a column block. */
srint2 rvi_fldr_set(rhcon con, const char* schema, const char* table, srint4 a1, srint4 a2, srint4 a3,
                    srint4 a4, srint4 b1, srint4 b2, srint4 b3, srint4 b4, srint4 b5, srint4 b6,
                    const char* name3, srint2 s1, srint2 s2, urbyte o1, urbyte o2, urbyte o3,
                    const urbyte* cols, const urbyte* vals, const urbyte* extra);
/* The ten settings and the two 16-bit options for a huge-table load; the request carries no
 * 64-bit value and no option byte (its header holds the settings and options, its body the
 * names), so value and opt are taken and not sent. */
srint2 rvi_fldr_set_huge_sub(rhcon con, const char* schema, const char* table, srint4 a1, srint4 a2,
                             srint4 a3, srint4 a4, srint4 b1, srint4 b2, srint4 b3, srint4 b4, srint4 b5,
                             srint4 b6, srint8 value, srint2 s1, srint2 s2, urbyte opt);
/* A row block; block number -1 with length 0 commits instead. */
srint2 rvi_fldr_insert(rhcon con, srint4 block_no, const urbyte* block, urint4 len);
/* A complete request message (header and body) sent as it stands, once its header agrees
 * with len: the body length it states plus the 64-byte header is len (at most 512 MiB), and
 * its command is one the protocol knows as a request inside a session (the startup is not);
 * else RVSQL_ERROR with RVI_ERR_ARGUMENT, saying what disagrees, and nothing is sent. */
srint2 rvi_fldr_insert_direct(rhcon con, urbyte* msg, urint4 len);
/* Ends a load; *out_val is always written; a count of 0 returns nothing (*out_len 0).  A count
 * above 0 says the server committed the load's rows with the session's open work; after a
 * count of 0 (no load) open work still waits for its commit.  The load is forgotten whatever
 * the answer; one whose session a switch replaced is gone with it: RVSQL_ERROR with
 * RVI_ERR_SWITCHED, nothing sent, and the next rvi_fldr_set starts a load on the session in
 * force (see the redirect paragraph at the top). */
srint2 rvi_fldr_clear(rhcon con, srint4 value, srint4* out_val, urbyte* buf, urint4 buf_len, urint4* out_len);
/* Executes a query whose result is read as packed batch blocks with rvi_fldr_get_bdta. */
srint2 rvi_fldr_select(rhstmt stmt, const char* sql, srint2 opt);
/* The next packed block of the result into buf: RVSQL_NO_DATA after the last one; -503 with
 * *out_len = the block's length (and no record) when buf_len is smaller; the block stays. */
srint2 rvi_fldr_get_bdta(rhstmt stmt, rpointer buf, urint4 buf_len, urint4* out_len);
srint2 rvi_fldr_fresh_identity(rhcon con, const char* schema, const char* table, srint8 value);
/* Whether the primary session's LOB descriptors carry table id, column id and ROWID. */
srint2 rvi_fldr_get_lob_flag(rhcon con, srint4* flag);
/* Puts LOB data; desc (desc_len >= RVI_FLDR_LOB_DESC_CAP) is replaced by the answer's. */
srint2 rvi_fldr_put_lob(rhcon con, const char* schema, const char* table, urint2 col, urbyte* desc,
                        urint4 desc_len, const urbyte* data, urint4 data_len);
/* *flag 1 when the statement's table allows fast insertion: its schema and table names into
 * RVI_FAST_INS_NAME_CAP-byte buffers and up to RVI_FAST_INS_MAX_COLS column ids. */
srint2 rvi_get_table_fast_insert_info(rhstmt stmt, srint4* flag, char* schema, char* table, urint2* n_cols,
                                      srint2* col_ids);
srint2 rvi_fldr_interval(rhcon con, srint4 a, srint4 b, urbyte flag, const urbyte* data, urint4 data_len,
                         urbyte* buf, urint4 buf_len, urint4* out_len);
/* The statement's execute requests carry value in their header (statement attribute 20002). */
srint4 rvi_fldr_stmt_set_inner(rhstmt stmt, srint8 value);
/* An XA verb on xid.  *xa_result gets the server's XA result (0 success); RVI_XA_RECOVER
 * gives *count ids in *ids, allocated by the library: free them with os_free (null when the
 * count is 0). */
srint2 rvi_xa(rhcon con, srint4 verb, srint4 flags, const rvi_xid* xid, srint4* xa_result, urint4* count,
              rvi_xid** ids);
void os_free(void* p);
/* Metadata of an object behind a database link (link may be null) into buf. */
srint2 rvi_link_get_tv(rhcon con, const char* link, const char* obj, urbyte* buf, urint4 buf_len, urint4* out_len);
srint2 rvi_link_get_proc(rhcon con, const char* n1, const char* n2, const char* n3, srint2 opt, urbyte* buf,
                         urint4 buf_len, urint4* out_len);
/* The subscription log. */
srint2 rvi_set_subscribe_log(rhstmt stmt, srint4 a, srint2 b, srint8 c1, srint8 c2, srint8 c3, srint8 c4,
                             srint4 d, srint4 e);
/* Records go to the statement's connection. */
srint2 rvi_clear_subscribe_log(rhstmt stmt);
/* A record into buf (*out_len bytes) with its header values; *has_first 1 when the record
 * carried a first time (the times are empty otherwise). */
srint2 rvi_get_subscribe_log_orderly(rhstmt stmt, urbyte* buf, urint4 buf_len, urint4* out_len, srint8* v1,
                                     srint8* v2, srint8* v3, srint8* v4, srint4* w1, srint4* w2, srint4* w3,
                                     urbyte* has_first, rvi_log_time* first, rvi_log_time* last);
/* The same for one selected record; buf's address must be a multiple of 512
 * (RVI_ERR_ARGUMENT). */
srint2 rvi_get_subscribe_log_singlely(rhstmt stmt, srint2 selector, urbyte* buf, urint4 buf_len,
                                      urint4* out_len, srint8* v1, srint8* v2, srint8* v3, srint8* v4,
                                      srint4* w1, srint4* w2, srint4* w3, urbyte* has_first, rvi_log_time* first,
                                      rvi_log_time* last);

/* ---------------------------------------------------------------- wide-character (UTF-16) calls */
/* The calls above that take or return text, with the text as UTF-16 in the machine's byte
 * order instead of the client code page; arguments as in the call without the W.  Lengths of
 * UTF-16 text count bytes (an odd count is rounded down; RVSQL_NTS: the text ends with a zero
 * unit).  Text handed back ends with a zero unit that is not counted; a text that does not fit
 * is cut at a character boundary with RVSQL_SUCCESS_WITH_INFO (RVI_WARN_STRING_TRUNCATE), its
 * whole UTF-16 byte length in the length cell.  Input that does not convert (an unpaired
 * surrogate, a character the code page lacks where the converter refuses it) fails with
 * RVI_ERR_PARAMETER_VALUE and nothing is sent.  Code pages without a UTF-16 converter
 * (BIG5, EUC-JP, KOI8-R, SQL_ASCII) take and give pure-ASCII text only. */
/* Each text terminated; a null text is passed on as null. */
srint2 rvi_loginW(rhcon con, const rwchar* server, const rwchar* user, const rwchar* password);
/* The text travels as UTF-8 whatever the connection's code page.  len is rounded down to whole
 * units, so 1 byte is an empty statement as 0 is: both, and a negative len other than
 * RVSQL_NTS, give RVI_ERR_STRING_LENGTH, nothing sent.  Zero units at the end of len end the
 * text; a zero unit with text behind it is refused with RVI_ERR_PARAMETER_VALUE, nothing sent
 * (never a statement cut short).  The same holds for every W call that takes text by length
 * (RVI_ERR_DESCRIPTOR_FIELD for a descriptor field), and for the bytes of rvi_set_cursor_name
 * and the text attributes of rvi_set_con_attr. */
srint2 rvi_exec_directW(rhstmt stmt, const rwchar* sql, srint4 len);
srint2 rvi_prepareW(rhstmt stmt, const rwchar* sql, srint4 len);
srint2 rvi_set_cursor_nameW(rhstmt stmt, const rwchar* name, srint2 len);
srint2 rvi_get_cursor_nameW(rhstmt stmt, rwchar* buf, srint2 buf_len, srint2* out_len);
/* Text attributes: 12357, 12401, 12402, 12405, 12406, 12415 and 12426 set; 109, 12352, 12354 to
 * 12357, 12400, 12401, 12405, 12407, 12415, 12416, 12417 and 12426 read.  Others as the narrow
 * calls. */
srint2 rvi_set_con_attrW(rhcon con, srint4 attr, rpointer value, srint4 len);
srint2 rvi_get_con_attrW(rhcon con, srint4 attr, rpointer value, srint4 buf_len, srint4* len);
/* Text fields: 1000 and 1011 set; 14 to 18, 22, 23, 27 to 29, 1000 and 1011 read (column
 * attributes: the same but 1000).  An input text that does not convert: RVI_ERR_DESCRIPTOR_FIELD. */
srint2 rvi_set_desc_fieldW(rhdesc desc, srint2 rec_no, srint2 id, rpointer value, srint4 len);
srint2 rvi_get_desc_fieldW(rhdesc desc, srint2 rec_no, srint2 id, rpointer value, srint4 buf_len, srint4* out_len);
/* A cut name keeps the narrow call's result (no warning). */
srint2 rvi_get_desc_recW(rhdesc desc, srint2 rec_no, rwchar* name, srint2 buf_len, srint2* name_len, srint2* type,
                         srint2* sub_type, ulength* length, srint2* precision, srint2* scale, srint2* nullable);
srint2 rvi_col_attrW(rhstmt stmt, urint2 col, urint2 id, rpointer buf, srint2 buf_len, srint2* str_len,
                     slength* num);
srint2 rvi_desc_columnW(rhstmt stmt, srint2 col, rwchar* name, srint2 buf_len, srint2* name_len, srint2* type,
                        ulength* col_size, srint2* dec_digits, srint2* nullable);
/* As rvi_get_diag_rec: a cut message answers RVSQL_SUCCESS, *text_len the bytes copied. */
srint2 rvi_get_diag_recW(srint2 type, rhandle handle, srint2 rec, srint4* native, rwchar* buf, srint2 buf_len,
                         srint2* text_len);
/* Handle types 1 to 5.  Text fields (4, 5, 8, 102): the whole UTF-16 length in *out_len,
 * RVSQL_SUCCESS_WITH_INFO when cut; the records stay as they are. */
srint2 rvi_get_diag_fieldW(srint2 type, rhandle handle, srint2 rec, srint2 field, rpointer value,
                           slength buf_len, slength* out_len);
/* Attributes 6 and 7 (type and schema name) as UTF-16: a buffer length of 0 gives the length
 * only and the narrow call's answer for it (RVSQL_SUCCESS_WITH_INFO with RVI_WARN_STRING_TRUNCATE
 * recorded); a cut name, or a buffer of 1 or 2 bytes, answers
 * RVSQL_SUCCESS_WITH_INFO with no diagnostic record.  Other attributes as the narrow call. */
srint2 rvi_get_obj_desc_attrW(rhobjdesc desc, urint4 index, urint2 attr, rpointer buf, urint4 buf_len,
                              slength* len);
/* Names converted into the server's code page: a directory of at most 128 bytes, a file name of
 * at most 256 (else RVI_ERR_PARAMETER_VALUE); a null name leaves it empty. */
srint2 rvi_bfile_constructW(rhbfile bfile, const rwchar* dir, srint4 dir_len, const rwchar* name,
                            srint4 name_len);
/* Both buffers of at least 2 bytes (else RVI_ERR_PARAMETER_VALUE). */
srint2 rvi_bfile_get_nameW(rhbfile bfile, rwchar* dir, urint4 dir_cap, urint4* dir_len, rwchar* name,
                           urint4 name_cap, urint4* name_len);
/* Character results and LOB text as UTF-16; a LOB read's count as in rvi_lob_read (0 or below:
 * no limit). */
srint2 rvi_get_dataW(rhstmt stmt, urint2 col, srint2 ctype, rpointer buf, slength buf_len, slength* ind);
srint2 rvi_lob_readW(rhloblctr lob, urint8 start, srint2 ctype, slength count, rpointer buf, slength buf_len,
                     slength* out_count);
srint2 rvi_lob_readW2(rhloblctr lob, urint8 start, srint2 ctype, slength count, rpointer buf, slength buf_len,
                      slength* out_count);
srint2 rvi_lob_readW3(rhloblctr lob, urint8 start, srint2 ctype, slength count, rpointer buf, slength buf_len,
                      slength* out_count, slength* out_bytes);
srint2 rvi_lob_writeW(rhloblctr lob, urint8 start, srint2 ctype, rpointer data, ulength len, ulength* written);
srint2 rvi_lob_writeW2(rhloblctr lob, urint8 start, srint2 ctype, rpointer data, ulength len, ulength* written);

#ifdef __cplusplus
}
#endif

#endif
