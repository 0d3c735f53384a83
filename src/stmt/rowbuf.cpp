// The row buffer: copying and indexing a run of row records, finding held rows, fetching the
// rows that are not held, and the ROWID of a row.

#include "stmt/rowbuf.h"

#include "calc/rowid.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_switch.h"
#include "stmt/fill_ard.h"
#include "stmt/rvi_req_stmt.h"
#include "stmt/rvi_resp_rs.h"

#include <stdint.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint16_t kValNull = 0xFFFE;
// The room of a record whose bytes are not counted by its caller: far beyond any record (a
// value is at most 2^31 bytes and a record at most 65,536 values) and far from wrapping.
constexpr uint64_t kRecUnbounded = uint64_t{1} << 48;
constexpr uint16_t kValLong = 0xFFFF;

uint16_t le16(const uint8_t* p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "le16 reads host words");

int32_t le32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

uint64_t le64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

uint64_t header_len(uint16_t level, int32_t cols)
{
    return 2 + RVI_REC_ROWID_LEN(level) + 2 * static_cast<uint64_t>(cols);
}

// The value whose header is at h of a record of len bytes: its offset past the header and its
// length (-2 NULL), and where the next value's header starts.  False when any byte of it lies
// past len or a 32-bit length is negative.
bool read_value(const uint8_t* rec, uint64_t h, uint64_t len, int32_t* off, int32_t* vlen, uint64_t* next)
{
    if (h + 2 > len)
        return false;
    const uint16_t n = le16(rec + h);
    if (n == kValNull) {
        *off = static_cast<int32_t>(h + 2);
        *vlen = RVI_VALUE_NULL_LEN;
        *next = h + 2;
        return true;
    }
    if (n == kValLong) {
        if (h + 6 > len)
            return false;
        const int32_t m = le32(rec + h + 2);
        // A negative length would read as NULL (-2) or wrap the offset arithmetic.
        if (m < 0 || h + 6 + static_cast<uint64_t>(m) > len)
            return false;
        *off = static_cast<int32_t>(h + 6);
        *vlen = m;
        *next = h + 6 + static_cast<uint64_t>(m);
        return true;
    }
    if (h + 2 + n > len)
        return false;
    *off = static_cast<int32_t>(h + 2);
    *vlen = n;
    *next = h + 2 + n;
    return true;
}

// The values of a long record (length field 0, hdr <= avail), one after the other, into o and
// l: the record's length, or -1 when a value runs past avail.  Rare: kept out of the loops.
[[gnu::noinline]] int64_t index_long(const uint8_t* rec, uint64_t hdr, uint64_t avail, int32_t cols,
                                     int32_t* o, int32_t* l)
{
    uint64_t h = hdr;
    for (int32_t c = 0; c < cols; ++c)
        if (!read_value(rec, h, avail, &o[c], &l[c], &h))
            return -1;
    return static_cast<int64_t>(h);
}

// The values of a record of len bytes (hdr + 2 <= len, cols > 0) by its offset table, into o
// and l.  False
// when a value header lies inside the record's own header, any byte of a value past len or a
// 32-bit length is negative: read_value's checks, with no call in the loop, so that the loop
// keeps its state in registers.  kU16Len: len is at most 0xFFFF (a record whose own length
// field gave it), so that a value which ends inside the record cannot carry the NULL or 32-bit
// marks (0xFFFE, 0xFFFF), and one end check tells the usual value from every other.
template <bool kU16Len>
inline bool index_by_table(const uint8_t* rec, uint64_t len, uint64_t hdr, const uint8_t* tab, int32_t cols,
                           int32_t* o, int32_t* l, int32_t c = 0)
{
    // One unsigned compare per offset for both its ends: an offset below hdr wraps far past.
    const uint64_t room = len - 2 - hdr;
    for (; c < cols; ++c) {
        const uint64_t h = le16(tab + 2 * static_cast<uint64_t>(c));
        if (h - hdr > room)
            return false;
        const uint64_t n = le16(rec + h);
        if ((kU16Len || n < kValNull) && h + 2 + n <= len) [[likely]] {
            o[c] = static_cast<int32_t>(h + 2);
            l[c] = static_cast<int32_t>(n);
            continue;
        }
        if (n == kValNull) {
            o[c] = static_cast<int32_t>(h + 2);
            l[c] = RVI_VALUE_NULL_LEN;
            continue;
        }
        if (n != kValLong || h + 6 > len)
            return false;
        const int32_t m = le32(rec + h + 2);
        // A negative length would read as NULL (-2) or wrap the offset arithmetic.
        if (m < 0 || h + 6 + static_cast<uint64_t>(m) > len)
            return false;
        o[c] = static_cast<int32_t>(h + 6);
        l[c] = m;
    }
    return true;
}

#if defined(__SSE2__)
// A group of k (8 or 4) columns from c of a record whose length field gave len (so len <=
// 0xFFFF), four or eight words at a time: every offset inside the record's values and every
// value NULL or a short one ending inside the record, as index_by_table<true> finds them.  False,
// with nothing written, when any value of the group is another (a 32-bit length) or out of
// place: index_by_table then decides the group.  In 16-bit lanes: an offset below hdr wraps
// past room as in the scalar compare, since room = len - 2 - hdr < 0x10000 - hdr.
template <int K>
inline bool index_group(const uint8_t* rec, const uint8_t* tab, int32_t c, __m128i vhdr, __m128i vroom,
                        __m128i vlim, int32_t* o, int32_t* l)
{
    const __m128i zero = _mm_setzero_si128();
    const int mask = K == 8 ? 0xFFFF : 0xFF;
    const uint8_t* t8 = tab + 2 * static_cast<uint64_t>(c);
    const __m128i t = K == 8 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(t8))
                             : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t8));
    if ((_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(t, vhdr), vroom), zero)) & mask) != mask)
        return false;
    // The value headers, each inside the record now that its offset is.
    __m128i n = _mm_cvtsi32_si128(le16(rec + le16(t8)));
    n = _mm_insert_epi16(n, le16(rec + le16(t8 + 2)), 1);
    n = _mm_insert_epi16(n, le16(rec + le16(t8 + 4)), 2);
    n = _mm_insert_epi16(n, le16(rec + le16(t8 + 6)), 3);
    if (K == 8) {
        n = _mm_insert_epi16(n, le16(rec + le16(t8 + 8)), 4);
        n = _mm_insert_epi16(n, le16(rec + le16(t8 + 10)), 5);
        n = _mm_insert_epi16(n, le16(rec + le16(t8 + 12)), 6);
        n = _mm_insert_epi16(n, le16(rec + le16(t8 + 14)), 7);
    }
    // h + 2 + n <= len as n <= len - 2 - h, which the offset check keeps from wrapping; a NULL
    // mark (0xFFFE) is no length, its header inside the record as the offset check found it.
    const __m128i null = _mm_cmpeq_epi16(n, _mm_set1_epi16(static_cast<short>(kValNull)));
    const __m128i over = _mm_andnot_si128(null, _mm_subs_epu16(n, _mm_sub_epi16(vlim, t)));
    if ((_mm_movemask_epi8(_mm_cmpeq_epi16(over, zero)) & mask) != mask)
        return false;
    // The lengths widened to 32 bits, a NULL's high half all ones: 0xFFFFFFFE, RVI_VALUE_NULL_LEN.
    static_assert(RVI_VALUE_NULL_LEN == -2, "a NULL mark widened with ones is the NULL length");
    const __m128i h2 = _mm_add_epi16(t, _mm_set1_epi16(2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + c), _mm_unpacklo_epi16(h2, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(l + c), _mm_unpacklo_epi16(n, null));
    if (K == 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + c + 4), _mm_unpackhi_epi16(h2, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(l + c + 4), _mm_unpackhi_epi16(n, null));
    }
    return true;
}
#endif

// index_by_table<true>, the usual values of a wide record taken a group of columns at a time.
[[gnu::always_inline]] inline bool index_short_record(const uint8_t* rec, uint64_t len, uint64_t hdr, const uint8_t* tab, int32_t cols,
                               int32_t* o, int32_t* l)
{
    int32_t c = 0;
#if defined(__SSE2__)
    if (cols >= 4) {
        const __m128i vhdr = _mm_set1_epi16(static_cast<short>(hdr));
        const __m128i vroom = _mm_set1_epi16(static_cast<short>(len - 2 - hdr));
        const __m128i vlim = _mm_set1_epi16(static_cast<short>(len - 2));
        for (; c + 8 <= cols; c += 8)
            if (!index_group<8>(rec, tab, c, vhdr, vroom, vlim, o, l) &&
                !index_by_table<true>(rec, len, hdr, tab, c + 8, o, l, c))
                return false;
        if (c + 4 <= cols) {
            if (!index_group<4>(rec, tab, c, vhdr, vroom, vlim, o, l) &&
                !index_by_table<true>(rec, len, hdr, tab, c + 4, o, l, c))
                return false;
            c += 4;
        }
    }
#endif
    return index_by_table<true>(rec, len, hdr, tab, cols, o, l, c);
}

// What every fill does first: the LOB values prefetched for the former rows dropped, the new
// rows' place recorded, no record bytes yet.
void begin_fill(cursor* cur, rowbuf* rb, int64_t first, int64_t rows)
{
    if (cur->lob != nullptr)
        rvi_clear_lob_rs_data(cur->lob);
    cur->buf_first = first;
    cur->buf_rows = rows;
    rb->buf_len = 0;
}

// Indexes the rows just placed in rb; rows without a usable index are not offered to the
// readers.
int32_t index_held(rvi_stmt* stmt, cursor* cur, rowbuf* rb, int64_t rows)
{
    const int32_t rc = rvi_get_rowbuf_rec_arr(stmt->con, rb, rows, stmt->ird.count);
    if (rc != RVI_WARN_SUCCESS) {
        cur->buf_rows = 0;
        return rvi_stmt_fail(stmt, rc);
    }
    return 0;
}

} // namespace

extern "C" {

int64_t rvi_get_nth_rec_len_n(uint16_t level, const uint8_t* rec, uint64_t avail, int32_t cols)
{
    const uint64_t hdr = header_len(level, cols);
    if (avail < 2)
        return RVI_ERR_COMM_MESSAGE;
    const uint16_t len = le16(rec);
    if (len != 0)
        return len < hdr || len > avail ? RVI_ERR_COMM_MESSAGE : static_cast<int64_t>(len);
    if (hdr > avail)
        return RVI_ERR_COMM_MESSAGE;
    uint64_t h = hdr;
    for (int32_t c = 0; c < cols; ++c) {
        int32_t off = 0;
        int32_t vlen = 0;
        if (!read_value(rec, h, avail, &off, &vlen, &h))
            return RVI_ERR_COMM_MESSAGE;
    }
    return static_cast<int64_t>(h);
}

int32_t rvi_get_fld_offsetarr_n(uint16_t level, uint8_t* const* recs, int64_t rows, int32_t cols,
                                const uint8_t* end, int32_t* const* offs, int32_t* const* lens)
{
    const uint64_t hdr = header_len(level, cols);
    const uint64_t slots = 2 + RVI_REC_ROWID_LEN(level);
    for (int64_t i = 0; i < rows; ++i) {
        const uint8_t* rec = recs[i];
        const uint64_t len = static_cast<uint64_t>((i + 1 < rows ? recs[i + 1] : end) - rec);
        if (len < hdr)
            return RVI_ERR_COMM_MESSAGE;
        bool ok;
        if (le16(rec) == 0)
            ok = index_long(rec, hdr, len, cols, offs[i], lens[i]) >= 0; // its values one after the other
        else if (cols <= 0)
            ok = true;
        else if (len < hdr + 2)
            ok = false; // no room for a value header
        else if (len <= 0xFFFF)
            ok = index_short_record(rec, len, hdr, rec + slots, cols, offs[i], lens[i]);
        else
            ok = index_by_table<false>(rec, len, hdr, rec + slots, cols, offs[i], lens[i]);
        if (!ok)
            return RVI_ERR_COMM_MESSAGE;
    }
    return RVI_WARN_SUCCESS;
}

// The record forms without a bound: a record is taken to hold what its own header says, its
// length field or, for a long record, its values one after the other.
int64_t rvi_get_nth_rec_len(const rvi_con* con, const uint8_t* rec, int32_t cols)
{
    return rvi_get_nth_rec_len_n(con->proto_level, rec, kRecUnbounded, cols);
}

int32_t rvi_get_fld_offsetarr(uint16_t level, uint8_t* const* recs, int64_t rows, int32_t cols,
                              int32_t* const* offs, int32_t* const* lens)
{
    // Each record alone, bounded by its own length: the records need not lie back to back.
    for (int64_t i = 0; i < rows; ++i) {
        const int64_t len = rvi_get_nth_rec_len_n(level, recs[i], kRecUnbounded, cols);
        if (len < 0)
            return static_cast<int32_t>(len);
        const int32_t rc =
            rvi_get_fld_offsetarr_n(level, &recs[i], 1, cols, recs[i] + len, &offs[i], &lens[i]);
        if (rc != RVI_WARN_SUCCESS)
            return rc;
    }
    return RVI_WARN_SUCCESS;
}

int32_t rvi_get_rowbuf_rec_arr(const rvi_con* con, rowbuf* rb, int64_t rows, int32_t cols)
{
    if (rows <= 0)
        return RVI_WARN_SUCCESS;
    const uint16_t level = con->proto_level;
    // Every record takes at least its header: a count that cannot fit the bytes received is
    // refused before it sizes the index.
    if (rb->data == nullptr || static_cast<uint64_t>(rows) > rb->buf_len / header_len(level, cols))
        return RVI_ERR_COMM_MESSAGE;
    int32_t rc = rvi_rowbuf_ensure_index(rb, rows, cols);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    // One pass: each record is found by its length field (or, for a long record, by walking its
    // values) and indexed while its bytes are at hand, with the checks of rvi_get_nth_rec_len_n
    // and rvi_get_fld_offsetarr_n; any failure refuses the whole run.
    const uint8_t* p = rb->data;
    const uint8_t* const end = rb->data + rb->buf_len;
    const uint64_t hdr = header_len(level, cols);
    const uint64_t slots = 2 + RVI_REC_ROWID_LEN(level);
    uint8_t** const recs = rb->recs;
    int32_t* const* const offs = rb->offs;
    int32_t* const* const lens = rb->lens;
    // A record of a result with columns has room for a value header past its own header.
    const uint64_t least = cols > 0 ? hdr + 2 : hdr;
    for (int64_t i = 0; i < rows; ++i) {
        const auto avail = static_cast<uint64_t>(end - p);
        if (avail < 2)
            return RVI_ERR_COMM_MESSAGE;
        uint64_t len = le16(p);
        recs[i] = const_cast<uint8_t*>(p);
        if (len != 0) {
            if (len < least || len > avail)
                return RVI_ERR_COMM_MESSAGE;
            if (cols > 0 && !index_short_record(p, len, hdr, p + slots, cols, offs[i], lens[i]))
                return RVI_ERR_COMM_MESSAGE;
        } else {
            const int64_t n = hdr > avail ? -1 : index_long(p, hdr, avail, cols, offs[i], lens[i]);
            if (n < 0)
                return RVI_ERR_COMM_MESSAGE;
            len = static_cast<uint64_t>(n);
        }
        p += len;
    }
    // Bytes after the last record belong to no row.
    return RVI_WARN_SUCCESS;
}

int32_t rvi_fill_cursor(rvi_stmt* stmt, int64_t first, int64_t rows, const uint8_t* data, uint32_t len)
{
    cursor* cur = stmt->cursor;
    rowbuf* rb = rvi_cursor_rowbuf(cur);
    if (rb == nullptr || rows < 0 || (data == nullptr && len != 0))
        return rvi_stmt_fail(stmt, RVI_ERR_COMM_MESSAGE);
    begin_fill(cur, rb, first, rows);
    if (len != 0) {
        if (rb->blk != nullptr && rb->blk_cap >= len) {
            // An answer block taken over earlier is room enough: the copy goes to its start.
            rb->data = rb->blk;
            rb->buf_cap = rb->blk_cap;
        } else if (rb->blk != nullptr || rb->buf_cap < len) {
            auto* p = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, len, __FILE__, __LINE__));
            if (p == nullptr) {
                cur->buf_rows = 0;
                return rvi_stmt_fail(stmt, RVI_ERR_OUT_OF_MEMORY);
            }
            rvi_rowbuf_drop_records(rb);
            rb->data = p;
            rb->buf_cap = len;
        }
        memcpy(rb->data, data, len);
        rb->buf_len = len;
    }
    return index_held(stmt, cur, rb, rows);
}

int32_t rvi_fill_cursor_from_answer(rvi_stmt* stmt, int64_t first, int64_t rows, msgbuf* buf, uint32_t off)
{
    // The rows end where a notice the server appended starts.
    const uint32_t end = rvi_answer_data_end(buf->recv, buf->recv_len);
    if (off > end)
        return rvi_stmt_fail(stmt, RVI_ERR_COMM_MESSAGE);
    const uint32_t len = end - off;
    cursor* cur = stmt->cursor;
    rowbuf* rb = rvi_cursor_rowbuf(cur);
    uint32_t cap = 0;
    uint8_t* blk = nullptr;
    // Only an answer of the buffer's own heap block is taken; an answer in the inline area (or
    // lent to the buffer) is copied, and so is every case the copy road refuses.
    if (rb == nullptr || rows < 0 || len == 0 || (blk = msgbuf_take_recv(buf, &cap)) == nullptr)
        return rvi_fill_cursor(stmt, first, rows, buf->recv + off, len);
    begin_fill(cur, rb, first, rows);
    uint8_t* const former = rb->blk;
    const uint32_t former_cap = rb->blk_cap;
    if (former == nullptr)
        rvi_rowbuf_drop_records(rb); // the buffer's own copy of earlier rows
    rb->blk = blk;
    rb->blk_cap = cap;
    rb->data = blk + off;
    rb->buf_cap = cap - off;
    rb->buf_len = len;
    // The block of the former rows becomes the area of a later answer (or is freed): nothing
    // points into it any more, since the index is made anew below.
    msgbuf_give_recv(buf, former, former_cap);
    return index_held(stmt, cur, rb, rows);
}

int64_t rvi_row_in_rowbuf(const cursor* cur, int64_t row)
{
    return rvi_row_held_at(cur, row);
}

int32_t rvi_fetch_data(rvi_stmt* stmt, int64_t first, int64_t count, int64_t* got)
{
    *got = 0;
    rvi_con* con = stmt->con;
    msgbuf* b = rvi_alloc_con_msgbuf(con);
    if (b == nullptr)
        return rvi_stmt_fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    rvi_req_fetch(stmt, first, count, b);
    if (stmt->exec_svr == 0 || stmt->exec_svr == 1)
        b->target = stmt->exec_svr;
    int32_t rc = rvi_msg(con, b);
    if (rc < 0) {
        rvi_release_con_msgbuf(con, b);
        return rvi_stmt_fail(stmt, rc);
    }
    rc = rvi_resp_fetch(stmt, first, b, got);
    rvi_release_con_msgbuf(con, b);
    return rc;
}

int32_t rvi_get_rec_arr_from_rowbuf(rvi_stmt* stmt, int64_t row, uint8_t*** recs, int32_t*** offs,
                                    int32_t*** lens, int64_t* count)
{
    *count = 0;
    cursor* cur = stmt->cursor;
    rowbuf* rb = rvi_cursor_rowbuf(cur);
    if (rb == nullptr)
        return rvi_stmt_fail(stmt, RVI_ERR_TYPE_NOT_CONVERTIBLE);
    const int64_t total = cur->total_rows;
    if (row < 0 || row >= total)
        return RVSQL_NO_DATA;
    int64_t at = rvi_row_held_at(cur, row);
    if (at < 0) {
        int64_t got = 0;
        const int32_t rc = rvi_fetch_data(stmt, row, total - row, &got);
        if (rc != 0 && rc != 1)
            return rc;
        at = rvi_row_held_at(cur, row);
        // An answer without the asked row cannot move the reader on; it ends the data.
        if (got <= 0 || at < 0)
            return RVSQL_NO_DATA;
    }
    *recs = rb->recs + at;
    *offs = rb->offs + at;
    *lens = rb->lens + at;
    *count = cur->buf_rows - at;
    return 0;
}

int32_t rvi_get_rowid(const rvi_con* con, const uint8_t* rec, uint8_t* rowid)
{
    if (con->proto_level >= 9) {
        memcpy(rowid, rec + 2, ZVRD_BIN_LEN);
        return 0;
    }
    const rvi_rowid_layout& l = con->rowid_layout;
    zvrd_bin_from_old_rowid(l.node_bits, l.row_bits, l.max_epno, l.max_node, le64(rec + 2), rowid);
    return 0;
}

int32_t rvi_get_resultset_row_num_from_rowbuf(rvi_stmt* stmt, int64_t* total)
{
    int64_t got = 0;
    const int32_t rc = rvi_fetch_data(stmt, INT64_MAX, 1, &got);
    if (rc != RVSQL_NO_DATA && rc != 0)
        return rc;
    // The probe must end the data and name the total; rows or an open total would leave every
    // move from the end without ground.
    if (rc == 0 || stmt->cursor->total_rows == INT64_MAX || stmt->cursor->total_rows < 0)
        return rvi_stmt_fail(stmt, RVI_ERR_COMM_MESSAGE);
    *total = stmt->cursor->total_rows;
    return 0;
}

} // extern "C"
