// Random bytes as an EXECUTE2 request to the protocol peer.  Layout of the input: a control byte, the
// u16 parameter count, the i64 row count, then the body (descriptions and rows).  Checks: the reader
// answers 0 or one of its codes; a request it accepts walks again row by row with every cell inside
// the frame and nothing left over; and a logged-in session, whose statements 1 (an insert of two
// parameters) and 2 (a query of one) are prepared, answers it with a well-formed frame.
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

void put_u32(std::vector<uint8_t>& f, size_t off, uint32_t v)
{
    memcpy(&f[off], &v, 4);
}

void check_parse(const std::vector<uint8_t>& f)
{
    peer_request r;
    const char* why = nullptr;
    int32_t code = peer_request_parse(f.data(), (uint32_t)f.size(), &r, &why);
    if (code != 0 && code != err_bad_msg && code != err_param_type)
        abort();
    if (why == nullptr)
        abort();
    if (code != 0)
        return;
    const peer_execute_req& q = r.execute;
    if (q.params.size() != q.nparams || q.rows < 0)
        abort();
    peer_fuzz::inside(q.row_data, f.data(), f.size());
    peer_fuzz::check_rows(q, f.data(), f.size());
}

void run_session(const std::vector<uint8_t>& f)
{
    peer_session s;
    peer_fuzz::enter(&s, &g_opt, "file:/rvi_peer_fuzz_exec?vfs=memdb");
    s.stmts[1];
    s.stmts[2];
    s.next_stmt = 3;
    wire_buf ans;
    s.stmts[3];
    std::vector<uint8_t> p =
        peer_fuzz::frame(cmd_prepare, 3, "create table if not exists t(a integer, b varchar(10))", true);
    if (peer_session_handle(&s, p.data(), (uint32_t)p.size(), &ans) != act_send)
        abort();
    p = peer_fuzz::frame(cmd_prepare, 1, "insert into t values(?, ?)", false);
    if (peer_session_handle(&s, p.data(), (uint32_t)p.size(), &ans) != act_send || ans.size() < 64)
        abort();
    p = peer_fuzz::frame(cmd_prepare, 2, "select a, b from t where a = ?", false);
    if (peer_session_handle(&s, p.data(), (uint32_t)p.size(), &ans) != act_send || ans.size() < 64)
        abort();
    ans.clear();
    peer_action act = peer_session_handle(&s, f.data(), (uint32_t)f.size(), &ans);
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
    if (size < 11)
        return 0;
    uint8_t ctl = data[0];
    std::vector<uint8_t> f(64, 0);
    int32_t stmt = (ctl & 1) != 0 ? 2 : 1;
    memcpy(&f[0], &stmt, 4);
    f[4] = (ctl & 2) != 0 ? cmd_execute : cmd_execute2;
    f[20] = (ctl >> 2) & 1;      /* autocommit */
    f[49] = (ctl >> 3) & 1;      /* continue after row errors */
    memcpy(&f[21], data + 1, 2); /* parameter count */
    memcpy(&f[24], data + 3, 8); /* row count */
    f.insert(f.end(), data + 11, data + size);
    put_u32(f, 6, (uint32_t)(f.size() - 64));
    check_parse(f);
    if ((ctl & 0x10) != 0)
        run_session(f);
    return 0;
}
