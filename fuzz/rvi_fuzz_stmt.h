// A prepared statement for the fuzz targets over the execute, fetch and more-results answers:
// two parameters (an output VARCHAR bound to a character buffer with an indicator, an
// input/output INTEGER bound to a 32-bit cell without one), two sent rows, and a row filler that
// reads every byte a result hands to the cursor, so that a range running past the answer shows
// under AddressSanitizer.
#ifndef RVI_FUZZ_RVI_FUZZ_STMT_H
#define RVI_FUZZ_RVI_FUZZ_STMT_H

#include <stdint.h>
#include <stdlib.h>

#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_handle.h"
#include "stmt/rvi_resp_rs.h"
#include "stmt/stmt.h"

namespace rvifuzz {

struct out_cells {
    char text[2][32];
    int64_t text_ind[2];
    int32_t num[2];
};

inline int32_t touching_filler(rvi_stmt*, int64_t, int64_t rows, const uint8_t* data, uint32_t len)
{
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < len; ++i)
        sum = static_cast<uint8_t>(sum + data[i]);
    (void)sum;
    return rows < 0 ? -1 : 0;
}

inline rvi_stmt* prepared_stmt(rvi_con* con, out_cells* cells)
{
    rvi::resp_rs_detail::set_row_filler(touching_filler);
    auto* s = static_cast<rvi_stmt*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_STMT, sizeof(rvi_stmt)));
    if (s == nullptr || rvi_init_stmt(con, s) != RVI_WARN_SUCCESS)
        abort();
    s->svr_id[0] = 7;
    if (rvi_set_desc_count(&s->ipd, 2) != RVI_WARN_SUCCESS ||
        rvi_set_desc_count(&s->apd, 2) != RVI_WARN_SUCCESS)
        abort();
    const int32_t wire[2] = {DT_VARCHAR, DT_INT};
    const int16_t dirs[2] = {RVI_PARAM_OUTPUT, RVI_PARAM_INPUT_OUTPUT};
    const int16_t ctypes[2] = {RVSQL_C_CHAR, RVSQL_C_SLONG};
    for (int k = 0; k < 2; ++k) {
        auto* ip = static_cast<ipd_rec*>(rvi_desc_find_rec(&s->ipd, k + 1));
        ip->described = 1;
        ip->id.direction = 1;
        ip->bind_dir = dirs[k];
        ip->id.dtype.type = wire[k];
        ip->id.dtype.len = k == 0 ? 30 : 4;
        auto* ad = static_cast<ad_rec*>(rvi_desc_find_rec(&s->apd, k + 1));
        rvi_set_ad_rec_type_info(ad, ctypes[k]);
        ad->data = k == 0 ? static_cast<void*>(cells->text) : static_cast<void*>(cells->num);
        ad->buf_len = k == 0 ? 32 : 4;
        ad->ind = k == 0 ? cells->text_ind : nullptr;
        ad->oct_len = ad->ind;
        ad->bound = 1;
    }
    s->batch_info.rows =
        static_cast<uint64_t*>(ri_malloc(&rvi_mem_mgmt, 2 * sizeof(uint64_t), __FILE__, __LINE__));
    if (s->batch_info.rows == nullptr)
        abort();
    s->batch_info.rows[0] = 0;
    s->batch_info.rows[1] = 1;
    s->batch_info.count = 2;
    return s;
}

inline void free_stmt(rvi_stmt* s)
{
    rvi_clear_stmt_rt_info(s);
    rvi_free_stmt_low(s);
}

} // namespace rvifuzz

#endif
