// The extended calls' own checks, before any exchange: the handle rule of every call, the XA
// autocommit rule and login check, names refused before sending (on a logged-in connection:
// the session is checked first), the subscription buffer's
// alignment, the LOB flag, and the fast-loader select and block calls out of sequence.  A
// connection here has no session, so an exchange that did start would end in a transport
// record of its own: a single record with the expected code shows that none started.

#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_diag.h"
#include "stmt_req_util.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

namespace rvi_t_ext_call_test { // own names: the test programs are unity builds

namespace {

using namespace stmtreq;

class ExtCall : public StmtFixture {
  protected:
    void SetUp() override
    {
        StmtFixture::SetUp();
        if (HasFatalFailure())
            return;
        stmt_ = new_stmt();
        ASSERT_NE(stmt_, nullptr);
        stmt_->valid = 1;
    }
    // The only record of the area, its code; 0 when there is not exactly one.
    static int32_t only_code(rvi_diag* d)
    {
        if (d->count != 1)
            return 0;
        return rvi_get_diag_nth_rec(d, 1)->code;
    }
    rvi_stmt* stmt_ = nullptr;
};

TEST_F(ExtCall, EveryCallRefusesANullOrMistaggedHandleWithoutARecord)
{
    uint8_t buf[64];
    urint4 len = 0;
    srint4 v = 0;
    rvi_xid xid{};
    // h is given as the call's handle: null, a statement where a connection is due and the
    // reverse.
    struct Call {
        const char* name;
        bool on_stmt;
        std::function<srint2(void*)> run;
    } calls[] = {
        {"get_table_info", false,
         [&](void* h) {
             return rvi_fldr_get_table_info(h, 0, "S", "T", nullptr, nullptr, nullptr, buf, 64, &len, nullptr, nullptr,
                                            nullptr, nullptr);
         }},
        {"get_index_info", false,
         [&](void* h) { return rvi_fldr_get_index_info(h, "S", "T", 0, 0, 0, &v, buf, 64, &len); }},
        {"get_col_info", false,
         [&](void* h) { return rvi_fldr_get_col_info(h, "S", "T", buf, 64, &len, nullptr, nullptr); }},
        {"col_fun_info", false, [&](void* h) { return rvi_fldr_col_fun_info(h, buf, buf, 64, &len); }},
        {"get_mpp_info", false,
         [&](void* h) { return rvi_fldr_get_mpp_info(h, 0, "S", "T", 0, 0, buf, 64, &len); }},
        {"set", false,
         [&](void* h) {
             return rvi_fldr_set(h, "S", "T", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "N", 0, 0, 0, 0, 0, nullptr,
                                 nullptr, nullptr);
         }},
        {"set_huge_sub", false,
         [&](void* h) {
             return rvi_fldr_set_huge_sub(h, "S", "T", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
         }},
        {"insert", false, [&](void* h) { return rvi_fldr_insert(h, -1, nullptr, 0); }},
        {"insert_direct", false, [&](void* h) { return rvi_fldr_insert_direct(h, buf, 64); }},
        {"clear", false, [&](void* h) { return rvi_fldr_clear(h, 0, &v, buf, 64, &len); }},
        {"fresh_identity", false, [&](void* h) { return rvi_fldr_fresh_identity(h, "S", "T", 1); }},
        {"get_lob_flag", false, [&](void* h) { return rvi_fldr_get_lob_flag(h, &v); }},
        {"put_lob", false, [&](void* h) { return rvi_fldr_put_lob(h, "S", "T", 1, buf, 32, buf, 1); }},
        {"interval", false, [&](void* h) { return rvi_fldr_interval(h, 0, 0, 0, buf, 1, buf, 64, &len); }},
        {"xa", false, [&](void* h) { return rvi_xa(h, 1, 0, &xid, &v, nullptr, nullptr); }},
        {"link_get_tv", false, [&](void* h) { return rvi_link_get_tv(h, nullptr, "O", buf, 64, &len); }},
        {"link_get_proc", false,
         [&](void* h) { return rvi_link_get_proc(h, nullptr, nullptr, "P", 0, buf, 64, &len); }},
        {"select", true, [&](void* h) { return rvi_fldr_select(h, "SELECT 1", 0); }},
        {"get_bdta", true, [&](void* h) { return rvi_fldr_get_bdta(h, buf, 64, &len); }},
        {"fast_insert_info", true,
         [&](void* h) { return rvi_get_table_fast_insert_info(h, &v, nullptr, nullptr, nullptr, nullptr); }},
        {"set_subscribe_log", true,
         [&](void* h) { return rvi_set_subscribe_log(h, 0, 0, 0, 0, 0, 0, 0, 0); }},
        {"clear_subscribe_log", true, [&](void* h) { return rvi_clear_subscribe_log(h); }},
        {"orderly", true,
         [&](void* h) {
             return rvi_get_subscribe_log_orderly(h, buf, 64, &len, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr);
         }},
        {"singlely", true,
         [&](void* h) {
             return rvi_get_subscribe_log_singlely(h, 0, nullptr, 0, &len, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
         }},
        {"stmt_set", true, [&](void* h) { return static_cast<srint2>(rvi_fldr_stmt_set_inner(h, 1)); }},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(nullptr), RVSQL_INVALID_HANDLE);
        EXPECT_EQ(c.run(c.on_stmt ? static_cast<void*>(con_) : static_cast<void*>(stmt_)), RVSQL_INVALID_HANDLE);
        EXPECT_EQ(con_->diag.count, 0);
        EXPECT_EQ(stmt_->diag.count, 0);
    }
}

TEST_F(ExtCall, XaRefusesVerbSevenUnderAutocommitAndAnUnopenedConnectionBeforeAnyExchange)
{
    rvi_xid xid{};
    srint4 result = 5;
    EXPECT_EQ(rvi_xa(con_, RVI_XA_START, 0, &xid, &result, nullptr, nullptr), RVSQL_ERROR);
    EXPECT_EQ(only_code(&con_->diag), RVI_ERR_CONNECTION_NOT_OPENED);

    con_->logged_in = 1;
    con_->autocommit = 1;
    EXPECT_EQ(rvi_xa(con_, RVI_XA_START, 0, &xid, &result, nullptr, nullptr), RVSQL_ERROR);
    EXPECT_EQ(only_code(&con_->diag), RVI_ERR_XA_AUTOCOMMIT);
    // Another verb under autocommit goes on to the exchange, which this session cannot make.
    EXPECT_EQ(rvi_xa(con_, 1, 0, &xid, &result, nullptr, nullptr), RVSQL_ERROR);
    EXPECT_NE(only_code(&con_->diag), RVI_ERR_XA_AUTOCOMMIT);
    EXPECT_EQ(result, 0);
    con_->logged_in = 0;
}

TEST_F(ExtCall, NamesThatCannotConvertAreRefusedBeforeSending)
{
    con_->logged_in = 1; // the session is checked before the names
    con_->cnvt.client_code = PG_GBK;
    std::string gbk683;
    for (int i = 0; i < 683; ++i)
        gbk683 += "\xD6\xD0";
    EXPECT_EQ(rvi_fldr_fresh_identity(con_, "S", gbk683.c_str(), 1), RVSQL_ERROR);
    EXPECT_EQ(only_code(&con_->diag), RVI_ERR_TABLE_NAME);
    EXPECT_EQ(rvi_fldr_get_col_info(con_, gbk683.c_str(), "T", nullptr, 0, nullptr, nullptr, nullptr), RVSQL_ERROR);
    EXPECT_EQ(only_code(&con_->diag), RVI_ERR_SCHEMA_NAME);
    con_->logged_in = 0;
}

TEST_F(ExtCall, LocalArgumentChecks)
{
    urint4 len = 7;
    srint4 flag = 9;
    // The LOB flag: needs a login; a null pointer is no work.
    EXPECT_EQ(rvi_fldr_get_lob_flag(con_, &flag), RVSQL_ERROR);
    EXPECT_EQ(only_code(&con_->diag), RVI_ERR_CONNECTION_NOT_OPENED);
    con_->logged_in = 1;
    con_->svr->key.lob_fmt = 1;
    EXPECT_EQ(rvi_fldr_get_lob_flag(con_, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_fldr_get_lob_flag(con_, &flag), RVSQL_SUCCESS);
    EXPECT_EQ(flag, 1);
    // A descriptor shorter than the 32 bytes the answer may fill.
    uint8_t desc[32] = {};
    EXPECT_EQ(rvi_fldr_put_lob(con_, "S", "T", 1, desc, 31, nullptr, 0), RVSQL_ERROR);
    EXPECT_EQ(only_code(&con_->diag), RVI_ERR_ARGUMENT);
    con_->logged_in = 0;

    // The subscription read into a buffer not on a 512-byte boundary.
    void* aligned = nullptr;
    ASSERT_EQ(posix_memalign(&aligned, 512, 1024), 0);
    EXPECT_EQ(rvi_get_subscribe_log_singlely(stmt_, 0, static_cast<urbyte*>(aligned) + 8, 512, &len, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr),
              RVSQL_ERROR);
    EXPECT_EQ(only_code(&stmt_->diag), RVI_ERR_ARGUMENT);
    EXPECT_EQ(len, 0u);
    free(aligned);

    // The batch-block calls out of sequence.
    EXPECT_EQ(rvi_fldr_get_bdta(stmt_, nullptr, 0, &len), RVSQL_ERROR);
    EXPECT_EQ(only_code(&stmt_->diag), RVI_ERR_FUNCTION_SEQUENCE);
    EXPECT_EQ(rvi_fldr_select(stmt_, nullptr, 0), RVSQL_ERROR);
    EXPECT_EQ(only_code(&stmt_->diag), RVI_ERR_PARAMETER_VALUE);
    stmt_->cursor_open = 1;
    EXPECT_EQ(rvi_fldr_select(stmt_, "SELECT 1", 0), RVSQL_ERROR);
    EXPECT_EQ(only_code(&stmt_->diag), RVI_ERR_CURSOR_STATUS);
    stmt_->cursor_open = 0;

    // A direct message shorter than a header.
    con_->logged_in = 1;
    uint8_t msg[63] = {};
    EXPECT_EQ(rvi_fldr_insert_direct(con_, msg, sizeof msg), RVSQL_ERROR);
    EXPECT_EQ(only_code(&con_->diag), RVI_ERR_ARGUMENT);
    con_->logged_in = 0;

    // The value the statement's execute requests carry.
    EXPECT_EQ(rvi_fldr_stmt_set_inner(stmt_, 0x1234), RVSQL_SUCCESS);
    EXPECT_EQ(stmt_->exec_opt_word, 0x1234u);
}

} // namespace

} // namespace rvi_t_ext_call_test
