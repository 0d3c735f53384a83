/* The request reader of the protocol peer: one plain frame (header and body, after the frame layer
 * has checked, decrypted and decompressed it) into a record of its fields.  Byte fields point into
 * the frame; nothing is copied and nothing is trusted: every length is checked against the bytes that
 * arrived and a body must be used up exactly.
 *
 * Read are STARTUP, LOGIN, LOGOUT, STMT_ALLOCATE, STMT_FREE, PREPARE, EXECUTE and EXECUTE2, FETCH,
 * COMMIT, ROLLBACK, CLOSE_STMT, EXPLAIN, CURSOR_SET_NAME, MORE_RESULT, SESS_ISO, CON_IS_ACTIVE, the
 * LOB commands (GET_LOB_LEN, GET_LOB_DATA for LOBs and BFILEs, SET_LOB_DATA, LOB_TRUNCATE, GET_DATA,
 * GET_DATA_ARR), the data-at-execution commands (PUT_DATA, PUT_DATA2, PRE_EXEC, CLEAR_BLOB),
 * TABLE_TS and EXEC_OPT; the extended commands (fast loader, XA, links, subscription log) are only
 * framed here, their bodies left to their handlers' own readers (peer_extcmd); any other command is
 * reported as unknown (its header is still read, so that the answer can echo it).
 *
 * The LOB requests change their layout with the session: LOB lengths and offsets are 8 bytes when the
 * login announced 64-bit LOB lengths, else 4 bytes with a closing triple (i16 -1, i16 -1, i32 -1)
 * where the command has one; the LOB descriptor form adds the row's table and column ids and ROWID
 * (8 bytes below protocol level 9, else 12) to some of them.  The reader takes those settings from a
 * peer_parse_ctx and refuses a body that does not match them exactly.
 *
 * An execute request carries one description per parameter and then its rows, each the cells of
 * the parameters that send a value (every one but the output-only ones), back to back.  A cell is a
 * value (length 0 to 32,767), NULL (-2), a LOB locator's descriptor (-5: 43 bytes below level 9,
 * else 47, followed by the data of an in-row LOB), a locator without a LOB (-6) or the descriptor of
 * a LOB the client streamed ahead (-7, 0xFFF9: 29 bytes when its kind byte is 4, else 21).  The
 * reader walks every row once, so that a request it accepts can be walked again with
 * peer_exec_next_row without a check failing. */
#ifndef RVI_PEER_PEER_REQUEST_H
#define RVI_PEER_PEER_REQUEST_H

#include "peer/peer_wire.h"

namespace rvi::peer {

constexpr uint32_t login_text_max = 1024; /* user, password, names: far above what a client sends */
constexpr uint32_t version_text_max = 128;
constexpr uint32_t ukey_data_max = 4096;
constexpr uint32_t dh_key_len = 64;
constexpr uint32_t cursor_name_max = 128;

/* What a request's layout depends on: the session's protocol level and the LOB settings its login
 * answer announced. */
struct peer_parse_ctx {
    uint16_t level = 9;
    uint8_t lob_len64 = 1; /* login byte 51: LOB lengths of 8 bytes */
    uint8_t lob_fmt = 0;   /* login byte 43: the LOB descriptor form with row information */
};

/* Bytes of a LOB descriptor as a parameter cell carries a locator's: 43 below level 9, else 47. */
uint32_t peer_locator_desc_len(uint16_t level);
/* Bytes of a streamed LOB's descriptor whose kind byte is `kind`: 29 for kind 4, else 21. */
uint32_t peer_stream_desc_len(uint8_t kind);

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
    bool literal = false;  /* a literal the client cut out of an EXEC_OPT text */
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
    uint16_t level = 9;            /* of the session: the size of a locator's descriptor */
    std::vector<peer_param_desc> params;
    uint32_t ncells = 0; /* cells per row */
    bytes_ref row_data;  /* the rows, checked */
};

/* One parameter cell. */
struct peer_cell {
    enum kind_t {
        value,     /* v: the value in its stored form */
        null,      /* -2 */
        empty_lob, /* -6: a locator that holds no LOB */
        locator,   /* -5: desc the locator's descriptor, v the data of an in-row LOB */
        streamed   /* -7: desc the descriptor of a LOB the client sent ahead with PUT_DATA2 */
    } kind = null;
    bytes_ref v;
    bytes_ref desc;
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

/* The identity of a LOB as a request echoes it from the descriptor the peer sent. */
struct peer_lob_id {
    uint8_t text = 0;      /* character flag: a TEXT LOB, whose offsets count characters */
    int32_t owner = 0;     /* table id */
    int16_t owner_sub = 0; /* column id */
    int64_t lob = -1;
    int16_t group = 0;
    int16_t file = 0;
    int32_t page = 0;
};

/* GET_LOB_LEN, GET_LOB_DATA of a LOB, SET_LOB_DATA, LOB_TRUNCATE and GET_DATA. */
struct peer_lob_req {
    peer_lob_id id;
    int16_t cur_file = 0; /* the continuation position the last answer gave */
    int32_t cur_page = 0;
    uint16_t cur_off = 0;    /* GET_DATA only */
    int64_t cont = 0;        /* continuation value (read, write) */
    int64_t offset = 0;      /* read or write offset from 0: characters of a TEXT LOB, else bytes */
    int64_t length = 0;      /* LOB_TRUNCATE: the new length */
    int32_t piece_size = 0;  /* read: units asked; GET_DATA: bytes asked */
    uint8_t piece_flags = 0; /* SET_LOB_DATA: bit 0 first piece of a write, bit 1 last */
    bytes_ref piece;         /* SET_LOB_DATA: the bytes in the server's form */
    bytes_ref rowid;         /* the row's ROWID where the request carries it */
};

struct peer_get_data_arr_req {
    int32_t kib = 0; /* i32 20: the combined length asked, in KiB */
    std::vector<peer_lob_id> entries;
};

/* GET_LOB_DATA of a BFILE (header u8 20 = 1). */
struct peer_bfile_req {
    uint8_t flag = 0;
    int64_t offset = 0; /* from 0 */
    int32_t length = 0; /* bytes asked, 1 to 31,616 */
    bytes_ref dir;      /* the directory alias */
    bytes_ref file;
    int32_t id = 0;
};

/* PUT_DATA and PUT_DATA2. */
struct peer_put_data_req {
    int16_t param_no = 0; /* i16 20, from 1 */
    bytes_ref desc;       /* PUT_DATA2: the descriptor of the LOB being filled (21 or 29 bytes) */
    uint32_t units = 0;   /* characters of character data, else bytes */
    bytes_ref piece;
};

/* EXEC_OPT: the rewritten text, the literals' descriptions and their one row of values. */
struct peer_exec_opt_req {
    bytes_ref sql; /* without its NUL */
    peer_execute_req exec;
};

constexpr uint32_t bfile_read_max = 31616;    /* bytes of one BFILE read */
constexpr uint32_t lob_piece_max = 32768;     /* bytes of one LOB read, write or get-data piece */
constexpr uint32_t put_data_max = 2u << 20;   /* bytes of one PUT_DATA piece */
constexpr uint32_t put_data2_max = 10u << 20; /* bytes of one PUT_DATA2 piece */
constexpr uint32_t get_data_arr_entry = 23;   /* bytes of one GET_DATA_ARR entry */
constexpr uint32_t bfile_dir_max = 128;
constexpr uint32_t bfile_name_max = 256;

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
    bool bfile = false;      /* GET_LOB_DATA: a BFILE read */
    peer_lob_req lob;
    peer_get_data_arr_req lob_arr;
    peer_bfile_req bfile_read;
    peer_put_data_req put;
    std::vector<peer_param_desc> pre_exec; /* PRE_EXEC: the descriptions */
    std::vector<uint32_t> table_ids;       /* TABLE_TS */
    int32_t fe_key_id = 0;                 /* FE_GET_FECK: the body's i32 */
    bytes_ref pwd_chg;                     /* PWD_CHG: the encoded new password */
    peer_exec_opt_req opt;
    bytes_ref head; /* the 64 header bytes */
    bytes_ref body; /* the bytes after them */
};

/* True for the extended commands, whose bodies peer_request_parse leaves to their handlers. */
bool peer_ext_command(uint16_t cmd);

/* Reads the command and the statement id of a header; false when fewer than 64 bytes are given. */
bool peer_request_head(const uint8_t* frame, uint32_t len, uint16_t* cmd, int32_t* stmt_id);

/* Reads a whole plain frame.  0; err_bad_msg (header and body disagree in length, a length past the
 * end, a field out of range, bytes left over), err_param_type (an execute request with a form the peer
 * cannot walk past: an object type's description, a LOB descriptor cell) or err_unknown_cmd, with
 * *why naming the fault.  The command and the statement id are filled whenever the header is there. */
int32_t peer_request_parse(const uint8_t* frame, uint32_t len, peer_request* out, const char** why,
                           const peer_parse_ctx& ctx = peer_parse_ctx());

/* The next row of an accepted execute request into cells (q.ncells of them); r starts as
 * rd_open(q.row_data.p, q.row_data.n).  false when the row is not all there.  The rows of an
 * EXEC_OPT request (its one row of literal values) walk the same way. */
bool peer_exec_next_row(wire_reader& r, const peer_execute_req& q, std::vector<peer_cell>& cells);

} // namespace rvi::peer

#endif
