// What the peer's fuzz targets share: the options every session runs under (one user, short
// limits so no input runs long) and the check of an answer (a whole header whose body length
// agrees with the bytes, unless the session closed).
#ifndef RVI_FUZZ_PEER_FUZZ_H
#define RVI_FUZZ_PEER_FUZZ_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "crypto/cyt_lib.h"
#include "peer/peer_request.h"
#include "peer/peer_session.h"

namespace peer_fuzz {

inline void init_options(rvi::peer::peer_options* o)
{
    if (cyt_sys_init(nullptr) != 0)
        abort();
    o->users.push_back({"SYSDBA", "pass word 9"});
    o->stmt_timeout_ms = 100;
    o->max_result_bytes = 1u << 20;
    o->max_value_bytes = 1u << 20;
}

inline void check_answer(rvi::peer::peer_action act, const std::vector<uint8_t>& ans)
{
    if (act == rvi::peer::act_close)
        return;
    if (ans.size() < 64)
        abort();
    uint32_t body = 0;
    memcpy(&body, &ans[6], 4);
    if (body != ans.size() - 64)
        abort();
}

/* A request frame: the command, the statement, a NUL-terminated text as its body (none for null);
 * with exec, PREPARE's execute-at-once bytes 20 and 21. */
inline std::vector<uint8_t> frame(uint16_t cmd, int32_t stmt, const char* sql, bool exec)
{
    size_t n = sql != nullptr ? strlen(sql) + 1 : 0;
    std::vector<uint8_t> f(64 + n, 0);
    memcpy(&f[0], &stmt, 4);
    memcpy(&f[4], &cmd, 2);
    uint32_t len = (uint32_t)n;
    memcpy(&f[6], &len, 4);
    f[20] = exec ? 1 : 0;
    f[21] = exec ? 1 : 0;
    if (n != 0)
        memcpy(&f[64], sql, n);
    return f;
}

/* A session of the options logged in on the in-memory database of that name. */
inline void enter(rvi::peer::peer_session* s, const rvi::peer::peer_options* o, const char* db)
{
    rvi::peer::peer_session_init(s, o, db, true, rvi::peer::peer_transport::tcp, false);
    std::string err;
    if (rvi::peer::peer_session_enter(s, "SYSDBA", false, &err) != 0)
        abort();
}

/* Aborts when b does not lie inside [f, f + n). */
inline void inside(const rvi::peer::bytes_ref& b, const uint8_t* f, size_t n)
{
    if (b.p != nullptr && (b.p < f || b.p + b.n > f + n))
        abort();
}

/* Walks the rows of an execute request the reader accepted: every row must come back whole, with
 * its cells inside the frame, and nothing may be left over. */
inline void check_rows(const rvi::peer::peer_execute_req& q, const uint8_t* f, size_t n)
{
    using namespace rvi::peer;
    wire_reader rd = rd_open(q.row_data.p, q.row_data.n);
    std::vector<peer_cell> cells;
    int64_t rows = q.ncells > 0 ? q.rows : 0;
    for (int64_t i = 0; i < rows; ++i) {
        if (!peer_exec_next_row(rd, q, cells) || cells.size() != q.ncells)
            abort();
        for (const peer_cell& c : cells) {
            inside(c.v, f, n);
            inside(c.desc, f, n);
            /* Only a value and a locator of an in-row LOB carry bytes of their own. */
            if (c.kind != peer_cell::value && c.kind != peer_cell::locator && c.v.n != 0)
                abort();
            if (c.kind == peer_cell::locator && c.desc.n != peer_locator_desc_len(q.level))
                abort();
        }
    }
    if (rd_left(rd) != 0)
        abort();
}

} // namespace peer_fuzz

#endif
