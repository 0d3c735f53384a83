// The result-set cache on synthetic results: size limit, refresh signal, replacement, stale
// marks and eviction, the selection of a service's cache; keys built from bound parameters;
// the cache section of an execute answer and the CMD_TABLE_TS answer.

#include "mem/ri_alloc.h"
#include "os/rwlock.h"
#include "rvi.h"
#include "rvi/rvi_module.h"
#include "stmt/bind_param.h"
#include "stmt/exec_opt.h"
#include "stmt/rs_cache.h"
#include "stmt/rvi_bind.h"
#include "resp_exec_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string.h>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_rs_cache_test { // own names: the test programs are unity builds

namespace {

// A result for sql with the given row bytes, as the response reader would make it.
cr_node* make(const char* sql, const std::string& rows, const char* schema = "S1", int64_t max_rows = INT64_MAX)
{
    sql_info_node* key = rvi_rs_key_of_texts("SVR", "U1", schema, max_rows, sql);
    EXPECT_NE(key, nullptr);
    cr_node* n = rvi_gen_cr_node(key, 0);
    EXPECT_NE(n, nullptr);
    n->row_count = static_cast<int64_t>(rows.size() > 0 ? 1 : 0);
    if (!rows.empty()) {
        n->rows = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, rows.size(), __FILE__, __LINE__));
        memcpy(n->rows, rows.data(), rows.size());
        n->rows_len = static_cast<uint32_t>(rows.size());
    }
    return n;
}

// A lookup of sql (no parameters) the way an execution asks.
cr_node* find(rs_cache_info* c, const char* sql, uint8_t* refresh = nullptr, const char* schema = "S1")
{
    sql_info_node* probe = rvi_rs_key_of_texts("SVR", "U1", schema, INT64_MAX, sql);
    uint8_t r = 0;
    cr_node* n = rvi_rs_cache_find(c, probe, rvi_rs_key_full_fold(probe), &r);
    rvi_free_sql_info_node(probe);
    if (refresh != nullptr)
        *refresh = r;
    return n;
}

class Cache : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(rvi_alloc_env(&env_), RVSQL_SUCCESS); // starts the library's allocator
        ASSERT_EQ(rvi_init_rs_cache_info(&c_, 1, 0), RVI_WARN_SUCCESS);
    }
    void TearDown() override
    {
        rvi_free_cached_rs_low(&c_);
        EXPECT_EQ(rvi_free_env(env_), RVSQL_SUCCESS);
    }
    rhenv env_ = nullptr;
    rs_cache_info c_{};
};

TEST_F(Cache, DefaultsAndSizeLimitUseLowTwelveBits)
{
    rs_cache_info d{};
    ASSERT_EQ(rvi_init_rs_cache_info(&d, -1, -1), RVI_WARN_SUCCESS);
    EXPECT_EQ(d.size, 20u);
    EXPECT_EQ(d.refresh_freq, 10);
    EXPECT_EQ(d.key_hash->n_cells, d.cr_hash->n_cells);
    EXPECT_GE(d.key_hash->n_cells, 500u);
    rvi_free_cached_rs_low(&d);

    struct {
        int32_t size;
        int64_t limit;
    } rows[] = {{4097, 1048576}, {1, 1048576}, {4095, 4095LL * 1048576}, {4096, 0}, {8191, 4095LL * 1048576}};
    for (const auto& r : rows) {
        rs_cache_info x{};
        ASSERT_EQ(rvi_init_rs_cache_info(&x, r.size, 0), RVI_WARN_SUCCESS);
        EXPECT_EQ(rvi_rs_cache_limit(&x), r.limit) << r.size;
        rvi_free_cached_rs_low(&x);
    }

    // 4097 acts as 1 MiB: an answer of exactly 1 MiB is kept, one byte more is not.
    rs_cache_info x{};
    ASSERT_EQ(rvi_init_rs_cache_info(&x, 4097, 0), RVI_WARN_SUCCESS);
    rvi_add_cr_node(&x, make("q big", std::string(1048577, 'x')));
    EXPECT_EQ(x.count, 0);
    rvi_add_cr_node(&x, make("q fit", std::string(1048576, 'x')));
    EXPECT_EQ(x.count, 1);
    EXPECT_EQ(x.bytes, 1048576);
    rvi_free_cached_rs_low(&x);
}

TEST_F(Cache, RefreshSignalFollowsFrequency)
{
    // Frequency 0 (this fixture's cache) never asks, however old the result.
    rvi_add_cr_node(&c_, make("q", "rows"));
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    uint8_t refresh = 9;
    cr_node* n = find(&c_, "q", &refresh);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(refresh, 0);
    rvi_dec_cr_ref(&c_, n, 0);

    // Frequency 5: a result older than 5 ms asks once; the next lookup right after does not.
    rs_cache_info f{};
    ASSERT_EQ(rvi_init_rs_cache_info(&f, 1, 5), RVI_WARN_SUCCESS);
    rvi_add_cr_node(&f, make("q", "rows"));
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    n = find(&f, "q", &refresh);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(refresh, 1);
    rvi_dec_cr_ref(&f, n, 0);
    n = find(&f, "q", &refresh);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(refresh, 0);
    rvi_dec_cr_ref(&f, n, 0);
    rvi_free_cached_rs_low(&f);
}

TEST_F(Cache, SameAnswerKeptOnceDifferentAnswerReplacesStale)
{
    rvi_add_cr_node(&c_, make("q", "rows-A"));
    rvi_add_cr_node(&c_, make("q", "rows-A"));
    EXPECT_EQ(c_.count, 1);
    EXPECT_EQ(c_.bytes, 6);

    cr_node* old = find(&c_, "q");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->refs, 1);
    // A different answer while the old one is in use: the old one turns stale and stays with
    // its user; new lookups find the new one.
    rvi_add_cr_node(&c_, make("q", "rows-BB"));
    EXPECT_EQ(old->stale, 1);
    EXPECT_EQ(memcmp(old->rows, "rows-A", 6), 0);
    cr_node* now = find(&c_, "q");
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, old);
    EXPECT_EQ(now->rows_len, 7u);
    EXPECT_EQ(c_.count, 2);
    // The last user of the stale result frees it.
    rvi_dec_cr_ref(&c_, old, 0);
    EXPECT_EQ(c_.count, 1);
    EXPECT_EQ(c_.bytes, 7);
    // Without users, a different answer replaces the old one at once.
    rvi_dec_cr_ref(&c_, now, 0);
    rvi_add_cr_node(&c_, make("q", "rows-C"));
    EXPECT_EQ(c_.count, 1);
    EXPECT_EQ(c_.bytes, 6);
    // The key lookup before preparing finds the texts; a release with the stale mark frees
    // a result nobody else uses.
    sql_info_node* k = rvi_chk_sql_exists_ex(&c_, "SVR", "U1", "S1", INT64_MAX, "q");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(rvi_chk_sql_exists_ex(&c_, "SVR", "U1", "S2", INT64_MAX, "q"), nullptr);
    rvi_dec_cr_ref(&c_, k->cr, 1);
    EXPECT_EQ(c_.count, 0);
    EXPECT_EQ(find(&c_, "q"), nullptr);

    // By server, user and text alone: the key without a schema and a row limit, and no other.
    rvi_add_cr_node(&c_, make("q", "rows-D", ""));
    rvi_add_cr_node(&c_, make("q", "rows-E", "S1"));
    rvi_add_cr_node(&c_, make("r", "rows-F", "", 10));
    sql_info_node* bare = rvi_chk_sql_exists(&c_, "SVR", "U1", "q");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(memcmp(bare->cr->rows, "rows-D", 6), 0);
    EXPECT_EQ(bare->cr->refs, 1);
    EXPECT_EQ(rvi_chk_sql_exists(&c_, "SVR", "U1", "r"), nullptr) << "a row limit is part of the key";
    EXPECT_EQ(rvi_chk_sql_exists(&c_, "SVR", "U2", "q"), nullptr);
    rvi_dec_cr_ref(&c_, bare->cr, 0);
}

TEST_F(Cache, EvictionTakesOnlyUnusedResultsFromTheOldEnd)
{
    const std::string half(600 * 1024, 'h');
    rvi_add_cr_node(&c_, make("q1", half));
    cr_node* held = find(&c_, "q1");
    ASSERT_NE(held, nullptr);
    // Every result in use and no room: the new answer is not kept, nothing is evicted.
    rvi_add_cr_node(&c_, make("q2", half));
    EXPECT_EQ(c_.count, 1);
    EXPECT_EQ(find(&c_, "q2"), nullptr);
    rvi_dec_cr_ref(&c_, held, 0);

    // Unused: the least recently used result makes room, the recently touched one stays.
    rs_cache_info x{};
    ASSERT_EQ(rvi_init_rs_cache_info(&x, 1, 0), RVI_WARN_SUCCESS);
    const std::string third(300 * 1024, 't');
    rvi_add_cr_node(&x, make("a", third));
    rvi_add_cr_node(&x, make("b", third));
    rvi_add_cr_node(&x, make("c", third));
    cr_node* a = find(&x, "a"); // a becomes the most recent
    ASSERT_NE(a, nullptr);
    rvi_dec_cr_ref(&x, a, 0);
    rvi_add_cr_node(&x, make("d", third));
    EXPECT_EQ(x.count, 3);
    cr_node* b = find(&x, "b");
    EXPECT_EQ(b, nullptr);
    for (const char* q : {"a", "c", "d"}) {
        cr_node* n = find(&x, q);
        ASSERT_NE(n, nullptr) << q;
        rvi_dec_cr_ref(&x, n, 0);
    }
    rvi_free_cached_rs_low(&x);
}

TEST_F(Cache, KeysDifferingInSchemaOrMaxRowsDiffer)
{
    struct {
        const char* schema;
        int64_t max_rows;
    } rows[] = {{"S1", 5}, {"S2", 5}, {"S1", 10}, {"S1", 5 + (1LL << 32)}};
    std::vector<sql_info_node*> keys;
    for (const auto& r : rows)
        keys.push_back(rvi_rs_key_of_texts("SVR", "U1", r.schema, r.max_rows, "select 1"));
    for (size_t i = 0; i < keys.size(); ++i)
        for (size_t j = i + 1; j < keys.size(); ++j) {
            EXPECT_EQ(rvi_rs_key_texts_same(keys[i], keys[j]), 0) << i << " " << j;
            if (i == 0) // folds only choose the cell: sums may meet, the compare tells keys apart
                EXPECT_NE(keys[i]->fold, keys[j]->fold) << j;
        }
    for (sql_info_node* k : keys)
        rvi_free_sql_info_node(k);

    rvi_add_cr_node(&c_, make("select 1", "rows", "S1", INT64_MAX));
    EXPECT_EQ(find(&c_, "select 1", nullptr, "S2"), nullptr);
}

// ---- the module's list of caches

class CacheList : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(rvi_alloc_env(&env_), RVSQL_SUCCESS); }
    void TearDown() override
    {
        apply(nullptr, 0, 1);
        apply("SVC_A", 0, 1);
        EXPECT_EQ(rvi_free_env(env_), RVSQL_SUCCESS);
    }
    static void apply(const char* name, int32_t enable, uint8_t replace, int32_t size = -1)
    {
        os_rwlock* l = rvi_mdl_get_svc_rw_lock();
        os_rwlock_x_lock(l);
        rvi_mdl_set_enable_rs_cache(name, enable, size, -1, replace);
        os_rwlock_x_unlock(l);
    }
    static rs_cache_info* get(const char* name)
    {
        rs_cache_info* c = nullptr;
        const int32_t found = rvi_mdl_get_enable_rs_cache(name, &c);
        EXPECT_EQ(found, c != nullptr ? 1 : 0);
        return c;
    }
    rhenv env_ = nullptr;
};

TEST_F(CacheList, ServiceCacheAndGlobalFallback)
{
    apply(nullptr, 0, 1);
    apply("SVC_A", 1, 1, 7);
    rs_cache_info* a = get("svc_a"); // names compare ignoring case
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->size, 7u);
    // No global cache: another service has none.
    EXPECT_EQ(get("SVC_B"), nullptr);
    EXPECT_EQ(get(""), nullptr);
    apply(nullptr, 1, 0, 3);
    rs_cache_info* g = get("SVC_B");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->size, 3u);
    EXPECT_EQ(get(""), g);
    EXPECT_EQ(get("SVC_A"), a);
    // A re-read (replace 0) keeps the existing cache with its results; replace 1 renews it.
    apply("SVC_A", 1, 0, 9);
    EXPECT_EQ(get("SVC_A")->size, 7u);
    apply("SVC_A", 1, 1, 9);
    EXPECT_EQ(get("SVC_A")->size, 9u);
    apply("SVC_A", 0, 1);
    EXPECT_EQ(get("SVC_A"), g);
}

TEST_F(CacheList, FreeingOneCacheByNameHonoursReplace)
{
    apply(nullptr, 1, 1);
    apply("SVC_A", 1, 1, 7);
    os_rwlock* l = rvi_mdl_get_svc_rw_lock();
    os_rwlock_x_lock(l);
    EXPECT_EQ(rvi_free_cached_rs("svc_a", 0), 0) << "there, and replace 0 keeps it";
    EXPECT_EQ(rvi_free_cached_rs("SVC_B", 0), 1) << "no cache of that name";
    os_rwlock_x_unlock(l);
    rs_cache_info* a = get("SVC_A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->size, 7u);
    os_rwlock_x_lock(l);
    EXPECT_EQ(rvi_free_cached_rs("svc_a", 1), 1) << "freed";
    os_rwlock_x_unlock(l);
    rs_cache_info* g = get("SVC_A");
    EXPECT_NE(g, nullptr) << "the global cache answers for it now";
    EXPECT_EQ(get(""), g);
    os_rwlock_x_lock(l);
    rvi_free_cached_rs_all();
    os_rwlock_x_unlock(l);
    EXPECT_EQ(get(""), nullptr);
}

// ---- keys built from a statement's bound parameters, the cache section, CMD_TABLE_TS

class Keys : public respexec::RespFixture {
  protected:
    void SetUp() override
    {
        RespFixture::SetUp();
        if (HasFatalFailure())
            return;
        s_ = new_stmt();
        ASSERT_NE(s_, nullptr);
        s_->valid = 1;
        ASSERT_GE(rvi_stmt_cache_sql(s_, "select * from t where a = ?"), 0);
        snprintf(con_->svr->key.user, sizeof con_->svr->key.user, "%s", "U1");
        snprintf(con_->svr->key.schema, sizeof con_->svr->key.schema, "%s", "S1");
    }
    void TearDown() override
    {
        os_rwlock* l = rvi_mdl_get_svc_rw_lock();
        os_rwlock_x_lock(l);
        rvi_mdl_set_enable_rs_cache(nullptr, 0, -1, -1, 1);
        os_rwlock_x_unlock(l);
        RespFixture::TearDown();
    }
    void bind(int16_t kind, int16_t ctype, void* data, int64_t buf_len, int64_t* ind)
    {
        ASSERT_EQ(rvi_bind_param(s_, 1, kind, ctype, RVSQL_VARCHAR, 20, 0, data, buf_len, ind), RVSQL_SUCCESS);
    }
    sql_info_node* key() { return rvi_gen_sql_info_node(s_, 1); }
    rvi_stmt* s_ = nullptr;
};

TEST_F(Keys, ParameterValuesFoldsAndNulls)
{
    int32_t v = 1;
    int64_t ind = 0;
    bind(RVSQL_PARAM_INPUT, RVSQL_C_SLONG, &v, 4, &ind);
    sql_info_node* k1 = key();
    ASSERT_NE(k1, nullptr);
    EXPECT_EQ(rvi_cr_bind_params_is_same(k1, s_), 1);
    v = 2;
    sql_info_node* k2 = key();
    ASSERT_NE(k2, nullptr);
    EXPECT_NE(rvi_rs_key_full_fold(k1), rvi_rs_key_full_fold(k2));
    EXPECT_EQ(rvi_cr_params_is_same(k1, k2), 0);
    EXPECT_EQ(rvi_cr_bind_params_is_same(k1, s_), 0);
    EXPECT_EQ(k1->fold, k2->fold) << "the texts fold alike";

    // NULL matches only NULL (not 0, not an empty value).
    ind = RVSQL_NULL_DATA;
    sql_info_node* kn = key();
    ASSERT_NE(kn, nullptr);
    EXPECT_EQ(kn->params[0].len, -1);
    EXPECT_EQ(rvi_cr_params_is_same(kn, k1), 0);
    EXPECT_EQ(rvi_cr_bind_params_is_same(kn, s_), 1);
    EXPECT_EQ(rvi_cr_bind_params_is_same(k1, s_), 0);
    ind = 0;
    v = 0;
    EXPECT_EQ(rvi_cr_bind_params_is_same(kn, s_), 0);
    for (sql_info_node* k : {k1, k2, kn})
        rvi_free_sql_info_node(k);
}

TEST_F(Keys, NtsTextKeysLikeItsLength)
{
    char text[16] = "abc";
    int64_t ind = RVSQL_NTS;
    bind(RVSQL_PARAM_INPUT, RVSQL_C_CHAR, text, sizeof text, &ind);
    sql_info_node* nts = key();
    ASSERT_NE(nts, nullptr);
    EXPECT_EQ(nts->params[0].len, 3);
    ind = 3;
    sql_info_node* len = key();
    ASSERT_NE(len, nullptr);
    EXPECT_EQ(rvi_cr_params_is_same(nts, len), 1);
    EXPECT_EQ(rvi_rs_key_full_fold(nts), rvi_rs_key_full_fold(len));
    EXPECT_EQ(rvi_cr_bind_params_is_same(nts, s_), 1);
    // Without a length pointer the text is measured to its terminator as well.
    bind(RVSQL_PARAM_INPUT, RVSQL_C_CHAR, text, sizeof text, nullptr);
    sql_info_node* none = key();
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(rvi_cr_params_is_same(nts, none), 1);
    for (sql_info_node* k : {nts, len, none})
        rvi_free_sql_info_node(k);
}

TEST_F(Keys, OutputAndDataAtExecutionNeverKeyed)
{
    int32_t v = 1;
    int64_t ind = 0;
    struct {
        int16_t kind;
        int64_t ind;
        const char* why;
    } rows[] = {{RVSQL_PARAM_OUTPUT, 0, "output"},
                {RVSQL_PARAM_INPUT_OUTPUT, 0, "in-out"},
                {RVSQL_PARAM_INPUT, RVSQL_DATA_AT_EXEC, "data at execution"}};
    for (const auto& r : rows) {
        ind = r.ind;
        bind(r.kind, RVSQL_C_SLONG, &v, 4, &ind);
        EXPECT_EQ(key(), nullptr) << r.why;
    }
}

TEST_F(Keys, CacheSectionOfferedAndTableLimit)
{
    os_rwlock* l = rvi_mdl_get_svc_rw_lock();
    os_rwlock_x_lock(l);
    rvi_mdl_set_enable_rs_cache(nullptr, 1, -1, -1, 1);
    os_rwlock_x_unlock(l);
    rs_cache_info* c = nullptr;
    ASSERT_EQ(rvi_mdl_get_enable_rs_cache("", &c), 1);
    ASSERT_GE(rvi_stmt_cache_sql(s_, "select id from t"), 0);
    const uint8_t rows[] = {1, 2, 3, 4};
    // Cache section of 3 tables: ids 7, 8, 9 with stamps 0x0102030405060708 + i, by hand.
    std::vector<uint8_t> sect;
    for (uint32_t i = 0; i < 3; ++i) {
        const uint8_t e[12] = {static_cast<uint8_t>(7 + i), 0, 0, 0, static_cast<uint8_t>(8 + i), 7, 6, 5, 4, 3, 2, 1};
        sect.insert(sect.end(), e, e + 12);
    }
    rvi_rs_cache_offer(0, s_, rows, sizeof rows, 1, 1, sect.data(), 3);
    ASSERT_EQ(c->count, 1);
    cr_node* n = c->mru;
    EXPECT_EQ(n->n_tables, 3);
    EXPECT_EQ(n->table_ids[2], 9u);
    EXPECT_EQ(n->stamps[0], 0x0102030405060708LL);
    EXPECT_EQ(n->stamps[2], 0x010203040506070ALL);
    EXPECT_EQ(n->rows_len, 4u);
    EXPECT_EQ(strcmp(n->key->user_name, "U1"), 0);
    EXPECT_EQ(strcmp(n->key->schema, "S1"), 0);

    // 101 tables do not fit a result: not kept.  A part of a result is not kept either.
    ASSERT_GE(rvi_stmt_cache_sql(s_, "select id from t2"), 0);
    std::vector<uint8_t> many(101 * 12, 0);
    rvi_rs_cache_offer(0, s_, rows, sizeof rows, 1, 1, many.data(), 101);
    rvi_rs_cache_offer(0, s_, rows, sizeof rows, 5, 1, sect.data(), 3);
    EXPECT_EQ(c->count, 1);
    rvi_rs_cache_offer(0, s_, rows, sizeof rows, 1, 1, many.data(), 100);
    EXPECT_EQ(c->count, 2);
}

TEST_F(Keys, SeveralParameterRowsAreNotCached)
{
    os_rwlock* l = rvi_mdl_get_svc_rw_lock();
    os_rwlock_x_lock(l);
    rvi_mdl_set_enable_rs_cache(nullptr, 1, -1, 0, 1);
    os_rwlock_x_unlock(l);
    rs_cache_info* c = nullptr;
    ASSERT_EQ(rvi_mdl_get_enable_rs_cache("", &c), 1);
    int32_t v[2] = {1, 2};
    int64_t ind[2] = {0, 0};
    bind(RVSQL_PARAM_INPUT, RVSQL_C_SLONG, v, 4, ind);
    static_cast<ipd_rec*>(rvi_desc_find_rec(&s_->ipd, 1))->described = 1; // as a prepare leaves it
    ASSERT_EQ(rvi_get_param_count(&s_->ipd), 1);
    const uint8_t rows[] = {1, 2, 3, 4};
    // Two parameter rows: the key would hold row 0 only, so neither is kept nor looked up.
    s_->apd.array_size = 2;
    rvi_rs_cache_offer(0, s_, rows, sizeof rows, 1, 1, nullptr, 0);
    EXPECT_EQ(c->count, 0);
    s_->apd.array_size = 1;
    rvi_rs_cache_offer(0, s_, rows, sizeof rows, 1, 1, nullptr, 0);
    EXPECT_EQ(c->count, 1);
    uint8_t refresh = 0;
    cr_node* hit = rvi_chk_cr_node_exists_with_param(s_, 1, c, &refresh);
    ASSERT_NE(hit, nullptr);
    rvi_dec_cr_ref(c, hit, 0);
    s_->apd.array_size = 2;
    EXPECT_EQ(rvi_rs_cache_try_replay(s_, 1), 0);
    EXPECT_EQ(hit->refs, 0) << "no reference taken";
}

TEST_F(Keys, TableTsAnswerCopiesAtMostTheAskedCount)
{
    // Header: count 3 at 20; body: three 64-bit stamps 11, 22, 33.
    peertest::Bytes msg(MSG_HEAD_SIZE, 0);
    peertest::p16(msg, 20, 3);
    for (uint64_t v : {11u, 22u, 33u}) {
        peertest::Bytes e(8, 0);
        peertest::p64(e, 0, v);
        msg.insert(msg.end(), e.begin(), e.end());
    }
    peertest::p32(msg, 6, 24);
    put(msg);
    int64_t stamps[3] = {-1, -1, -1};
    int16_t n = 2;
    EXPECT_EQ(rvi_resp_table_ts(buf_, &n, stamps), RVI_WARN_SUCCESS);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(stamps[0], 11);
    EXPECT_EQ(stamps[1], 22);
    EXPECT_EQ(stamps[2], -1) << "never past the asked count";

    peertest::p16(msg, 20, 0);
    put(msg);
    n = 2;
    stamps[0] = -1;
    EXPECT_EQ(rvi_resp_table_ts(buf_, &n, stamps), 70000);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(stamps[0], -1);

    // A count the body does not hold, and a refusal passed on as it is.
    peertest::p16(msg, 20, 3);
    put(msg, MSG_HEAD_SIZE + 8);
    n = 3;
    EXPECT_EQ(rvi_resp_table_ts(buf_, &n, stamps), RVI_ERR_COMM_MESSAGE);
    peertest::p32(msg, 10, static_cast<uint32_t>(-2106));
    put(msg);
    EXPECT_EQ(rvi_resp_table_ts(buf_, &n, stamps), -2106);
}

} // namespace

} // namespace rvi_t_rs_cache_test
