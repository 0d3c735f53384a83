// Random answers into the SWITCH-notice reader, the target split and the connection's notice
// record.  The first byte chooses read/write separation and the session's server mode; the rest
// is the received answer, copied into a block of exactly its size so that any read past it is
// caught.  Checks: an ignored notice leaves no target, a taken one is terminated inside its 64
// bytes and is the answer's own bytes and ends the answer's data, a split target has a host of
// 1 to 128 bytes, the connection's record is terminated, and the answer with its notice
// dropped ends where its data ended and carries none.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_switch.h"

namespace {

rvi_con* connection()
{
    static rvi_con* con = [] {
        rhenv env = nullptr;
        rhcon h = nullptr;
        if (rvi_alloc_env(&env) != RVSQL_SUCCESS || rvi_alloc_con(env, &h) != RVSQL_SUCCESS)
            abort();
        auto* c = static_cast<rvi_con*>(h);
        if (rvi_set_ip_info(&c->svr_lst, "127.0.0.1", 5236, 5236) != RVI_WARN_SUCCESS ||
            rvi_set_ip_info(&c->svr_lst, "::1", 5237, 5236) != RVI_WARN_SUCCESS)
            abort();
        return c;
    }();
    return con;
}

bool contains(const uint8_t* data, size_t len, const char* text)
{
    size_t n = strlen(text);
    if (n == 0)
        return true;
    for (size_t i = 0; i + n <= len; ++i)
        if (memcmp(data + i, text, n) == 0)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> answer(data + 1, data + size);
    uint8_t* exact = answer.empty() ? nullptr : static_cast<uint8_t*>(malloc(answer.size()));
    if (exact != nullptr)
        memcpy(exact, answer.data(), answer.size());
    const uint32_t len = static_cast<uint32_t>(answer.size());

    char* target = static_cast<char*>(malloc(RVI_CON_SWITCH_TARGET_LEN + 1));
    int32_t r = rvi_read_switch_notice(exact, len, target);
    if (r != 0 && r != 1)
        abort();
    size_t tl = strnlen(target, RVI_CON_SWITCH_TARGET_LEN + 1);
    if (tl > RVI_CON_SWITCH_TARGET_LEN || (r == 0 && tl != 0) || (r == 1 && !contains(exact, len, target)))
        abort();
    if (r == 1) {
        char host[RVI_SVR_HOST_BUF];
        uint16_t port = 0;
        if (rvi_parse_switch_target(target, host, &port) == 0) {
            size_t hl = strnlen(host, sizeof host);
            if (hl < 1 || hl > RVI_SVR_HOST_MAX)
                abort();
            int32_t idx = rvi_switch_target_index(&connection()->svr_lst, host, port);
            if (idx < -1 || idx >= static_cast<int32_t>(connection()->svr_lst.count))
                abort();
        } else if (host[0] != '\0') {
            abort();
        }
    }
    free(target);
    // The data ends at the answer's end, or at a notice inside it past the header; a notice
    // taken as SWITCH always ends it.
    const uint32_t end = rvi_answer_data_end(exact, len);
    if (end > len || (end != len && end < 64) || (r == 1 && end == len))
        abort();

    rvi_con* con = connection();
    con->rw_active = mode & 1;
    con->svr->key.svr_mode = static_cast<int16_t>(mode >> 1);
    con->switch_notice = 0;
    con->switch_target[0] = '\0';
    int32_t need = rvi_stat_need_swich_n(con, 0, exact, len);
    if ((need != 0 && need != 1) || (need == 1 && con->rw_active != 1))
        abort();
    if (con->switch_notice != r || strnlen(con->switch_target, sizeof con->switch_target) == sizeof con->switch_target)
        abort();
    // Dropped once read, the answer ends where its data ended, and its header names no notice
    // that a reader of the shorter answer would find.
    if (exact != nullptr) {
        const uint32_t dropped = rvi_answer_drop_notice(exact, len);
        if (dropped != end || rvi_answer_data_end(exact, dropped) != dropped)
            abort();
    }
    free(exact);
    return 0;
}
