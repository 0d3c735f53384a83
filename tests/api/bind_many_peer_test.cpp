// The most parameters a statement can have, bound one by one through the public calls: 32,767
// markers of "SELECT sum(column1) FROM (VALUES (?), (?), ...)", each parameter its own buffer,
// bound in rising and in falling order and again after an unbind; the server's sum shows every
// value reached it under its own number, and the parameter descriptor reads back every buffer.
// (How long the binds take is the benchmark's, bench/stmt_bind_many_bench.cpp.)

#include "login_fixture.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

namespace rvi_t_bind_many_peer_test { // own names: the test programs are unity builds

namespace {

constexpr int kMax = 32767;

class BindMany : public apitest::LoggedIn {
  protected:
    void SetUp() override
    {
        LoggedIn::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::string sql = "SELECT sum(column1) FROM (VALUES (?)";
        for (int i = 1; i < kMax; ++i)
            sql += ",(?)";
        sql += ")";
        ASSERT_EQ(rvi_prepare(st_, sql.c_str()), RVSQL_SUCCESS);
        v_.resize(kMax);
        ind_.assign(kMax, 4);
    }
    // Binds parameter n to v_[n - 1].
    srint2 bind(int n)
    {
        return rvi_bind_param(st_, static_cast<urint2>(n), RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0,
                              &v_[static_cast<size_t>(n - 1)], 4, &ind_[static_cast<size_t>(n - 1)]);
    }
    // Gives parameter n the value seed * n + n % 13 and returns the sum of all of them.
    int64_t fill(int32_t seed)
    {
        int64_t sum = 0;
        for (int n = 1; n <= kMax; ++n) {
            v_[static_cast<size_t>(n - 1)] = seed * n + n % 13;
            sum += v_[static_cast<size_t>(n - 1)];
        }
        return sum;
    }
    // Runs the statement and reads the server's sum.
    int64_t run()
    {
        int64_t sum = 0;
        slength ind = 0;
        EXPECT_EQ(rvi_exec(st_), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_bind_col(st_, 1, RVSQL_C_SBIGINT, &sum, 8, &ind), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_fetch(st_, nullptr), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_close_cursor(st_), RVSQL_SUCCESS);
        return sum;
    }
    // The buffer every record of the parameter descriptor holds, and its count.
    void check_descriptor()
    {
        rhdesc apd = nullptr;
        ASSERT_EQ(rvi_get_stmt_attr(st_, RVSQL_ATTR_APP_PARAM_DESC, &apd, 8, nullptr), RVSQL_SUCCESS);
        srint2 count = 0;
        ASSERT_EQ(rvi_get_desc_field(apd, 0, RVSQL_DESC_COUNT, &count, 2, nullptr), RVSQL_SUCCESS);
        EXPECT_EQ(count, kMax);
        int wrong = 0;
        for (int n = 1; n <= kMax; ++n) {
            rpointer p = nullptr;
            if (rvi_get_desc_field(apd, static_cast<srint2>(n), RVSQL_DESC_DATA_PTR, &p, 8, nullptr) != RVSQL_SUCCESS ||
                p != &v_[static_cast<size_t>(n - 1)])
                ++wrong;
        }
        EXPECT_EQ(wrong, 0) << "records holding another parameter's buffer";
    }
    std::vector<int32_t> v_;
    std::vector<slength> ind_;
};

TEST_F(BindMany, EveryParameterReachesTheServer)
{
    srint2 markers = 0;
    ASSERT_EQ(rvi_number_params(st_, &markers), RVSQL_SUCCESS);
    EXPECT_EQ(markers, kMax);

    // Rising order: the store grows under the binds.
    const int64_t rising = fill(3);
    for (int n = 1; n <= kMax; ++n)
        ASSERT_EQ(bind(n), RVSQL_SUCCESS) << n;
    check_descriptor();
    EXPECT_EQ(run(), rising);

    // Falling order after an unbind: the first bind reaches the last record at once.
    ASSERT_EQ(rvi_unbind_params(st_), RVSQL_SUCCESS);
    const int64_t falling = fill(-5);
    for (int n = kMax; n >= 1; --n)
        ASSERT_EQ(bind(n), RVSQL_SUCCESS) << n;
    check_descriptor();
    EXPECT_EQ(run(), falling);

    // One beyond the limit is refused; what was bound stays.
    int32_t extra = 1;
    EXPECT_EQ(rvi_bind_param(st_, static_cast<urint2>(kMax + 1), RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0,
                             0, &extra, 4, nullptr),
              RVSQL_ERROR);
    EXPECT_EQ(run(), falling);
}

// A statement of another size after the big one, on a fresh statement and on the same one:
// what was bound for 32,767 does not leak into a statement of two markers.
TEST_F(BindMany, SmallStatementAfterward)
{
    const int64_t all = fill(1);
    for (int n = 1; n <= kMax; ++n)
        ASSERT_EQ(bind(n), RVSQL_SUCCESS) << n;
    EXPECT_EQ(run(), all);
    ASSERT_EQ(rvi_prepare(st_, "SELECT sum(column1) FROM (VALUES (?),(?))"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_unbind_params(st_), RVSQL_SUCCESS);
    ASSERT_EQ(bind(1), RVSQL_SUCCESS);
    ASSERT_EQ(bind(2), RVSQL_SUCCESS);
    EXPECT_EQ(run(), v_[0] + v_[1]);
}

} // namespace

} // namespace rvi_t_bind_many_peer_test
