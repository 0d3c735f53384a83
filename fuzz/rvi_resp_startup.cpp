// Random startup answers into rvi_resp_startup.  The first byte chooses the connection's UKEY
// kind (bits 0-1), whether the port holds a key pair of its own (bit 2), whether a key-exchange
// engine is named (bit 3) and the answering server (bit 4); the rest is the received answer.
// Checks: the result is 0 or -1 with exactly one record; the session's texts stay terminated
// inside their room; the port holds only values the frame layer knows.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "comm/comm_dh.h"
#include "crypto/cyt_cipher.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_resp_login.h"
#include "rvi_fuzz_con.h"

namespace {

struct Fixture {
    comm_port* ports[2] = {};
    uint8_t priv[64] = {}, pub[64] = {};
    bool have_pair = false;
};

Fixture& fixture()
{
    static Fixture f = [] {
        Fixture x;
        rvifuzz::connection()->svr_standby = rvi_alloc_con_svr_info();
        for (comm_port*& p : x.ports)
            p = static_cast<comm_port*>(calloc(1, sizeof(comm_port)));
        int32_t n = 0;
        x.have_pair = zv_dh_gen_respective_key(x.priv, x.pub, &n) == 1;
        return x;
    }();
    return f;
}

bool terminated(const char* s, size_t cap)
{
    return strnlen(s, cap) < cap;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t sel = data[0];
    std::vector<uint8_t> answer(data + 1, data + size);
    Fixture& f = fixture();
    rvi_con* con = rvifuzz::connection();
    const int target = (sel >> 4) & 1;
    rvi_con_svr_info* s = target != 0 ? con->svr_standby : con->svr;
    comm_port* port = f.ports[target];
    comm_port_init(port);
    s->port = port;
    if ((sel & 4) != 0 && f.have_pair) {
        memcpy(port->session_key, f.priv, 64);
        memcpy(port->pub_key, f.pub, 64);
        port->pub_key_len = 64;
    }
    con->cred_kind = sel & 3;
    strcpy(con->svc_set.shake_crypto, (sel & 8) != 0 ? "no_such_engine" : "");

    msgbuf* b = rvifuzz::buffer();
    rvifuzz::put_answer(b, answer, target);
    int32_t r = rvi_resp_startup(con, b);
    if ((r != 0 && r != RVSQL_ERROR) || con->diag.count != (r == 0 ? 0 : 1))
        abort();
    const rvi_key_info& k = s->key;
    if (!terminated(k.version_text, sizeof k.version_text) || k.ukey_chal_len > RVI_CON_UKEY_CHAL_MAX)
        abort();
    if (port->cpr_mode > 2 || port->crc_mode > 2 || port->login_enc > 1)
        abort();
    if (port->cipher_id != -1 && cyt_find_cipher_by_id(static_cast<uint32_t>(port->cipher_id)) == nullptr)
        abort();
    if (port->digest_id != -1 && cyt_find_cipher_by_id(static_cast<uint32_t>(port->digest_id)) == nullptr)
        abort();
    if (r == 0 && k.svr_version < static_cast<int32_t>(RVI_RESP_VERSION_MIN))
        abort();
    rvi_diag_clear(&con->diag);
    s->port = nullptr;
    rvifuzz::drop_answer(b);
    return 0;
}
