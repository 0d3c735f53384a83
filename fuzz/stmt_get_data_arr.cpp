// Random answers into the get-data-array parser: the whole values of a row's LOB columns into
// the cursor's LOB result set.  The first byte is the count of columns asked (0 to 15); the
// rest is the received answer, in a block of exactly its size.  Checks: the result set holds
// no more elements than were asked, each element's bytes are read back (a length past the
// answer shows as an overread), and a refused answer leaves the earlier elements as they were.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "rvi.h"
#include "rvi/rvi_handle.h"
#include "rvi_fuzz_con.h"
#include "stmt/cursor.h"
#include "stmt/lob_resp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint16_t asked = data[0] & 15;
    std::vector<uint8_t> answer(data + 1, data + size);
    rvi_con* con = rvifuzz::connection();
    static cursor cur;
    static lob_rs lrs;
    static rvi_stmt* s = [] {
        auto* st = static_cast<rvi_stmt*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_STMT, sizeof(rvi_stmt)));
        if (st == nullptr || rvi_init_stmt(rvifuzz::connection(), st) != RVI_WARN_SUCCESS)
            abort();
        rvi_init_cursor(&cur, 0);
        rvi_init_lob_rs(&lrs);
        cur.lob = &lrs;
        st->cursor = &cur;
        return st;
    }();
    (void)con;
    rvi_diag_clear(&s->diag);
    static lob_info li;
    rvi_init_lob_info(&li);
    rvi_lob_col cols[15];
    for (uint16_t i = 0; i < 15; ++i)
        cols[i] = rvi_lob_col_of(&li, 0, 7, static_cast<int16_t>(i + 1), 0);
    // One element of an earlier answer, to see that a refused answer keeps it.
    if (rvi_create_lob_rs_elmts(&lrs, 1) != RVI_WARN_SUCCESS)
        abort();
    msgbuf* b = rvifuzz::buffer();
    rvifuzz::put_answer(b, answer, 0);
    int32_t r = rvi_resp_get_data_arr_n(b, s, cols, asked);
    if (r == 0) {
        if (lrs.n_elmts > asked)
            abort();
        for (uint32_t i = 0; i < lrs.n_elmts; ++i) {
            const lob_rs_elmt& e = lrs.elmts[i];
            if (e.len < 0 || e.data == nullptr || e.col != static_cast<int16_t>(i + 1))
                abort();
            volatile uint8_t sum = 0;
            for (int32_t k = 0; k < e.len; ++k)
                sum = static_cast<uint8_t>(sum + e.data[k]);
            (void)sum;
        }
    } else if (r != RVSQL_ERROR || lrs.n_elmts != 1) {
        abort();
    }
    rvi_free_lob_rs_elmts(&lrs);
    rvifuzz::drop_answer(b);
    return 0;
}
