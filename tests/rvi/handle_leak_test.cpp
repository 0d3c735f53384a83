// Every handle kind allocated and freed in every order: each kind freed by the application in
// all 24 orders of the four child kinds, children left to the logout (pooled statements
// included), children left to the release of a connection that never logged in, and a killed
// connection.  The allocation registry must find no block of the interface left behind (the
// handle record store keeps released records for reuse and is not counted), and LeakSanitizer
// (where it runs) nothing unreachable.

#include "tran_util.h"

#include "mem/ri_alloc.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define HANDLE_TEST_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define HANDLE_TEST_LSAN 1
#endif
#ifdef HANDLE_TEST_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace rvi_t_handle_leak_test { // own names: the test programs are unity builds

namespace {

using trantest::alloc_stmt;
using trantest::PeerSession;

// Live blocks and mutexes the registry holds from the library's sources, but for the handle
// record store's kept records.
size_t live_blocks()
{
    size_t n = 0;
    for (const ri_mem_bucket& b : rvi_mem_mgmt.buckets)
        for (uint32_t i = 0; i < b.cap; ++i)
            if (b.recs[i].addr != nullptr && strstr(b.recs[i].file, "/src/") != nullptr &&
                strstr(b.recs[i].file, "rvi_handle.cpp") == nullptr)
                ++n;
    return n;
}

class HandleLeak : public ::testing::Test {
  protected:
    void SetUp() override
    {
        report_ = testing::TempDir() + "handle_leak_report.log";
        ri_mem_init(1, &rvi_mem_mgmt, report_.c_str());
        ASSERT_EQ(rvi_mem_mgmt.flag, 1);
    }
    void TearDown() override
    {
        if (rvi_mem_mgmt.flag == 1) {
            EXPECT_EQ(live_blocks(), 0u) << "blocks of the interface survived their handles";
        }
        ri_mem_deinit(&rvi_mem_mgmt);
        remove(report_.c_str());
#ifdef HANDLE_TEST_LSAN
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
    }
    std::string report_;
};

enum Kind { kStmt, kDesc, kLob, kBfile };

struct Children {
    rhandle h[4] = {};
};

Children alloc_children(rvi_con* con)
{
    Children c;
    c.h[kStmt] = alloc_stmt(con);
    EXPECT_EQ(rvi_alloc_desc(con, &c.h[kDesc]), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_alloc_lob_locator(c.h[kStmt], &c.h[kLob]), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_alloc_bfile(con, &c.h[kBfile]), RVSQL_SUCCESS);
    // The statement uses the descriptor and holds a long diagnostic text: blocks of its own.
    auto* s = static_cast<rvi_stmt*>(c.h[kStmt]);
    auto* d = static_cast<rvi_desc*>(c.h[kDesc]);
    if (s != nullptr && d != nullptr) {
        s->cur_ard = d;
        rvi_desc_attach_stmt(d, s, 1);
        EXPECT_EQ(rvi_set_desc_count(d, 3), RVI_WARN_SUCCESS);
        rvi_diag_add_rec(&s->diag, -1, 0, 0, std::string(400, 'x').c_str(), 1, 1);
    }
    return c;
}

TEST_F(HandleLeak, EveryOrderOfTheFourChildKinds)
{
    PeerSession p;
    rvi_con* con = p.connect();
    ASSERT_NE(con, nullptr);
    std::array<int, 4> order = {kStmt, kDesc, kLob, kBfile};
    int orders = 0;
    do {
        Children c = alloc_children(con);
        for (int k : order) {
            switch (k) {
            case kStmt:
                // A renamed cursor: freed on the server rather than pooled.
                strcpy(static_cast<rvi_stmt*>(c.h[k])->cur_name, "MINE");
                EXPECT_EQ(rvi_free_stmt(c.h[k]), RVSQL_SUCCESS);
                break;
            case kDesc:
                EXPECT_EQ(rvi_free_desc(c.h[k]), RVSQL_SUCCESS);
                break;
            case kLob:
                EXPECT_EQ(rvi_free_lob_locator(c.h[k]), RVSQL_SUCCESS);
                break;
            case kBfile:
                EXPECT_EQ(rvi_free_bfile(c.h[k]), RVSQL_SUCCESS);
                break;
            }
        }
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(orders, 24);
    EXPECT_EQ(con->stmt_lst.count + con->desc_lst.count + con->lob_lst.count + con->bfile_lst.count, 0u);
    EXPECT_EQ(rvi_logout(con), RVSQL_SUCCESS);
}

TEST_F(HandleLeak, ChildrenLeftToTheLogoutAndPooledStatements)
{
    PeerSession p;
    rvi_con* con = p.connect();
    ASSERT_NE(con, nullptr);
    for (int i = 0; i < 20; ++i)
        alloc_children(con);
    for (int i = 0; i < 20; ++i) { // 15 of them pooled, 5 freed on the server
        rvi_stmt* s = alloc_stmt(con);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(rvi_free_stmt(s), RVSQL_SUCCESS);
    }
    EXPECT_GT(con->stmt_pool.count, 0u);
    EXPECT_EQ(rvi_logout(con), RVSQL_SUCCESS);
    EXPECT_EQ(con->stmt_lst.count + con->stmt_pool.count + con->desc_lst.count + con->lob_lst.count +
                  con->bfile_lst.count,
              0u);
}

TEST_F(HandleLeak, ChildrenLeftToAKilledConnection)
{
    PeerSession p;
    rvi_con* con = p.connect();
    ASSERT_NE(con, nullptr);
    for (int i = 0; i < 5; ++i)
        alloc_children(con);
    rvi_stmt* s = alloc_stmt(con);
    ASSERT_EQ(rvi_free_stmt(s), RVSQL_SUCCESS); // pooled; the kill frees it
    EXPECT_EQ(rvi_kill_con(con), RVSQL_SUCCESS);
    EXPECT_EQ(con->stmt_pool.count, 0u);
    EXPECT_EQ(rvi_logout(con), RVSQL_SUCCESS);
}

TEST_F(HandleLeak, StatementBeforeConnectionAndConnectionWithHandlesLeft)
{
    rhenv env = nullptr;
    ASSERT_EQ(rvi_alloc_env(&env), RVSQL_SUCCESS);
    {
        PeerSession p;
        rvi_con* con = p.connect();
        ASSERT_NE(con, nullptr);
        Children c = alloc_children(con);
        EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, c.h[kStmt]), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_logout(con), RVSQL_SUCCESS);
        // The session's own fixture frees the connection and its environment.
    }
    // A connection that never logged in, left with locators.
    rhcon h = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env, &h), RVSQL_SUCCESS);
    rhloblctr l = nullptr;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(rvi_alloc_lob_locator2(h, &l), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DBC, h), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_ENV, env), RVSQL_SUCCESS);
}

} // namespace

}  // namespace rvi_t_handle_leak_test
