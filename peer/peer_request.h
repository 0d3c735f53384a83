/* The request reader of the protocol peer: one plain frame (header and body, after the frame layer
 * has checked, decrypted and decompressed it) into a record of its fields.  Byte fields point into
 * the frame; nothing is copied and nothing is trusted: every length is checked against the bytes that
 * arrived and a body must be used up exactly.
 *
 * Stage P0 reads STARTUP, LOGIN, LOGOUT, STMT_ALLOCATE, STMT_FREE, PREPARE, FETCH, COMMIT, ROLLBACK
 * and CLOSE_STMT; any other command is reported as unknown (its header is still read, so that the
 * answer can echo it). */
#ifndef RVI_PEER_PEER_REQUEST_H
#define RVI_PEER_PEER_REQUEST_H

#include "peer/peer_wire.h"

namespace rvi::peer {

constexpr uint32_t login_text_max = 1024; /* user, password, names: far above what a client sends */
constexpr uint32_t version_text_max = 128;
constexpr uint32_t ukey_data_max = 4096;
constexpr uint32_t dh_key_len = 64;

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
};

/* Reads the command and the statement id of a header; false when fewer than 64 bytes are given. */
bool peer_request_head(const uint8_t* frame, uint32_t len, uint16_t* cmd, int32_t* stmt_id);

/* Reads a whole plain frame.  0; err_bad_msg (header and body disagree in length, a length past the
 * end, a field out of range, bytes left over) or err_unknown_cmd, with *why naming the fault.  The
 * command and the statement id are filled whenever the header is there. */
int32_t peer_request_parse(const uint8_t* frame, uint32_t len, peer_request* out, const char** why);

} // namespace rvi::peer

#endif
