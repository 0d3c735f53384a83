// Date/time and interval columns of a query on the protocol peer read into the application's
// structures: a TIMESTAMP into rvi_timestamp through a bound column, through a bound array of
// rows, and through get-data, which must agree field for field; the DATE and TIME of the same
// values into their structures.

#include "login_fixture.h"
#include "rvi.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_datetime_peer_test { // own names: the test programs are unity builds

namespace {

// Each test starts from a table of three rows on the logged-in connection; both tests select ORDER
// BY id, so row j of a result is checked against kRows[j].
class DatetimePeer : public apitest::LoggedIn {
  public:
    void SetUp() override
    {
        LoggedIn::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so without
        // this check the statements below would still run on a connection that may not be logged
        // in.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(rvi_exec_direct(st_, "CREATE TABLE t(id INTEGER, ts TIMESTAMP(6), d DATE, tm TIME)"),
                  RVSQL_SUCCESS);
        // The second row sits one microsecond before the year 2000, so any rounding up would carry
        // through every field; the third has year 1 and no fraction.
        ASSERT_EQ(rvi_exec_direct(st_, "INSERT INTO t VALUES "
                                       "(1, '2024-05-06 07:08:09.123456', '2024-05-06', '07:08:09'), "
                                       "(2, '1999-12-31 23:59:59.999999', '1999-12-31', '23:59:59'), "
                                       "(3, '0001-01-01 00:00:00', '0001-01-01', '00:00:00')"),
                  RVSQL_SUCCESS);
    }
};

struct Want {
    int16_t y;
    uint16_t mo, d, h, mi, s;
    // Counted in nanoseconds: the column's .123456 is expected as 123456000.
    uint32_t frac;
};

const Want kRows[3] = {
    {2024, 5, 6, 7, 8, 9, 123456000}, {1999, 12, 31, 23, 59, 59, 999999000}, {1, 1, 1, 0, 0, 0, 0}};

// Uses EXPECT throughout, so one bad row reports every wrong field; road says which way of reading
// produced it.
void expect_ts(const rvi_timestamp& t, const Want& w, const char* road)
{
    EXPECT_EQ(t.year, w.y) << road;
    EXPECT_EQ(t.month, w.mo) << road;
    EXPECT_EQ(t.day, w.d) << road;
    EXPECT_EQ(t.hour, w.h) << road;
    EXPECT_EQ(t.minute, w.mi) << road;
    EXPECT_EQ(t.second, w.s) << road;
    EXPECT_EQ(t.fraction, w.frac) << road;
}

TEST_F(DatetimePeer, TimestampByBoundColumnAndByGetDataAgree)
{
    ASSERT_EQ(rvi_exec_direct(st_, "SELECT ts, ts FROM t ORDER BY id"), RVSQL_SUCCESS);
    rvi_timestamp bound;
    int64_t ind = -77;
    // Bound once, outside the loop: every fetch writes the next row into this same structure and
    // indicator.
    ASSERT_EQ(rvi_bind_col(st_, 1, RVSQL_C_TIMESTAMP, &bound, sizeof bound, &ind), RVSQL_SUCCESS);
    for (const Want& w : kRows) {
        // Wipes the previous row's values, so a fetch that left a field unwritten cannot pass on
        // old data.
        memset(&bound, 0xA5, sizeof bound);
        ulength got = 0;
        ASSERT_EQ(rvi_fetch(st_, &got), RVSQL_SUCCESS);
        EXPECT_EQ(ind, 16);
        expect_ts(bound, w, "bound column");
        rvi_timestamp read;
        memset(&read, 0xA5, sizeof read);
        int64_t rind = -77;
        ASSERT_EQ(rvi_get_data(st_, 2, RVSQL_C_TIMESTAMP, &read, sizeof read, &rind), RVSQL_SUCCESS);
        EXPECT_EQ(rind, 16);
        expect_ts(read, w, "get-data");
        // Both structures began with the same 0xA5 fill, so a byte that only one road writes shows
        // up here too.
        EXPECT_EQ(memcmp(&read, &bound, sizeof read), 0) << "the same 16 bytes";
    }
    ulength got = 0;
    EXPECT_EQ(rvi_fetch(st_, &got), RVSQL_NO_DATA);
}

TEST_F(DatetimePeer, RowArraysOfStructures)
{
    // The number travels in the pointer argument itself; with 3 set, the single fetch below
    // delivers the whole table.
    ASSERT_EQ(rvi_set_stmt_attr(st_, RVSQL_ATTR_ROW_ARRAY_SIZE, (rpointer)(intptr_t)3, 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(st_, "SELECT ts, d, tm, ts FROM t ORDER BY id"), RVSQL_SUCCESS);
    rvi_timestamp ts[3];
    rvi_date d[3];
    rvi_time tm[3];
    rvi_date ts_date[3];
    // Indexed by column, then row: ind[1][2] is the DATE length of the third row.
    int64_t ind[4][3];
    memset(ind, 0x55, sizeof ind);
    ASSERT_EQ(rvi_bind_col(st_, 1, RVSQL_C_TIMESTAMP, ts, sizeof ts[0], ind[0]), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(st_, 2, RVSQL_C_DATE, d, sizeof d[0], ind[1]), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(st_, 3, RVSQL_C_TIME, tm, sizeof tm[0], ind[2]), RVSQL_SUCCESS);
    // Reads the timestamp as a date, dropping the time: 1999-12-31 23:59:59.999999 must stay
    // 1999-12-31.
    ASSERT_EQ(rvi_bind_col(st_, 4, RVSQL_C_DATE, ts_date, sizeof ts_date[0], ind[3]), RVSQL_SUCCESS);
    ulength got = 0;
    ASSERT_EQ(rvi_fetch(st_, &got), RVSQL_SUCCESS);
    // Fatal, because with fewer rows the loop would read array elements that were never filled.
    ASSERT_EQ(got, 3u);
    for (int j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        const Want& w = kRows[j];
        expect_ts(ts[j], w, "array of timestamps");
        EXPECT_EQ(d[j].year, w.y);
        EXPECT_EQ(d[j].month, w.mo);
        EXPECT_EQ(d[j].day, w.d);
        EXPECT_EQ(tm[j].hour, w.h);
        EXPECT_EQ(tm[j].minute, w.mi);
        EXPECT_EQ(tm[j].second, w.s);
        EXPECT_EQ(memcmp(&ts_date[j], &d[j], sizeof d[j]), 0) << "a TIMESTAMP as a date is its DATE";
        EXPECT_EQ(ind[0][j], 16);
        EXPECT_EQ(ind[1][j], 6);
        EXPECT_EQ(ind[2][j], 6);
    }
}

} // namespace

} // namespace rvi_t_datetime_peer_test
