// The memory registration monitor: one record per site and pool, file
// names that differ in case, the switch and the generation, full lists,
// pool removal, and the console reports.
#include "mem/imon.h"

#include "util/aq_print.h"

#include <gtest/gtest.h>

#include <string>

namespace rvi_t_imon_test { // own names: the test programs are unity builds

namespace {

// Gives the tests a monitor with four records over a map of four file names, so both run full
// after a handful of calls. Tests reach straight into the monitor's fields, and expect_consistent
// then checks that the free list and the records still agree.
class Imon : public testing::Test {
  protected:
    int32_t sw = 1;
    imon_regsys* r = nullptr;
    mem2_pool pool_a{};
    mem2_pool pool_b{};

    void SetUp() override
    {
        ASSERT_EQ(0, imon_fmap_init(4));
        // The monitor reads the switch through this address on later calls, which is why a test
        // can turn it off and on by assigning to sw.
        r = imon_regsys_init(nullptr, &sw, 4);
        ASSERT_NE(nullptr, r);
        // The names matter only to the printed report; for telling sites apart, the tests rely on
        // two distinct pool objects.
        strcpy(pool_a.name, "POOL_A");
        strcpy(pool_b.name, "POOL_B");
    }
    void TearDown() override
    {
        EXPECT_EQ(0, imon_regsys_destroy());
        EXPECT_EQ(0, imon_fmap_destroy());
        // The global pointers must be null again, because a second monitor is refused while one
        // exists and the next test's SetUp would then fail.
        EXPECT_EQ(nullptr, imon_regsys_get());
        EXPECT_EQ(nullptr, imon_fmap_get());
    }
    // Registers one site with default sums; the closing 5 is what the first test finds in the
    // record's value field.
    imon_rec* reg(mem2_pool* pool, const char* file, uint16_t line, int64_t amount = 10, int64_t bytes = 100)
    {
        return imon_reg_it(r, pool, file, line, nullptr, amount, bytes, 5);
    }
    // Every record is either on the free list or in use, never both.
    void expect_consistent()
    {
        // Counts the list by walking it rather than trusting free_len. A record linked twice, lost
        // from the list or released below zero upsets one of the three checks.
        uint32_t n_free = 0;
        for (imon_rec* f = r->free_head; f != nullptr; f = f->free_next) {
            EXPECT_EQ(0, f->refnum);
            ++n_free;
        }
        EXPECT_EQ(r->free_len, n_free);
        uint32_t in_use = 0;
        for (uint16_t i = 0; i < r->reg_max_num; ++i)
            in_use += r->recs[i].refnum > 0 ? 1 : 0;
        EXPECT_EQ(r->reg_max_num, n_free + in_use);
    }
};

TEST_F(Imon, SameSiteTwiceIsOneRecord)
{
    EXPECT_EQ(4u, r->free_len);
    imon_rec* a = reg(&pool_a, "a.c", 12, 10, 100);
    ASSERT_NE(nullptr, a);
    // The second call finds the first record and adds to it: 10 + 5 = 15 for amount, 100 + 50 =
    // 150 for bytes.
    imon_rec* b = reg(&pool_a, "a.c", 12, 5, 50);
    ASSERT_EQ(a, b);
    EXPECT_EQ(2, a->refnum);
    EXPECT_EQ(15, a->amount);
    EXPECT_EQ(150, a->bytes);
    EXPECT_EQ(12, a->line);
    EXPECT_EQ(12, a->line2);
    EXPECT_EQ(5, a->value);
    EXPECT_EQ(g_imon_magic, a->gen);
    EXPECT_EQ(3u, r->free_len);
    // An unregistration must present the generation its record was made in, so the caller keeps it
    // beside the pointer.
    const int32_t gen = static_cast<int32_t>(a->gen);

    imon_unreg_it(r, a, 10, 100, gen);
    EXPECT_EQ(1, a->refnum);
    EXPECT_EQ(5, a->amount);
    EXPECT_EQ(50, a->bytes);
    EXPECT_EQ(3u, r->free_len);
    imon_unreg_it(r, a, 5, 50, gen);
    EXPECT_EQ(0, a->refnum);
    EXPECT_EQ(4u, r->free_len);
    // New records are taken from the head, so a freed one waits behind the three unused ones
    // before it is handed out again.
    EXPECT_EQ(a, r->free_tail) << "a freed record goes to the tail";
    // A third unregistration of the freed record changes nothing.
    imon_unreg_it(r, a, 5, 50, gen);
    // Had the call gone through, the count would have dropped to -1 or the record would have been
    // linked into the free list a second time.
    EXPECT_EQ(0, a->refnum);
    EXPECT_EQ(4u, r->free_len);
    expect_consistent();
    // It is no longer found: the same site takes a fresh record.
    imon_rec* c = reg(&pool_a, "a.c", 12);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(1, c->refnum);
}

TEST_F(Imon, SitesDifferByFileLineAndPool)
{
    imon_rec* base = reg(&pool_a, "a.c", 1);
    EXPECT_EQ(base, reg(&pool_a, "A.C", 1)) << "file names compared ignoring case";
    EXPECT_EQ(2, base->refnum);
    EXPECT_NE(base, reg(&pool_a, "b.c", 1));
    EXPECT_NE(base, reg(&pool_a, "a.c", 2));
    EXPECT_NE(base, reg(&pool_b, "a.c", 1));
    // Five registrations used four records: the A.C call shared base, and the other three each
    // differ from it in one part of the key.
    EXPECT_EQ(0u, r->free_len);
    // Four records need only two names, since line and pool are no part of the file map.
    EXPECT_EQ(2u, g_imon_fmap->n_fname);
    EXPECT_EQ(imon_fmap_search_and_insert_if_necessary(g_imon_fmap, "a.c"),
              imon_fmap_search_and_insert_if_necessary(g_imon_fmap, "A.C"));
    // The name a.c is already mapped, so the refusal can come only from the empty free list.
    EXPECT_EQ(nullptr, reg(&pool_b, "a.c", 9)) << "full free list";
    expect_consistent();
}

TEST_F(Imon, FullFileMapRegistersNothing)
{
    ASSERT_NE(nullptr, reg(&pool_a, "1.c", 1));
    ASSERT_NE(nullptr, reg(&pool_a, "2.c", 1));
    ASSERT_NE(nullptr, reg(&pool_a, "3.c", 1));
    // This frees three records but no file names, so 4.c takes the fourth and last place in the
    // map.
    imon_unreg_mem_pool(r, &pool_a);
    ASSERT_NE(nullptr, reg(&pool_a, "4.c", 1));
    // Three records are free here, so the map alone causes the refusal.
    EXPECT_EQ(nullptr, reg(&pool_a, "5.c", 1)) << "a fifth name has no number";
    EXPECT_EQ(IMON_FNO_NONE, imon_fmap_search_and_insert_if_necessary(g_imon_fmap, "5.c"));
    EXPECT_NE(nullptr, reg(&pool_a, "1.C", 2)) << "known names still register";
    expect_consistent();
}

TEST_F(Imon, SwitchOffDropsEverythingAndOldRecordsAreIgnored)
{
    imon_rec* old = reg(&pool_a, "a.c", 1);
    ASSERT_NE(nullptr, old);
    const int32_t old_gen = static_cast<int32_t>(old->gen);
    sw = 0;
    // The registration call itself notices the switch: it returns null, puts all four records back
    // on the free list and raises the generation by one.
    EXPECT_EQ(nullptr, reg(&pool_a, "a.c", 1)) << "the off switch re-initialises";
    EXPECT_EQ(4u, r->free_len);
    EXPECT_EQ(static_cast<uint32_t>(old_gen) + 1, g_imon_magic);
    EXPECT_EQ(nullptr, reg(&pool_a, "a.c", 1)) << "nothing registers while off";
    sw = 1;
    imon_rec* fresh = reg(&pool_a, "a.c", 1, 7, 70);
    // Re-initialising rebuilt the list in its first order, so old and fresh are the same address
    // and only the generation tells them apart.
    ASSERT_EQ(old, fresh) << "the same record, reused from the head of the free list";
    EXPECT_NE(old_gen, static_cast<int32_t>(fresh->gen));
    // Without the generation check this stale call would take 10 from an amount of 7 and drop the
    // only reference.
    imon_unreg_it(r, old, 10, 100, old_gen);
    EXPECT_EQ(1, fresh->refnum) << "an unregistration from before is ignored";
    EXPECT_EQ(7, fresh->amount);
    EXPECT_EQ(3u, r->free_len);
    sw = 0;
    // Unlike a registration, an unregistration with the switch off resets nothing. The record and
    // its generation survive, and the same call works once the switch is on again.
    imon_unreg_it(r, fresh, 7, 70, static_cast<int32_t>(fresh->gen));
    EXPECT_EQ(1, fresh->refnum) << "ignored while the switch is off";
    sw = 1;
    imon_unreg_it(r, fresh, 7, 70, static_cast<int32_t>(fresh->gen));
    EXPECT_EQ(0, fresh->refnum);
    expect_consistent();
}

TEST_F(Imon, ForeignAndNullArgumentsAreIgnored)
{
    imon_rec* a = reg(&pool_a, "a.c", 1);
    ASSERT_NE(nullptr, a);
    // The copy has a current generation and a count of 1, so only its address, outside the
    // monitor's own array, gives it away.
    imon_rec stranger = *a;
    imon_unreg_it(r, &stranger, 1, 1, static_cast<int32_t>(a->gen));
    EXPECT_EQ(1, stranger.refnum);
    EXPECT_EQ(0, imon_unreg_it(r, nullptr, 1, 1, 0));
    EXPECT_EQ(0, imon_unreg_it(nullptr, a, 1, 1, 0));
    EXPECT_EQ(nullptr, imon_reg_it(nullptr, &pool_a, "a.c", 1, nullptr, 1, 1, 0));
    EXPECT_EQ(nullptr, reg(&pool_a, nullptr, 1));
    EXPECT_EQ(0, imon_unreg_mem_pool(r, nullptr));
    // This flag refuses registrations as the switch does, but drops nothing: the record of a is
    // still in use afterwards.
    r->disabled = 1;
    EXPECT_EQ(nullptr, reg(&pool_a, "a.c", 1));
    r->disabled = 0;
    EXPECT_EQ(1, a->refnum);
    expect_consistent();
}

TEST_F(Imon, UnregisteringAPoolFreesOnlyItsRecords)
{
    imon_rec* a1 = reg(&pool_a, "a.c", 1);
    imon_rec* a2 = reg(&pool_a, "b.c", 2);
    reg(&pool_a, "b.c", 2);
    imon_rec* b1 = reg(&pool_b, "a.c", 1);
    ASSERT_TRUE(a1 && a2 && b1);
    // Three records are in use, since the repeated b.c call only raised the count of a2 to 2.
    EXPECT_EQ(1u, r->free_len);
    imon_unreg_mem_pool(r, &pool_a);
    // Both records of the pool are freed whatever their counts: 1 free + 2 = 3.
    EXPECT_EQ(3u, r->free_len);
    EXPECT_EQ(0, a1->refnum);
    EXPECT_EQ(0, a2->refnum);
    EXPECT_EQ(b1, reg(&pool_b, "a.c", 1)) << "the other pool's record is still found";
    EXPECT_EQ(2, b1->refnum);
    imon_rec* again = reg(&pool_a, "a.c", 1);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(1, again->refnum) << "pool A's site starts afresh";
    expect_consistent();
}

TEST_F(Imon, SecondSystemIsRefused)
{
    // The switch is valid, so the refusal is due to the existing monitor, which stays in place.
    int32_t other = 1;
    EXPECT_EQ(nullptr, imon_regsys_init(nullptr, &other, 2));
    EXPECT_EQ(r, imon_regsys_get());
}

TEST_F(Imon, Reports)
{
    imon_rec* a = reg(&pool_a, "a.c", 12, 1, 100);
    reg(&pool_a, "a.c", 12, 1, 28);
    reg(&pool_b, "B.c", 7, 1, 5);
    ASSERT_NE(nullptr, a);
    // The print switch is process-wide. Only EXPECT checks follow, which do not leave the test, so
    // the restore at the end is reached.
    const int32_t saved = enable_aq_print;

    enable_aq_print = 0;
    testing::internal::CaptureStdout();
    imon_regsys_print(r);
    imon_fmap_print();
    EXPECT_EQ("", testing::internal::GetCapturedStdout()) << "silent while console output is off";

    enable_aq_print = 1;
    testing::internal::CaptureStdout();
    imon_regsys_print(r);
    std::string out = testing::internal::GetCapturedStdout();
    char addr[64];
    // The address is the only part that changes between runs, so it is formatted here and the rest
    // is compared literally.
    snprintf(addr, sizeof addr, "imon_regsys = 0x%llx\n",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(r)));
    // The first line sums two registrations, 100 + 28 = 128 bytes with a count of 2, and two of
    // four records remain free.
    EXPECT_EQ(std::string("imon_regsys_info ==>\n") + addr +
                  "reg_max_num = 4\n"
                  "free_len    = 2\n"
                  "(refnum, fname, lineno, bytes, pool) = (2, a.c, 12, 128, POOL_A)\n"
                  "(refnum, fname, lineno, bytes, pool) = (1, B.c, 7, 5, POOL_B)\n",
              out);

    testing::internal::CaptureStdout();
    imon_fmap_print();
    out = testing::internal::GetCapturedStdout();
    snprintf(addr, sizeof addr, "g_imon_fmap = 0x%llx\n",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(g_imon_fmap)));
    // Names are numbered from 0 in order of first use and keep the case they were registered with,
    // as B.c shows.
    EXPECT_EQ(std::string("===================== imon_fmap_info =======================\n") + addr +
                  "n_fname         = 2\n"
                  "n_max_fname     = 4\n"
                  "0: (fno = 0, fname = a.c)\n"
                  "1: (fno = 1, fname = B.c)\n",
              out);
    enable_aq_print = saved;
}

TEST_F(Imon, LeakCheckAndReportFlag)
{
    EXPECT_EQ(1, imon_leak_check());
    EXPECT_EQ(3, imon_report_flag_set(3));
    EXPECT_EQ(3, g_imon_report);
    // The flag is a global that outlives the monitor, so it is set back for later tests.
    imon_report_flag_set(0);
}

TEST(ImonNoSystem, LeakCheckWithoutASystemAnswersOne)
{
    // No fixture is used here; this holds only if earlier tests destroyed their monitor.
    ASSERT_EQ(nullptr, imon_regsys_get());
    EXPECT_EQ(1, imon_leak_check());
    EXPECT_EQ(nullptr, imon_regsys_init(nullptr, nullptr, 4)) << "a switch word is required";
}

TEST(ImonNoSystem, NoFileMapRegistersNothing)
{
    int32_t sw = 1;
    imon_regsys* r = imon_regsys_init(nullptr, &sw, 2);
    ASSERT_NE(nullptr, r);
    mem2_pool pool{};
    EXPECT_EQ(nullptr, imon_reg_it(r, &pool, "a.c", 1, nullptr, 1, 1, 0));
    // The refusal must come without using up a record: both are still free.
    EXPECT_EQ(2u, r->free_len);
    imon_regsys_destroy();
}

} // namespace

}  // namespace rvi_t_imon_test
