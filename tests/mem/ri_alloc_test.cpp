/*
 * Drives a tracking layer over malloc and mutex creation. With tracking on, a block or mutex gets
 * a record in one of the buckets, chosen from its address, and deinit writes the records still
 * present to a report file. The fixture supplies a fresh temporary directory and a zeroed manager;
 * a test then runs init, allocations and deinit in that order and reads the report back. Deinit
 * reports blocks without releasing them, so tests free the kept ones themselves afterwards.
 */
#include "mem/ri_alloc.h"

#include "mem_test_util.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace rvi_t_ri_alloc_test { // own names: the test programs are unity builds

namespace {

// A set makes the comparison independent of line order, which can vary with the addresses the
// allocator returns. Equal lines would collapse into one.
std::set<std::string> report_lines(const std::string& path)
{
    std::set<std::string> out;
    std::istringstream in(memtest::read_file(path));
    for (std::string l; std::getline(in, l);)
        out.insert(l);
    return out;
}

std::string line_for(const void* p, long long size, const char* file, int line)
{
    char buf[512];
    snprintf(buf, sizeof buf, "0x%p : %lld : (%s : %d)", p, size, file, line);
    return buf;
}

// An address in bucket 0: bits 32 and up never reach the low byte.
void* bucket0(uint64_t k) { return reinterpret_cast<void*>(k << 32); }

class RiAlloc : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test writes a report
        // without a directory.
        ASSERT_FALSE(dir.path.empty());
        report = dir.file("rvi_leak.log");
    }
    memtest::TempDir dir;
    std::string report;
    ri_mem_mgmt m{};
};

TEST_F(RiAlloc, TrackingOffIsPlain)
{
    ri_mem_init(0, &m, report.c_str());
    void* p = ri_malloc(&m, 32, "a.c", 1);
    ASSERT_NE(p, nullptr);
    ri_free(&m, p);
    os_mutex2 mx;
    ri_create_mutex(&m, &mx, "a.c", 2);
    ri_free_mutex(&m, &mx);
    // With flag 0 nothing was recorded, so the bucket has no record array, and deinit answers 0
    // instead of 1.
    EXPECT_EQ(m.buckets[0].recs, nullptr);
    EXPECT_EQ(ri_mem_deinit(&m), 0);
    EXPECT_EQ(access(report.c_str(), F_OK), -1); // no report written
    EXPECT_EQ(rvi_mem_mgmt.flag, 0);               // the process instance starts off
}

TEST_F(RiAlloc, ReportListsWhatWasNotFreed)
{
    ri_mem_init(1, &m, report.c_str());
    ASSERT_EQ(m.flag, 1);
    EXPECT_STREQ(m.path, report.c_str());
    EXPECT_EQ(m.buckets[17].cap, 256u);
    void* kept = ri_malloc(&m, 123, "conn.c", 42);
    void* freed = ri_malloc(&m, 7, "stmt.c", 9);
    os_mutex2 mx;
    ri_create_mutex(&m, &mx, "env.c", 300);
    os_shared_mutex smx;
    // Starts non-empty so that the empty string checked below proves the call wrote to it.
    char err[128] = "x";
    ASSERT_EQ(ri_create_shared_mutex(&m, &smx, err, "env.c", 301), 1);
    EXPECT_STREQ(err, "");
    ri_free_shared_mutex(&m, &smx);
    ri_free(&m, freed);
    // Longer than a record's file field: the report is expected to carry the first 259 characters.
    std::string long_name(400, 'f');
    void* named = ri_malloc(&m, 1, long_name.c_str(), 5);
    ri_remove_from_mgmt(&m, reinterpret_cast<void*>(0x10)); // never recorded: ignored

    EXPECT_EQ(ri_mem_deinit(&m), 1);
    EXPECT_EQ(m.flag, 0);
    // A mutex has no byte count and is reported with size -1. The freed block and the released
    // shared mutex must not appear.
    std::set<std::string> want = {line_for(kept, 123, "conn.c", 42), line_for(&mx, -1, "env.c", 300),
                                  line_for(named, 1, std::string(259, 'f').c_str(), 5)};
    EXPECT_EQ(report_lines(report), want);
    EXPECT_EQ(line_for(kept, 123, "conn.c", 42).rfind("0x0x", 0), 0u); // the format doubles the prefix
    free(kept);
    free(named);
    os_mutex2_free(&mx);
}

TEST_F(RiAlloc, BucketGrowsAtThe257thAddress)
{
    ri_mem_init(1, &m, report.c_str());
    for (uint64_t k = 1; k <= 256; ++k)
        ri_add_to_mgmt(&m, bucket0(k), 8, "x.c", int(k));
    EXPECT_EQ(m.buckets[0].cap, 256u);
    ri_add_to_mgmt(&m, bucket0(257), 8, "x.c", 257);
    // Fatal on purpose: the checks below read slots 256 and 257, which exist only in the grown
    // array.
    ASSERT_EQ(m.buckets[0].cap, 512u);
    EXPECT_EQ(m.buckets[0].recs[0].addr, bucket0(1)); // old records copied in order
    EXPECT_EQ(m.buckets[0].recs[256].addr, bucket0(257));
    EXPECT_EQ(m.buckets[0].recs[257].addr, nullptr);
    EXPECT_EQ(m.buckets[1].cap, 256u);

    // Address 5 was the fifth one added, so it sits in slot 4.
    ri_remove_from_mgmt(&m, bucket0(5));
    EXPECT_EQ(m.buckets[0].recs[4].addr, nullptr);
    EXPECT_EQ(m.buckets[0].recs[4].line, -1);
    EXPECT_EQ(m.buckets[0].recs[4].size, 0);
    EXPECT_EQ(m.buckets[0].recs[4].file[0], '\0');
    ri_add_to_mgmt(&m, bucket0(600), 9, "y.c", 600); // first free slot reused
    EXPECT_EQ(m.buckets[0].recs[4].addr, bucket0(600));

    // An address that was never recorded changes nothing.
    std::vector<ri_mem_rec> before(m.buckets[0].recs, m.buckets[0].recs + 512);
    ri_remove_from_mgmt(&m, bucket0(9999));
    EXPECT_EQ(memcmp(before.data(), m.buckets[0].recs, 512 * sizeof(ri_mem_rec)), 0);

    EXPECT_EQ(ri_mem_deinit(&m), 1);
    // 257 added, one removed, one added again: 257 records, each with its own address and so its
    // own line.
    EXPECT_EQ(report_lines(report).size(), 257u);
}

// The bucket is the low byte of a ^ a >> 8 ^ a >> 16 ^ a >> 24.
TEST_F(RiAlloc, BucketOfAnAddress)
{
    // For 0x01020304 the bytes give 4 ^ 3 ^ 2 ^ 1 = 4. For 0x8040201008 the byte 0x80 lies above
    // bit 31 and drops out, leaving 0x08 ^ 0x10 ^ 0x20 ^ 0x40 = 0x78.
    struct {
        uint64_t addr;
        uint32_t bucket;
    } cases[] = {
        {0x1, 1},          {0xFF, 0xFF},      {0x100, 1},          {0x10000, 1},
        {0x1000000, 1},    {0x100000000, 0},  {0x01020304, 4},     {0x8040201008ULL, 0x78},
    };
    ri_mem_init(1, &m, report.c_str());
    for (const auto& c : cases) {
        void* a = reinterpret_cast<void*>(c.addr);
        ri_add_to_mgmt(&m, a, 1, "b.c", 1);
        EXPECT_EQ(m.buckets[c.bucket].recs[0].addr, a) << std::hex << c.addr;
        // Four of the cases share bucket 1, so the slot must be emptied for the next one to land
        // in slot 0 again.
        ri_remove_from_mgmt(&m, a);
    }
    EXPECT_EQ(ri_mem_deinit(&m), 1);
}

TEST_F(RiAlloc, UnwritableReportIsSkipped)
{
    ri_mem_init(1, &m, dir.file("no/such/dir/rvi_leak.log").c_str());
    void* p = ri_malloc(&m, 4, "a.c", 1);
    // The report's directory does not exist, yet deinit still returns 1 and drops the record
    // arrays.
    EXPECT_EQ(ri_mem_deinit(&m), 1);
    EXPECT_EQ(m.buckets[0].recs, nullptr);
    free(p);
}

} // namespace

}  // namespace rvi_t_ri_alloc_test
