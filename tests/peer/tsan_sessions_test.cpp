// Many sessions at once on one peer: each client thread logs in, writes its own table, reads it back
// across several fetches and logs out, round after round, while other threads do the same.
#include "peer_client.h"
#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace rvi_t_tsan_sessions_test { // own names: the test programs are unity builds

namespace {

using peertest::Bytes;
using peertest::Client;
using peertest::g32;
using peertest::g64;
using peertest::rc_of;

void one_client(uint16_t port, int id, int rounds, std::atomic<int>* failures)
{
    for (int r = 0; r < rounds; ++r) {
        Client c;
        if (!c.open(port)) {
            failures->fetch_add(1);
            return;
        }
        int32_t s = c.alloc_stmt();
        std::string t = "t" + std::to_string(id);
        bool ok =
            rc_of(c.exec(s, "create table if not exists " + t + "(i integer, v text)")) == 0 &&
            rc_of(c.exec(s, "delete from " + t)) == 0 &&
            rc_of(c.exec(s,
                         "insert into " + t +
                             " with recursive n(i) as (select 1 union all select i + 1 from n where i < 500) "
                             "select i, printf('%040d', i) from n",
                         false)) == 0 &&
            rc_of(c.call(peertest::simple_req(8))) == 0;
        Bytes a = c.exec(s, "select i, v from " + t + " order by i");
        ok = ok && rc_of(a) == 0 && g64(a, 24) == 500;
        uint64_t got = ok ? g32(a, 35) : 0;
        while (ok && got < 500) {
            Bytes f = c.call(peertest::fetch_req(s, (int64_t)got, 500 - (int64_t)got, 4));
            ok = rc_of(f) == 0 && g32(f, 28) > 0;
            got += ok ? g32(f, 28) : 0;
        }
        if (!ok || got != 500)
            failures->fetch_add(1);
    }
}

TEST(PeerConcurrency, SessionsRunSideBySide)
{
    rvi::peer::peer_options o = peertest::base_options();
    o.busy_ms = 20000;
    o.log_entries = 64; /* the command log goes round many times while the sessions write it */
    peertest::Peer peer(o);
    ASSERT_TRUE(peer.ok());
    std::atomic<int> failures{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            one_client(peer.port(), i, 6, &failures);
            finished.fetch_add(1);
        });
    // The log is read while it is written: never more than its size.
    EXPECT_TRUE(rvi_test::wait_for(
        [&] {
            EXPECT_LE(rvi::peer::peer_get_commands(peer.srv()).size(), 64u);
            return finished.load() == 8;
        },
        std::chrono::seconds(120)))
        << "the sessions did not finish";
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    rvi::peer::peer_stats st = rvi::peer::peer_get_stats(peer.srv());
    EXPECT_EQ(st.connections, 48u);
    // Every request is in the log or counted as fallen off (the last ones are logged before their
    // answers go, and every client had its answers).
    EXPECT_EQ(rvi::peer::peer_get_commands(peer.srv()).size() + rvi::peer::peer_commands_dropped(peer.srv()),
              st.requests);
}

// Sessions on several threads replay the one kept result at once: it is shared, never copied or
// changed, and the counters add up.
TEST(PeerConcurrency, SessionsShareTheReplayedResult)
{
    rvi::peer::peer_options o = peertest::base_options();
    o.replay_setup =
        "create table r(i integer, v varchar(40));"
        "insert into r with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000) "
        "select i, printf('%040d', i) from n;";
    o.replay_sql = "select i, v from r order by i";
    peertest::Peer peer(o);
    ASSERT_TRUE(peer.ok());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            Client c;
            if (!c.open(peer.port())) {
                failures.fetch_add(1);
                return;
            }
            int32_t s = c.alloc_stmt();
            for (int round = 0; round < 3; ++round) {
                Bytes a = c.exec(s, o.replay_sql);
                bool ok = rc_of(a) == 0 && g64(a, 24) == 2000;
                int64_t got = ok ? g32(a, 35) : 0;
                while (ok && got < 2000) {
                    Bytes f = c.call(peertest::fetch_req(s, got, 2000 - got, 4));
                    ok = rc_of(f) == 0 && g32(f, 28) > 0;
                    std::vector<peertest::Row> rows = peertest::read_rows(f, 64, f.size(), 2);
                    ok = ok && !rows.empty() && rows[0].vals[0].text == peertest::le32((int32_t)got + 1);
                    got += ok ? g32(f, 28) : 0;
                }
                if (!ok || got != 2000)
                    failures.fetch_add(1);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    rvi::peer::peer_stats st = rvi::peer::peer_get_stats(peer.srv());
    for (int i = 0; i < 500 && st.replay_rows < 6u * 3 * 2000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        st = rvi::peer::peer_get_stats(peer.srv());
    }
    EXPECT_EQ(st.replay_rows, 6u * 3 * 2000);
}

// The instance's catalog is shared: sessions write their tables (new stamps), read them with the cache
// section and ask TABLE_TS at once, and every table keeps one id; a stamp only grows.
TEST(PeerConcurrency, SessionsShareTheTableStamps)
{
    rvi::peer::peer_options o = peertest::base_options();
    o.busy_ms = 20000;
    o.cache_section = true;
    o.lob_columns = true;
    peertest::Peer peer(o);
    ASSERT_TRUE(peer.ok());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            Client c;
            if (!c.open(peer.port())) {
                failures.fetch_add(1);
                return;
            }
            int32_t s = c.alloc_stmt();
            std::string name = "w" + std::to_string(t % 3); /* two sessions on each table */
            bool ok = rc_of(c.exec(s, "create table if not exists " + name + "(i integer, b blob)")) == 0;
            int64_t last = 0;
            for (int round = 0; ok && round < 20; ++round) {
                ok = rc_of(c.exec(s, "insert into " + name + " values(" + std::to_string(round) + ", x'00')")) == 0;
                Bytes a = c.exec(s, "select i, b from " + name);
                uint32_t end = ok && rc_of(a) == 0 ? g32(a, 55) : 0;
                ok = ok && end > 64 && peertest::g16(a, end) == 1;
                uint32_t id = ok ? g32(a, end + 2) : 0;
                Bytes ts = c.call(peertest::table_ts_req({id}));
                int64_t stamp = rc_of(ts) == 0 && ts.size() == 72 ? g64(ts, 64) : -1;
                ok = ok && stamp >= last && stamp > 0;
                last = stamp;
            }
            if (!ok)
                failures.fetch_add(1);
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace

}  // namespace rvi_t_tsan_sessions_test
