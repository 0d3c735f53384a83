// Copy sets for the parallel voting-disk engine: each copy a sparse file in its own temporary
// directory, sectors laid out by hand with the checksum computed here, and a per-descriptor
// seam over pread/pwrite/flush that makes one copy fail, return wrong bytes, run slowly or
// block until the test lets it go.  Time is virtual: the engine's clock only moves when the
// engine sleeps, so time-outs are reached without waiting.
#ifndef RVI_TESTS_CLUSTER_VDISK_PIO_TEST_DISK_H
#define RVI_TESTS_CLUSTER_VDISK_PIO_TEST_DISK_H

#include "cluster/vav_sys.h"
#include "cluster/vtd_pio.h"
#include "os/file.h"
#include "vav_test_disk.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace piotest {

using vavtest::Bytes;

constexpr uint64_t kDiskLen = 1048576;
constexpr int kMaxFd = 1024;

enum Mode : int { kNormal = 0, kFailRead, kFailWrite, kFailFlush, kWrongBytes, kBlock, kSlow };

struct FdState {
    std::atomic<int> mode{kNormal};
    std::atomic<bool> released{false};
    std::atomic<int> blocked{0}; // transfers waiting at the gate now
    std::atomic<int> reads{0};
    std::atomic<int> writes{0};
};

inline FdState* fd_states()
{
    static FdState s[kMaxFd];
    return s;
}

inline FdState* state_of(int fd)
{
    return fd >= 0 && fd < kMaxFd ? &fd_states()[fd] : nullptr;
}

// Waits until pred holds, at most 10 s; false when it never did.
template <class P> bool wait_for(P pred)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A blocked transfer goes on when the test releases it, or fails after 10 s.
inline bool pass_gate(FdState* s)
{
    s->blocked++;
    bool ok = wait_for([s] { return s->released.load(); });
    s->blocked--;
    return ok;
}

inline long seam_pread(int fd, void* buf, unsigned long len, long long off)
{
    FdState* s = state_of(fd);
    if (s == nullptr)
        return pread(fd, buf, len, off);
    s->reads++;
    int m = s->mode.load();
    if (m == kFailRead)
        return 0; // a short read fails at once, without the file layer's retries
    if (m == kBlock && !pass_gate(s))
        return 0;
    if (m == kSlow)
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    long r = pread(fd, buf, len, off);
    if (m == kWrongBytes && r > 100)
        static_cast<uint8_t*>(buf)[100] ^= 0x5A;
    return r;
}

inline long seam_pwrite(int fd, const void* buf, unsigned long len, long long off)
{
    FdState* s = state_of(fd);
    if (s == nullptr)
        return pwrite(fd, buf, len, off);
    int m = s->mode.load();
    if (m == kFailWrite) {
        errno = EIO;
        return -1;
    }
    if (m == kBlock && !pass_gate(s)) {
        errno = EIO;
        return -1;
    }
    if (m == kSlow)
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    long r = pwrite(fd, buf, len, off);
    s->writes++;
    return r;
}

inline int32_t seam_flush(os_file_handle h)
{
    FdState* s = state_of(h);
    return s != nullptr && s->mode.load() == kFailFlush ? 0 : 1;
}

// ---- virtual time ----

inline std::atomic<uint32_t>& vclock()
{
    static std::atomic<uint32_t> t{1000};
    return t;
}

struct Sleeps {
    std::atomic<int> tens{0};
    std::atomic<int> hundreds{0};
    std::atomic<int> other{0};
};

inline Sleeps& sleeps()
{
    static Sleeps s;
    return s;
}

// The clock only moves with the engine's pauses; should a change make the engine poll it
// without pausing, it jumps after many readings so the loop ends (and fails) instead of hanging.
inline uint32_t virtual_ticks()
{
    static std::atomic<uint64_t> readings{0};
    if (++readings % 5000000 == 0)
        vclock() += 3600000;
    return vclock().load();
}

inline void virtual_sleep(uint32_t ms)
{
    (ms == 10 ? sleeps().tens : ms == 100 ? sleeps().hundreds : sleeps().other)++;
    vclock() += ms;
}

// ---- sectors ----

// A sector in the engine's form: version, a fill byte over the data, kind, checksum.
inline Bytes sector(uint64_t ver, uint8_t fill, uint32_t kind = 0, bool sealed = true)
{
    Bytes b(512, 0);
    memset(b.data() + 8, fill, 496);
    vavtest::put64(b, 0, ver);
    vavtest::put32(b, 504, kind);
    vavtest::seal(b, 508);
    if (!sealed)
        b[200] ^= 0xFF;
    return b;
}

inline uint64_t get64(const Bytes& b, size_t off)
{
    return vavtest::get32(b, off) | static_cast<uint64_t>(vavtest::get32(b, off + 4)) << 32;
}

inline bool sealed_at(const Bytes& b, size_t off)
{
    return vavtest::get32(b, off + 508) == vavtest::ref_checksum(b.data() + off, 508);
}

// ---- the sector-wise choice among copies ----

struct ChoiceRow {
    const char* why;
    std::vector<Bytes> copies; // one sector per copy
    std::vector<int> failed;   // copies FAILED before the engine starts
    int expected_rc;
    Bytes expected;
};

// Request-command sectors: a disk-set change (command 34) at version 9, and another
// command at version 5.
inline Bytes command_sector(uint64_t ver, uint8_t fill, uint32_t cmd)
{
    Bytes b = sector(ver, fill, 17);
    vavtest::put32(b, 16, cmd);
    vavtest::seal(b, 508);
    return b;
}

inline std::vector<ChoiceRow> choice_rows()
{
    const uint64_t kNone = UINT64_MAX;
    const Bytes mod_dcrv = command_sector(9, 0x99, 34);
    const Bytes other_cmd = command_sector(5, 0x55, 1);
    return {
        {"two agree, one FAILED", {sector(7, 1), sector(7, 1), sector(3, 3)}, {2}, 0, sector(7, 1)},
        {"two disagree, one FAILED: the newest at once",
         {sector(7, 1), sector(8, 2), sector(3, 3)},
         {2},
         100,
         sector(8, 2)},
        {"fresh area: majority at version 0", {sector(0, 1), sector(0, 1), sector(0, 2)}, {}, 0, sector(0, 1)},
        {"timestamp sector: newest from one copy",
         {sector(9, 2, 16), sector(5, 1, 16), sector(5, 1, 16)},
         {},
         0,
         sector(9, 2, 16)},
        {"disk-set change command: newest", {mod_dcrv, other_cmd, other_cmd}, {}, 0, mod_dcrv},
        {"other command: majority", {other_cmd, sector(9, 2, 17), other_cmd}, {}, 0, other_cmd},
        {"all ones is unread, not newest",
         {sector(4, 4, 16), sector(kNone, 1, 16), sector(3, 2, 16)},
         {},
         0,
         sector(4, 4, 16)},
        {"wrong checksum counts as bad",
         {sector(9, 1, 16, false), sector(5, 2, 16), sector(5, 2, 16)},
         {},
         0,
         sector(5, 2, 16)},
        {"majority over five",
         {sector(4, 1), sector(6, 2), sector(4, 1), sector(6, 2), sector(4, 1)},
         {},
         0,
         sector(4, 1)},
    };
}

// ---- the copy set ----

struct Copy {
    vavtest::Disk disk;
    int fd = -1;
    uint64_t base = 0;
};

// Up to five copies in slots 0..k-1 (thread number = slot), each with its own area base; the
// engine runs while the object lives unless stop() was called.
class CopySet {
  public:
    explicit CopySet(int k, bool start_engine = true)
    {
        for (int i = 0; i < kMaxFd; i++) {
            fd_states()[i].mode = kNormal;
            fd_states()[i].released = false;
            fd_states()[i].reads = 0;
            fd_states()[i].writes = 0;
        }
        sleeps().tens = 0;
        sleeps().hundreds = 0;
        sleeps().other = 0;
        rvi::os::set_pread_for_test(seam_pread);
        rvi::os::set_pwrite_for_test(seam_pwrite);
        rvi::cluster::set_vtd3_flush_for_test(seam_flush);
        rvi::cluster::set_vtd3_ticks_for_test(virtual_ticks);
        rvi::cluster::set_sleep_for_test(virtual_sleep);
        memset(static_cast<void*>(&g_vtd_sys), 0, sizeof g_vtd_sys);
        for (int i = 0; i < k; i++) {
            auto c = std::make_unique<Copy>();
            c->disk.create(4099, kDiskLen);
            c->fd = open(c->disk.path().c_str(), O_RDWR);
            c->base = 8192 + 4096ull * i;
            copies.push_back(std::move(c));
        }
        for (int i = 0; i < VTD3_N_THREADS; i++) {
            vtd3_io_obj& o = g_vtd_sys.objs[i];
            o.thr_no = static_cast<uint16_t>(i);
            o.handle = i < k ? copies[i]->fd : -1;
            o.new_handle = -1;
            o.state = i < k ? VTD3_DCRV_OK : VTD3_DCRV_UNUSED;
            o.area_base = i < k ? copies[i]->base : UINT64_MAX;
            snprintf(o.path, sizeof o.path, "copy%d", i);
        }
        g_vtd_sys.n_copy = static_cast<uint16_t>(k);
        g_vtd_sys.timeout_ms = 1000;
        if (start_engine)
            start();
    }
    ~CopySet()
    {
        release_all();
        stop();
        for (int i = 0; i < VTD3_N_THREADS; i++) {
            if (g_vtd_sys.objs[i].handle >= 0)
                close(g_vtd_sys.objs[i].handle);
            if (g_vtd_sys.objs[i].new_handle >= 0)
                close(g_vtd_sys.objs[i].new_handle);
            g_vtd_sys.objs[i].handle = g_vtd_sys.objs[i].new_handle = -1;
        }
        rvi::os::set_pread_for_test(nullptr);
        rvi::os::set_pwrite_for_test(nullptr);
        rvi::cluster::set_vtd3_flush_for_test(nullptr);
        rvi::cluster::set_vtd3_ticks_for_test(nullptr);
        rvi::cluster::set_sleep_for_test(nullptr);
    }
    void start()
    {
        rvi::cluster::vtd3_engine_start();
        started_ = true;
    }
    void stop()
    {
        if (started_)
            rvi::cluster::vtd3_engine_stop();
        started_ = false;
    }
    FdState& st(int i) { return *state_of(copies[i]->fd); }
    void set_mode(int i, Mode m) { st(i).mode = m; }
    void release_all()
    {
        for (auto& c : copies)
            state_of(c->fd)->released = true;
    }
    // Bytes at a position of copy i's voting area, bypassing the seams.
    void put(int i, uint64_t pos, const Bytes& b) const { copies[i]->disk.write(copies[i]->base + pos, b); }
    Bytes get(int i, uint64_t pos, size_t len) const
    {
        return copies[i]->disk.read(copies[i]->base + pos, len);
    }
    uint8_t state(int i)
    {
        os_mutex2_enter(&g_vtd_sys.obj_mutex);
        uint8_t s = g_vtd_sys.objs[i].state;
        os_mutex2_exit(&g_vtd_sys.obj_mutex);
        return s;
    }
    uint16_t pending(int i)
    {
        os_mutex2_enter(&g_vtd_sys.obj_mutex);
        uint16_t n = g_vtd_sys.objs[i].n_pending;
        os_mutex2_exit(&g_vtd_sys.obj_mutex);
        return n;
    }
    // Marks a copy FAILED before the engine starts (its handle stays for the clean-up).
    void fail_slot(int i) { g_vtd_sys.objs[i].state = VTD3_DCRV_FAILED; }

    std::vector<std::unique_ptr<Copy>> copies;

  private:
    bool started_ = false;
};

// Reads the row's sector through a fresh copy set and checks the choice.
inline void run_choice_row(const ChoiceRow& r)
{
    SCOPED_TRACE(r.why);
    int k = static_cast<int>(r.copies.size());
    CopySet cs(k, false);
    for (int i = 0; i < k; i++)
        cs.put(i, 4096, r.copies[i]);
    for (int i : r.failed)
        cs.fail_slot(i);
    cs.start();
    Bytes out(512, 0xEE);
    EXPECT_EQ(vtd3_read_buf_low(4096, out.data(), 512, 0, 0, nullptr), r.expected_rc);
    EXPECT_EQ(out, r.expected);
}

} // namespace piotest

#endif
