/* The answer writer of the protocol peer: every answer it sends, byte by byte as the client's
 * response readers expect it.  An answer starts with ans_head (the request's statement id and
 * command echoed, the return code and the server mode), gets its body appended and ends with ans_end,
 * which sets the body length.  Frames are left without check byte, compression or encryption: the
 * frame layer adds them when the answer is sent. */
#ifndef RVI_PEER_PEER_ANSWER_H
#define RVI_PEER_PEER_ANSWER_H

#include "peer/peer_wire.h"

#include <string>
#include <vector>

namespace rvi::peer {

constexpr uint32_t name_max = 128;      /* every name the client keeps */
constexpr uint32_t err_text_max = 2048; /* the error message of an error block */

void ans_head(wire_buf& b, int32_t stmt_id, uint16_t cmd, int32_t rc, int16_t mode);
void ans_end(wire_buf& b);

/* Three empty names and the message (cut at 2,048 bytes). */
void ans_error_block(wire_buf& b, const std::string& text);
/* A whole error answer: header with the code, the error block. */
void ans_error(wire_buf& b, int32_t stmt_id, uint16_t cmd, int16_t mode, int32_t code,
               const std::string& text);
/* A header-only success answer. */
void ans_simple(wire_buf& b, int32_t stmt_id, uint16_t cmd, int16_t mode);

struct peer_startup_ans {
    int32_t ssl_mode = 0;
    int32_t cp_selector = 1; /* 0 GB18030, 1 UTF-8, 2 EUC-KR */
    int32_t cpr_mode = 0;
    int32_t case_flag = 0;
    uint8_t kx_mode = 1;  /* 1 Diffie-Hellman, 0 none */
    uint8_t enc_flag = 0; /* 0 none, 1 body cipher, 2 body cipher and digest */
    uint8_t result_form = 0;
    uint8_t cpr_algo = 0;
    uint8_t crc_mode = 0;
    uint8_t login_form = 0;
    uint16_t level = 9;
    std::string version;
    int32_t cipher_id = -1;
    int32_t digest_id = -1;
    const uint8_t* dh_pub = nullptr; /* 64 bytes, with kx_mode 1 */
    int64_t session_id = 0;          /* appended when not 0: the id a cancel names */
    bool ukey = false;               /* a UKEY login of kind 2: the challenge follows the version */
    std::string ukey_chal;
};

void ans_startup_ok(wire_buf& b, int32_t stmt_id, const peer_startup_ans& a);
/* Command 187, code-page selector 0 (no change), the code and its text. */
void ans_startup_refused(wire_buf& b, int32_t stmt_id, int32_t code, const std::string& text);

struct peer_login_ans {
    int32_t isolation = 1;
    uint8_t case_flag = 0;
    uint16_t mode = 0;
    uint16_t status = 4;
    int16_t db_time_zone = 0;
    int32_t msg_kib = 64; /* default message size of new statements */
    uint8_t ctrl_node = 1;
    uint8_t lob_len64 = 1;
    uint16_t level = 9;
    uint8_t lob_fmt = 1; /* byte 43: LOB descriptors with the row information */
    uint8_t exec_opt = 0; /* byte 39: the client may send EXEC_OPT */
    uint8_t demoted = 0;
    bool rw = false; /* read/write separation: the standby section follows the catalog */
    std::string standby_host;
    uint16_t standby_port = 0;
    std::string server_name;
    std::string schema;
    std::string catalog;
    std::string effective_user;
    std::string timestamp_format; /* empty: the client's default */
};

void ans_login_ok(wire_buf& b, int32_t stmt_id, int16_t mode, const peer_login_ans& a);

/* The answer to STMT_ALLOCATE: the new id at 0, description-format byte 0 (no base column names). */
void ans_stmt_allocated(wire_buf& b, int32_t new_id, int16_t mode);

/* One column or parameter description. */
struct peer_desc {
    int32_t type = dt_varchar;
    int32_t length = varchar_default_len;
    int32_t scale_word = 0;
    int32_t nullable = 1;
    uint16_t flags = 0;
    uint16_t direction = 0;
    std::string name;
    std::string type_name = "VARCHAR";
    std::string table;
    std::string schema;
    bool lob_loc = false; /* flag bit 1: the table and column id of a LOB column follow the names */
    uint32_t table_id = 0;
    uint16_t column_id = 0;
    bool fe = false; /* flag bit 9: a column the client encrypts; its key id and master key follow */
    int32_t fe_key_id = 0;
    std::string fe_master;
};

constexpr uint16_t desc_flag_lob_loc = 0x0002;
constexpr uint16_t desc_flag_fe_param = 0x0010; /* a parameter of the encrypted-parameter pair */
constexpr uint16_t desc_flag_fe_info = 0x0200;  /* the key id and master key name follow */

void ans_desc(wire_buf& b, const peer_desc& d);
/* After the descriptions of a result's columns: the type tree (response form) of every column
 * of a test object type, in column order. */
void ans_obj_trees(wire_buf& b, const std::vector<peer_desc>& cols);

/* One value of a row record: NULL, or n bytes. */
struct peer_value {
    const uint8_t* p = nullptr;
    uint32_t n = 0;
    bool null = true;
};

/* Appends one row record: record length (0 when above 65,535), the row's ROWID (node 0, partition 0,
 * row number `row`: 12 bytes from protocol level 9, the 8-byte old form below), the offset table and
 * the values.  With long_values every non-NULL value takes the form with a 32-bit length and the
 * record length is 0, as for a record too long for 16 bits: the client must walk it. */
void ans_row(wire_buf& b, uint16_t level, uint64_t row, const peer_value* vals, uint16_t ncols,
             bool long_values = false);

/* The 12-byte binary ROWID of node 0, partition 0 and a row number. */
void put_rowid_bin(wire_buf& b, uint64_t row);

/* The fixed part of an execute answer (header and message text, and the ROWID of an insert or
 * update); the caller appends descriptions and rows and ends the answer. */
struct peer_exec_ans {
    uint16_t cmd = cmd_prepare; /* the request's command, echoed */
    uint16_t stmt_code = sc_other;
    uint16_t ncols = 0;
    int64_t row_count = 0; /* total rows of a result, or affected rows */
    int32_t rows_in_msg = 0;
    int32_t exec_id = 0;
    int32_t trx_state = 0; /* 0 no transaction open afterwards, 1 one is open */
    uint16_t level = 9;
    bool has_rowid = false; /* insert and update */
    uint64_t rowid_row = 0;
    bool out_params = false; /* u16 32: output values follow the message text */
    uint8_t form = 0;        /* u8 43 of a query: 0 row records, 1 or 2 packed blocks */
    uint16_t batch_col = 0xFFFF; /* u16 44 of a query in batch form: the ROWID column; 0xFFFF none */
    uint8_t updatable = 0;   /* u8 34 of a query: changes through the result's rows are allowed */
};

void ans_exec_begin(wire_buf& b, int32_t stmt_id, int16_t mode, const peer_exec_ans& a);

/* One failed row of a batch run with continue-after-error. */
struct peer_row_error {
    uint32_t index = 0; /* the row's place among the rows of the request */
    int32_t code = 0;
    std::string text;
};

/* The per-row error section of an execute answer with return code 121: an unused word, the count,
 * then per row its index, code and text (1 to 512 bytes; an empty text is replaced by the code's). */
void ans_row_errors(wire_buf& b, const std::vector<peer_row_error>& errors);

/* The result-set cache section after a query's rows: the end offset of the rows at header 55, then a
 * u16 table count and per table its i32 id and i64 change stamp. */
void ans_cache_section(wire_buf& b, const std::vector<uint32_t>& ids, const std::vector<int64_t>& stamps);

/* TABLE_TS: the count at 20, an i64 change stamp per table asked for. */
void ans_table_ts(wire_buf& b, int32_t stmt_id, int16_t mode, const std::vector<int64_t>& stamps);

/* FE_GET_FECK: i32 key id at 64, i32 cipher id at 68, u16 length at 72 and the key text. */
void ans_fe_feck(wire_buf& b, int32_t stmt_id, int16_t mode, int32_t key_id, int32_t cipher_id,
                 const std::string& text);

/* The answer to MORE_RESULT when the statement has no further result: return code 111. */
void ans_no_more_result(wire_buf& b, int32_t stmt_id, int16_t mode);

/* The answer to EXPLAIN: the statement code at 20, the plan text with its i32 length. */
void ans_explain(wire_buf& b, int32_t stmt_id, int16_t mode, uint16_t stmt_code, const std::string& text);

/* The fixed part of a prepare answer; descriptions follow. */
void ans_prepare_begin(wire_buf& b, int32_t stmt_id, int16_t mode, uint16_t stmt_code, uint16_t nparams,
                       uint16_t ncols, int32_t trx_state);

/* The fixed part of a fetch answer; row records follow. */
void ans_fetch_begin(wire_buf& b, int32_t stmt_id, int16_t mode, int64_t total, int32_t rows);
/* The end of a result: -7036 with the total. */
void ans_fetch_end(wire_buf& b, int32_t stmt_id, int16_t mode, int64_t total);

/* ---- LOB, BFILE and put-data answers; LOB lengths and positions are 8 bytes with len64, else 4 ---- */

/* GET_LOB_LEN: the length at 64. */
void ans_lob_len(wire_buf& b, int32_t stmt_id, int16_t mode, bool len64, int64_t length);

/* Where a piecewise read goes on: echoed by the client in its next request. */
struct peer_lob_pos {
    int16_t file = 0;
    int32_t page = 0;
    uint16_t off = 0;
    int64_t value = 0; /* the position value of LOB reads and writes */
};

/* GET_LOB_DATA of a LOB: u8 last-piece flag, i32 piece length, i16 file, i32 page, the position value,
 * the piece. */
void ans_lob_read(wire_buf& b, int32_t stmt_id, int16_t mode, bool len64, bool last, const peer_lob_pos& next,
                  const uint8_t* p, uint32_t n);
/* SET_LOB_DATA: i32 units written, i64 LOB id, i16 group, i16 file, i32 page, i16 and i32 of the next
 * position, the position value. */
void ans_lob_write(wire_buf& b, int32_t stmt_id, int16_t mode, bool len64, int32_t written, int64_t lob_id,
                   const peer_lob_pos& next);
/* LOB_TRUNCATE: the new length, then the i64 LOB id. */
void ans_lob_trunc(wire_buf& b, int32_t stmt_id, int16_t mode, bool len64, int64_t length, int64_t lob_id);
/* GET_DATA: u8 last-piece flag, i32 piece length, i16 file, i32 page, u16 offset, the piece. */
void ans_get_data(wire_buf& b, int32_t stmt_id, int16_t mode, bool last, const peer_lob_pos& next,
                  const uint8_t* p, uint32_t n);
/* GET_DATA_ARR: u16 count at 20, then per value an i32 length and the bytes. */
void ans_get_data_arr(wire_buf& b, int32_t stmt_id, int16_t mode, const std::vector<std::string>& values);
/* A BFILE read: u8 last-piece flag, i32 length, the bytes. */
void ans_bfile_read(wire_buf& b, int32_t stmt_id, int16_t mode, bool last, const uint8_t* p, uint32_t n);
/* A read at or past the end: return code 100, no body. */
void ans_lob_end(wire_buf& b, int32_t stmt_id, uint16_t cmd, int16_t mode);
/* PUT_DATA2: the descriptor of the LOB being filled (21 or 29 bytes) from 64. */
void ans_put_data2(wire_buf& b, int32_t stmt_id, int16_t mode, const wire_buf& desc);

/* One output value of an execute answer: u16 length (0xFFFE NULL, 0xFFFF and an i32 length for
 * long values), then the bytes. */
void ans_out_value(wire_buf& b, bool null, const uint8_t* p, uint32_t n);

/* Where an answer's descriptions and row records lie: what the malformed-answer faults change. */
struct peer_answer_map {
    size_t descs_at = 0;     /* the first description; 0 none */
    size_t rows_at = 0;      /* the first row record; 0 none */
    uint32_t rows_field = 0; /* header offset of the i32 count of rows in the answer */
    uint16_t ncols = 0;
    uint16_t level = 9;
    uint64_t lob_cols = 0;   /* bit c: column c (below 64) carries LOB descriptors */
    size_t piece_at = 0;     /* the i32 length of a read's piece, which ends the answer; 0 none */
    uint32_t piece_max = 0;  /* the most that piece may hold */
    bool arr_answer = false; /* a get-data-array answer */
    size_t blocks_at = 0;    /* the first packed block of a batch-form answer; 0 none */
};

/* The ways an answer can be broken on purpose (the fault script's malformed answers). */
enum class peer_break { bad_offset, neg_length, more_rows, long_name, long_piece, lob_len, arr_count, blk_len };

/* Breaks an ended answer as asked and sets its body length again; false (answer unchanged) when it
 * has no row or no description to break. */
bool ans_break(wire_buf& b, const peer_answer_map& m, peer_break how);

/* Appends a SWITCH notice naming a target ("host:port", or empty) to an ended answer and points the
 * header at it.  false (answer unchanged) when the notice would start beyond 32,767. */
bool ans_add_notice(wire_buf& b, const std::string& target);

} // namespace rvi::peer

#endif
