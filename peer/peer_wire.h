/* Byte-level tools of the protocol peer: the command codes it answers, the offsets of the 64-byte
 * message header, the codes and texts of the errors it answers with, a bounded little-endian reader
 * over received bytes and a growing writer for answers.
 *
 * The peer reads every request and writes every answer with these alone, never with the client
 * library's request builders or response parsers: a misreading shared by both sides could then not
 * show in a test.  What it does take from the library is the frame layer (comm_msg_send and
 * comm_msg_recv), the key exchange and the cipher calls. */
#ifndef RVI_PEER_PEER_WIRE_H
#define RVI_PEER_PEER_WIRE_H

#include <stdint.h>

#include <string>
#include <vector>

namespace rvi::peer {

/* ---- commands ---- */
constexpr uint16_t cmd_login = 1;
constexpr uint16_t cmd_logout = 2;
constexpr uint16_t cmd_stmt_allocate = 3;
constexpr uint16_t cmd_stmt_free = 4;
constexpr uint16_t cmd_prepare = 5;
constexpr uint16_t cmd_execute = 6; /* servers up to version word 0x07010280 */
constexpr uint16_t cmd_fetch = 7;
constexpr uint16_t cmd_commit = 8;
constexpr uint16_t cmd_rollback = 9;
constexpr uint16_t cmd_execute2 = 13; /* later servers; the same body */
constexpr uint16_t cmd_put_data = 14; /* a piece of a parameter's value, kept with the statement */
constexpr uint16_t cmd_get_data = 15; /* a piece of a LOB column's value */
constexpr uint16_t cmd_close_stmt = 17;
constexpr uint16_t cmd_explain = 21;
constexpr uint16_t cmd_get_data_arr = 24; /* whole values of several LOBs */
constexpr uint16_t cmd_pwd_chg = 25;      /* a new password, encoded by the client's UKEY */
constexpr uint16_t cmd_put_data2 = 26;    /* a piece of a parameter's value into a server LOB */
constexpr uint16_t cmd_cursor_set_name = 27;
constexpr uint16_t cmd_get_lob_len = 29;
constexpr uint16_t cmd_set_lob_data = 30;
constexpr uint16_t cmd_lob_truncate = 31;
constexpr uint16_t cmd_get_lob_data = 32; /* a LOB or (header u8 20 = 1) a BFILE read */
constexpr uint16_t cmd_more_result = 44;
constexpr uint16_t cmd_sess_iso = 52;
constexpr uint16_t cmd_clear_blob = 57; /* drop the LOB parameter data sent ahead */
constexpr uint16_t cmd_con_is_active = 70;
constexpr uint16_t cmd_table_ts = 71; /* change stamps of tables */
constexpr uint16_t cmd_fe_get_feck = 80; /* a column encryption key */
constexpr uint16_t cmd_pre_exec = 90; /* parameter descriptions ahead of streamed LOB data */
constexpr uint16_t cmd_exec_opt = 91; /* execution with the literals cut out as parameters */
/* The extended commands (peer_extcmd.h): fast loader, XA, database links, subscription log. */
constexpr uint16_t cmd_check_tab_fast_ins = 23;
constexpr uint16_t cmd_fldr_get_table_info = 53;
constexpr uint16_t cmd_fldr_insert = 55;
constexpr uint16_t cmd_fldr_clr = 56;
constexpr uint16_t cmd_xa = 60;
constexpr uint16_t cmd_fldr_lob_put = 62;
constexpr uint16_t cmd_fldr_lob_put_ex = 63;
constexpr uint16_t cmd_fldr_interval = 64;
constexpr uint16_t cmd_fldr_set2 = 111;
constexpr uint16_t cmd_fldr_get_table_mpp_info = 112;
constexpr uint16_t cmd_fldr_fresh_identity = 113;
constexpr uint16_t cmd_fldr_set_huge_sub = 118;
constexpr uint16_t cmd_fldr_get_col_info = 120;
constexpr uint16_t cmd_fldr_col_fun_info = 121;
constexpr uint16_t cmd_fldr_get_index_info = 122;
constexpr uint16_t cmd_set_subscribe_log = 130;
constexpr uint16_t cmd_clear_subscribe = 131;
constexpr uint16_t cmd_get_subscribe_orderly = 132;
constexpr uint16_t cmd_get_subscribe_singlely = 133;
constexpr uint16_t cmd_link_get_tv = 462;
constexpr uint16_t cmd_link_get_proc = 463;
constexpr uint16_t cmd_startup = 200;
constexpr uint16_t cmd_startup_ok = 228;      /* command word of an accepted startup answer */
constexpr uint16_t cmd_startup_refused = 187; /* and of a refused one */

/* ---- the header ---- */
constexpr uint32_t head_len = 64;
constexpr uint32_t off_stmt = 0;    /* i32 server statement id, -1 none */
constexpr uint32_t off_cmd = 4;     /* u16 */
constexpr uint32_t off_len = 6;     /* u32 body length */
constexpr uint32_t off_rc = 10;     /* i32 return code of an answer */
constexpr uint32_t off_mode = 14;   /* i16 server mode of an answer */
constexpr uint32_t off_notice = 16; /* i16 offset of a SWITCH notice, 0 none */

/* Server statement codes the peer reports (the client maps them to its function codes). */
constexpr uint16_t sc_other = 128; /* DDL and anything else */
constexpr uint16_t sc_commit = 147;
constexpr uint16_t sc_rollback = 148;
constexpr uint16_t sc_insert = 157;
constexpr uint16_t sc_delete = 158;
constexpr uint16_t sc_update = 159;
constexpr uint16_t sc_query = 160;
constexpr uint16_t sc_call = 162;       /* a procedure call */
constexpr uint16_t sc_pos_update = 200; /* UPDATE ... WHERE CURRENT OF a cursor */
constexpr uint16_t sc_pos_delete = 201; /* DELETE ... WHERE CURRENT OF a cursor */
constexpr uint16_t sc_set_schema = 153; /* SET SCHEMA */

/* Return codes of successful answers other than 0. */
constexpr int32_t rc_row_errors = 121;     /* execute: some rows of a batch failed, listed after the rest */
constexpr int32_t rc_no_more_result = 111; /* more-results: the statement has no further result */
constexpr int32_t rc_cursor_named = 70000; /* cursor name set: what the client compares against */
constexpr int32_t rc_lob_end = 100;        /* LOB and BFILE reads: nothing at that offset */

/* Server type codes the peer describes columns and parameters with, or decodes parameters of. */
constexpr int32_t dt_char = 0;
constexpr int32_t dt_varchar = 2;
constexpr int32_t dt_bit = 3;
constexpr int32_t dt_tinyint = 5;
constexpr int32_t dt_smallint = 6;
constexpr int32_t dt_int = 7;
constexpr int32_t dt_bigint = 8;
constexpr int32_t dt_dec = 9;
constexpr int32_t dt_real = 10;
constexpr int32_t dt_double = 11;
constexpr int32_t dt_blob = 12;
constexpr int32_t dt_boolean = 13;
constexpr int32_t dt_date = 14;
constexpr int32_t dt_time = 15;
constexpr int32_t dt_timestamp = 16;
constexpr int32_t dt_binary = 17;
constexpr int32_t dt_varbinary = 18;
constexpr int32_t dt_text = 19;
constexpr int32_t dt_interval_ym = 20;
constexpr int32_t dt_interval_dt = 21;
constexpr int32_t dt_time_tz = 22;
constexpr int32_t dt_timestamp_tz = 23;
constexpr int32_t dt_timestamp_ns = 26;
constexpr int32_t dt_timestamp_ns_tz = 27;
constexpr int32_t dt_rowid = 28;
constexpr int32_t varchar_default_len = 8188; /* the length of a character or binary column without one */

/* ---- error codes the peer answers with; texts in peer_err_text ---- */
constexpr int32_t err_login = -2106;         /* wrong user or password */
constexpr int32_t err_auth_kind = -2107;     /* self-asserted authentication over TCP */
constexpr int32_t err_plain_login = -2108;   /* credentials would travel in the clear */
constexpr int32_t err_unsupported = -2109;   /* a login form the peer does not offer */
constexpr int32_t err_sequence = -2110;      /* command out of order (login before startup, ...) */
constexpr int32_t err_syntax = -2007;        /* SQLite could not prepare the text */
constexpr int32_t err_sql = -2008;           /* SQLite failed while running it */
constexpr int32_t err_constraint = -6602;    /* constraint violated */
constexpr int32_t err_busy = -6403;          /* lock not granted in time */
constexpr int32_t err_interrupted = -6404;   /* statement time limit passed */
constexpr int32_t err_result_size = -6405;   /* result larger than the peer keeps */
constexpr int32_t err_bad_msg = -6801;       /* malformed request */
constexpr int32_t err_unknown_cmd = -6802;   /* command the peer does not answer */
constexpr int32_t err_bad_stmt = -6803;      /* unknown server statement id */
constexpr int32_t err_no_cursor = -6804;     /* fetch without an open result */
constexpr int32_t err_too_long = -6805;      /* request above the peer's size limit */
constexpr int32_t err_check = -6806;         /* check byte, CRC or cipher of a request failed */
constexpr int32_t err_params = -6807;        /* parameters need an execute request */
constexpr int32_t err_refused = -6808;       /* default code of the refuse fault */
constexpr int32_t err_param_type = -6809;    /* a parameter type or cell form the peer does not decode */
constexpr int32_t err_param_out = -6810;     /* an output parameter: SQLite has none */
constexpr int32_t err_value = -6811;         /* a stored value that does not read as its column's type */
constexpr int32_t err_not_prepared = -6812;  /* execute or explain before a prepare */
constexpr int32_t err_param_count = -6813;   /* parameters sent differ from the statement's */
constexpr int32_t err_batch_query = -6814;   /* a query with more than one parameter row */
constexpr int32_t err_cancelled = -6815;     /* the operation was cancelled from another session */
constexpr int32_t err_no_session = -6816;    /* a cancel named no session of this peer */
constexpr int32_t err_no_lob = -6817;        /* a LOB id the session does not know */
constexpr int32_t err_lob_range = -6818;     /* a LOB offset or length beyond the value */
constexpr int32_t err_bfile = -6819;         /* a BFILE whose directory, file or id is not known */
constexpr int32_t err_lob_size = -6820;      /* a LOB value above the peer's limit */
constexpr int32_t err_opt_refused = -6821;   /* optimised execution refused (fault script) */
constexpr int32_t err_not_updatable = -6822; /* a positioned statement on a cursor without row ids */
constexpr int32_t err_no_table = -6823;      /* a fast-loader or link request names no table */
constexpr int32_t err_xa_local = -6824;      /* local COMMIT or ROLLBACK while a global branch is bound */
constexpr int32_t err_no_load = -6825;       /* FLDR_INSERT without a load set up by FLDR_SET2 */
constexpr int32_t err_no_fe_key = -6826;     /* a column key id the peer was not given */
constexpr int32_t err_overflow = -6102;      /* a value too large for its column's type */
constexpr int32_t err_out_of_memory = -503;
constexpr int32_t err_no_more_rows = -7036; /* fetch at or past the end: carries the total */

/* The English text of a peer code ("Peer error" for others). */
const char* peer_err_text(int32_t code);

/* ---- reading ---- */

struct bytes_ref {
    const uint8_t* p = nullptr;
    uint32_t n = 0;
};

/* A cursor over [p, p + len).  A read that would pass the end yields 0 (or an empty reference), reads
 * nothing and latches `bad`; a parser checks `bad` once at the end of a run of reads. */
struct wire_reader {
    const uint8_t* p = nullptr;
    uint32_t len = 0;
    uint32_t off = 0;
    bool bad = false;
};

wire_reader rd_open(const uint8_t* p, uint32_t len, uint32_t off = 0);
uint32_t rd_left(const wire_reader& r);
uint8_t rd_u8(wire_reader& r);
uint16_t rd_u16(wire_reader& r);
int16_t rd_i16(wire_reader& r);
uint32_t rd_u32(wire_reader& r);
int32_t rd_i32(wire_reader& r);
int64_t rd_i64(wire_reader& r);
bytes_ref rd_bytes(wire_reader& r, uint32_t n);
/* An i32 length (read unsigned) of at most `limit`, then that many bytes. */
bytes_ref rd_text_i32(wire_reader& r, uint32_t limit);

/* Fixed-width reads at an offset the caller has checked. */
uint16_t get_u16(const uint8_t* p);
uint32_t get_u32(const uint8_t* p);
int64_t get_i64(const uint8_t* p);

/* ---- writing ---- */

using wire_buf = std::vector<uint8_t>;

void put_u8(wire_buf& b, uint8_t v);
void put_u16(wire_buf& b, uint16_t v);
void put_i32(wire_buf& b, int32_t v);
void put_i64(wire_buf& b, int64_t v);
void put_bytes(wire_buf& b, const void* p, size_t n);
void put_zeros(wire_buf& b, size_t n);
void set_u8(wire_buf& b, size_t off, uint8_t v);
void set_u16(wire_buf& b, size_t off, uint16_t v);
void set_i32(wire_buf& b, size_t off, int32_t v);
void set_i64(wire_buf& b, size_t off, int64_t v);

} // namespace rvi::peer

#endif
