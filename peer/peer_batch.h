/* Result rows of the protocol peer in batch form: the row records a result keeps (peer_sql) written
 * as packed batch blocks of the extended form (peer_block) for the answers of a statement whose
 * result form is not 0 (prepare byte 35).
 *
 * Forms: 0 row records; 1 and 2 packed blocks (the client keeps form 1 raw and unpacks it later,
 * unpacks form 2 on receipt).  Either way an answer's rows are whole blocks of at most 10,000 rows
 * each, back to back; the execute answer says the form at byte 43 and no batch column index
 * (0xFFFF at 44).  Each column's type id is its description's; a value is the column's stored form
 * read back (DATE, TIME and TIMESTAMP become their fields, the 12-byte form of the block). */
#ifndef RVI_PEER_PEER_BATCH_H
#define RVI_PEER_PEER_BATCH_H

#include "peer/peer_sql.h"

namespace rvi::peer {

/* Appends rows [first, first + n) of the result as blocks; with rowid (level 9 and above) every block
 * ends with one more column, type 28, holding each row's ROWID from its record.  0, or err_value for
 * a column whose type has no block layout the peer writes. */
int32_t peer_result_blocks(const peer_result& r, uint64_t first, uint64_t n, uint16_t level, bool compress,
                           bool rowid, wire_buf* out);

} // namespace rvi::peer

#endif
