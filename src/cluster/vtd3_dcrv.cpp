/* Finding the voting area on the members of a DCRV copy set: every member's
 * disk header and descriptor sector must agree (group, AU size, generation,
 * sequence, distinct copy numbers), then the directory of the first member
 * names the voting file (numbers 13 to 17) whose first extent starts the area
 * on every member. */
#include "cluster/vav_fmt.h"
#include "cluster/vtd3_blk.h"
#include "errlog/elog.h"
#include "os/file.h"
#include "os/file_checksum.h"

#include <string.h>

using namespace rvi::cluster;

namespace {

constexpr uint32_t kSector = 512;
constexpr uint16_t kMaxCopyNo = 4;
constexpr uint16_t kNoCopy = 0xFFFF;
/* Descriptor sector (the disk header is read by dcrv_hdr_read). */
constexpr uint32_t kDescSeq = 6, kDescSmall = 56, kDescDirAu = 58;

bool read_sector(os_file_handle h, uint64_t pos, uint8_t* buf)
{
    return os_file_read_by_offset(h, pos, buf, kSector) == 1;
}

/* The voting file among directory entries 13 to 17 of the first member; a damaged extent
 * descriptor is reported with the place it was met. */
int32_t find_voting_file(os_file_handle h, uint32_t dir_au, uint32_t au, uint32_t* first_au)
{
    int32_t rc = rvi::cluster::dcrv_search_file(h, dir_au, au, VTD3_DCRV_FIRST_FILE, VTD3_DCRV_LAST_FILE,
                                                "vtdsk3_read_xdesc_on_disk", first_au);
    if (rc != 0 && rc != VAV_ERR_CHECKSUM)
        elog_try_report_zverr(rc, __FILE__, __LINE__);
    return rc;
}

} // namespace

extern "C" {

int32_t vtdsk3_read_xdesc_on_disk(os_file_handle h, uint32_t n, uint8_t* buf, uint8_t** desc,
                                  uint32_t au_size)
{
    return rvi::cluster::dcrv_read_xdesc(h, n, buf, desc, au_size, "vtdsk3_read_xdesc_on_disk");
}

int32_t vtdsk3_dcrv_check_and_get(uint16_t n, const os_file_handle* handles, uint64_t* area_bases,
                                  uint16_t* copy_nos, uint32_t* seq, int32_t* version, uint32_t* au_size)
{
    if (n == 0 || n > VTD3_N_THREADS || handles == nullptr || area_bases == nullptr)
        return VTD3_ERR_DCRV_DISK;
    alignas(kSector) uint8_t hdr[kSector];
    dcrv_hdr_fields f[VTD3_N_THREADS];
    bool seen[kMaxCopyNo + 1] = {};
    for (uint16_t i = 0; i < n; i++) {
        if (!read_sector(handles[i], 0, hdr))
            return VAV_ERR_READ;
        dcrv_hdr_read(hdr, &f[i]);
        if (!f[i].sealed || !dcrv_hdr_is_dcrv(f[i]))
            return VAV_ERR_CHECKSUM;
        uint16_t copy = f[i].copy_no;
        if (copy == kNoCopy && f[i].group == VAV_DISK_GROUP_ID)
            return VTD3_ERR_DCRV_COPY;
        if (copy > kMaxCopyNo || f[i].group != VAV_DISK_GROUP_ID)
            return VTD3_ERR_DCRV_DISK;
        if (seen[copy])
            return VTD3_ERR_DCRV_COPY;
        seen[copy] = true;
    }
    uint16_t au_mib = f[0].au_mib;
    uint32_t au = dcrv_au_bytes(au_mib);
    if (au == 0)
        return VTD3_ERR_DCRV_DISK;
    for (uint16_t i = 0; i < n; i++) {
        if (f[i].state != 1 || f[i].au_mib != au_mib)
            return VTD3_ERR_DCRV_DISK;
    }
    alignas(kSector) uint8_t desc[kSector];
    uint32_t set_seq = 0;
    for (uint16_t i = 0; i < n; i++) {
        if (!read_sector(handles[i], au, desc))
            return VAV_ERR_READ;
        int32_t belongs = dcrv_desc_matches(desc, f[i]);
        if (belongs < 0)
            return VAV_ERR_CHECKSUM;
        if (belongs == 0)
            return VTD3_ERR_DCRV_DISK;
        if (i == 0)
            set_seq = get_u32(desc, kDescSeq);
        else if (get_u32(desc, kDescSeq) != set_seq)
            return VTD3_ERR_DCRV_DISK;
        if (copy_nos != nullptr)
            copy_nos[i] = f[i].copy_no;
    }
    if (get_u16(desc, kDescSmall) > 4)
        return VTD3_ERR_DCRV_DISK;
    uint32_t first_au = 0;
    int32_t rc = find_voting_file(handles[0], get_u32(desc, kDescDirAu), au, &first_au);
    if (rc != 0)
        return rc;
    for (uint16_t i = 0; i < n; i++)
        area_bases[i] = static_cast<uint64_t>(first_au) * au;
    if (version != nullptr)
        *version = VTD3_DCRV_VERSION;
    if (au_size != nullptr)
        *au_size = au;
    if (seq != nullptr)
        *seq = set_seq;
    return 0;
}

} // extern "C"
