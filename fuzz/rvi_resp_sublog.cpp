// Random answers to the subscription-log reads.  Byte 0 is the caller's room / 4; the rest is
// the received answer.  Checks: 0 or -1, nothing written past the room (a heap block of
// exactly the room), the length inside it on success, valid date fields in both times.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <memory>
#include <vector>

#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_resp_ext.h"
#include "rvi_fuzz_con.h"
#include "text/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint32_t cap = static_cast<uint32_t>(data[0]) * 4;
    std::vector<uint8_t> answer(data + 1, data + size);
    msgbuf* b = rvifuzz::buffer();
    rvifuzz::put_answer(b, answer, 0);
    rvi_cnvt_info cp{PG_UTF8, PG_UTF8, 1, 0, 0, 0};
    std::unique_ptr<uint8_t[]> out(new uint8_t[cap == 0 ? 1 : cap]);
    rvi_diag d;
    rvi_init_diag(&d, RVSQL_HANDLE_STMT, &d);
    uint32_t len = 0;
    int64_t v1, v2, v3, v4;
    int32_t w1, w3;
    uint8_t w2, has_first = 0;
    zvtime first{}, last{};
    const int32_t r = rvi_resp_get_subscribe_log(&d, b, &cp, out.get(), cap, &len, &v1, &v2, &v3, &v4, &w1, &w2,
                                                 &w3, &has_first, &first, &last);
    if (r != 0 && r != RVSQL_ERROR)
        abort();
    if (r == 0 && (len > cap || has_first > 1 || first.month < 1 || first.month > 12 || last.month < 1 ||
                   last.month > 12))
        abort();
    rvi_diag_clear(&d);
    rvi_deinit_diag(&d);
    rvifuzz::drop_answer(b);
    return 0;
}
