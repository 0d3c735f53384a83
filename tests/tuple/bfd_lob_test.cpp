/*
 * Runs the four batch LOB folds against a scripted host and a memory layer that count what is
 * asked of them. A typical test fills a column with locators from the host, folds it with every
 * entry of kAll, then checks the fold values and the counters. SetUp installs the host's hooks, so
 * a test only sets failure fields and reads results. Counters keep growing within a test, so tests
 * zero them or compare differences.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tuple/bfd_str.h"
#include "tuple/str_fold_fixture.h"
#include "types/dta_fixture.h"

namespace rvi_t_bfd_lob_test { // own names: the test programs are unity builds

using strfold::FoldMem;
using strfold::kUnwritten;
using strfold::LobHost;
using strfold::StrCol;

// Order matters: tests take an even index as case-sensitive, an odd one as case-folding, and 2 or
// more as FNV-1a. kNames must stay in step, as it is compared with the name on the error stack.
const bfd_fold_fn kAll[] = {bfd_lob_cs, bfd_lob_ncs, bfd_lob_cs_fnv1a, bfd_lob_ncs_fnv1a};
const char* const kNames[] = {"bfd_lob_cs", "bfd_lob_ncs", "bfd_lob_cs_fnv1a", "bfd_lob_ncs_fnv1a"};

class BfdLob : public dtatest::DtaTest {
  protected:
    void SetUp() override
    {
        DtaTest::SetUp();
        install(host.hooks());
    }
    // A column of LOBs holding these data (a NULL row where st is 0).
    StrCol column(const std::vector<std::string>& data, const std::vector<uint8_t>& st = {})
    {
        StrCol c;
        // Null rows use up a LOB too, so row i of a test's first column has locator L followed by
        // i. A non-empty st must be at least as long as data.
        for (size_t i = 0; i < data.size(); i++) c.add(host.add(data[i]), 0, st.empty() ? 1 : st[i]);
        return c;
    }
    LobHost host;
    FoldMem mem;
};

TEST_F(BfdLob, FoldsTheBytesReadLikeStringsOfThatLength)
{
    // Two bytes are read as a little-endian number, so 'ab' is 0x6261 = 25185. A lone blank counts
    // as a byte for the case-sensitive folds, but the case-folding ones trim it away, leaving the
    // plain seed 1 or the FNV-1a 0. For 'abc' the plain hash goes from 1 to 740, 194194 and
    // 49572422.
    struct {
        std::string data;
        uint32_t cs, ncs, cs_fnv, ncs_fnv;
        const char* why;
    } cases[] = {
        {"", 0, 0, 0, 0, "nothing read"},
        {"a", 97, 65, 97, 65, "one byte"},
        {"ab  ", 25185, 0x4241, 25185, 0x4241, "trailing blanks trimmed, unlike the single-value LOB folds"},
        {" ", 32, 1, 32, 0, "a single blank"},
        {"  ", 1, 1, 0, 0, "blanks only"},
        {"abc", 49572422u, 38198726u, 0xA6B4DA20u, 0xE8EF8D80u, "three bytes"},
    };
    for (const auto& c : cases) {
        StrCol col = column({c.data});
        const uint32_t want[] = {c.cs, c.ncs, c.cs_fnv, c.ncs_fnv};
        for (int i = 0; i < 4; i++) EXPECT_EQ(col.fold(kAll[i], &env)[0], want[i]) << kNames[i] << ": " << c.why;
    }
    EXPECT_EQ(host.lens, 0u) << "the batch folds do not ask for the length";
}

TEST_F(BfdLob, OnlyTheFirst32767BytesCount)
{
    std::string a(40000, 'q');
    for (size_t i = 0; i < a.size(); i++) a[i] = static_cast<char>('a' + i % 23);
    std::string b = a;
    // A read covers indexes 0 to 32766, so this is the first byte that must not count.
    b[32767] = '#'; // beyond the prefix
    b[39999] = '#';
    std::string c = a;
    c[32766] = '#'; // the last byte read
    StrCol col = column({a, b, c});
    for (int i = 0; i < 4; i++) {
        host.caps.clear();
        const auto out = col.fold(kAll[i], &env);
        EXPECT_EQ(out[0], out[1]) << kNames[i];
        EXPECT_EQ(host.caps, std::vector<uint32_t>(3, 32767u));
        if (i >= 2) EXPECT_NE(out[0], out[2]) << "FNV-1a reads every byte of the prefix";
    }
    EXPECT_EQ(mem.last_scratch, 32768u);
}

TEST_F(BfdLob, OneOpenPerCallOneReadPerValue)
{
    StrCol col = column({"x1", "x2", "x3", "x4"}, {0, 1, 1, 0});
    for (int i = 0; i < 4; i++) {
        host.opens = host.reads = 0;
        host.read_locators.clear();
        const auto out = col.fold(kAll[i], &env);
        EXPECT_EQ(host.opens, 1u);
        EXPECT_EQ(host.opened_with, "L1") << "the first row with a value";
        EXPECT_EQ(host.reads, 2u);
        EXPECT_EQ(host.read_locators, (std::vector<std::string>{"L1", "L2"})) << "each read names its row";
        EXPECT_EQ(out[0], 0u);
        EXPECT_EQ(out[3], 0u);
    }
    // Through a row map: the first in logical order opens.
    col.map = {3, 2, 1};
    // Logical order is now row 3, which is null, then rows 2 and 1, so L2 is opened although L1
    // comes first in the column.
    host.opens = host.reads = 0;
    col.fold(bfd_lob_ncs, &env, 0, true);
    EXPECT_EQ(host.opened_with, "L2");
    EXPECT_EQ(host.reads, 2u);
    // One physical row for all: the case-sensitive members read it once.
    col.map = {2, 2, 2, 2};
    for (int i = 0; i < 4; i++) {
        host.opens = host.reads = 0;
        const auto out = col.fold(kAll[i], &env, 0, true);
        // The case-sensitive folds reuse the first result for the repeated row, while the
        // case-folding ones read it four times.
        EXPECT_EQ(host.reads, i % 2 == 0 ? 1u : 4u) << kNames[i];
        EXPECT_EQ(out, std::vector<uint32_t>(4, out[0]));
        EXPECT_EQ(out[0], col.fold(kAll[i], &env)[2]);
    }
}

TEST_F(BfdLob, LocatorsLongerThanTheInlineBufferReachTheHostWhole)
{
    const std::string loc = host.add("long one");
    // loc is L0 here, so this is 1 + 60 + 1 bytes. The short locator follows the long one in the
    // column, which shows that no text is carried over.
    const std::string padded = "L" + std::string(60, '0') + loc.substr(1); // the same LOB, 62 bytes
    StrCol col;
    col.add(padded).add(loc);
    for (int i = 0; i < 4; i++) {
        host.read_locators.clear();
        const auto out = col.fold(kAll[i], &env);
        EXPECT_EQ(out[0], out[1]) << kNames[i];
        EXPECT_EQ(host.read_locators, (std::vector<std::string>{padded, loc}));
    }
}

TEST_F(BfdLob, NoRowsOrNoValuesRunNoCallBackButStillReleaseTheirResources)
{
    StrCol col = column({"a", "b"}, {0, 0});
    for (int i = 0; i < 4; i++) {
        const uint32_t allocs = mem.scratch_allocs, heaps = mem.heaps;
        uint32_t out[2] = {kUnwritten, kUnwritten};
        // With a row count of 0 the call succeeds and leaves the output alone, whereas null rows
        // are written as 0. Both calls still take one read buffer and one heap each.
        EXPECT_EQ(kAll[i](&env, col.get(), 0, out), 0);
        EXPECT_EQ(out[0], kUnwritten);
        EXPECT_EQ(col.fold(kAll[i], &env), (std::vector<uint32_t>{0, 0}));
        EXPECT_EQ(mem.scratch_allocs - allocs, 2u);
        EXPECT_EQ(mem.heaps - heaps, 2u);
    }
    EXPECT_EQ(mem.scratch_frees, mem.scratch_allocs);
    EXPECT_EQ(host.opens + host.reads, 0u);
    EXPECT_EQ(pushes(), 0u);
}

TEST_F(BfdLob, ResultIsTheLastReadsStatus)
{
    StrCol col = column({"ab", "cd"});
    // A positive status is no failure: both rows are folded and the fold returns the 3, which
    // col.fold is told to expect.
    host.read_status = 3;
    const uint32_t cd[] = {0x6463, 0x4443, 0x6463, 0x4443}; // 'cd' as it stands, case-folded
    for (int i = 0; i < 4; i++) EXPECT_EQ(col.fold(kAll[i], &env, 3)[1], cd[i]) << kNames[i];
}

TEST_F(BfdLob, FailingOpenOrReadStopsTheWalk)
{
    for (int i = 0; i < 4; i++) {
        StrCol col = column({"v0", "v1", "v2", "v3", "v4"}, {0, 1, 1, 1, 1});
        zverr_stk_clear(&env);
        host.opens = host.reads = 0;
        host.open_status = -2222;
        auto out = col.fold(kAll[i], &env, -2222);
        // Row 0 is null and gets 0, row 1 triggers the open and gets 0 when it fails, and later
        // rows are not touched.
        EXPECT_EQ(out, (std::vector<uint32_t>{0, 0, kUnwritten, kUnwritten, kUnwritten}));
        EXPECT_EQ(host.reads, 0u) << "no read after a failed open";
        EXPECT_EQ(top_code(), -2222);
        EXPECT_EQ(top_name(), kNames[i]);

        host.open_status = 0;
        // Zeroed so that the failure at read 3 falls on row 2.
        host.reads = 0;
        host.fail_read_at = 3; // the third of five reads
        zverr_stk_clear(&env);
        StrCol five = column({"r0", "r1", "r2", "r3", "r4"});
        out = five.fold(kAll[i], &env, host.fail_code);
        EXPECT_NE(out[0], 0u);
        EXPECT_NE(out[1], 0u);
        EXPECT_EQ(out[2], 0u);
        EXPECT_EQ(out[3], kUnwritten);
        EXPECT_EQ(out[4], kUnwritten);
        EXPECT_EQ(top_code(), host.fail_code);
        EXPECT_EQ(top_name(), kNames[i]);
        host.fail_read_at = 0;
    }
    EXPECT_EQ(mem.scratch_frees, mem.scratch_allocs) << "every way out releases the buffer";
}

TEST_F(BfdLob, AReadClaimingMoreThanAskedIsRefused)
{
    // Longer than the read limit, so the read is already full and one more byte claimed goes past
    // what was asked.
    StrCol col = column({std::string(40000, 'z')});
    host.over_report = 1;
    for (int i = 0; i < 4; i++) {
        zverr_stk_clear(&env);
        EXPECT_EQ(col.fold(kAll[i], &env, -543)[0], 0u);
        EXPECT_EQ(top_name(), kNames[i]);
    }
}

TEST_F(BfdLob, MemoryThatCannotBeHadWritesNothing)
{
    StrCol col = column({"a"});
    struct {
        uint32_t FoldMem::*counter;
        uint32_t FoldMem::*fail_at;
        const char* what;
    } steps[] = {{&FoldMem::scratch_allocs, &FoldMem::fail_scratch_at, "read buffer"},
                 {&FoldMem::heaps, &FoldMem::fail_heap_at, "arena heap"},
                 {&FoldMem::memobjs, &FoldMem::fail_memobj_at, "memory object (the heap is freed: LeakSanitizer)"}};
    for (const auto& s : steps)
        for (int i = 0; i < 4; i++) {
            zverr_stk_clear(&env);
            // The counter holds the allocations so far, so this makes the next one of that kind
            // fail.
            mem.*s.fail_at = mem.*s.counter + 1;
            EXPECT_EQ(col.fold(kAll[i], &env, -503)[0], kUnwritten) << s.what;
            EXPECT_EQ(top_code(), -503) << s.what;
            EXPECT_EQ(top_name(), kNames[i]) << s.what;
            mem.*s.fail_at = 0;
        }
    EXPECT_EQ(host.opens, 0u);
    // A refused buffer is counted but has nothing to free, once for each of the four functions. In
    // the other two steps the buffer was obtained first and must be given back.
    EXPECT_EQ(mem.scratch_frees, mem.scratch_allocs - 4) << "only the refused buffers were never freed";
}

// Installs no host, so the folds find no open or read hook.
class BfdLobNoHost : public dtatest::DtaTest {};

TEST_F(BfdLobNoHost, EmptyHookSlotsAreAnInternalErrorNotACrash)
{
    StrCol col;
    col.add("L0").null();
    for (int i = 0; i < 4; i++) {
        zverr_stk_clear(&env);
        EXPECT_EQ(col.fold(kAll[i], &env, -543)[0], 0u);
        EXPECT_EQ(top_name(), kNames[i]);
    }
}

} // namespace rvi_t_bfd_lob_test
