// A million rows of (INTEGER, VARCHAR(32), NUMERIC(12,2), TIMESTAMP), generated inside SQLite when the
// peer starts and replayed to a client that fetches them all; the peer's CPU time per row sent is
// printed (a figure to read in the Release build, not a limit).
#include "peer_client.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

namespace rvi_t_slow_replay_test { // own names: the test programs are unity builds

namespace {

using namespace rvi::peer;
using peertest::Bytes;
using peertest::Client;
using peertest::g16;
using peertest::g32;
using peertest::g64;
using peertest::rc_of;

constexpr int64_t k_rows = 1000000;

TEST(PeerReplaySlow, AMillionRowsAreReplayedAndTheCpuPerRowReported)
{
    peer_options o = peertest::base_options();
    o.replay_setup =
        "create table r(id integer, name varchar(32), amount numeric(12,2), ts timestamp);"
        "insert into r with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000000) "
        "select i, printf('customer-%022d', i), (i % 100000) * 1.25, "
        "printf('%s.%06d', datetime(1700000000 + i, 'unixepoch'), i % 1000000) from n;";
    o.replay_sql = "select id, name, amount, ts from r order by id";
    peertest::Peer peer(o);
    ASSERT_TRUE(peer.ok());
    Client c;
    ASSERT_TRUE(c.open(peer.port()));
    int32_t s = c.alloc_stmt();

    Bytes a = c.exec(s, o.replay_sql);
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    ASSERT_EQ(g64(a, 24), k_rows);
    ASSERT_EQ(g16(a, 22), 4u);
    size_t off = 64;
    for (int i = 0; i < 4; ++i)
        off += peertest::desc_len(a, off);
    std::vector<peertest::Row> rows = peertest::read_rows(a, off, a.size(), 4);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].vals[1].text, "customer-0000000000000000000001");
    int64_t got = (int64_t)rows.size();
    int64_t answers = 1;
    while (got < k_rows) {
        Bytes f = c.call(peertest::fetch_req(s, got, k_rows - got, 64));
        ASSERT_EQ(rc_of(f), 0) << "at row " << got;
        uint32_t n = g32(f, 28);
        ASSERT_GT(n, 0u);
        rows = peertest::read_rows(f, 64, f.size(), 4);
        ASSERT_EQ(rows.size(), n);
        ASSERT_EQ(rows[0].vals[0].text, peertest::le32((int32_t)got + 1)) << "rows arrive in order";
        got += n;
        ++answers;
    }
    EXPECT_EQ(got, k_rows);
    EXPECT_EQ(rows.back().vals[0].text, peertest::le32((int32_t)k_rows));
    EXPECT_EQ(rc_of(c.call(peertest::fetch_req(s, INT64_MAX, 1))), -7036);

    peer_stats st = peer_get_stats(peer.srv());
    for (int i = 0; i < 500 && st.replay_rows < (uint64_t)k_rows; ++i) {
        usleep(10000);
        st = peer_get_stats(peer.srv());
    }
    ASSERT_EQ(st.replay_rows, (uint64_t)k_rows);
    double per_row = (double)st.replay_cpu_ns / (double)st.replay_rows;
    printf("peer replay: %lld rows in %lld answers, %.1f ns CPU per row\n", (long long)k_rows,
           (long long)answers, per_row);
    RecordProperty("peer_cpu_ns_per_row", std::to_string(per_row));
}

} // namespace

}  // namespace rvi_t_slow_replay_test
