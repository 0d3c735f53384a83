/* The version-1 cluster registry: loading and checking the disk, the block
 * reloads behind every query, the group writes and the lookups. */
#include "cluster/vav_sys.h"

#include "cluster/vav_walk.h"

#include "comm/ipaddr.h"
#include "comm/zoneid.h"
#include "errlog/elog.h"
#include "errlog/halt.h"
#include "os/file.h"
#include "os/file_checksum.h"
#include "os/thread.h"
#include "util/aq_print.h"
#include "util/str.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

vav_sys global_vav_sys;

using namespace rvi::cluster;

using rvi::util::copy_bounded;

namespace {

void sleep_default(uint32_t ms)
{
    os_thread_sleep(ms);
}

void (*g_sleep)(uint32_t) = sleep_default;

vav_sys& g = global_vav_sys;

/* The image's allocator when a test put its own in place, and the free function of the image
 * held now when it came from there (else it goes with the memory object). */
void* (*g_image_alloc)(size_t) = nullptr;
void (*g_image_free)(void*) = nullptr;
void (*g_held_image_free)(void*) = nullptr;

void release_image()
{
    if (g_held_image_free != nullptr && g.raw_buf != nullptr)
        g_held_image_free(g.raw_buf);
    g_held_image_free = nullptr;
}

uint64_t area_disk_pos(uint32_t area_off)
{
    return static_cast<uint64_t>(vav_get_disk_offset()) + VAV_AREA_DISK_OFF + area_off;
}

uint8_t* grp_block(uint16_t i)
{
    return g.vav_area + (static_cast<uint32_t>(i) + 1) * VAV_BLOCK_SIZE;
}

uint32_t grp_area_off(uint16_t i)
{
    return (static_cast<uint32_t>(i) + 1) * VAV_BLOCK_SIZE;
}

uint16_t n_groups()
{
    return g.n_group < VAV_MAX_GROUPS ? g.n_group : static_cast<uint16_t>(VAV_MAX_GROUPS);
}

bool read_disk(uint64_t pos, uint8_t* dst, uint32_t len)
{
    return rvi::cluster::vav_read_disk(g.handle, pos, dst, len);
}

bool block_good(const uint8_t* blk, uint32_t chksum_off)
{
    uint32_t stored = get_u32(blk, chksum_off);
    return stored == 0 || stored == os_file_calc_checksum_strict(blk, VAV_BLOCK_CHKSUM_OFF);
}

/* Reloads group block i and checks it, pausing without the lock between tries
 * so that a writer on another node can finish.  0 with the lock held, or
 * -13217 without it. */
int32_t reload_grp_held(uint16_t i)
{
    uint8_t* blk = grp_block(i);
    vav_sys_enter();
    for (int t = 1;; t++) {
        vav_load_from_disk(blk, grp_area_off(i), VAV_BLOCK_SIZE);
        if (block_good(blk, VAV_BLOCK_CHKSUM_OFF))
            return 0;
        vav_sys_exit();
        if (t == VAV_GRP_RELOAD_TRIES)
            return VAV_ERR_CHECKSUM;
        g_sleep(VAV_GRP_RELOAD_PAUSE_MS);
        vav_sys_enter();
    }
}

/* Rebuilds group block i from a record and writes that block alone (lock held). */
void write_grp_held(uint16_t i, const vav_grp_info* grp)
{
    uint8_t* blk = grp_block(i);
    encode_grp(blk, grp);
    vav_grp_set_checksum(blk, os_file_calc_checksum_strict(blk, VAV_BLOCK_CHKSUM_OFF));
    vav_flush_to_disk(grp_area_off(i), VAV_BLOCK_SIZE);
}

/* First half of an error-list edit: group i reloaded and decoded, lock held (0),
 * or a code without the lock. */
int32_t begin_err_edit(uint16_t i, uint8_t p, vav_grp_info* grp)
{
    if (i >= VAV_MAX_GROUPS || g.vav_area == nullptr)
        return VAV_ERR_GROUP_ID;
    if (p >= VAV_MAX_EPS)
        return VAV_ERR_EP_ID;
    int32_t rc = reload_grp_held(i);
    if (rc != 0) {
        elog_try_report_zverr(rc, __FILE__, __LINE__);
        return rc;
    }
    decode_grp(grp_block(i), i, false, grp);
    return 0;
}

using rvi::cluster::vav_set_msg;

/* Undoes a failed initialisation so that a later call starts afresh. */
int32_t init_fail(void* env, int32_t code)
{
    vav_close_vav_file();
    release_image();
    os_mutex2_free(&g.mutex);
    rt_memobj_destroy(env, g.memobj);
    g.memobj = nullptr;
    g.raw_buf = g.image = g.vav_area = nullptr;
    g.inited = 0;
    return code;
}

int32_t read_grp(uint16_t i, vav_grp_info* out, int32_t)
{
    return vav_dll_get_grp_info(i, out);
}

const vav_reader kReader{n_groups, read_grp, vav_dll_get_ep_info_by_type};
} // namespace

namespace rvi::cluster {

void set_sleep_for_test(void (*sleep_ms)(uint32_t ms))
{
    g_sleep = sleep_ms != nullptr ? sleep_ms : sleep_default;
}

void vav_sys_set_image_alloc_for_test(void* (*alloc)(size_t len), void (*free_fn)(void* p))
{
    bool both = alloc != nullptr && free_fn != nullptr;
    g_image_alloc = both ? alloc : nullptr;
    g_image_free = both ? free_fn : nullptr;
}

bool vav_read_disk(os_file_handle h, uint64_t pos, uint8_t* dst, uint32_t len)
{
    if (h < 0 || (h & OS_FILE_DFS_HANDLE_BIT) == 0)
        return os_file_read_by_offset(h, pos, dst, len) == 1;
    for (uint32_t done = 0; done < len;) {
        uint32_t piece = len - done < VAV_DFS_READ_PIECE ? len - done : VAV_DFS_READ_PIECE;
        if (os_file_read_by_offset(h, pos + done, dst + done, piece) != 1)
            return false;
        done += piece;
    }
    return true;
}

void cluster_sleep(uint32_t ms)
{
    g_sleep(ms);
}

} // namespace rvi::cluster

extern "C" {

/* ---- life cycle and I/O ---- */

int32_t vav_sys_init(void* env, const char* path, uint32_t* disk_version, char* msg, uint32_t* msg_len)
{
    if (msg != nullptr)
        msg[0] = '\0';
    if (msg_len != nullptr)
        *msg_len = 0;
    if (g.inited)
        return 0;

    g_sleep(10);
    memset(&g, 0, sizeof(g));
    g.handle = OS_FILE_INVALID_HANDLE;
    os_mutex2_create(&g.mutex);
    os_mutex2_set_level(&g.mutex, VAV_MUTEX_LEVEL);
    /* No zero fill: the image is read from the disk before any of it is used,
     * and clearing 12 MiB first only costs time. */
    g.memobj = rt_memobj_heap_create_fast_ex(env, nullptr, 1024, nullptr, 0, __FILE__, __LINE__);
    if (g.memobj == nullptr) {
        vav_set_msg(msg, msg_len, "Server is out of memory\n");
        return init_fail(env, VAV_ERR_OUT_OF_MEMORY);
    }
    if (path == nullptr || path[0] == '\0') {
        vav_set_msg(msg, msg_len, "vav file path is empty\n");
        return init_fail(env, VAV_ERR_PATH_EMPTY);
    }
    g.handle = vav_open_vav_file(path);
    if (g.handle == OS_FILE_INVALID_HANDLE) {
        vav_set_msg(msg, msg_len, "Invalid file path[%s]\n", path);
        return init_fail(env, VAV_ERR_FILE_OPEN);
    }
    if (g_image_alloc != nullptr) {
        g.raw_buf = static_cast<uint8_t*>(g_image_alloc(VAV_IMAGE_RAW_LEN));
        g_held_image_free = g.raw_buf != nullptr ? g_image_free : nullptr;
    } else {
        g.raw_buf = static_cast<uint8_t*>(
            g.memobj->alloc(env, g.memobj->target, VAV_IMAGE_RAW_LEN, __FILE__, __LINE__));
    }
    if (g.raw_buf == nullptr) {
        vav_set_msg(msg, msg_len, "Server is out of memory\n");
        return init_fail(env, VAV_ERR_OUT_OF_MEMORY);
    }
    uintptr_t addr = reinterpret_cast<uintptr_t>(g.raw_buf);
    g.image = g.raw_buf + ((VAV_SECTOR_SIZE - addr % VAV_SECTOR_SIZE) % VAV_SECTOR_SIZE);
    copy_bounded(g.path, path, sizeof(g.path) - 1);

    uint8_t* hdr = g.image;
    if (os_file_read_by_offset(g.handle, 0, hdr, VAV_SECTOR_SIZE) != 1) {
        vav_set_msg(msg, msg_len, "Read disk:[%s] failed\n", g.path);
        return init_fail(env, VAV_ERR_READ);
    }
    uint32_t version = get_u32(hdr, VAV_DISK_HDR_VER_OFF);
    if (version > 4097 && !vav3_check_chksum(hdr, VAV_DISK_HDR_CHKSUM_OFF)) {
        vav_set_msg(msg, msg_len, "Check vav disk:[%s] checksum failed\n", g.path);
        return init_fail(env, VAV_ERR_CHECKSUM);
    }
    if (version == VAV_DISK_VER_4100) {
        alignas(VAV_SECTOR_SIZE) uint8_t second[VAV_SECTOR_SIZE];
        /* An unreadable second copy is no reason to refuse the disk; a readable one must agree. */
        if (os_file_read_by_offset(g.handle, VAV_DISK_SECOND_HDR_POS, second, VAV_SECTOR_SIZE) == 1 &&
            (!vav3_check_chksum(second, VAV_DISK_HDR_CHKSUM_OFF) ||
             get_u32(second, VAV_DISK_HDR_MAGIC_OFF) != VAV_DISK_MAGIC ||
             get_u32(second, VAV_DISK_HDR_VER_OFF) != version)) {
            vav_set_msg(msg, msg_len, "Check vav disk:[%s] checksum failed\n", g.path);
            return init_fail(env, VAV_ERR_CHECKSUM);
        }
    }
    if (version != VAV_DISK_VER_4099 && version != VAV_DISK_VER_4100) {
        vav_set_msg(
            msg, msg_len,
            "Check vav disk:[%s] version mismatched, disk_version:(0x%x) cur_version:(0x%x), please reinit "
            "vav.\n",
            g.path, version, VAV_DISK_VER_CUR);
        return init_fail(env, VAV_ERR_DISK_VERSION);
    }
    if (disk_version != nullptr)
        *disk_version = version;
    g.disk_version = version;
    uint16_t group_id = get_u16(hdr, 0);
    if (group_id != VAV_DISK_GROUP_ID) {
        vav_set_msg(msg, msg_len, "Check vav disk:[%s] group_id:[%d] failed, expected id:[%d]\n", g.path,
                group_id, VAV_DISK_GROUP_ID);
        return init_fail(env, VAV_ERR_CHECKSUM);
    }
    if (!read_disk(vav_get_disk_offset(), g.image, VAV_IMAGE_LEN)) {
        vav_set_msg(msg, msg_len, "CRS load VAV %s metadata fail.\n", g.path);
        return init_fail(env, VAV_ERR_READ);
    }
    g.vav_area = g.image + VAV_AREA_DISK_OFF;
    vav_hdr_info info;
    int32_t rc = vav_check_hdr(vav_dll_get_hdr_info(&info), &info, msg, msg_len);
    if (rc != 0)
        return init_fail(env, rc);
    g.n_group = info.n_group;
    g.inited = 1;
    return 0;
}

void vav_sys_destroy(void* env)
{
    if (!g.inited)
        return;
    vav_close_vav_file();
    release_image();
    rt_memobj_destroy(env, g.memobj);
    g.memobj = nullptr;
    g.raw_buf = g.image = g.vav_area = nullptr;
    os_mutex2_free(&g.mutex);
    g.inited = 0;
    comm_global_zid_adapt_free(env);
}

void vav_sys_enter(void)
{
    os_mutex2_enter(&g.mutex);
}

void vav_sys_exit(void)
{
    os_mutex2_exit(&g.mutex);
}

os_file_handle vav_open_vav_file(const char* path)
{
    return os_file_open_real(path, 4, 0, __FILE__, __LINE__);
}

void vav_close_vav_file(void)
{
    if (g.handle != OS_FILE_INVALID_HANDLE)
        os_file_close(g.handle);
    g.handle = OS_FILE_INVALID_HANDLE;
}

uint32_t vav_get_disk_offset(void)
{
    return vav3_get_old_disk_offset(g.disk_version);
}

void vav_load_from_disk(uint8_t* dest, uint32_t area_off, uint32_t len)
{
    uint64_t pos = area_disk_pos(area_off);
    if (dest != nullptr && read_disk(pos, dest, len))
        return;
    aq_fprintf_inner(stderr, "vav_load_from_disk offset %d, length %d fail.\n", static_cast<int>(pos),
                     static_cast<int>(len));
    zv_sys_halt("flush vav file fail.\n", -1);
}

/* Writes back the given range of the registry area and nothing else.  Sending
 * the whole image would put back every block as this process last read it,
 * undoing what other nodes wrote meanwhile, and would keep 12 MiB open to a
 * torn write where 4 KiB is enough. */
void vav_flush_to_disk(uint32_t area_off, uint32_t len)
{
    bool in_area = g.vav_area != nullptr && area_off <= VAV_AREA_LEN && len <= VAV_AREA_LEN - area_off;
    if (in_area &&
        os_file_write_by_offset(g.handle, area_disk_pos(area_off), g.vav_area + area_off, len) == 1)
        return;
    aq_fprintf_inner(stderr, "flush offset %d, length %d fail.\n", static_cast<int>(area_off),
                     static_cast<int>(static_cast<uint16_t>(len)));
    zv_sys_halt("flush vav file fail.\n", -1);
}

/* ---- queries and changes ---- */

int32_t vav_dll_get_hdr_info(vav_hdr_info* out)
{
    if (out == nullptr || g.vav_area == nullptr)
        return VAV_ERR_CHECKSUM;
    uint8_t* blk = g.vav_area;
    vav_sys_enter();
    vav_load_from_disk(blk, 0, VAV_BLOCK_SIZE);
    int32_t rc = decode_hdr(blk, g.path, out);
    vav_sys_exit();
    return rc;
}

int32_t vav_dll_get_vtd_path(char* dest)
{
    vav_hdr_info info;
    int32_t rc = vav_dll_get_hdr_info(&info);
    if (rc != 0) {
        elog_try_report_zverr(rc, __FILE__, __LINE__);
        return rc;
    }
    if (dest != nullptr)
        memcpy(dest, info.vtd_path, sizeof(info.vtd_path));
    return 0;
}

int32_t vav_dll_get_grp_info(uint16_t i, vav_grp_info* out)
{
    if (out == nullptr || i >= VAV_MAX_GROUPS || g.vav_area == nullptr)
        return VAV_ERR_GROUP_ID;
    int32_t rc = reload_grp_held(i);
    if (rc != 0)
        return rc;
    decode_grp(grp_block(i), i, false, out);
    vav_sys_exit();
    return 0;
}

int32_t vav_dll_set_grp_info(uint16_t i, const vav_grp_info* grp)
{
    if (grp == nullptr || i >= VAV_MAX_GROUPS || g.vav_area == nullptr)
        return VAV_ERR_GROUP_ID;
    vav_sys_enter();
    write_grp_held(i, grp);
    vav_sys_exit();
    return 0;
}

int32_t vav_dll_get_ep_info_by_type(uint16_t type, uint16_t s, vav_ep_info* out)
{
    uint32_t off = ep_area_offset(type, s);
    if (out == nullptr || s >= VAV_MAX_EPS || off == 0 || g.vav_area == nullptr)
        return VAV_ERR_EP_ID;
    uint8_t* rec = g.vav_area + off;
    vav_sys_enter();
    vav_load_from_disk(rec, off, VAV_EP_REC_SIZE);
    /* Checked over the first 4,092 bytes: writers checksum 65,532, but bytes from
     * 2,048 on are zero and leave the value unchanged. */
    uint32_t stored = vav_ep_get_ep_checksum(rec);
    if (stored != 0 && stored != os_file_calc_checksum_strict(rec, VAV_BLOCK_CHKSUM_OFF)) {
        vav_sys_exit();
        return VAV_ERR_CHECKSUM;
    }
    decode_ep(rec, s, out);
    vav_sys_exit();
    vav_strip_ipv6_brackets(out->ep_host);
    return 0;
}

uint16_t vav_dll_find_group_seqno(uint16_t type, uint16_t vav_seqno)
{
    return vav_walk_find_group_seqno(kReader, type, vav_seqno);
}

int32_t vav_dll_get_ep_info_by_name(uint16_t type, const char* name, vav_ep_info* out)
{
    return vav_walk_ep_info_by_name(kReader, type, name, out);
}

int32_t vav_dll_get_group_seq_by_type(uint16_t type, const char* inst_name, uint16_t* vav_seqno,
                                      uint16_t* ep_seqno, uint16_t* grp_index)
{
    return vav_walk_group_seq_by_type(kReader, type, inst_name, vav_seqno, ep_seqno, grp_index);
}

int32_t vav_dll_get_group_seq_by_name(const char* name, uint8_t* grp_index)
{
    return vav_walk_group_seq_by_name(kReader, name, grp_index);
}

uint16_t vav_dll_get_n_group(uint16_t type)
{
    return vav_walk_n_group(kReader, type);
}

int32_t vav_dll_group_get_err_ep_arr(uint16_t i, uint8_t* err_n, uint8_t* err_arr16, uint8_t* map16)
{
    return vav_walk_err_ep_arr(kReader, i, err_n, err_arr16, map16);
}

int32_t vav_dll_group_get_ok_ep_arr_ex(uint16_t i, uint8_t* n_ep, uint8_t* ok_n, uint8_t* ok_arr16,
                                       uint8_t* ep_arr16, uint8_t* map16)
{
    return vav_walk_ok_ep_arr(kReader, i, n_ep, ok_n, ok_arr16, ep_arr16, map16, 0);
}

int32_t vav_dll_group_get_ok_ep_arr(uint16_t i, uint8_t* ok_n, uint8_t* ok_arr16, uint8_t* map16)
{
    return vav_dll_group_get_ok_ep_arr_ex(i, nullptr, ok_n, ok_arr16, nullptr, map16);
}

/* The three error-list edits re-read, change and write the block within one
 * holding of the lock: a read and a write in two lock periods would let two
 * threads editing the same group each write back a list without the other's
 * change. */
int32_t vav_dll_group_append_err_ep(uint16_t i, uint8_t p)
{
    vav_grp_info grp;
    int32_t rc = begin_err_edit(i, p, &grp);
    if (rc != 0)
        return rc;
    bool full = false;
    if (vav_err_list_add(&grp, grp.ep_arr[p], &full))
        write_grp_held(i, &grp);
    vav_sys_exit();
    return full ? VAV_ERR_EP_ID : 0;
}

int32_t vav_dll_group_remove_err_ep(uint16_t i, uint8_t p)
{
    vav_grp_info grp;
    int32_t rc = begin_err_edit(i, p, &grp);
    if (rc != 0)
        return rc;
    if (vav_err_list_remove(&grp, grp.ep_arr[p]))
        write_grp_held(i, &grp);
    vav_sys_exit();
    return 0;
}

int32_t vav_dll_group_err_ep_clear(uint16_t i)
{
    vav_grp_info grp;
    int32_t rc = begin_err_edit(i, 0, &grp);
    if (rc != 0)
        return rc;
    memset(grp.err_ep_arr, VAV_ERR_EP_CLEARED, sizeof(grp.err_ep_arr));
    grp.err_n_ep = 0;
    write_grp_held(i, &grp);
    vav_sys_exit();
    return 0;
}

uint16_t vav_dll_get_version(void)
{
    return VAV_VERSION;
}

/* Both tables hold 16 entries: a number past them has no entry (0xFF) rather
 * than reading beyond the caller's table. */
uint8_t vav_dll_get_vav_seqno_by_ep_seqno(uint32_t x, const uint8_t* table16)
{
    uint32_t k = x % 256;
    return table16 != nullptr && k < VAV_MAX_EPS ? table16[k] : VAV_ERR_EP_CLEARED;
}

uint8_t vav_dll_get_ep_seqno_by_vav_seqno(uint32_t x, const uint8_t* table16)
{
    return vav_dll_get_vav_seqno_by_ep_seqno(x, table16);
}

} // extern "C"
