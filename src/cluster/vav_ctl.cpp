/* Writing a registry configuration onto registry disks, finding the registry area of a
 * disk, and the stored credential of the header block. */
#include "cluster/vav_ctl.h"

#include "cluster/vav3_dcrv.h"
#include "cluster/vav_fmt.h"
#include "errlog/elog.h"
#include "msgtab/errtab.h"
#include "os/file.h"
#include "os/file_checksum.h"

#include <stdlib.h>
#include <string.h>

namespace {

using rvi::cluster::put_u16;
using rvi::cluster::put_u32;
using rvi::cluster::put_u64;

constexpr uint32_t kDcrvFloor = 12288;
constexpr uint32_t kOpenData = 4;

/* Buffers of one write: a header or group block and an EP record. */
struct Buffers {
    uint8_t* blk = static_cast<uint8_t*>(calloc(1, VAV_BLOCK_SIZE));
    uint8_t* rec = static_cast<uint8_t*>(calloc(1, VAV_EP_REC_SIZE));
    ~Buffers()
    {
        free(blk);
        free(rec);
    }
    bool ok() const { return blk != nullptr && rec != nullptr; }
};

void put_text(uint8_t* dst, size_t width, const char* src)
{
    memcpy(dst, src, strnlen(src, width));
}

/* Writes one block at the same area offset on every disk; false at the first failure. */
bool write_all(uint32_t n, const os_file_handle* h, const int64_t* area, uint64_t off, const uint8_t* buf,
               uint32_t len)
{
    for (uint32_t i = 0; i < n; i++) {
        if (os_file_write_by_offset_no_halt(h[i], static_cast<uint64_t>(area[i]) + off, buf, len, 0) != 0)
            return false;
    }
    return true;
}

void fill_ep(uint8_t* rec, const char* vtd_path, vav_cfg_ep* e, uint32_t version)
{
    memset(rec, 0, VAV_EP_REC_SIZE);
    put_u16(rec, 0, e->grp != nullptr ? e->grp->grp_seqno : 0);
    put_u16(rec, 2, e->ep_seqno);
    put_text(rec + 4, 128, e->ep_name);
    put_text(rec + 512, 128, e->host);
    put_u16(rec, 640, e->lsnr_port);
    put_text(rec + 644, 128, e->vip);
    put_u16(rec, 772, e->check_port);
    put_u32(rec, 1024, e->shm_key);
    put_u32(rec, 1028, e->shm_size);
    // A DCRV disk keeps the voting disk's path where a version-1 disk keeps the EP's own
    // load path.
    put_text(rec + 1536, 256, version > kDcrvFloor ? vtd_path : e->asm_load_path);
    put_text(rec + 1792, 256, e->bak_path);
    e->timestamp++;
    put_u64(rec, 774, e->timestamp);
    put_u32(rec, VAV_EP_CHKSUM_OFF, os_file_calc_checksum_strict(rec, VAV_EP_CHKSUM_OFF));
}

/* The EP records of one group list; vtd_path is what a DCRV disk keeps in place of the
 * load path. */
int32_t write_eps(uint32_t count, const os_file_handle* handles, const int64_t* area_starts,
                  uint32_t first_off, vav_cfg_ep* eps, uint8_t* buf64k, uint32_t version,
                  const char* vtd_path)
{
    if (handles == nullptr || area_starts == nullptr || buf64k == nullptr)
        return VAV_CTL_ERR_WRITE;
    // Each EP goes to the slot of its VAV sequence number: the position of its section for
    // a configuration read from a file, the slot it came from for one read back from a
    // disk, whose list follows the group's array instead.  Were the slot the list position
    // alone, a read-back configuration written again would move its EPs to other slots and
    // change the numbers that the group's arrays and error lists name them by.
    bool used[VAV_MAX_EPS] = {};
    for (vav_cfg_ep* e = eps; e != nullptr; e = e->next) {
        if (e->vav_seqno >= VAV_MAX_EPS || used[e->vav_seqno])
            continue;
        used[e->vav_seqno] = true;
        fill_ep(buf64k, vtd_path, e, version);
        if (!write_all(count, handles, area_starts,
                       first_off + e->vav_seqno * static_cast<uint64_t>(VAV_EP_REC_SIZE), buf64k,
                       VAV_EP_REC_SIZE))
            return VAV_CTL_ERR_WRITE;
    }
    memset(buf64k, 0, VAV_EP_REC_SIZE);
    for (uint32_t k = 0; k < VAV_MAX_EPS; k++) {
        if (!used[k] &&
            !write_all(count, handles, area_starts, first_off + k * static_cast<uint64_t>(VAV_EP_REC_SIZE),
                       buf64k, VAV_EP_REC_SIZE))
            return VAV_CTL_ERR_WRITE;
    }
    return 0;
}

/* The header block to write: the first disk's block with the settings of cfg. */
void fill_header(uint8_t* blk, const vav_cfg_rec* cfg)
{
    put_u32(blk, 0, VAV_HDR_SIG);
    put_u16(blk, 4, VAV_VERSION);
    put_u16(blk, 6, cfg->n_grp);
    memset(blk + 8, 0, 256);
    put_text(blk + 8, 256, cfg->vtd_path);
    put_u64(blk, 266, static_cast<uint64_t>(cfg->oguid));
    put_u32(blk, VAV_BLOCK_CHKSUM_OFF, os_file_calc_checksum_strict(blk, VAV_BLOCK_CHKSUM_OFF));
}

/* Steps of a write after the disks are known: header unsigned, EP records, group blocks,
 * cleared group slots, header signed. */
int32_t write_disks(uint32_t n, const os_file_handle* h, const int64_t* area, vav_cfg_rec* cfg,
                    uint32_t version, bool report)
{
    Buffers b;
    if (!b.ok())
        return VAV_CTL_ERR_MEMORY;
    if (os_file_read_by_offset(h[0], static_cast<uint64_t>(area[0]), b.blk, VAV_BLOCK_SIZE) != 1)
        return VAV_CTL_ERR_READ;
    fill_header(b.blk, cfg);
    uint8_t signed_hdr[VAV_BLOCK_SIZE];
    memcpy(signed_hdr, b.blk, sizeof signed_hdr);
    put_u32(b.blk, 0, 0);
    if (!write_all(n, h, area, 0, b.blk, VAV_BLOCK_SIZE))
        return VAV_CTL_ERR_WRITE;
    static const uint16_t kTypes[] = {VAV_GRP_TYPE_CSS, VAV_GRP_TYPE_ASM, VAV_GRP_TYPE_DB};
    static const uint32_t kBases[] = {VAV_EP_AREA_CSS, VAV_EP_AREA_ASM, VAV_EP_AREA_DB};
    for (size_t t = 0; t < 3; t++) {
        vav_cfg_grp* g = vav_grp_find_by_type_low(cfg, kTypes[t]);
        if (g == nullptr)
            continue;
        if (write_eps(n, h, area, kBases[t], g->ep_head, b.rec, version, cfg->vtd_path) != 0) {
            if (report)
                elog_try_report_zverr(VAV_CTL_ERR_WRITE, __FILE__, __LINE__);
            return VAV_CTL_ERR_WRITE;
        }
    }
    if (vav_ctl_write_grp_infos(cfg, n, h, area, VAV_BLOCK_SIZE, b.blk, 0) != 0) {
        if (report)
            elog_try_report_zverr(VAV_CTL_ERR_WRITE, __FILE__, __LINE__);
        return VAV_CTL_ERR_WRITE;
    }
    memset(b.blk, 0, VAV_BLOCK_SIZE);
    for (uint32_t i = cfg->n_grp; i < VAV_MAX_GROUPS; i++) {
        if (!write_all(n, h, area, VAV_BLOCK_SIZE * (i + 1ull), b.blk, VAV_BLOCK_SIZE))
            return VAV_CTL_ERR_WRITE;
    }
    return write_all(n, h, area, 0, signed_hdr, VAV_BLOCK_SIZE) ? 0 : VAV_CTL_ERR_WRITE;
}

void fail_msg(int32_t rc, int32_t* code, char* msg, const char* path)
{
    if (code != nullptr)
        *code = rc;
    if (msg != nullptr)
        zverr_get_err_desc(rc, nullptr, msg, 1, path);
}

/* Position of the header block: the caller's position plus the disk's base offset. */
bool header_pos(os_file_handle h, int64_t hdr_pos, uint64_t* pos)
{
    alignas(VAV_SECTOR_SIZE) uint8_t sec[VAV_SECTOR_SIZE];
    if (hdr_pos < 0 || os_file_read_by_offset(h, 0, sec, sizeof sec) != 1)
        return false;
    int64_t area = 0;
    uint32_t version = 0;
    uint64_t base = 0;
    if (vav3_old_vav_check_and_get(sec, &area, &version) == VAV_RC_OLD_DISK)
        base = vav3_get_old_disk_offset(version);
    *pos = static_cast<uint64_t>(hdr_pos) + base;
    return true;
}

/* Opens path for the credential; the handle, or OS_FILE_INVALID_HANDLE with the failure
 * filled in. */
os_file_handle open_for_credential(const char* path, int32_t* code, char* msg)
{
    os_file_handle h = OS_FILE_INVALID_HANDLE;
    if (path != nullptr && path[0] != '\0')
        h = os_file_open_real(path, kOpenData, 0, __FILE__, __LINE__);
    if (h == OS_FILE_INVALID_HANDLE)
        fail_msg(VAV_CTL_ERR_PATH, code, msg, path != nullptr ? path : "");
    return h;
}

/* Reads the header block of path, then stores in48 in it as the credential (written back
 * with a new checksum) or copies its credential out to out48, whichever is not null. */
int32_t move_credential(const char* path, int64_t hdr_pos, const uint8_t* in48, uint8_t* out48, int32_t* code,
                        char* msg)
{
    os_file_handle h = open_for_credential(path, code, msg);
    if (h == OS_FILE_INVALID_HANDLE)
        return VAV_CTL_ERR_PATH;
    uint8_t blk[VAV_BLOCK_SIZE];
    uint64_t pos = 0;
    int32_t rc = 0;
    if ((in48 == nullptr && out48 == nullptr) || !header_pos(h, hdr_pos, &pos) ||
        os_file_read_by_offset(h, pos, blk, sizeof blk) != 1) {
        rc = VAV_CTL_ERR_READ;
    } else if (in48 != nullptr) {
        memcpy(blk + VAV_CTL_CRED_OFF, in48, VAV_CTL_CRED_LEN);
        put_u32(blk, VAV_BLOCK_CHKSUM_OFF, os_file_calc_checksum_strict(blk, VAV_BLOCK_CHKSUM_OFF));
        if (os_file_write_by_offset_no_halt(h, pos, blk, sizeof blk, 0) != 0)
            rc = VAV_CTL_ERR_WRITE;
    } else {
        memcpy(out48, blk + VAV_CTL_CRED_OFF, VAV_CTL_CRED_LEN);
    }
    // The block held the credential: nothing of it stays behind on the stack.
    explicit_bzero(blk, sizeof blk);
    os_file_close(h);
    if (rc != 0)
        fail_msg(rc, code, msg, path);
    return rc;
}

} // namespace

namespace rvi::cluster {

int32_t cfg_locate_disks(uint32_t n, const os_file_handle* handles, int64_t* area_starts, uint32_t* version)
{
    if (n == 0 || n > VAV_CTL_MAX_DISKS)
        return VAV_ERR_CHECKSUM;
    // The members are checked together (one copy set, one AU size, one sequence); no
    // member is elected, since every one of them is written or only one is read.
    return vav3_dcrv_check_and_get(static_cast<uint16_t>(n), handles, area_starts, nullptr, nullptr, version,
                                   nullptr, 0, nullptr);
}

} // namespace rvi::cluster

extern "C" {

int32_t vav_ctl_write_ep_infos(uint32_t count, const os_file_handle* handles, const int64_t* area_starts,
                               uint32_t first_off, vav_cfg_ep* eps, uint8_t* buf64k, uint32_t version)
{
    return write_eps(count, handles, area_starts, first_off, eps, buf64k, version, vav_cfg_sys.vtd_path);
}

int32_t vav_ctl_write_grp_infos(vav_cfg_rec* cfg, uint32_t count, const os_file_handle* handles,
                                const int64_t* area_starts, uint32_t first_off, uint8_t* buf4k, int32_t)
{
    if (cfg == nullptr || handles == nullptr || area_starts == nullptr || buf4k == nullptr)
        return VAV_CTL_ERR_WRITE;
    uint32_t i = 0;
    for (vav_cfg_grp* g = cfg->grp_head; g != nullptr && i < VAV_MAX_GROUPS; g = g->next, i++) {
        memset(buf4k, 0, VAV_BLOCK_SIZE);
        uint8_t n_ep = g->n_ep < VAV_MAX_EPS ? g->n_ep : VAV_MAX_EPS;
        uint8_t n_err = g->n_err_ep < VAV_MAX_EPS ? g->n_err_ep : VAV_MAX_EPS;
        vav_grp_set_group_type(buf4k, g->grp_type);
        put_text(buf4k + 2, 128, g->grp_name);
        vav_grp_set_n_ep(buf4k, g->n_ep);
        memcpy(buf4k + 131, g->ep_arr, n_ep);
        vav_grp_set_err_n_ep(buf4k, g->n_err_ep);
        memcpy(buf4k + 148, g->err_ep_arr, n_err);
        vav_grp_set_disk_check_err_count(buf4k, g->dskchk_cnt);
        g->timestamp++;
        put_u64(buf4k, 176, g->timestamp);
        vav_grp_set_checksum(buf4k, os_file_calc_checksum_strict(buf4k, VAV_BLOCK_CHKSUM_OFF));
        if (!write_all(count, handles, area_starts, first_off + i * static_cast<uint64_t>(VAV_BLOCK_SIZE),
                       buf4k, VAV_BLOCK_SIZE))
            return VAV_CTL_ERR_WRITE;
    }
    return 0;
}

int32_t vav_ctl_write_to_file(uint32_t count, const char* const* paths, vav_cfg_rec* cfg)
{
    if (count == 0 || count > VAV_CTL_MAX_DISKS || paths == nullptr || cfg == nullptr)
        return VAV_CTL_ERR_PATH;
    os_file_handle h[VAV_CTL_MAX_DISKS];
    int64_t area[VAV_CTL_MAX_DISKS] = {};
    uint32_t opened = 0;
    int32_t rc = 0;
    for (; opened < count; opened++) {
        h[opened] = paths[opened] != nullptr && paths[opened][0] != '\0'
                        ? os_file_open_real(paths[opened], kOpenData, 0, __FILE__, __LINE__)
                        : OS_FILE_INVALID_HANDLE;
        if (h[opened] == OS_FILE_INVALID_HANDLE) {
            rc = VAV_CTL_ERR_PATH;
            break;
        }
    }
    uint32_t version = 0;
    if (rc == 0 && rvi::cluster::cfg_locate_disks(count, h, area, &version) < 0)
        rc = VAV_CTL_ERR_PATH;
    if (rc == 0)
        rc = write_disks(count, h, area, cfg, version, false);
    for (uint32_t i = 0; i < opened; i++)
        os_file_close(h[i]);
    return rc;
}

int32_t vav_ctl_write_to_file_low(os_file_handle h, int64_t area_start, vav_cfg_rec* cfg)
{
    if (cfg == nullptr || area_start < 0)
        return VAV_CTL_ERR_WRITE;
    return write_disks(1, &h, &area_start, cfg, VAV_DCRV_DISK_VER, true);
}

int32_t vav_ctl_write_enc_pwd(const char* path, int64_t hdr_pos, const uint8_t* blk48, int32_t* code,
                              char* msg)
{
    return move_credential(path, hdr_pos, blk48, nullptr, code, msg);
}

int32_t vav_ctl_read_enc_pwd(const char* path, int64_t hdr_pos, uint8_t* blk48, int32_t* code, char* msg)
{
    return move_credential(path, hdr_pos, nullptr, blk48, code, msg);
}

} // extern "C"
