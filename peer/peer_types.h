/* Column types of the protocol peer: what a column's declared SQLite type becomes on the wire, and
 * the encoder that writes each SQLite value of such a column in the server's stored form.
 *
 *   declared type                     wire type (length, scale)        value
 *   (none)                            by the first value (below)
 *   ...BIGINT...                      BIGINT 8 (8)                     8 bytes, little-endian
 *   ...INT...                         INTEGER 7 (4)                    4 bytes; beyond 32 bits: overflow
 *   ...CHAR... / ...CLOB... / ...TEXT...  VARCHAR 2 (n, else 8,188)    the text's bytes
 *   ...BLOB... / ...BINARY...         VARBINARY 18 (n, else 8,188)     the bytes
 *   ...REAL... / ...FLOA... / ...DOUB...  DOUBLE 11 (8)                8 bytes IEEE, little-endian
 *   ...TIMESTAMP... / ...DATETIME...  TIMESTAMP 16 (8, p else 6)       the 8-byte stored form
 *   ...DATE...                        DATE 14 (3)                      the 3-byte stored form
 *   ...TIME...                        TIME 15 (5, p else 0)            the 5-byte stored form
 *   ...NUMERIC... / ...DEC... / ...NUMBER...  DEC 9 (p, s)           the decimal stored form
 *   ...BFILE...                       VARCHAR 2 (512, scale 6)         "ALIAS:file:" and the id (below)
 *   anything else                     VARCHAR 2 (8,188)                the value's text
 *
 * With the session's LOB columns on (peer_options.lob_columns), "...BLOB..." becomes BLOB 12 and
 * "...CLOB..." and "...TEXT..." become TEXT 19, both of length 2,147,483,647, whose values travel as
 * LOB descriptors (peer_lob); the peer's statement code writes those, as it writes a BFILE's text:
 * the stored "ALIAS:file" (any id after a second colon is dropped) followed by ':' and the catalog's
 * id of that file as ten characters, right-aligned with blanks.
 *
 * The first row that matches decides, so "BIGINT" is not read as INT and "DATETIME" not as DATE.
 *
 * A column without a declared type (an expression, or a table column declared without one) is
 * described from its first non-NULL value in the result, as a server types an expression: a REAL
 * makes it DOUBLE, anything else VARCHAR.  The rows before that value hold NULL there, whose form
 * does not depend on the type, so the rows already written stay right.  Before any row exists (the
 * answer to a prepare without execution) such a column is described as VARCHAR.
 *
 * SQLite is typed by value, so a later value may be of another storage class than the one the
 * column was described by.  Each kind converts what a server's cast would convert and refuses the
 * rest; it never sends a value that reads back as another one:
 *   DOUBLE      a REAL goes bit for bit; an INTEGER as the nearest double (exact up to 2^53); a
 *               TEXT that is wholly a decimal number as the double it reads as (err_overflow beyond
 *               the double range); other text and bytes: err_value.
 *   VARCHAR     the value's text; a REAL as the shortest text that reads back as the same double
 *               ("0.30000000000000004", "2.0", "1e-07", "Inf"), never SQLite's
 *               own text of 15 significant digits, which loses bits.
 *   DEC         SQLite's text of an INTEGER or a TEXT (exact: what was stored), the shortest text of
 *               a REAL, read as a decimal and rounded to the declared scale; bytes and text that is
 *               no number: err_value; too many integer digits: err_overflow.
 *   INTEGER, BIGINT  an INTEGER, or a REAL without a fraction that the type holds exactly; a REAL
 *               with a fraction or any text: err_value; too large: err_overflow.
 *   DATE, TIME, TIMESTAMP  date/time text only (peer_datetime_from_text), else err_value.
 *   VARBINARY   the value's bytes (a number as its text, a REAL as above).
 * A value that a column cannot take fails the whole statement with the code and a text naming the
 * column and the row.  Numbers fit their type without loss or not at all: the peer never rounds a
 * double, nor an integer into an integer type, and rounds a decimal only to its declared scale. */
#ifndef RVI_PEER_PEER_TYPES_H
#define RVI_PEER_PEER_TYPES_H

#include "peer/peer_answer.h"

#include <sqlite3.h>

namespace rvi::peer {

enum class peer_col_kind { text, blob, int32, int64, dbl, dec, date, time, timestamp, lob, bfile };

struct peer_col_type {
    peer_col_kind kind = peer_col_kind::text;
    int32_t dtype = dt_varchar;
    int32_t length = varchar_default_len; /* length or precision of the description */
    int32_t scale = 0;
    int32_t dec_scale = 0; /* the scale a decimal is rounded to; dec_no_scale keeps every digit */
    const char* type_name = "VARCHAR";
    bool by_value = false; /* no declared type: described by the first non-NULL value */
};

/* The column type for a declared type (null or empty: undeclared, by_value set). */
peer_col_type peer_col_type_of(const char* declared, bool lob_columns = false);

constexpr int32_t lob_desc_len = 0x7FFFFFFF; /* the length a LOB column is described with */
constexpr int32_t bfile_len = 512;           /* a BFILE column: VARCHAR(512) of scale 6 */
constexpr int32_t bfile_scale = 6;

/* For a column typed by value whose value in the statement's current row is not NULL: sets *t to the
 * type that value gives the column (by_value cleared) and returns true.  false, *t unchanged, for
 * any other column or a NULL. */
bool peer_col_type_settle(sqlite3_stmt* st, int col, peer_col_type* t);

/* Room a fixed-width value (or the text of a REAL) needs while a row is encoded. */
constexpr uint32_t peer_scratch_len = 32;

/* The shortest text that reads back as d, into out; its length.  An integral number gets ".0" and the
 * infinities are "Inf" and "-Inf", as SQLite marks a REAL ("2.0", "1e-07", "0.30000000000000004"). */
uint32_t peer_double_text(double d, char out[peer_scratch_len]);

/* Writes column `col` of the statement's current row as `t` says: *out points into `scratch` (fixed
 * widths) or into SQLite's own memory (text and bytes, valid until the next step).  0, err_value or
 * err_overflow.  LOB and BFILE columns are written here as plain bytes and text: the statement code
 * writes their descriptors and ids. */
int32_t peer_encode_value(sqlite3_stmt* st, int col, const peer_col_type& t,
                          uint8_t scratch[peer_scratch_len], peer_value* out);

} // namespace rvi::peer

#endif
