/* The lookups and group changes of the registry over copies.  While a
 * version-1 disk is loaded each one forwards to its vav_dll_ namesake; over a
 * copy set it answers from the in-memory image, re-reading a block from every
 * copy only when asked to and for the group changes. */
#include "cluster/vav3_io.h"
#include "cluster/vav3_sys.h"
#include "cluster/vav_sys.h"
#include "cluster/vav_walk.h"
#include "comm/ipaddr.h"
#include "errlog/elog.h"
#include "os/file_checksum.h"

#include <string.h>
#include <strings.h>

using namespace rvi::cluster;

namespace {

constexpr uint32_t kGrpTsOff = 176;

vav3_sys& g = global_vav3_sys;

uint32_t grp_off(uint16_t i)
{
    return (static_cast<uint32_t>(i) + 1) * VAV_BLOCK_SIZE;
}

uint8_t* grp_block(uint16_t i)
{
    return g.image + grp_off(i);
}

uint16_t n_groups()
{
    return g.n_group < VAV_MAX_GROUPS ? g.n_group : static_cast<uint16_t>(VAV_MAX_GROUPS);
}

/* Group block i checked, re-read from the copies first when asked; six checks
 * a second apart, the lock released between them.  0 with the lock held, or
 * -13217 without it. */
int32_t grp_held(uint16_t i, int32_t reload)
{
    uint8_t* blk = grp_block(i);
    vav3_sys_enter();
    for (int t = 1;; t++) {
        if (reload != 0)
            vav3_load_from_disk(blk, grp_off(i), VAV_BLOCK_SIZE, VAV3_LOAD_GRP);
        uint32_t stored = vav3_grp_get_checksum(blk);
        uint32_t calc = os_file_calc_checksum_strict(blk, VAV_BLOCK_CHKSUM_OFF);
        if (stored == 0 || stored == calc)
            return 0;
        vav3_sys_exit();
        elog_report_ex(ELOG_WARNING, "vav_dll_get_grp_info checksum1:%d checksum2:%d",
                       static_cast<int>(stored), static_cast<int>(calc));
        if (t == VAV3_GRP_CHECKS)
            return VAV_ERR_CHECKSUM;
        cluster_sleep(VAV_GRP_RELOAD_PAUSE_MS);
        vav3_sys_enter();
    }
}

/* Rebuilds block i from a record and writes it (lock held).  Its counter is
 * one above the largest that any copy holds now, not one above the caller's
 * older read: two writers then never store different blocks under one
 * counter, which would leave the copies without a majority to settle on. */
void write_grp_held(uint16_t i, vav_grp_info* grp)
{
    alignas(VAV_SECTOR_SIZE) static thread_local uint8_t copies[VAV3_MAX_COPIES][VAV_BLOCK_SIZE];
    uint8_t* bufs[VAV3_MAX_COPIES];
    for (uint32_t k = 0; k < VAV3_MAX_COPIES; k++)
        bufs[k] = copies[k];
    bool ok[VAV3_MAX_COPIES];
    vav3_read_copies(grp_off(i), VAV_BLOCK_SIZE, bufs, ok);
    uint8_t* blk = grp_block(i);
    uint64_t top = vav3_grp_get_timestamp(blk);
    for (uint32_t k = 0; k < VAV3_MAX_COPIES; k++) {
        uint64_t v = get_u64(copies[k], kGrpTsOff);
        if (ok[k] && v > top)
            top = v;
    }
    encode_grp(blk, grp);
    grp->timestamp = top + 1;
    vav3_grp_set_timestamp(blk, grp->timestamp);
    vav3_grp_set_checksum(blk, os_file_calc_checksum_strict(blk, VAV_BLOCK_CHKSUM_OFF));
    vav3_flush_to_disk(grp_off(i), VAV_BLOCK_SIZE);
}

/* First half of an error-list edit over a copy set: group i re-read and
 * decoded, lock held (0), or a code without the lock. */
int32_t begin_err_edit(uint16_t i, uint8_t p, vav_grp_info* grp)
{
    if (i >= VAV_MAX_GROUPS || g.image == nullptr)
        return VAV_ERR_GROUP_ID;
    if (p >= VAV_MAX_EPS)
        return VAV_ERR_EP_ID;
    int32_t rc = grp_held(i, 1);
    if (rc != 0) {
        elog_try_report_zverr(rc, __FILE__, __LINE__);
        return rc;
    }
    decode_grp(grp_block(i), i, true, grp);
    return 0;
}

const vav_reader kReader{n_groups, vav3_dll_get_grp_info_ex, vav3_dll_get_ep_info_by_type};
} // namespace

extern "C" {

int32_t vav3_dll_get_hdr_info(vav_hdr_info* out)
{
    if (!vav3_loaded_v3())
        return vav_dll_get_hdr_info(out);
    if (out == nullptr || g.image == nullptr)
        return VAV_ERR_CHECKSUM;
    const uint8_t* blk = g.image;
    vav3_sys_enter();
    int32_t rc = decode_hdr(blk, g.copies[0].path, out);
    vav3_sys_exit();
    return rc;
}

int32_t vav3_dll_get_vtd_path(char* dest)
{
    if (!vav3_loaded_v3())
        return vav_dll_get_vtd_path(dest);
    vav_hdr_info info;
    int32_t rc = vav3_dll_get_hdr_info(&info);
    if (rc != 0) {
        elog_try_report_zverr(rc, __FILE__, __LINE__);
        return rc;
    }
    if (dest != nullptr)
        memcpy(dest, info.vtd_path, sizeof info.vtd_path);
    return 0;
}

int32_t vav3_dll_get_grp_info_ex(uint16_t i, vav_grp_info* out, int32_t reload)
{
    if (!vav3_loaded_v3())
        return vav_dll_get_grp_info(i, out);
    if (out == nullptr || i >= VAV_MAX_GROUPS || g.image == nullptr)
        return VAV_ERR_GROUP_ID;
    int32_t rc = grp_held(i, reload);
    if (rc != 0)
        return rc;
    decode_grp(grp_block(i), i, true, out);
    vav3_sys_exit();
    return 0;
}

int32_t vav3_dll_get_grp_info(uint16_t i, vav_grp_info* out)
{
    return vav3_dll_get_grp_info_ex(i, out, 0);
}

int32_t vav3_dll_set_grp_info(uint16_t i, vav_grp_info* grp)
{
    if (!vav3_loaded_v3())
        return vav_dll_set_grp_info(i, grp);
    if (grp == nullptr || i >= VAV_MAX_GROUPS || g.image == nullptr)
        return VAV_ERR_GROUP_ID;
    vav3_sys_enter();
    write_grp_held(i, grp);
    vav3_sys_exit();
    return 0;
}

int32_t vav3_dll_get_ep_info_by_type_ex(uint16_t type, uint16_t s, vav_ep_info* out, int32_t reload)
{
    if (!vav3_loaded_v3())
        return vav_dll_get_ep_info_by_type(type, s, out);
    uint32_t off = ep_area_offset(type, s);
    if (out == nullptr || s >= VAV_MAX_EPS || off == 0 || g.image == nullptr)
        return VAV_ERR_EP_ID;
    uint8_t* rec = g.image + off;
    vav3_sys_enter();
    if (reload != 0)
        vav3_load_from_disk(rec, off, VAV_EP_REC_SIZE, VAV3_LOAD_EP);
    uint32_t stored = vav3_ep_get_ep_checksum(rec);
    if (stored != 0 && stored != os_file_calc_checksum_strict(rec, VAV_EP_CHKSUM_OFF)) {
        vav3_sys_exit();
        return VAV_ERR_CHECKSUM;
    }
    decode_ep(rec, s, out);
    vav3_sys_exit();
    vav_strip_ipv6_brackets(out->ep_host);
    return 0;
}

int32_t vav3_dll_get_ep_info_by_type(uint16_t type, uint16_t s, vav_ep_info* out)
{
    return vav3_dll_get_ep_info_by_type_ex(type, s, out, 0);
}

uint16_t vav3_dll_find_group_seqno(uint16_t type, uint16_t vav_seqno)
{
    if (!vav3_loaded_v3())
        return vav_dll_find_group_seqno(type, vav_seqno);
    return vav_walk_find_group_seqno(kReader, type, vav_seqno);
}

int32_t vav3_dll_get_ep_info_by_name(uint16_t type, const char* name, vav_ep_info* out)
{
    if (!vav3_loaded_v3())
        return vav_dll_get_ep_info_by_name(type, name, out);
    return vav_walk_ep_info_by_name(kReader, type, name, out);
}

int32_t vav3_dll_get_group_seq_by_type(uint16_t type, const char* inst_name, uint16_t* vav_seqno,
                                       uint16_t* ep_seqno, uint16_t* grp_index)
{
    if (!vav3_loaded_v3())
        return vav_dll_get_group_seq_by_type(type, inst_name, vav_seqno, ep_seqno, grp_index);
    return vav_walk_group_seq_by_type(kReader, type, inst_name, vav_seqno, ep_seqno, grp_index);
}

int32_t vav3_dll_get_group_seq_by_name(const char* name, uint8_t* grp_index)
{
    if (!vav3_loaded_v3())
        return vav_dll_get_group_seq_by_name(name, grp_index);
    return vav_walk_group_seq_by_name(kReader, name, grp_index);
}

uint16_t vav3_dll_get_n_group(uint16_t type)
{
    if (!vav3_loaded_v3())
        return vav_dll_get_n_group(type);
    return vav_walk_n_group(kReader, type);
}

int32_t vav3_dll_group_get_ok_ep_arr_ex(uint16_t i, uint8_t* n_ep, uint8_t* ok_n, uint8_t* ok_arr16,
                                        uint8_t* ep_arr16, uint8_t* map16, int32_t reload)
{
    if (!vav3_loaded_v3())
        return vav_dll_group_get_ok_ep_arr_ex(i, n_ep, ok_n, ok_arr16, ep_arr16, map16);
    return vav_walk_ok_ep_arr(kReader, i, n_ep, ok_n, ok_arr16, ep_arr16, map16, reload);
}

int32_t vav3_dll_group_get_ok_ep_arr(uint16_t i, uint8_t* ok_n, uint8_t* ok_arr16, uint8_t* map16)
{
    return vav3_dll_group_get_ok_ep_arr_ex(i, nullptr, ok_n, ok_arr16, nullptr, map16, 0);
}

int32_t vav3_dll_group_get_err_ep_arr(uint16_t i, uint8_t* err_n, uint8_t* err_arr16, uint8_t* map16)
{
    if (!vav3_loaded_v3())
        return vav_dll_group_get_err_ep_arr(i, err_n, err_arr16, map16);
    return vav_walk_err_ep_arr(kReader, i, err_n, err_arr16, map16);
}

/* The error-list edits re-read, change and write the block in one holding of
 * the lock, so that two threads editing one group keep each other's change. */
int32_t vav3_dll_group_append_err_ep(uint16_t i, uint8_t p)
{
    if (!vav3_loaded_v3())
        return vav_dll_group_append_err_ep(i, p);
    vav_grp_info grp;
    int32_t rc = begin_err_edit(i, p, &grp);
    if (rc != 0)
        return rc;
    bool full = false;
    if (vav_err_list_add(&grp, grp.ep_arr[p], &full))
        write_grp_held(i, &grp);
    vav3_sys_exit();
    return full ? VAV_ERR_EP_ID : 0;
}

int32_t vav3_dll_group_remove_err_ep(uint16_t i, uint8_t p)
{
    if (!vav3_loaded_v3())
        return vav_dll_group_remove_err_ep(i, p);
    vav_grp_info grp;
    int32_t rc = begin_err_edit(i, p, &grp);
    if (rc != 0)
        return rc;
    if (vav_err_list_remove(&grp, grp.ep_arr[p]))
        write_grp_held(i, &grp);
    vav3_sys_exit();
    return 0;
}

int32_t vav3_dll_group_err_ep_clear(uint16_t i)
{
    if (!vav3_loaded_v3())
        return vav_dll_group_err_ep_clear(i);
    vav_grp_info grp;
    int32_t rc = begin_err_edit(i, 0, &grp);
    if (rc != 0)
        return rc;
    memset(grp.err_ep_arr, VAV_ERR_EP_CLEARED, sizeof grp.err_ep_arr);
    grp.err_n_ep = 0;
    write_grp_held(i, &grp);
    vav3_sys_exit();
    return 0;
}

uint16_t vav3_dll_get_version(void)
{
    return VAV_VERSION;
}

uint32_t vav3_dll_get_disk_err_cnt(uint16_t i)
{
    if (!vav3_loaded_v3() || i >= VAV_MAX_GROUPS || g.image == nullptr)
        return 0;
    vav3_sys_enter();
    uint32_t n = vav3_grp_get_disk_check_err_count(grp_block(i));
    vav3_sys_exit();
    return n;
}

uint8_t vav3_dll_get_ep_seqno_by_vav_seqno(uint32_t x, const uint8_t* table16)
{
    return vav_dll_get_ep_seqno_by_vav_seqno(x, table16);
}

} // extern "C"
