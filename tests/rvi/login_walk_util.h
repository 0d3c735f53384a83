// Helpers of the login tests: connections logged in through rvi_login against protocol peers
// on loopback, logged out by hand (the connection's sessions released and its login state
// reset), and what the peers saw.
#ifndef RVI_TESTS_RVI_LOGIN_WALK_UTIL_H
#define RVI_TESTS_RVI_LOGIN_WALK_UTIL_H

#include "crypto/cyt_lib.h"
#include "peer/peer_client.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_cmd.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_login.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_resp.h"

#include "msg_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace logintest {

inline bool have_crypto()
{
    return cyt_lib.handle != nullptr && cyt_lib.load_error == 0;
}

// The session is released and the connection is back to not logged in.
inline void hand_logout(rvi_con* con)
{
    rvi_disconn(con);
    rvi_set_con_logout(con);
}

// A statement allocated over the primary session through the exchange: its id, or -1.
inline int32_t alloc_over(rvi_con* con)
{
    msgbuf* b = rvi_alloc_con_msgbuf(con);
    if (b == nullptr)
        return -1;
    int32_t id = -1;
    if (rvi_req_alloc_stmt(b) == 0 && rvi_msg(con, b) >= 0) {
        int32_t rc = 0;
        if (rvi_resp_get_ret_code(b, &rc) == 0 && rc == 0)
            id = static_cast<int32_t>(b->recv[0] | b->recv[1] << 8 | b->recv[2] << 16 |
                                      static_cast<uint32_t>(b->recv[3]) << 24);
    }
    rvi_release_con_msgbuf(con, b);
    return id;
}

inline uint64_t connections(peertest::Peer& p)
{
    return msgtest::peer_connections(p);
}

// A loopback port where nothing listens.
inline uint16_t dead_port()
{
    return msgtest::closed_port();
}

inline std::string addr(uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port);
}

inline rvi::peer::peer_options server(uint16_t mode, uint16_t status = 4)
{
    rvi::peer::peer_options o = peertest::base_options();
    o.server_mode = mode;
    o.server_status = status;
    return o;
}

inline int32_t diag_code(rvi_con* con, int32_t n = 1)
{
    if (n > con->diag.count)
        return 0;
    rvi_diag_rec* r = rvi_get_diag_nth_rec(&con->diag, n);
    return r == nullptr ? 0 : r->code;
}

inline std::string diag_text(rvi_con* con, int32_t n = 1)
{
    if (n > con->diag.count)
        return std::string();
    rvi_diag_rec* r = rvi_get_diag_nth_rec(&con->diag, n);
    return r == nullptr || r->text == nullptr ? std::string() : std::string(r->text);
}

} // namespace logintest

#endif
