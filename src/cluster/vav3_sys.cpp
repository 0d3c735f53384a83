/* The cluster registry over one version-1 disk or a DCRV copy set: life
 * cycle, reading and writing the copies, and the copy table. */
#include "cluster/vav3_sys.h"

#include "cluster/vav3_io.h"
#include "cluster/vav_sys.h"
#include "cluster/vav_walk.h"
#include "cluster/vtd3_blk.h"
#include "cluster/vtd3_sys.h"
#include "comm/zoneid.h"
#include "errlog/elog.h"
#include "errlog/halt.h"
#include "os/atomic.h"
#include "os/dir.h"
#include "os/file.h"
#include "os/file_checksum.h"
#include "os/os_mem.h"
#include "util/aq_print.h"
#include "util/str.h"
#include "util/ticks.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// Keeps one registry image in memory and reads and writes it over up to five copies, so that
// losing a minority of the disks does not stop the work. vav3_sys_init opens the copies, loads the
// image from one elected member and sets the disk version, which decides whether calls use the
// copy set or the version-1 code. Reads of blocks with a counter settle on the value more than
// half the copies hold, and writes must reach more than half. Both go through the voting disk's
// engine while it runs, otherwise through the handles in g.copies, which are closed on failure and
// reopened by path.
vav3_sys global_vav3_sys;

using namespace rvi::cluster;

using rvi::util::copy_bounded;

namespace {

constexpr uint32_t kOpenData = 4;
constexpr uint32_t kGrpTsOff = 176;
constexpr uint32_t kEpTsOff = 774;

vav3_sys& g = global_vav3_sys;

// Clock of the re-read timeout in vav3_load_from_disk; vav3_dcrv_disk_auto_open takes its time
// from vtd3_now().
uint32_t (*g_ticks)(void) = zv_get_tick_count;

using rvi::cluster::vav_set_msg;

void close_slots()
{
    for (vav3_copy& c : g.copies) {
        if (c.handle != OS_FILE_INVALID_HANDLE)
            os_file_close(c.handle);
        c.handle = OS_FILE_INVALID_HANDLE;
    }
}

/* Undoes a failed initialisation from the creation of the lock on. */
int32_t init_fail(void* env, int32_t code)
{
    os_mutex2_free(&g.mutex);
    rt_memobj_destroy(env, g.memobj);
    g.memobj = nullptr;
    g.raw_buf = g.image = nullptr;
    close_slots();
    // Version 0 makes vav3_loaded_v3() false again, so lookups after a failed start do not reach
    // for the freed image.
    g.disk_version = 0;
    g.inited = 0;
    return code;
}

/* A block is sound when its stored checksum is 0 or that of the bytes before it. */
bool block_sound(const uint8_t* blk, uint32_t kind)
{
    // The checksum covers the bytes before its own field, so blk must reach at least to the end of
    // that field.
    uint32_t at = kind == VAV3_LOAD_EP ? VAV_EP_CHKSUM_OFF : VAV_BLOCK_CHKSUM_OFF;
    uint32_t stored = get_u32(blk, at);
    return stored == 0 || stored == os_file_calc_checksum_strict(blk, at);
}

// A group write stores a counter above the largest it found, so comparing this one number tells
// which copies hold the same write.
uint64_t counter_of(const uint8_t* blk, uint32_t kind)
{
    return get_u64(blk, kind == VAV3_LOAD_EP ? kEpTsOff : kGrpTsOff);
}

bool write_slot(vav3_copy& c, uint32_t area_off, uint32_t len)
{
    // A copy lost earlier gets another chance at each write; the reopen checks its copy set before
    // the handle is used.
    if (c.handle == OS_FILE_INVALID_HANDLE)
        c.handle = vav3_sys_reopen_disk(c.path);
    if (c.handle == OS_FILE_INVALID_HANDLE)
        return false;
    if (os_file_write_by_offset(c.handle, static_cast<uint64_t>(c.area_start) + area_off, g.image + area_off,
                                len) == 1)
        return true;
    const char* fmt = "vav_flush_to_disk handle %p, flush offset %d, length %d fail.\n";
    void* hp = reinterpret_cast<void*>(static_cast<intptr_t>(c.handle));
    aq_fprintf_inner(stderr, fmt, hp, static_cast<int>(area_off),
                     static_cast<int>(static_cast<uint16_t>(len)));
    elog_report_ex(ELOG_WARNING, fmt, hp, static_cast<int>(area_off),
                   static_cast<int>(static_cast<uint16_t>(len)));
    // Closing here sends the next direct access through vav3_sys_reopen_disk, which checks again
    // that the disk still belongs to the set.
    os_file_close(c.handle);
    c.handle = OS_FILE_INVALID_HANDLE;
    return false;
}

} // namespace

namespace rvi::cluster {

void set_vav3_ticks_for_test(uint32_t (*ticks)(void))
{
    g_ticks = ticks != nullptr ? ticks : zv_get_tick_count;
}

// False for 0 (nothing loaded) and up to 12288, true for 12289.
bool vav3_loaded_v3()
{
    return g.disk_version > VAV3_V1_MAX_VERSION;
}

uint32_t vav3_read_copies(uint32_t area_off, uint32_t len, uint8_t** bufs5, bool* ok5)
{
    for (uint32_t k = 0; k < VAV3_MAX_COPIES; k++)
        ok5[k] = false;
    uint32_t n_read = 0;
    if (vtd_sys_inited() != 0) {
        int32_t succ[VAV3_MAX_COPIES] = {};
        uint16_t n = 0;
        // The engine takes one position for all copies, that of slot 0.
        int32_t got = vtd3_pll_read_exec_ex(static_cast<uint64_t>(g.copies[0].area_start) + area_off, bufs5,
                                            len, succ, &n);
        for (uint32_t k = 0; k < VAV3_MAX_COPIES; k++)
            ok5[k] = succ[k] != 0;
        n_read = got > 0 ? static_cast<uint32_t>(got) : 0;
    } else {
        for (uint16_t k = 0; k < g.n_copy && k < VAV3_MAX_COPIES; k++) {
            vav3_copy& c = g.copies[k];
            // Buffer k goes with slot k, not copy number k. A copy that cannot be opened or read
            // only loses its vote; the majority test below decides whether that matters.
            if (c.handle == OS_FILE_INVALID_HANDLE)
                c.handle = vav3_sys_reopen_disk(c.path);
            if (c.handle == OS_FILE_INVALID_HANDLE)
                continue;
            uint64_t pos = static_cast<uint64_t>(c.area_start) + area_off;
            if (os_file_read_by_offset(c.handle, pos, bufs5[k], len) != 1) {
                elog_report_ex(ELOG_WARNING, "vav_load_from_disk handle %p, offset %d, length %d fail.\n",
                               reinterpret_cast<void*>(static_cast<intptr_t>(c.handle)),
                               static_cast<int>(pos), static_cast<int>(len));
                os_file_close(c.handle);
                c.handle = OS_FILE_INVALID_HANDLE;
                continue;
            }
            ok5[k] = true;
            n_read++;
        }
    }
    // With 3 copies, 1 read gives 2 <= 3 and halts, 2 give 4 > 3 and pass; with 2 copies both are
    // needed.
    if (g.n_copy == 0 || 2 * n_read <= g.n_copy) {
        if (g.n_copy == 0 || g.cmd_mode == 0 || n_read == 0)
            zv_sys_halt("vav_load_from_disk fail.\n", -1);
    }
    return n_read;
}

} // namespace rvi::cluster

extern "C" {

/* ---- life cycle ---- */

int32_t vav3_sys_init(void* env, const char* path, uint16_t type, uint16_t own_no, char* msg,
                      uint32_t* msg_len)
{
    if (msg != nullptr)
        msg[0] = '\0';
    if (msg_len != nullptr)
        *msg_len = 0;
    // A second call succeeds without looking at path; another registry can be loaded only after
    // vav3_sys_destroy.
    if (g.inited != 0)
        return 0;
    if (path == nullptr || path[0] == '\0') {
        vav_set_msg(msg, msg_len, "vav file path is empty\n");
        return VAV_ERR_PATH_EMPTY;
    }
    // Anything but a directory goes to the version-1 code, where type and own_no play no part.
    if (os_path_is_dir(path) != 1) {
        uint32_t version = 0;
        int32_t rc = vav_sys_init(env, path, &version, msg, msg_len);
        if (rc == 0) {
            g.disk_version = version;
            g.inited = 1;
        }
        return rc;
    }
    // Gives vav3_dll_load_disks the zero n_copy it requires. It also leaves 0 in the handles,
    // which does not mean "none", so the loop below must set them before close_slots() can run.
    memset(static_cast<void*>(&g), 0, sizeof g);
    os_file_handle handles[VAV3_MAX_COPIES];
    char paths[VAV3_MAX_COPIES][VAV3_PATH_SLOT];
    for (uint32_t k = 0; k < VAV3_MAX_COPIES; k++) {
        handles[k] = OS_FILE_INVALID_HANDLE;
        g.copies[k].handle = OS_FILE_INVALID_HANDLE;
        g.copies[k].area_start = -1;
    }
    uint16_t opened = 0;
    int32_t rc = vav3_dll_load_disks(path, handles, paths, &opened, &g.n_copy, &g.seq);
    // Neither lock nor memory exists yet, so this failure does not go through init_fail.
    if (rc != 0) {
        vav_set_msg(msg, msg_len, "vav get disk from load dir failed\n");
        return rc;
    }
    // The slots own the handles; list only borrows them, without gaps, for the check. Closing the
    // slots is therefore enough on failure.
    os_file_handle list[VAV3_MAX_COPIES];
    uint16_t n_list = 0;
    for (uint16_t k = 0; k < VAV3_MAX_COPIES; k++) {
        memcpy(g.copies[k].path, paths[k], VAV3_PATH_SLOT);
        g.copies[k].handle = handles[k];
        if (k < g.n_copy && handles[k] != OS_FILE_INVALID_HANDLE)
            list[n_list++] = handles[k];
    }
    os_mutex2_create(&g.mutex);
    os_mutex2_set_level(&g.mutex, VAV_MUTEX_LEVEL);
    g.memobj = rt_memobj_heap_create_fast_ex(env, nullptr, 1024, nullptr, 0, __FILE__, __LINE__);
    if (g.memobj != nullptr)
        g.raw_buf =
            static_cast<uint8_t*>(g.memobj->alloc(env, g.memobj->target, VAV3_RAW_LEN, __FILE__, __LINE__));
    if (g.raw_buf == nullptr) {
        vav_set_msg(msg, msg_len, "Server is out of memory\n");
        return init_fail(env, VAV_ERR_OUT_OF_MEMORY);
    }
    uintptr_t addr = reinterpret_cast<uintptr_t>(g.raw_buf);
    // Moves up to the next boundary; the outer remainder turns a full step into 0 when raw_buf is
    // already aligned. image points into raw_buf and is not freed by itself.
    g.image = g.raw_buf + (VAV3_IMAGE_ALIGN - addr % VAV3_IMAGE_ALIGN) % VAV3_IMAGE_ALIGN;
    int64_t starts[VAV3_MAX_COPIES];
    uint32_t version = 0;
    uint16_t src = 0;
    rc = vav3_dcrv_check_and_get(n_list, list, starts, nullptr, nullptr, &version, &g.au_size, 1, &src);
    // The answer 100 for a single version-1 disk is not negative and passes here; the version test
    // below refuses it.
    if (rc < 0) {
        vav_set_msg(msg, msg_len, "VAV disk check failed, please check and try again.");
        return init_fail(env, rc);
    }
    // One start serves all copies, and the engine path of vav3_read_copies relies on that too.
    for (uint16_t k = 0; k < g.n_copy && k < VAV3_MAX_COPIES; k++)
        g.copies[k].area_start = starts[0];
    if (version <= VAV3_V1_MAX_VERSION) {
        vav_set_msg(msg, msg_len, "VAV path must be a valid dir for ASM %x.", version);
        return init_fail(env, VAV_ERR_VAV_VERSION);
    }
    // src counts within list, not within the slots.
    if (os_file_read_by_offset(list[src], static_cast<uint64_t>(starts[0]), g.image, VAV_AREA_LEN) != 1) {
        vav_set_msg(msg, msg_len, "CRS load VAV %s metadata fail.", g.copies[0].path);
        return init_fail(env, VAV_ERR_READ);
    }
    // Must be set before the header lookup, which would otherwise go to the version-1 code instead
    // of the image just read.
    g.disk_version = version;
    g.cmd_mode = 0;
    g.timeout_ms = VAV3_READ_TIMEOUT_MS;
    vav_hdr_info info;
    rc = vav_check_hdr(vav3_dll_get_hdr_info(&info), &info, msg, msg_len);
    if (rc != 0)
        return init_fail(env, rc);
    // Needed before the group search below, whose reader takes its group count from here.
    g.n_group = info.n_group;
    if (type != 0) {
        uint16_t grp = VAV3_NO_COPY;
        rc = vav3_dll_get_group_seq_by_type(type, nullptr, nullptr, nullptr, &grp);
        if (rc != 0) {
            vav_set_msg(msg, msg_len, "VAV get group seq from type %d fail.", type);
            return init_fail(env, rc);
        }
        g.own_grp = grp;
        g.own_no = own_no;
        // The group's disk error count is taken as seconds: 20 becomes 20000 ms. With 0, an
        // undecided read halts after its first pass unless command mode is on.
        g.timeout_ms = vav3_dll_get_disk_err_cnt(grp) * 1000u;
    }
    // Set last, so that a start that failed on the way can be tried again.
    g.inited = 1;
    return 0;
}

// Frees the lock and the image, so no other thread may still be in a lookup. A second call returns
// at once.
void vav3_sys_destroy(void* env)
{
    if (g.inited == 0)
        return;
    if (!vav3_loaded_v3()) {
        vav_sys_destroy(env);
        g.inited = 0;
        g.disk_version = 0;
        return;
    }
    for (uint16_t k = 0; k < g.n_copy && k < VAV3_MAX_COPIES; k++) {
        if (g.copies[k].handle != OS_FILE_INVALID_HANDLE)
            os_file_close(g.copies[k].handle);
        g.copies[k].handle = OS_FILE_INVALID_HANDLE;
    }
    rt_memobj_destroy(env, g.memobj);
    g.memobj = nullptr;
    g.raw_buf = g.image = nullptr;
    os_mutex2_free(&g.mutex);
    g.inited = 0;
    g.disk_version = 0;
    comm_global_zid_adapt_free(env);
}

// Guards the image and the copy table. vav3_load_from_disk and vav3_flush_to_disk do not take the
// lock themselves; the lookups hold it around them.
void vav3_sys_enter(void)
{
    os_mutex2_enter(&g.mutex);
}

void vav3_sys_exit(void)
{
    os_mutex2_exit(&g.mutex);
}

uint32_t vav3_sys_get_ver(void)
{
    return g.disk_version != 0 ? g.disk_version : VAV_DISK_VER_4100;
}

// Non-zero lets a read go on with a single copy and ends re-reading after the first pass. Loading
// a copy set resets it to 0, so it has to be set after vav3_sys_init.
void vav3_sys_set_cmd_flag(uint32_t flag)
{
    g.cmd_mode = flag;
}

int64_t vav3_sys_get_vav_offset(void)
{
    // Tested first, because version 0 alone would pass for a version-1 disk and give its fixed
    // offset.
    if (g.inited == 0)
        return -1;
    if (!vav3_loaded_v3())
        return VAV_AREA_DISK_OFF;
    return g.copies[0].area_start;
}

// Copies under the lock, so that a removal shifting the slots is not seen half done. With paths5
// null only the count is returned.
int32_t vav3_dll_get_disk_path(uint16_t* n, char (*paths5)[VAV3_PATH_SLOT])
{
    vav3_sys_enter();
    uint16_t count = g.n_copy < VAV3_MAX_COPIES ? g.n_copy : static_cast<uint16_t>(VAV3_MAX_COPIES);
    for (uint16_t k = 0; k < count && paths5 != nullptr; k++) {
        copy_bounded(paths5[k], g.copies[k].path, VAV3_PATH_MAX);
    }
    if (n != nullptr)
        *n = count;
    vav3_sys_exit();
    return 0;
}

// Returns a handle, then owned by the caller, only for a disk that checks out as version 3 (0, not
// 100) with a sequence equal to g.seq. A disk that fails this is closed again here.
os_file_handle vav3_sys_reopen_disk(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return OS_FILE_INVALID_HANDLE;
    os_file_handle h = os_file_open_real(path, kOpenData, 0, __FILE__, __LINE__);
    if (h == OS_FILE_INVALID_HANDLE)
        return h;
    int64_t start = -1;
    uint32_t seq = 0;
    if (vav3_dcrv_check_and_get(1, &h, &start, nullptr, &seq, nullptr, nullptr, 1, nullptr) == 0 &&
        seq == g.seq)
        return h;
    os_file_close(h);
    return OS_FILE_INVALID_HANDLE;
}

// Changes the table in memory and writes no disk. Removal works under the lock throughout; adding
// opens and checks the disk before taking it, so the tests for room and sequence come afterwards,
// under the lock.
int32_t vav3_sys_mod_disk(int32_t remove, const char* path, uint16_t* n_old, uint16_t* n_new)
{
    if (path == nullptr)
        return VAV3_ERR_NOT_IN_SET;
    if (remove != 0) {
        vav3_sys_enter();
        uint16_t n = g.n_copy < VAV3_MAX_COPIES ? g.n_copy : static_cast<uint16_t>(VAV3_MAX_COPIES);
        uint16_t i = 0;
        while (i < n && vav3_path_cmp(g.copies[i].path, path) == 0)
            i++;
        if (i == n) {
            vav3_sys_exit();
            return VAV3_ERR_NOT_IN_SET;
        }
        if (g.copies[i].handle != OS_FILE_INVALID_HANDLE)
            os_file_close(g.copies[i].handle);
        // Slots must have no gaps, since the loops run up to n_copy. With 3 copies and i = 0,
        // slots 1 and 2 move to 0 and 1, handles included; slot 2 is then blanked so that no
        // handle has two owners.
        for (uint16_t k = i; k + 1 < n; k++)
            g.copies[k] = g.copies[k + 1];
        g.copies[n - 1].handle = OS_FILE_INVALID_HANDLE;
        g.copies[n - 1].copy_no = VAV3_NO_COPY;
        g.copies[n - 1].path[0] = '\0';
        g.n_copy = static_cast<uint16_t>(n - 1);
        /* The removed disk still says the old sequence and is refused from now on. */
        g.seq++;
        if (n_old != nullptr)
            *n_old = n;
        if (n_new != nullptr)
            *n_new = g.n_copy;
        vav3_sys_exit();
        return 0;
    }
    if (strlen(path) > VAV3_PATH_MAX)
        return VTD3_ERR_PATH_LONG;
    if (vtd3_dcrv_is_exist(path) == 1) {
        elog_report_ex(ELOG_WARNING, "vav3_sys_mod_disk disk[%s] already exist.\n", path);
        return VAV3_ERR_TOO_MANY;
    }
    os_file_handle h = os_file_open_real(path, kOpenData, 0, __FILE__, __LINE__);
    if (h == OS_FILE_INVALID_HANDLE)
        return VAV_ERR_FILE_OPEN;
    int64_t start = -1;
    uint16_t copy = VAV3_NO_COPY;
    uint32_t seq = 0, version = 0;
    int32_t rc = vav3_dcrv_check_and_get(1, &h, &start, &copy, &seq, &version, nullptr, 1, nullptr);
    // A failed check counts as version 0, so while a registry is loaded its own code gives way to
    // VAV_ERR_DISK_VERSION below. A version-1 disk keeps its version for the comparison.
    if (rc != 0 && rc != VAV_RC_OLD_DISK)
        version = 0;
    if (version != g.disk_version) {
        elog_report_ex(ELOG_WARNING, "vav3_sys_mod_disk, path:%s version:%d mismatch sys version:%d", path,
                       static_cast<int>(version), static_cast<int>(g.disk_version));
        rc = VAV_ERR_DISK_VERSION;
    }
    if (rc == 0) {
        vav3_sys_enter();
        uint16_t n = g.n_copy;
        // An equal or newer sequence is accepted and becomes that of the set; an older one gets
        // the same code as a full table.
        if (n < VAV3_MAX_COPIES && seq >= g.seq) {
            vav3_copy& c = g.copies[n];
            size_t len = strlen(path);
            memcpy(c.path, path, len + 1);
            c.area_start = start;
            c.handle = h;
            c.copy_no = copy;
            g.n_copy = static_cast<uint16_t>(n + 1);
            g.seq = seq;
            if (n_old != nullptr)
                *n_old = n;
            if (n_new != nullptr)
                *n_new = g.n_copy;
        } else {
            rc = VAV3_ERR_TOO_MANY;
        }
        vav3_sys_exit();
    }
    // After a success the slot owns the handle.
    if (rc != 0)
        os_file_close(h);
    return rc;
}

// Goes by copy number because removals shift the slots. The entry stays in the table, so a later
// direct read or write reopens it by path. An unknown number changes nothing and still gives 0.
int32_t vav3_sys_close_handle(uint16_t copy_no)
{
    vav3_sys_enter();
    for (uint16_t k = 0; k < g.n_copy && k < VAV3_MAX_COPIES; k++) {
        vav3_copy& c = g.copies[k];
        if (c.copy_no != copy_no)
            continue;
        if (c.handle != OS_FILE_INVALID_HANDLE) {
            os_file_close(c.handle);
            aq_fprintf_inner(stdout, "+++vav_sys_close_handle:%d\n", c.handle);
        }
        c.handle = OS_FILE_INVALID_HANDLE;
        break;
    }
    vav3_sys_exit();
    return 0;
}

// Brings failed voting-disk copies back in three steps: note them under obj_mutex, open and check
// their disks without it, since that can take long, then install the handles under it again. The
// local arrays go by thr_no, the objects by i. Returns how many were installed, their paths packed
// to the front of paths, which needs five slots.
int32_t vav3_dcrv_disk_auto_open(char (*paths)[VAV3_PATH_SLOT])
{
    vtd3_sys* v = vtd3_sys_get();
    uint32_t now = vtd3_now();
    uint32_t limit = v->timeout_ms + VAV3_READ_TIMEOUT_MS;
    bool timed_out[VAV3_MAX_COPIES] = {};
    for (uint32_t k = 0; k < VAV3_MAX_COPIES; k++) {
        uint32_t t = static_cast<uint32_t>(os_interlock_read(&v->busy_tick[k]));
        uint32_t busy = now - t;
        // The unsigned difference survives a wrap of the clock. A tick 5 later than now gives
        // 0xFFFFFFFB, which the upper bound drops instead of taking it for a huge delay.
        if (t != 0 && busy <= 0x7FFFFFFEu && busy >= limit) {
            elog_report_ex(ELOG_WARNING, "vav3_dcrv_disk_auto_open nth:%d timeout, %u - %u >= %u.",
                           static_cast<int>(k), now, t, limit);
            timed_out[k] = true;
        }
    }
    char cand[VAV3_MAX_COPIES][VAV3_PATH_SLOT];
    bool wanted[VAV3_MAX_COPIES] = {};
    os_mutex2_enter(&v->obj_mutex);
    for (uint16_t i = 0; i < v->n_copy && i < VAV3_MAX_COPIES; i++) {
        vtd3_io_obj& o = v->objs[i];
        uint16_t k = o.thr_no;
        if (k >= VAV3_MAX_COPIES)
            continue;
        // A copy marked failed here is not reopened in this pass, because the retry below also
        // demands that it has not timed out.
        if (o.n_pending != 0 && o.state == VTD3_DCRV_OK && timed_out[k]) {
            elog_report_ex(ELOG_WARNING,
                           "vav3_dcrv_disk_auto_open set dcrv[%d]'s state to error, disk path: %s", k,
                           o.path);
            o.state = VTD3_DCRV_FAILED;
        }
        v->reopen_pass[k]++;
        if (o.new_handle == OS_FILE_INVALID_HANDLE && o.state == VTD3_DCRV_FAILED && !timed_out[k]) {
            elog_report_ex(ELOG_WARNING,
                           "vav3_dcrv_disk_auto_open nth_copy:%d, state:%d, hdl_wait:0x%x, ts_cnt:%d", i,
                           o.state, static_cast<unsigned>(o.new_handle), static_cast<int>(v->reopen_pass[k]));
            memcpy(cand[k], o.path, VAV3_PATH_SLOT);
            wanted[k] = true;
        }
    }
    os_mutex2_exit(&v->obj_mutex);

    os_file_handle opened[VAV3_MAX_COPIES];
    uint32_t seqs[VAV3_MAX_COPIES] = {};
    for (uint32_t k = 0; k < VAV3_MAX_COPIES; k++) {
        opened[k] = OS_FILE_INVALID_HANDLE;
        if (!wanted[k])
            continue;
        os_file_handle h = os_file_open_real(cand[k], kOpenData, 0, __FILE__, __LINE__);
        if (h == OS_FILE_INVALID_HANDLE)
            continue;
        uint64_t base = 0;
        int64_t start = -1;
        // Both the voting area and the registry area must pass; otherwise the object stays failed
        // and a later call can try it again.
        if (vtdsk3_dcrv_check_and_get(1, &h, &base, nullptr, nullptr, nullptr, nullptr) != 0) {
            os_file_close(h);
            elog_report_ex(ELOG_WARNING, "vav3_dcrv_disk_auto_open open dcrv disk[%s] check vtd failed",
                           cand[k]);
            continue;
        }
        if (vav3_dcrv_check_and_get(1, &h, &start, nullptr, &seqs[k], nullptr, nullptr, 0, nullptr) != 0) {
            os_file_close(h);
            elog_report_ex(ELOG_WARNING, "vav3_dcrv_disk_auto_open open dcrv disk[%s] check vav failed",
                           cand[k]);
            continue;
        }
        elog_report_ex(ELOG_WARNING, "vav3_dcrv_disk_auto_open open dcrv disk[%s] success", cand[k]);
        opened[k] = h;
    }

    int32_t count = 0;
    os_mutex2_enter(&v->obj_mutex);
    for (uint16_t k = 0; k < VAV3_MAX_COPIES; k++) {
        // A disk with another sequence than the voting disk's is not installed; the last loop
        // closes it.
        if (opened[k] == OS_FILE_INVALID_HANDLE || seqs[k] != v->seq)
            continue;
        for (uint16_t i = 0; i < v->n_copy && i < VAV3_MAX_COPIES; i++) {
            vtd3_io_obj& o = v->objs[i];
            // The object may have changed while the mutex was free, so path, thread, state and
            // waiting handle are tested again.
            if (strcmp(o.path, cand[k]) != 0 || o.thr_no != k || o.new_handle != OS_FILE_INVALID_HANDLE ||
                o.state != VTD3_DCRV_FAILED)
                continue;
            // Without an old handle the new one goes in at once. Otherwise it has to wait, and the
            // state stays failed here.
            if (o.handle == OS_FILE_INVALID_HANDLE) {
                o.state = VTD3_DCRV_OK;
                o.handle = opened[k];
            } else {
                o.new_handle = opened[k]; /* installed by the copy's I/O thread */
            }
            // The object owns the handle now; this keeps the last loop from closing it.
            opened[k] = OS_FILE_INVALID_HANDLE;
            if (paths != nullptr)
                memcpy(paths[count], cand[k], VAV3_PATH_SLOT);
            count++;
            break;
        }
    }
    os_mutex2_exit(&v->obj_mutex);
    for (os_file_handle h : opened)
        if (h != OS_FILE_INVALID_HANDLE)
            os_file_close(h);
    return count;
}

/* ---- reading and writing copies ---- */

int32_t vav3_load_from_disk_low(uint8_t* dest, uint32_t area_off, uint32_t len, uint32_t kind,
                                uint8_t** bufs5)
{
    // The result is 1 when dest holds a settled value and 0 when the caller should read again.
    bool ok[VAV3_MAX_COPIES];
    vav3_read_copies(area_off, len, bufs5, ok);
    int first = -1;
    for (int k = 0; k < VAV3_MAX_COPIES && first < 0; k++)
        if (ok[k])
            first = k;
    if (first < 0)
        return 0; /* command mode with nothing read: the destination is left as it was */
    // Plain data has no counter to vote with, so the first copy read is taken.
    if (kind == VAV3_LOAD_PLAIN) {
        memcpy(dest, bufs5[first], len);
        return 1;
    }
    /* A value held by more than half the copies wins; of its holders the first
     * sound one is taken, so that a copy torn by a writer that died does not
     * hide the sound ones.  Holders that are all torn still answer, and the
     * caller's checksum test refuses the block. */
    for (int k = 0; k < VAV3_MAX_COPIES; k++) {
        if (!ok[k])
            continue;
        uint64_t v = counter_of(bufs5[k], kind);
        uint32_t same = 0;
        int sound = -1;
        for (int j = 0; j < VAV3_MAX_COPIES; j++) {
            if (!ok[j] || counter_of(bufs5[j], kind) != v)
                continue;
            same++;
            if (sound < 0 && block_sound(bufs5[j], kind))
                sound = j;
        }
        // Counted against n_copy, not the copies read: of 3 copies with counters 7, 7 and 8 the 7
        // wins (4 > 3), but 7 and 8 with the third unread settle nothing.
        if (2 * same > g.n_copy) {
            memcpy(dest, bufs5[sound >= 0 ? sound : k], len);
            return 1;
        }
    }
    // Without a majority dest still gets the highest counter, 9 out of 7, 8 and 9, which is what
    // command mode goes on with. On a tie the lower slot stays.
    int newest = first;
    for (int k = first + 1; k < VAV3_MAX_COPIES; k++)
        if (ok[k] && counter_of(bufs5[k], kind) > counter_of(bufs5[newest], kind))
            newest = k;
    memcpy(dest, bufs5[newest], len);
    return 0;
}

int32_t vav3_load_from_disk(uint8_t* dest, uint32_t area_off, uint32_t len, uint32_t kind)
{
    if (dest == nullptr || len == 0 || len > VAV3_LOAD_MAX_LEN)
        zv_sys_halt("vav_load_from_disk fail.\n", -1);
    /* One sector-aligned buffer a copy, as long as this read needs (a block or a record,
     * not the largest read allowed). */
    uint32_t stride = (len + VAV_SECTOR_SIZE - 1) / VAV_SECTOR_SIZE * VAV_SECTOR_SIZE;
    // The extra sector leaves room to move the start up to a boundary. Were a sector 512 bytes, a
    // length of 700 would take 1024 a copy.
    void* raw = os_malloc(VAV3_MAX_COPIES * static_cast<uint64_t>(stride) + VAV_SECTOR_SIZE);
    if (raw == nullptr)
        zv_sys_halt("vav_load_from_disk fail.\n", -1);
    uintptr_t addr = reinterpret_cast<uintptr_t>(raw);
    uint8_t* base = static_cast<uint8_t*>(raw) + (VAV_SECTOR_SIZE - addr % VAV_SECTOR_SIZE) % VAV_SECTOR_SIZE;
    uint8_t* bufs[VAV3_MAX_COPIES];
    for (uint32_t k = 0; k < VAV3_MAX_COPIES; k++)
        bufs[k] = base + k * stride;
    uint32_t start = g_ticks();
    int32_t rc = 0;
    for (;;) {
        rc = vav3_load_from_disk_low(dest, area_off, len, kind, bufs);
        if (rc != 0 || g.cmd_mode != 0)
            break;
        // Holds across a wrap: start 0xFFFFFFF0 and now 0x10 give 32. As the test follows the
        // read, even a timeout of 0 allows one pass.
        if (g_ticks() - start >= g.timeout_ms) {
            os_free(raw);
            zv_sys_halt("vav_load_from_disk timeout.", 0);
        }
        /* Copies disagree while another node is writing them: give it time. */
        cluster_sleep(VAV3_REREAD_PAUSE_MS);
    }
    os_free(raw);
    return rc;
}

void vav3_flush_to_disk(uint32_t area_off, uint32_t len)
{
    // Subtracting avoids area_off + len, which could wrap and look small. A range outside the area
    // writes nothing and ends in the halt.
    bool in_area = g.image != nullptr && area_off <= VAV_AREA_LEN && len <= VAV_AREA_LEN - area_off;
    if (in_area && vtd_sys_inited() != 0) {
        // The engine's answer is final; a failure is not tried again through the handles in
        // g.copies.
        if (vtd3_pll_write_exec(VTD3_IO_WRITE_LOW, static_cast<uint64_t>(g.copies[0].area_start) + area_off,
                                g.image + area_off, len) == 1)
            return;
        zv_sys_halt("flush vav file fail.\n", -1);
    }
    uint32_t written = 0;
    for (uint16_t k = 0; in_area && k < g.n_copy && k < VAV3_MAX_COPIES; k++)
        if (write_slot(g.copies[k], area_off, len))
            written++;
    // More than half must be written, so that any later majority of the same copies includes one
    // with this write: 2 of 3 pass, 1 of 2 halts. Command mode does not relax this.
    if (2 * written > g.n_copy)
        return;
    zv_sys_halt("flush vav file fail.\n", -1);
}

} // extern "C"
