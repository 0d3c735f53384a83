// The result-set caches made from zv_svc.conf, and threads looking results up, offering and
// releasing them while the file is rewritten and re-read.

#include "mem/ri_alloc.h"
#include "os/rwlock.h"
#include "rvi/rvi_svc.h"
#include "rvi/svc_test_util.h"
#include "stmt/rs_cache.h"
#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_rs_cache_test { // own names: the test programs are unity builds

namespace {

using svctest::SvcModule;

// Checks which result-set cache a service name leads to, and that the caches hold up while eight
// threads use them during re-reads of the settings. make builds a result to offer: a key from
// fixed server, user and schema texts plus the SQL, and a copy of the rows in memory from
// ri_malloc; it frees the key itself if no node could be made for it. A test offers the node to
// the cache that cache_of finds, looks it up with a separate key, and must release each hit so
// that its reference count returns to zero.
cr_node* make(const std::string& sql, const std::string& rows)
{
    sql_info_node* key = rvi_rs_key_of_texts("SVR", "U", "S", INT64_MAX, sql.c_str());
    if (key == nullptr)
        return nullptr;
    cr_node* n = rvi_gen_cr_node(key, 0);
    if (n == nullptr) {
        rvi_free_sql_info_node(key);
        return nullptr;
    }
    n->rows = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, rows.size(), __FILE__, __LINE__));
    memcpy(n->rows, rows.data(), rows.size());
    n->rows_len = static_cast<uint32_t>(rows.size());
    n->row_count = 1;
    return n;
}

// Returns null when the service has no cache, since c keeps its starting value if the lookup sets
// nothing.
rs_cache_info* cache_of(const char* svc)
{
    rs_cache_info* c = nullptr;
    rvi_mdl_get_enable_rs_cache(svc, &c);
    return c;
}

class RsCacheConf : public SvcModule {};

TEST_F(RsCacheConf, FileSettingsMakeTheCaches)
{
    start("ENABLE_RS_CACHE=(1)\nRS_CACHE_SIZE=(4097)\nRS_REFRESH_FREQ=(0)\n"
          "s=(h:1)\nt=(h:2)\n[s]\nENABLE_RS_CACHE=(1)\nRS_CACHE_SIZE=(3)\n");
    rs_cache_info* g = cache_of("nothing");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(rvi_rs_cache_limit(g), 1048576) << "4097 counts as 1";
    EXPECT_EQ(g->refresh_freq, 0);
    // The file spells the name in lower case, so this also shows that the lookup ignores case.
    rs_cache_info* s = cache_of("S");
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s, g);
    EXPECT_EQ(s->size, 3u);
    EXPECT_EQ(s->refresh_freq, 10) << "the default";
    EXPECT_EQ(cache_of("t"), g) << "a service without its own cache takes the global one";

    // A re-read keeps the caches with their results and adds the new section's.
    rvi_add_cr_node(s, make("q", "rows"));
    rewrite("ENABLE_RS_CACHE=(1)\ns=(h:1)\nt=(h:2)\n[s]\nENABLE_RS_CACHE=(1)\nRS_CACHE_SIZE=(9)\n"
            "[t]\nENABLE_RS_CACHE=(1)\n");
    // The refresh returns its lock held for reading. It is released at once, as a lock left held
    // would keep out a later writer.
    os_rwlock_s_unlock(rvi_refresh_cfg_val());
    EXPECT_EQ(cache_of("s"), s);
    EXPECT_EQ(s->count, 1);
    rs_cache_info* t = cache_of("t");
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t, g);

    // Without the global switch a service without a section of its own has no cache.
    start("s=(h:1)\n[s]\nENABLE_RS_CACHE=(1)\n");
    // The second start has only the section for s, so s still finds a cache and t has no global
    // one to fall back on.
    EXPECT_NE(cache_of("s"), nullptr);
    EXPECT_EQ(cache_of("t"), nullptr);
}

TEST_F(RsCacheConf, EightThreadsWhileTheFileIsRefreshed)
{
    std::string text = "ENABLE_RS_CACHE=(1)\nRS_CACHE_SIZE=(1)\nRS_REFRESH_FREQ=(1)\ns0=(h:1)\n[s0]\nENABLE_RS_CACHE=(1)\n";
    start(text);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<int64_t> hits{0};
    std::vector<rvi_test::DeadlineThread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&, t] {
            int n = 0;
            // With the digit added below, a result has 20001 bytes. The 80 different SQL texts
            // would need about 1.6 million bytes, more than the global cache's 1 MiB, so they
            // cannot all stay in it.
            const std::string pad(20000, static_cast<char>('a' + t)); // about 50 fit 1 MiB
            while (!stop.load() && n < 200000) {
                ++n;
                const std::string svc = "s" + std::to_string(n % 12);
                rs_cache_info* c = cache_of(svc.c_str());
                if (c == nullptr) {
                    bad.fetch_add(1); // the global cache always answers
                    continue;
                }
                const std::string sql = "select " + std::to_string((n * 7 + t) % 80);
                // The node is not touched after it is offered; the thread goes through a lookup
                // like any other user. The last digit changes the content but not the length, so
                // the length check below holds whichever thread's result is found.
                if (cr_node* node = make(sql, pad + std::to_string(n % 3)))
                    rvi_add_cr_node(c, node);
                sql_info_node* probe = rvi_rs_key_of_texts("SVR", "U", "S", INT64_MAX, sql.c_str());
                uint8_t refresh = 0;
                // A miss is not counted as bad, because the result may have been dropped in the
                // meantime.
                cr_node* hit = rvi_rs_cache_find(c, probe, rvi_rs_key_full_fold(probe), &refresh);
                if (hit != nullptr) {
                    hits.fetch_add(1);
                    if (strcmp(hit->key->sql, sql.c_str()) != 0 || hit->rows_len != pad.size() + 1)
                        bad.fetch_add(1);
                    // The hit is held until this call, so its key and length are compared before
                    // it. Every fifth pass gives 1 as the last argument, so both ways of releasing
                    // run.
                    rvi_dec_cr_ref(c, hit, n % 5 == 0 ? 1 : 0);
                }
                // The probe stays the thread's own and is freed on a hit and on a miss.
                rvi_free_sql_info_node(probe);
            }
        });
    }
    // Each pass adds one more service, s1 to s11, and re-reads the file while the threads are
    // looking names up; the pause lets them work between two versions.
    for (int i = 1; i < 12; i++) {
        const std::string name = "s" + std::to_string(i);
        text += name + "=(h:1)\n[" + name + "]\nENABLE_RS_CACHE=(1)\n";
        rewrite(text);
        os_rwlock_s_unlock(rvi_refresh_cfg_val());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(hits.load(), 0);
    // The threads are joined by now, so the byte count and the list can be read without a lock. A
    // reference left over from a hit would show here as a count other than zero.
    for (int i = 0; i < 12; i++) {
        rs_cache_info* c = cache_of(("s" + std::to_string(i)).c_str());
        ASSERT_NE(c, nullptr);
        EXPECT_LE(c->bytes, rvi_rs_cache_limit(c));
        for (cr_node* n = c->lru; n != nullptr; n = n->newer)
            EXPECT_EQ(n->refs, 0) << "every user released its result";
    }
}

} // namespace

} // namespace rvi_t_tsan_rs_cache_test
