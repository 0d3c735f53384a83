// One statement used by two threads at once through the public calls: each thread runs rounds
// of execute, fetch, get-data and close cursor on the same handle.  The calls on a statement
// run one at a time, so the rounds interleave call by call: a thread may find the cursor the
// other closed or a result the other opened, and is told so, but every call answers soundly and
// every value read is a whole value of the result, in each result form.

#include "crypto/cyt_lib.h"
#include "peer/peer_client.h"
#include "rvi.h"

#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace rvi_t_tsan_one_stmt_test { // own names: the test programs are unity builds

namespace {

constexpr int kThreads = 2;
constexpr int kRounds = 200;
constexpr int kRows = 40;
// Each row's one value names its row twice, so a value read whole can be told from a torn one.
const char* const kQuery = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 40) "
                           "SELECT 'r' || x || '-' || (x * 7) FROM c";

bool whole_value(const char* text)
{
    int x = 0, y = 0;
    char tail = 0;
    return std::sscanf(text, "r%d-%d%c", &x, &y, &tail) == 2 && x >= 1 && x <= kRows && y == 7 * x;
}

bool ok(int16_t rc)
{
    return rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO;
}

struct Tally {
    std::atomic<int> executed{0};
    std::atomic<int> values{0};
    std::atomic<int> bad{0};
    std::mutex mu;
    std::vector<std::string> first_bad;
    void odd(const std::string& what)
    {
        bad++;
        std::lock_guard<std::mutex> g(mu);
        if (first_bad.size() < 5)
            first_bad.push_back(what);
    }
};

// One thread's rounds.  An execution may be refused (RVSQL_ERROR: the other thread's result is
// open), a fetch or a get-data too (the other thread closed the cursor or opened a new result)
// or find no more rows; closing a cursor the other already closed is refused too.  Nothing
// else is an answer.
void rounds(rhstmt s, Tally& t)
{
    for (int i = 0; i < kRounds; ++i) {
        const int16_t ex = rvi_exec_direct(s, kQuery);
        if (!ok(ex) && ex != RVSQL_ERROR)
            t.odd("exec_direct answered " + std::to_string(ex));
        if (ok(ex))
            t.executed++;
        for (int f = 0; f < 3; ++f) {
            ulength got = 0;
            const int16_t fr = rvi_fetch(s, &got);
            if (fr == RVSQL_NO_DATA || fr == RVSQL_ERROR)
                break;
            if (!ok(fr)) {
                t.odd("fetch answered " + std::to_string(fr));
                break;
            }
            char buf[32] = {};
            slength ind = 0;
            const int16_t gd = rvi_get_data(s, 1, RVSQL_C_CHAR, buf, sizeof buf, &ind);
            if (ok(gd)) {
                if (whole_value(buf))
                    t.values++;
                else
                    t.odd(std::string("get_data read \"") + buf + "\"");
            } else if (gd != RVSQL_ERROR && gd != RVSQL_NO_DATA) {
                t.odd("get_data answered " + std::to_string(gd));
            }
        }
        const int16_t cc = rvi_close_cursor(s);
        if (!ok(cc) && cc != RVSQL_ERROR)
            t.odd("close_cursor answered " + std::to_string(cc));
    }
}

TEST(OneStatementTwoThreads, RoundsOfExecuteFetchGetDataAndCloseInterleaveSoundly)
{
    if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
        GTEST_SKIP() << "libcrypto not loaded: no login";
    // Result forms: 0 row records, 1 packed batches, 2 batches.
    for (uint8_t form : {0, 1, 2}) {
        SCOPED_TRACE("result form " + std::to_string(form));
        rvi::peer::peer_options o = peertest::base_options();
        o.result_form = form;
        peertest::Peer peer(o);
        ASSERT_TRUE(peer.ok());
        rhenv env = nullptr;
        rhcon con = nullptr;
        rhstmt s = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env, &con), RVSQL_SUCCESS);
        const std::string server = "127.0.0.1:" + std::to_string(peer.port());
        ASSERT_EQ(rvi_login(con, server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &s), RVSQL_SUCCESS);

        Tally t;
        {
            std::vector<rvi_test::DeadlineThread> threads;
            for (int i = 0; i < kThreads; ++i)
                threads.emplace_back([&] { rounds(s, t); });
            for (rvi_test::DeadlineThread& th : threads)
                th.join(std::chrono::seconds(120));
        }
        EXPECT_EQ(t.bad.load(), 0) << (t.first_bad.empty() ? "" : t.first_bad.front());
        EXPECT_GT(t.executed.load(), 0) << "no execution ran";
        EXPECT_GT(t.values.load(), 0) << "no round read a value";

        // The statement works on alone afterwards: a whole round from its first row.
        ASSERT_EQ(rvi_exec_direct(s, kQuery), RVSQL_SUCCESS);
        ulength got = 0;
        ASSERT_EQ(rvi_fetch(s, &got), RVSQL_SUCCESS);
        char buf[32] = {};
        slength ind = 0;
        ASSERT_EQ(rvi_get_data(s, 1, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_SUCCESS);
        EXPECT_STREQ(buf, "r1-7");
        EXPECT_EQ(rvi_close_cursor(s), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, s), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_logout(con), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DBC, con), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_ENV, env), RVSQL_SUCCESS);
    }
}

} // namespace

}  // namespace rvi_t_tsan_one_stmt_test
