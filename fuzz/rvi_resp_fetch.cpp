// Random fetch answers, row-record and packed, into a statement with an open result.  The first
// byte chooses the fetch start, and with its top bit the answer arrives in a heap block of the
// buffer's own (which the cursor takes over) rather than in bytes lent to it; the rest is the
// received answer.  Checks: results are the documented ones, the rows reported held match the
// answer's count, the end of the rows keeps the answer's total, a taken answer leaves the buffer
// empty.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "mem/mem2_pool.h"
#include "rvi/rvi_module.h"
#include "rvi_fuzz_con.h"
#include "rvi_fuzz_stmt.h"
#include "stmt/cursor.h"
#include "stmt/rvi_resp_rs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t sel = data[0];
    std::vector<uint8_t> answer(data + 1, data + size);
    rvi_con* con = rvifuzz::connection();
    msgbuf* b = rvifuzz::buffer();
    rvifuzz::put_answer(b, answer, 0);
    rvifuzz::out_cells cells{};
    rvi_stmt* s = rvifuzz::prepared_stmt(con, &cells);
    // An open row-record result: the cursor as an execute answer leaves it.
    std::vector<uint8_t> opener(MSG_HEAD_SIZE, 0);
    opener[44] = 0xFF;
    opener[45] = 0xFF;
    rvifuzz::put_answer(b, opener, 0);
    if (rvi_resp_init_cursor(s, b) != 0)
        abort();
    rvifuzz::put_answer(b, answer, 0);
    uint8_t* own = nullptr;
    if ((sel & 0x80) != 0 && !answer.empty()) {
        // As the exchange leaves an answer longer than the inline area.
        own = static_cast<uint8_t*>(mem_malloc_ex(rvi_mdl_get_env(), static_cast<uint32_t>(answer.size()),
                                                  __FILE__, __LINE__));
        if (own == nullptr)
            abort();
        memcpy(own, answer.data(), answer.size());
        b->recv = own;
        msgbuf_recv_landed(b);
    }
    int64_t rows = -1;
    const int32_t r = rvi_resp_fetch(s, sel, b, &rows);
    if (own != nullptr && b->recv != own) {
        if (b->recv != b->recv_inline || b->recv_len != 0)
            abort();
        own = nullptr; // the cursor's now
    }
    if (r != 0 && r != 100 && r != -1)
        abort();
    if (r == 0) {
        int32_t n = 0;
        memcpy(&n, answer.data() + 28, 4);
        if (rows != n || rows < 0)
            abort();
    }
    if (r == 100) {
        int64_t total = 0;
        memcpy(&total, answer.data() + 20, 8);
        if (rows != 0 || s->cursor->total_rows != total)
            abort();
    }
    const int32_t rb = rvi_resp_fetch_bdta(s, b);
    if (rb != 100 && rb != -1)
        abort();
    rvifuzz::drop_answer(b);
    if (own != nullptr)
        mem_free(rvi_mdl_get_env(), own);
    rvifuzz::free_stmt(s);
    return 0;
}
