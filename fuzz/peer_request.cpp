// Random bytes as a request to the protocol peer.  The first byte chooses the session state (new,
// started with a fixed key, logged in with one statement holding a result) and whether the header's
// body length is made to agree with the bytes; the rest is the frame.  Checks: the reader answers 0
// or one of its codes and every byte field it returns lies inside the frame; the session answers
// with a well-formed frame (header, body length matching) or closes.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "crypto/cyt_lib.h"
#include "peer/peer_request.h"
#include "peer/peer_session.h"
#include "peer_fuzz.h"

using namespace rvi::peer;

namespace {

peer_options g_opt;

void check_parse(const uint8_t* f, size_t n)
{
    peer_request r;
    const char* why = nullptr;
    int32_t code = peer_request_parse(f, (uint32_t)n, &r, &why);
    if (code != 0 && code != err_bad_msg && code != err_unknown_cmd && code != err_param_type)
        abort();
    if (why == nullptr)
        abort();
    if (code != 0)
        return;
    for (const bytes_ref& b :
         {r.startup.version, r.startup.ukey_name, r.startup.ukey_data, r.startup.engine_name,
          r.startup.engine_data, r.startup.dh_pub, r.login.user, r.login.password, r.login.app_name,
          r.login.os_name, r.login.host_name, r.login.token, r.login.option_text, r.prepare.sql,
          r.execute.row_data, r.cursor_name.name})
        peer_fuzz::inside(b, f, n);
    if (r.startup.has_dh && r.startup.dh_pub.n != 64)
        abort();
}

void run_session(uint8_t state, const uint8_t* f, size_t n)
{
    peer_session s;
    peer_session_init(&s, &g_opt, "file:/rvi_peer_fuzz?vfs=memdb", true, peer_transport::tcp, false);
    wire_buf ans;
    if (state >= 1) {
        s.state = st_started;
        s.cred_encrypted = true;
        for (int i = 0; i < 64; ++i)
            s.key[i] = (uint8_t)(i * 7 + 1);
    }
    if (state >= 2) {
        std::string err;
        if (peer_session_enter(&s, "SYSDBA", false, &err) != 0)
            abort();
        s.stmts[1];
        s.stmts[2];
        s.next_stmt = 3;
        std::vector<uint8_t> p = peer_fuzz::frame(cmd_prepare, 2, "select 1, 'a' union all select 2, NULL", true);
        if (peer_session_handle(&s, p.data(), (uint32_t)p.size(), &ans) != act_send || ans.size() < 64)
            abort();
    }
    ans.clear();
    peer_action act = peer_session_handle(&s, f, (uint32_t)n, &ans);
    peer_fuzz::check_answer(act, ans);
    peer_session_free(&s);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    peer_fuzz::init_options(&g_opt);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    uint8_t ctl = data[0];
    std::vector<uint8_t> f(data + 1, data + size);
    if ((ctl & 4) != 0 && f.size() >= 64) {
        uint32_t body = (uint32_t)(f.size() - 64);
        memcpy(&f[6], &body, 4);
    }
    check_parse(f.data(), f.size());
    run_session((uint8_t)(ctl & 3) % 3, f.data(), f.size());
    return 0;
}
