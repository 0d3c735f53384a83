/* Row records to packed blocks. */
#include "peer/peer_batch.h"

#include "peer/peer_block.h"
#include "peer/peer_objtype.h"

#include "calc/date_rec.h"
#include "calc/date_value.h"

#include <string.h>

namespace rvi::peer {

namespace {

/* The value at p (n bytes) of a column of `type` as a block cell. */
int32_t to_cell(int32_t type, const uint8_t* p, uint32_t n, peer_bcell* c)
{
    uint64_t u = 0;
    switch (type) {
    case dt_char:
    case dt_varchar:
    case dt_blob:
    case dt_binary:
    case dt_varbinary:
    case dt_text:
    case dt_dec:
        c->bytes.assign(reinterpret_cast<const char*>(p), n);
        return 0;
    case dt_int:
    case dt_bigint:
    case dt_double:
        if (n != (type == dt_int ? 4u : 8u))
            return err_value;
        for (uint32_t k = 0; k < n; ++k)
            u |= (uint64_t)p[k] << (8 * k);
        if (type == dt_int)
            c->i = (int32_t)(uint32_t)u;
        else if (type == dt_bigint)
            c->i = (int64_t)u;
        else
            memcpy(&c->d, &u, 8);
        return 0;
    case dt_date:
    case dt_time:
    case dt_timestamp: {
        uint32_t want = type == dt_date ? 3 : type == dt_time ? 5 : 8;
        if (n != want)
            return err_value;
        zvtime v = zvtime_from_rec4(p, type, 0, 0);
        c->dt.year = (int16_t)zvtime_get_year(v);
        c->dt.month = (uint8_t)zvtime_get_month(v);
        c->dt.day = (uint8_t)zvtime_get_day(v);
        c->dt.hour = (uint8_t)zvtime_get_hour(v);
        c->dt.minute = (uint8_t)zvtime_get_min(v);
        c->dt.second = (uint8_t)zvtime_get_sec(v);
        c->dt.nanos = (uint32_t)zvtime_get_msec(v);
        c->dt.zone = (int16_t)zvtime_get_tz(v);
        return 0;
    }
    default:
        /* An object value has no layout in a block: only its status travels, as a server's
         * writer leaves it (and a reader refuses a CLASS column whole). */
        return peer_is_obj_dtype(type) ? 0 : err_value;
    }
}

/* The column's type in a block: its described type, except that an encrypted column carries the
 * client's cipher text as the row records do, in a VARBINARY column. */
int32_t block_type(const peer_desc& d)
{
    return d.fe ? dt_varbinary : d.type;
}

} // namespace

int32_t peer_result_blocks(const peer_result& r, uint64_t first, uint64_t n, uint16_t level, bool compress,
                           bool rowid, wire_buf* out)
{
    size_t ncols = r.cols.size();
    rowid = rowid && level >= 9;
    size_t rowid_len = level >= 9 ? 12 : 8;
    for (uint64_t done = 0; done < n;) {
        uint64_t count = n - done < block_rows_max ? n - done : block_rows_max;
        std::vector<peer_bcolumn> cols(ncols + (rowid ? 1 : 0));
        for (size_t c = 0; c < cols.size(); ++c) {
            cols[c].type = c < ncols ? (uint16_t)block_type(r.cols[c]) : (uint16_t)28;
            cols[c].cells.resize((size_t)count);
        }
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t row = first + done + i;
            uint64_t begin = row == 0 ? 0 : r.row_end[row - 1];
            const uint8_t* rec = r.rows.data() + begin;
            if (rowid) { /* the record's 12-byte binary ROWID: u16 node, u32 partition, u48 row, big-endian */
                peer_bcell& id = cols[ncols].cells[(size_t)i];
                const uint8_t* p = rec + 2;
                id.node = (uint16_t)(p[0] << 8 | p[1]);
                id.partition = (uint32_t)p[2] << 24 | (uint32_t)p[3] << 16 | (uint32_t)p[4] << 8 | p[5];
                id.row = 0;
                for (int k = 6; k < 12; ++k)
                    id.row = id.row << 8 | p[k];
            }
            /* The record is the peer's own: length, ROWID, offsets, then the values in order. */
            const uint8_t* v = rec + 2 + rowid_len + 2 * ncols;
            for (size_t c = 0; c < ncols; ++c) {
                peer_bcell& cell = cols[c].cells[(size_t)i];
                uint16_t len = get_u16(v);
                if (len == 0xFFFE) {
                    cell.status = 0;
                    v += 2;
                    continue;
                }
                uint32_t m = len;
                const uint8_t* data = v + 2;
                if (len == 0xFFFF) {
                    m = get_u32(v + 2);
                    data = v + 6;
                }
                int32_t code = to_cell(block_type(r.cols[c]), data, m, &cell);
                if (code != 0)
                    return code;
                v = data + m;
            }
        }
        int32_t code = peer_block_write(cols, true, compress, out);
        if (code != 0)
            return code;
        done += count;
    }
    return 0;
}

} // namespace rvi::peer
