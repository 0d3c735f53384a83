// Session formats installed by one thread while others convert with the connection's
// conversion context: a statement's context refreshed per row, and a context filled per
// value.  Every text must be one of the forms the installed formats can give, and no
// reader may see a holder freed under it (ASan) or read it unordered (TSan).  Formats
// installed on connections of several threads at once, which share the process's parse of
// each text while more texts than it keeps push one another out.  Also the reader-writer
// lock wrappers guarding a pair of words.

#include "calc/datefmt_model.h"
#include "conv/rvi_dttext.h"
#include "conv/rvi_zone.h"
#include "rvi/rvi_rwlock.h"
#include "rvi/rvi_zone.h"

#include "con_fixture.h"

#include <string.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_zone_test { // own names: the test programs are unity builds

namespace {

using ZoneThreads = rvitest::ConFixture;

constexpr int kInstalls = 400;
constexpr int kMinReads = 200;

// Formats the writer cycles through for the timestamp kind ("" drops the model).
const char* const kFormats[] = {"YYYY-MM-DD HH24:MI:SS.FF", "DD.MM.YYYY HH24:MI:SS", "", "HH24:MI YYYY"};

// What a timestamp of 2024-01-05 07:08:09.123456789 can read as under those formats, as
// an application structure (6 digits) and as a TIMESTAMP(3) server value (no model: the
// default text of the column's scale).
const std::set<std::string> kStructTexts = {"2024-01-05 07:08:09.123456", "05.01.2024 07:08:09",
                                            "07:08 2024"};
const std::set<std::string> kServerTexts = {"2024-01-05 07:08:09.123", "05.01.2024 07:08:09", "07:08 2024"};

TEST_F(ZoneThreads, FormatsInstalledWhileTimestampsAreConverted)
{
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::atomic<int> failed_installs{0};

    std::thread writer([&] {
        for (int i = 0; i < kInstalls; ++i) {
            const char* f = kFormats[i % 4];
            const int32_t rc =
                rvi_set_dtfmt_str(RVI_DTFMT_TIMESTAMP, con_, f, static_cast<int32_t>(strlen(f)));
            if (rc != (f[0] == '\0' ? 0 : RVI_WARN_SUCCESS))
                failed_installs++;
            if (i % 50 == 49)
                rvi_clear_dtfmt_set(&con_->dtfmt); // a logout between answers
        }
        done = true;
    });

    // A statement: one context, refreshed per row.
    auto statement = [&] {
        rvi_zone_info ctx;
        rvi_init_zone_info(&ctx, con_);
        const rvi_timestamp ts = {2024, 1, 5, 7, 8, 9, 123456789};
        zvtime v;
        zvtime_encode(&v, 2024, 1, 5, 7, 8, 9, 123456789, ZVTIME_TZ_NONE);
        const dtype_info dt = {DT_DATETIME, 0, 3, nullptr};
        char text[RVI_DT_TEXT_MAX];
        for (int n = 0; !done || n < kMinReads; ++n) {
            rvi_refresh_zone_info(&ctx, con_);
            if (rvi_ctimestamp_to_char(&ts, &ctx, text) != RVI_WARN_SUCCESS || kStructTexts.count(text) == 0)
                bad++;
            if (rvi_ddatetime_to_char(text, &v, &ctx, &dt) != RVI_WARN_SUCCESS ||
                kServerTexts.count(text) == 0)
                bad++;
        }
        rvi_deinit_zone_info(&ctx);
    };
    // A context per value.
    auto per_value = [&] {
        const rvi_timestamp ts = {2024, 1, 5, 7, 8, 9, 123456789};
        char text[RVI_DT_TEXT_MAX];
        for (int n = 0; !done || n < kMinReads; ++n) {
            rvi_zone_info ctx;
            rvi_init_zone_info(&ctx, con_);
            if (rvi_ctimestamp_to_char(&ts, &ctx, text) != RVI_WARN_SUCCESS || kStructTexts.count(text) == 0)
                bad++;
            rvi_deinit_zone_info(&ctx);
        }
    };
    std::thread a(statement), b(per_value);
    writer.join();
    a.join();
    b.join();
    EXPECT_EQ(failed_installs.load(), 0);
    EXPECT_EQ(bad.load(), 0);
}

// Element codes and literals of a model.
std::string elements(const dfm* m)
{
    std::string s;
    for (const dfm_node* n = m->first; n != nullptr; n = n->next)
        s += std::to_string(n->code) + "[" + std::string(n->literal, n->literal_len) + "]";
    return s;
}

TEST_F(ZoneThreads, ConnectionsOfSeveralThreadsShareAndReplaceParsedFormats)
{
    // More distinct texts than the process keeps parsed, so that entries are replaced while
    // other connections hold and read them.
    constexpr int kTexts = 40, kThreads = 4, kRounds = 300;
    std::vector<std::string> texts, expect;
    for (int i = 0; i < kTexts; ++i) {
        texts.push_back("YYYY\"" + std::to_string(i) + "\"MM-DD");
        rvi_dtfmt h;
        rvi_init_dtfmt(&h);
        ASSERT_EQ(rvi_parse_dtfmt(texts.back().c_str(), &h), RVI_WARN_SUCCESS);
        expect.push_back(elements(h.model));
        rvi_deinit_dtfmt(&h);
    }
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            rhcon c = nullptr;
            if (rvi_alloc_con(env_, &c) != RVSQL_SUCCESS) {
                bad++;
                return;
            }
            auto* con = static_cast<rvi_con*>(c);
            for (int i = 0; i < kRounds; ++i) {
                const int k = (i * (t + 1) + t) % kTexts;
                const std::string& f = texts[static_cast<size_t>(k)];
                if (rvi_set_dtfmt_str(RVI_DTFMT_DATE, con, f.data(), static_cast<int32_t>(f.size())) !=
                    RVI_WARN_SUCCESS) {
                    bad++;
                    continue;
                }
                rvi_dtfmt_ref* held[RVI_DTFMT_KINDS];
                rvi_dtfmt_set_take(&con->dtfmt, held);
                if (held[RVI_DTFMT_DATE] == nullptr ||
                    elements(held[RVI_DTFMT_DATE]->holder.model) != expect[static_cast<size_t>(k)])
                    bad++;
                for (rvi_dtfmt_ref* r : held)
                    rvi_dtfmt_ref_release(r);
            }
            rvi_free_con(c);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(RwLockThreads, WritersChangeBothWordsReadersSeeThemEqual)
{
    os_rwlock l;
    rvi_init_rw_lock(&l);
    int64_t words[2] = {0, 0};
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                rvi_rw_lock_w(&l);
                words[0]++;
                words[1]++;
                rvi_rw_unlock_w(&l);
            }
        });
    for (int r = 0; r < 2; ++r)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                rvi_rw_lock_r(&l);
                if (words[0] != words[1])
                    torn++;
                rvi_rw_unlock_r(&l);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(words[0], 4000);
    rvi_deinit_rw_lock(&l);
}

} // namespace

}  // namespace rvi_t_tsan_zone_test
