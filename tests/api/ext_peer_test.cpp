// The extended calls against the protocol peer on loopback, through the public calls: the XA
// autocommit rule (no request leaves), a prepared branch recovered and committed from a second
// connection, the empty insert that commits, a load of the golden block, the commit after a
// load's clear, the table and column answers written whole or not at all on every code page, a
// connection never logged in, the batch-select blocks with the short-area answer, the
// fast-insert check, links, the subscription log, the direct message whose header must agree with
// its length, and the peer's oversize answers refused without overflow.  The peer's command log
// shows what was sent.

#include "login_fixture.h"
#include "peer/batch_golden.h"
#include "peer/peer_options.h"
#include "peer/peer_server.h"
#include "rvi.h"
#include "support/guarded_page.h"
#include "text/charset.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rvi_t_ext_peer_test { // own names: the test programs are unity builds

namespace {

constexpr int32_t kTmSuccess = 0x04000000;
constexpr int32_t kTmScan = 0x01000000 | 0x00800000;

// Commands the peer received from connection conn (0: all), in order.
std::vector<uint16_t> commands(peertest::Peer& p, uint64_t conn = 0)
{
    std::vector<uint16_t> out;
    for (const auto& r : rvi::peer::peer_get_commands(p.srv()))
        if (conn == 0 || r.conn == conn)
            out.push_back(r.cmd);
    return out;
}

// The code and text of the first record of a handle; 0 and "" when there is none.
int32_t first_rec(srint2 kind, rhandle h, std::string* text = nullptr)
{
    srint4 native = 0;
    urbyte buf[512] = {};
    srint2 len = 0;
    if (rvi_get_diag_rec(kind, h, 1, &native, buf, sizeof buf, &len) != RVSQL_SUCCESS)
        native = 0;
    if (text != nullptr)
        *text = reinterpret_cast<char*>(buf);
    return native;
}

int32_t first_code(rhcon con)
{
    return first_rec(RVSQL_HANDLE_DBC, con);
}

int32_t stmt_code(rhstmt st)
{
    return first_rec(RVSQL_HANDLE_STMT, st);
}

std::string first_text(srint2 kind, rhandle h)
{
    std::string t;
    first_rec(kind, h, &t);
    return t;
}

// One integer of a query on a new statement of con; -999 when it fails.
int32_t query_int(rhcon con, const char* sql)
{
    rhstmt st = nullptr;
    if (rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &st) != RVSQL_SUCCESS)
        return -999;
    srint4 v = -999;
    slength ind = 0;
    ulength rows = 0;
    if (rvi_exec_direct(st, sql) != RVSQL_SUCCESS || rvi_bind_col(st, 1, RVSQL_C_SLONG, &v, 4, &ind) != 0 ||
        rvi_fetch(st, &rows) != RVSQL_SUCCESS)
        v = -999;
    rvi_free_handle(RVSQL_HANDLE_STMT, st);
    return v;
}

rvi_xid make_xid(int32_t fmt, const std::string& gtrid, const std::string& bqual)
{
    rvi_xid x{};
    x.format_id = fmt;
    x.gtrid_length = static_cast<srint4>(gtrid.size());
    x.bqual_length = static_cast<srint4>(bqual.size());
    memcpy(x.data, gtrid.data(), gtrid.size());
    memcpy(x.data + gtrid.size(), bqual.data(), bqual.size());
    return x;
}

class ExtPeer : public apitest::LoggedIn {
  protected:
    // A second connection to the same peer.
    rhcon second()
    {
        rhcon c = nullptr;
        EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &c), RVSQL_SUCCESS);
        const std::string server = "127.0.0.1:" + std::to_string(peer_->port());
        EXPECT_EQ(rvi_login(c, server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
        return c;
    }
    void drop(rhcon c)
    {
        rvi_logout(c);
        rvi_free_handle(RVSQL_HANDLE_DBC, c);
    }
};

TEST_F(ExtPeer, XaStartUnderAutocommitIsRefusedWithoutARequest)
{
    rvi::peer::peer_clear_commands(peer_->srv());
    rvi_xid xid = make_xid(1, "g1", "b1");
    srint4 result = 7;
    EXPECT_EQ(rvi_xa(con_, RVI_XA_START, 0, &xid, &result, nullptr, nullptr), RVSQL_ERROR);
    EXPECT_EQ(first_code(con_), RVI_ERR_XA_AUTOCOMMIT);
    EXPECT_TRUE(commands(*peer_).empty()) << "nothing was sent";
}

TEST_F(ExtPeer, PreparedBranchIsRecoveredAndCommittedFromASecondConnection)
{
    ASSERT_EQ(rvi_exec_direct(st_, "create table xt(a integer)"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_AUTOCOMMIT, reinterpret_cast<rpointer>(0), 0), RVSQL_SUCCESS);
    const rvi_xid xid = make_xid(0x1234, "abc", "de");
    srint4 result = -1;
    ASSERT_EQ(rvi_xa(con_, RVI_XA_START, 0, &xid, &result, nullptr, nullptr), RVSQL_SUCCESS) << first_text(2, con_);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(rvi_exec_direct(st_, "insert into xt values(1)"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(st_, "insert into xt values(2)"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_xa(con_, 2, kTmSuccess, &xid, &result, nullptr, nullptr), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_xa(con_, 4, 0, &xid, &result, nullptr, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(result, 0);

    rhcon c2 = second();
    EXPECT_EQ(query_int(c2, "select count(*) from xt"), 0) << "prepared, not committed";
    urint4 count = 0;
    rvi_xid* ids = nullptr;
    ASSERT_EQ(rvi_xa(c2, RVI_XA_RECOVER, kTmScan, &xid, &result, &count, &ids), RVSQL_SUCCESS);
    ASSERT_EQ(count, 1u);
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids[0].format_id, 0x1234);
    EXPECT_EQ(ids[0].gtrid_length, 3);
    EXPECT_EQ(ids[0].bqual_length, 2);
    EXPECT_EQ(std::string(ids[0].data, 5), "abcde");
    ASSERT_EQ(rvi_xa(c2, 1, 0, &ids[0], &result, nullptr, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(result, 0);
    os_free(ids);
    EXPECT_EQ(query_int(c2, "select count(*) from xt"), 2);
    // Nothing prepared is left.
    ASSERT_EQ(rvi_xa(c2, RVI_XA_RECOVER, kTmScan, &xid, &result, &count, &ids), RVSQL_SUCCESS);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ids, nullptr);
    // An unknown id: the X/Open result, an error.
    EXPECT_EQ(rvi_xa(c2, 1, 0, &xid, &result, nullptr, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(result, -4);
    drop(c2);
}

TEST_F(ExtPeer, LoadWithTheGoldenBlockAndTheEmptyInsertThatCommits)
{
    ASSERT_EQ(rvi_exec_direct(st_, "create table t(a integer, b varchar(8), c dec(5,1))"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_fldr_set(con_, "SYSDBA", "t", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", 0, 0, 0, 0, 0, nullptr,
                           nullptr, nullptr),
              RVSQL_SUCCESS)
        << first_text(2, con_);
    const std::vector<uint8_t> block(batch_golden::ext_81, batch_golden::ext_81 + sizeof batch_golden::ext_81);
    ASSERT_EQ(rvi_fldr_insert(con_, 1, block.data(), static_cast<urint4>(block.size())), RVSQL_SUCCESS)
        << first_text(2, con_);
    rvi::peer::peer_clear_commands(peer_->srv());
    ASSERT_EQ(rvi_fldr_insert(con_, -1, nullptr, 0), RVSQL_SUCCESS) << first_text(2, con_);
    EXPECT_EQ(commands(*peer_), std::vector<uint16_t>{8}) << "a commit instead of a row block";
    srint4 cleared = -1;
    uint8_t buf[64];
    urint4 len = 99;
    ASSERT_EQ(rvi_fldr_clear(con_, 0, &cleared, buf, sizeof buf, &len), RVSQL_SUCCESS) << first_text(2, con_);
    EXPECT_EQ(cleared, 2);
    EXPECT_EQ(query_int(con_, "select count(*) from t"), 2);
}

// Autocommit off: a load's clear commits the session's open work only when its answer counts
// rows of a load; the commit (or rollback) that follows is skipped only then.  Each case: SQL
// rows before the clear, whether a load was set up (and how many rows it took), SQL rows after
// the clear; then rvi_end_tran with the completion, what a second connection counts, and
// whether the commit or rollback was sent.
TEST_F(ExtPeer, CommitAfterAClearIsSkippedOnlyWhenTheClearCommittedALoad)
{
    const struct Case {
        const char* name;
        int sql_before;
        bool load;
        bool load_rows;
        int sql_after;
        int32_t cleared; // the clear's count
        srint2 completion;
        int32_t seen; // rows a second connection counts afterwards
        bool sent;
    } cases[] = {
        {"SQL row, clear without a load", 1, false, false, 0, 0, RVSQL_COMMIT, 1, true},
        {"SQL row, a load that took no rows", 1, true, false, 0, 0, RVSQL_COMMIT, 1, true},
        {"SQL row, a load of two rows", 1, true, true, 0, 2, RVSQL_COMMIT, 3, false},
        {"a load of two rows, then an SQL row", 0, true, true, 1, 2, RVSQL_COMMIT, 3, true},
        {"nothing but a clear", 0, false, false, 0, 0, RVSQL_COMMIT, 0, false},
        {"SQL row, clear without a load, rolled back", 1, false, false, 0, 0, RVSQL_ROLLBACK, 0, true},
        {"SQL row, a load of two rows, rolled back", 1, true, true, 0, 2, RVSQL_ROLLBACK, 3, false},
    };
    const std::vector<uint8_t> block(batch_golden::ext_81, batch_golden::ext_81 + sizeof batch_golden::ext_81);
    rhcon c2 = second();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_AUTOCOMMIT, reinterpret_cast<rpointer>(1), 0), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec_direct(st_, "drop table if exists t"), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec_direct(st_, "create table t(a integer, b varchar(8), c dec(5,1))"), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_AUTOCOMMIT, reinterpret_cast<rpointer>(0), 0), RVSQL_SUCCESS);
        for (int i = 0; i < c.sql_before; ++i)
            ASSERT_EQ(rvi_exec_direct(st_, "insert into t values(7, 'sql', 1.5)"), RVSQL_SUCCESS);
        if (c.load) {
            ASSERT_EQ(rvi_fldr_set(con_, "SYSDBA", "t", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", 0, 0, 0, 0, 0, nullptr,
                                   nullptr, nullptr),
                      RVSQL_SUCCESS)
                << first_text(2, con_);
            if (c.load_rows)
                ASSERT_EQ(rvi_fldr_insert(con_, 1, block.data(), static_cast<urint4>(block.size())), RVSQL_SUCCESS)
                    << first_text(2, con_);
        }
        srint4 cleared = -1;
        uint8_t buf[64];
        urint4 len = 99;
        ASSERT_EQ(rvi_fldr_clear(con_, 0, &cleared, buf, sizeof buf, &len), RVSQL_SUCCESS) << first_text(2, con_);
        EXPECT_EQ(cleared, c.cleared);
        for (int i = 0; i < c.sql_after; ++i)
            ASSERT_EQ(rvi_exec_direct(st_, "insert into t values(8, 'after', 2.5)"), RVSQL_SUCCESS);
        rvi::peer::peer_clear_commands(peer_->srv());
        ASSERT_EQ(rvi_end_tran(RVSQL_HANDLE_DBC, con_, c.completion), RVSQL_SUCCESS) << first_text(2, con_);
        const uint16_t cmd = c.completion == RVSQL_COMMIT ? 8 : 9;
        EXPECT_EQ(commands(*peer_) == std::vector<uint16_t>{cmd}, c.sent);
        EXPECT_EQ(query_int(c2, "select count(*) from t"), c.seen);
    }
    drop(c2);
}

// The table and column answers carry names that are converted into the client code page: one
// byte short of the whole answer, the call is refused and the caller's buffer keeps every byte
// it had, on every code page; with room for exactly the answer the same bytes come whole.  The
// column named "é" makes the answer one byte shorter in ISO-8859-1 than in UTF-8 and GBK.
TEST_F(ExtPeer, NamesAnswersAreWrittenWholeOrNotAtAllOnEveryCodePage)
{
    ASSERT_EQ(rvi_exec_direct(st_, "create table t(a integer, \"\xC3\xA9\" varchar(8))"), RVSQL_SUCCESS);
    const struct Call {
        const char* name;
        std::function<srint2(urbyte*, urint4, urint4*)> run;
    } calls[] = {
        {"get_table_info",
         [&](urbyte* buf, urint4 cap, urint4* len) {
             urint2 n1 = 0, n2 = 0, n3 = 0;
             srint4 f1 = 0, f2 = 0;
             urbyte f3 = 0;
             srint2 io = 0;
             return rvi_fldr_get_table_info(con_, 0, "SYSDBA", "t", &n1, &n2, &n3, buf, cap, len, &f1, &f2, &f3,
                                            &io);
         }},
        {"get_col_info",
         [&](urbyte* buf, urint4 cap, urint4* len) {
             srint2 s = 0;
             srint4 i = 0;
             return rvi_fldr_get_col_info(con_, "SYSDBA", "t", buf, cap, len, &s, &i);
         }},
    };
    const struct CodePage {
        int32_t cp;
        uint8_t e_acute_len; // bytes of the converted "é"
    } pages[] = {{PG_UTF8, 2}, {PG_GBK, 2}, {PG_ISO_8859_1, 1}};
    for (const Call& c : calls) {
        std::vector<uint32_t> whole_len;
        for (const CodePage& pg : pages) {
            SCOPED_TRACE(std::string(c.name) + " on code page " + std::to_string(pg.cp));
            ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_CLIENT_CODE, reinterpret_cast<rpointer>(intptr_t{pg.cp}), 0),
                      RVSQL_SUCCESS);
            std::vector<urbyte> whole(4096, 0);
            urint4 len = 0;
            ASSERT_EQ(c.run(whole.data(), static_cast<urint4>(whole.size()), &len), RVSQL_SUCCESS)
                << first_text(2, con_);
            ASSERT_GT(len, 2u);
            whole.resize(len);
            whole_len.push_back(len - pg.e_acute_len);

            std::vector<urbyte> shorter(len - 1, 0xA5);
            urint4 short_len = 77;
            EXPECT_EQ(c.run(shorter.data(), len - 1, &short_len), RVSQL_ERROR);
            EXPECT_EQ(first_code(con_), RVI_ERR_COMM_MESSAGE);
            EXPECT_EQ(short_len, 0u);
            EXPECT_EQ(std::count(shorter.begin(), shorter.end(), 0xA5), static_cast<long>(len - 1))
                << "bytes of the refused answer reached the caller";

            std::vector<urbyte> exact(len, 0xA5);
            urint4 exact_len = 0;
            ASSERT_EQ(c.run(exact.data(), len, &exact_len), RVSQL_SUCCESS) << first_text(2, con_);
            EXPECT_EQ(exact_len, len);
            EXPECT_EQ(exact, whole);
        }
        SCOPED_TRACE(c.name);
        // Apart from the converted name the answers agree in length on every code page.
        EXPECT_EQ(std::count(whole_len.begin(), whole_len.end(), whole_len[0]), 3);
    }
}

// A connection that never logged in: every fast-loader call answers RVI_ERR_CONNECTION_NOT_OPENED
// as its only record, before it looks at names (that it could not convert without a session) or
// at its other arguments.
TEST_F(ExtPeer, FastLoaderCallsOnAConnectionNeverLoggedInSayItIsNotOpen)
{
    rhcon idle = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &idle), RVSQL_SUCCESS);
    uint8_t buf[64] = {};
    urint4 len = 0;
    srint4 v = 0;
    const struct Call {
        const char* name;
        std::function<srint2()> run;
    } calls[] = {
        {"get_table_info",
         [&] {
             return rvi_fldr_get_table_info(idle, 0, "SYSDBA", "T", nullptr, nullptr, nullptr, buf, 64, &len, nullptr,
                                            nullptr, nullptr, nullptr);
         }},
        {"get_index_info", [&] { return rvi_fldr_get_index_info(idle, "SYSDBA", "T", 0, 0, 0, &v, buf, 64, &len); }},
        {"get_col_info", [&] { return rvi_fldr_get_col_info(idle, "SYSDBA", "T", buf, 64, &len, nullptr, nullptr); }},
        {"col_fun_info (no record)", [&] { return rvi_fldr_col_fun_info(idle, nullptr, buf, 64, &len); }},
        {"get_mpp_info", [&] { return rvi_fldr_get_mpp_info(idle, 0, "SYSDBA", "T", 0, 0, buf, 64, &len); }},
        {"set",
         [&] {
             return rvi_fldr_set(idle, "SYSDBA", "T", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "N", 0, 0, 0, 0, 0, nullptr,
                                 nullptr, nullptr);
         }},
        {"set_huge_sub",
         [&] { return rvi_fldr_set_huge_sub(idle, "SYSDBA", "T", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }},
        {"insert (no block)", [&] { return rvi_fldr_insert(idle, 1, nullptr, 8); }},
        {"insert_direct (short)", [&] { return rvi_fldr_insert_direct(idle, buf, 10); }},
        {"clear", [&] { return rvi_fldr_clear(idle, 0, &v, buf, 64, &len); }},
        {"fresh_identity", [&] { return rvi_fldr_fresh_identity(idle, "SYSDBA", "T", 1); }},
        {"get_lob_flag", [&] { return rvi_fldr_get_lob_flag(idle, &v); }},
        {"put_lob", [&] { return rvi_fldr_put_lob(idle, "SYSDBA", "T", 1, buf, 32, buf, 1); }},
        {"interval (no data)", [&] { return rvi_fldr_interval(idle, 0, 0, 0, nullptr, 1, buf, 64, &len); }},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(), RVSQL_ERROR);
        EXPECT_EQ(first_code(idle), RVI_ERR_CONNECTION_NOT_OPENED);
        srint4 n = 0;
        EXPECT_EQ(rvi_get_diag_field(RVSQL_HANDLE_DBC, idle, 0, RVSQL_DIAG_NUMBER, &n, 0, nullptr), RVSQL_SUCCESS);
        EXPECT_EQ(n, 1);
    }
    rvi_free_handle(RVSQL_HANDLE_DBC, idle);
}

// The load's settings in the request header in the call's order: ten 32-bit values from byte
// 20, the sixth carrying the third option byte in its bits 8 to 15, the two 16-bit options at 60
// and 62; the huge-table load the same without the option byte.
TEST_F(ExtPeer, LoadSettingsTravelInTheHeaderInOrder)
{
    ASSERT_EQ(rvi_exec_direct(st_, "create table t(a integer)"), RVSQL_SUCCESS);
    const auto head_of = [this](uint16_t cmd) {
        std::vector<int32_t> words;
        for (const auto& r : rvi::peer::peer_get_commands(peer_->srv()))
            if (r.cmd == cmd) {
                for (int k = 0; k < 10; ++k) {
                    int32_t v = 0;
                    memcpy(&v, r.head + 20 + 4 * k, 4);
                    words.push_back(v);
                }
                int16_t w = 0;
                memcpy(&w, r.head + 60, 2);
                words.push_back(w);
                memcpy(&w, r.head + 62, 2);
                words.push_back(w);
            }
        return words;
    };
    rvi::peer::peer_clear_commands(peer_->srv());
    ASSERT_EQ(rvi_fldr_set(con_, "SYSDBA", "t", 1, 2, 3, 4, 5, 0x7712A6, 7, 8, 9, 10, "", 11, 12, 0, 0, 0x5C,
                           nullptr, nullptr, nullptr),
              RVSQL_SUCCESS)
        << first_text(2, con_);
    EXPECT_EQ(head_of(111), (std::vector<int32_t>{1, 2, 3, 4, 5, 0x775CA6, 7, 8, 9, 10, 11, 12}));
    srint4 cleared = -1;
    uint8_t buf[64];
    urint4 len = 0;
    ASSERT_EQ(rvi_fldr_clear(con_, 0, &cleared, buf, sizeof buf, &len), RVSQL_SUCCESS) << first_text(2, con_);
    ASSERT_EQ(
        rvi_fldr_set_huge_sub(con_, "SYSDBA", "t", 1, 2, 3, 4, 5, 0x7712A6, 7, 8, 9, 10, 99, 11, 12, 0x5C),
        RVSQL_SUCCESS)
        << first_text(2, con_);
    EXPECT_EQ(head_of(118), (std::vector<int32_t>{1, 2, 3, 4, 5, 0x7712A6, 7, 8, 9, 10, 11, 12}));
    ASSERT_EQ(rvi_fldr_clear(con_, 0, &cleared, buf, sizeof buf, &len), RVSQL_SUCCESS) << first_text(2, con_);
}

TEST_F(ExtPeer, BatchSelectHandsOutItsBlockAfterAShortArea)
{
    ASSERT_EQ(rvi_exec_direct(st_, "create table t(a integer, b varchar(8))"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(st_, "insert into t values(1, 'x'), (2, 'yz')"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_fldr_select(st_, "select a, b from t", 0), RVSQL_SUCCESS) << first_text(3, st_);
    urint4 need = 0;
    EXPECT_EQ(rvi_fldr_get_bdta(st_, nullptr, 0, &need), -503);
    ASSERT_GT(need, 15u);
    std::vector<uint8_t> area(need);
    urint4 len = 0;
    EXPECT_EQ(rvi_fldr_get_bdta(st_, area.data(), need - 1, &len), -503);
    EXPECT_EQ(len, need);
    EXPECT_EQ(stmt_code(st_), 0) << "no record for the short area";
    ASSERT_EQ(rvi_fldr_get_bdta(st_, area.data(), need, &len), RVSQL_SUCCESS);
    EXPECT_EQ(len, need);
    // The block's 15-byte header: 2 rows, 2 columns, its own length.
    EXPECT_EQ(area[0] | area[1] << 8, 2);
    EXPECT_EQ(area[4] | area[5] << 8, 2);
    EXPECT_EQ(static_cast<uint32_t>(area[6] | area[7] << 8 | area[8] << 16), need);
    EXPECT_EQ(rvi_fldr_get_bdta(st_, area.data(), need, &len), RVSQL_NO_DATA);
}

TEST_F(ExtPeer, FastInsertCheckLinksAndSubscriptionLog)
{
    ASSERT_EQ(rvi_exec_direct(st_, "create table t(a integer, b varchar(8))"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_prepare(st_, "insert into t values(?, ?)"), RVSQL_SUCCESS);
    srint4 flag = 0;
    char schema[RVI_FAST_INS_NAME_CAP], table[RVI_FAST_INS_NAME_CAP];
    urint2 n = 0;
    srint2 ids[RVI_FAST_INS_MAX_COLS];
    ASSERT_EQ(rvi_get_table_fast_insert_info(st_, &flag, schema, table, &n, ids), RVSQL_SUCCESS)
        << first_text(3, st_);
    EXPECT_EQ(flag, 1);
    EXPECT_STRCASEEQ(schema, "SYSDBA");
    EXPECT_STRCASEEQ(table, "t");
    ASSERT_EQ(n, 2);
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], 1);

    uint8_t buf[64];
    urint4 len = 0;
    ASSERT_EQ(rvi_link_get_tv(con_, nullptr, "t", buf, sizeof buf, &len), RVSQL_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + len), (std::vector<uint8_t>{0, 0, 1, 0, 't', 1}));
    ASSERT_EQ(rvi_link_get_proc(con_, "L", nullptr, "P", 3, buf, sizeof buf, &len), RVSQL_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + len), (std::vector<uint8_t>{1, 0, 'L', 0, 0, 1, 0, 'P', 0, 0}));

    ASSERT_EQ(rvi_set_subscribe_log(st_, 1, 2, 3, 4, 5, 6, 7, 8), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_clear_subscribe_log(st_), RVSQL_SUCCESS);
    void* mem = nullptr;
    ASSERT_EQ(posix_memalign(&mem, 512, 1024), 0);
    std::unique_ptr<void, void (*)(void*)> keep(mem, free);
    auto* area = static_cast<urbyte*>(mem);
    srint8 v1 = 0, v2 = 0, v3 = 0, v4 = 0;
    srint4 w1 = 0, w2 = 0, w3 = -1;
    urbyte has_first = 0;
    rvi_log_time first{}, last{};
    ASSERT_EQ(rvi_get_subscribe_log_orderly(st_, area, 512, &len, &v1, &v2, &v3, &v4, &w1, &w2, &w3, &has_first,
                                            &first, &last),
              RVSQL_SUCCESS)
        << first_text(3, st_);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(area), len), "INSERT INTO T VALUES(1)");
    EXPECT_EQ(v1 + v2 + v3 + v4, 10);
    EXPECT_EQ(w1, 23);
    EXPECT_EQ(w2, 1);
    EXPECT_EQ(w3, 0);
    EXPECT_EQ(has_first, 1);
    const time_t t1 = 1700000060;
    struct tm lt;
    localtime_r(&t1, &lt);
    EXPECT_EQ(last.year, lt.tm_year + 1900);
    EXPECT_EQ(last.minute, lt.tm_min);
    EXPECT_EQ(last.second, lt.tm_sec);

    ASSERT_EQ(rvi_get_subscribe_log_singlely(st_, 1, area, 512, &len, &v1, &v2, &v3, &v4, &w1, &w2, &w3, &has_first,
                                             &first, &last),
              RVSQL_SUCCESS);
    EXPECT_EQ(len, 23u);
    EXPECT_EQ(has_first, 0);
    EXPECT_EQ(first.year, 1900);
    rvi::peer::peer_clear_commands(peer_->srv());
    EXPECT_EQ(rvi_get_subscribe_log_singlely(st_, 1, area + 1, 511, &len, &v1, &v2, &v3, &v4, &w1, &w2, &w3,
                                             &has_first, &first, &last),
              RVSQL_ERROR);
    EXPECT_EQ(stmt_code(st_), RVI_ERR_ARGUMENT);
    EXPECT_TRUE(commands(*peer_).empty());
}

// A logged-in connection and a statement on a peer of the test's own options.
class OwnPeer : public ::testing::Test {
  protected:
    struct Holder : apitest::LoggedIn {
        void TestBody() override {}
    };
    void open(const rvi::peer::peer_options& o)
    {
        li_.peer_ = std::make_unique<peertest::Peer>(o);
        ASSERT_TRUE(li_.peer_->ok());
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &li_.env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, li_.env_, &li_.con_), RVSQL_SUCCESS);
        const std::string server = "127.0.0.1:" + std::to_string(li_.peer_->port());
        ASSERT_EQ(rvi_login(li_.con_, server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, li_.con_, &li_.st_), RVSQL_SUCCESS);
    }
    void TearDown() override { li_.TearDown(); }
    Holder li_;
};

// A peer whose n-th request of every connection is answered broken on purpose: n counts the
// requests that a login and a statement allocation take, then off requests more.
class FaultPeer : public OwnPeer {
  protected:
    void start(const std::string& fault, int off)
    {
        if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
            GTEST_SKIP() << "libcrypto not loaded: no login";
        size_t setup = 0;
        {
            Holder probe;
            probe.SetUp();
            ASSERT_FALSE(HasFatalFailure());
            setup = commands(*probe.peer_).size();
            probe.TearDown();
        }
        rvi::peer::peer_options o = peertest::base_options();
        rvi::peer::peer_fault f;
        std::string err;
        ASSERT_EQ(rvi::peer::peer_fault_parse(fault + "@" + std::to_string(setup + off), &f, &err), 0) << err;
        o.faults.push_back(f);
        open(o);
    }
};

// rvi_fldr_insert_direct sends the caller's message as it stands, after its header was checked
// against the length given.  The peer gives up on a frame whose rest does not come within 2 s,
// so that a message sent on the strength of a wrong header ends the session there instead of
// holding the call.
class DirectPeer : public OwnPeer {
  protected:
    void SetUp() override
    {
        if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
            GTEST_SKIP() << "libcrypto not loaded: no login";
        rvi::peer::peer_options o = peertest::base_options();
        o.io_timeout_ms = 2000;
        open(o);
    }
    // A message of command cmd and len bytes whose header states a body of body bytes.
    static std::vector<uint8_t> message(uint16_t cmd, uint32_t len, int32_t body)
    {
        std::vector<uint8_t> m(len, 0);
        peertest::p32(m, 0, 0xFFFFFFFFu);
        peertest::p16(m, 4, cmd);
        peertest::p32(m, 6, static_cast<uint32_t>(body));
        return m;
    }
    // The session still answers: a clear sent whole, then a query.
    void expect_session_goes_on()
    {
        std::vector<uint8_t> clr = message(56, 64, 0);
        EXPECT_EQ(rvi_fldr_insert_direct(li_.con_, clr.data(), 64), RVSQL_SUCCESS) << first_text(2, li_.con_);
        EXPECT_EQ(query_int(li_.con_, "select 41 + 1"), 42);
    }
};

TEST_F(DirectPeer, AHeaderThatDoesNotDescribeTheMessageIsRefusedAndNothingSent)
{
    const struct Case {
        const char* name;
        uint16_t cmd;
        uint32_t len;
        int32_t body;
    } cases[] = {
        {"a body of 100 in a 64-byte message", 56, 64, 100},
        {"a body of 0 in a 128-byte message", 56, 128, 0},
        {"a negative body", 56, 64, -100},
        {"a body one byte short", 55, 81, 16},
        {"command 0", 0, 64, 0},
        {"a startup inside the session", 200, 64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> m = message(c.cmd, c.len, c.body);
        rvi::peer::peer_clear_commands(li_.peer_->srv());
        const uint64_t frames = rvi::peer::peer_get_stats(li_.peer_->srv()).requests;
        EXPECT_EQ(rvi_fldr_insert_direct(li_.con_, m.data(), c.len), RVSQL_ERROR);
        EXPECT_EQ(first_code(li_.con_), RVI_ERR_ARGUMENT);
        const std::string text = first_text(RVSQL_HANDLE_DBC, li_.con_);
        EXPECT_NE(text.find(c.cmd == 0 || c.cmd == 200 ? "command" : "body"), std::string::npos) << text;
        EXPECT_EQ(rvi::peer::peer_get_stats(li_.peer_->srv()).requests, frames) << "nothing was sent";
        expect_session_goes_on();
    }
}

// A length beyond the largest message is refused before a byte past the header is read: the
// header ends where readable memory ends.
TEST_F(DirectPeer, ALengthBeyondTheLargestMessageIsRefusedWithoutReadingIt)
{
    constexpr uint32_t kLargest = 0x20000000u; // a whole frame, header included
    std::vector<uint8_t> head = message(55, 64, static_cast<int32_t>(kLargest + 1 - 64));
    rvi_test::GuardedBytes guarded(std::string(head.begin(), head.end()));
    ASSERT_TRUE(guarded.ok());
    const uint64_t frames = rvi::peer::peer_get_stats(li_.peer_->srv()).requests;
    EXPECT_EQ(rvi_fldr_insert_direct(li_.con_, reinterpret_cast<urbyte*>(const_cast<char*>(guarded.data())),
                                     kLargest + 1),
              RVSQL_ERROR);
    EXPECT_EQ(first_code(li_.con_), RVI_ERR_ARGUMENT);
    EXPECT_EQ(rvi::peer::peer_get_stats(li_.peer_->srv()).requests, frames) << "nothing was sent";
    expect_session_goes_on();
}

TEST_F(FaultPeer, BigBodyIsRefusedAndNothingCopied)
{
    start("big-body", 1);
    if (IsSkipped())
        return;
    std::vector<uint8_t> buf(4096, 0xEE);
    urint4 len = 5;
    EXPECT_EQ(rvi_link_get_tv(li_.con_, nullptr, "t", buf.data(), static_cast<urint4>(buf.size()), &len),
              RVSQL_ERROR);
    EXPECT_EQ(first_code(li_.con_), RVI_ERR_COMM_MESSAGE);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(buf[0], 0xEE);
}

TEST_F(FaultPeer, RecoverCountBeyondTheBodyIsRefused)
{
    start("xa-count", 1);
    if (IsSkipped())
        return;
    rvi_xid xid{};
    srint4 result = 0;
    urint4 count = 9;
    rvi_xid* ids = nullptr;
    EXPECT_EQ(rvi_xa(li_.con_, RVI_XA_RECOVER, kTmScan, &xid, &result, &count, &ids), RVSQL_ERROR);
    EXPECT_EQ(first_code(li_.con_), RVI_ERR_COMM_MESSAGE);
    EXPECT_EQ(ids, nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(FaultPeer, LongFastInsertNamesAreRefused)
{
    start("long-ins-name", 3);
    if (IsSkipped())
        return;
    ASSERT_EQ(rvi_exec_direct(li_.st_, "create table t(a integer)"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_prepare(li_.st_, "insert into t values(?)"), RVSQL_SUCCESS);
    srint4 flag = 5;
    char schema[RVI_FAST_INS_NAME_CAP], table[RVI_FAST_INS_NAME_CAP];
    urint2 n = 0;
    srint2 ids[RVI_FAST_INS_MAX_COLS];
    EXPECT_EQ(rvi_get_table_fast_insert_info(li_.st_, &flag, schema, table, &n, ids), RVSQL_ERROR);
    EXPECT_EQ(stmt_code(li_.st_), RVI_ERR_COMM_MESSAGE);
    EXPECT_EQ(flag, 0);
}

TEST_F(FaultPeer, XaRedirectNamesTheServer)
{
    start("xa-moved", 1);
    if (IsSkipped())
        return;
    // The fault's default names the instance's server and port 5236.
    rvi_xid xid = make_xid(1, "g", "");
    srint4 result = 0;
    EXPECT_EQ(rvi_xa(li_.con_, 6, 0, &xid, &result, nullptr, nullptr), RVSQL_ERROR);
    EXPECT_EQ(result, -9314);
    EXPECT_EQ(first_code(li_.con_), -9314);
    const std::string text = first_text(RVSQL_HANDLE_DBC, li_.con_);
    EXPECT_EQ(text.front(), '[');
    EXPECT_NE(text.find("]:5236"), std::string::npos) << text;
}

} // namespace

} // namespace rvi_t_ext_peer_test
