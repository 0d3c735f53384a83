// Thousands of statements and descriptors, each given run-time state of every kind, freed,
// pooled and released with their connection: the allocation registry must find no block of
// the statement module left, and LeakSanitizer (where it runs) nothing unreachable.

#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_lst.h"
#include "stmt/cursor.h"
#include "stmt/desc.h"
#include "stmt/stmt.h"
#include "stmt_fixture.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
// Tested inside its own block because a compiler without __has_feature could not parse the call;
// the __SANITIZE_ADDRESS__ test below serves those that define that macro instead.
#define STMT_TEST_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define STMT_TEST_LSAN 1
#endif
#ifdef STMT_TEST_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace rvi_t_leak_test { // own names: the test programs are unity builds

namespace {

// Live blocks and mutexes the registry holds from source files whose path contains part.
size_t live_from(const char* part)
{
    size_t n = 0;
    // A slot with a null addr is empty, so the address is tested before the slot's file is given
    // to strstr.
    for (const ri_mem_bucket& b : rvi_mem_mgmt.buckets)
        for (uint32_t i = 0; i < b.cap; ++i)
            if (b.recs[i].addr != nullptr && strstr(b.recs[i].file, part) != nullptr)
                ++n;
    return n;
}

// Turns the allocation registry on around a connection fixture, fills statements through
// give_state, and counts survivors by the source path recorded with each block.
class MassAlloc : public stmttest::ConFixture {
  protected:
    void SetUp() override
    {
        ConFixture::SetUp();
        report_ = testing::TempDir() + "stmt_leak_report.log";
        ri_mem_init(1, &rvi_mem_mgmt, report_.c_str());
        ASSERT_EQ(rvi_mem_mgmt.flag, 1);
    }
    void TearDown() override
    {
        // The base fixture is torn down first, so that what it releases is not counted as a
        // survivor. The registry has to outlive the counts, which walk its buckets, so its deinit
        // comes after them.
        ConFixture::TearDown();
        con_ = nullptr;
        if (rvi_mem_mgmt.flag == 1) {
            EXPECT_EQ(live_from("/src/stmt/"), 0u) << "blocks of the statement module survived";
            EXPECT_EQ(live_from("/src/rvi/rvi_diag.cpp"), 0u) << "diagnostic blocks survived";
        }
        ri_mem_deinit(&rvi_mem_mgmt);
        remove(report_.c_str());
#ifdef STMT_TEST_LSAN
        // The recoverable check returns non-zero on a leak and lets the process go on, so a leak
        // shows up as an ordinary test failure.
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
    }
    // Returns void because the ASSERT_ macros need it; a failed one leaves this function, not the
    // calling test. The varying counts come from i, so a failure can be repeated.
    void give_state(rvi_stmt* s, int i)
    {
        // Gives 1 to 9 records (i = 8 gives 9, i = 9 gives 1 again), never 0, so record 1 exists
        // for the lookup that follows.
        ASSERT_EQ(rvi_set_desc_count(&s->ird, 1 + i % 9), RVI_WARN_SUCCESS);
        auto* col = static_cast<ird_rec*>(rvi_desc_find_rec(&s->ird, 1));
        col->id.dtype.type = DT_BLOB;
        col->is_lob = 1;
        col->lob = rvi_alloc_lob_info();
        col->fe_ref = ri_malloc(&rvi_mem_mgmt, 24, __FILE__, __LINE__);
        ASSERT_EQ(rvi_set_desc_count(&s->ipd, 1 + i % 5), RVI_WARN_SUCCESS);
        static_cast<ipd_rec*>(rvi_desc_find_rec(&s->ipd, 1))->lob = rvi_alloc_lob_info();
        ASSERT_EQ(rvi_set_desc_count(&s->ard, 2), RVI_WARN_SUCCESS);
        ASSERT_EQ(rvi_set_desc_count(&s->fe_apd, 1), RVI_WARN_SUCCESS);
        ASSERT_EQ(rvi_stmt_init_fe_flag(s, static_cast<uint16_t>(i % 20)), 0);
        ASSERT_EQ(rvi_alloc_cnvt_rowbuf(s), RVI_WARN_SUCCESS);
        // With 3000 statements this takes i = 0, 500, 1000, 1500, 2000 and 2500. Their remainders
        // by 3 are 0, 2, 1, 0, 2, 1, so two fall in each third that the test releases in a
        // different way.
        if (i % 500 == 0) { // the 10 MiB and 1 MiB blocks on a few
            ASSERT_EQ(rvi_create_stmt_dyn_info(s), 0);
            s->dyn->msg = rvi_alloc_con_msgbuf(con_);
            s->add_batch = static_cast<rvi_add_batch_info*>(
                ri_malloc(&rvi_mem_mgmt, sizeof(rvi_add_batch_info), __FILE__, __LINE__));
            rvi_init_add_batch_info(s->add_batch);
        }
        s->cursor = static_cast<cursor*>(ri_malloc(&rvi_mem_mgmt, sizeof(cursor), __FILE__, __LINE__));
        // The cursor is raw memory until this call, so it comes before the row buffer is taken
        // from it and before the LOB result set is hung on it.
        rvi_init_cursor(s->cursor, 0);
        rowbuf* rb = rvi_cursor_rowbuf(s->cursor);
        ASSERT_EQ(rvi_rowbuf_ensure_index(rb, 1 + i % 7, 1 + i % 9), RVI_WARN_SUCCESS);
        rb->data = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, 64, __FILE__, __LINE__));
        ASSERT_EQ(rvi_create_lob_rs_if_necessary(s), 0);
        ASSERT_EQ(rvi_create_lob_rs_elmts(s->cursor->lob, 2), RVI_WARN_SUCCESS);
        // Of the two elements just created one gets data, so the release meets both a filled and
        // an unfilled element.
        s->cursor->lob->elmts[0].data =
            static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, 8, __FILE__, __LINE__));
        std::string long_text(400, 'x'); // longer than the inline text: a heap text
        for (int k = 0; k < 5; ++k)
            rvi_diag_add_rec(&s->diag, -1000 - k, k, k, long_text.c_str(), 1, 1);
        s->diag.msg_text = static_cast<char*>(ri_malloc(&rvi_mem_mgmt, 16, __FILE__, __LINE__));
        s->out_data = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, 16, __FILE__, __LINE__));
        s->batch_info.rows = static_cast<uint64_t*>(ri_malloc(&rvi_mem_mgmt, 64, __FILE__, __LINE__));
        // The same remainder picks the statements the test frees for good, so these text buffers
        // go through free_stmt.
        if (i % 3 == 0) {
            s->sql = static_cast<char*>(ri_malloc(&rvi_mem_mgmt, 3000, __FILE__, __LINE__));
            s->sql[0] = '\0';
            s->sql_cap = 3000;
        }
    }
    std::string report_;
};

TEST_F(MassAlloc, StatementsAndDescriptorsLeaveNothingBehind)
{
    constexpr int kStmts = 3000;
    constexpr int kDescs = 1000;
    con_->attr_12428 = 1;
    std::vector<rvi_desc*> descs;
    for (int i = 0; i < kDescs; ++i) {
        auto* d = static_cast<rvi_desc*>(ri_malloc(&rvi_mem_mgmt, sizeof(rvi_desc), __FILE__, __LINE__));
        // ri_malloc's block is zeroed before the init call. The test owns these descriptors and
        // frees them itself at the end.
        memset(d, 0, sizeof *d);
        rvi_init_desc_u(d, con_);
        ASSERT_EQ(rvi_set_desc_count(d, 1 + i % 11), RVI_WARN_SUCCESS);
        descs.push_back(d);
    }
    std::vector<rvi_stmt*> stmts;
    for (int i = 0; i < kStmts; ++i) {
        rvi_stmt* s = new_stmt();
        ASSERT_NE(s, nullptr);
        give_state(s, i);
        // Neighbouring descriptors serve the two roles: statement 999 takes 999 for rows and 0 for
        // parameters. Over 3000 statements each descriptor is attached three times in each role.
        rvi_desc* d = descs[static_cast<size_t>(i % kDescs)];
        s->cur_ard = d;
        rvi_desc_attach_stmt(d, s, 1);
        rvi_desc* e = descs[static_cast<size_t>((i + 1) % kDescs)];
        s->cur_apd = e;
        rvi_desc_attach_stmt(e, s, 0);
        stmts.push_back(s);
    }
    // A third freed for good, a third pooled (at most 15 by the handle calls; all of them
    // here), a third left for the connection's release.
    for (int i = 0; i < kStmts; ++i) {
        rvi_stmt* s = stmts[static_cast<size_t>(i)];
        if (i % 3 == 0) {
            free_stmt(s);
        } else if (i % 3 == 1) {
            // The statement leaves the connection's list before its state is cleared, and enters
            // the pool after the reset. The mutex is held just around the two list changes.
            os_mutex2_enter(&con_->list_mutex);
            rvi_lst_remove(&con_->stmt_lst, s, offsetof(rvi_stmt, lnk));
            os_mutex2_exit(&con_->list_mutex);
            rvi_clear_stmt_rt_info(s);
            rvi_reset_stmt_for_pool(s);
            os_mutex2_enter(&con_->list_mutex);
            rvi_lst_add_last(&con_->stmt_pool, s, offsetof(rvi_stmt, pool_lnk));
            os_mutex2_exit(&con_->list_mutex);
        }
    }
    int still_used = 0;
    for (rvi_desc* d : descs)
        still_used += rvi_desc_stmt_count(d);
    // Freed and pooled statements must have let go of their descriptors. That leaves 1000
    // statements with two attachments each, 2000 in all.
    EXPECT_EQ(still_used, 2 * (kStmts / 3)); // the left third, in both roles
    // Statements go before the descriptors they use (as at logout).
    ASSERT_EQ(rvi_free_con(con_), RVSQL_SUCCESS);
    // The connection is already freed here, so the fixture must not keep a pointer to it for
    // TearDown.
    con_ = nullptr;
    for (rvi_desc* d : descs) {
        // Releasing the connection must have detached the last third, so the count is zero before
        // the descriptor's contents, and then its own block, are freed.
        EXPECT_EQ(rvi_desc_stmt_count(d), 0);
        rvi_deinit_desc_u(d);
        ri_free(&rvi_mem_mgmt, d);
    }
}

} // namespace

}  // namespace rvi_t_leak_test
