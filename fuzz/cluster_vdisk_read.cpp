// Opens a voting disk built from the input (with the header check) and reads its groups and
// EP blocks back through the decoders.
//
// Input: one mode byte, then the 512-byte disk header, the 1,024-byte voting-disk header and
// the bytes of group 0's area from its EP-list sector on (each shorter when the input ends).
// The header sits at 4 KiB instead of 8 MiB so that every image stays small.  Mode bits make
// the fuzzed bytes pass the early checks so that the deeper code is reached: 1 a sealed disk
// header (group 125, magic, version), 2 disk version 4100 (else 4099), 4 a sealed voting-disk
// header ("VTDSK", 257, a count of 1 to 20), 8 a basic-info sector in range (type 2 to 4,
// 1 to 16 EPs); the high four bits pick the EP block also read on its own.  The image always
// has room for 20 groups, so no read runs past its end.
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cluster/vav_sys.h"
#include "cluster/vtdsk.h"
#include "cluster_fuzz_disk.h"

namespace {

constexpr uint64_t kMiB = 1048576;
constexpr uint32_t kHead = 4096;
constexpr uint64_t kDiskLen = kMiB + kHead + VTD_HDR_LEN + VTD_MAX_GROUPS * uint64_t{VTD_GROUP_AREA_LEN};

void put(uint8_t* p, const void* v, size_t n)
{
    memcpy(p, v, n); // little-endian host
}

void check_ep(const vtd_ep_info& ep)
{
    if (memchr(ep.ep_name, '\0', sizeof ep.ep_name) == nullptr || ep.crash_over > 1)
        abort();
    for (uint8_t f : ep.link_lost)
        if (f > 1)
            abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = cluster_fuzz::scratch_disk("vdisk");
    vtd_asm_head_size_set(kHead);
    if (size < 1)
        return 0;
    uint8_t mode = data[0];
    data++;
    size--;
    uint32_t version = (mode & 2) ? 4100 : 4099;
    uint64_t base = (mode & 2) ? kMiB : 0;

    int fd = open(path.c_str(), O_RDWR | O_TRUNC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(kDiskLen)) != 0)
        abort();

    std::vector<uint8_t> dh = cluster_fuzz::take(data, size, VTD_SECTOR);
    if (mode & 1) {
        uint16_t gid = VTD_DISK_GROUP_ID;
        uint32_t magic = 0x68658377u;
        put(dh.data(), &gid, 2);
        put(dh.data() + 8, &version, 4);
        put(dh.data() + 12, &magic, 4);
        cluster_fuzz::seal(dh.data(), 508);
    }
    bool ok = pwrite(fd, dh.data(), VTD_SECTOR, 0) == VTD_SECTOR;
    if (mode & 2)
        ok = ok && pwrite(fd, dh.data(), VTD_SECTOR, static_cast<off_t>(kMiB)) == VTD_SECTOR;

    std::vector<uint8_t> vh = cluster_fuzz::take(data, size, VTD_HDR_LEN);
    if (mode & 4) {
        uint32_t ver = VTD_HDR_VERSION;
        uint16_t n = static_cast<uint16_t>(vh[17] % VTD_MAX_GROUPS + 1);
        memcpy(vh.data(), VTD_HDR_SIG, VTD_HDR_SIG_LEN);
        put(vh.data() + VTD_HDR_VER_OFF, &ver, 4);
        put(vh.data() + VTD_HDR_N_GROUP_OFF, &n, 2);
        cluster_fuzz::seal(vh.data(), VTD_HDR_CHKSUM_OFF);
    }
    ok = ok && pwrite(fd, vh.data(), VTD_HDR_LEN, static_cast<off_t>(base + kHead)) == VTD_HDR_LEN;

    if (size > 0) {
        std::vector<uint8_t> area =
            cluster_fuzz::take(data, size, size < VTD_GROUP_AREA_LEN ? size : VTD_GROUP_AREA_LEN);
        if ((mode & 8) && area.size() >= VTD_GRP_BINFO_OFF + 4) {
            uint16_t type = static_cast<uint16_t>(2 + area[VTD_GRP_BINFO_OFF] % 3);
            uint16_t n_ep = static_cast<uint16_t>(1 + area[VTD_GRP_BINFO_OFF + 2] % VTD_MAX_EPS);
            put(area.data() + VTD_GRP_BINFO_OFF, &type, 2);
            put(area.data() + VTD_GRP_BINFO_OFF + 2, &n_ep, 2);
        }
        ok = ok && pwrite(fd, area.data(), area.size(), static_cast<off_t>(base + kHead + VTD_HDR_LEN)) ==
                       static_cast<ssize_t>(area.size());
    }
    close(fd);
    if (!ok)
        abort();

    vtd_sys_open(path.c_str(), 1);
    if (g_vtd_handle == -1)
        abort(); // the image always exists and opens
    vtd_grp_info grp;
    vtd_ep_info ep;
    for (uint16_t g = 0; g < 2; g++) {
        if (vtd_group_info_get(g, &grp) == 0) {
            if (grp.n_ep < 1 || grp.n_ep > VTD_MAX_EPS || grp.grp_seq != g)
                abort();
            for (uint8_t k = 0; k < grp.n_ep; k++)
                check_ep(grp.eps[k]);
        }
        if (vtd_blk_info_get(g, static_cast<uint8_t>(mode >> 4), &ep) == 0)
            check_ep(ep);
    }
    uint16_t n_group = 0;
    if (vtd_n_group_get(&n_group) == 0 && n_group > 0 && n_group != VTD_N_GROUP_UNKNOWN)
        vtd_group_init(0, &grp, 0);
    vtd_sys_close();
    return 0;
}
