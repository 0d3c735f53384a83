// A released statement and its implicit descriptors, through the public calls against the peer:
// from the release until the statement is handed out again, the statement's handle and the
// handles of its descriptors are refused (RVSQL_INVALID_HANDLE), with the connection's statement
// pool on (the default) as with it off; and a statement handed out of the pool starts as a new
// one: empty descriptors and every attribute at its default.

#include "login_fixture.h"
#include "rvi.h"

#include <gtest/gtest.h>

#include <vector>

namespace rvi_t_stmt_pool_peer_test { // own names: the test programs are unity builds

namespace {

rhstmt new_stmt(rhcon con)
{
    rhstmt s = nullptr;
    EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &s), RVSQL_SUCCESS);
    return s;
}

rhdesc desc_of(rhstmt s, srint4 attr)
{
    rpointer d = nullptr;
    srint4 len = 0;
    EXPECT_EQ(rvi_get_stmt_attr(s, attr, &d, sizeof d, &len), RVSQL_SUCCESS) << attr;
    return d;
}

srint4 desc_count(rhdesc d)
{
    srint4 n = 0; // the field is 2 bytes wide: the upper half stays 0
    srint4 len = 0;
    EXPECT_EQ(rvi_get_desc_field(d, 0, RVSQL_DESC_COUNT, &n, sizeof n, &len), RVSQL_SUCCESS);
    return n;
}

// A logged-in connection whose statement pool is on or off (the parameter).
class PoolOnOff : public apitest::LoggedIn, public ::testing::WithParamInterface<bool> {
  protected:
    void before_login() override
    {
        ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_STMT_POOL, reinterpret_cast<rpointer>(GetParam() ? 1 : 0), 0),
                  RVSQL_SUCCESS);
    }
};

// On both roads: a record bound through the handle of a released statement's ARD is refused,
// and the statement allocated next (the same record, from the pool or from the store of released
// records) fetches nothing into that buffer.
TEST_P(PoolOnOff, AReleasedStatementsDescriptorsAreRefusedUntilItIsHandedOutAgain)
{
    const bool pool = GetParam();
    {
        rhstmt s = new_stmt(con_);
        ASSERT_EQ(rvi_exec_direct(s, "SELECT 'first', 1"), RVSQL_SUCCESS);
        const rhdesc ard = desc_of(s, RVSQL_ATTR_APP_ROW_DESC);
        const rhdesc apd = desc_of(s, RVSQL_ATTR_APP_PARAM_DESC);
        const rhdesc ird = desc_of(s, RVSQL_ATTR_IMP_ROW_DESC);
        const rhdesc ipd = desc_of(s, RVSQL_ATTR_IMP_PARAM_DESC);
        ASSERT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, s), RVSQL_SUCCESS);

        char stale[16] = "untouched";
        slength stale_ind = 0;
        srint4 n = 0, len = 0;
        rhdesc spare = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DESC, con_, &spare), RVSQL_SUCCESS);
        const struct {
            const char* call;
            srint2 rc;
        } stale_calls[] = {
            {"set_desc_rec on the ARD",
             rvi_set_desc_rec(ard, 1, RVSQL_C_CHAR, 0, sizeof stale, 0, 0, stale, nullptr, &stale_ind)},
            {"set_desc_field on the APD", rvi_set_desc_field(apd, 0, RVSQL_DESC_COUNT, reinterpret_cast<rpointer>(1), 0)},
            {"get_desc_field on the IRD", rvi_get_desc_field(ird, 0, RVSQL_DESC_COUNT, &n, sizeof n, &len)},
            {"get_desc_rec on the IPD",
             rvi_get_desc_rec(ipd, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)},
            {"copy_desc from the IRD", rvi_copy_desc(ird, spare)},
            {"copy_desc into the APD", rvi_copy_desc(spare, apd)},
            {"diagnostics of the ARD", rvi_get_diag_rec(RVSQL_HANDLE_DESC, ard, 1, &n, nullptr, 0, nullptr)},
            {"the statement itself", rvi_exec_direct(s, "SELECT 1")},
        };
        for (const auto& c : stale_calls)
            EXPECT_EQ(c.rc, RVSQL_INVALID_HANDLE) << c.call;
        EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DESC, spare), RVSQL_SUCCESS);

        rhstmt next = new_stmt(con_);
        if (pool)
            EXPECT_EQ(next, s) << "the pool hands the released statement out again";
        EXPECT_EQ(desc_count(desc_of(next, RVSQL_ATTR_APP_ROW_DESC)), 0);
        ASSERT_EQ(rvi_exec_direct(next, "SELECT 'leak'"), RVSQL_SUCCESS);
        ulength got = 0;
        ASSERT_EQ(rvi_fetch(next, &got), RVSQL_SUCCESS);
        EXPECT_STREQ(stale, "untouched") << "the fetch wrote through a binding made on the released statement";
        EXPECT_EQ(stale_ind, 0);
        char value[16] = {};
        slength ind = 0;
        ASSERT_EQ(rvi_get_data(next, 1, RVSQL_C_CHAR, value, sizeof value, &ind), RVSQL_SUCCESS);
        EXPECT_STREQ(value, "leak");
        EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, next), RVSQL_SUCCESS);
    }
}

// The same roads with an explicit descriptor as the released statement's ARD: the descriptor
// belongs to the connection and outlives the statement with its record, the statement allocated
// next reads through an empty ARD of its own (nothing into the descriptor's buffer), and the
// descriptor still serves a statement that takes it as its ARD.
TEST_P(PoolOnOff, AnExplicitRowDescriptorOutlivesTheReleasedStatementAndLeavesTheNextOneAlone)
{
    rhdesc own = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DESC, con_, &own), RVSQL_SUCCESS);
    char buf[16] = "untouched";
    slength len = -7, ind = -7;
    rhstmt s = new_stmt(con_);
    ASSERT_EQ(rvi_set_stmt_attr(s, RVSQL_ATTR_APP_ROW_DESC, own, 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_desc_rec(own, 1, RVSQL_C_CHAR, 0, sizeof buf, 0, 0, buf, &len, &ind), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, s), RVSQL_SUCCESS);
    EXPECT_EQ(desc_count(own), 1) << "the explicit descriptor lost its record with the statement";

    rhstmt next = new_stmt(con_);
    if (GetParam())
        EXPECT_EQ(next, s) << "the pool hands the released statement out again";
    const rhdesc ard = desc_of(next, RVSQL_ATTR_APP_ROW_DESC);
    EXPECT_NE(ard, own) << "the statement handed out again kept the explicit ARD";
    EXPECT_EQ(desc_count(ard), 0);
    ASSERT_EQ(rvi_exec_direct(next, "SELECT 'leak'"), RVSQL_SUCCESS);
    ulength got = 0;
    ASSERT_EQ(rvi_fetch(next, &got), RVSQL_SUCCESS);
    EXPECT_STREQ(buf, "untouched") << "the fetch wrote through the released statement's explicit ARD";
    EXPECT_EQ(len, -7);
    EXPECT_EQ(ind, -7);
    ASSERT_EQ(rvi_close_cursor(next), RVSQL_SUCCESS);

    ASSERT_EQ(rvi_set_stmt_attr(next, RVSQL_ATTR_APP_ROW_DESC, own, 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(next, "SELECT 'bound'"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_fetch(next, &got), RVSQL_SUCCESS);
    EXPECT_STREQ(buf, "bound");
    EXPECT_EQ(len, 5);
    EXPECT_EQ(ind, 0);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, next), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DESC, own), RVSQL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Pool, PoolOnOff, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "on" : "off"; });

// The statement attributes that read back a number, the ones a statement of the library's own
// sets apart (cursor position, its own descriptors' addresses).
const srint4 kReadable[] = {-2,   -1,   0,    1,     2,     3,     5,     6,     7,     9,     11,    12,   15,
                            16,   17,   18,   19,    20,    21,    22,    23,    24,    25,    26,    27,   10014,
                            12427, 20000, 20001, 20002, 20003, 20004, 20005, 20006};

std::vector<int64_t> attrs_of(rhstmt s)
{
    std::vector<int64_t> v;
    for (srint4 id : kReadable) {
        int64_t x = 0;
        srint4 len = 0;
        EXPECT_EQ(rvi_get_stmt_attr(s, id, &x, sizeof x, &len), RVSQL_SUCCESS) << id;
        v.push_back(x);
    }
    return v;
}

using FromPool = apitest::LoggedIn; // the pool on, as by default

TEST_F(FromPool, AStatementFromThePoolStartsWithEmptyDescriptorsAndDefaultAttributes)
{
    rhstmt fresh = st_; // the fixture's, from the server: the pool was empty
    const std::vector<int64_t> defaults = attrs_of(fresh);

    rhstmt used = new_stmt(con_);
    ASSERT_NE(used, fresh);
    int64_t cell = 0;
    urint2 statuses[4] = {};
    ulength counter = 0;
    // Every settable attribute away from its default (the cursor settings by the sensitivity,
    // which moves them together), then columns and parameters bound and a result opened.
    const struct {
        srint4 id;
        intptr_t value;
    } changes[] = {
        {-2, 2},      {0, 5},       {1, 7},      {3, 100},    {5, 16},
        {9, 4},       {12, 1},      {15, 1},     {16, reinterpret_cast<intptr_t>(&cell)},
        {17, reinterpret_cast<intptr_t>(&cell)}, {18, 8},     {19, reinterpret_cast<intptr_t>(statuses)},
        {20, reinterpret_cast<intptr_t>(statuses)}, {21, reinterpret_cast<intptr_t>(&counter)},
        {22, 3},      {23, reinterpret_cast<intptr_t>(&cell)}, {24, reinterpret_cast<intptr_t>(statuses)},
        {25, reinterpret_cast<intptr_t>(statuses)}, {26, reinterpret_cast<intptr_t>(&counter)},
        {10014, 1},   {12427, 1},   {20000, RVSQL_CODE_GBK}, {20001, 1}, {20002, 9}, {20003, 5}, {20004, 6},
        {20005, 128}, {20006, reinterpret_cast<intptr_t>(&counter)},
    };
    for (const auto& c : changes)
        EXPECT_GE(rvi_set_stmt_attr(used, c.id, reinterpret_cast<rpointer>(c.value), 0), 0) << c.id;
    // One parameter row: the execution below reads one id.
    ASSERT_EQ(rvi_set_stmt_attr(used, RVSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<rpointer>(1), 0), RVSQL_SUCCESS);
    srint4 id = 3;
    char name[16] = {};
    slength name_ind = 0;
    ASSERT_EQ(rvi_bind_param(used, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 10, 0, &id, sizeof id,
                             nullptr),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(used, 1, RVSQL_C_CHAR, name, sizeof name, &name_ind), RVSQL_SUCCESS);
    ASSERT_GE(rvi_exec_direct(used, "SELECT 'x' || ?"), RVSQL_SUCCESS);
    ASSERT_NE(attrs_of(used), defaults);
    const rhdesc ard = desc_of(used, RVSQL_ATTR_APP_ROW_DESC);
    const rhdesc apd = desc_of(used, RVSQL_ATTR_APP_PARAM_DESC);
    const rhdesc ipd = desc_of(used, RVSQL_ATTR_IMP_PARAM_DESC);
    ASSERT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, used), RVSQL_SUCCESS);
    // The released statement's descriptors take nothing that the next statement would start with.
    const struct {
        rhdesc desc;
        srint2 field;
        rpointer value;
    } stale_sets[] = {
        {ard, RVSQL_DESC_ARRAY_SIZE, reinterpret_cast<rpointer>(5)},
        {ard, RVSQL_DESC_ARRAY_STATUS_PTR, statuses},
        {apd, RVSQL_DESC_BIND_TYPE, reinterpret_cast<rpointer>(24)},
        {apd, RVSQL_DESC_BIND_OFFSET_PTR, &cell},
        {ipd, RVSQL_DESC_ROWS_PROCESSED_PTR, &counter},
    };
    for (const auto& st : stale_sets)
        EXPECT_EQ(rvi_set_desc_field(st.desc, 0, st.field, st.value, 0), RVSQL_INVALID_HANDLE) << st.field;

    rhstmt again = new_stmt(con_);
    ASSERT_EQ(again, used) << "handed out of the pool";
    const std::vector<int64_t> got = attrs_of(again);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], defaults[i]) << "attribute " << kReadable[i];
    // Each descriptor's record count reads as on the new statement: 0, and the IRD of a statement
    // neither prepared nor executed is refused (RVI_ERR_NOT_PREPARED).
    for (srint4 d : {RVSQL_ATTR_APP_ROW_DESC, RVSQL_ATTR_APP_PARAM_DESC, RVSQL_ATTR_IMP_ROW_DESC,
                     RVSQL_ATTR_IMP_PARAM_DESC}) {
        srint4 n_new = 0, n_again = 0; // 2 bytes written: the upper halves stay 0
        const srint2 rc_new = rvi_get_desc_field(desc_of(fresh, d), 0, RVSQL_DESC_COUNT, &n_new, sizeof n_new, nullptr);
        const srint2 rc_again =
            rvi_get_desc_field(desc_of(again, d), 0, RVSQL_DESC_COUNT, &n_again, sizeof n_again, nullptr);
        EXPECT_EQ(rc_again, rc_new) << "descriptor attribute " << d;
        EXPECT_EQ(n_again, n_new) << "descriptor attribute " << d;
    }
    srint2 cols = -1, params = -1;
    EXPECT_EQ(rvi_number_columns(again, &cols), RVSQL_SUCCESS);
    EXPECT_EQ(cols, 0);
    EXPECT_EQ(rvi_number_params(again, &params), RVSQL_SUCCESS);
    EXPECT_EQ(params, 0);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, again), RVSQL_SUCCESS);
}

} // namespace

}  // namespace rvi_t_stmt_pool_peer_test
