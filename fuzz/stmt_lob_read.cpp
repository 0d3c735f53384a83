// Random answers into the locator and BFILE parsers: LOB read, LOB length, write, truncate,
// BFILE read and put-data-2.  The first byte chooses the parser (bits 0-2) and the session's
// 64-bit LOB lengths (bit 3); the rest is the received answer, in a block of exactly its size.
// Checks: results are the documented ones, a piece taken lies within the locator's piece area
// and the caller's buffer (its bytes are read back, so a length past the answer shows as an
// overread), and a refused answer leaves the locator's piece as it was.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "rvi.h"
#include "rvi/rvi_handle.h"
#include "rvi_fuzz_con.h"
#include "stmt/lob_resp.h"

namespace {

void touch(const uint8_t* p, uint32_t n)
{
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < n; ++i)
        sum = static_cast<uint8_t>(sum + p[i]);
    (void)sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t sel = data[0];
    std::vector<uint8_t> answer(data + 1, data + size);
    rvi_con* con = rvifuzz::connection();
    if (con->svr == nullptr && (con->svr = rvi_alloc_con_svr_info()) == nullptr)
        abort();
    con->svr->key.lob_len64 = (sel >> 3) & 1;
    static rvi_lob_lctr* lob = [] {
        auto* l = rvi_lob_rec_alloc();
        rvi_init_lob(rvifuzz::connection(), l);
        return l;
    }();
    static rvi_bfile* bf = [] {
        auto* b = static_cast<rvi_bfile*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_BFILE, sizeof(rvi_bfile)));
        rvi_init_bfile(rvifuzz::connection(), b);
        return b;
    }();
    rvi_diag_clear(&lob->diag);
    rvi_diag_clear(&bf->diag);
    msgbuf* b = rvifuzz::buffer();
    rvifuzz::put_answer(b, answer, 0);
    lob->piece_len = 0;
    int32_t r = 0;
    switch (sel & 7) {
    case 0: {
        int32_t next = 0;
        r = rvi_resp_read_lob(lob, b, &next);
        if (r == 0) {
            if (lob->piece_len > RVI_LOB_PIECE_CAP)
                abort();
            touch(lob->piece, lob->piece_len);
        } else if (lob->piece_len != 0 || (r != RVSQL_ERROR && r != 100)) {
            abort();
        }
        break;
    }
    case 1:
        r = rvi_resp_get_lob_len(lob, b);
        break;
    case 2: {
        int32_t out = 0;
        r = rvi_resp_lob_write(lob, b, &out);
        if (r == 0 && lob->info.kind != RVI_LOB_KIND_INROW && lob->info.kind != RVI_LOB_KIND_OUTROW)
            abort();
        break;
    }
    case 3: {
        int64_t len = 0;
        r = rvi_resp_lob_trunc(lob, b, &len);
        break;
    }
    case 4:
    case 5: {
        uint8_t dst[64];
        int32_t len = -7, len2 = -7;
        uint8_t last = 0;
        const uint32_t cap = (sel & 7) == 4 ? sizeof dst : 3;
        r = rvi_resp_read_bfile(bf, b, dst, cap, &len, &len2, &last);
        if (r == 0 && (len < 0 || static_cast<uint32_t>(len) > cap || len != len2))
            abort();
        if (r == 0)
            touch(dst, static_cast<uint32_t>(len));
        break;
    }
    default: {
        uint8_t desc[RVI_PUT_DATA2_DESC_CAP];
        r = rvi_resp_put_data2(&lob->diag, b, &con->cnvt, desc);
        break;
    }
    }
    if (r != 0 && r != RVSQL_ERROR && r != 100)
        abort();
    rvifuzz::drop_answer(b);
    return 0;
}
