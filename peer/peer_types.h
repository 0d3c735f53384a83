/* Column types of the protocol peer: what a column's declared SQLite type becomes on the wire, and
 * the encoder that writes each SQLite value of such a column in the server's stored form.
 *
 *   declared type                     wire type (length, scale)        value
 *   (none)                            VARCHAR 2 (8,188)                SQLite's text of the value
 *   ...BIGINT...                      BIGINT 8 (8)                     8 bytes, little-endian
 *   ...INT...                         INTEGER 7 (4)                    4 bytes; beyond 32 bits: overflow
 *   ...CHAR... / ...CLOB... / ...TEXT...  VARCHAR 2 (n, else 8,188)    the text's bytes
 *   ...BLOB... / ...BINARY...         VARBINARY 18 (n, else 8,188)     the bytes
 *   ...REAL... / ...FLOA... / ...DOUB...  DOUBLE 11 (8)                8 bytes IEEE, little-endian
 *   ...TIMESTAMP... / ...DATETIME...  TIMESTAMP 16 (8, p else 6)       the 8-byte stored form
 *   ...DATE...                        DATE 14 (3)                      the 3-byte stored form
 *   ...TIME...                        TIME 15 (5, p else 0)            the 5-byte stored form
 *   ...NUMERIC... / ...DEC... / ...NUMBER...  DEC 9 (p, s)           the decimal stored form
 *   anything else                     VARCHAR 2 (8,188)                SQLite's text of the value
 *
 * The first row that matches decides, so "BIGINT" is not read as INT and "DATETIME" not as DATE.
 * Date/time columns take SQLite text only (peer_datetime_from_text); decimal columns take integers,
 * reals (as SQLite prints them) and numeric text.  A value whose SQLite storage class does not read as
 * the column's type (text in an INTEGER column, a date that is no date) fails the statement with
 * err_value; a number too large for its type with err_overflow.  Numbers fit their type without loss or not at all: the peer never rounds an integer
 * or a double, and rounds a decimal only to its declared scale. */
#ifndef RVI_PEER_PEER_TYPES_H
#define RVI_PEER_PEER_TYPES_H

#include "peer/peer_answer.h"

#include <sqlite3.h>

namespace rvi::peer {

enum class peer_col_kind { text, blob, int32, int64, dbl, dec, date, time, timestamp };

struct peer_col_type {
    peer_col_kind kind = peer_col_kind::text;
    int32_t dtype = dt_varchar;
    int32_t length = varchar_default_len; /* length or precision of the description */
    int32_t scale = 0;
    int32_t dec_scale = 0; /* the scale a decimal is rounded to; dec_no_scale keeps every digit */
    const char* type_name = "VARCHAR";
};

/* The column type for a declared type (null or empty: undeclared). */
peer_col_type peer_col_type_of(const char* declared);

/* Room a fixed-width value needs while a row is encoded. */
constexpr uint32_t peer_scratch_len = 24;

/* Writes column `col` of the statement's current row as `t` says: *out points into `scratch` (fixed
 * widths) or into SQLite's own memory (text and bytes, valid until the next step).  0, err_value or
 * err_overflow. */
int32_t peer_encode_value(sqlite3_stmt* st, int col, const peer_col_type& t,
                          uint8_t scratch[peer_scratch_len], peer_value* out);

} // namespace rvi::peer

#endif
