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

} // namespace peer_fuzz

#endif
