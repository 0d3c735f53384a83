// The diagnostic calls on a statement while another thread works on it: reading the header
// fields (the affected-row count above all, which a forward-only result can only learn by
// reading on) never disturbs the thread that fetches, whose rows arrive whole and in order, in
// each result form.

#include "login_fixture.h"

#include "rvi.h"

#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace rvi_t_tsan_diag_read_test { // own names: the test programs are unity builds

namespace {

using apitest::Odd;

constexpr int kRows = 20000;
constexpr int kRounds = 2;
// Each row names its number twice, so that a torn or misplaced value shows.
const char* const kQuery = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 20000) "
                           "SELECT 'r' || x || '-' || (x * 7), x FROM c";

bool ok(int16_t rc)
{
    return rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO;
}

// One round of the fetching thread: the whole result, row by row, each value checked against
// its row number.  The rows read.
int fetch_all(rhstmt s, Odd& odd)
{
    int16_t rc = rvi_exec_direct(s, kQuery);
    if (!ok(rc)) {
        odd.note("exec_direct answered " + std::to_string(rc));
        return 0;
    }
    int row = 0;
    for (;;) {
        ulength got = 0;
        rc = rvi_fetch(s, &got);
        if (rc == RVSQL_NO_DATA)
            break;
        if (!ok(rc)) {
            odd.note("fetch after row " + std::to_string(row) + " answered " + std::to_string(rc));
            break;
        }
        ++row;
        char text[48] = {};
        slength ind = 0;
        rc = rvi_get_data(s, 1, RVSQL_C_CHAR, text, sizeof text, &ind);
        int32_t x = 0;
        slength xind = 0;
        const int16_t rc2 = rvi_get_data(s, 2, RVSQL_C_SLONG, &x, sizeof x, &xind);
        const std::string want = "r" + std::to_string(row) + "-" + std::to_string(row * 7);
        if (!ok(rc) || !ok(rc2) || want != text || x != row) {
            odd.note("row " + std::to_string(row) + " read \"" + text + "\", " + std::to_string(x));
            break;
        }
    }
    rvi_close_cursor(s);
    return row;
}

// The header fields a reader on another thread may ask for at any time: each call answers
// soundly, and a row count is either unknown (-1) or the result's whole count.
void read_fields(rhstmt s, const std::atomic<bool>& stop, Odd& odd, std::atomic<int>& reads)
{
    while (!stop.load()) {
        slength rows = -7;
        int16_t rc = rvi_get_diag_field(RVSQL_HANDLE_STMT, s, 0, RVSQL_DIAG_ROW_COUNT, &rows, 0, nullptr);
        if (rc != RVSQL_SUCCESS || (rows != -1 && rows != kRows))
            odd.note("row count answered " + std::to_string(rc) + " with " + std::to_string(rows));
        int32_t word = 0;
        rc = rvi_get_diag_field(RVSQL_HANDLE_STMT, s, 0, RVSQL_DIAG_FUNCTION_CODE, &word, 0, nullptr);
        if (rc != RVSQL_SUCCESS)
            odd.note("function code answered " + std::to_string(rc));
        rc = rvi_get_diag_field(RVSQL_HANDLE_STMT, s, 0, RVSQL_DIAG_RESP_WORD, &word, 0, nullptr);
        if (rc != RVSQL_SUCCESS)
            odd.note("response word answered " + std::to_string(rc));
        reads.fetch_add(1);
    }
}

// Result forms: 0 row records, 1 packed batches, 2 batches.
class DiagReadWhileFetching : public apitest::LoggedIn, public ::testing::WithParamInterface<uint8_t> {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.result_form = GetParam();
        return o;
    }
};

TEST_P(DiagReadWhileFetching, TheFetchingThreadReadsEveryRowWhole)
{
    rhstmt s = st_;
    Odd odd;
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    int rows[kRounds] = {};
    {
        rvi_test::DeadlineThread reader([&] { read_fields(s, stop, odd, reads); });
        rvi_test::DeadlineThread fetcher([&] {
            // The reader is under way before the first execution.
            rvi_test::wait_for([&] { return reads.load() > 0; }, std::chrono::seconds(30));
            for (int& r : rows)
                r = fetch_all(s, odd);
            stop.store(true);
        });
        fetcher.join(std::chrono::seconds(240));
        reader.join(std::chrono::seconds(30));
    }
    EXPECT_EQ(odd.count.load(), 0) << odd.first;
    for (int r : rows)
        EXPECT_EQ(r, kRows);
    EXPECT_GT(reads.load(), 0);

    // Idle, the count is what the statement's state gives: unknown before the first fetch,
    // the whole count once the result was read to its end.
    ASSERT_EQ(rvi_exec_direct(s, kQuery), RVSQL_SUCCESS);
    slength count = 0;
    EXPECT_EQ(rvi_get_diag_field(RVSQL_HANDLE_STMT, s, 0, RVSQL_DIAG_ROW_COUNT, &count, 0, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(count, -1);
    ulength got = 0;
    int fetched = 0;
    while (rvi_fetch(s, &got) == RVSQL_SUCCESS)
        ++fetched;
    EXPECT_EQ(fetched, kRows);
    EXPECT_EQ(rvi_get_diag_field(RVSQL_HANDLE_STMT, s, 0, RVSQL_DIAG_ROW_COUNT, &count, 0, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(count, kRows);
    EXPECT_EQ(rvi_close_cursor(s), RVSQL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(ResultForms, DiagReadWhileFetching, ::testing::Values(0, 1, 2));

} // namespace

} // namespace rvi_t_tsan_diag_read_test
