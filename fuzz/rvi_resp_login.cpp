// Random login answers into rvi_resp_login.  The first byte chooses the protocol level (bits
// 0-1: 3, 4, 8 or 9), the UKEY kind (bit 2: 0 or 2, whose unwrapping fails without its
// plug-in), the answering server (bit 3), the isolation level asked for (bits 4-5) and the
// from-server conversion (bit 6: the server sends UTF-8 to a GB18030 client); the rest is the
// received answer.  Checks: the result is 0 (at most the isolation warning) or -1 with one
// record; every text the answer filled stays terminated inside its room; the format source
// byte and the ROWID layout hold values that can be.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "conv/rvi_text.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_resp_login.h"
#include "rvi_fuzz_con.h"

namespace {

// A standby session beside the primary, and login users of both.
rvi_con* connection()
{
    static rvi_con* con = [] {
        rvi_con* c = rvifuzz::connection();
        c->svr_standby = rvi_alloc_con_svr_info();
        strcpy(c->svr->key.user, "sysdba");
        strcpy(c->svr_standby->key.user, "u\xC3\xA4");
        return c;
    }();
    return con;
}

bool terminated(const char* s, size_t cap)
{
    return strnlen(s, cap) < cap;
}

const uint16_t kLevels[4] = {3, 4, 8, 9};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t sel = data[0];
    std::vector<uint8_t> answer(data + 1, data + size);
    rvi_con* con = connection();
    const int target = (sel >> 3) & 1;
    rvi_con_svr_info* s = target != 0 ? con->svr_standby : con->svr;
    con->proto_level = kLevels[sel & 3];
    con->cred_kind = (sel & 4) != 0 ? 2 : 0;
    s->key.isolation = (sel >> 4) & 3;
    con->cnvt.client_code = (sel & 0x40) != 0 ? 10 : 1;
    con->cnvt.svr_code = 1;
    con->cnvt.to_svr = rvi_need_cnvt(&con->cnvt, 1);
    con->cnvt.from_svr = rvi_need_cnvt(&con->cnvt, 2);

    msgbuf* b = rvifuzz::buffer();
    rvifuzz::put_answer(b, answer, target);
    int32_t r = rvi_resp_login(con, b);
    if ((r != 0 && r != RVSQL_ERROR) || (r != 0 && con->diag.count != 1) || (r == 0 && con->diag.count > 1))
        abort();
    const rvi_key_info& k = s->key;
    if (!terminated(k.svr_name, sizeof k.svr_name) || !terminated(k.schema, sizeof k.schema) ||
        !terminated(k.catalog, sizeof k.catalog) || !terminated(k.eff_user, sizeof k.eff_user) ||
        !terminated(k.attr_12416, sizeof k.attr_12416) || !terminated(k.attr_12417, sizeof k.attr_12417) ||
        !terminated(k.login_val_f, sizeof k.login_val_f) ||
        !terminated(con->standby_host, sizeof con->standby_host))
        abort();
    if (con->nls_flag > 2 || con->rowid_layout.node_bits > 32 ||
        (con->rowid_layout.row_bits != 0 && con->rowid_layout.row_bits != 44 &&
         con->rowid_layout.row_bits != 48))
        abort();
    rvi_diag_clear(&con->diag);
    rvifuzz::drop_answer(b);
    return 0;
}
