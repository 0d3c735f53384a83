/* The request reader of the protocol peer: one plain frame (header and body, after the frame layer
 * has checked, decrypted and decompressed it) into a record of its fields.  Byte fields point into
 * the frame; nothing is copied and nothing is trusted: every length is checked against the bytes that
 * arrived and a body must be used up exactly.
 *
 * Read are STARTUP, LOGIN, LOGOUT, STMT_ALLOCATE, STMT_FREE, PREPARE, EXECUTE and EXECUTE2, FETCH,
 * COMMIT, ROLLBACK, CLOSE_STMT, EXPLAIN, CURSOR_SET_NAME, MORE_RESULT, SESS_ISO and CON_IS_ACTIVE;
 * any other command is reported as unknown (its header is still read, so that the answer can echo
 * it).
 *
 * An execute request carries one description per parameter and then its rows, each the cells of
 * the parameters that send a value (every one but the output-only ones), back to back.  The reader
 * walks every row once, so that a request it accepts can be walked again with peer_exec_next_row
 * without a check failing. */
#ifndef RVI_PEER_PEER_REQUEST_H
#define RVI_PEER_PEER_REQUEST_H

#include "peer/peer_wire.h"

namespace rvi::peer {

constexpr uint32_t login_text_max = 1024; /* user, password, names: far above what a client sends */
constexpr uint32_t version_text_max = 128;
constexpr uint32_t ukey_data_max = 4096;
constexpr uint32_t dh_key_len = 64;
constexpr uint32_t cursor_name_max = 128;

struct peer_startup_req {
    int32_t cpr_wish = 0; /* i32 24: the compression the client wants */
    uint8_t kx_kind = 0;  /* u8 28, u8 29: 1/2 built-in exchange, 2/3 external engine, 0/0 none */
    uint8_t kx_kind2 = 0;
    uint8_t cpr_algo = 255; /* u8 31 */
    uint8_t login_cert = 0; /* u8 32: credentials under a login certificate */
    bytes_ref version;      /* client version digits */
    uint8_t ukey_kind = 0;
    bytes_ref ukey_name;
    bytes_ref ukey_data;
    bytes_ref engine_name; /* external key-exchange form */
    bytes_ref engine_data;
    bool has_dh = false;
    bytes_ref dh_pub; /* 64 bytes when has_dh */
};

struct peer_login_req {
    int32_t env_value = 0;    /* i32 20 */
    int32_t isolation = 0;    /* i32 24 */
    int32_t language = 0;     /* i32 28 */
    uint8_t read_only = 0;    /* u8 32 */
    int16_t time_zone = 0;    /* i16 33 */
    int32_t conn_timeout = 0; /* i32 35 */
    uint8_t rw_mode = 0;      /* u8 40 */
    uint8_t auth_kind = 0;    /* u8 42 */
    bytes_ref user;           /* as sent: plain or cipher text */
    bytes_ref password;
    bytes_ref app_name;
    bytes_ref os_name;
    bytes_ref host_name;
    bool has_token = false;
    bytes_ref token;
    uint8_t standby = 0;
    bytes_ref option_text;
};

struct peer_prepare_req {
    uint8_t autocommit = 0;    /* u8 20: execute at once with autocommit on */
    uint8_t exec = 0;          /* u8 21 */
    uint8_t forward_only = 0;  /* u8 23 */
    int64_t max_rows = 0;      /* i64 27, 0 no limit */
    uint8_t result_form = 0;   /* u8 35 */
    int32_t query_timeout = 0; /* i32 41, seconds */
    uint8_t internal = 0;      /* u8 45: a statement the library runs for itself */
    bytes_ref sql;             /* without its NUL */
};

/* One parameter description of an execute request. */
struct peer_param_desc {
    uint8_t direction = 0; /* 0 input, 1 output (no cell), 2 input and output */
    int32_t type = 0;      /* server type code */
    int32_t precision = 0;
    int32_t scale = 0;
};

struct peer_execute_req {
    uint8_t autocommit = 0;        /* u8 20 */
    uint16_t nparams = 0;          /* u16 21 */
    uint8_t forward_only = 0;      /* u8 23 */
    int64_t rows = 0;              /* i64 24: parameter rows in this message */
    int64_t cursor_pos = 0;        /* i64 32 */
    int64_t max_rows = 0;          /* i64 40, 0 no limit */
    uint8_t continue_on_error = 0; /* u8 49: skip failing rows and list them */
    int32_t query_timeout = 0;     /* i32 52, seconds */
    uint8_t internal = 0;          /* u8 60 */
    std::vector<peer_param_desc> params;
    uint32_t ncells = 0; /* cells per row */
    bytes_ref row_data;  /* the rows, checked */
};

/* One parameter cell. */
struct peer_cell {
    enum kind_t { value, null, empty_lob } kind = null;
    bytes_ref v; /* with kind value */
};

struct peer_cursor_name_req {
    bytes_ref name; /* without its NUL */
    int32_t flag = 0;
};

struct peer_fetch_req {
    int64_t first = 0;   /* i64 20: first row, from 0 */
    int64_t count = 0;   /* i64 28 */
    int32_t msg_kib = 0; /* i32 38: answer size the client wants, in KiB */
};

struct peer_request {
    uint16_t cmd = 0;
    int32_t stmt_id = -1;
    uint32_t body_len = 0;
    peer_startup_req startup;
    peer_login_req login;
    peer_prepare_req prepare;
    peer_fetch_req fetch;
    peer_execute_req execute;
    peer_cursor_name_req cursor_name;
    int32_t isolation = 0;   /* SESS_ISO: i32 20 */
    int16_t more_option = 0; /* MORE_RESULT: i16 20 */
};

/* Reads the command and the statement id of a header; false when fewer than 64 bytes are given. */
bool peer_request_head(const uint8_t* frame, uint32_t len, uint16_t* cmd, int32_t* stmt_id);

/* Reads a whole plain frame.  0; err_bad_msg (header and body disagree in length, a length past the
 * end, a field out of range, bytes left over), err_param_type (an execute request with a form the peer
 * cannot walk past: an object type's description, a LOB descriptor cell) or err_unknown_cmd, with
 * *why naming the fault.  The command and the statement id are filled whenever the header is there. */
int32_t peer_request_parse(const uint8_t* frame, uint32_t len, peer_request* out, const char** why);

/* The next row of an accepted execute request into cells (q.ncells of them); r starts as
 * rd_open(q.row_data.p, q.row_data.n).  false when the row is not all there. */
bool peer_exec_next_row(wire_reader& r, const peer_execute_req& q, std::vector<peer_cell>& cells);

} // namespace rvi::peer

#endif
