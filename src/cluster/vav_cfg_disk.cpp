/* Reading a registry configuration back from a registry disk: the header block's
 * settings, the group blocks and the EP records of each group.  Counts and EP numbers come
 * from the disk and are checked before they index anything. */
#include "cluster/vav_ctl.h"

#include "cluster/vav_fmt.h"
#include "cluster/vav_sys.h"
#include "os/file.h"
#include "os/file_checksum.h"

#include <stdlib.h>
#include <string.h>

namespace {

using rvi::cluster::get_u16;
using rvi::cluster::get_u32;
using rvi::cluster::get_u64;

// Rebuilds a configuration record from the blocks of a registry disk. A read locates the registry
// area, takes the header block, then the group blocks, then the EP records; the order is fixed,
// since the header gives the number of groups and a group gives the type and EP numbers that
// locate its records. Two versions are in play: the disk version selects how much of an EP record
// is summed, the registry version in the header decides whether checksums and full validation
// apply. The complete readers discard the record on failure, while the single-step ones keep what
// they read before the error.
constexpr uint32_t kDcrvFloor = 12288;
constexpr uint32_t kOpenData = 4;
constexpr uint16_t kCheckedAbove = 0x101; // registry versions whose checksums are tested

/* Heap buffers of one read, freed with it. */
struct Buf {
    // malloc may fail, so p must be tested for null before use; the destructor's free accepts
    // null.
    explicit Buf(size_t n) : p(static_cast<uint8_t*>(malloc(n))) {}
    ~Buf() { free(p); }
    // A copy would free the same memory twice.
    Buf(const Buf&) = delete;
    Buf& operator=(const Buf&) = delete;
    uint8_t* p;
};

// Searches the record it is given, which need not be vav_cfg_sys; null when no group has the
// number.
vav_cfg_grp* find_seqno(const vav_cfg_rec* cfg, uint16_t seqno)
{
    for (vav_cfg_grp* g = cfg->grp_head; g != nullptr; g = g->next) {
        if (g->grp_seqno == seqno)
            return g;
    }
    return nullptr;
}

// dst needs width + 1 bytes: a 128-byte disk field may fill its width without a terminator and
// goes into a 129-byte array.
void take_text(char* dst, const uint8_t* src, size_t width)
{
    memcpy(dst, src, width);
    dst[width] = '\0';
}

/* Drops the last group or EP of a list (a refused block). */
void drop_last_grp(vav_cfg_rec* cfg)
{
    // The list must not be empty. Only the group itself is freed, which is enough because its EPs
    // are read in a later pass.
    vav_cfg_grp* g = cfg->grp_tail;
    cfg->grp_tail = g->prev;
    if (g->prev != nullptr)
        g->prev->next = nullptr;
    else
        cfg->grp_head = nullptr;
    cfg->n_grp_obj--;
    free(g);
}

void drop_last_ep(vav_cfg_grp* g)
{
    vav_cfg_ep* e = g->ep_tail;
    g->ep_tail = e->prev;
    if (e->prev != nullptr)
        e->prev->next = nullptr;
    else
        g->ep_head = nullptr;
    // n_ep keeps the count from the disk; only the number of objects goes down.
    g->n_ep_obj--;
    free(e);
}

/* Takes the settings of a header block into cfg; -13210 for a block that no reader may
 * take (no groups, more groups than slots, a checksum that does not match). */
int32_t take_header(vav_cfg_rec* cfg, const uint8_t* blk)
{
    // The fields are stored before they are tested, so after an error cfg holds values of a
    // refused block and the caller has to clear it. The signature is stored but not judged here.
    cfg->sig = vav_ctl_hdr_get_sig(blk);
    cfg->ver = vav_ctl_hdr_get_ver(blk);
    cfg->checksum = vav_ctl_hdr_get_checksum(blk);
    cfg->n_grp = vav_ctl_hdr_get_n_group(blk);
    cfg->oguid = static_cast<int64_t>(vav_ctl_hdr_get_oguid(blk));
    take_text(cfg->vtd_path, blk + 8, 256);
    // Tested for old registry versions too, because this count drives the loops over the groups.
    if (cfg->n_grp == 0 || cfg->n_grp > VAV_MAX_GROUPS)
        return VAV_CTL_ERR_CHECK;
    // Versions up to 0x101 pass without this test. The sum covers the first VAV_BLOCK_CHKSUM_OFF
    // bytes of the block.
    if (cfg->ver > kCheckedAbove && cfg->checksum != os_file_calc_checksum_strict(blk, VAV_BLOCK_CHKSUM_OFF))
        return VAV_CTL_ERR_CHECK;
    return 0;
}

/* Groups and then each group's EPs. */
int32_t read_content(os_file_handle h, int64_t area, uint32_t version, vav_cfg_rec* cfg)
{
    Buf blk(VAV_BLOCK_SIZE);
    Buf rec(VAV_EP_REC_SIZE);
    if (blk.p == nullptr || rec.p == nullptr)
        return VAV_CTL_ERR_MEMORY;
    int32_t rc = vav_cfg_get_grp_info_low(h, area, cfg, blk.p);
    // i serves as the sequence number because vav_cfg_get_grp_info_low numbers groups by their
    // block position. The loop ends at the first error and leaves the objects read so far in cfg.
    for (uint16_t i = 0; rc == 0 && i < cfg->n_grp; i++)
        rc = vav_cfg_get_ep_info_low(h, area, version, cfg, i, rec.p);
    return rc;
}

} // namespace

extern "C" {

// cfg->n_grp must be set beforehand, as it decides how many blocks are read. Groups are appended,
// so a second call on the same record would add them again.
int32_t vav_cfg_get_grp_info_low(os_file_handle h, int64_t area_start, vav_cfg_rec* cfg, uint8_t* buf4k)
{
    if (cfg == nullptr || buf4k == nullptr || area_start < 0)
        return VAV_CTL_ERR_READ;
    uint32_t n = cfg->n_grp < VAV_MAX_GROUPS ? cfg->n_grp : VAV_MAX_GROUPS;
    for (uint32_t i = 0; i < n; i++) {
        // The header takes the first block, so group 0 starts one block into the area and group 2
        // three blocks. The ull operand keeps the product 64 bits wide.
        uint64_t pos = static_cast<uint64_t>(area_start) + (i + 1ull) * VAV_BLOCK_SIZE;
        if (!rvi::cluster::vav_read_disk(h, pos, buf4k, VAV_BLOCK_SIZE))
            return VAV_CTL_ERR_READ;
        vav_cfg_grp* g = rvi::cluster::cfg_grp_append(cfg);
        if (g == nullptr)
            return VAV_CTL_ERR_MEMORY;
        g->grp_seqno = static_cast<uint16_t>(i);
        g->grp_type = vav_grp_get_group_type(buf4k);
        g->n_ep = vav_grp_get_n_ep(buf4k);
        g->n_err_ep = vav_grp_get_err_n_ep(buf4k);
        g->dskchk_cnt = vav_grp_get_disk_check_err_count(buf4k);
        g->timestamp = get_u64(buf4k, 176);
        g->checksum = vav_grp_get_checksum(buf4k);
        take_text(g->grp_name, buf4k + 2, 128);
        vav_grp_get_ep_arr(buf4k, g->ep_arr);
        vav_grp_get_err_ep_arr(buf4k, g->err_ep_arr);
        bool bad_sum = g->checksum != os_file_calc_checksum_strict(buf4k, VAV_BLOCK_CHKSUM_OFF);
        // Counts past the 16-place arrays never come from a sound block.
        bool bad_count = g->n_ep > VAV_MAX_EPS || g->n_err_ep > VAV_MAX_EPS;
        // A count out of range is refused for every registry version, a wrong checksum only above
        // 0x101. Groups taken earlier stay in the list.
        if (bad_count || (bad_sum && cfg->ver > kCheckedAbove)) {
            drop_last_grp(cfg);
            return VAV_CTL_ERR_CHECK;
        }
    }
    return 0;
}

// The group must already be in cfg with its type, n_ep and ep_arr; an unknown number gives -1.
// buf64k must hold VAV_EP_REC_SIZE bytes.
int32_t vav_cfg_get_ep_info_low(os_file_handle h, int64_t area_start, uint32_t version, vav_cfg_rec* cfg,
                                uint16_t grp_seqno, uint8_t* buf64k)
{
    if (cfg == nullptr || buf64k == nullptr || area_start < 0)
        return VAV_CTL_ERR_READ;
    vav_cfg_grp* g = find_seqno(cfg, grp_seqno);
    if (g == nullptr)
        return -1;
    uint32_t base = rvi::cluster::ep_area_offset(g->grp_type, 0);
    // The area depends on the group type. An offset of 0 would lead to the header block, so it is
    // taken as no EP area for this type.
    if (base == 0 || g->n_ep > VAV_MAX_EPS)
        return VAV_CTL_ERR_CHECK;
    // The length follows the disk version, while the test below is switched on by the registry
    // version cfg->ver.
    uint32_t sum_len = version > kDcrvFloor ? VAV_EP_CHKSUM_OFF : VAV_BLOCK_CHKSUM_OFF;
    for (uint32_t k = 0; k < g->n_ep; k++) {
        // The array names the records to read: n_ep 2 with entries 1 and 3 reads records 1 and 3
        // and skips 0 and 2.
        uint8_t s = g->ep_arr[k];
        // An EP number past the 16 records would read another area, or past the registry.
        if (s >= VAV_MAX_EPS)
            return VAV_CTL_ERR_CHECK;
        uint64_t pos = static_cast<uint64_t>(area_start) + base + s * static_cast<uint64_t>(VAV_EP_REC_SIZE);
        if (!rvi::cluster::vav_read_disk(h, pos, buf64k, VAV_EP_REC_SIZE))
            return VAV_CTL_ERR_READ;
        vav_cfg_ep* e = rvi::cluster::cfg_ep_append(g);
        if (e == nullptr)
            return VAV_CTL_ERR_MEMORY;
        e->kind = g->grp_type;
        e->vav_seqno = s;
        e->ep_seqno = get_u16(buf64k, 2);
        e->lsnr_port = get_u16(buf64k, 640);
        e->check_port = get_u16(buf64k, 772);
        e->shm_key = get_u32(buf64k, 1024);
        e->shm_size = get_u32(buf64k, 1028);
        // check_port ends at byte 773, so the 64-bit timestamp at 774 is unaligned and is fetched
        // by byte offset through get_u64.
        e->timestamp = get_u64(buf64k, 774);
        e->checksum = get_u32(buf64k, VAV_EP_CHKSUM_OFF);
        take_text(e->ep_name, buf64k + 4, 128);
        take_text(e->host, buf64k + 512, 128);
        take_text(e->asm_load_path, buf64k + 1536, 256);
        take_text(e->bak_path, buf64k + 1792, 256);
        take_text(e->vip, buf64k + 644, 128);
        // The sum is compared after the EP is in the list, so a record that fails has to be taken
        // out again; EPs before it remain.
        if (cfg->ver > kCheckedAbove && e->checksum != os_file_calc_checksum_strict(buf64k, sum_len)) {
            drop_last_ep(g);
            return VAV_CTL_ERR_CHECK;
        }
    }
    return 0;
}

int32_t vav_cfg_get_grp_info(os_file_handle h)
{
    int64_t area = -1;
    uint32_t version = 0;
    int32_t rc = rvi::cluster::cfg_locate_disks(1, &h, &area, &version);
    if (rc < 0)
        return rc;
    Buf blk(VAV_BLOCK_SIZE);
    if (blk.p == nullptr)
        return VAV_CTL_ERR_MEMORY;
    // Works with the n_grp that vav_cfg_sys holds at this moment, so the header settings must be
    // there first. The handle stays open.
    return vav_cfg_get_grp_info_low(h, area, &vav_cfg_sys, blk.p);
}

// vav_cfg_get_grp_info has to run first; without the group in vav_cfg_sys the result is -1.
int32_t vav_cfg_get_ep_info(os_file_handle h, uint16_t grp_seqno)
{
    int64_t area = -1;
    uint32_t version = 0;
    int32_t rc = rvi::cluster::cfg_locate_disks(1, &h, &area, &version);
    if (rc < 0)
        return rc;
    Buf rec(VAV_EP_REC_SIZE);
    if (rec.p == nullptr)
        return VAV_CTL_ERR_MEMORY;
    return vav_cfg_get_ep_info_low(h, area, version, &vav_cfg_sys, grp_seqno, rec.p);
}

int32_t vav_cfg_sys_init_from_vav(const char* path, uint32_t version)
{
    rvi::cluster::cfg_sys_reset();
    os_file_handle h = path != nullptr && path[0] != '\0'
                           ? os_file_open_real(path, kOpenData, 0, __FILE__, __LINE__)
                           : OS_FILE_INVALID_HANDLE;
    if (h == OS_FILE_INVALID_HANDLE) {
        vav_cfg_sys_destroy();
        return VAV_CTL_ERR_PATH;
    }
    int64_t area = -1;
    // Starts as the caller's version; the disk search gets its address and may replace it, and the
    // later steps use the result.
    uint32_t disk_version = version;
    int32_t rc = rvi::cluster::cfg_locate_disks(1, &h, &area, &disk_version);
    if (rc >= 0) {
        // The search may succeed with a positive value, while the steps below go on only at
        // exactly 0.
        rc = 0;
        Buf blk(VAV_BLOCK_SIZE);
        // If the block at area lacks the signature, the block at the old offset for this disk
        // version is read over it, and take_header works on whichever was read last.
        if (blk.p == nullptr) {
            rc = VAV_CTL_ERR_MEMORY;
        } else if (!rvi::cluster::vav_read_disk(h, static_cast<uint64_t>(area), blk.p, VAV_BLOCK_SIZE)) {
            rc = VAV_CTL_ERR_READ;
        } else if (vav_ctl_hdr_get_sig(blk.p) != VAV_HDR_SIG &&
                   !rvi::cluster::vav_read_disk(h, vav3_get_old_disk_offset(disk_version), blk.p,
                                                VAV_BLOCK_SIZE)) {
            rc = VAV_CTL_ERR_READ;
        }
        if (rc == 0)
            rc = take_header(&vav_cfg_sys, blk.p);
    }
    if (rc == 0)
        rc = read_content(h, area, disk_version, &vav_cfg_sys);
    // Full validation is limited to registries of the current version; others are accepted on the
    // structural checks alone. The validator answers 1 for valid, hence the comparison with 1.
    if (rc == 0 && vav_cfg_sys.ver == VAV_VERSION && vav_cfg_sys_validate(1, disk_version) != 1)
        rc = VAV_CTL_ERR_INVALID;
    // Once the file is open no path returns early, so the handle is closed exactly once, on
    // success and on failure.
    os_file_close(h);
    if (rc != 0)
        vav_cfg_sys_destroy();
    return rc;
}

// Finds the registry through the descriptors in the first allocation unit. The handle belongs to
// the caller and stays open; cfg is cleared at the start, so an early return leaves it empty.
int32_t vav_cfg_init_from_dcrv(os_file_handle h, uint32_t au_size, vav_cfg_rec* cfg, int64_t* area_start)
{
    if (cfg == nullptr)
        return VAV_CTL_ERR_READ;
    rvi::cluster::cfg_clear(cfg);
    if (au_size < VAV_CTL_MIN_AU)
        return VAV_CTL_ERR_NO_VAV_FILE;
    int32_t rc = 0;
    uint64_t area = 0;
    {
        // The inner scope frees this buffer, a whole allocation unit, before the registry itself
        // is read.
        Buf au0(au_size);
        if (au0.p == nullptr)
            return VAV_CTL_ERR_MEMORY;
        if (!rvi::cluster::vav_read_disk(h, 0, au0.p, au_size))
            return VAV_CTL_ERR_READ;
        uint32_t d = VAV_DCRV_FIRST_VAV_FILE;
        // The bound is the number of whole descriptors in the buffer, so the owner field is read
        // inside it; reaching the bound means no descriptor matched.
        for (; d < au_size / VAV_XDESC_SIZE; d++) {
            uint16_t owner = get_u16(au0.p, d * VAV_XDESC_SIZE + 24);
            if (owner >= VAV_DCRV_FIRST_VAV_FILE && owner <= VAV_DCRV_LAST_VAV_FILE)
                break;
        }
        if (d >= au_size / VAV_XDESC_SIZE)
            return VAV_CTL_ERR_NO_VAV_FILE;
        // The descriptor's index is also the number of its allocation unit: index 40 with an
        // au_size of 1048576 gives 41943040.
        area = static_cast<uint64_t>(d) * au_size;
    }
    // Set before the header is read, so the caller may receive a position even when the function
    // then fails.
    if (area_start != nullptr)
        *area_start = static_cast<int64_t>(area);
    Buf blk(VAV_BLOCK_SIZE);
    if (blk.p == nullptr)
        return VAV_CTL_ERR_MEMORY;
    if (!rvi::cluster::vav_read_disk(h, area, blk.p, VAV_BLOCK_SIZE))
        return VAV_CTL_ERR_READ;
    rc = take_header(cfg, blk.p);
    // take_header does not judge the signature, and unlike vav_cfg_sys_init_from_vav there is no
    // second place to look.
    if (rc == 0 && cfg->sig != VAV_HDR_SIG)
        rc = VAV_CTL_ERR_CHECK;
    if (rc == 0)
        rc = read_content(h, static_cast<int64_t>(area), VAV_DCRV_DISK_VER, cfg);
    if (rc == 0 && cfg->ver == VAV_VERSION && vav_cfg_sys_validate_low(cfg, 1, VAV_DCRV_DISK_VER) != 1)
        rc = VAV_CTL_ERR_INVALID;
    // Removes settings and groups taken before the error, so the caller never sees half a
    // configuration.
    if (rc != 0)
        rvi::cluster::cfg_clear(cfg);
    return rc;
}

} // extern "C"
