// Global branches of many sessions at once: worker sessions start, write, end and prepare branches of
// their own while another session recovers the prepared ones and commits each exactly once.
#include "peer_client.h"
#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace rvi_t_tsan_xa_test { // own names: the test programs are unity builds

namespace {

using peertest::Bytes;
using peertest::Client;
using peertest::g32;
using peertest::rc_of;

// The body is the verb, a 140-byte branch identifier and the flags. Three 4-byte fields open the
// identifier, which leaves 128 bytes for gtrid: resize fills up a shorter one with zeros (w0r0
// gets 124 of them) and would cut a longer one.
Bytes xa_req(int32_t verb, const std::string& gtrid, int32_t flags)
{
    Bytes f = peertest::head(60);
    peertest::a32(f, (uint32_t)verb);
    peertest::a32(f, 9);
    peertest::a32(f, (uint32_t)gtrid.size());
    peertest::a32(f, 0);
    peertest::abytes(f, gtrid.data(), gtrid.size());
    f.resize(64 + 4 + 140, 0);
    peertest::a32(f, (uint32_t)flags);
    return peertest::finish(f);
}

int32_t result_of(const Bytes& a)
{
    // The size is tested before the result is read at offset 64. A refused or short answer becomes
    // 1 << 30, so a comparison with 0 fails for it as well.
    return a.size() >= 68 && rc_of(a) == 0 ? (int32_t)g32(a, 64) : 1 << 30;
}

// The text 32/32 at the end of the test is 4 * 8 written out, and w * 100 + r there tells rows
// apart only while rounds is at most 100.
constexpr int workers = 4;
constexpr int rounds = 8;

TEST(PeerXaConcurrency, BranchesPreparedAndCommittedAcrossSessions)
{
    rvi::peer::peer_options o = peertest::base_options();
    o.busy_ms = 20000;
    peertest::Peer peer(o);
    ASSERT_TRUE(peer.ok());
    Client setup;
    ASSERT_TRUE(setup.open(peer.port()));
    int32_t ss = setup.alloc_stmt();
    ASSERT_EQ(rc_of(setup.exec(ss, "create table t(w integer, r integer)")), 0);

    std::atomic<int> failures{0};
    std::atomic<int> prepared{0};
    std::vector<rvi_test::DeadlineThread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            Client c;
            if (!c.open(peer.port())) {
                failures.fetch_add(1);
                return;
            }
            int32_t s = c.alloc_stmt();
            for (int r = 0; r < rounds; ++r) {
                std::string id = "w" + std::to_string(w) + "r" + std::to_string(r);
                // The chain stops at the first step that fails, so the last request goes out only
                // for a branch whose insert and earlier requests succeeded.
                bool ok = result_of(c.call(xa_req(7, id, 0))) == 0 &&
                          rc_of(c.exec(
                              s, "insert into t values(" + std::to_string(w) + ", " + std::to_string(r) + ")",
                              false)) == 0 &&
                          result_of(c.call(xa_req(2, id, 0x04000000))) == 0 &&
                          result_of(c.call(xa_req(4, id, 0))) == 0;
                if (!ok)
                    failures.fetch_add(1);
                // Counts each round run, failed or not; a total below 32 means a worker could not
                // log in.
                prepared.fetch_add(1);
            }
        });
    std::atomic<int> committed{0};
    threads.emplace_back([&] {
        Client c;
        if (!c.open(peer.port())) {
            failures.fetch_add(1);
            return;
        }
        // This limit is shorter than the 90 seconds of the join below, so missing branches end in
        // wrong counts and not in a stuck thread.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (committed.load() < workers * rounds && std::chrono::steady_clock::now() < until) {
            Bytes a = c.call(xa_req(5, "", 0x01800000));
            uint32_t n = result_of(a) == 0 ? g32(a, 72) : 0;
            // Records start at 76 and take 140 bytes each. The bound skips one that the answer
            // does not hold whole: two need 76 + 280 = 356 bytes.
            for (uint32_t k = 0; k < n && 76 + 140 * (k + 1) <= a.size(); ++k) {
                Bytes f = peertest::head(60);
                peertest::a32(f, 1);
                peertest::abytes(f, a.data() + 76 + 140 * k, 140);
                peertest::a32(f, 0);
                if (result_of(c.call(peertest::finish(f))) == 0)
                    committed.fetch_add(1);
                else
                    failures.fetch_add(1);
            }
            if (n == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (rvi_test::DeadlineThread& t : threads)
        t.join(std::chrono::seconds(90));
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(prepared.load(), workers * rounds);
    EXPECT_EQ(committed.load(), workers * rounds);
    // A lost insert would give 31/31, a row written twice 33/32.
    Bytes a = setup.exec(
        ss, "select cast(count(*) as text) || '/' || cast(count(distinct w * 100 + r) as text) from t");
    ASSERT_EQ(rc_of(a), 0);
    std::vector<peertest::Row> rows = peertest::read_rows(a, peertest::after_descs(a, 1), a.size(), 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].vals[0].text, "32/32");
}

} // namespace

} // namespace rvi_t_tsan_xa_test
