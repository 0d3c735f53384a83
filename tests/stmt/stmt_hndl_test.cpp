// Statement handles against the peer: server ids, the pool of released statements (what is
// pooled, what is freed on the server, what an allocation from the pool sends), default
// cursor names, the table names of a result, and the plan request.

#include "rvi/tran_util.h"

#include "rvi/rvi_conn_util.h"
#include "stmt/rvi_stmt_hndl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rvi_t_stmt_hndl_test { // own names: the test programs are unity builds

namespace {

using trantest::alloc_stmt;
using trantest::PeerSession;
using trantest::rec_code;

// Every allocation costs one request, command 3, and the default cursor name is ZV7CUR followed by
// the server id, here 17. The closing select shows that the peer accepts the last statement for
// execution.
TEST(StmtHandle, AllocationGetsAServerIdAndItsDefaultCursorName)
{
    PeerSession p;
    rvi_con* con = p.connect();
    ASSERT_NE(con, nullptr);
    std::vector<rvi_stmt*> all;
    for (int i = 0; i < 17; ++i)
        all.push_back(alloc_stmt(con));
    ASSERT_NE(all.back(), nullptr);
    EXPECT_EQ(p.cmds(), std::vector<uint16_t>(17, 3));
    EXPECT_EQ(all.back()->svr_id[0], 17) << "the peer numbers a session's statements from 1";
    EXPECT_STREQ(all.back()->cur_name, "ZV7CUR17");
    EXPECT_EQ(con->stmt_lst.count, 17u);
    peertest::Bytes ans;
    EXPECT_EQ(msgtest::exec(con, all.back(), "select 'x'", true, &ans), RVI_WARN_SUCCESS);
    EXPECT_EQ(msgtest::first_value(ans), "x");
}

// No peer is needed: the name is built from the ids in a zeroed statement and the switch in its
// connection. svr_id[0] gives cur_name and svr_id[1] gives cur_name_other, the latter only while
// rw_active is set. Ids are printed signed, so -1 becomes ZV7CUR-1.
TEST(StmtHandle, DefaultCursorNamesOfBothServers)
{
    rvi_stmt s{};
    rvi_con c{};
    s.con = &c;
    s.svr_id[0] = 17;
    s.svr_id[1] = 5;
    rvi_create_default_cursorname(&s);
    EXPECT_STREQ(s.cur_name, "ZV7CUR17");
    EXPECT_STREQ(s.cur_name_other, "") << "no second name without read/write separation";
    c.rw_active = 1;
    s.svr_id[0] = -1;
    rvi_create_default_cursorname(&s);
    EXPECT_STREQ(s.cur_name, "ZV7CUR-1");
    EXPECT_STREQ(s.cur_name_other, "ZV7CUR5");
}

// The pool holds 15 statements. Releasing 16 fills it without any request, and the last one finds
// it full, so the only command logged is the free of that statement's id.
TEST(StmtHandle, FifteenReleasedStatementsArePooledTheSixteenthIsFreed)
{
    PeerSession p;
    rvi_con* con = p.connect();
    ASSERT_NE(con, nullptr);
    std::vector<rvi_stmt*> all;
    std::vector<int32_t> ids;
    for (int i = 0; i < 16; ++i) {
        all.push_back(alloc_stmt(con));
        ASSERT_NE(all.back(), nullptr);
        // The ids are copied now because the last record must not be read once it has been
        // released.
        ids.push_back(all.back()->svr_id[0]);
    }
    p.clear_log();
    for (rvi_stmt* s : all)
        ASSERT_EQ(rvi_free_stmt(s), RVSQL_SUCCESS);
    EXPECT_EQ(p.freed_ids(), std::vector<int32_t>{ids.back()});
    EXPECT_EQ(p.cmds().size(), 1u);
    EXPECT_EQ(con->stmt_pool.count, 15u);
    EXPECT_EQ(con->stmt_lst.count, 0u);
    // A pooled statement has left stmt_lst but its record is kept in stmt_pool, so this call meets
    // an existing record that no longer counts as a handle.
    EXPECT_EQ(rvi_free_stmt(all[0]), RVSQL_INVALID_HANDLE) << "a pooled statement's old handle is refused";

    // The pool hands its statements out in release order without a request.
    p.clear_log();
    // The first statement released comes back first, with its old server id and default name, and
    // the pool drops from 15 to 14.
    rvi_stmt* again = alloc_stmt(con);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(p.cmds().empty());
    EXPECT_EQ(again->svr_id[0], ids[0]);
    EXPECT_STREQ(again->cur_name, ("ZV7CUR" + std::to_string(ids[0])).c_str());
    EXPECT_EQ(con->stmt_pool.count, 14u);
    peertest::Bytes ans;
    EXPECT_EQ(msgtest::exec(con, again, "select 5", true, &ans), RVI_WARN_SUCCESS);
    EXPECT_EQ(msgtest::first_value(ans), "5") << "its server statement is still there";
}

// The change is applied between allocation and release, and pooled says whether the release should
// keep the statement. The function pointer takes lambdas without captures only, so a row works
// through its two arguments.
struct PoolRow {
    const char* why;
    void (*change)(rvi_con*, rvi_stmt*);
    bool pooled;
};

TEST(StmtHandle, WhatIsNeverPooled)
{
    const PoolRow rows[] = {
        {"a default name is pooled", [](rvi_con*, rvi_stmt*) {}, true},
        {"the default name in other letter case is still the default",
         [](rvi_con*, rvi_stmt* s) {
             // Lowering the whole name, for example to zv7cur1, shows that the comparison with the
             // default name ignores case.
             for (char* c = s->cur_name; *c != '\0'; ++c)
                 *c = static_cast<char>(tolower(*c));
         },
         true},
        {"a cursor renamed by the application", [](rvi_con*, rvi_stmt* s) { strcpy(s->cur_name, "MINE"); },
         false},
        {"the pool switch (attribute 12359) off", [](rvi_con* c, rvi_stmt*) { c->stmt_pool_on = 0; }, false},
    };
    for (const PoolRow& r : rows) {
        // A session for each row starts with an empty pool, so a count of 1 or 0 speaks for that
        // row alone.
        PeerSession p;
        rvi_con* con = p.connect();
        ASSERT_NE(con, nullptr);
        rvi_stmt* s = alloc_stmt(con);
        ASSERT_NE(s, nullptr);
        // Copied before the release, since a statement that is not pooled may not be read
        // afterwards.
        const int32_t id = s->svr_id[0];
        r.change(con, s);
        p.clear_log();
        EXPECT_EQ(rvi_free_stmt(s), RVSQL_SUCCESS) << r.why;
        EXPECT_EQ(con->stmt_pool.count, r.pooled ? 1u : 0u) << r.why;
        if (r.pooled)
            EXPECT_TRUE(p.cmds().empty()) << r.why;
        else
            EXPECT_EQ(p.freed_ids(), std::vector<int32_t>{id}) << r.why;
    }
}

// Two statements that must be dropped without telling the server: one has no server id, the other
// is marked by valid being 2.
TEST(StmtHandle, StatementWithoutServerIdSendsNoFree)
{
    PeerSession p;
    rvi_con* con = p.connect();
    ASSERT_NE(con, nullptr);
    rvi_stmt* s = alloc_stmt(con);
    ASSERT_NE(s, nullptr);
    rvi_stmt* keep = alloc_stmt(con);
    ASSERT_NE(keep, nullptr);
    s->svr_id[0] = RVI_STMT_ID_NONE;
    // The changed name keeps the statement out of the pool. With the default name it would be
    // pooled, which sends nothing either, and the empty log would prove nothing about the free.
    strcpy(s->cur_name, "MINE");
    keep->valid = 2; // its server id is not to be freed
    strcpy(keep->cur_name, "MINE");
    p.clear_log();
    EXPECT_EQ(rvi_free_stmt(s), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_stmt(keep), RVSQL_SUCCESS);
    EXPECT_TRUE(p.cmds().empty());
}

// The peer refuses the third request, which is the allocation itself. With no statement to carry
// the error, its code -6401 must appear in the connection's diagnostics.
TEST(StmtHandle, RefusalsAndTheServersError)
{
    rvi::peer::peer_options o = peertest::base_options();
    rvi::peer::peer_fault f;
    f.kind = rvi::peer::peer_fault::refuse;
    f.at = 3; // after the startup and the login
    f.code = -6401;
    o.faults.push_back(f);
    PeerSession p(o);
    rvi_con* con = p.connect();
    ASSERT_NE(con, nullptr);
    // A value other than null, so that the check below proves the failed call cleared the output.
    rhstmt h = reinterpret_cast<rhstmt>(1);
    EXPECT_EQ(rvi_alloc_stmt(con, &h), RVSQL_ERROR);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(rec_code(&con->diag), -6401);
    // The failed allocation must not leave its record linked in the connection's list.
    EXPECT_EQ(con->stmt_lst.count, 0u);
    EXPECT_EQ(rvi_alloc_stmt(con, nullptr), RVSQL_ERROR);
    EXPECT_EQ(rec_code(&con->diag), RVI_ERR_PARAMETER_VALUE);
    EXPECT_EQ(rvi_alloc_stmt(nullptr, &h), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_free_stmt(nullptr), RVSQL_INVALID_HANDLE);
    // The connection is a live handle of the wrong kind, so the kind is checked and not just null.
    EXPECT_EQ(rvi_free_stmt(con), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_get_explain(nullptr), RVSQL_INVALID_HANDLE);
}

// Without a result description the call fails. With two columns from T1 and T2 it returns T1, so
// the first column decides.
TEST(StmtHandle, TableNamesOfTheFirstColumn)
{
    PeerSession p;
    rvi_con* con = p.connect();
    ASSERT_NE(con, nullptr);
    rvi_stmt* s = alloc_stmt(con);
    ASSERT_NE(s, nullptr);
    char schema[129] = "?", table[129] = "?";
    EXPECT_EQ(rvi_get_table_info(s, schema, table), RVI_ERR_GENERAL) << "no result description";
    // The count has to be set first: it provides the records that the two lookups fetch.
    ASSERT_EQ(rvi_set_desc_count(&s->ird, 2), RVI_WARN_SUCCESS);
    auto* first = static_cast<ird_rec*>(rvi_desc_find_rec(&s->ird, 1));
    auto* second = static_cast<ird_rec*>(rvi_desc_find_rec(&s->ird, 2));
    strcpy(first->id.schema, "SYSDBA");
    strcpy(first->id.table, "T1");
    strcpy(second->id.table, "T2");
    EXPECT_EQ(rvi_get_table_info(s, schema, table), RVI_WARN_SUCCESS);
    EXPECT_STREQ(schema, "SYSDBA");
    EXPECT_STREQ(table, "T1");
}

// The log is cleared again after the select, so the one command left, 21, is the plan request. Its
// answer is kept as text in the statement's diagnostics.
TEST(StmtHandle, ExplainAsksForThePlanOfAnExecutedStatement)
{
    PeerSession p;
    rvi_con* con = p.connect();
    ASSERT_NE(con, nullptr);
    rvi_stmt* s = alloc_stmt(con);
    ASSERT_NE(s, nullptr);
    p.clear_log();
    ASSERT_EQ(msgtest::exec(con, s, "select 1"), RVI_WARN_SUCCESS);
    p.clear_log();
    EXPECT_EQ(rvi_get_explain(s), RVSQL_SUCCESS);
    EXPECT_EQ(p.cmds(), std::vector<uint16_t>{21});
    EXPECT_NE(s->diag.explain_text, nullptr);
}

} // namespace

}  // namespace rvi_t_stmt_hndl_test
