// Rows of fetch answers, which the cursor takes over with the answer's block instead of copying,
// read back through the public calls against the protocol peer: answers of changing sizes (some in
// the message buffer's inline area, some in heap blocks smaller or larger than the block the cursor
// gave back), compressed and CRC-checked frames, a malformed answer among them, and a cached result
// filling the same cursor between two such results.  Every row's values are checked whole.

#include "exec_fixture.h"

#include "cpr/cpr.h"
#include "rvi/rvi_cmd.h"

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_fetch_take_peer_test { // own names: the test programs are unity builds

namespace {

constexpr int32_t kRows = 300;
constexpr int32_t kTextCap = 8001;

// Row id's text: up to 1,500 bytes mostly, runs of 7,000 and more now and then, so that answers
// cut at one message size carry few or many rows and differ in length from one to the next.
int32_t text_len(int32_t id)
{
    return id % 50 < 5 ? 7000 + id : (id * 37) % 1500 + 1;
}

char text_char(int32_t id)
{
    return static_cast<char>('A' + id % 26);
}

// The same rows in SQL: x from 1 to kRows, the text as text_len and text_char make it.
const char* const kFill =
    "INSERT INTO tk SELECT x, substr(replace(hex(zeroblob(len)), '0', char(65 + x % 26)), 1, len) FROM "
    "(SELECT x, CASE WHEN x % 50 < 5 THEN 7000 + x ELSE (x * 37) % 1500 + 1 END AS len FROM "
    "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 300) SELECT x FROM c))";

struct Mode {
    const char* name;
    int32_t msg_kib; // the peer's message size: fetch answers are cut there
    int32_t cpr_mode;
    uint8_t cpr_algo; // 0 zlib, 1 snappy
    uint8_t crc;
    bool broken; // one fetch answer announces 1,000 rows more than it carries
    bool cached; // the result-set cache on: a small result comes from memory between two large ones
};

// The connection's requests before the query's third fetch (startup, login, statement, CREATE,
// INSERT, the query, two fetches): the broken answer is the answer to that fetch.
constexpr uint32_t kThirdFetch = 9;

class FetchTake : public exectest::ExecPeer, public ::testing::WithParamInterface<Mode> {
  protected:
    rvi::peer::peer_options options() override
    {
        const Mode& m = GetParam();
        rvi::peer::peer_options o = peertest::base_options();
        o.msg_kib = m.msg_kib;
        o.cpr_mode = m.cpr_mode;
        o.cpr_algo = m.cpr_algo;
        o.crc_mode = m.crc;
        o.cache_section = m.cached;
        if (m.broken) {
            rvi::peer::peer_fault f;
            f.kind = rvi::peer::peer_fault::more_rows;
            f.at = kThirdFetch;
            o.faults.push_back(f);
        }
        return o;
    }
    void SetUp() override
    {
        const Mode& m = GetParam();
        if (m.cpr_mode > 0 && (m.cpr_algo == 0 ? cpr_zlib_loaded() : cpr_snap_loaded()) == 0)
            GTEST_SKIP() << (m.cpr_algo == 0 ? "zlib" : "libsnappy") << " not loadable";
        ExecPeer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        rvi::resp_rs_detail::set_row_filler(nullptr); // rows go to the cursor
        if (m.cached)
            exectest::set_global_rs_cache(1, 0);
        ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE tk(id INTEGER, t VARCHAR(8000))"), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_exec_direct(s_, kFill), RVSQL_SUCCESS) << code(s_);
    }

    void TearDown() override
    {
        exectest::set_global_rs_cache(0, 0);
        ExecPeer::TearDown();
    }

    // Runs the query and reads every row with a row array of size array: the ids read, in order;
    // a row whose text is not exactly its own fails the test.  Failed fetch calls are counted in
    // *failures with their first record's code in *failure_code (the read goes on after one).
    std::vector<int32_t> read_all(uint64_t array, int32_t* failures = nullptr, int32_t* failure_code = nullptr,
                                  const char* sql = "SELECT id, t FROM tk ORDER BY id")
    {
        std::vector<int32_t> ids(array);
        std::vector<int64_t> id_ind(array);
        std::vector<char> texts(array * kTextCap);
        std::vector<int64_t> text_ind(array);
        std::vector<int32_t> out;
        EXPECT_EQ(rvi_set_stmt_attr(s_, 27, reinterpret_cast<void*>(array), 0), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_exec_direct(s_, sql), RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, ids.data(), 4, id_ind.data()), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_bind_col(s_, 2, RVSQL_C_CHAR, texts.data(), kTextCap, text_ind.data()), RVSQL_SUCCESS);
        int32_t failed = 0;
        for (int32_t calls = 0; calls < 2 * kRows; ++calls) {
            ulength got = 0;
            const int16_t rc = rvi_fetch(s_, &got);
            if (rc == RVSQL_NO_DATA)
                break;
            if (rc == RVSQL_ERROR) {
                if (failed++ == 0 && failure_code != nullptr)
                    *failure_code = code(s_);
                if (failed > 3)
                    break;
                continue;
            }
            EXPECT_EQ(rc, RVSQL_SUCCESS) << code(s_);
            for (ulength i = 0; i < got && i < array; ++i) {
                const int32_t id = ids[i];
                out.push_back(id);
                const std::string want(static_cast<size_t>(text_len(id)), text_char(id));
                EXPECT_EQ(text_ind[i], static_cast<int64_t>(want.size())) << "row " << id;
                EXPECT_EQ(std::string(&texts[i * kTextCap]), want) << "row " << id;
            }
        }
        EXPECT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);
        if (failures != nullptr)
            *failures = failed;
        return out;
    }
};

using exectest::one_to;

TEST_P(FetchTake, EveryRowReadsBackWholeOverAnswersOfChangingSizes)
{
    const Mode& m = GetParam();
    if (m.broken) {
        // The third fetch's answer is refused whole and nothing of it is offered; the next call
        // asks again and reads sound rows (the failed call's own row set is not offered again).
        int32_t failures = 0;
        int32_t failure_code = 0;
        const std::vector<int32_t> got = read_all(1, &failures, &failure_code);
        EXPECT_EQ(failures, 1);
        EXPECT_EQ(failure_code, RVI_ERR_COMM_MESSAGE);
        ASSERT_EQ(got.size(), static_cast<size_t>(kRows - 1));
        size_t gaps = 0;
        for (size_t i = 0; i < got.size(); ++i)
            gaps += got[i] == (i == 0 ? 0 : got[i - 1]) + 1 ? 0 : 1;
        EXPECT_EQ(gaps, 1u) << "rows in order, one row set left out";
        EXPECT_EQ(got.back(), kRows);
        // The broken answer was the third fetch's, with fetches before and after it.
        const std::vector<uint16_t> sent = my_cmds();
        std::string seen;
        for (uint16_t c : sent)
            seen += std::to_string(c) + " ";
        ASSERT_GT(sent.size(), kThirdFetch + 1) << seen;
        int32_t fetches = 0;
        for (uint32_t i = 0; i < kThirdFetch; ++i)
            fetches += sent[i] == CMD_FETCH ? 1 : 0;
        EXPECT_EQ(sent[kThirdFetch - 1], CMD_FETCH) << seen;
        EXPECT_EQ(fetches, 3) << seen;
        EXPECT_EQ(sent[kThirdFetch], CMD_FETCH) << "asked again: " << seen;
    }
    for (const uint64_t array : {uint64_t{1}, uint64_t{7}, uint64_t{64}}) {
        SCOPED_TRACE("row array " + std::to_string(array));
        EXPECT_EQ(read_all(array), one_to(kRows));
        if (m.cached) {
            // A result small enough for one answer, kept by the cache and then filled into the
            // same cursor from memory; the large result after it is fetched afresh.
            const char* small = "SELECT id, t FROM tk WHERE id <= 6 ORDER BY id";
            EXPECT_EQ(read_all(array, nullptr, nullptr, small), one_to(6));
            clear_log();
            EXPECT_EQ(read_all(array, nullptr, nullptr, small), one_to(6));
            EXPECT_TRUE(my_cmds().empty()) << "the small result must come from memory";
            EXPECT_EQ(read_all(array), one_to(kRows));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, FetchTake,
                         ::testing::Values(Mode{"answers_about_the_inline_area", 36, 0, 0, 0, false, false},
                                           Mode{"large_answers", 200, 0, 0, 0, false, false},
                                           Mode{"zlib", 36, 1, 0, 0, false, false},
                                           Mode{"zlib_large_answers", 200, 1, 0, 0, false, false},
                                           Mode{"snappy", 36, 1, 1, 0, false, false},
                                           Mode{"crc_trailer", 36, 0, 0, 1, false, false},
                                           Mode{"a_broken_answer", 36, 0, 0, 0, true, false},
                                           Mode{"a_cached_result_between", 36, 0, 0, 0, false, true}),
                         [](const ::testing::TestParamInfo<Mode>& i) { return std::string(i.param.name); });

} // namespace

} // namespace rvi_t_fetch_take_peer_test
