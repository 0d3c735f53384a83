/* The connection handle: the interface's largest record.
 *
 * A connection belongs to an environment and owns one or two server sessions (the primary,
 * and the standby under read/write separation), the locks that serialise its server I/O and
 * its handle lists, the code-page record every value conversion starts from, its copy of the
 * service settings, the session's date formats, the lists of every handle allocated on it
 * and its pool of message buffers (the first one embedded in the record).  This unit fixes
 * the record with its initial values, allocates a connection on an environment and frees it
 * with everything it owns; logging in and out, the exchange and the attributes change the
 * fields later, each named here with its owner.
 *
 * The service settings svc_set (rvi/rvi_svc.h) are the one home of every value that
 * zv_svc.conf sets for a connection, attributes included: the transport inet_type
 * (attribute 12413), udp_mode (12411) and udp_trace_mode, read/write separation wanted
 * rw_sep (12408) and rw_percent (12409; the record's own rw_percent is the percentage in
 * force), the session time zone tz (12348; an execute answer changes it too) and the
 * key-exchange engine name shake_crypto (12426).  Its language, code page and compression
 * are what the configuration asks for; cnvt and the sessions' key information hold what is
 * in force, and the login copies the one into the other.  The server list svr_lst
 * (rvi/rvi_resolve.h) is filled by the login's resolution of its server text.
 *
 * Locks: the environment's env_mutex guards the connection's link into the environment;
 * list_mutex guards every handle list, the idle and busy message buffers and the
 * connection's diagnostics; chan_mutex, a process-shared mutex, serialises server I/O.
 * rw_target and the two transaction counters are read by other threads' exchanges and are
 * changed only with atomic operations (os/atomic.h), as are the owners of a failover walk
 * and of a redirect (rvi/rvi_msg.h), which a thread reads to learn whether it is the owner. */
#ifndef RVI_RVI_RVI_CON_H
#define RVI_RVI_RVI_CON_H

#include "comm/comm_port.h"
#include "conv/rvi_text.h"
#include "os/event.h"
#include "os/fork.h"
#include "os/mutex.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_dtfmt.h"
#include "rvi/rvi_env.h"
#include "rvi/rvi_hhead.h"
#include "rvi/rvi_lst.h"
#include "rvi/rvi_resolve.h"
#include "rvi/rvi_svc.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_CON_DEFAULT_PORT 5236
#define RVI_CON_NAME_LEN 128 /* user, schema, version and other session texts */
#define RVI_CON_HOST_LEN 128 /* server address text */
#define RVI_CON_PATH_LEN 256 /* certificate directory, login certificate */
#define RVI_CON_SECRET_LEN 512 /* TLS key password, UKEY PIN */
#define RVI_CON_LOGIN_OPT_INLINE 128
#define RVI_CON_NLS_LEN 75 /* a session format text; its slot has a terminator more */
#define RVI_CON_SWITCH_TARGET_LEN 64
#define RVI_CON_RW_PERCENT_DEFAULT 25
#define RVI_CON_UKEY_CHAL_MAX 128 /* UKEY challenge of the startup answer */
#define RVI_CON_LOGIN_VAL_A 64    /* texts of the login answer: attribute 12416 */
#define RVI_CON_LOGIN_VAL_B 32    /* attribute 12417 */
#define RVI_CON_LOGIN_VAL_F 40
#define RVI_SESS_OP_LOGIN 1
#define RVI_SESS_OP_LOGOUT 2
#define RVI_SESS_OP_KILL 3

/* The key information of one server session. */
typedef struct rvi_key_info {
    char host[RVI_CON_HOST_LEN + 2];
    uint16_t port_no;
    char user[RVI_CON_NAME_LEN + 1];
    /* The user as the login was given it: user itself, until a Kerberos login ("///...") makes
     * user "///" and the credential's name.  Every TLS start checks the client certificate
     * against this name, and a cancel logs in with it, so that a walk, a failover, a redirect,
     * a standby and a cancel meet the check the first login passed. */
    char given_user[RVI_CON_NAME_LEN + 1];
    char password[RVI_CON_NAME_LEN + 1]; /* secret (rvi_key_info_wipe) */
    int32_t isolation;                   /* attribute 108; 1 */
    int32_t access_mode;                 /* attribute 101; 1 read-only */
    int32_t compress;                    /* 2 compress, 0 not */
    int32_t ssl_mode;                    /* 0 none, 1 or 2 TLS, 3 TLCP */
    int32_t attr_12403;
    uint8_t lob_fmt;
    uint8_t lob_len64;
    int32_t attr_12421;
    char version_text[RVI_CON_NAME_LEN + 1];
    int32_t svr_version;
    char schema[RVI_CON_NAME_LEN + 1];
    int32_t svr_code;
    uint8_t case_flag;
    int32_t attr_12353;
    int32_t attr_12414;
    int32_t attr_12418;
    int32_t attr_12419;
    int16_t svr_word;   /* -1 */
    int16_t svr_mode;   /* -1 unknown */
    int16_t svr_status; /* -1 unknown */
    uint8_t demoted;
    uint8_t ctrl_node;
    char ssl_path[RVI_CON_PATH_LEN + 1];
    char ssl_pwd[RVI_CON_SECRET_LEN + 1]; /* secret: wiped when replaced (rvi_attr_put_slot) */
    char ukey_name[RVI_CON_NAME_LEN + 1];
    char ukey_pin[RVI_CON_SECRET_LEN + 1]; /* secret: wiped when replaced (rvi_attr_put_slot) */
    uint8_t attr_12423;
    /* Left by the startup and login answers (rvi/rvi_resp_login.h). */
    uint8_t result_form; /* default result form of statements (startup byte 42) */
    uint8_t login_form;  /* startup byte 47: 1 asks for environment attribute 88888 */
    uint8_t ukey_chal[RVI_CON_UKEY_CHAL_MAX];
    uint32_t ukey_chal_len;
    int64_t cancel_id;
    int32_t login_val24;                 /* login header i32 24 */
    uint8_t login_flag34;                /* login header u8 34 */
    char svr_name[RVI_CON_NAME_LEN + 1]; /* attribute 12355 */
    char catalog[RVI_CON_NAME_LEN + 1];  /* attribute 109 */
    char eff_user[RVI_CON_NAME_LEN + 1]; /* the user the server logged in */
    uint8_t has_eff_user;
    char attr_12416[RVI_CON_LOGIN_VAL_A + 1];
    char attr_12417[RVI_CON_LOGIN_VAL_B + 1];
    int32_t login_val_d;
    char login_val_f[RVI_CON_LOGIN_VAL_F + 1];
} rvi_key_info;

/* One server session: its port (none until connected) and its key information. */
typedef struct rvi_con_svr_info {
    comm_port* port;
    rvi_key_info key;
} rvi_con_svr_info;

typedef struct rvi_rowid_layout {
    uint32_t max_epno; /* largest partition number */
    uint16_t node_bits;
    uint16_t row_bits;
    uint16_t max_node;
} rvi_rowid_layout;

/* A queued session statement of read/write separation: one heap block, the record then its
 * data (target server byte, session generation, SQL text). */
typedef struct rvi_sync_tsk {
    uint8_t* data;
    uint8_t kind;
    rvi_lnk lnk;
} rvi_sync_tsk;

/* The session settings made by SQL (rvi/rvi_sess_sql.h, their one owner): by kind, the value
 * the server's answer reported for the last one a server took, the kinds set and those of them
 * whose value no statement can carry (bits).  Under list_mutex. */
#define RVI_SESS_SQL_KINDS 8
#define RVI_SESS_SQL_FORMATS 5
/* A schema name and a format text in the client code page (a character of the server's may take
 * four bytes there). */
#define RVI_SESS_SQL_SCHEMA_CAP (4 * RVI_CON_NAME_LEN + 1)
#define RVI_SESS_SQL_FMT_CAP (4 * RVI_DTFMT_TEXT_MAX + 1)
typedef struct rvi_sess_sql {
    uint8_t set;
    uint8_t bad;
    int16_t tz;        /* minutes */
    uint8_t date_lang;
    char schema[RVI_SESS_SQL_SCHEMA_CAP];
    char fmt[RVI_SESS_SQL_FORMATS][RVI_SESS_SQL_FMT_CAP];
} rvi_sess_sql;

/* The connection attributes the application set whose fields a logout or a failed login puts
 * back to their start (rvi/rvi_con_attr.h sets them again afterwards): by row of that unit's
 * setting table, the number set or the text.  A number or text is read only under its row's
 * bit: the area is a scratch area of the record (rvi/rvi_handle.h), which the release of the
 * connection leaves to rvi_deinit_con: the texts used (the TLS key password and the UKEY PIN
 * among them) wiped, their lengths and the bits cleared.  A text slot holds nothing past its
 * text (rvi_attr_put_slot wipes it whole before it writes). */
#define RVI_CON_KEPT_ROWS 64
#define RVI_CON_KEPT_TEXTS 5
typedef struct rvi_con_kept {
    uint64_t rows; /* bit i: row i of the setting table was set by the application */
    int64_t num[RVI_CON_KEPT_ROWS];
    char text[RVI_CON_KEPT_TEXTS][RVI_CON_SECRET_LEN + 1];
    uint16_t text_len[RVI_CON_KEPT_TEXTS];
} rvi_con_kept;

typedef struct rvi_con {
    hhead hhead;
    rvi_env* env;
    /* The fork generation (os/fork.h) of the process that made the connection, and that of the
     * process whose channel lock chan_mutex is (a forked child makes its own at its first use,
     * rvi/rvi_msg.h).  Both written before the tag. */
    uint32_t fork_gen;
    uint32_t chan_gen;
    os_shared_mutex chan_mutex;
    os_mutex2 list_mutex;
    /* Written under chan_mutex and sess_mutex (rvi_set_con_login, rvi_set_con_logout); a logout
     * and a kill read it under sess_mutex (rvi_msg_logged_in). */
    uint8_t logged_in;
    /* The session generation: a new one, unique in the process, at every login, walk and
     * redirect (rvi_set_con_login, under chan_mutex); 0 before the first. */
    int64_t login_seq;
    /* The last serial of the connection's order of exchanges and rollbacks handed out
     * (rvi_msg_next_serial); atomic. */
    uint64_t xchg_serial;
    rvi_svr_lst svr_lst;
    uint8_t port_alive;
    /* The primary session was lost on a road that does not fail over (rvi/rvi_msg.h): with
     * AUTO_RECONNECT the next exchange that may fail over walks the server list.  Under
     * chan_mutex; cleared by a new session, a disconnect and the session state reset. */
    uint8_t walk_due;
    /* The transport security the sessions of this login promised: the TLS mode (0 none, 1 or 2
     * TLS, 3 TLCP) of the most protected primary put in force since the login, -1 before the
     * first (the first login's walk takes what the servers answer).  A later attempt (a walk,
     * a failover, a redirect) and a standby refuse a server that offers less
     * (rvi/rvi_login_one.h).  Raised by rvi_set_con_login, back to -1 by the session state
     * reset; atomic (os/atomic.h). */
    int32_t held_ssl_mode;
    /* The record of the last server a move refused for its transport, which the walk's next
     * attempts keep on the connection (rvi_switch_server clears the records of each); empty
     * none.  Written and read by the thread that owns the walk. */
    char tls_refusal[RVI_CON_HOST_LEN + 160];
    uint8_t literal_param; /* the login answer lets direct execution parameterise literals */
    int32_t stmt_msg_rows; /* default of statement attribute 20005 (login answer); 0 none */
    rvi_diag diag;
    /* The settings attributes 113, 103, 0 and 1 write at any time (con_timeout, login_timeout,
     * query_timeout, max_rows) are read by the calls of other threads (a login, a statement's
     * allocation): read and written whole, with rvi_con_whole and atomic stores. */
    int32_t con_timeout;
    int32_t login_timeout;
    uint8_t attr_12424;
    uint8_t fnum2char_mode;
    msgbuf msgbuf0;
    char app_name[RVI_CON_NAME_LEN + 1];
    char os_name[RVI_CON_NAME_LEN + 1];
    char host_name[RVI_CON_HOST_LEN + 1];
    int32_t auth_kind;
    uint8_t rw_active;
    int32_t rw_percent;
    volatile int32_t rw_target;    /* atomic: 0 primary, 1 standby */
    uint8_t switching;             /* changed under chan_mutex */
    volatile int32_t switch_owner; /* atomic: thread id of the walk in progress, -1 none */
    uint8_t force_primary;
    rvi_con_svr_info* svr;
    rvi_con_svr_info* svr_standby;
    char standby_host[RVI_CON_HOST_LEN + 2];
    int16_t standby_port;
    uint16_t standby_port2;
    volatile int64_t trx_cnt_primary; /* atomic */
    volatile int64_t trx_cnt_standby; /* atomic */
    char login_opt_inline[RVI_CON_LOGIN_OPT_INLINE];
    char* login_opt;
    int32_t login_opt_cap;
    uint8_t autocommit; /* written under chan_mutex (rvi/rvi_tran_state.h) */
    /* The transaction's state: written only by its transitions (rvi/rvi_tran_state.h), under
     * chan_mutex, and read under it.  tran_clean: no work known to the client; tran_lost:
     * uncommitted work went with a lost session, the next commit fails; tran_on_primary: under
     * read/write separation the open transaction runs on the primary; tran_standby_work and
     * tran_standby_wrote: the standby session holds work of it (and wrote); tran_split: the
     * read/write re-send committed a part of it that the standby had written; tran_unknown: a
     * request of the lost transaction that may have committed some of it was sent and its
     * answer never came.  xa_active (below) is the global branch. */
    uint8_t tran_clean;
    uint8_t tran_lost;
    uint8_t tran_on_primary;
    uint8_t tran_standby_work;
    uint8_t tran_standby_wrote;
    uint8_t tran_split;
    uint8_t tran_unknown;
    rvi_cnvt_info cnvt;
    uint16_t proto_level;
    int16_t db_tz; /* database time zone, minutes, from the login answer */
    rvi_rowid_layout rowid_layout;
    uint8_t nls_flag; /* 1 default formats installed, 2 the server sent formats */
    /* date, timestamp, time, tstz, ttz (rvi_dtfmt_slot); written under dtfmt.mutex */
    char nls_formats[RVI_DTFMT_KINDS][RVI_CON_NLS_LEN + 1];
    rvi_dtfmt_set dtfmt; /* parsed formats by kind (rvi/rvi_dtfmt.h) */
    uint8_t attr_flag;
    uint8_t stmt_pool_on; /* attribute 12359 */
    int32_t attr_12410;
    uint8_t xa_active; /* a global branch is started: transaction state, see above */
    /* The load the fast loader's last set-up began (stmt/fldr_call.cpp, its one owner): the
     * session generation (login_seq) whose server holds it, 0 none.  Atomic: set by a set-up the
     * server accepted, forgotten by the load's end; the load's calls are pinned to it. */
    volatile int64_t fldr_gen;
    /* The subscription of the log the last rvi_set_subscribe_log the server accepted began
     * (stmt/ext_call.cpp, its one owner): the session that holds it, as twice its generation
     * plus 1 for the standby of a read/write pair; 0 none.  Atomic, like fldr_gen: the
     * subscription's reads and its clear are pinned to that session. */
    volatile int64_t sub_session;
    uint8_t attr_12422;
    uint8_t attr_12425;
    uint8_t attr_12427;
    char attr_12415[RVI_CON_PATH_LEN + 1];
    rvi_svc_set svc_set; /* owns its RECONNECTERRORS codes */
    uint8_t cred_kind;
    int64_t ukey_session;
    int64_t ukey_key;
    uint8_t new_pwd_flag;
    char new_pwd[RVI_CON_NAME_LEN + 1]; /* secret */
    uint8_t redirect_busy;
    volatile int32_t redirect_owner; /* atomic: thread id carrying out the redirect, -1 none */
    uint8_t switch_notice;
    char switch_target[RVI_CON_SWITCH_TARGET_LEN + 1];
    uint8_t attr_12428;
    os_event2 switch_event;
    /* What a session change (a failover walk or a redirect) waits for before it rewrites the
     * session (rvi/rvi_msg.h): the calls of other threads parked at a blocking point (records
     * on their stacks, rvi_msg_park), and the count of calls on the connection itself that read
     * the session and are not parked (statement allocation and release).  Both under
     * sess_mutex, like the keys of the last complete session that rvi_cancel logs in with. */
    os_mutex2 sess_mutex;
    rvi_list parked;
    int32_t sess_users;
    /* The login, logout or kill (RVI_SESS_OP_*) in progress on the connection, 0 none: one at a
     * time (rvi/rvi_tran.h, rvi_con_sess_begin).  Written under sess_mutex, atomically, and
     * waited on atomically. */
    uint8_t sess_op;
    /* 0 none (not logged in), 1 the primary's, 2 the standby's too.  A slot is read only when
     * this count covers it: the slots are a scratch area of the record, whose secrets a slot
     * loses when the count drops below it (rvi_con_trim_cancel_keys). */
    uint8_t cancel_keys_set;
    rvi_key_info cancel_keys[2];
    /* The socket a blocking transfer of the connection waits on (an exchange, the TLS handshake
     * of a login; -1 or 0 none), which a kill breaks, and the count of kills that break the
     * connection's transfers, which are refused unsent meanwhile (rvi/rvi_msg.h,
     * rvi_msg_io_begin).  Atomic, read and written in one order by the transfers and a kill,
     * which changes them under sess_mutex (of io_helper_of when set); the count is also the
     * break word the waits of the connection's ports read (comm_port_set_break). */
    int64_t io_sd;
    uint32_t io_breaks;
    /* The connections of the cancels in progress on this connection's statements (rvi_cancel logs
     * in on one of its own), which a kill of this connection breaks as it breaks its own
     * transfers, and, on such a connection, the connection it works for (null on any other),
     * whose sess_mutex then guards its io_sd and io_breaks (rvi_msg_helper_begin).  The list
     * under sess_mutex; io_helper_of written by the cancel's thread alone, before and after the
     * helper's transfers. */
    rvi_list io_helpers;
    rvi_lnk io_helper_lnk;
    struct rvi_con* io_helper_of;
    /* The end of the login in progress under a login time-out (attribute 103), in microseconds
     * of the monotonic clock; 0 none.  Set and cleared by the login, which holds the
     * connection's turn, and read by its own transfers, which give it to their ports
     * (comm_port_set_deadline): every connect, handshake, send and receive of the login waits
     * only for what is left of it. */
    int64_t login_deadline;
    /* The request in flight, for rvi_cancel (rvi/rvi_msg.h): its exchange's tag (its number
     * times 2, plus 1 on the standby), 0 when none; the tag of the exchange a cancel went out
     * for; the numbers.  Atomic. */
    volatile int32_t inflight;
    volatile int32_t cancelled;
    volatile int32_t exchange_no;
    rvi_list sync_tsk_lst;
    int32_t sync_owner; /* -1 none */
    /* 1 while a task waits or a replay runs (rvi_sync_tsk_note, under list_mutex after every
     * change of the two above), read atomically by every exchange: with none it has nothing to
     * replay or wait for and takes no lock. */
    uint8_t sync_busy;
    rvi_sess_sql sess_sql;
    os_event2 sync_event;
    int64_t query_timeout; /* attribute 0: default of new statements */
    int64_t max_rows;      /* attribute 1: default of new statements; no limit is INT64_MAX */
    rvi_lnk env_lnk;    /* in the environment's con_lst */
    /* The environment-wide transaction end against the connection's logins and logouts
     * (rvi/rvi_tran.h), under the environment's env_mutex: sess_open is 1 from the marking of
     * a login (rvi_set_con_login) to that of a logout, sess_busy counts the logins and logouts
     * in progress, tran_pins the environment-wide ends working on it (also read atomically by
     * a logout or a release waiting for them). */
    uint8_t sess_open;
    uint32_t sess_busy;
    uint32_t tran_pins;
    /* Calls in progress on the connection's LOB locators, BFILEs, objects, object descriptors
     * and explicit descriptors, which its release waits for (stmt/child_call.h); atomic. */
    uint32_t child_calls;
    rvi_lnk pool_lnk;   /* the environment's con_pool stays empty */
    rvi_list stmt_lst;
    rvi_list stmt_pool;
    /* Set by a kill, until the logout: no statement joins stmt_lst (a kill waits for the
     * calls on the statements it knows of).  Under list_mutex. */
    uint8_t stmts_closed;
    /* Statements a release has taken off stmt_lst and is still releasing, which a kill waits
     * for too.  Under list_mutex. */
    uint32_t stmts_leaving;
    /* Some statement of stmt_lst or stmt_pool may hold a cursor name of the default form
     * that is not its own default: one that outlived the session it was given on (a change of
     * session kept it), or one the application set.  A new statement is not given such a name
     * by default, nor pooled under it (stmt/rvi_stmt_hndl.h); until then no allocation looks.
     * Set when a lost session leaves statements or the application sets a name of that form,
     * cleared by the logout.  Under list_mutex. */
    uint8_t cur_names_kept;
    rvi_list desc_lst;
    rvi_list msgbuf_free;
    rvi_list msgbuf_busy;
    /* The buffer a call gave back last, kept for the next call without the list mutex: it stays
     * on msgbuf_busy (which the connection's release frees) while it waits here.  Taken and
     * given back with atomic exchanges; null: none. */
    struct msgbuf* msgbuf_kept;
    rvi_list objdesc_lst;
    rvi_list obj_lst;
    rvi_list lob_lst;
    rvi_list bfile_lst;
    rvi_con_kept kept;
    /* A parameter row buffer a statement's execution gave back (stmt/cnvt_rowbuf.h), kept for
     * the next execution of any statement of the connection; taken and given back with atomic
     * exchanges, freed with the connection by the statement layer.  Null: none. */
    void* spare_rowbuf;
} rvi_con;

int32_t rvi_alloc_con_inner(rhenv env, rhcon* out);
int32_t rvi_free_con_inner(rhcon con);
/* 0; -1 with -70017 on the environment when the service settings cannot copy the module's
 * RECONNECTERRORS codes; -1 with -70106 and the system's text on the environment when the
 * channel mutex cannot be created.  The tag is written last. */
int32_t rvi_init_con(rvi_env* env, rvi_con* con);
/* A session record with no port and initial key information; null when memory is short. */
rvi_con_svr_info* rvi_alloc_con_svr_info(void);
/* Every field to its initial value: the credentials wiped whole (rvi_key_info_wipe), the other
 * texts emptied at their first byte. */
void rvi_init_key_info(rvi_key_info* key);
/* Wipes the credentials a session's key information holds: user, password, TLS key password
 * and UKEY PIN (what a holder that drops the key must not leave behind; its other fields are
 * none of them). */
void rvi_key_info_wipe(rvi_key_info* key);
/* Keeps the first keep slots of the keys rvi_cancel logs in with: the slots past them lose
 * their credentials and the count becomes keep.  Under sess_mutex, or by the connection's last
 * user. */
void rvi_con_trim_cancel_keys(rvi_con* con, uint8_t keep);
/* True when two login keys name the same session. */
int32_t rvi_key_info_is_equ(const rvi_key_info* a, const rvi_key_info* b);
/* Lower-cases A..Z of a zero-terminated text in place, stepping over the multibyte characters
 * of the connection's client code page. */
void rvi_lower_case(const rvi_con* con, char* text);
/* The same raising a..z. */
void rvi_upper_case(const rvi_con* con, char* text);
/* cnvt from the owning environment: client code page, language and date language; server
 * code page and both modes 0. */
void rvi_init_con_cnvt_info(rvi_con* con);
/* The connection's service settings back to the module's, as a new connection has them:
 * cnvt from the environment again, the primary's port 5236, rvi_init_svc_conf.  Logout uses
 * it, so that a later login to another service inherits nothing of this one.  The result
 * is rvi_init_svc_conf's. */
int32_t rvi_reset_svc_conf(rvi_con* con);
/* Releases everything the connection owns; the record itself stays with the caller. */
void rvi_deinit_con(rvi_con* con);
/* Closes and releases the sessions; keep = 1 keeps the primary's record for a next login. */
void rvi_free_con_svr(rvi_con* con, uint8_t keep);
/* Ends and frees a session's port and clears the reference. */
void rvi_deinit_comm_port(rvi_con* con, rvi_con_svr_info* svr);
/* Read/write separation back to its start: percentage 25, not active, target primary, no
 * standby session, counters 0, no transaction held on the primary.  The sync-task replay's
 * owner is left to the replay. */
void rvi_clear_rw_run_info(rvi_con* con);
/* The state one session leaves on the connection back to a new connection's: no open or lost
 * transaction, no XA branch, no switch notice, none of the login answer's session values.
 * Every login starts from it (logout and a failed login call it under chan_mutex); the
 * attributes the application set are not touched. */
void rvi_reset_session_state(rvi_con* con);
/* Under list_mutex frees every queued sync task. */
void rvi_destroy_all_sync_tsk(rvi_con* con);
/* True when the five session format texts differ from the defaults (ignoring case) or the
 * source flag is not 1. */
int32_t rvi_con_dtfmt_modified(const rvi_con* con);
/* Marks the connection logged in (1) or out (0) for the environment-wide transaction end,
 * under the environment's mutex, which may be entered with the channel mutex held. */
void rvi_con_set_sess_open(rvi_con* con, uint8_t open);
/* The connection a handle names when it carries the connection tag, else null. */
rvi_con* rvi_con_of_handle(void* handle);
/* True for a connection that this process inherited through fork() from the process that made
 * it: its sessions are that process's.  Nothing of them is touched here: every call that would
 * reach a server through it is refused with RVI_ERR_HANDLE_STATUS before anything is sent or
 * waited for, and its release (rvi_con_let_go) closes its descriptors without a shutdown. */
static inline int rvi_con_inherited(const rvi_con* con)
{
    return con->fork_gen != os_fork_gen();
}
/* The release of an inherited connection (a logout, a kill or its free): every session's
 * descriptor closed without a shutdown, nothing sent, none of the record's locks taken (a thread
 * of the parent may have held one at the fork and is not here to give it back) and nothing of it
 * freed: what it owns stays with the record, which stays in the handle store. */
void rvi_con_let_go(rvi_con* con);
/* The refusal of a call on an inherited connection: its diagnostics cleared, then a record of
 * RVI_ERR_HANDLE_STATUS; RVSQL_ERROR. */
int32_t rvi_con_refuse_inherited(rvi_con* con);
/* Appends a record of code to the connection's diagnostics, with text, or the code's built-in
 * text in the connection's language and code page when text is null. */
void rvi_con_add_rec(rvi_con* con, int32_t code, const char* text);
/* The primary server's status and mode, host, port (0 over a Unix-domain socket), and the
 * connection's language and client code page; 0, or -1 for a connection without session. */
int32_t rvi_con_get_svr_state(void* con, int32_t* status, int32_t* mode, const char** host, int32_t* port,
                              int32_t* lang, int32_t* code_page);

/* A setting of the connection that another thread may write meanwhile, read whole (see
 * con_timeout). */
static inline int32_t rvi_con_whole32(const int32_t* field)
{
    return __atomic_load_n(field, __ATOMIC_RELAXED);
}
static inline int64_t rvi_con_whole64(const int64_t* field)
{
    return __atomic_load_n(field, __ATOMIC_RELAXED);
}

#ifdef __cplusplus
}
#endif

#endif
