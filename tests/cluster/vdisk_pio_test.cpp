// The parallel voting-disk engine over copy sets of sparse files: majority writes, sector-wise
// reads, recovery, a writer killed part-way, shutdown and retried disagreeing reads.
#include "vdisk_pio_test_disk.h"

#include "errlog/elog.h"
#include "os/atomic.h"
#include "os/thread.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <future>
#include <thread>

namespace rvi_t_vdisk_pio_test { // own names: the test programs are unity builds

using namespace piotest;

namespace {

// Joins sectors end to end, so part n starts at byte n * 512 when each part is one sector.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The caller's bytes of a sector: data and kind, no version or checksum yet.
Bytes payload(uint8_t fill, uint32_t kind = 0)
{
    Bytes b(512, 0);
    // Fills bytes 8 to 503. Bytes 0 to 7 stay zero for the version the write stamps, the kind goes
    // in at 504, and 508 to 511 stay zero.
    memset(b.data() + 8, fill, 496);
    vavtest::put32(b, 504, kind);
    return b;
}

} // namespace

TEST(VdiskPioWrite, EveryCopyHoldsTheSectorsWithRisingVersionsAndChecksums)
{
    // A majority is two of three copies or three of five, so both set sizes go through the early
    // return.
    for (int k : {3, 5}) {
        SCOPED_TRACE(k);
        CopySet cs(k);
        // The counter is raised before it is used: starting from 41, the first call stamps 42 and
        // the second 43.
        g_vtd_sys.write_ver = 41;
        Bytes first = concat({payload(0xA1, 16), payload(0xA2)});
        Bytes second = payload(0xB1, 17);
        uint64_t v1 = 0, v2 = 0;
        ASSERT_EQ(vtd3_write_buf(1024, first.data(), 1024, 0, &v1), 0);
        ASSERT_EQ(vtd3_write_buf(2048, second.data(), 512, 0, &v2), 0);
        EXPECT_EQ(v1, 42u);
        EXPECT_EQ(v2, 43u);
        // The engine returns after a majority: wait for the rest before looking at the files.
        ASSERT_TRUE(wait_for([&] {
            for (int i = 0; i < k; i++)
                if (cs.pending(i) != 0)
                    return false;
            return true;
        }));
        for (int i = 0; i < k; i++) {
            SCOPED_TRACE(i);
            // A version is taken per call, not per sector, so both sectors of the first write
            // carry 42.
            EXPECT_EQ(cs.get(i, 1024, 1024), concat({sector(42, 0xA1, 16), sector(42, 0xA2)}));
            EXPECT_EQ(cs.get(i, 2048, 512), sector(43, 0xB1, 17));
            EXPECT_EQ(cs.get(i, 512, 512), Bytes(512, 0)) << "nothing before the position";
        }
        // An initialisation write stamps version 0 and leaves the counter alone.
        Bytes init = payload(0xC1);
        // Starts at a value the call must not return, so the zero checked below has to come from
        // the call itself.
        uint64_t v0 = 99;
        ASSERT_EQ(vtd3_write_buf(0, init.data(), 512, 1, &v0), 0);
        EXPECT_EQ(v0, 0u);
        // No wait is needed before looking at the last copy: an initialisation write succeeds only
        // when every copy has taken it, while an ordinary write may return with copies still
        // pending.
        EXPECT_EQ(cs.get(k - 1, 0, 512), sector(0, 0xC1));
        EXPECT_EQ(g_vtd_sys.write_ver, 43);
    }
}

TEST(VdiskPioWrite, MajorityRules)
{
    // One write against a set with some copies lost. An expected value of 1 means enough copies
    // took the write: for an ordinary write more than half of all copies, so three failures in
    // five leave two and give 0; for initialisation every copy, and at least one must exist.
    // FAILED copies still count in the total, and a copy whose flush fails does not count as
    // written.
    struct Row {
        const char* why;
        int copies;
        std::vector<int> failed_slots; // FAILED before the write
        std::vector<int> failing;      // whose write fails now
        Mode how;
        uint8_t type;
        int expected;
    } rows[] = {
        {"one of three FAILED: two write", 3, {2}, {}, kNormal, VTD3_IO_WRITE, 1},
        {"one of three fails its write", 3, {}, {0}, kFailWrite, VTD3_IO_WRITE, 1},
        {"three of five fail", 5, {}, {0, 2, 4}, kFailWrite, VTD3_IO_WRITE, 0},
        {"two of five fail", 5, {}, {1, 3}, kFailWrite, VTD3_IO_WRITE, 1},
        {"initialisation needs every copy", 3, {}, {1}, kFailWrite, VTD3_IO_INIT, 0},
        {"initialisation with a FAILED copy", 3, {0}, {}, kNormal, VTD3_IO_INIT, 0},
        {"failed flush after a good write", 3, {}, {0, 1}, kFailFlush, VTD3_IO_WRITE, 0},
        {"no usable copy, ordinary", 3, {0, 1, 2}, {}, kNormal, VTD3_IO_WRITE, 0},
        {"no usable copy, initialisation", 3, {0, 1, 2}, {}, kNormal, VTD3_IO_INIT, 0},
        {"no copy at all, initialisation", 0, {}, {}, kNormal, VTD3_IO_INIT, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        // With false the set is not started yet, so slots can be marked FAILED before the engine
        // handles its first task; start() follows below.
        CopySet cs(r.copies, false);
        for (int i : r.failed_slots)
            cs.fail_slot(i);
        cs.start();
        for (int i : r.failing)
            cs.set_mode(i, r.how);
        // This level gets a finished sector, with version and checksum already in place, unlike
        // the payload() buffers given to vtd3_write_buf.
        Bytes s = sector(7, 0x33);
        // Returns the verdict as 1 or 0, so a lost majority can be checked here in-process. The
        // same loss through vtd3_write_buf aborts the process, as the death test below shows.
        EXPECT_EQ(vtd3_pll_write_exec(r.type, 512, s.data(), 512), r.expected);
        for (int i : r.failing) {
            // The call can return while a failing copy still has its task pending. State and
            // handle are final only once the pending count is zero, because the handle is closed
            // after the last task.
            ASSERT_TRUE(wait_for([&] { return cs.pending(i) == 0; }));
            EXPECT_EQ(cs.state(i), VTD3_DCRV_FAILED);
            EXPECT_EQ(g_vtd_sys.objs[i].handle, -1) << "closed once its last task ended";
        }
    }
}

TEST(VdiskPioWrite, FailedCopyGetsNoNewTasks)
{
    CopySet cs(3);
    cs.set_mode(1, kFailWrite);
    Bytes s = payload(0x10);
    ASSERT_EQ(vtd3_write_buf(0, s.data(), 512, 0, nullptr), 0);
    // Both conditions matter: FAILED stops new tasks, and a pending count of zero means no old
    // task can still move the counters saved next.
    ASSERT_TRUE(wait_for([&] { return cs.state(1) == VTD3_DCRV_FAILED && cs.pending(1) == 0; }));
    int writes_before = cs.st(1).writes;
    int reads_before = cs.st(1).reads;
    // The disk works again from here, so a task sent to it by mistake would succeed and show up in
    // the counters. Unchanged counters mean the engine skipped the copy because of its state.
    cs.set_mode(1, kNormal);
    // Copies 0 and 2 are now exactly the majority of three, so both have to take this write and
    // answer the read after it.
    ASSERT_EQ(vtd3_write_buf(0, s.data(), 512, 0, nullptr), 0);
    Bytes out(512);
    ASSERT_EQ(vtd3_read_buf(0, out.data(), 512), 0);
    EXPECT_EQ(cs.st(1).writes, writes_before);
    EXPECT_EQ(cs.st(1).reads, reads_before);
    // A fresh set starts its counter at 0, so the first write took version 1 and this one version
    // 2.
    EXPECT_EQ(get64(out, 0), 2u);
}

TEST(VdiskPioWriteDeath, OrdinaryWriteWithoutMajorityHalts)
{
    // The threadsafe style runs the test binary anew for the child instead of continuing from a
    // bare fork, which matters because the engine runs threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Copies 0 and 2 fail, leaving one good write of three. The _exit(4) is reached only if the
    // write returns, and then the expected SIGABRT is missing and the test fails.
    EXPECT_EXIT(
        {
            CopySet cs(3);
            cs.set_mode(0, kFailWrite);
            cs.set_mode(2, kFailWrite);
            Bytes s = payload(1);
            vtd3_write_buf(0, s.data(), 512, 0, nullptr);
            _exit(4);
        },
        testing::KilledBySignal(SIGABRT), "");
}

TEST(VdiskPioWrite, RefusesWhatIsNotWholeSectorsOrWhenClosed)
{
    Bytes s(512, 0);
    // No CopySet exists yet, so the engine is closed. The arguments are valid here, which leaves
    // the closed state as the only reason to refuse.
    EXPECT_EQ(vtd3_write_buf(0, s.data(), 512, 0, nullptr), VTD3_ERR_NOT_OPEN);
    EXPECT_EQ(vtd3_read_buf_low(0, s.data(), 512, 0, 0, nullptr), VTD3_ERR_NOT_OPEN);
    CopySet cs(3);
    EXPECT_EQ(vtd3_write_buf(0, s.data(), 500, 0, nullptr), VTD3_ERR_ARG);
    EXPECT_EQ(vtd3_write_buf(0, nullptr, 512, 0, nullptr), VTD3_ERR_ARG);
    EXPECT_EQ(vtd3_write_buf(0, s.data(), 0, 1, nullptr), VTD3_ERR_ARG);
    EXPECT_EQ(vtd3_read_buf(0, s.data(), 1000), VTD3_ERR_ARG);
    EXPECT_EQ(vtd3_pll_recover_exec(0, 100, s.data()), VTD3_ERR_ARG);
    // Refused calls must leave the counter alone, or versions would be used up with no sector on
    // disk carrying them.
    EXPECT_EQ(g_vtd_sys.write_ver, 0) << "no version taken by a refused write";
}

TEST(VdiskPioRead, SectorWiseChoiceAmongCopies)
{
    for (const ChoiceRow& r : choice_rows())
        run_choice_row(r);
}

// A copy still reading may hold the newest timestamp or disk-set change: a majority of
// stale copies that answered first does not settle such a sector, the read waits for the
// late copy (up to the grace time, which the virtual clock never reaches here).  A sector
// that the majority decides does not wait.  (Before, a late newest copy lost to the stale
// majority: the registry acted on old data.)
TEST(VdiskPioRead, ALateCopyWithTheNewestSectorIsWaitedFor)
{
    // The newer sector carries command 34 and the two older copies hold command 1. By version
    // count alone the older pair would win, two to one.
    const Bytes mod_dcrv = command_sector(9, 0x99, 34);
    const Bytes other_cmd = command_sector(5, 0x55, 1);
    struct Row {
        const char* why;
        std::vector<Bytes> copies; // copy 0 answers late
        Bytes expected;
        bool waits;
    } rows[] = {
        {"timestamp sector", {sector(9, 2, 16), sector(5, 1, 16), sector(5, 1, 16)}, sector(9, 2, 16), true},
        {"disk-set change command", {mod_dcrv, other_cmd, other_cmd}, mod_dcrv, true},
        {"ordinary sector: the majority decides", {sector(9, 2), sector(5, 1), sector(5, 1)}, sector(5, 1),
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        CopySet cs(3);
        for (int i = 0; i < 3; i++)
            cs.put(i, 4096, r.copies[i]);
        cs.set_mode(0, kBlock);
        // The reading thread sets returned after its call. The releaser copies the opposite into
        // waited_for_it just before it frees copy 0.
        std::atomic<bool> returned{false};
        std::atomic<bool> waited_for_it{false};
        // The read blocks the calling thread in the waiting rows, so another thread has to release
        // copy 0. Its half second is real time, while the engine's grace time runs on the virtual
        // clock.
        std::thread releaser([&] {
            // Copy 0 goes on when the read has returned without it, or after half a second.
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            while (!returned.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Must be sampled before release_all(): once copy 0 is free the read can return at
            // once, and a read that did wait would look like one that did not.
            waited_for_it = !returned.load();
            cs.release_all();
        });
        Bytes out(512, 0xEE);
        int32_t rc = vtd3_read_buf_low(4096, out.data(), 512, 0, 0, nullptr);
        returned = true;
        // Joining first makes waited_for_it final and keeps the thread from using cs and the flags
        // after this iteration destroys them.
        releaser.join();
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(out, r.expected);
        EXPECT_EQ(waited_for_it.load(), r.waits);
    }
}

TEST(VdiskPioRead, SectorsOfOneRequestAreChosenAlone)
{
    CopySet cs(3);
    // The first sector has versions 5, 4 and 5, so the pair with 5 wins. The second is kind 16
    // with versions 6, 2 and 2, and there the newest wins although only copy 0 has it.
    cs.put(0, 0, concat({sector(5, 1), sector(6, 7, 16)}));
    cs.put(1, 0, concat({sector(4, 2), sector(2, 8, 16)}));
    cs.put(2, 0, concat({sector(5, 1), sector(2, 8, 16)}));
    Bytes out(1024);
    // Seeded with 1 so that the two slots without a copy must be actively set to 0 by the read.
    uint64_t vers[5] = {1, 1, 1, 1, 1};
    EXPECT_EQ(vtd3_read_buf_low(0, out.data(), 1024, 0, 0, vers), 0);
    EXPECT_EQ(out, concat({sector(5, 1), sector(6, 7, 16)}));
    // One version per copy, taken from the first sector of the request: 5, 4, 5. The second sector
    // would have given 6, 2, 2.
    uint64_t expected_vers[5] = {5, 4, 5, 0, 0};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(vers[i], expected_vers[i]) << i;
}

TEST(VdiskPioRead, UncheckedReadTakesWrongBytesAndCheckedDoesNot)
{
    CopySet cs(3);
    for (int i = 0; i < 3; i++)
        cs.put(i, 0, sector(3, 0x44));
    cs.set_mode(0, kWrongBytes);
    cs.set_mode(1, kWrongBytes);
    Bytes out(512);
    // Two copies answer with a broken sector: a checked read has one good answer of three.
    g_vtd_sys.tolerant = 1;
    // With tolerant set, one good answer of three gives 100 and the good sector is still
    // delivered. Without it, the same count halts the process, as TooFewAnswersHalt shows.
    EXPECT_EQ(vtd3_read_buf_low(0, out.data(), 512, 0, 0, nullptr), 100);
    EXPECT_EQ(out, sector(3, 0x44));
    // The fourth argument turns the check off. The two broken copies then agree with each other
    // and outvote the good one, so the read succeeds with their bytes.
    EXPECT_EQ(vtd3_read_buf_low(0, out.data(), 512, 1, 0, nullptr), 0);
    // Byte 100 lies in the data area, which was filled with 0x44; the broken copies return 0x1E
    // there.
    EXPECT_EQ(out[100], 0x44 ^ 0x5A);
}

TEST(VdiskPioRead, NoAnswerFailsOnlyWhenTolerant)
{
    CopySet cs(3);
    for (int i = 0; i < 3; i++)
        cs.set_mode(i, kFailRead);
    // Without this the missing majority would halt the process instead of returning an error.
    g_vtd_sys.tolerant = 1;
    Bytes out(512);
    EXPECT_EQ(vtd3_read_buf_low(0, out.data(), 512, 0, 0, nullptr), VTD3_ERR_READ);
}

TEST(VdiskPioReadDeath, TooFewAnswersHalt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One good answer of three is below the majority of two, and tolerant is not set here, so the
    // read must not return to reach _exit(4).
    EXPECT_EXIT(
        {
            CopySet cs(3);
            cs.put(0, 0, sector(1, 1));
            cs.set_mode(1, kFailRead);
            cs.set_mode(2, kFailRead);
            Bytes out(512);
            vtd3_read_buf_low(0, out.data(), 512, 0, 0, nullptr);
            _exit(4);
        },
        testing::KilledBySignal(SIGABRT), "");
}

TEST(VdiskPioRead, DisagreeingPairWaitsForTheThirdCopy)
{
    CopySet cs(3);
    // The first two copies hold 5 and 6, which settles nothing. The third also holds 5, so 5 wins
    // two to one although 6 is newer.
    cs.put(0, 0, sector(5, 1));
    cs.put(1, 0, sector(6, 2));
    cs.put(2, 0, sector(5, 1));
    cs.set_mode(2, kBlock);
    Bytes out(512);
    auto reader =
        std::async(std::launch::async, [&] { return vtd3_read_buf_low(0, out.data(), 512, 0, 0, nullptr); });
    // Holds the test until copies 0 and 1 have been read and copy 2 is stuck. Otherwise the 50 ms
    // check below could pass merely because the reader had not got that far.
    ASSERT_TRUE(
        wait_for([&] { return cs.st(0).reads == 1 && cs.st(1).reads == 1 && cs.st(2).blocked == 1; }));
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "returned before the third copy answered";
    cs.release_all();
    // The future joins its thread when destroyed: a read that never returns stops the test
    // here rather than hanging it.
    if (reader.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the read hangs after the third copy answered";
        std::abort();
    }
    EXPECT_EQ(reader.get(), 0);
    EXPECT_EQ(out, sector(5, 1));
}

TEST(VdiskPioRead, EveryCopyIntoItsOwnBuffer)
{
    CopySet cs(3);
    // Written through the disk object at byte 153600 because this read takes an absolute position,
    // whereas put() places data for reads that take a position in the area.
    cs.copies[0]->disk.write(300 * 512, sector(1, 1));
    cs.copies[1]->disk.write(300 * 512, sector(2, 2));
    cs.copies[2]->disk.write(300 * 512, sector(3, 3));
    cs.set_mode(1, kFailRead);
    // b1 belongs to the copy whose read fails; its 0xEE fill shows that a failed read leaves the
    // caller's buffer alone.
    Bytes b0(512), b1(512, 0xEE), b2(512);
    uint8_t* bufs[5] = {b0.data(), b1.data(), b2.data(), nullptr, nullptr};
    // Seeded with 7 so that all five flags must be written, including 0 for the two slots without
    // a copy.
    int32_t succ[5] = {7, 7, 7, 7, 7};
    uint16_t n = 0;
    // The return value counts the copies that were read, here two, while n receives the number of
    // copies in the set, here three. No choice is made between their contents.
    EXPECT_EQ(vtd3_pll_read_exec_ex(300 * 512, bufs, 512, succ, &n), 2);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(b0, sector(1, 1)) << "absolute position, no area base";
    EXPECT_EQ(b1, Bytes(512, 0xEE));
    EXPECT_EQ(b2, sector(3, 3));
    int32_t expected[5] = {1, 0, 1, 0, 0};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(succ[i], expected[i]) << i;
}

TEST(VdiskPioRecover, RewritesEverySectorFromAnIntactCopy)
{
    // A false last argument to sector() makes it torn. Recovery takes the newest intact version:
    // with 3, a torn 9 and 2, every copy ends up with 3. If a sector has no intact copy, the call
    // fails and the files stay as they were.
    struct Row {
        const char* why;
        std::vector<Bytes> copies;
        int expected_rc;
        Bytes expected; // on every copy afterwards; empty: every copy unchanged
    } rows[] = {
        {"one torn sector", {sector(4, 1), sector(4, 1, 0, false), sector(4, 1)}, 0, sector(4, 1)},
        {"torn newest loses to intact older",
         {sector(3, 1), sector(9, 2, 0, false), sector(2, 3)},
         0,
         sector(3, 1)},
        {"no intact copy of the second sector",
         {concat({sector(4, 1), sector(4, 2, 0, false)}), concat({sector(4, 1), sector(4, 2, 0, false)}),
          concat({sector(4, 1), sector(4, 2, 0, false)})},
         VTD3_ERR_RECOVER_READ,
         {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        CopySet cs(3);
        size_t len = r.copies[0].size();
        for (int i = 0; i < 3; i++)
            cs.put(i, 512, r.copies[i]);
        Bytes buf(len, 0xEE);
        EXPECT_EQ(vtd3_pll_recover_exec(512, static_cast<uint32_t>(len), buf.data()), r.expected_rc);
        for (int i = 0; i < 3; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(cs.get(i, 512, len), r.expected.empty() ? r.copies[i] : r.expected);
        }
    }
}

TEST(VdiskPioRecover, EightKibWithOneTornSectorInTheMiddle)
{
    CopySet cs(3);
    Bytes good;
    for (int s = 0; s < 16; s++) {
        Bytes sec = sector(10 + s, static_cast<uint8_t>(s));
        good.insert(good.end(), sec.begin(), sec.end());
    }
    Bytes torn = good;
    // Flips one bit at byte 300 of sector 8 without touching the checksum, so copy 0 fails the
    // check for that sector only.
    torn[8 * 512 + 300] ^= 0x01;
    Bytes older = good;
    // This sector is intact but old: version 1 against 13 at index 3. It must lose by version,
    // while the torn sector loses by checksum.
    Bytes old_sec = sector(1, 0xF0);
    std::copy(old_sec.begin(), old_sec.end(), older.begin() + 3 * 512);
    cs.put(0, 0, torn);
    cs.put(1, 0, good);
    cs.put(2, 0, older);
    Bytes buf(8192);
    // Each sector is chosen on its own: copy 0 is bad only at sector 8 and copy 2 only at sector
    // 3, yet all three files must end up equal to the good image.
    ASSERT_EQ(vtd3_pll_recover_exec(0, 8192, buf.data()), 0);
    EXPECT_EQ(buf, good);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(cs.get(i, 0, 8192), good) << i;
}

TEST(VdiskPioRecover, TooFewCopiesRead)
{
    CopySet cs(3);
    for (int i = 0; i < 3; i++)
        cs.put(i, 0, sector(2, 2));
    // The one copy left is intact, but a single readable copy of three is not enough for recovery
    // to go ahead.
    cs.set_mode(0, kFailRead);
    cs.set_mode(1, kFailRead);
    Bytes buf(512);
    EXPECT_EQ(vtd3_pll_recover_exec(0, 512, buf.data()), VTD3_ERR_RECOVER_READ);
}

// ---- a writer killed after its first copy ----

std::atomic<bool> g_first_copy_written{false};
// Set before the fork, so the child inherits the descriptor number its write hook compares
// against.
int g_first_fd = -1;

// Stands in for pwrite in the child. The write to the first copy goes through and sets the flag; a
// write to another copy waits for that flag and then kills the process, so exactly one copy gets
// the new data whichever thread runs first.
long kill_after_first_copy(int fd, const void* buf, unsigned long len, long long off)
{
    if (fd == g_first_fd) {
        long r = pwrite(fd, buf, len, off);
        // Set after pwrite has returned, so the kill cannot come before the first copy's sector is
        // in the file.
        g_first_copy_written = true;
        return r;
    }
    wait_for([] { return g_first_copy_written.load(); });
    // SIGKILL ends the whole process, not just this engine thread, and leaves no chance to clean
    // up.
    raise(SIGKILL);
    return -1;
}

TEST(VdiskPioKill, ReadAfterAWriterDiedTakesThePreviousVersion)
{
    // Left unstarted because fork carries only the calling thread into the child. Parent and child
    // each start their own engine threads afterwards.
    CopySet cs(3, false);
    for (int i = 0; i < 3; i++)
        cs.put(i, 0, sector(5, 0x55));
    g_first_fd = cs.copies[0]->fd;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Installed before start(), so no engine thread of the child can write past the hook.
        rvi::os::set_pwrite_for_test(kill_after_first_copy);
        cs.start();
        // Makes the child's write take version 6, one above the version 5 already on all copies.
        g_vtd_sys.write_ver = 5;
        Bytes s = payload(0x66);
        vtd3_write_buf(0, s.data(), 512, 0, nullptr);
        _exit(4);
    }
    int status = vavtest::wait_child(pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // Confirms the intended state of 6, 5 and 5. Without it the read below could pass simply
    // because nothing had been written.
    ASSERT_EQ(cs.get(0, 0, 512), sector(6, 0x66)) << "the first copy took the write";
    cs.start();
    Bytes out(512);
    // The two copies with version 5 outvote the single newer one, so a write that never reached a
    // majority is not seen.
    EXPECT_EQ(vtd3_read_buf(0, out.data(), 512), 0);
    EXPECT_EQ(out, sector(5, 0x55));
}

// ---- shutdown ----

TEST(VdiskPioLife, ExitEndsAllFiveThreads)
{
    CopySet cs(3);
    EXPECT_EQ(g_vtd_sys.n_live_threads, 5);
    vtd3_pll_io_exit();
    // Polled because the threads may still be winding down when vtd3_pll_io_exit() returns.
    EXPECT_TRUE(wait_for([] { return os_interlock_read(&g_vtd_sys.n_live_threads) == 0; }));
    // The threads are gone: put them back so the set can stop as usual.
    g_vtd_sys.n_live_threads = 5;
    // The loop index travels inside the pointer argument and tells each thread its number;
    // intptr_t keeps the cast the same width.
    for (intptr_t i = 0; i < VTD3_N_THREADS; i++)
        ASSERT_NE(
            os_thread_create(vtd3_pll_io_thread, reinterpret_cast<void*>(i), nullptr, "vtd3_pll_io_thread"),
            OS_THREAD_INVALID);
}

TEST(VdiskPioLife, SubmitterReturnsBeforeABlockedCopyAndTheTaskOutlivesIt)
{
    CopySet cs(3);
    cs.set_mode(2, kBlock);
    // Larger than the inline buffer: the blocked task holds a heap buffer too.
    Bytes big(70 * 1024);
    // 70 KiB is 140 sectors, each filled with its own index from 0 to 139, so a misplaced sector
    // would show in the comparison.
    for (size_t s = 0; s < big.size(); s += 512)
        memcpy(big.data() + s, payload(static_cast<uint8_t>(s / 512)).data(), 512);
    ASSERT_EQ(vtd3_write_buf(0, big.data(), static_cast<uint32_t>(big.size()), 0, nullptr), 0);
    ASSERT_TRUE(wait_for([&] { return cs.st(2).blocked == 1; }));
    // The write has already returned with copies 0 and 1 as its majority, yet copy 2's task is
    // still counted.
    EXPECT_EQ(cs.pending(2), 1);
    cs.release_all();
    ASSERT_TRUE(wait_for([&] { return cs.pending(2) == 0; }));
    EXPECT_EQ(cs.state(2), VTD3_DCRV_OK);
    // The buffer began without version or checksum, and the comparison holds because the write
    // stamps them into the caller's own buffer.
    EXPECT_EQ(cs.get(2, 0, big.size()), big);
}

TEST(VdiskPioLife, ReplacementHandleBringsAFailedCopyBack)
{
    CopySet cs(3);
    // Keeps a task in flight on the old handle, so the replacement has to wait until that task
    // ends.
    cs.set_mode(1, kBlock);
    Bytes s = payload(1);
    ASSERT_EQ(vtd3_write_buf(0, s.data(), 512, 0, nullptr), 0);
    ASSERT_TRUE(wait_for([&] { return cs.st(1).blocked == 1; }));
    int replacement = open(cs.copies[1]->disk.path().c_str(), O_RDWR);
    ASSERT_GE(replacement, 0);
    // State and new handle change together under the mutex, so a thread holding it never sees one
    // without the other.
    os_mutex2_enter(&g_vtd_sys.obj_mutex);
    g_vtd_sys.objs[1].state = VTD3_DCRV_FAILED;
    g_vtd_sys.objs[1].new_handle = replacement;
    os_mutex2_exit(&g_vtd_sys.obj_mutex);
    cs.release_all();
    ASSERT_TRUE(wait_for([&] { return cs.pending(1) == 0; }));
    // When the last task ends, a slot with a waiting new handle takes it over and returns to OK.
    // Without one it stays FAILED with handle -1, as in MajorityRules.
    EXPECT_EQ(cs.state(1), VTD3_DCRV_OK);
    EXPECT_EQ(g_vtd_sys.objs[1].handle, replacement);
    EXPECT_EQ(g_vtd_sys.objs[1].new_handle, -1);
}

// ---- retried disagreeing reads ----

void exit_with_sleeps(elog_halt_notice*)
{
    // 100 pauses of 10 ms reach the 1,000 ms time-out; the dumped read pauses 100 ms per copy.
    _exit(sleeps().tens == 100 && sleeps().hundreds == 3 ? 42 : 1);
}

TEST(VdiskPioReadDeath, DisagreeingCopiesAreRetriedToTheTimeOutThenHalt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Versions 5, 6 and 7 give no two equal copies, so every retry fails. The pause counters live
    // in the child, so the halt hook reports them through the exit code: 42 for the expected
    // counts, 1 for others, and 4 if the read returns.
    EXPECT_EXIT(
        {
            CopySet cs(3);
            cs.put(0, 0, sector(5, 1));
            cs.put(1, 0, sector(6, 2));
            cs.put(2, 0, sector(7, 3));
            global_elog_hook.halt_notice = exit_with_sleeps;
            Bytes out(512);
            vtd3_read_buf(0, out.data(), 512);
            _exit(4);
        },
        testing::ExitedWithCode(42), "");
}

// The sleep hook receives only a duration, so it reaches the test's local CopySet through this
// pointer, which is valid only while that test runs.
CopySet* g_settle = nullptr;

void settle_on_third_pause(uint32_t ms)
{
    // Comes first so that the counter already includes this pause when it is compared with 3.
    virtual_sleep(ms);
    if (sleeps().tens == 3)
        g_settle->put(2, 0, sector(6, 2)); // a writer reaching the last copy while the reader waits
}

TEST(VdiskPioRead, DisagreementThatSettlesBeforeTheTimeOutIsRead)
{
    CopySet cs(3);
    cs.put(0, 0, sector(5, 1));
    cs.put(1, 0, sector(6, 2));
    cs.put(2, 0, sector(7, 3));
    g_settle = &cs;
    rvi::cluster::set_sleep_for_test(settle_on_third_pause);
    Bytes out(512);
    // The copies start at 5, 6 and 7. During the third pause copy 2 becomes 6, so the next attempt
    // finds two equal copies and returns after exactly three pauses.
    EXPECT_EQ(vtd3_read_buf(0, out.data(), 512), 0);
    EXPECT_EQ(out, sector(6, 2));
    EXPECT_EQ(sleeps().tens, 3);
    EXPECT_EQ(sleeps().hundreds, 0) << "no dumped read";
}

}  // namespace rvi_t_vdisk_pio_test
