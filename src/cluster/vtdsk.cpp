/* The voting disk, first version: opening and closing the one disk, the
 * version in force, the disk and voting-disk headers, the group count, the
 * retried sector I/O and the EP guid. */
#include "cluster/vtdsk.h"

#include "cluster/vav_fmt.h"
#include "cluster/vav_sys.h"
#include "errlog/elog.h"
#include "errlog/halt.h"
#include "os/file.h"
#include "os/file_checksum.h"
#include "os/file_exist.h"
#include "os/thread.h"
#include "util/aq_print.h"
#include "util/ascii.h"
#include "util/ticks.h"
#include "util/str.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>

int32_t g_vtd_handle = OS_FILE_INVALID_HANDLE;
int32_t g_vtd_type = OS_FILE_TYPE_NORMAL;
int32_t g_vtd_ver = 0;
char g_vtd_path[257];
uint16_t g_n_group = VTD_N_GROUP_UNKNOWN;
uint32_t vtd_asm_head_size = VTD_ASM_HEAD_SIZE;
os_mutex2 g_vtd_spin;

using namespace rvi::cluster;

using rvi::util::copy_bounded;

namespace {

/* g_vtd_spin exists from the first open to vtd_sys_close; vtd_close alone
 * keeps it, so a later open must not create it a second time. */
bool g_spin_made = false;

struct alignas(VTD_SECTOR) HdrBuf {
    uint8_t b[VTD_HDR_LEN];
};

uint64_t disk_base()
{
    return g_vtd_ver == VTD_DISK_VER_4100 ? VTD_DISK_BASE_4100 : 0;
}

/* A handle of the distributed file system; ASM handles are negative and may
 * carry the same bit. */
bool is_dfs_handle(int32_t h)
{
    return h > 0 && (h & OS_FILE_DFS_HANDLE_BIT) != 0;
}

/* Pause after failed attempt a (1-based): 1, 2, 4, 8, 16, 32 ms. */
void back_off(int attempt)
{
    cluster_sleep(1u << (attempt - 1));
}

/* One write attempt.  A DFS handle takes 512 bytes per call, and *done keeps
 * how far earlier attempts got, so a retry resumes at the piece that failed
 * instead of rewriting sectors that already reached the disk. */
bool write_attempt(uint64_t pos, const uint8_t* buf, uint32_t len, uint32_t* done)
{
    if (!is_dfs_handle(g_vtd_handle))
        return os_file_write_by_offset(g_vtd_handle, pos, buf, len) == 1;
    while (*done < len) {
        uint32_t piece = len - *done < VTD_SECTOR ? len - *done : VTD_SECTOR;
        if (os_file_write_by_offset(g_vtd_handle, pos + *done, buf + *done, piece) != 1)
            return false;
        *done += piece;
    }
    return true;
}

/* The whole voting-disk header for a group count, written in one request:
 * a header written in two steps (count first, then signature and checksum)
 * is left without either when the process dies between them. */
int32_t write_disk_hdr(uint16_t n_group)
{
    HdrBuf h{};
    memcpy(h.b, VTD_HDR_SIG, VTD_HDR_SIG_LEN);
    put_u32(h.b, VTD_HDR_VER_OFF, VTD_HDR_VERSION);
    put_u16(h.b, VTD_HDR_N_GROUP_OFF, n_group);
    put_u32(h.b, VTD_HDR_CHKSUM_OFF, os_file_calc_checksum_strict(h.b, VTD_HDR_CHKSUM_OFF));
    int32_t rc = vtd_write_buf(vtd_asm_head_size, h.b, VTD_HDR_LEN);
    if (rc != 0)
        elog_try_report_zverr(rc, __FILE__, __LINE__);
    return rc;
}

bool valid_count(uint16_t n)
{
    return n >= 1 && n <= VTD_MAX_GROUPS;
}

/* splitmix64 finaliser: spreads a counter and a clock over 64 bits. */
uint64_t mix64(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

/* 64 random bits from the kernel.  Should it refuse (a kernel without the
 * call), a per-process counter, the clock and the process id still give
 * values that differ between calls and between nodes. */
uint64_t random64()
{
    uint64_t v = 0;
    for (int tries = 0; tries < 8; tries++) {
        ssize_t n = getrandom(&v, sizeof v, 0);
        if (n == static_cast<ssize_t>(sizeof v))
            return v;
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            break;
    }
    static std::atomic<uint64_t> counter{0};
    uint64_t c = counter.fetch_add(1, std::memory_order_relaxed);
    return mix64(static_cast<uint64_t>(zv_get_nsec_tick_count()) ^ (static_cast<uint64_t>(getpid()) << 40) ^
                 mix64(c));
}

} // namespace

extern "C" {

/* ---- locking and sector I/O ---- */

void vtd_enter(void)
{
    os_mutex2_enter(&g_vtd_spin);
}

void vtd_exit(void)
{
    os_mutex2_exit(&g_vtd_spin);
}

int32_t vtd_read_buf(uint64_t pos, void* buf, uint32_t len)
{
    if (g_vtd_handle == OS_FILE_INVALID_HANDLE)
        return VTD_ERR_NOT_OPEN;
    if (buf == nullptr && len > 0)
        return VTD_ERR_ARG;
    pos += disk_base();
    for (int attempt = 1;; attempt++) {
        vtd_enter();
        bool ok = os_file_read_by_offset(g_vtd_handle, pos, buf, len) == 1;
        vtd_exit();
        if (ok)
            return 0;
        if (attempt == VTD_IO_ATTEMPTS)
            zv_sys_halt_low_inner("failed to read voting disk", VTD_ERR_READ_HALT, 0, ELOG_NO_EID);
        back_off(attempt);
    }
}

int32_t vtd_write_buf(uint64_t pos, const void* buf, uint32_t len)
{
    if (g_vtd_handle == OS_FILE_INVALID_HANDLE)
        return VTD_ERR_NOT_OPEN;
    if (buf == nullptr && len > 0)
        return VTD_ERR_ARG;
    pos += disk_base();
    uint32_t done = 0;
    for (int attempt = 1;; attempt++) {
        vtd_enter();
        bool ok = write_attempt(pos, static_cast<const uint8_t*>(buf), len, &done);
        vtd_exit();
        if (ok)
            break;
        if (attempt == VTD_IO_ATTEMPTS)
            zv_sys_halt_low_inner("failed to write voting disk", VTD_ERR_WRITE, 0, ELOG_NO_EID);
        back_off(attempt);
    }
    /* A raw device writes through; anything else holds the sectors in a cache
     * until flushed. */
    if (g_vtd_type != OS_FILE_TYPE_RAW && os_file_flush(g_vtd_handle) != 1)
        return VTD_ERR_WRITE;
    return 0;
}

/* ---- opening and closing ---- */

int32_t vtd_sys_open(const char* path, int32_t check_flag)
{
    if (g_vtd_handle != OS_FILE_INVALID_HANDLE) {
        aq_fprintf_inner(stderr, "VOTE DISK (%s) has been opened!\n", path != nullptr ? path : "");
        return VTD_ERR_OPENED;
    }
    if (path == nullptr || path[0] == '\0' || !os_file_is_exist(path)) {
        aq_fprintf_inner(stderr, "VOTE DISK not exist, please check and try again!\n");
        return VTD_ERR_NOT_EXIST;
    }
    os_file_handle h = os_file_open_real(path, 0, 0, __FILE__, __LINE__);
    if (h == OS_FILE_INVALID_HANDLE) {
        aq_fprintf_inner(stderr, "VOTE DISK (%s) open failed!\n", path);
        return VTD_ERR_OPEN;
    }
    g_vtd_handle = h;
    g_vtd_type = os_file_type_via_id(h);
    if (!g_spin_made) {
        os_mutex2_create(&g_vtd_spin);
        g_spin_made = true;
    }
    copy_bounded(g_vtd_path, path, sizeof g_vtd_path - 1);

    /* The version in force is 0 here unless the host set one since
     * vtd_sys_close: a version detected on an earlier disk never carries over. */
    int32_t rc = vtd_set_disk_version();
    if (rc != 0) {
        elog_try_report_zverr(rc, __FILE__, __LINE__);
        return rc;
    }
    return check_flag == 1 ? vtd_hdr_check_checksum() : 0;
}

int32_t vtd_close(void)
{
    if (g_vtd_handle != OS_FILE_INVALID_HANDLE)
        os_file_close(g_vtd_handle);
    g_vtd_handle = OS_FILE_INVALID_HANDLE;
    g_vtd_path[0] = '\0';
    return 0;
}

int32_t vtd_sys_close(void)
{
    g_n_group = VTD_N_GROUP_UNKNOWN;
    g_vtd_path[0] = '\0';
    /* The base belongs to the disk being closed; the next disk is addressed
     * by its own header, or by what the host sets before opening it. */
    g_vtd_ver = 0;
    if (g_vtd_handle != OS_FILE_INVALID_HANDLE)
        vtd_close();
    if (g_spin_made) {
        os_mutex2_free(&g_vtd_spin);
        g_spin_made = false;
    }
    return 0;
}

/* ---- version and headers ---- */

int32_t vtd_set_disk_version(void)
{
    HdrBuf s{};
    int32_t rc = vtd_read_buf(0, s.b, VTD_SECTOR);
    if (rc != 0) {
        elog_try_report_zverr(rc, __FILE__, __LINE__);
        return rc;
    }
    if (get_u32(s.b, VAV_DISK_HDR_MAGIC_OFF) == VAV_DISK_MAGIC &&
        get_u32(s.b, VAV_DISK_HDR_CHKSUM_OFF) == os_file_calc_checksum_strict(s.b, VAV_DISK_HDR_CHKSUM_OFF) &&
        get_u32(s.b, VAV_DISK_HDR_VER_OFF) == VTD_DISK_VER_4100)
        g_vtd_ver = VTD_DISK_VER_4100;
    return 0;
}

int32_t vtd_set_disk_version_ex(int32_t version)
{
    g_vtd_ver = version;
    return 0;
}

void vtd_asm_head_size_set(uint32_t pos)
{
    vtd_asm_head_size = pos;
}

int32_t vtd_hdr_check_checksum(void)
{
    HdrBuf s{};
    int32_t rc = vtd_read_buf(0, s.b, VTD_SECTOR);
    if (rc != 0) {
        elog_try_report_zverr(rc, __FILE__, __LINE__);
        return rc;
    }
    /* Disks formatted before the checked header existed carry anything here. */
    if (get_u32(s.b, VAV_DISK_HDR_VER_OFF) <= VTD_DISK_VER_OLD_MAX ||
        get_u32(s.b, VAV_DISK_HDR_MAGIC_OFF) != VAV_DISK_MAGIC)
        return 0;
    uint32_t stored = get_u32(s.b, VAV_DISK_HDR_CHKSUM_OFF);
    if (stored != 0 && stored != os_file_calc_checksum_strict(s.b, VAV_DISK_HDR_CHKSUM_OFF)) {
        aq_fprintf_inner(stderr, "Check vote disk checksum failed\n");
        return VTD_ERR_CHECK;
    }
    uint16_t group_id = get_u16(s.b, 0);
    if (group_id != VTD_DISK_GROUP_ID) {
        aq_fprintf_inner(stderr, "Check vote disk group_id:[%d] failed, expected id:[%d].\n", group_id,
                         VTD_DISK_GROUP_ID);
        return VTD_ERR_CHECK;
    }

    HdrBuf h{};
    rc = vtd_read_buf(vtd_asm_head_size, h.b, VTD_HDR_LEN);
    if (rc != 0) {
        elog_try_report_zverr(rc, __FILE__, __LINE__);
        return rc;
    }
    if (get_u16(h.b, VTD_HDR_N_GROUP_OFF) == 0) {
        aq_fprintf_inner(stderr, "Vote disk check n_group:[0] failed, please check and try again.\n");
        return VTD_ERR_CHECK;
    }
    if (get_u32(h.b, VTD_HDR_VER_OFF) != VTD_HDR_VERSION)
        return 0;
    if (utl_ascii_ncasecmp(reinterpret_cast<const char*>(h.b), VTD_HDR_SIG, VTD_HDR_SIG_LEN) != 0) {
        aq_fprintf_inner(stderr, "Vote disk check sig failed, please check and try again.\n");
        return VTD_ERR_CHECK;
    }
    if (get_u32(h.b, VTD_HDR_CHKSUM_OFF) != os_file_calc_checksum_strict(h.b, VTD_HDR_CHKSUM_OFF)) {
        aq_fprintf_inner(stderr, "Vote disk check checksum failed, please check and try again.\n");
        return VTD_ERR_CHECK;
    }
    return 0;
}

/* Seals the header over the cached group count.  A count that was never read
 * or set (0xFFFF), or one the setter would refuse, is not sealed: a valid
 * checksum over it would make a broken header pass every check. */
int32_t vtd_hdr_set_checksum(void)
{
    if (!valid_count(g_n_group))
        return VTD_ERR_N_GROUP;
    return write_disk_hdr(g_n_group);
}

int32_t vtd_n_group_get(uint16_t* out)
{
    if (out == nullptr)
        return 0;
    if (g_n_group != VTD_N_GROUP_UNKNOWN) {
        *out = g_n_group;
        return 0;
    }
    HdrBuf h{};
    int32_t rc = vtd_read_buf(vtd_asm_head_size, h.b, VTD_HDR_LEN);
    if (rc != 0) {
        elog_try_report_zverr(rc, __FILE__, __LINE__);
        return rc;
    }
    g_n_group = get_u16(h.b, VTD_HDR_N_GROUP_OFF);
    *out = g_n_group;
    return 0;
}

int32_t vtd_n_group_set(uint16_t count)
{
    if (!valid_count(count))
        return VTD_ERR_N_GROUP;
    int32_t rc = write_disk_hdr(count);
    if (rc == 0)
        g_n_group = count;
    return rc;
}

/* ---- guid ---- */

/* The guid tells one start of an EP from the next, on any node.  It comes
 * from the kernel's random source: a value derived from the tick count and a
 * shared pseudo-random generator repeats across nodes started together and
 * races between threads. */
int32_t vtd_guid_ts_gen(uint64_t old_value, uint64_t* out)
{
    if (out == nullptr)
        return VTD_ERR_ARG;
    uint64_t v;
    do {
        v = random64();
    } while (v == old_value || v == 0);
    *out = v;
    return 0;
}

} // extern "C"
