// Random prepare answers into a fresh statement, and random bytes through the description
// reader into an IRD and an IPD record.  The first byte chooses the field-encryption mode,
// the description format (base column names), the answering server and the code pages; the
// rest is the received answer.  Checks: results are the documented ones, a description never
// claims more bytes than it was given, every kept name is terminated inside its field, the
// descriptors hold no more records than the answer announced, an explain text is terminated.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "conv/rvi_text.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_handle.h"
#include "rvi_fuzz_con.h"
#include "stmt/rvi_resp_prepare.h"
#include "stmt/stmt.h"

namespace {

const int32_t kCodePages[4] = {1, 2, 3, 10};

void check_names(const desc_id& id)
{
    const char* names[5] = {id.name, id.base_col, id.type_name, id.table, id.schema};
    for (const char* n : names)
        if (strnlen(n, RVI_DESC_NAME_LEN + 1) > RVI_DESC_NAME_LEN)
            abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t sel = data[0];
    std::vector<uint8_t> answer(data + 1, data + size);
    rvi_con* con = rvifuzz::connection();
    msgbuf* b = rvifuzz::buffer();
    rvifuzz::put_answer(b, answer, sel & 1);
    con->attr_12428 = (sel >> 1) & 1;
    con->cnvt.client_code = kCodePages[(sel >> 3) & 3];
    con->cnvt.svr_code = kCodePages[(sel >> 5) & 3];
    con->cnvt.from_svr = (sel & 0x80) ? rvi_need_cnvt(&con->cnvt, 0) : 0;

    auto* s = static_cast<rvi_stmt*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_STMT, sizeof(rvi_stmt)));
    if (s == nullptr || rvi_init_stmt(con, s) != RVI_WARN_SUCCESS)
        abort();
    s->desc_fmt = (sel >> 2) & 1;

    const int32_t r = rvi_resp_prepare(s, b);
    if (r != 0 && r != 1 && r != -1)
        abort();
    if (r >= 0 && answer.size() >= MSG_HEAD_SIZE) {
        const uint16_t nparams = static_cast<uint16_t>(answer[22] | (answer[23] << 8));
        const uint16_t ncols = static_cast<uint16_t>(answer[24] | (answer[25] << 8));
        if (nparams > 0 && s->ipd.count + s->fe_ipd.count > nparams)
            abort();
        if (ncols > 0 && s->ird.count != ncols)
            abort();
    }
    for (int32_t k = 1; k <= s->ird.count; ++k)
        check_names(static_cast<ird_rec*>(rvi_desc_find_rec(&s->ird, k))->id);
    for (int32_t k = 1; k <= s->ipd.count; ++k)
        check_names(static_cast<ipd_rec*>(rvi_desc_find_rec(&s->ipd, k))->id);

    // The description reader over the whole input, as a column and as a parameter.
    rvi_desc* kinds[2] = {&s->ird, &s->ipd};
    for (rvi_desc* d : kinds) {
        if (rvi_set_desc_count(d, 1) != RVI_WARN_SUCCESS)
            abort();
        void* rec = rvi_desc_find_rec(d, 1);
        const int32_t n = rvi_fill_desc_rec(answer.data(), static_cast<uint32_t>(answer.size()), d, rec,
                                                  &con->cnvt, (sel >> 2) & 1);
        if (n < -1 && n != RVI_ERR_OUT_OF_MEMORY)
            abort();
        if (n > 0 && (static_cast<size_t>(n) > answer.size() || n < RVI_DESC_FIXED_LEN))
            abort();
        if (n > 0)
            check_names(d == &s->ird ? static_cast<ird_rec*>(rec)->id : static_cast<ipd_rec*>(rec)->id);
    }

    const int32_t e = rvi_resp_get_explain(s, b);
    if (e != 0 && e != -1)
        abort();
    if (e == 0 && s->diag.explain_text != nullptr &&
        strlen(s->diag.explain_text) > 4 * static_cast<size_t>(answer.size()))
        abort();

    rvifuzz::drop_answer(b);
    rvi_clear_stmt_rt_info(s);
    rvi_free_stmt_low(s);
    return 0;
}
