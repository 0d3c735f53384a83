// Random answers into the response frame: the return code, the error block with every
// conversion mode, the simple, commit/rollback and statement-allocation answers and the
// read/write bookkeeping.  The first byte chooses the code-page record and the answering
// server; the rest is the received answer.  Checks: the error block's end lies inside the
// answer, texts are terminated inside their room, results are the documented ones.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "conv/rvi_text.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_resp.h"
#include "rvi_fuzz_con.h"
#include "stmt/resp_stmt.h"
#include "stmt/stmt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t sel = data[0];
    std::vector<uint8_t> answer(data + 1, data + size);
    rvi_con* con = rvifuzz::connection();
    msgbuf* b = rvifuzz::buffer();
    rvifuzz::put_answer(b, answer, sel & 1);

    rvi_cnvt_info cp = rvifuzz::code_pages(sel);

    int32_t rc = 0;
    if (rvi_resp_get_ret_code(b, &rc) != 0 && answer.size() >= MSG_HEAD_SIZE)
        abort();
    char text[RVI_RESP_TEXT_CAP];
    int32_t end = rvi_resp_get_err_msg(b, &cp, text);
    if (end != -1 && (end < MSG_HEAD_SIZE + RVI_RESP_ERR_BLOCK_MIN ||
                      static_cast<size_t>(end) > answer.size() || strnlen(text, sizeof text) == sizeof text))
        abort();
    uint32_t n = rvi_resp_text(&cp, reinterpret_cast<const char*>(answer.data()),
                               static_cast<uint32_t>(answer.size() < 200 ? answer.size() : 200), text, 64);
    if (n >= 64 || text[n] != '\0')
        abort();

    rvi_diag d;
    rvi_init_diag(&d, RVSQL_HANDLE_STMT, &d);
    int32_t r = rvi_resp_nsimple(&d, b, &cp);
    if (r != 0 && r != RVSQL_ERROR)
        abort();
    rvi_diag_clear(&d);
    rvi_deinit_diag(&d);

    con->cnvt = cp;
    con->rw_active = 1;
    con->rw_percent = 25;
    r = (sel & 2) ? rvi_resp_commit(con, b) : rvi_resp_rollback(con, b);
    if (r != 0 && r != RVSQL_ERROR)
        abort();
    if (con->rw_target != 0 && con->rw_target != 1)
        abort();

    rvi_stmt st{};
    st.con = con;
    r = rvi_resp_alloc_stmt(&st, b, text);
    if (r != RVI_WARN_SUCCESS && r >= 0)
        abort();
    r = rvi_resp_alloc_stmt_for_rwseparate(&st, b);
    if (r != 0 && r != RVSQL_ERROR)
        abort();
    rvi_diag_clear(&con->diag);

    rvifuzz::drop_answer(b);
    return 0;
}
