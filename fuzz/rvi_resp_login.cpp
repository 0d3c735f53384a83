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

#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_resp_login.h"
#include "rvi/rvi_text.h"

namespace {

struct Fixture {
    rvi_con* con = nullptr;
    msgbuf* buf = nullptr;
};

Fixture& fixture()
{
    static Fixture f = [] {
        Fixture x;
        rhenv env = nullptr;
        rhcon h = nullptr;
        if (rvi_alloc_env(&env) != RVSQL_SUCCESS || rvi_alloc_con(env, &h) != RVSQL_SUCCESS)
            abort();
        x.con = static_cast<rvi_con*>(h);
        x.con->svr_standby = rvi_alloc_con_svr_info();
        strcpy(x.con->svr->key.user, "sysdba");
        strcpy(x.con->svr_standby->key.user, "u\xC3\xA4");
        x.buf = static_cast<msgbuf*>(malloc(sizeof(msgbuf)));
        msgbuf_init(x.buf, MSGBUF_KIND_HEAP);
        return x;
    }();
    return f;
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
    Fixture& f = fixture();
    rvi_con* con = f.con;
    const int target = (sel >> 3) & 1;
    rvi_con_svr_info* s = target != 0 ? con->svr_standby : con->svr;
    con->proto_level = kLevels[sel & 3];
    con->cred_kind = (sel & 4) != 0 ? 2 : 0;
    s->key.isolation = (sel >> 4) & 3;
    con->cnvt.client_code = (sel & 0x40) != 0 ? 10 : 1;
    con->cnvt.svr_code = 1;
    con->cnvt.to_svr = rvi_need_cnvt(&con->cnvt, 1);
    con->cnvt.from_svr = rvi_need_cnvt(&con->cnvt, 2);

    msgbuf* b = f.buf;
    b->recv = answer.empty() ? b->recv_inline : answer.data();
    b->recv_len = static_cast<uint32_t>(answer.size());
    b->target = target;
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
    b->recv = b->recv_inline;
    b->recv_len = 0;
    return 0;
}
