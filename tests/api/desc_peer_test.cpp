// Descriptors of statements prepared and executed against the protocol peer on loopback: the
// IRD of a prepared query copied (rvi_copy_ird, rvi_copy_desc) and every copy released, and
// columns bound through descriptor fields fetching what rvi_bind_col fetches.

#include "login_fixture.h"
#include "peer/peer_wire.h"
#include "rvi.h"
#include "stmt/desc.h"
#include "stmt/desc_copy.h"
#include "stmt/stmt.h"

#include <gtest/gtest.h>

#include <memory>
#include <string.h>
#include <string>
#include <vector>

namespace rvi_t_desc_peer_test { // own names: the test programs are unity builds

namespace {

class DescPeer : public apitest::LoggedIn {
  public:
    void SetUp() override
    {
        LoggedIn::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(rvi_exec_direct(st_, "CREATE TABLE t(id INTEGER, name VARCHAR(8))"), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec_direct(st_, "INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three')"),
                  RVSQL_SUCCESS);
    }
    // Fetches every row of the statement's open result into (id, name) pairs.
    std::vector<std::string> fetch_all(rhstmt s, const int32_t* id, const char* name, const slength* ind)
    {
        std::vector<std::string> rows;
        ulength got = 0;
        for (int guard = 0; guard < 10; ++guard) {
            const srint2 rc = rvi_fetch(s, &got);
            if (rc == RVSQL_NO_DATA)
                break;
            EXPECT_EQ(rc, RVSQL_SUCCESS);
            if (rc != RVSQL_SUCCESS)
                break;
            rows.push_back(std::to_string(*id) + ":" + name + ":" + std::to_string(*ind));
        }
        return rows;
    }

};

TEST_F(DescPeer, PreparedIrdCopiesAreWholeAndReleasedOnce)
{
    ASSERT_EQ(rvi_prepare(st_, "SELECT id, name FROM t ORDER BY id"), RVSQL_SUCCESS);
    auto* s = static_cast<rvi_stmt*>(st_);
    ASSERT_EQ(s->ird.count, 2);
    rhstmt other = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &other), RVSQL_SUCCESS);
    auto* o = static_cast<rvi_stmt*>(other);
    ASSERT_EQ(rvi_copy_ird(&s->ird, &o->ird), RVI_WARN_SUCCESS);
    ASSERT_EQ(o->ird.count, 2);
    for (int32_t n = 1; n <= 2; ++n) {
        const auto* a = static_cast<ird_rec*>(rvi_desc_find_rec(&s->ird, n));
        const auto* b = static_cast<ird_rec*>(rvi_desc_find_rec(&o->ird, n));
        EXPECT_STREQ(a->id.name, b->id.name);
        EXPECT_EQ(a->id.dtype.type, b->id.dtype.type);
        EXPECT_EQ(a->id.dtype.len, b->id.dtype.len);
    }
    // The prepared IRD, as the statement attribute hands it out, into an explicit descriptor
    // through the public copy, and its fields.
    rhdesc ird = nullptr;
    ASSERT_EQ(rvi_get_stmt_attr(st_, 10012, &ird, 0, nullptr), RVSQL_SUCCESS);
    ASSERT_EQ(ird, static_cast<rhdesc>(&s->ird));
    rhdesc x = nullptr;
    ASSERT_EQ(rvi_alloc_desc(con_, &x), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_copy_desc(ird, x), RVSQL_SUCCESS);
    int16_t count = 0;
    EXPECT_EQ(rvi_get_desc_field(x, 0, 1001, &count, 0, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(count, 2);
    char name[16] = {};
    srint4 len = 0;
    EXPECT_EQ(rvi_get_desc_field(ird, 2, 1011, name, sizeof name, &len), RVSQL_SUCCESS);
    EXPECT_STREQ(name, static_cast<ird_rec*>(rvi_desc_find_rec(&s->ird, 2))->id.name);
    EXPECT_EQ(len, 4);
    // The IRD of the other statement cannot be a copy's target publicly.
    EXPECT_EQ(rvi_copy_desc(&s->ird, &o->ird), RVSQL_ERROR);
    // Executing and freeing both statements and the descriptor releases every record once.
    ASSERT_EQ(rvi_exec(st_), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, other), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_desc(x), RVSQL_SUCCESS);
}

TEST_F(DescPeer, ColumnsBoundThroughDescriptorFieldsFetchAsBindCol)
{
    int32_t id = 0;
    char name[16];
    slength ind = 0;
    ASSERT_EQ(rvi_bind_col(st_, 1, RVSQL_C_SLONG, &id, sizeof id, &ind), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(st_, 2, RVSQL_C_CHAR, name, sizeof name, &ind), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(st_, "SELECT id, name FROM t ORDER BY id"), RVSQL_SUCCESS);
    const std::vector<std::string> want = fetch_all(st_, &id, name, &ind);
    ASSERT_EQ(want.size(), 3u);
    ASSERT_EQ(rvi_close_cursor(st_), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_unbind_columns(st_), RVSQL_SUCCESS);

    int32_t id2 = 0;
    char name2[16];
    slength ind2 = 0;
    rhdesc ard = nullptr;
    ASSERT_EQ(rvi_get_stmt_attr(st_, 10010, &ard, 0, nullptr), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_desc_field(ard, 1, 2, reinterpret_cast<rpointer>(intptr_t{RVSQL_C_SLONG}), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_desc_field(ard, 1, 1013, reinterpret_cast<rpointer>(intptr_t{sizeof id2}), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_desc_field(ard, 1, 1009, &ind2, 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_desc_field(ard, 1, 1004, &ind2, 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_desc_field(ard, 1, 1010, &id2, 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_desc_rec(ard, 2, RVSQL_C_CHAR, 0, sizeof name2, 0, 0, name2, &ind2, &ind2), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(st_, "SELECT id, name FROM t ORDER BY id"), RVSQL_SUCCESS);
    EXPECT_EQ(fetch_all(st_, &id2, name2, &ind2), want);
}

} // namespace

} // namespace rvi_t_desc_peer_test
