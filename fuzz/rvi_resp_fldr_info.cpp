// Random answers to the fast-loader table and column information requests and the
// fast-insert check.  Byte 0 chooses the conversion mode (0, or a GB18030 server to a UTF-8
// client) and byte 1 the caller's room; the rest is the received answer.  Checks: results
// from the documented set, nothing written past the room (the output is a heap block of
// exactly the room), the reported length inside it, the fast-insert names terminated inside
// their buffers and the column count within its array.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "conv/rvi_text.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_resp.h"
#include "rvi/rvi_resp_ext.h"
#include "rvi_fuzz_con.h"
#include "text/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t sel = data[0];
    const uint32_t cap = static_cast<uint32_t>(data[1]) * 4;
    std::vector<uint8_t> answer(data + 2, data + size);
    msgbuf* b = rvifuzz::buffer();
    rvifuzz::put_answer(b, answer, 0);
    rvi_cnvt_info cp{PG_UTF8, PG_UTF8, 1, 0, 0, 0};
    if (sel & 1) {
        cp.svr_code = PG_GB18030;
        cp.from_svr = RVI_CNVT_LOCAL_TO_UTF8;
    }
    std::unique_ptr<uint8_t[]> out(new uint8_t[cap == 0 ? 1 : cap]);
    rvi_diag d;
    rvi_init_diag(&d, RVSQL_HANDLE_DBC, &d);
    uint32_t len = 0;
    uint16_t n1, n2, n3;
    uint8_t b26, b27;
    int32_t r = rvi_resp_fldr_get_tab_info(&d, b, &n1, &n2, &n3, out.get(), cap, &len, &cp, &b26, &b27);
    if ((r != 0 && r != RVSQL_ERROR) || len > cap || (r != 0 && len != 0))
        abort();
    r = rvi_resp_fldr_get_col_info(&d, b, out.get(), cap, &len, &cp);
    if ((r != 0 && r != RVSQL_ERROR) || len > cap)
        abort();
    rvi_diag_clear(&d);
    rvi_deinit_diag(&d);

    int32_t eligible = 0;
    char schema[RVI_FAST_INS_NAME_CAP], table[RVI_FAST_INS_NAME_CAP];
    uint16_t ncols = 0;
    int16_t ids[RVI_FAST_INS_MAX_COLS];
    r = rvi_resp_check_tab_fast_ins(b, &eligible, schema, table, &ncols, ids);
    if (r > 0)
        abort();
    if (r == 0 && eligible != 0 &&
        (strnlen(schema, sizeof schema) == sizeof schema || strnlen(table, sizeof table) == sizeof table ||
         ncols > RVI_FAST_INS_MAX_COLS))
        abort();
    rvifuzz::drop_answer(b);
    return 0;
}
