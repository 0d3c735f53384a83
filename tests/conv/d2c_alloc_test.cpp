// The conversions toward the application allocate nothing per value: counted with the
// sanitizers' allocation hooks, so the test runs only in the sanitized build.

#include "calc/date_rec.h"
#include "calc/date_value.h"
#include "calc/interval_value.h"
#include "calc/dec_text.h"
#include "calc/dec_value.h"
#include "conv/d2c_range.h"
#include "conv/dtype2ctype.h"

#include "d2c_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdlib.h>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test is nested instead of joined with &&, because a preprocessor without
// __has_feature could not parse the call even on a line where defined() is false.
#define D2C_ALLOC_HOOKS 1
#endif
#endif
#if !defined(D2C_ALLOC_HOOKS) && defined(__SANITIZE_ADDRESS__)
// Compilers that announce AddressSanitizer through this macro are covered here. The first
// condition avoids a second definition when both signs are present.
#define D2C_ALLOC_HOOKS 1
#endif

#ifdef D2C_ALLOC_HOOKS
#include <sanitizer/allocator_interface.h>
#endif

namespace rvi_t_d2c_alloc_test { // own names: the test programs are unity builds

using namespace d2ctest;

namespace {

#ifdef D2C_ALLOC_HOOKS
// The hooks see every allocation in the process, including those of the test framework, so
// counting is limited to the time this flag is set.
std::atomic<bool> g_armed{false};
std::atomic<int64_t> g_allocs{0};

// It touches only the two atomics. Allocating in here would call the hook again from within
// itself.
void on_malloc(const volatile void*, size_t)
{
    if (g_armed.load(std::memory_order_relaxed))
        g_allocs.fetch_add(1, std::memory_order_relaxed);
}

// Frees are not counted, and the installer takes the hooks as a pair. A block allocated and
// released within one conversion therefore still counts as an allocation.
void on_free(const volatile void*) {}

// Installed once for the program: every installation adds a hook of its own, so a second one
// would count each allocation twice.
bool hooks_installed()
{
    // The initializer of a local static runs once, however many tests call this. The installer
    // returns 0 on failure, which would otherwise look like a count of zero allocations.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    return installed;
}

// Allocations made by f, run 100 times.
template <typename F> int64_t allocations(F f)
{
    // Installing and resetting come before arming, so nothing they allocate is counted.
    EXPECT_TRUE(hooks_installed());
    g_allocs = 0;
    g_armed = true;
    // An allocation in each call gives 100, and one made only by the first call gives 1. Both fail
    // a test that expects 0.
    for (int i = 0; i < 100; ++i)
        f();
    g_armed = false;
    return g_allocs.load();
}
#endif

// Each case runs one conversion 100 times with its source, destination and context prepared
// beforehand, so any allocation counted belongs to the conversion itself.
TEST(D2cAlloc, NothingIsAllocatedPerValue)
{
#ifndef D2C_ALLOC_HOOKS
    GTEST_SKIP() << "allocation hooks need the sanitized build";
#else
    struct Case {
        dtype_info dt;
        std::vector<uint8_t> src;
        int16_t ctype;
        int32_t client, server;
        bool utf16;
        const char* why;
    };
    zvtime ts;
    zvtime_encode_without_check(&ts, 2024, 5, 6, 7, 8, 9, 500000000, ZVTIME_TZ_NONE);
    std::vector<uint8_t> ts_rec(ZVDT_LEN);
    zvtime_write_to_rec4(ts, DT_DATETIME, ts_rec.data(), 0, 0);
    std::vector<uint8_t> bin(40000, 0x5A);
    std::vector<uint8_t> dt_rec(INTERVAL_DT_REC_LEN);
    const interval_dt ds = {-1, -2, -3, -4, -500000, 0x696};
    zv_interval_dt_write_to_rec(&ds, dt_rec.data());
    const Case cases[] = {
        {dtype(DT_INT, 4), raw<int32_t>(-123), 3, PG_UTF8, PG_UTF8, false, "INTEGER into a C int"},
        {dtype(DT_INT, 4), raw<int32_t>(-123), 0, PG_UTF8, PG_UTF8, false, "INTEGER as text"},
        {dtype(DT_VARCHAR, 32), bytes("some text"), 0, PG_UTF8, PG_UTF8, false, "VARCHAR copied"},
        {dtype(DT_VARCHAR, 32), bytes("\xE4\xB8\xAD text"), 0, PG_GBK, PG_UTF8, false, "VARCHAR converted"},
        {dtype(DT_VARCHAR, 32), bytes("\xE4\xB8\xAD text"), 0, PG_UTF8, PG_UTF8, true, "VARCHAR as UTF-16"},
        {dtype(DT_DEC, 12, 2), {0xC2, 0x02, 0x18, 0x2E}, 0, PG_UTF8, PG_UTF8, false, "DEC as text"},
        {dtype(DT_DATETIME, 8, 6), ts_rec, 0, PG_UTF8, PG_UTF8, false, "TIMESTAMP as text"},
        {dtype(DT_DOUBLE, 8), raw(0.1), 0, PG_UTF8, PG_UTF8, false, "DOUBLE as text"},
        {dtype(DT_VARBINARY, 40000), bin, 0, PG_UTF8, PG_UTF8, true, "long binary as UTF-16"},
        {dtype(DT_DATETIME, 8, 6), ts_rec, 15, PG_UTF8, PG_UTF8, false, "TIMESTAMP into the timestamp structure"},
        {dtype(DT_VARCHAR, 32), bytes("2024-05-06"), 13, PG_UTF8, PG_UTF8, false, "text into the date structure"},
        {dtype(DT_DOUBLE, 8), raw(-2.7), 22, PG_UTF8, PG_UTF8, false, "DOUBLE into a SECOND interval"},
        {dtype(DT_INTERVAL_DT, 24, 0x696), dt_rec, 26, PG_UTF8, PG_UTF8, false, "DAY TO SECOND into its structure"},
        {dtype(DT_VARCHAR, 32), bytes("1 02:03:04.5"), 26, PG_UTF8, PG_UTF8, false, "interval text into a structure"},
        {dtype(DT_DEC, 12, 2), {0xC2, 0x02, 0x18, 0x2E}, 6, PG_UTF8, PG_UTF8, false, "DEC into a double"},
        {dtype(DT_DEC, 12, 2), {0xC2, 0x02, 0x18, 0x2E}, 10, PG_UTF8, PG_UTF8, false, "DEC into a C int64"},
        {dtype(DT_DEC, 12, 2), {0xC2, 0x02, 0x18, 0x2E}, 16, PG_UTF8, PG_UTF8, false, "DEC into NUMERIC"},
        {dtype(DT_VARCHAR, 32), bytes(" -12.75 "), 16, PG_UTF8, PG_UTF8, false, "text into NUMERIC"},
        {dtype(DT_DOUBLE, 8), raw(2.5), 3, PG_UTF8, PG_UTF8, false, "DOUBLE into a C int (70005)"},
        {dtype(DT_ROWID, 12), std::vector<uint8_t>(12, 0), 10, PG_UTF8, PG_UTF8, false, "ROWID into a C int64"},
    };
    // The counter sees an allocation.
    EXPECT_EQ(allocations([] {
                  // The volatile pointer keeps the compiler from removing the unused malloc and
                  // free pair. Without this control, hooks that never fired would let every case
                  // below pass.
                  void* volatile p = malloc(16);
                  free(p);
              }),
              100);

    // One buffer serves all cases and is allocated before counting starts. It leaves five bytes
    // for each byte of the longest source, 40,000.
    std::vector<uint8_t> out(200000);
    for (const Case& c : cases) {
        Ctx ctx(c.client, c.server);
        // Only the code page in the zone changes. The record behind it keeps the code pages and
        // conversion modes that the constructor derived.
        if (c.utf16)
            ctx.z.client_code = PG_UTF16;
        uint32_t consumed = 0;
        int64_t stored = 0;
        int64_t needed = 0;
        int32_t rc = 0;
        // The lambda holds nothing but the call. The expectations stay outside because building
        // their messages may allocate.
        const int64_t n = allocations([&] {
            rc =
                rvi_dtype2ctype(&c.dt, c.src.data(), static_cast<uint32_t>(c.src.size()), c.ctype, out.data(),
                                static_cast<int64_t>(out.size()), &ctx.z, &consumed, &stored, &needed);
        });
        // A conversion that failed early could also allocate nothing, so the zero count means
        // something only with a result that is a success or a lost fraction, as for 2.5 into a C
        // int.
        EXPECT_TRUE(rc == RVI_WARN_SUCCESS || rc == RVI_WARN_LOST_SCALE) << c.why << ": " << rc;
        EXPECT_EQ(n, 0) << c.why;
    }
#endif
}

// The row-range road: a 64-row DEC column into doubles, 64-bit integers and NUMERIC structures,
// and a DOUBLE column into 32-bit integers.
TEST(D2cAlloc, NothingIsAllocatedPerRange)
{
#ifndef D2C_ALLOC_HOOKS
    GTEST_SKIP() << "allocation hooks need the sanitized build";
#else
    constexpr uint32_t kRows = 64;
    xdec v;
    // Stops the test on failure, because all 64 rows are copies of this value.
    ASSERT_EQ(xdec_from_char(&v, "-1234.56", 8), 0);
    std::vector<xdec> decs(kRows, v);
    std::vector<double> dbls(kRows, 2.5);
    std::vector<uint8_t> status(kRows, 1);
    struct Run {
        dtype_info dt;
        void* values;
        int16_t elem_size;
        int16_t ctype;
        int64_t width;
        const char* why;
    };
    // The width is the distance between output elements in bytes. The widest, 19 for NUMERIC, sets
    // the size of the buffer: 19 * 64 = 1,216 bytes.
    const Run runs[] = {
        {dtype(DT_DEC, 18, 2), decs.data(), static_cast<int16_t>(sizeof(xdec)), 6, 8, "DEC rows into doubles"},
        {dtype(DT_DEC, 18, 2), decs.data(), static_cast<int16_t>(sizeof(xdec)), 10, 8, "DEC rows into int64"},
        {dtype(DT_DEC, 18, 2), decs.data(), static_cast<int16_t>(sizeof(xdec)), 16, 19, "DEC rows into NUMERIC"},
        {dtype(DT_DOUBLE, 8), dbls.data(), 8, 3, 4, "DOUBLE rows into int32"},
    };
    Ctx ctx;
    std::vector<uint8_t> buf(19 * kRows);
    std::vector<int64_t> ind(kRows), len(kRows);
    std::vector<uint8_t> flags(kRows);
    for (const Run& r : runs) {
        // The column only points at the vectors above, so they must outlive the call. The element
        // size gives the step from one row's value to the next.
        bdta3_coldata data{};
        data.elem_size = r.elem_size;
        data.capacity = kRows;
        data.status = status.data();
        data.values = static_cast<uint8_t*>(r.values);
        bdta3_col col{};
        col.data = &data;
        rvi_fill_info fi{buf.data(), r.width, ind.data(), len.data(), nullptr};
        rvi_row_err_info ei{};
        ei.flags = flags.data();
        ei.flags_cap = kRows;
        int32_t rc = 0;
        // Each of the 100 runs converts all 64 rows, so even one allocation per range would show.
        const int64_t n = allocations([&] {
            rc = rvi_dtype2ctype_ex(&r.dt, &col, 0, kRows, r.ctype, &ctx.z, nullptr, nullptr, &fi, &ei);
        });
        // Plain success is expected even where a fraction is dropped, as with -1234.56 into int64,
        // whereas the single-value test also accepts the lost-scale warning.
        EXPECT_EQ(rc, RVI_WARN_SUCCESS) << r.why;
        EXPECT_EQ(ei.n_err, 0u) << r.why;
        // The length of the last row, 63, shows that the range was converted to its end.
        EXPECT_EQ(len[kRows - 1], r.width) << r.why;
        EXPECT_EQ(n, 0) << r.why;
    }
#endif
}

} // namespace

}  // namespace rvi_t_d2c_alloc_test
