// Handles used after their release, on a logged-in connection and through the public calls:
// statements (with the implicit descriptors an application took of them) and LOB locators,
// each kind released in numbers past what the library keeps of released records for reuse,
// so that the memory of most of them has gone back to the system.  Every stale handle is
// refused as invalid, and new handles made afterwards work.

#include "login_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace rvi_t_stale_handle_peer_test { // own names: the test programs are unity builds

namespace {

using StaleHandles = apitest::LoggedIn;

TEST_F(StaleHandles, RefusedAfterTheirMemoryWentBack)
{
    constexpr int kStmts = 1000; // some 6 MB of statement records
    constexpr int kLobs = 150;   // some 10 MB of LOB locator records
    std::vector<rhstmt> stmts(kStmts);
    std::vector<rhdesc> apds(kStmts), irds(kStmts);
    for (int i = 0; i < kStmts; ++i) {
        ASSERT_EQ(rvi_alloc_stmt(con_, &stmts[i]), RVSQL_SUCCESS) << i;
        ASSERT_EQ(rvi_get_stmt_attr(stmts[i], RVSQL_ATTR_APP_PARAM_DESC, &apds[i], 8, nullptr), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_get_stmt_attr(stmts[i], RVSQL_ATTR_IMP_ROW_DESC, &irds[i], 8, nullptr), RVSQL_SUCCESS);
    }
    std::vector<rhloblctr> lobs(kLobs);
    for (int i = 0; i < kLobs; ++i)
        ASSERT_EQ(rvi_alloc_lob_locator(st_, &lobs[i]), RVSQL_SUCCESS) << i;
    for (rhstmt s : stmts)
        ASSERT_EQ(rvi_free_stmt(s), RVSQL_SUCCESS);
    for (rhloblctr l : lobs)
        ASSERT_EQ(rvi_free_lob_locator(l), RVSQL_SUCCESS);

    int live = 0;
    for (int i = 0; i < kStmts; ++i) {
        srint2 count = 0;
        live += rvi_exec_direct(stmts[i], "SELECT 1") != RVSQL_INVALID_HANDLE;
        live += rvi_get_desc_field(apds[i], 0, RVSQL_DESC_COUNT, &count, 2, nullptr) != RVSQL_INVALID_HANDLE;
        live += rvi_get_desc_field(irds[i], 0, RVSQL_DESC_COUNT, &count, 2, nullptr) != RVSQL_INVALID_HANDLE;
        live += rvi_free_stmt(stmts[i]) != RVSQL_INVALID_HANDLE;
    }
    for (rhloblctr l : lobs) {
        slength len = 0;
        live += rvi_lob_get_length(l, &len) != RVSQL_INVALID_HANDLE;
        live += rvi_free_lob_locator(l) != RVSQL_INVALID_HANDLE;
    }
    EXPECT_EQ(live, 0) << "released handles answered as live";

    // New ones work, on records kept or made again.
    rhstmt s = nullptr;
    ASSERT_EQ(rvi_alloc_stmt(con_, &s), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_exec_direct(s, "SELECT 1"), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_stmt(s), RVSQL_SUCCESS);
    rhloblctr l = nullptr;
    ASSERT_EQ(rvi_alloc_lob_locator(st_, &l), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_lob_locator(l), RVSQL_SUCCESS);
}

} // namespace

} // namespace rvi_t_stale_handle_peer_test
