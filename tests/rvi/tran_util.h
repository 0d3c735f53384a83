// A peer and connections logged in to it by hand, with the peer's command log at hand: the
// fixture of the transaction, logout and statement-handle tests.
#ifndef RVI_TESTS_RVI_TRAN_UTIL_H
#define RVI_TESTS_RVI_TRAN_UTIL_H

#include "msg_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trantest {

using rvi::peer::peer_cmd_rec;

class PeerSession {
  public:
    explicit PeerSession(const rvi::peer::peer_options& o = peertest::base_options()) : peer(o) {}

    // A connection logged in by hand; the command log starts empty after it.
    rvi_con* connect()
    {
        if (!peer.ok())
            return nullptr;
        rvi_con* c = hand.connect({peer.port()});
        clear_log();
        return c;
    }
    void clear_log() { rvi::peer::peer_clear_commands(peer.srv()); }
    std::vector<peer_cmd_rec> log() { return rvi::peer::peer_get_commands(peer.srv()); }
    // The commands received since the log was cleared, in order.
    std::vector<uint16_t> cmds()
    {
        std::vector<uint16_t> out;
        for (const peer_cmd_rec& r : log())
            out.push_back(r.cmd);
        return out;
    }
    // Statement ids named by the CMD_STMT_FREE requests since the log was cleared.
    std::vector<int32_t> freed_ids()
    {
        std::vector<int32_t> out;
        for (const peer_cmd_rec& r : log())
            if (r.cmd == 4)
                out.push_back(r.stmt_id);
        return out;
    }
    // The first value of "sql" run on a fresh connection of its own (autocommit on).
    std::string query_elsewhere(const std::string& sql)
    {
        peertest::Client c;
        if (!c.open(peer.port()))
            return "<no login>";
        int32_t s = c.alloc_stmt();
        return msgtest::first_value(c.exec(s, sql));
    }

    peertest::Peer peer;
    msgtest::HandCons hand;
};

inline int32_t rec_code(rvi_diag* d, int32_t n = 1)
{
    rvi_diag_rec* r = rvi_get_diag_nth_rec(d, n);
    return r == nullptr || d->count < n ? 0 : r->code;
}

inline rvi_stmt* alloc_stmt(rvi_con* con)
{
    rhstmt h = nullptr;
    EXPECT_EQ(rvi_alloc_stmt(con, &h), RVSQL_SUCCESS) << rec_code(&con->diag);
    return static_cast<rvi_stmt*>(h);
}

} // namespace trantest

#endif
