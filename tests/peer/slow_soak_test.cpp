// A million liveness checks against the peer program run as a child: its resident memory, read from
// /proc/<pid>/status, stays flat once its command log has filled (the log is a bounded ring).
#include "peer/peer_child.h"

#include "crypto/cyt_lib.h"

#include "peer_client.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <fstream>
#include <string>

namespace rvi_t_slow_soak_test { // own names: the test programs are unity builds

namespace {

using namespace rvi::peer;
using peertest::Client;
using peertest::rc_of;

constexpr int k_checks = 1000000;
constexpr int k_warm_up = 100000;        // the log (4,096 entries) is full long before
constexpr int64_t k_growth_kib = 2048;   // allowed growth after the warm-up; an unbounded log grew
                                         // about 90 bytes per request, some 80 MB here

// VmRSS of the process in KiB, -1 when it cannot be read.
int64_t rss_kib(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6));
    return -1;
}

TEST(PeerSoak, AMillionLivenessChecksKeepThePeersMemoryFlat)
{
    if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
        GTEST_SKIP() << "libcrypto not loaded: no login";
    peer_child child;
    std::string err;
    ASSERT_EQ(peer_child_start({"--user", "SYSDBA:pass word 9"}, 20000, &child, &err), 0) << err;
    Client c;
    ASSERT_TRUE(c.open(child.port));
    int64_t base = -1, peak = -1;
    for (int i = 1; i <= k_checks; ++i) {
        peertest::Bytes a = c.call(peertest::simple_req(70));
        ASSERT_EQ(rc_of(a), 0) << "check " << i;
        if (i == k_warm_up)
            base = rss_kib(child.pid);
        if (i > k_warm_up && i % 100000 == 0)
            peak = std::max(peak, rss_kib(child.pid));
    }
    c.disconnect();
    EXPECT_EQ(peer_child_stop(&child, 10000), 0);
    ASSERT_GT(base, 0);
    printf("peer resident memory: %lld KiB after %d checks, at most %lld KiB up to %d\n", (long long)base,
           k_warm_up, (long long)peak, k_checks);
    RecordProperty("peer_rss_growth_kib", std::to_string(peak - base));
    EXPECT_LE(peak - base, k_growth_kib) << "resident memory grew with the requests";
}

} // namespace

} // namespace rvi_t_slow_soak_test
