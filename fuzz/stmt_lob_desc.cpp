// Random LOB descriptors into both decoders and the prefetch's reader of out-of-row ones.  The first byte chooses the row-information
// flag (bit 0), the in-row or out-of-row decoder (bit 1) and the protocol level (bits 2-3: 7,
// 8, 9 or 10); the rest is the value as a row carries it, in a block of exactly its size.
// Checks: a decoder answers RVI_ERR_COMM_MESSAGE or a descriptor length it may answer that
// lies inside the value; an in-row value's bytes after the descriptor are copied out as a
// caller would, so a length running past the value shows as an overread.
// An out-of-row descriptor that decodes is then delivered as a read of a row's LOB would
// deliver it, with no exchange: bits 4-5 choose the C type (bytes, text, UTF-16 text, the
// default), bit 7 a TEXT column rather than a BLOB, and bit 6 a buffer of a few bytes with the
// value's bytes after the descriptor as the last piece already received, else a length query.
// Checks: the result is one a delivery answers, and the length reported is RVSQL_NO_TOTAL or
// a count, never a negative or wrapped one, whatever length the descriptor announces.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <vector>

#include "conv/rvi_types.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_handle.h"
#include "rvi/rvi_zone.h"
#include "rvi_fuzz_con.h"
#include "stmt/lob_data.h"
#include "stmt/lob_info.h"
#include "stmt/stmt.h"
#include "text/charset.h"

namespace {

rvi_con* connection()
{
    static rvi_con* con = [] {
        auto* c = static_cast<rvi_con*>(calloc(1, sizeof(rvi_con)));
        c->rowid_layout.node_bits = 4;
        c->rowid_layout.row_bits = 44;
        c->rowid_layout.max_epno = 0xFFFF;
        c->rowid_layout.max_node = 15;
        return c;
    }();
    return con;
}

const uint16_t kLevels[4] = {7, 8, 9, 10};

bool one_of(int32_t v, std::initializer_list<int32_t> allowed)
{
    for (int32_t a : allowed)
        if (v == a)
            return true;
    return false;
}

// A statement of the shared fuzz connection, for the deliveries' diagnostics.
rvi_stmt* statement()
{
    static rvi_stmt* s = [] {
        auto* st = static_cast<rvi_stmt*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_STMT, sizeof(rvi_stmt)));
        if (st == nullptr || rvi_init_stmt(rvifuzz::connection(), st) != RVI_WARN_SUCCESS)
            abort();
        return st;
    }();
    return s;
}

// The decoded out-of-row descriptor li (r bytes of the value p, avail bytes) delivered as sel
// asks; no piece is asked of a server: a length query reads nothing, and a buffer read starts
// from kept bytes with the last piece already in.
void deliver(uint8_t sel, lob_info* li, const uint8_t* p, uint32_t avail, int32_t r)
{
    static const int16_t ctypes[4] = {12, RVSQL_C_CHAR, RVSQL_C_CHAR, 30};
    const int16_t ctype = ctypes[(sel >> 4) & 3];
    rvi_stmt* st = statement();
    rvi_diag_clear(&st->diag);
    dtype_info dt{};
    dt.type = (sel & 0x80) != 0 ? DT_CLOB : DT_BLOB;
    rvi_zone_info ctx;
    rvi_init_zone_info(&ctx, st->con);
    if (((sel >> 4) & 3) == 2)
        ctx.client_code = PG_UTF16;
    li->null_flag = 0;
    li->end = 0;
    li->got = 0;
    li->data_len = 0;
    uint8_t buf[16];
    void* dst = nullptr;
    int64_t cap = 0;
    if ((sel & 0x40) != 0) {
        uint32_t kept = avail - static_cast<uint32_t>(r);
        if (kept > RVI_LOB_DATA_MAX)
            kept = RVI_LOB_DATA_MAX;
        if (kept != 0)
            memcpy(li->data, p + r, kept);
        li->data_len = kept;
        li->got = kept;
        li->end = 1;
        dst = buf;
        cap = 1 + (kept & 15);
    }
    rvi_lob_out o{-7, -7, -7};
    const int32_t rc = rvi_fill_lob_data_n(st, sel & 1, li, 0, 1, ctype, &dt, &ctx, p, avail, dst, cap,
                                           RVI_LOB_TO_BOUND, &o);
    rvi_deinit_zone_info(&ctx);
    if (!one_of(rc, {RVSQL_SUCCESS, RVSQL_SUCCESS_WITH_INFO, RVSQL_NO_DATA, RVSQL_ERROR}))
        abort();
    if ((rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO) &&
        ((o.len < 0 && o.len != RVSQL_NO_TOTAL) || o.stored < 0 || o.stored > cap))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t sel = data[0];
    const uint8_t row_info = sel & 1;
    rvi_con* con = connection();
    con->proto_level = kLevels[(sel >> 2) & 3];
    std::vector<uint8_t> value(data + 1, data + size);
    // An empty vector has no block; give the decoders a pointer to nothing readable then.
    const uint8_t* p = value.empty() ? nullptr : value.data();
    const auto avail = static_cast<uint32_t>(value.size());
    static lob_info li;
    rvi_init_lob_info(&li);
    if ((sel & 2) == 0) {
        int32_t r = rvi_read_inrow_lob_info_n(con, &li, p, avail, row_info);
        if (r == RVI_ERR_COMM_MESSAGE)
            return 0;
        if (!one_of(r, {13, 43, 47}) || li.total_len < 0 || static_cast<uint64_t>(r) + li.total_len > avail)
            abort();
        uint64_t n = static_cast<uint64_t>(li.total_len);
        if (n > RVI_LOB_DATA_MAX)
            n = RVI_LOB_DATA_MAX;
        memcpy(li.data, p + r, n);
        li.data_len = static_cast<uint32_t>(n);
    } else {
        // The prefetch's reader of the same descriptor: the fields or a refusal, within the value.
        rvi_lob_col el{};
        int32_t e = rvi_get_simple_outrow_lob_info_n(con, row_info, p, avail, &el);
        if (e != 0 && e != RVI_ERR_COMM_MESSAGE)
            abort();
        int32_t r = rvi_read_outrow_lob_info_n(con, &li, p, avail, row_info);
        if (r == RVI_ERR_COMM_MESSAGE)
            return 0;
        if (!one_of(r, {21, 35, 39, 43, 47}) || static_cast<uint32_t>(r) > avail || li.desc_read != 1)
            abort();
        deliver(sel, &li, p, avail, r);
    }
    return 0;
}
