/* One client session of the protocol peer, apart from its transport: a plain request frame in, the
 * answer frame out, and what the transport must do next (send, send and close, close).
 *
 * A session walks new → started (after STARTUP) → logged in (after LOGIN).  Before the login only
 * STARTUP and LOGIN are answered; a failed login, a malformed request before it and LOGOUT end the
 * connection after the answer.  Statements live in a table of server statement ids; a query's
 * result is materialised when it runs and kept until the statement is prepared again, closed, freed
 * or the transaction is rolled back.
 *
 * With autocommit off (PREPARE's byte 20 is 0) the peer opens an SQLite transaction before a
 * statement that is not itself transaction control; COMMIT and ROLLBACK end it, and an execution with
 * autocommit on commits what is open. */
#ifndef RVI_PEER_PEER_SESSION_H
#define RVI_PEER_PEER_SESSION_H

#include "peer/peer_catalog.h"
#include "peer/peer_lob.h"
#include "peer/peer_options.h"
#include "peer/peer_proc.h"
#include "peer/peer_setting.h"
#include "peer/peer_sql.h"

#include <atomic>
#include <set>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

namespace rvi::peer {

enum class peer_transport { tcp, unix_socket };

enum peer_action { act_send, act_send_close, act_close };

enum peer_state { st_new, st_started, st_logged_in };

/* What the transport changes on its port after the startup answer has gone out (that answer itself
 * travels plain). */
struct peer_port_change {
    bool pending = false;
    uint16_t cpr_mode = 0;
    uint8_t cpr_algo = 255;
    uint8_t crc_mode = 0;        /* in force from the next frame */
    bool crc_after_recv = false; /* mode 2: the trailer starts after the next frame received */
    int32_t cipher_id = -1;
    int32_t digest_id = -1;
    int32_t digest_len = 0;
    uint8_t key[64] = {};
    uint8_t tls_mode = 0; /* the server's TLS or TLCP handshake in this mode follows (1-3; 0 none) */
};

/* The replay query of an instance (peer_options.replay_sql): run once when the instance starts, its
 * result kept as row records and shared, unchanged, by every session that executes the same text. */
struct peer_replay {
    std::string sql;
    std::shared_ptr<const peer_result> result;
};

struct peer_stmt {
    int32_t id = 0;
    sqlite3_stmt* prepared = nullptr;
    bool replay = false;       /* prepared with the replay query's text: SQLite is not asked */
    bool hidden_rowid = false; /* the prepared query's last column is the rowid the peer added */
    uint8_t form = 0;          /* result form (prepare byte 35): 0 row records, 1 and 2 packed blocks */
    bool open = false;         /* a result is held */
    std::shared_ptr<const peer_result> result;
    std::string cursor_name;
    /* Data at execution: PUT_DATA pieces by parameter number, kept until an execution uses them or
     * CLEAR_BLOB drops them, and the descriptions PRE_EXEC announced for streamed LOBs. */
    std::map<int, std::string> pieces;
    uint64_t pieces_bytes = 0;
    std::vector<peer_param_desc> pre_exec;
    std::shared_ptr<const peer_proc> proc; /* prepared with a call of the canned procedure */
    int32_t cur_of = 0;                    /* a positioned statement: the statement of its cursor */
    std::deque<std::shared_ptr<const peer_result>> more; /* results MORE_RESULT still has to open */
    std::set<std::string> reads;  /* the tables the prepared text reads and writes (peer_db_watch) */
    std::set<std::string> writes;
    std::string set_schema;       /* prepared with "SET SCHEMA name": the name */
    peer_alter alter;             /* prepared with "ALTER SESSION SET": the setting (kind -1 none) */
    std::string setting_text;     /* the text of either, for the session's history */
};

/* The parameters the client sends to a prepared statement: the procedure call's, or SQLite's markers
 * less the rowid marker a positioned statement keeps for itself. */
int peer_stmt_param_count(const peer_stmt* st);

/* A fast load a session set up with FLDR_SET2 or FLDR_SET_HUGE_SUB (peer_fldr). */
struct peer_load {
    bool set = false;
    std::string schema; /* as SQLite names them */
    std::string table;
    std::vector<std::string> cols; /* the columns a block's columns fill, in order */
    int64_t rows = 0;              /* inserted since the load was set up */
};

struct peer_session;

/* The sessions of an instance by session id, for the cancel of one session's running operation from
 * another ("SP_CANCEL_SESSION_OPERATION(<id>)").  The id goes to the client at the end of the
 * startup answer.  A cancel reaches an operation only while a request of that session is being
 * answered: a session that is between requests ignores it, so that a late cancel never stops the
 * next statement. */
struct peer_cancel_board {
    std::mutex mu;
    std::map<int64_t, peer_session*> live; /* under mu */
    int64_t next_id = 1;                   /* under mu */
    uint64_t busy = 0;                     /* sessions answering a request; under mu */
};

/* The passwords CMD_PWD_CHG changed, shared by the sessions of an instance: a user's later logins
 * are checked against the changed one. */
struct peer_pwd_book {
    std::mutex mu;
    std::map<std::string, std::string> pwds; /* by user name in upper case; under mu */
};

struct peer_session {
    const peer_options* opt = nullptr;
    std::string db_name;
    bool db_uri = false;
    peer_transport transport = peer_transport::tcp;
    bool same_uid = false; /* Unix socket: the client runs under this process's user */
    uint8_t tls_mode = 0;  /* set by the server for a TCP stream: the startup answer asks for TLS or TLCP */
    peer_state state = st_new;
    uint8_t dh_priv[64] = {};
    uint8_t dh_pub[64] = {};
    uint8_t key[64] = {};
    bool cred_encrypted = false; /* user and password arrive DES-CFB encrypted */
    bool ukey = false;           /* a UKEY login of kind 2 (peer_options.ukey_xor) */
    std::string ukey_chal;       /* the startup answer's challenge to it */
    peer_pwd_book* pwds = nullptr; /* the instance's, set by the server; null: no changes kept */
    sqlite3* db = nullptr;
    std::string user;
    std::map<int32_t, peer_stmt> stmts;
    int32_t next_stmt = 1;
    int32_t exec_id = 0;
    int32_t isolation = 1;
    peer_port_change port;
    const peer_replay* replay = nullptr; /* set by the server; outlives the session */
    uint64_t replay_rows = 0;            /* rows of the replay result sent so far */
    peer_answer_map map;                 /* where the last answer's descriptions and rows lie */
    peer_lob_store lobs;
    std::shared_ptr<peer_catalog> cat;  /* the instance's, or one of the session's own */
    peer_db_watch watch;                /* the guard's notes while a statement is prepared */
    std::string schema = "main";        /* the current schema (SET SCHEMA) */
    std::vector<std::string> schema_views; /* the temp views that make it current */
    peer_settings settings;             /* ALTER SESSION SET (peer_setting.h) */
    peer_cancel_board* board = nullptr; /* null: the session cannot be cancelled */
    int64_t session_id = 0;             /* 0 without a board */
    bool busy = false;                  /* a request is being answered; under board->mu */
    std::atomic<bool> cancelled{false}; /* the running operation must stop */
    const peer_fault* fault = nullptr;        /* the fault script's entry for the request answered */
    /* The global branch the session holds (peer_xa): its key (empty: none) and the rows its SQLite
     * transaction touched, by schema, table and rowid, with whether each row was there before. */
    std::string xa_key;
    std::map<std::tuple<std::string, std::string, int64_t>, bool> xa_touched;
    peer_load load;                         /* the fast load (peer_fldr) */
    std::map<int64_t, int64_t> fldr_lobs;   /* LOBs the fast loader put: id and length */
    int64_t next_fldr_lob = 1;
};

void peer_session_init(peer_session* s, const peer_options* opt, const std::string& db_name, bool db_uri,
                       peer_transport transport, bool same_uid);
void peer_session_free(peer_session* s);

/* Enters the session on the board with a new id, or takes it off (before it is freed). */
void peer_board_join(peer_cancel_board* board, peer_session* s);
void peer_board_leave(peer_session* s);
/* Cancels what session id is running: 0 (also when it runs nothing), or err_no_session. */
int32_t peer_board_cancel(peer_cancel_board* board, int64_t id);

/* Answers one plain frame. */
peer_action peer_session_handle(peer_session* s, const uint8_t* frame, uint32_t len, wire_buf* ans);

/* An error answer to a frame with the given code, its command echoed (a refused startup answer for
 * STARTUP); the session does not change. */
void peer_session_refuse(peer_session* s, const uint8_t* frame, uint32_t len, int32_t code, wire_buf* ans);

/* An error answer in the session's server mode; an empty text is replaced by the code's. */
peer_action peer_session_error(peer_session* s, wire_buf* ans, int32_t stmt_id, uint16_t cmd, int32_t code,
                               const std::string& text, peer_action act = act_send);
int16_t peer_session_mode(const peer_session* s);
/* 1 when an SQLite transaction is open, else 0: the transaction state of execute answers. */
int32_t peer_session_trx_state(const peer_session* s);
/* Drops a statement's prepared form and its result. */
void peer_stmt_clear(peer_stmt* st);
/* Drops a statement's PUT_DATA pieces and streamed LOBs: after an execution, and for CLEAR_BLOB. */
void peer_stmt_drop_dae(peer_session* s, peer_stmt* st);
/* Drops what the session holds for a statement: its LOB values and data-at-execution pieces. */
void peer_stmt_forget(peer_session* s, peer_stmt* st);
/* The layout settings of the session's requests. */
peer_parse_ctx peer_session_ctx(const peer_session* s);
/* How the session writes LOB values for a statement. */
peer_lob_enc peer_session_lob_enc(peer_session* s, int32_t stmt_id);
/* How the session describes and writes columns. */
peer_col_opts peer_session_col_opts(peer_session* s, bool hidden_rowid);

/* The attach target of a configured schema (the file, or the instance's in-memory database of it). */
std::string peer_attach_target(const std::string& db_name, bool db_uri,
                               const std::pair<std::string, std::string>& at);

/* What a successful login does after the credentials were checked: opens the session's database and
 * enters the logged-in state.  The fuzz target starts from here.  0 or a peer code. */
int32_t peer_session_enter(peer_session* s, const std::string& user, bool read_only, std::string* err);

} // namespace rvi::peer

#endif
