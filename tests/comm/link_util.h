// Helpers of the tests that run frames over a live link: receiving one frame through the
// frame layer, and waiting for a helper thread's result within a deadline.
#ifndef RVI_TESTS_COMM_LINK_UTIL_H
#define RVI_TESTS_COMM_LINK_UTIL_H

#include "comm/comm_msg.h"
#include "mem/mem2_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

namespace linkutil {

// One frame into out through comm_msg_recv with a 32 KiB area; the result.
inline int32_t recv_frame(comm_port* p, std::vector<uint8_t>& out)
{
    uint8_t area[32768];
    uint8_t* buf = area;
    uint32_t got = 0;
    int32_t r = comm_msg_recv(nullptr, p, &got, &buf, sizeof area);
    if (r == 0)
        out.assign(buf, buf + got);
    if (buf != area)
        mem_free(nullptr, buf);
    return r;
}

// Waits for a helper thread's result; a result that does not come fails the test (the
// helpers' own time limits make that a fault, not a slow machine).
template <class T> T await(std::future<T>& f, T on_timeout)
{
    if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "helper thread still busy after 30 s";
        return on_timeout;
    }
    return f.get();
}

} // namespace linkutil

#endif
