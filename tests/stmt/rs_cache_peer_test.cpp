// The result-set cache against the protocol peer (query answers with the cache section): a
// repeated query is answered from memory without an exchange, a change of a table read by it
// is seen through CMD_TABLE_TS, a cached result scrolls like a fresh one in row and batch form,
// and neither the current schema nor the maximum rows let one result stand for another.

#include "exec_fixture.h"

#include "support/host_locale.h"

#include "os/rwlock.h"
#include "rvi/rvi_init.h"
#include "rvi/rvi_module.h"
#include "stmt/exec.h"
#include "stmt/rs_cache.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_rs_cache_peer_test { // own names: the test programs are unity builds

namespace {

constexpr uint16_t kCmdTableTs = 71;
constexpr uint16_t kCmdPrepare = 5;
constexpr const char* kChildVar = "RVI_T_RS_CACHE_CHILD"; // the server a child process logs in to
constexpr const char* kChildLocale = "RVI_T_RS_CACHE_LOCALE"; // the locale the child sets, as a host would
// Set: the child sets its locale before the library starts (a host that loads it after setlocale).
constexpr const char* kChildLocaleFirst = "RVI_T_RS_CACHE_LOCALE_FIRST";

// The child's part, run when this program is started with kChildVar set: before the tests,
// in a process whose only configuration is the service file its ZV_SVC_PATH names.  It runs
// one query three times and ends with 0 when every call succeeded.
int child_queries(const char* server)
{
    if (const char* loc = getenv(kChildLocale)) {
        if (setlocale(LC_ALL, loc) == nullptr)
            return 5;
        if (getenv(kChildLocaleFirst) != nullptr) {
            // Started again under the locale: the service file is read as by a library loaded now.
            while (rvi_mdl_get_initialized() != 0)
                rvi_deinit();
            if (rvi_init() != 0)
                return 6;
        }
    }
    rhenv env = nullptr;
    rhcon con = nullptr;
    rhstmt st = nullptr;
    int failed = 0;
    if (rvi_alloc_env(&env) != RVSQL_SUCCESS || rvi_alloc_con(env, &con) != RVSQL_SUCCESS ||
        rvi_login(con, server, "SYSDBA", "pass word 9") != RVSQL_SUCCESS || rvi_alloc_stmt(con, &st) != RVSQL_SUCCESS)
        return 2;
    for (int i = 0; i < 3; ++i) {
        int32_t id = 0;
        int64_t ind = 0;
        int rows = 0;
        if (rvi_exec_direct(st, "SELECT id FROM c ORDER BY id") != RVSQL_SUCCESS ||
            rvi_bind_col(st, 1, RVSQL_C_SLONG, &id, 4, &ind) != RVSQL_SUCCESS)
            return 3;
        while (rvi_fetch(st, nullptr) == RVSQL_SUCCESS)
            rows += id;
        failed |= rows != 6 || rvi_close_cursor(st) != RVSQL_SUCCESS;
    }
    rvi_free_stmt(st);
    rvi_logout(con);
    rvi_free_con(con);
    rvi_free_env(env);
    return failed ? 4 : 0;
}

struct ChildRole {
    ChildRole()
    {
        if (const char* server = getenv(kChildVar))
            _exit(child_queries(server));
    }
};
const ChildRole g_child_role;

using exectest::set_global_rs_cache;

class RsCachePeer : public exectest::ExecPeer, public ::testing::WithParamInterface<uint8_t> {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.cache_section = true;
        o.result_form = GetParam();
        o.batch_rowid = true;
        o.attach.push_back({"OTHER", ""});
        return o;
    }
    virtual int32_t refresh_freq() const { return 0; }
    void SetUp() override
    {
        ExecPeer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        rvi::resp_rs_detail::set_row_filler(nullptr); // rows go to the cursor
        set_global_rs_cache(1, refresh_freq());
        ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE t(id INTEGER, name VARCHAR(20))"), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO t SELECT x, 'n' || x FROM (WITH RECURSIVE c(x) AS "
                                      "(SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 20) SELECT x FROM c)"),
                  RVSQL_SUCCESS)
            << code(s_);
    }
    void TearDown() override
    {
        set_global_rs_cache(0, 0);
        ExecPeer::TearDown();
    }
    // Every id of the open result, by forward fetches; the cursor closed after.
    std::vector<int32_t> ids()
    {
        std::vector<int32_t> out;
        int32_t id = 0;
        int64_t ind = 0;
        EXPECT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, &id, 4, &ind), RVSQL_SUCCESS);
        while (rvi_fetch(s_, nullptr) == RVSQL_SUCCESS && out.size() < 1000)
            out.push_back(id);
        EXPECT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);
        return out;
    }
    std::vector<int32_t> run(const char* sql)
    {
        EXPECT_EQ(rvi_exec_direct(s_, sql), RVSQL_SUCCESS) << code(s_);
        return ids();
    }
    // The ids a scrollable cursor visits: absolute 5, next, absolute -1, first, absolute 21.
    std::vector<int32_t> scroll_walk(const char* sql)
    {
        EXPECT_EQ(rvi_set_stmt_attr(s_, 6, reinterpret_cast<void*>(static_cast<intptr_t>(3)), 0), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_exec_direct(s_, sql), RVSQL_SUCCESS) << code(s_);
        int32_t id = 0;
        int64_t ind = 0;
        EXPECT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, &id, 4, &ind), RVSQL_SUCCESS);
        std::vector<int32_t> out;
        const struct {
            int16_t orient;
            int64_t off;
        } steps[] = {{5, 5}, {1, 0}, {5, -1}, {2, 0}, {5, 21}};
        for (const auto& st : steps) {
            id = -1;
            const int16_t rc = rvi_fetch_scroll(s_, st.orient, st.off, nullptr);
            out.push_back(rc == RVSQL_SUCCESS ? id : -1000 - rc);
        }
        EXPECT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);
        return out;
    }
    static bool has(const std::vector<uint16_t>& v, uint16_t cmd) { return std::find(v.begin(), v.end(), cmd) != v.end(); }
};

using exectest::one_to;

TEST_P(RsCachePeer, SecondIdenticalExecutionMakesNoExchange)
{
    const char* q = "SELECT id, name FROM t ORDER BY id";
    EXPECT_EQ(run(q), one_to(20));
    clear_log();
    EXPECT_EQ(run(q), one_to(20)) << "the same rows from memory";
    EXPECT_TRUE(my_cmds().empty()) << my_cmds().size() << " exchanges";
    // Another text is not served from the cache.
    clear_log();
    EXPECT_EQ(run("SELECT id, name FROM t WHERE id <= 3 ORDER BY id"), one_to(3));
    EXPECT_FALSE(my_cmds().empty());
}

TEST_P(RsCachePeer, CachedResultScrollsLikeAFreshOne)
{
    const char* q = "SELECT id, name FROM t ORDER BY id";
    const std::vector<int32_t> fresh = scroll_walk(q);
    EXPECT_EQ(fresh, (std::vector<int32_t>{5, 6, 20, 1, fresh[4]}));
    clear_log();
    EXPECT_EQ(scroll_walk(q), fresh);
    EXPECT_TRUE(my_cmds().empty()) << "answered from memory";
}

TEST_P(RsCachePeer, SchemaAndMaxRowsAreOfTheKey)
{
    // Max rows 5 then 10: 5 rows, then 10 (not the 5 kept).
    ASSERT_EQ(rvi_set_stmt_attr(s_, 1, reinterpret_cast<void*>(static_cast<intptr_t>(5)), 0), RVSQL_SUCCESS);
    EXPECT_EQ(run("SELECT id FROM t ORDER BY id").size(), 5u);
    ASSERT_EQ(rvi_set_stmt_attr(s_, 1, reinterpret_cast<void*>(static_cast<intptr_t>(10)), 0), RVSQL_SUCCESS);
    EXPECT_EQ(run("SELECT id FROM t ORDER BY id").size(), 10u);
    ASSERT_EQ(rvi_set_stmt_attr(s_, 1, reinterpret_cast<void*>(static_cast<intptr_t>(0)), 0), RVSQL_SUCCESS);

    // The same text after SET SCHEMA reads the other schema's table.
    const char* q = "SELECT id FROM u ORDER BY id";
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE u(id INTEGER)"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO u VALUES (1)"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE OTHER.u(id INTEGER)"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO OTHER.u VALUES (1), (2)"), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(run(q), one_to(1));
    ASSERT_EQ(rvi_exec_direct(s_, "SET SCHEMA OTHER"), RVSQL_SUCCESS) << code(s_);
    clear_log();
    EXPECT_EQ(run(q), one_to(2)) << "not the other schema's rows";
    EXPECT_FALSE(my_cmds().empty());
}

// A prepare of a text the cache holds sends nothing: the descriptions come from the cached
// result; an execution with the values it was cached with is answered from memory, one with
// other values prepares on the server first.
TEST_P(RsCachePeer, PrepareOfACachedTextSendsNothing)
{
    const char* q = "SELECT id, name FROM t WHERE id = ? ORDER BY id";
    int32_t v = 3;
    const auto bind = [&] {
        return rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &v, 4, nullptr);
    };
    ASSERT_EQ(rvi_prepare(s_, q), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(bind(), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(ids(), std::vector<int32_t>{3});
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT id FROM t WHERE id < 4 ORDER BY id"), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(ids(), one_to(3));

    // Another statement prepares both texts without an exchange and describes them.
    rhstmt s2 = nullptr;
    ASSERT_EQ(rvi_alloc_stmt(con_, &s2), RVSQL_SUCCESS);
    std::swap(s_, s2);
    clear_log();
    ASSERT_EQ(rvi_prepare(s_, q), RVSQL_SUCCESS) << code(s_);
    EXPECT_TRUE(my_cmds().empty()) << my_cmds().size() << " exchanges";
    srint2 ncols = 0, nparams = 0;
    EXPECT_EQ(rvi_number_columns(s_, &ncols), RVSQL_SUCCESS);
    EXPECT_EQ(ncols, 2);
    EXPECT_EQ(rvi_number_params(s_, &nparams), RVSQL_SUCCESS);
    EXPECT_EQ(nparams, 1);
    urbyte name[16] = {};
    srint2 name_len = 0;
    EXPECT_EQ(rvi_desc_column(s_, 2, name, sizeof name, &name_len, nullptr, nullptr, nullptr, nullptr),
              RVSQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(name), "name");

    // The cached values: from memory.
    ASSERT_EQ(bind(), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(ids(), std::vector<int32_t>{3});
    EXPECT_TRUE(my_cmds().empty()) << my_cmds().size() << " exchanges";
    // Other values: prepared on the server, then executed there.
    v = 5;
    ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(ids(), std::vector<int32_t>{5});
    std::vector<uint16_t> c = my_cmds();
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c.front(), kCmdPrepare);
    // The statement stays prepared on the server.
    v = 6;
    ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(ids(), std::vector<int32_t>{6});

    // The text without parameters, then a direct execution: both from memory.
    ASSERT_EQ(rvi_unbind_params(s_), RVSQL_SUCCESS);
    clear_log();
    ASSERT_EQ(rvi_prepare(s_, "SELECT id FROM t WHERE id < 4 ORDER BY id"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(ids(), one_to(3));
    EXPECT_TRUE(my_cmds().empty()) << my_cmds().size() << " exchanges";
    // A direct execution leaves nothing prepared, even when it was answered from memory.
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT id FROM t WHERE id < 4 ORDER BY id"), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(ids(), one_to(3));
    EXPECT_EQ(rvi_exec(s_), RVSQL_ERROR);
    EXPECT_EQ(code(s_), RVI_ERR_FUNCTION_SEQUENCE);
    std::swap(s_, s2);
    EXPECT_EQ(rvi_free_stmt(s2), RVSQL_SUCCESS);
}

// A replayed result keeps the rows' bookmarks, in the batch forms too (their ROWID column).
TEST_P(RsCachePeer, CachedResultKeepsItsBookmarks)
{
    const char* q = "SELECT id FROM t WHERE id IN (3, 7) ORDER BY id";
    std::vector<std::string> seen;
    for (int run_no = 0; run_no < 2; ++run_no) {
        EXPECT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_USE_BOOKMARKS, reinterpret_cast<void*>(static_cast<intptr_t>(2)), 0),
                  RVSQL_SUCCESS);
        clear_log();
        ASSERT_EQ(rvi_exec_direct(s_, q), RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(my_cmds().empty(), run_no == 1) << "the second run from memory";
        uint8_t bm[12];
        int64_t ind = 0;
        ASSERT_EQ(rvi_bind_col(s_, 0, RVSQL_C_BINARY, bm, 12, &ind), RVSQL_SUCCESS) << code(s_);
        std::string marks;
        while (rvi_fetch(s_, nullptr) == RVSQL_SUCCESS)
            marks += std::to_string(bm[11]) + (bm[0] == 0 && bm[5] == 0 ? "," : "?,");
        EXPECT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_unbind_columns(s_), RVSQL_SUCCESS);
        seen.push_back(marks);
    }
    // A result that is not updatable names its rows by their place in it.
    EXPECT_EQ(seen[0], "1,2,");
    EXPECT_EQ(seen[1], seen[0]);
}

// The keys hold the parameter values at no offset: an execution at another row offset sends
// other values, so it must neither be answered from the cache nor leave its answer under the
// values at no offset.
TEST_P(RsCachePeer, ExecutionAtARowOffsetNeitherAsksNorFeedsTheCache)
{
    ASSERT_EQ(rvi_prepare(s_, "SELECT id FROM t WHERE id = ?"), RVSQL_SUCCESS) << code(s_);
    int32_t vals[2] = {3, 5};
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, vals, 4, nullptr),
              RVSQL_SUCCESS)
        << code(s_);
    const int64_t next_row = 1; // the values of the second element
    const struct {
        int64_t offset;
        int32_t id;
        bool exchange;
        const char* why;
    } steps[] = {
        {next_row, 5, true, "first run at an offset"},
        {0, 3, true, "not the answer kept from the run at an offset"},
        {0, 3, false, "the same values at no offset: from memory"},
        {next_row, 5, true, "an offset never asks the cache"},
        {0, 3, false, "the entry at no offset is still the right one"},
    };
    for (const auto& st : steps) {
        clear_log();
        EXPECT_EQ(rvi_exec_low(s_, st.offset), RVSQL_SUCCESS) << st.why << ": " << code(s_);
        EXPECT_EQ(ids(), std::vector<int32_t>{st.id}) << st.why;
        EXPECT_EQ(!my_cmds().empty(), st.exchange) << st.why << ": " << my_cmds().size() << " exchanges";
    }
}

// The key of a result holds the values the execution sent: read at the bind offset (statement
// attribute 17), as the request reads them.  A query bound at an offset is answered for the
// value there; another statement binding that value at no offset is answered from memory with
// the same rows, and one binding the value the offset skipped goes to the server.
TEST_P(RsCachePeer, TheKeyHoldsTheValuesSentAtTheBindOffset)
{
    const char* q = "SELECT id FROM t WHERE id = ?";
    int32_t keys[2] = {3, 4};
    slength offset = static_cast<slength>(sizeof keys[0]);
    ASSERT_EQ(rvi_prepare(s_, q), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, keys, 4, nullptr),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0), RVSQL_SUCCESS);
    clear_log();
    ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(ids(), std::vector<int32_t>{4}) << "the value at the offset";
    EXPECT_FALSE(my_cmds().empty());
    rhstmt first = s_;
    ASSERT_EQ(rvi_alloc_stmt(con_, &s_), RVSQL_SUCCESS);
    const struct {
        int32_t key;
        bool exchange;
        const char* why;
    } steps[] = {
        {4, false, "the value the first statement sent: its rows, from memory"},
        {3, true, "the value its offset skipped was never asked"},
    };
    for (const auto& st : steps) {
        SCOPED_TRACE(st.why);
        int32_t key = st.key;
        ASSERT_EQ(rvi_prepare(s_, q), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &key, 4, nullptr),
                  RVSQL_SUCCESS);
        clear_log();
        ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(ids(), std::vector<int32_t>{st.key});
        EXPECT_EQ(!my_cmds().empty(), st.exchange) << my_cmds().size() << " exchanges";
    }
    EXPECT_EQ(rvi_free_stmt(first), RVSQL_SUCCESS);
}

// A statement prepared from a cached text takes its parameter descriptions from the cache, not
// the first statement's status array and rows-processed counter (statement attributes 20 and
// 21): its executions, from memory or on the server, write its own cells, one row each.
TEST_P(RsCachePeer, AStatementPreparedFromTheCacheKeepsItsOwnParameterStatusArray)
{
    const char* q = "SELECT id FROM t WHERE id = ?";
    int32_t key = 3;
    // The cells are attached before the prepare, as an application may.
    const auto track_prepare_bind = [&](uint16_t* status, uint64_t* processed) {
        ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_PARAM_STATUS_PTR, status, 0), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_PARAMS_PROCESSED_PTR, processed, 0), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_prepare(s_, q), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &key, 4, nullptr),
                  RVSQL_SUCCESS);
    };
    constexpr uint16_t kUntouched = 9;
    constexpr uint64_t kNoCount = 12345;
    uint16_t first_status = kUntouched;
    uint64_t first_processed = kNoCount;
    track_prepare_bind(&first_status, &first_processed);
    ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(ids(), std::vector<int32_t>{3});
    EXPECT_EQ(first_status, 0);
    EXPECT_EQ(first_processed, 1u);
    first_status = kUntouched; // from here on no execution may write the first statement's cells
    first_processed = kNoCount;

    rhstmt first = s_;
    ASSERT_EQ(rvi_alloc_stmt(con_, &s_), RVSQL_SUCCESS);
    uint16_t status = kUntouched;
    uint64_t processed = kNoCount;
    clear_log();
    track_prepare_bind(&status, &processed);
    EXPECT_TRUE(my_cmds().empty()) << "prepared from the cache";
    const struct {
        int32_t key;
        bool exchange;
    } steps[] = {{3, false}, {5, true}};
    for (const auto& st : steps) {
        SCOPED_TRACE(st.key);
        key = st.key;
        status = kUntouched;
        processed = kNoCount;
        clear_log();
        ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(!my_cmds().empty(), st.exchange);
        EXPECT_EQ(ids(), std::vector<int32_t>{st.key});
        EXPECT_EQ(status, 0);
        EXPECT_EQ(processed, 1u);
        EXPECT_EQ(first_status, kUntouched) << "the first statement's status array";
        EXPECT_EQ(first_processed, kNoCount) << "the first statement's counter";
    }
    EXPECT_EQ(rvi_free_stmt(s_), RVSQL_SUCCESS);
    s_ = first;
}

// The settings of zv_svc.conf as a program meets them: a fresh process whose only configuration
// is ZV_SVC_PATH runs one query three times against the peer; with a cache of its service or a
// global one, only the first execution reaches the server.
class RsCacheConf : public exectest::ExecPeer {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.cache_section = true;
        return o;
    }
    void SetUp() override
    {
        ExecPeer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        rvi::resp_rs_detail::set_row_filler(nullptr);
        ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE c(id INTEGER)"), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO c VALUES (1), (2), (3)"), RVSQL_SUCCESS) << code(s_);
        dir_ = testing::TempDir() + "rvi_rsconf_" + std::to_string(getpid());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        ExecPeer::TearDown();
    }
    // Runs the child with the service file; its exit status, or -1 when it did not end in time.
    int run_child(const std::string& conf, const std::string& server, const char* locale = nullptr,
                  bool locale_first = false)
    {
        std::ofstream(dir_ + "/zv_svc.conf") << conf;
        std::vector<std::string> env_s;
        for (char** e = environ; *e != nullptr; ++e)
            if (strncmp(*e, "ZV_SVC_PATH=", 12) != 0 && strncmp(*e, "GTEST_", 6) != 0)
                env_s.emplace_back(*e);
        env_s.push_back("ZV_SVC_PATH=" + dir_);
        env_s.push_back(std::string(kChildVar) + "=" + server);
        if (locale != nullptr)
            env_s.push_back(std::string(kChildLocale) + "=" + locale);
        if (locale_first)
            env_s.push_back(std::string(kChildLocaleFirst) + "=1");
        std::vector<char*> envp;
        for (std::string& e : env_s)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char exe[] = "/proc/self/exe";
        char* argv[] = {exe, nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, exe, nullptr, nullptr, argv, envp.data()) != 0)
            return -2;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    }
    size_t prepares()
    {
        const std::vector<uint16_t> all = cmds(0);
        return static_cast<size_t>(std::count(all.begin(), all.end(), kCmdPrepare));
    }
    std::string dir_;
};

TEST_F(RsCacheConf, SettingsReadAtLoadReachTheCaches)
{
    const std::string addr = server();
    const struct {
        std::string conf;
        std::string server;
        size_t prepares;
        const char* why;
    } cases[] = {
        {"", addr, 3, "no cache: every execution asks the server"},
        {"ENABLE_RS_CACHE=(1)\n", addr, 1, "the global cache of the file's global section"},
        {"S169=(" + addr + ")\n[S169]\nENABLE_RS_CACHE=(1)\n", "S169", 1, "the cache of the service's own section"},
        {"S169=(" + addr + ")\nOTHER=(" + addr + ")\n[OTHER]\nENABLE_RS_CACHE=(1)\n", "S169", 3,
         "another service's cache is not this one's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        clear_log();
        EXPECT_EQ(run_child(c.conf, c.server), 0);
        EXPECT_EQ(prepares(), c.prepares);
    }
}

// A service's cache is found by the service's name without regard to ASCII case, whatever locale
// the host set, before the library started or after: under tr_TR.UTF-8, whose C library folds
// 'i' only to itself, a login to "svci" still finds the service "SVCI" and the cache of its
// section, however each is written.
TEST_F(RsCacheConf, AServiceCacheIsFoundUnderATurkishLocale)
{
    if (!rvi_test::HostLocale(rvi_test::kTurkishLocale).ok())
        GTEST_SKIP() << "the locale " << rvi_test::kTurkishLocale << " is not installed here";
    for (const char* key : {"svci", "SVCI"})
        for (const char* section : {"SVCI", "svci", "sVcI"})
            for (const char* login : {"svci", "SVCI", "Svci"}) {
                SCOPED_TRACE(std::string(key) + " [" + section + "] " + login);
                const std::string conf =
                    std::string(key) + "=(" + server() + ")\n[" + section + "]\nENABLE_RS_CACHE=(1)\n";
                for (const bool first : {false, true}) {
                    SCOPED_TRACE(first ? "the locale set before the library started" : "set after");
                    clear_log();
                    EXPECT_EQ(run_child(conf, login, rvi_test::kTurkishLocale, first), 0);
                    EXPECT_EQ(prepares(), 1u) << "the service's cache served the second and third executions";
                }
            }
}

INSTANTIATE_TEST_SUITE_P(Forms, RsCachePeer, ::testing::Values(uint8_t{0}, uint8_t{1}, uint8_t{2}));

// With a refresh frequency the cache asks the server whether the tables changed.
class RsCacheRefresh : public RsCachePeer {
  protected:
    int32_t refresh_freq() const override { return 1; }
};

TEST_P(RsCacheRefresh, ChangedTableIsSeenAndTheQueryRunsAgain)
{
    const char* q = "SELECT id FROM t ORDER BY id";
    EXPECT_EQ(run(q), one_to(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    clear_log();
    EXPECT_EQ(run(q), one_to(20)) << "unchanged: served after the stamp check";
    std::vector<uint16_t> c = my_cmds();
    EXPECT_EQ(c, (std::vector<uint16_t>{kCmdTableTs}));

    // Another connection writes the table.
    rhcon other = nullptr;
    rhstmt w = nullptr;
    ASSERT_EQ(rvi_alloc_con(env_, &other), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_login(other, server().c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_stmt(other, &w), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(w, "INSERT INTO t VALUES (21, 'n21')"), RVSQL_SUCCESS) << code(w);
    EXPECT_EQ(rvi_free_stmt(w), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_logout(other), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_con(other), RVSQL_SUCCESS);

    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    clear_log();
    EXPECT_EQ(run(q), one_to(21)) << "the stamp differs: the query runs again";
    c = my_cmds();
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c.front(), kCmdTableTs);
    EXPECT_GT(c.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Forms, RsCacheRefresh, ::testing::Values(uint8_t{0}, uint8_t{1}, uint8_t{2}));

} // namespace

} // namespace rvi_t_rs_cache_peer_test
