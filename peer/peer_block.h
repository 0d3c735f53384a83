/* The protocol peer's writer of packed batch blocks: the byte string in which a server sends rows of a
 * result in batch form.  It is the peer's own code, written from the block format alone, never the
 * library's packer: a misreading shared by writer and reader could not show otherwise.
 *
 * A block (all numbers little-endian, except the big-endian ROWID):
 *   header, 15 bytes: u32 rows, u16 columns, u32 block length (header included, as stored), u32
 *     original length (the block length; with a compressed body: the body's length before
 *     compression, header excluded), u8 flags (bit 0: the body is one zlib stream)
 *   body: a u16 type id per column; in the extended form a u32 per column, the position of the
 *     column's section in the buffer the body was assembled in (the block with its header for a body
 *     kept plain, the body alone for one compressed); then per column an i32 all-not-null word (1: no
 *     row is NULL) and, when it is 0, a status byte per row (0 NULL; 1, 2, 3, 5, 6 carry a value),
 *     then one value per row that carries one:
 *       CHAR, VARCHAR (0-2)         i32 trailing-blank count, i32 length of the rest, the rest
 *       BLOB, BINARY, VARBINARY, TEXT (12, 17-19)   i32 0, i32 length, the bytes
 *       4-byte integers (3, 5, 6, 7, 13, 29)  i32; BIGINT (8) i64; REAL (10) float; DOUBLE (11) double
 *       DEC (9, 24, 25)             extended: i32 n, the n bytes of the stored form; plain: the 28-byte
 *                                   image sign, digits, scale, i16 base-100 exponent, n, the stored
 *                                   form zero-filled to 22 bytes
 *       DATE, TIME, TIMESTAMP and the zoned kinds (14-16, 22, 23)  12 bytes: i16 year, month, day,
 *                                   hour, minute, second, u24 microseconds, i16 zone (1000 none)
 *       TIMESTAMP of nanoseconds (26, 27)   the 13-byte value: i16 year, month, day, hour, minute,
 *                                   second, fraction bits 0-23, i16 zone, fraction bits 24-31
 *       INTERVAL YEAR TO MONTH (20)  i32 years, months, type word
 *       INTERVAL DAY TO SECOND (21)  extended: i32 days, hours, minutes, seconds, microseconds, type
 *                                   word; plain: days, microseconds, hours, minutes, type word, seconds
 *       ROWID (28)                  12 bytes big-endian: u16 node, u32 partition, low 48 bits of the row
 *       BTR pointer (52)            i32 and i16
 *       MVCC cell (53)              i64 word 0, i64 word 1, u16 low of word 2, u16 low of word 3, u32
 *                                   high of word 2
 *   A type without a layout carries no values.
 *
 * A block carries at most 10,000 rows; a compressed body that does not shrink (or zlib that is not
 * there) is kept plain with bit 0 clear. */
#ifndef RVI_PEER_PEER_BLOCK_H
#define RVI_PEER_PEER_BLOCK_H

#include "peer/peer_wire.h"

#include <string>
#include <vector>

namespace rvi::peer {

constexpr uint32_t block_head_len = 15;
constexpr uint32_t block_rows_max = 10000;

/* A date/time value by its fields; the fraction in nanoseconds. */
struct peer_bdate {
    int16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint32_t nanos = 0;
    int16_t zone = 1000; /* minutes east of UTC; 1000: no zone */
};

/* One cell of a column as a batch holds it; which fields count depends on the column's type. */
struct peer_bcell {
    uint8_t status = 1; /* 0 NULL */
    std::string bytes;  /* character and binary kinds (trailing blanks included); DEC: the stored form */
    int64_t i = 0;      /* integer kinds */
    double d = 0;       /* REAL, DOUBLE */
    peer_bdate dt;      /* date/time kinds */
    int32_t iv[6] = {}; /* YM: years, months, type word; DT: days, hours, minutes, seconds, µs, type */
    uint16_t node = 0;  /* ROWID */
    uint32_t partition = 0;
    uint64_t row = 0;
    uint64_t words[4] = {}; /* MVCC; BTR pointer: words[0] the i32, words[1] the i16 */
};

struct peer_bcolumn {
    uint16_t type = 7;
    std::vector<peer_bcell> cells; /* one per row */
};

/* Appends one block of every row of the columns (all columns hold the same number of cells, at most
 * 10,000).  extended: the extended form; compress: a zlib body.  0, or err_bad_msg (more rows than a
 * block holds, columns of different lengths). */
int32_t peer_block_write(const std::vector<peer_bcolumn>& cols, bool extended, bool compress, wire_buf* out);

} // namespace rvi::peer

#endif
