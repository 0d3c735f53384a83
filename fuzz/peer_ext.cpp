// Random bytes through the protocol peer's readers of the extended commands: the XA request reader,
// the packed-block reader of FLDR_INSERT, and a run of extended requests answered by one logged-in
// session (XA verbs over a table the session writes, a fast load of that table, the other extended
// commands).  Layout of the input: a control byte (0 XA reader, 1 block reader, else the session run),
// then for the readers the body; for the session run a list of requests, each a command index byte,
// a u16 length and that many body bytes.
// Checks: the XA reader takes exactly 148 bytes and a valid id's key stays inside the id; the block
// reader's accepted blocks lie inside the input with whole rows of their column count; every answer
// the session gives is a well-formed frame, and the session frees whatever state the run left
// (a branch held, a load set up).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "peer/peer_block.h"
#include "peer/peer_fldr.h"
#include "peer/peer_xa.h"
#include "peer_fuzz.h"

using namespace rvi::peer;

namespace {

peer_options g_opt;

const uint16_t k_cmds[] = {cmd_xa,
                           cmd_xa,
                           cmd_xa,
                           cmd_fldr_insert,
                           cmd_fldr_insert,
                           cmd_fldr_set2,
                           cmd_fldr_set_huge_sub,
                           cmd_fldr_clr,
                           cmd_fldr_get_table_info,
                           cmd_fldr_get_col_info,
                           cmd_fldr_get_index_info,
                           cmd_fldr_col_fun_info,
                           cmd_fldr_get_table_mpp_info,
                           cmd_fldr_fresh_identity,
                           cmd_fldr_lob_put,
                           cmd_fldr_lob_put_ex,
                           cmd_fldr_interval,
                           cmd_check_tab_fast_ins,
                           cmd_link_get_tv,
                           cmd_link_get_proc,
                           cmd_set_subscribe_log,
                           cmd_clear_subscribe,
                           cmd_get_subscribe_orderly,
                           cmd_get_subscribe_singlely,
                           cmd_commit,
                           cmd_rollback,
                           cmd_prepare}; /* an insert into t, autocommit off */

void check_xa(const uint8_t* p, size_t n)
{
    peer_xa_req q;
    const char* why = nullptr;
    int32_t code = peer_xa_read(p, (uint32_t)n, &q, &why);
    if ((code == 0) != (n == xa_req_len) || (code != 0 && code != err_bad_msg))
        abort();
    std::string key;
    if (code == 0 && peer_xa_key(q.xid, &key) && (key.size() < 13 || key.size() > xa_xid_len))
        abort();
}

void check_block(const uint8_t* p, size_t n)
{
    uint32_t used = 0;
    uint16_t ncols = 0;
    std::vector<std::vector<peer_row_val>> rows;
    const char* why = nullptr;
    int32_t code = peer_block_read(p, (uint32_t)n, &used, &ncols, &rows, &why);
    if (code != 0) {
        if ((code != err_bad_msg && code != err_param_type) || why == nullptr || !rows.empty())
            abort();
        return;
    }
    if (used < block_head_len || used > n || rows.size() > block_rows_max)
        abort();
    for (const auto& row : rows)
        if (row.size() != ncols)
            abort();
}

void answer(peer_session* s, uint16_t cmd, int32_t stmt, const uint8_t* body, size_t n, bool exec)
{
    std::vector<uint8_t> f = peer_fuzz::frame(cmd, stmt, nullptr, exec);
    f.insert(f.end(), body, body + n);
    uint32_t len = (uint32_t)n;
    memcpy(&f[6], &len, 4);
    if (cmd == cmd_fldr_insert || cmd == cmd_fldr_clr)
        f[20] = 1;
    wire_buf ans;
    peer_action act = peer_session_handle(s, f.data(), (uint32_t)f.size(), &ans);
    peer_fuzz::check_answer(act, ans);
}

void run_session(const uint8_t* p, size_t n)
{
    peer_session s;
    peer_fuzz::enter(&s, &g_opt, "file:/rvi_peer_fuzz_ext?vfs=memdb");
    s.stmts[1].id = 1;
    s.next_stmt = 2;
    static const char setup[] =
        "create table if not exists t(a integer primary key, b varchar(8), c dec(5,1));"
        "delete from t; insert into t values(1, 'one', 1.5)";
    answer(&s, cmd_prepare, 1, reinterpret_cast<const uint8_t*>(setup), sizeof setup, true);
    static const char ins[] = "insert into t(b, c) values('x', 2.5)";
    size_t off = 0;
    for (int k = 0; k < 12 && n - off >= 3; ++k) {
        uint16_t cmd = k_cmds[p[off] % (sizeof k_cmds / sizeof k_cmds[0])];
        size_t len = (size_t)p[off + 1] | (size_t)p[off + 2] << 8;
        off += 3;
        if (len > n - off)
            len = n - off;
        if (cmd == cmd_prepare) {
            std::vector<uint8_t> f = peer_fuzz::frame(cmd_prepare, 1, ins, false);
            f[21] = 1; /* execute at once with autocommit off */
            wire_buf ans;
            peer_fuzz::check_answer(peer_session_handle(&s, f.data(), (uint32_t)f.size(), &ans), ans);
        } else {
            answer(&s, cmd, 1, p + off, len, false);
        }
        off += len;
    }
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
    if (size < 1 || size > (1u << 20))
        return 0;
    if (data[0] == 0)
        check_xa(data + 1, size - 1);
    else if (data[0] == 1)
        check_block(data + 1, size - 1);
    else
        run_session(data + 1, size - 1);
    return 0;
}
