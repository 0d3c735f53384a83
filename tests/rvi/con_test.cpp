// The connection handle: allocation on an environment, initial values, release of what is
// left on it, the generic handle calls, the session-format test and the server state that
// the diagnostics read.

#include "conv/rvi_text.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_env.h"
#include "rvi/rvi_handle.h"
#include "rvi/rvi_module.h"
#include "rvi/rvi_svc.h"
#include "stmt/stmt.h"

#include <gtest/gtest.h>

#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace rvi_t_con_test { // own names: the test programs are unity builds

namespace {

// The module's RECONNECTERRORS replaced for one test; the codes before come back after.
class ModuleCodes {
  public:
    explicit ModuleCodes(const std::vector<int32_t>& codes)
    {
        uint32_t n = 0;
        const int32_t* old = rvi_mdl_get_reconnect_errors(&n);
        if (old != nullptr)
            saved_.assign(old, old + n);
        set(codes);
    }
    ~ModuleCodes() { set(saved_); }
    // The module takes the array and frees the one it held.
    static void set(const std::vector<int32_t>& codes)
    {
        int32_t* c = nullptr;
        if (!codes.empty()) {
            c = static_cast<int32_t*>(malloc(codes.size() * sizeof(int32_t)));
            ASSERT_NE(c, nullptr);
            memcpy(c, codes.data(), codes.size() * sizeof(int32_t));
        }
        rvi_mdl_set_reconnect_errors(c, static_cast<uint32_t>(codes.size()));
    }

  private:
    std::vector<int32_t> saved_;
};

void* no_memory(size_t)
{
    return nullptr;
}

class Con : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(rvi_alloc_env(&env_), RVSQL_SUCCESS); }
    void TearDown() override
    {
        for (rvi_con* c : cons_)
            if (hhead_magic_valid(c, RVSQL_HANDLE_DBC)) {
                c->logged_in = 0;
                rvi_free_con(c);
            }
        EXPECT_EQ(rvi_free_env(env_), RVSQL_SUCCESS);
    }
    rvi_con* alloc()
    {
        rhcon c = nullptr;
        EXPECT_EQ(rvi_alloc_con(env_, &c), RVSQL_SUCCESS);
        cons_.push_back(static_cast<rvi_con*>(c));
        return static_cast<rvi_con*>(c);
    }
    rvi_env* env() { return static_cast<rvi_env*>(env_); }
    int32_t first_code(int16_t type, void* h)
    {
        int32_t code = 0;
        uint8_t text[128];
        int16_t len = 0;
        if (rvi_get_diag_rec(type, h, 1, &code, text, sizeof text, &len) != RVSQL_SUCCESS)
            return 0;
        return code;
    }
    rhenv env_ = nullptr;
    std::vector<rvi_con*> cons_;
};

TEST_F(Con, NewConnectionStartsFromTheEnvironmentAndTheModule)
{
    env()->lang_id = 2;
    env()->local_code = 10;
    rvi_con* c = alloc();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(hhead_magic_valid(c, RVSQL_HANDLE_DBC), 1);
    EXPECT_EQ(c->env, env());
    EXPECT_EQ(env()->con_lst.count, 1);
    EXPECT_EQ(env()->con_lst.head, c);
    // Statement defaults.
    EXPECT_EQ(c->max_rows, INT64_MAX);
    EXPECT_EQ(c->query_timeout, 0);
    // Language and code page are the environment's at allocation time.
    EXPECT_EQ(c->cnvt.client_code, 10);
    EXPECT_EQ(c->cnvt.lang, 2);
    EXPECT_EQ(c->cnvt.date_lang, 2);
    EXPECT_EQ(c->cnvt.svr_code, 0);
    EXPECT_EQ(c->cnvt.to_svr, 0);
    EXPECT_EQ(c->cnvt.from_svr, 0);
    env()->lang_id = 1;
    EXPECT_EQ(c->cnvt.lang, 2);
    // Flags and values of the record.
    EXPECT_EQ(c->logged_in, 0);
    EXPECT_EQ(c->login_seq, 0);
    EXPECT_EQ(c->autocommit, 1);
    EXPECT_EQ(c->tran_clean, 1);
    EXPECT_EQ(c->rw_percent, 25);
    EXPECT_EQ(c->rw_target, 0);
    EXPECT_EQ(c->standby_port, -1);
    EXPECT_EQ(c->stmt_pool_on, 1);
    EXPECT_EQ(c->attr_12410, 2);
    EXPECT_EQ(c->attr_12422, 1);
    EXPECT_EQ(c->sync_owner, -1);
    EXPECT_EQ(c->login_opt, c->login_opt_inline);
    EXPECT_EQ(c->login_opt_cap, 128);
    EXPECT_EQ(c->fnum2char_mode, rvi_mdl_get_fnum2char_mode());
    EXPECT_STREQ(c->app_name, rvi_mdl_get_app_name());
    char host[129] = {0};
    ASSERT_EQ(gethostname(host, 128), 0);
    EXPECT_STREQ(c->host_name, host);
    // The primary session and its key information.
    ASSERT_NE(c->svr, nullptr);
    EXPECT_EQ(c->svr->port, nullptr);
    EXPECT_EQ(c->svr->key.port_no, 5236);
    EXPECT_EQ(c->svr->key.isolation, 1);
    EXPECT_EQ(c->svr->key.svr_mode, -1);
    EXPECT_EQ(c->svr->key.svr_status, -1);
    EXPECT_EQ(c->svr->key.svr_word, -1);
    EXPECT_EQ(c->svr->key.compress, rvi_mdl_get_compress_msg() == 1 ? 2 : 0);
    EXPECT_EQ(c->svr_standby, nullptr);
    // Service settings copied from the module.
    EXPECT_EQ(c->svc_set.login_mode, static_cast<int16_t>(rvi_mdl_get_login_mode()));
    EXPECT_EQ(c->svc_set.switch_times, rvi_mdl_get_switch_time());
    EXPECT_EQ(c->svc_set.tz, rvi_mdl_get_tz());
    EXPECT_EQ(c->svc_set.inet_type, static_cast<int32_t>(rvi_mdl_get_inet_type()));
    EXPECT_STREQ(c->svc_set.shake_crypto, rvi_mdl_get_shake_crypto());
    EXPECT_EQ(c->svc_set.zid_adapt, nullptr);
    // Lists: the embedded buffer is the only idle one; the server list is empty.
    EXPECT_EQ(c->msgbuf_free.count, 1);
    EXPECT_EQ(c->msgbuf_free.head, &c->msgbuf0);
    EXPECT_EQ(c->msgbuf0.kind, MSGBUF_KIND_CON);
    EXPECT_EQ(c->msgbuf0.target, -1);
    EXPECT_EQ(c->msgbuf0.total, 64u);
    EXPECT_EQ(c->msgbuf_busy.count, 0);
    EXPECT_EQ(c->stmt_lst.count, 0);
    EXPECT_EQ(c->svr_lst.count, 0u);
    EXPECT_EQ(c->svr_lst.capacity, 2u);
    EXPECT_EQ(c->svr_lst.ents, c->svr_lst.inl);
    EXPECT_EQ(c->svr_lst.marks, c->svr_lst.inl_marks);
    EXPECT_STREQ(c->svr_lst.name, "");
    // Diagnostics of kind 2, guarded by the list mutex.
    EXPECT_EQ(c->diag.hndl_type, RVSQL_HANDLE_DBC);
    EXPECT_EQ(c->diag.owner, c);
    EXPECT_EQ(c->diag.guard, &c->list_mutex);
    for (const rvi_dtfmt_ref* r : c->dtfmt.cur)
        EXPECT_EQ(r, nullptr);
}

TEST_F(Con, ConnectionsAreListedInAllocationOrderAndUnlinkedWhenFreed)
{
    rvi_con* a = alloc();
    rvi_con* b = alloc();
    rvi_con* c = alloc();
    EXPECT_EQ(env()->con_lst.count, 3);
    EXPECT_EQ(env()->con_lst.head, a);
    EXPECT_EQ(env()->con_lst.tail, c);
    EXPECT_EQ(rvi_free_con(b), RVSQL_SUCCESS);
    EXPECT_EQ(env()->con_lst.count, 2);
    EXPECT_EQ(a->env_lnk.next, c);
    EXPECT_EQ(c->env_lnk.prev, a);
    // The environment cannot go while connections remain on it.
    EXPECT_EQ(rvi_free_env(env_), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_ENV, env_), RVI_ERR_FUNCTION_SEQUENCE);
    EXPECT_EQ(rvi_free_con(a), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_con(c), RVSQL_SUCCESS);
    EXPECT_EQ(env()->con_lst.count, 0);
    EXPECT_EQ(env()->con_lst.head, nullptr);
    EXPECT_EQ(rvi_free_con(a), RVSQL_INVALID_HANDLE); // freed
}

TEST_F(Con, BadArgumentsOfAllocation)
{
    EXPECT_EQ(rvi_alloc_con(nullptr, nullptr), RVSQL_INVALID_HANDLE);
    rhcon c = reinterpret_cast<rhcon>(1);
    uint64_t not_env[8] = {};
    hhead_set_magic(not_env, RVSQL_HANDLE_DBC);
    EXPECT_EQ(rvi_alloc_con(not_env, &c), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_alloc_con(env_, nullptr), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_ENV, env_), RVI_ERR_PARAMETER_VALUE);
    EXPECT_EQ(env()->con_lst.count, 0);
    EXPECT_EQ(rvi_free_con(nullptr), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_free_con(env_), RVSQL_INVALID_HANDLE);
}

TEST_F(Con, FreeingALoggedInConnectionFailsAndLeavesItIntact)
{
    rvi_con* c = alloc();
    c->logged_in = 1;
    EXPECT_EQ(rvi_free_con(c), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, c), RVI_ERR_CONNECTION_IN_USE);
    EXPECT_EQ(hhead_magic_valid(c, RVSQL_HANDLE_DBC), 1);
    EXPECT_EQ(env()->con_lst.count, 1);
    c->logged_in = 0; // after logout it can be freed
    EXPECT_EQ(rvi_free_con(c), RVSQL_SUCCESS);
    EXPECT_EQ(env()->con_lst.count, 0);
}

// Statements (live and pooled) and message buffers (idle and busy, heap ones with their
// chunks) left on a connection go with it, without server traffic: there is no port.  The
// leak checker of the sanitized build sees anything left behind.
TEST_F(Con, WhatIsLeftOnAConnectionIsFreedWithIt)
{
    rvi_con* c = alloc();
    rvi_stmt* live[3];
    for (rvi_stmt*& s : live) {
        s = static_cast<rvi_stmt*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_STMT, sizeof(rvi_stmt)));
        ASSERT_NE(s, nullptr);
        s->con = c;
        s->valid = 1;
        s->svr_id[0] = 7;
        hhead_set_magic(s, RVSQL_HANDLE_STMT);
        rvi_lst_add_last(&c->stmt_lst, s, offsetof(rvi_stmt, lnk));
    }
    auto* pooled = static_cast<rvi_stmt*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_STMT, sizeof(rvi_stmt)));
    ASSERT_NE(pooled, nullptr);
    rvi_lst_add_last(&c->stmt_pool, pooled, offsetof(rvi_stmt, pool_lnk));
    // A heap buffer idle, another busy, and the embedded one busy.
    for (int i = 0; i < 2; ++i) {
        auto* b = static_cast<msgbuf*>(ri_malloc(&rvi_mem_mgmt, sizeof(msgbuf), __FILE__, __LINE__));
        ASSERT_NE(b, nullptr);
        msgbuf_init(b, MSGBUF_KIND_HEAP);
        rvi_lst_add_first(i == 0 ? &c->msgbuf_free : &c->msgbuf_busy, b, offsetof(msgbuf, lnk));
    }
    rvi_lst_remove(&c->msgbuf_free, &c->msgbuf0, offsetof(msgbuf, lnk));
    rvi_lst_add_first(&c->msgbuf_busy, &c->msgbuf0, offsetof(msgbuf, lnk));
    // A heap login option text.
    c->login_opt = static_cast<char*>(ri_malloc(&rvi_mem_mgmt, 300, __FILE__, __LINE__));
    ASSERT_NE(c->login_opt, nullptr);
    c->login_opt_cap = 300;

    EXPECT_EQ(rvi_free_con(c), RVSQL_SUCCESS);
    for (rvi_stmt* s : live)
        EXPECT_EQ(hhead_magic_valid(s, RVSQL_HANDLE_STMT), 0); // tags gone: stale handles are refused
}

TEST_F(Con, GenericHandleCallsReachConnections)
{
    rhandle h = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &h), RVSQL_SUCCESS);
    EXPECT_EQ(hhead_magic_valid(h, RVSQL_HANDLE_DBC), 1);
    EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, h, &h), RVSQL_INVALID_HANDLE); // not an environment
    // Its diagnostics are reachable by type.
    static_cast<rvi_con*>(h)->logged_in = 1;
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DBC, h), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, h), RVI_ERR_CONNECTION_IN_USE);
    static_cast<rvi_con*>(h)->logged_in = 0;
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DBC, h), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DBC, h), RVSQL_INVALID_HANDLE);
}

TEST_F(Con, SessionFormatsCountAsModifiedUnlessTheDefaultsInAnyCase)
{
    rvi_con* c = alloc();
    const char* defaults[5] = {"DD-MON-YY", "DD-MON-YY HH12.MI.SS.FF AM", "HH12.MI.SS.FF AM",
                               "DD-MON-YY HH12.MI.SS.FF AM TZH:TZM", "HH12.MI.SS.FF AM TZH:TZM"};
    EXPECT_EQ(rvi_con_dtfmt_modified(c), 1) << "a new connection's source flag is not 1";
    c->nls_flag = 1;
    for (int i = 0; i < 5; ++i)
        strcpy(c->nls_formats[i], defaults[i]);
    EXPECT_EQ(rvi_con_dtfmt_modified(c), 0);
    strcpy(c->nls_formats[0], "dd-mon-yy");
    strcpy(c->nls_formats[4], "hh12.mi.ss.ff am tzh:tzm");
    EXPECT_EQ(rvi_con_dtfmt_modified(c), 0) << "letter case does not count";
    strcpy(c->nls_formats[2], "HH24:MI:SS");
    EXPECT_EQ(rvi_con_dtfmt_modified(c), 1);
    strcpy(c->nls_formats[2], defaults[2]);
    c->nls_flag = 2;
    EXPECT_EQ(rvi_con_dtfmt_modified(c), 1) << "formats the server sent";
}

TEST_F(Con, ServerStateFieldReadsThePrimarySession)
{
    rvi_con* c = alloc();
    c->cnvt.lang = 1;
    c->cnvt.client_code = 1;
    strcpy(c->svr->key.host, "db1");
    c->svr->key.port_no = 5237;
    c->svr->key.svr_mode = 1;
    c->svr->key.svr_status = 4;
    char text[128] = {0};
    slength len = 0;
    EXPECT_EQ(rvi_get_diag_field(RVSQL_HANDLE_DBC, c, 0, RVSQL_DIAG_SERVER_STATE, text, sizeof text, &len),
              RVSQL_SUCCESS);
    EXPECT_STREQ(text, "Server[db1:5237]:mode is primary, state is open");
    c->svc_set.inet_type = 4; // a Unix-domain socket has no port
    EXPECT_EQ(rvi_get_diag_field(RVSQL_HANDLE_DBC, c, 0, RVSQL_DIAG_SERVER_STATE, text, sizeof text, &len),
              RVSQL_SUCCESS);
    EXPECT_STREQ(text, "Server[db1:0]:mode is primary, state is open");
}

// A list grown onto the heap by a login's resolution goes back inline, marks cleared; a
// connection freed with a grown list releases its block (the leak checker sees it).
TEST_F(Con, ServerListResetDropsAHeapBlock)
{
    rvi_con* c = alloc();
    rvi_svr_lst& l = c->svr_lst;
    strcpy(l.name, "db");
    for (const char* h : {"a", "b", "c"})
        ASSERT_EQ(rvi_set_ip_info(&l, h, RVI_SVR_NO_PORT, 5236), RVI_WARN_SUCCESS);
    ASSERT_NE(l.ents, l.inl) << "three servers need a block";
    l.marks[0] = 1;
    rvi_reset_con_svc(&l);
    EXPECT_EQ(l.count, 0u);
    EXPECT_EQ(l.capacity, 2u);
    EXPECT_EQ(l.ents, l.inl);
    EXPECT_EQ(l.marks, l.inl_marks);
    EXPECT_EQ(l.inl_marks[0], 0);
    EXPECT_STREQ(l.name, "");
    for (const char* h : {"a", "b", "c", "d", "e"})
        ASSERT_EQ(rvi_set_ip_info(&l, h, 5237, 5236), RVI_WARN_SUCCESS);
    EXPECT_EQ(rvi_free_con(c), RVSQL_SUCCESS);
}

// A failover walk reads the codes while the module's array (or a refreshed service's) may
// be replaced and freed: the connection holds a copy of its own and releases it when freed.
TEST_F(Con, ReconnectCodesAreTheConnectionsOwnCopy)
{
    ModuleCodes m({-70019, -6001});
    rvi_con* c = alloc();
    ASSERT_EQ(c->svc_set.reconnect_error_cnt, 2u);
    uint32_t n = 0;
    EXPECT_NE(c->svc_set.reconnect_errors, rvi_mdl_get_reconnect_errors(&n));
    ModuleCodes::set({-1}); // the module's array is freed
    EXPECT_EQ(c->svc_set.reconnect_errors[0], -70019);
    EXPECT_EQ(c->svc_set.reconnect_errors[1], -6001);
    EXPECT_EQ(rvi_free_con(c), RVSQL_SUCCESS);
}

TEST_F(Con, AllocationFailsWhenTheReconnectCodesCannotBeCopied)
{
    ModuleCodes m({-70019});
    rvi::svc::set_codes_alloc_for_test(no_memory);
    rhcon c = reinterpret_cast<rhcon>(1);
    EXPECT_EQ(rvi_alloc_con(env_, &c), RVSQL_ERROR);
    rvi::svc::set_codes_alloc_for_test(nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(first_code(RVSQL_HANDLE_ENV, env_), RVI_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(env()->con_lst.count, 0);
    // Without codes there is nothing to copy, and the same allocator is never asked.
    ModuleCodes::set({});
    rvi::svc::set_codes_alloc_for_test(no_memory);
    c = nullptr;
    EXPECT_EQ(rvi_alloc_con(env_, &c), RVSQL_SUCCESS);
    rvi::svc::set_codes_alloc_for_test(nullptr);
    cons_.push_back(static_cast<rvi_con*>(c));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(static_cast<rvi_con*>(c)->svc_set.reconnect_errors, nullptr);
    EXPECT_EQ(env()->con_lst.count, 1);
}

TEST_F(Con, ReleasingTheSessionsKeepsThePrimaryOnlyWhenAsked)
{
    rvi_con* c = alloc();
    c->svr_standby = rvi_alloc_con_svr_info();
    ASSERT_NE(c->svr_standby, nullptr);
    c->rw_active = 1;
    c->rw_percent = 60;
    c->trx_cnt_primary = 5;
    strcpy(c->standby_host, "sb");
    c->standby_port = 5300;
    rvi_con_svr_info* primary = c->svr;
    rvi_free_con_svr(c, 1);
    EXPECT_EQ(c->svr, primary);
    EXPECT_EQ(c->svr_standby, nullptr);
    EXPECT_EQ(c->rw_active, 0);
    EXPECT_EQ(c->rw_percent, 25);
    EXPECT_EQ(c->trx_cnt_primary, 0);
    EXPECT_STREQ(c->standby_host, "");
    EXPECT_EQ(c->standby_port, -1);
    rvi_free_con_svr(c, 0);
    EXPECT_EQ(c->svr, nullptr);
    EXPECT_EQ(rvi_free_con(c), RVSQL_SUCCESS); // a connection without sessions is freed too
}

TEST(LoginKey, SameSessionRules)
{
    rvi_key_info a, b;
    rvi_init_key_info(&a);
    strcpy(a.host, "LOCALHOST");
    strcpy(a.user, "SYSDBA");
    strcpy(a.password, "Secret1");
    b = a;
    strcpy(b.host, "127.0.0.1");
    strcpy(b.user, "sysdba");
    EXPECT_EQ(rvi_key_info_is_equ(&a, &b), 1) << "localhost and 127.0.0.1 in capitals";
    EXPECT_EQ(rvi_key_info_is_equ(&b, &a), 1) << "either order";
    struct {
        void (*change)(rvi_key_info*);
        const char* why;
    } rows[] = {
        {[](rvi_key_info* k) { strcpy(k->password, "secret1"); }, "passwords compare exactly"},
        {[](rvi_key_info* k) { k->port_no = 5237; }, "port"},
        {[](rvi_key_info* k) { k->isolation = 2; }, "isolation"},
        {[](rvi_key_info* k) { strcpy(k->host, "db2"); }, "another host"},
        {[](rvi_key_info* k) { strcpy(k->user, "SYSDBB"); }, "another user"},
    };
    for (const auto& r : rows) {
        rvi_key_info c = b;
        r.change(&c);
        EXPECT_EQ(rvi_key_info_is_equ(&a, &c), 0) << r.why;
    }
    strcpy(a.host, "db1");
    strcpy(b.host, "DB1");
    EXPECT_EQ(rvi_key_info_is_equ(&a, &b), 1) << "hosts ignore case";
}

} // namespace

}  // namespace rvi_t_con_test
