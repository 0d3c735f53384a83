// Random more-results answers into a statement that has a result open.  The first byte
// chooses the answering server and whether the statement's function code is already known;
// the rest is the received answer.  Checks: results are the documented ones, the previous
// result is closed whatever the answer, an opened result has the columns it announced.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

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
    rvifuzz::out_cells cells{};
    rvi_stmt* s = rvifuzz::prepared_stmt(con, &cells);
    std::vector<uint8_t> opener(MSG_HEAD_SIZE, 0);
    rvifuzz::put_answer(b, opener, 0);
    if (rvi_resp_init_cursor(s, b) != 0)
        abort();
    s->diag.func_code = (sel & 2) ? 28 : 0;
    rvifuzz::put_answer(b, answer, sel & 1);
    const int32_t r = rvi_resp_more_result(s, b);
    if (r != 0 && r != 100 && r != -1)
        abort();
    if (r == 0 && s->cursor_open != 0) {
        const uint16_t ncols = static_cast<uint16_t>(answer[22] | (answer[23] << 8));
        if (s->ird.count != ncols || s->cursor->valid != 1)
            abort();
    }
    if (r != 0 && s->cursor_open != 0)
        abort();
    rvifuzz::drop_answer(b);
    rvifuzz::free_stmt(s);
    return 0;
}
