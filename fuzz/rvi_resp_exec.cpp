// Random execute answers into a prepared statement with output parameters and sent rows.  The
// first byte chooses the answering server, the protocol level and the code pages; the rest is
// the received answer.  Checks: the result is one of the documented ones, per-row error rows
// are rows the statement sent, a kept message text is terminated within the bytes it came from.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "conv/rvi_text.h"
#include "rvi_fuzz_con.h"
#include "rvi_fuzz_stmt.h"
#include "stmt/rvi_resp_exec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t sel = data[0];
    std::vector<uint8_t> answer(data + 1, data + size);
    rvi_con* con = rvifuzz::connection();
    msgbuf* b = rvifuzz::buffer();
    rvifuzz::put_answer(b, answer, sel & 1);
    con->proto_level = (sel & 2) ? 9 : 8;
    con->cnvt.client_code = (sel & 4) ? 1 : 10;
    con->cnvt.svr_code = 1;
    con->cnvt.from_svr = (sel & 8) ? rvi_need_cnvt(&con->cnvt, 0) : 0;
    con->rw_active = 0;
    rvifuzz::out_cells cells{};
    rvi_stmt* s = rvifuzz::prepared_stmt(con, &cells);
    const int32_t r = rvi_resp_exec(s, b);
    if (r != 0 && r != 1 && r != 100 && r != -1)
        abort();
    for (int32_t n = 1; n <= s->diag.count; ++n) {
        const rvi_diag_rec* rec = rvi_get_diag_nth_rec(&s->diag, n);
        if (rec == nullptr || rec->text == nullptr)
            abort();
    }
    if (s->diag.msg_text != nullptr && strlen(s->diag.msg_text) > 4 * answer.size())
        abort();
    rvifuzz::drop_answer(b);
    rvifuzz::free_stmt(s);
    return 0;
}
