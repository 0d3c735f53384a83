/* The fast-loader commands of the protocol peer, answered from SQLite's schema, and the peer's own
 * reader of the packed row blocks FLDR_INSERT carries (written from the block format, never the
 * library's unpacker).
 *
 * Names in requests are a u16 length and the bytes (at most 2,048); a schema name that is empty, "main"
 * or the session user's name is SQLite's main schema, another one an attached schema of that name; a
 * table is found without regard to case.  A request naming no table is refused with err_no_table.
 * Names travel in the session's code page (the startup answer's selector: GB18030, UTF-8 or EUC-KR)
 * and are converted from and to SQLite's UTF-8.
 *
 * A column entry (8 bytes after its name): i32 wire type of the declared type, u16 column number
 * from 0, u8 1 when NOT NULL, u8 the column's place in the primary key (0: not in it).
 *
 *   GET_TABLE_INFO (53)   header u16 20 columns, u16 22 indexes, u16 24 key lists (0 or 1), u8 26 1
 *                         (a table with rowids), u8 27 0, u8 28 0, u16 29 the request's i16 20;
 *                         body: the column entries; per index its name and 16 bytes (i32 sequence,
 *                         u8 unique, u8 origin 'c', 'u' or 'p', u8 partial, 7 zeros, u16 key column
 *                         count k), k x (u16 column number, u16 0), u16 0, i32 0; the primary key as
 *                         list 3 ("PRIMARY", u16 k, k x u16 column number)
 *   GET_COL_INFO (120)    header u16 20 and i32 28 the column count; body u8 1, the schema and table
 *                         names, the column entries
 *   GET_INDEX_INFO (122)  header i32 20 the index count; body per index: name, u8 unique, u16 k,
 *                         k x u16 column number
 *   COL_FUN_INFO (121)    body u16 count, then per column with a default: u16 column number, u16
 *                         length and the default's text
 *   GET_TABLE_MPP_INFO (112)  header u16 20 = 1; body i32 1 (nodes), u16 0 (this node)
 *   SET2 (111), SET_HUGE_SUB (118)  set up a load of the table: all its columns in order, or (SET2
 *                         with a column block) the columns whose numbers the 6-byte entries start
 *                         with; header-only answer, i32 20 = 0
 *   INSERT (55)           blocks of the extended form back to back: every row inserted into the
 *                         load's columns in the session's transaction (begun when none is open,
 *                         ended by the loader's COMMIT); a block of another column count, a type
 *                         the peer does not load or a malformed block fails the request and
 *                         inserts none of its rows
 *   CLR (56)              ends the load and commits what is open: i32 20 the rows loaded (0: no
 *                         load, no body), body i64 the same count
 *
 * Block values become SQLite values: character kinds text (trailing blanks put back), binary kinds
 * blobs, TEXT text, integer kinds, REAL and DOUBLE numbers, DEC its decimal text, DATE, TIME,
 * TIMESTAMP and their zoned kinds their text ("2024-05-06 07:08:09.123456 +08:00"), ROWID its row
 * number; interval and other kinds are refused. */
#ifndef RVI_PEER_PEER_FLDR_H
#define RVI_PEER_PEER_FLDR_H

#include "peer/peer_session.h"

namespace rvi::peer {

constexpr uint32_t fldr_name_max = 2048;
constexpr uint32_t block_cols_max = 2000;         /* SQLite's column limit */
constexpr uint32_t block_expand_max = 64u << 20;  /* a compressed body, expanded */
constexpr uint32_t block_values_max = 256u << 20; /* bytes of values one block may make */

/* Reads one block of the extended form at the start of [p, p + n): *used its stored length, the
 * rows (each ncols values).  0, err_bad_msg (malformed, with *why) or err_param_type (a type the
 * peer does not load). */
int32_t peer_block_read(const uint8_t* p, uint32_t n, uint32_t* used, uint16_t* ncols,
                        std::vector<std::vector<peer_row_val>>* rows, const char** why);

/* True for the commands peer_fldr_handle answers. */
bool peer_fldr_command(uint16_t cmd);
peer_action peer_fldr_handle(peer_session* s, const peer_request& r, wire_buf* ans);

/* A request's name field: u16 length and at most fldr_name_max bytes.  false when it does not read. */
bool peer_read_name(wire_reader& r, std::string* out);

/* A name a request sent, in the session's code page (the startup answer's: GB18030, UTF-8 or EUC-KR),
 * as UTF-8 for SQLite; false when it does not convert whole.  And a name SQLite holds in the session's
 * code page (what does not map becomes the code page's replacement). */
bool peer_name_in(const peer_session* s, const std::string& wire, std::string* utf8);
std::string peer_name_out(const peer_session* s, const std::string& utf8);

/* The schema and table as SQLite names them for (UTF-8) names; false when there is none. */
bool peer_resolve_table(peer_session* s, const std::string& schema, const std::string& table,
                        std::string* sch, std::string* tab);

} // namespace rvi::peer

#endif
