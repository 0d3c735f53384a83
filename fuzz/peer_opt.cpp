// Random bytes as an EXEC_OPT or TABLE_TS request to the protocol peer.  Layout of the input: a
// control byte (bit 0 TABLE_TS instead of EXEC_OPT, bit 1 answer it in a session, bit 2 protocol level
// 8 instead of 9), eight bytes for header bytes 20 to 27 (EXEC_OPT: autocommit, the literal count at
// 21, the row count at 24; TABLE_TS: the id count at 20), then the body (EXEC_OPT: the text, its NUL,
// the descriptions and the row of values; TABLE_TS: the ids).
// Checks: the reader answers 0 or one of its codes; an EXEC_OPT it accepts has its text inside the
// frame without a NUL, one row whose cells walk again inside the frame; a TABLE_TS has the ids its
// body holds; a logged-in session with tables and the cache section on answers with a well-formed
// frame.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "peer/peer_request.h"
#include "peer/peer_session.h"
#include "peer_fuzz.h"

using namespace rvi::peer;

namespace {

peer_options g_opt[2]; /* level 9, level 8 */

void check_parse(const std::vector<uint8_t>& f, uint16_t level)
{
    peer_parse_ctx ctx;
    ctx.level = level;
    peer_request r;
    const char* why = nullptr;
    int32_t code = peer_request_parse(f.data(), (uint32_t)f.size(), &r, &why, ctx);
    if (code != 0 && code != err_bad_msg && code != err_param_type)
        abort();
    if (why == nullptr)
        abort();
    if (code != 0)
        return;
    if (r.cmd == cmd_table_ts) {
        if (f.size() - 64 != 4 * r.table_ids.size())
            abort();
        return;
    }
    const peer_exec_opt_req& q = r.opt;
    peer_fuzz::inside(q.sql, f.data(), f.size());
    if (q.sql.n == 0 || memchr(q.sql.p, 0, q.sql.n) != nullptr)
        abort();
    if (q.exec.params.size() != q.exec.nparams || q.exec.rows > 1)
        abort();
    for (const peer_param_desc& d : q.exec.params)
        if (d.direction != 0)
            abort();
    peer_fuzz::inside(q.exec.row_data, f.data(), f.size());
    peer_fuzz::check_rows(q.exec, f.data(), f.size());
}

void run_session(const peer_options* o, const std::vector<uint8_t>& f)
{
    peer_session s;
    peer_fuzz::enter(&s, o, "file:/rvi_peer_fuzz_opt?vfs=memdb");
    s.stmts[1].id = 1;
    s.next_stmt = 2;
    wire_buf ans;
    std::vector<uint8_t> p = peer_fuzz::frame(cmd_prepare, 1,
                                              "create table t(a integer, b varchar(10), r real);"
                                              "insert into t values(5, 'x', -1.5), (6, 'y', 2.5)",
                                              true);
    if (peer_session_handle(&s, p.data(), (uint32_t)p.size(), &ans) != act_send)
        abort();
    ans.clear();
    peer_action act = peer_session_handle(&s, f.data(), (uint32_t)f.size(), &ans);
    peer_fuzz::check_answer(act, ans);
    peer_session_free(&s);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    for (int k = 0; k < 2; ++k) {
        peer_fuzz::init_options(&g_opt[k]);
        g_opt[k].level = k == 0 ? 9 : 8;
        g_opt[k].cache_section = true;
        g_opt[k].updatable = true;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    uint8_t ctl = data[0];
    const peer_options* o = &g_opt[(ctl >> 2) & 1];
    std::vector<uint8_t> f(64, 0);
    int32_t stmt = 1;
    memcpy(&f[0], &stmt, 4);
    uint16_t cmd = (ctl & 1) != 0 ? cmd_table_ts : cmd_exec_opt;
    memcpy(&f[4], &cmd, 2);
    memcpy(&f[20], data + 1, 8);
    f.insert(f.end(), data + 9, data + size);
    uint32_t body = (uint32_t)(f.size() - 64);
    memcpy(&f[6], &body, 4);
    check_parse(f, o->level);
    if ((ctl & 2) != 0)
        run_session(o, f);
    return 0;
}
