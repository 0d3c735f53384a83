/* Opening, closing and changing the copy set of the version-3 voting disk. */
#include "cluster/vtd3_sys.h"

#include "cluster/vav3_dcrv.h"
#include "cluster/vav_fmt.h"
#include "cluster/vtd3_blk.h"
#include "cluster/vtdsk.h"
#include "errlog/elog.h"
#include "os/atomic.h"
#include "os/dir.h"
#include "os/file.h"
#include "util/aq_print.h"
#include "util/ticks.h"

#include <stdio.h>
#include <string.h>

using namespace rvi::cluster;

namespace {

// Finds the newest copy set in a directory, opens it into the shared g_vtd_sys, and later adds,
// removes or closes copies. During the scan, probe passes paths to vtd3_sys_load_disk, which uses
// the copy number as slot index; vtd3_sys_load_disks then packs the slots and demands a majority.
// vtd3_sys_open locates the voting area and starts the engine last, since it works on these slots.
// From then on slots 0 to n_copy - 1 are the active copies, thr_no still holds the copy number,
// and the functions here touch the table under obj_mutex.
constexpr uint16_t kMaxCopyNo = 4;
constexpr uint16_t kNGroupUnknown = 0xFFFF;
constexpr uint64_t kRebase = 9999;

void release_all()
{
    // Covers the whole array rather than n_copy slots, because during a scan the open copies may
    // have gaps between them.
    for (vtd3_io_obj& o : g_vtd_sys.objs)
        vtd3_io_obj_deinit(&o);
}

/* Takes an opened disk into slot m. */
void take(uint16_t m, os_file_handle h, const char* path)
{
    // The area base stays UINT64_MAX until vtd3_sys_open has found the voting file.
    vtd3_io_obj_info_set(&g_vtd_sys.objs[m], 0, m, h, -1, VTD3_DCRV_OK, path, UINT64_MAX);
}

/* Takes one member; a conflict ends the scan. */
int32_t probe(const char* path, void* ctx)
{
    uint32_t* best = static_cast<uint32_t*>(ctx);
    // vtd3_sys_load_disk returns 0 for a conflict and 1 to go on, so its result is turned round
    // into the scan's codes.
    return vtd3_sys_load_disk(path, &best[0], &best[1]) == 0 ? VTD3_ERR_CONFLICT : 0;
}

} // namespace

extern "C" {

void vtd3_io_obj_init(vtd3_io_obj* o)
{
    // Closes nothing: a slot that still owns a handle must go through vtd3_io_obj_deinit instead.
    o->n_pending = 0;
    o->thr_no = 0xFFFF;
    o->handle = -1;
    o->new_handle = -1;
    o->state = VTD3_DCRV_UNUSED;
    o->path[0] = '\0';
    o->area_base = UINT64_MAX;
}

void vtd3_io_obj_deinit(vtd3_io_obj* o)
{
    if (o->handle != -1)
        os_file_close(o->handle);
    // Both fields may hold the same handle, which must not be closed twice.
    if (o->new_handle != -1 && o->new_handle != o->handle)
        os_file_close(o->new_handle);
    // Resetting both handles to -1 makes a second deinit of the slot harmless.
    vtd3_io_obj_init(o);
}

void vtd3_io_obj_info_set(vtd3_io_obj* o, uint16_t n_pending, uint16_t thr_no, int32_t handle,
                          int32_t new_handle, uint8_t state, const char* path, uint64_t area_base)
{
    o->n_pending = n_pending;
    o->thr_no = thr_no;
    o->handle = handle;
    o->new_handle = new_handle;
    o->state = state;
    // A null path becomes an empty one, which vtd3_sys_load_disks takes as an unregistered slot.
    snprintf(o->path, sizeof o->path, "%s", path != nullptr ? path : "");
    o->area_base = area_base;
}

void vtd3_io_obj_copy(const vtd3_io_obj* src, vtd3_io_obj* dst)
{
    // The handles are copied as plain numbers, so only one of the two objects may be deinitialised
    // afterwards.
    memcpy(static_cast<void*>(dst), src, sizeof *dst);
}

int32_t vtd3_sys_load_disk(const char* path, uint32_t* best_gen, uint32_t* best_seq)
{
    dcrv_probe d;
    // A disk that cannot be used is passed over, not treated as a conflict.
    if (!dcrv_probe_disk(path, 0, *best_gen, &d))
        return 1;
    os_file_handle h = d.handle;
    uint32_t gen = d.gen, seq = d.seq;
    uint16_t m = d.copy_no, c = d.n_copy;
    // The generation decides first and the sequence only breaks ties: generation 3, sequence 1
    // replaces generation 2, sequence 9.
    if (gen > *best_gen || (gen == *best_gen && seq > *best_seq)) {
        *best_gen = gen;
        *best_seq = seq;
        // The older set's handles must be closed before the loop below overwrites the slots that
        // hold them.
        release_all();
        // Registers the paths of the whole set without handles; the scan fills them in as it meets
        // the files. take() has to follow, as this loop also resets slot m.
        for (uint16_t k = 0; k <= kMaxCopyNo; k++)
            vtd3_io_obj_info_set(&g_vtd_sys.objs[k], 0, k, -1, -1, VTD3_DCRV_UNUSED, d.table[k], UINT64_MAX);
        g_vtd_sys.n_copy = c;
        take(m, h, path);
        return 1;
    }
    if (gen == *best_gen && seq == *best_seq) {
        vtd3_io_obj& o = g_vtd_sys.objs[m];
        // A further member must agree on the number of copies, fill a slot still empty and sit at
        // the path registered for it. Otherwise two sets claim the same generation and sequence,
        // or a copy appears twice, and nothing is kept open.
        if (g_vtd_sys.n_copy == c && o.handle == -1 && strcmp(o.path, path) == 0) {
            take(m, h, path);
            return 1;
        }
        release_all();
        // This handle is in no slot yet, so release_all did not close it.
        os_file_close(h);
        return 0;
    }
    os_file_close(h);
    return 1;
}

int32_t vtd3_sys_load_disks(const char* dir)
{
    // The length limit also ensures that the copy into d below is not cut short.
    if (dir == nullptr || dir[0] == '\0' || strlen(dir) > VTD3_PATH_MAX || dir[0] == '+' ||
        os_path_is_dir(dir) != 1)
        return VTD3_ERR_BAD_DIR;
    char d[VTD3_PATH_MAX + 1];
    snprintf(d, sizeof d, "%s", dir);
    size_t len = strlen(d);
    // Drops one trailing slash, so "/vote/" becomes "/vote"; the root "/" is left alone.
    if (len > 1 && d[len - 1] == '/')
        d[len - 1] = '\0';
    uint32_t best[2] = {0, 0}; /* generation, sequence */
    int32_t rc = dcrv_scan_dir(d, probe, best);
    uint32_t best_gen = best[0], best_seq = best[1];
    if (rc != 0)
        return rc;
    if (best_gen == 0)
        return VTD3_ERR_NO_DISK;
    g_vtd_sys.seq = best_seq;
    /* Registered copies to the front, in copy order; each keeps its thread number. */
    vtd3_io_obj objs[VTD3_N_THREADS];
    uint16_t n_reg = 0, n_open = 0;
    // Copies 0, 2 and 3 move from slots 0, 2 and 3 to slots 0, 1 and 2, with thr_no still 0, 2 and
    // 3. Ownership of the handles moves with them, so the local array is not deinitialised.
    for (const vtd3_io_obj& o : g_vtd_sys.objs) {
        if (o.path[0] == '\0')
            continue;
        vtd3_io_obj_copy(&o, &objs[n_reg++]);
        if (o.handle != -1)
            n_open++;
    }
    for (uint16_t k = n_reg; k < VTD3_N_THREADS; k++)
        vtd3_io_obj_init(&objs[k]);
    for (uint16_t k = 0; k < VTD3_N_THREADS; k++)
        vtd3_io_obj_copy(&objs[k], &g_vtd_sys.objs[k]);
    // More than half of the registered copies must be open: 2 of 3 pass (4 > 3), 2 of 4 do not (4
    // <= 4).
    if (n_reg != g_vtd_sys.n_copy || 2 * n_open <= n_reg) {
        release_all();
        return VTD3_ERR_QUORUM;
    }
    return 0;
}

int32_t vtd3_sys_open(const char* path, int32_t check_flag, uint16_t grp_idx, uint16_t ep_idx,
                      uint32_t timeout_s, int32_t tolerant)
{
    if (path == nullptr)
        return VTD3_ERR_BAD_DIR;
    if (os_path_is_dir(path) != 1) {
        // Set before the call because vtd3_v1_disk() uses it to route later calls to the version-1
        // functions.
        g_vtd_sys.disk_version = VTD_DISK_VER_4100;
        return vtd_sys_open(path, check_flag);
    }
    // Has to precede the memset, which would wipe the handles of a set in use.
    if (g_vtd_sys.inited != 0) {
        aq_fprintf_inner(stderr, "VTD sys has been opened!\n");
        return VTD3_ERR_OPENED;
    }
    memset(static_cast<void*>(&g_vtd_sys), 0, sizeof g_vtd_sys);
    // Zeroed slots are not enough: handle 0 could be a real descriptor, and deinit would close it.
    for (vtd3_io_obj& o : g_vtd_sys.objs)
        vtd3_io_obj_init(&o);
    int32_t rc = vtd3_sys_load_disks(path);
    if (rc < 0) {
        elog_try_report_zverr(rc, __FILE__, __LINE__);
        return rc;
    }
    uint16_t n = g_vtd_sys.n_copy;
    os_file_handle handles[VTD3_N_THREADS];
    uint16_t n_h = 0;
    for (uint16_t i = 0; i < n; i++) {
        vtd3_io_obj& o = g_vtd_sys.objs[i];
        // A registered copy that was not found keeps its slot as failed; only open copies go into
        // the check.
        if (o.handle == -1) {
            elog_report_ex(ELOG_WARNING, "vtd3_sys_open set dcrv[%d]'s state to error, disk path: %s",
                           o.thr_no, o.path);
            o.state = VTD3_DCRV_FAILED;
        } else {
            handles[n_h++] = o.handle;
        }
    }
    uint64_t bases[VTD3_N_THREADS] = {};
    int32_t version = 0;
    uint32_t au = 0;
    rc = vtdsk3_dcrv_check_and_get(n_h, handles, bases, nullptr, nullptr, &version, &au);
    if (rc < 0) {
        aq_fprintf_inner(stderr, "VTD sys check failed!\n");
        for (uint16_t i = 0; i < n; i++)
            vtd3_io_obj_deinit(&g_vtd_sys.objs[i]);
        return rc;
    }
    // bases is indexed by open handle, not by slot, so bases[i] would be wrong once a copy is
    // missing. The check gives its members the same base, so the first serves failed slots too.
    for (uint16_t i = 0; i < n; i++)
        g_vtd_sys.objs[i].area_base = bases[0];
    g_vtd_sys.disk_version = static_cast<uint32_t>(version);
    g_vtd_sys.au_size = au;
    g_vtd_sys.n_group = kNGroupUnknown;
    g_vtd_sys.grp_idx = grp_idx;
    g_vtd_sys.ep_idx = ep_idx;
    // Zero selects the default; otherwise seconds become milliseconds, so 30 gives 30000.
    g_vtd_sys.timeout_ms = timeout_s == 0 ? VTD3_DEFAULT_TIMEOUT_MS : timeout_s * 1000u;
    g_vtd_sys.tolerant = static_cast<uint32_t>(tolerant);
    vtd3_engine_start();
    if (grp_idx != VTD3_IDX_NONE) {
        /* Every later write version lies 10,000 above the EP's previous ts, so
         * no heartbeat can look unchanged to a watcher across the restart. */
        uint64_t ts = 0;
        int32_t r = vtd3_blk_timestamp_read(grp_idx, static_cast<uint8_t>(ep_idx), &ts, 0);
        // A failed read only skips the rebasing; the open itself goes on.
        if (r >= 0) {
            // If each flush takes the next number, ts 500 sets the counter to 499, the first flush
            // writes 500, the addition gives 10499 and the second flush writes 10500.
            os_interlock_write64(&g_vtd_sys.write_ver, static_cast<int64_t>(ts) - 1);
            vtd3_blk_timestamp_flush(grp_idx, static_cast<uint8_t>(ep_idx), 0, UINT32_MAX, UINT32_MAX,
                                     nullptr, nullptr);
            os_interlock_add64(&g_vtd_sys.write_ver, static_cast<int64_t>(kRebase));
            vtd3_blk_timestamp_flush(grp_idx, static_cast<uint8_t>(ep_idx), 0, UINT32_MAX, UINT32_MAX,
                                     nullptr, nullptr);
        }
        elog_report_ex(ELOG_INFO, "VTD tick_count:%u timeout:%u.", zv_get_tick_count(), g_vtd_sys.timeout_ms);
    }
    // A failed header check is returned with the set still open, so the caller has to close it.
    if (check_flag == 1)
        return vtd3_hdr_check_checksum();
    return rc;
}

int32_t vtd3_sys_close(void)
{
    // Version 0 also satisfies vtd3_v1_disk(), so a system that was never opened must be told
    // apart first.
    if (g_vtd_sys.disk_version != 0 && vtd3_v1_disk())
        return vtd_sys_close();
    g_vtd_sys.n_group = kNGroupUnknown;
    if (g_vtd_sys.inited == 0)
        return 0;
    // The engine has to stop before the handles it works with are closed.
    vtd3_engine_stop();
    release_all();
    return 0;
}

int32_t vtd3_sys_mod_disk(uint8_t type, const char* path, uint16_t* n_before, uint16_t* n_after)
{
    if (n_before != nullptr)
        *n_before = 0;
    if (n_after != nullptr)
        *n_after = 0;
    if (path == nullptr)
        return VTD3_ERR_NOT_IN_SET;
    // Any type other than VTD3_MDCRV_ADD removes the copy at path.
    if (type != VTD3_MDCRV_ADD) {
        os_mutex2_enter(&g_vtd_sys.obj_mutex);
        uint16_t n = g_vtd_sys.n_copy;
        uint16_t i = 0;
        while (i < n && strcmp(g_vtd_sys.objs[i].path, path) != 0)
            i++;
        if (i == n) {
            os_mutex2_exit(&g_vtd_sys.obj_mutex);
            return VTD3_ERR_NOT_IN_SET;
        }
        /* Without a usable copy left, the next write would stop the process
         * and an initialisation write would report a write that no copy
         * took: the last usable copy stays. */
        uint16_t usable = 0;
        for (uint16_t k = 0; k < n; k++)
            if (k != i && g_vtd_sys.objs[k].state == VTD3_DCRV_OK)
                usable++;
        if (usable == 0) {
            os_mutex2_exit(&g_vtd_sys.obj_mutex);
            return VTD3_ERR_QUORUM;
        }
        if (n_before != nullptr)
            *n_before = n;
        // Moving the copy to the last active slot lets the smaller n_copy drop it without leaving
        // a gap; its slot keeps the handle until pending requests are done.
        if (i != n - 1) {
            vtd3_io_obj tmp;
            vtd3_io_obj_copy(&g_vtd_sys.objs[i], &tmp);
            vtd3_io_obj_copy(&g_vtd_sys.objs[n - 1], &g_vtd_sys.objs[i]);
            vtd3_io_obj_copy(&tmp, &g_vtd_sys.objs[n - 1]);
        }
        vtd3_io_obj& gone = g_vtd_sys.objs[n - 1];
        bool pending = gone.n_pending != 0;
        // Reset while the mutex is still held: after the exit, it could wipe a signal already
        // given and the wait would never end.
        if (pending)
            os_event2_reset(&g_vtd_sys.removal_event);
        g_vtd_sys.n_copy = static_cast<uint16_t>(n - 1);
        g_vtd_sys.seq++;
        if (n_after != nullptr)
            *n_after = g_vtd_sys.n_copy;
        os_mutex2_exit(&g_vtd_sys.obj_mutex);
        // Waits without the mutex, so that whoever finishes the requests can take it; only then
        // may the handle be closed.
        if (pending)
            os_event2_wait(&g_vtd_sys.removal_event);
        vtd3_io_obj_deinit(&gone);
        return 0;
    }
    if (strlen(path) > VTD3_PATH_MAX)
        return VTD3_ERR_PATH_LONG;
    if (vtd3_dcrv_is_exist(path) == 1) {
        elog_report_ex(ELOG_WARNING, "vtd3_sys_mod_disk disk[%s] already exist.\n", path);
        return VTD3_ERR_CONFLICT;
    }
    os_file_handle h = os_file_open_real(path, 0, 0, __FILE__, __LINE__);
    if (h == OS_FILE_INVALID_HANDLE)
        return VTD3_ERR_OPEN_DISK;
    uint64_t base = 0;
    uint16_t copy = 0;
    uint32_t seq = 0;
    int32_t version = 0;
    int32_t rc = vtdsk3_dcrv_check_and_get(1, &h, &base, &copy, &seq, &version, nullptr);
    if (rc == 0 && static_cast<uint32_t>(version) != g_vtd_sys.disk_version)
        rc = VTD3_ERR_DISK_VERSION;
    if (rc == 0) {
        os_mutex2_enter(&g_vtd_sys.obj_mutex);
        uint16_t n = g_vtd_sys.n_copy;
        // The disk must be at least as recent as the set: at sequence 7, a disk with 6 is refused,
        // while one with 8 is taken and raises the set to 8.
        if (n < VTD3_N_THREADS && seq >= g_vtd_sys.seq) {
            if (n_before != nullptr)
                *n_before = n;
            vtd3_io_obj_info_set(&g_vtd_sys.objs[n], 0, copy, h, -1, VTD3_DCRV_OK, path, base);
            g_vtd_sys.n_copy = static_cast<uint16_t>(n + 1);
            g_vtd_sys.seq = seq;
            if (n_after != nullptr)
                *n_after = g_vtd_sys.n_copy;
        } else {
            rc = VTD3_ERR_CONFLICT;
        }
        os_mutex2_exit(&g_vtd_sys.obj_mutex);
    }
    // On success the slot owns the handle; on any failure it is still ours to close.
    if (rc != 0)
        os_file_close(h);
    return rc;
}

int32_t vtd3_sys_close_handle(uint16_t thr_no)
{
    os_mutex2_enter(&g_vtd_sys.obj_mutex);
    for (uint16_t i = 0; i < g_vtd_sys.n_copy; i++) {
        vtd3_io_obj& o = g_vtd_sys.objs[i];
        if (o.thr_no != thr_no)
            continue;
        if (o.handle != -1) {
            elog_report_ex(ELOG_WARNING, "vtd3_sys_close_handle set dcrv[%d]'s state to error, disk path: %s",
                           o.thr_no, o.path);
            // Only the state changes here. The handle stays open until the copy is removed or the
            // system is closed.
            o.state = VTD3_DCRV_FAILED;
            aq_fprintf_inner(stdout, "+++vtd3_sys_close_handle:%d\n", o.handle);
        }
        break;
    }
    os_mutex2_exit(&g_vtd_sys.obj_mutex);
    return 0;
}

int32_t vtd3_dcrv_is_exist(const char* path)
{
    if (path == nullptr || g_vtd_sys.inited == 0)
        return 0;
    int32_t found = 0;
    os_mutex2_enter(&g_vtd_sys.obj_mutex);
    for (uint16_t i = 0; i < g_vtd_sys.n_copy && found == 0; i++)
        found = strcmp(g_vtd_sys.objs[i].path, path) == 0 ? 1 : 0;
    os_mutex2_exit(&g_vtd_sys.obj_mutex);
    return found;
}

int32_t vtd3_get_dcrv_stat(uint8_t* states5, int16_t thr_no)
{
    if (states5 != nullptr)
        memset(states5, VTD3_DCRV_UNUSED, VTD3_N_THREADS);
    if (g_vtd_sys.inited == 0)
        return VTD3_DCRV_UNUSED;
    int32_t rc = VTD3_DCRV_UNUSED;
    os_mutex2_enter(&g_vtd_sys.obj_mutex);
    for (uint16_t i = 0; i < g_vtd_sys.n_copy; i++) {
        const vtd3_io_obj& o = g_vtd_sys.objs[i];
        // With a particular thr_no the result is that copy's state and the search stops, so
        // states5 may be only partly filled. Pass -1 to fill it for all active copies; the return
        // value is then VTD3_DCRV_UNUSED.
        if (thr_no != -1 && o.thr_no == static_cast<uint16_t>(thr_no)) {
            rc = o.state;
            break;
        }
        // Indexed by thr_no, not by slot: copies 0 and 2 fill entries 0 and 2.
        if (states5 != nullptr && o.thr_no < VTD3_N_THREADS)
            states5[o.thr_no] = o.state;
    }
    os_mutex2_exit(&g_vtd_sys.obj_mutex);
    return rc;
}

int32_t vtd3_get_dcrv_path(char (*paths)[257])
{
    if (paths == nullptr || g_vtd_sys.inited == 0)
        return 0;
    os_mutex2_enter(&g_vtd_sys.obj_mutex);
    uint16_t n = g_vtd_sys.n_copy;
    // The caller's array needs room for up to VTD3_N_THREADS paths; entries past the returned
    // count are left untouched.
    for (uint16_t i = 0; i < n; i++)
        snprintf(paths[i], 257, "%s", g_vtd_sys.objs[i].path);
    os_mutex2_exit(&g_vtd_sys.obj_mutex);
    return n;
}

uint32_t vtd3_sys_get_au_size(void)
{
    return g_vtd_sys.au_size;
}

uint32_t vtd3_sys_get_version(void)
{
    return g_vtd_sys.disk_version;
}

int32_t vtd_sys_inited(void)
{
    return static_cast<int32_t>(g_vtd_sys.inited);
}

vtd3_sys* vtd3_sys_get(void)
{
    // Hands out the live structure, not a snapshot, so a caller that walks or changes the copy
    // table needs obj_mutex.
    return &g_vtd_sys;
}

} // extern "C"
