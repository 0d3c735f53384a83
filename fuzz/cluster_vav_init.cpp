// Loads the version-1 registry from a sparse disk whose disk header, header block, group blocks
// and one EP record come from the input, then runs the lookups and a failed-EP edit over it.
//
// Input: one mode byte, then the 512-byte disk header, the 4,096-byte header block, up to four
// group blocks and the first 4,096 bytes of DB EP record 0 (each shorter when the input ends).
// Mode bits make the fuzzed bytes pass the early checks so that the deeper code is reached:
// 1 a valid disk header (group 126, magic, version, checksum), 2 a signature, a version of
// at most 0x103 and a group count below 9 in a sealed header block, 4 sealed group blocks,
// 8 disk version 4100 (else 4099), 16 a sealed EP record.
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cluster/vav_fmt.h"
#include "cluster/vav_sys.h"
#include "os/file_checksum.h"

namespace {

constexpr uint64_t kMiB = 1048576;
constexpr uint64_t kDiskLen = kMiB + VAV_IMAGE_LEN;

// The disk is a memory file: sparse, so the blocks the input does not supply
// read as zeros, and each input's truncation and writes never reach a file
// system.  The registry opens it by its /proc path like any disk file.
int g_fd = -1;

std::string& disk_path()
{
    static std::string p;
    return p;
}

void setup()
{
    g_fd = memfd_create("rvi_fuzz_vav", MFD_CLOEXEC);
    if (g_fd < 0)
        abort();
    disk_path() = "/proc/self/fd/" + std::to_string(g_fd);
    rvi::cluster::set_sleep_for_test([](uint32_t) {});
}

void seal(uint8_t* p, uint32_t at)
{
    uint32_t v = os_file_calc_checksum_strict(p, at);
    memcpy(p + at, &v, 4); // little-endian host
}

// Takes up to len bytes of the input into a zeroed piece of that length.
std::vector<uint8_t> take(const uint8_t*& data, size_t& size, size_t len)
{
    std::vector<uint8_t> out(len, 0);
    size_t n = size < len ? size : len;
    if (n > 0)
        memcpy(out.data(), data, n);
    data += n;
    size -= n;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (disk_path().empty())
        setup();
    if (size < 1)
        return 0;
    uint8_t mode = data[0];
    data++;
    size--;
    uint32_t version = (mode & 8) ? 4100 : 4099;
    uint64_t base = (mode & 8) ? kMiB : 0;
    uint64_t area = base + VAV_AREA_DISK_OFF;

    const int fd = g_fd;
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(kDiskLen)) != 0)
        abort();

    std::vector<uint8_t> hdr = take(data, size, 512);
    if (mode & 1) {
        uint16_t gid = 126;
        uint32_t magic = VAV_DISK_MAGIC;
        memcpy(hdr.data(), &gid, 2);
        memcpy(hdr.data() + 8, &version, 4);
        memcpy(hdr.data() + 12, &magic, 4);
        seal(hdr.data(), 508);
    }
    bool ok = pwrite(fd, hdr.data(), 512, 0) == 512;
    if (mode & 8)
        ok = ok && pwrite(fd, hdr.data(), 512, static_cast<off_t>(kMiB)) == 512;

    std::vector<uint8_t> hb = take(data, size, 4096);
    if (mode & 2) {
        uint32_t sig = VAV_HDR_SIG;
        uint16_t ver = static_cast<uint16_t>(hb[4] % 0x104);
        uint16_t n_group = static_cast<uint16_t>(hb[6] % 9);
        memcpy(hb.data(), &sig, 4);
        memcpy(hb.data() + 4, &ver, 2);
        memcpy(hb.data() + 6, &n_group, 2);
        seal(hb.data(), 4092);
    }
    ok = ok && pwrite(fd, hb.data(), 4096, static_cast<off_t>(area)) == 4096;
    for (uint32_t i = 0; i < 4 && size > 0; i++) {
        std::vector<uint8_t> gb = take(data, size, 4096);
        if (mode & 4)
            seal(gb.data(), 4092);
        ok = ok && pwrite(fd, gb.data(), 4096, static_cast<off_t>(area + (i + 1) * 4096)) == 4096;
    }
    if (size > 0) {
        std::vector<uint8_t> ep = take(data, size, 4096);
        ep.resize(VAV_EP_REC_SIZE, 0);
        if (mode & 16)
            seal(ep.data(), VAV_EP_CHKSUM_OFF);
        ok = ok && pwrite(fd, ep.data(), ep.size(), static_cast<off_t>(area + VAV_EP_AREA_DB)) ==
                       static_cast<ssize_t>(ep.size());
    }
    if (!ok)
        abort();

    char msg[VAV_MSG_LEN];
    uint32_t msg_len = 0;
    uint32_t ver_out = 0;
    if (vav_sys_init(nullptr, disk_path().c_str(), &ver_out, msg, &msg_len) != 0) {
        if (msg_len != strlen(msg) || msg_len >= VAV_MSG_LEN)
            abort();
        return 0;
    }
    vav_hdr_info hi;
    vav_dll_get_hdr_info(&hi);
    vav_grp_info gi;
    vav_ep_info ei;
    for (uint16_t i = 0; i < 5; i++) {
        if (vav_dll_get_grp_info(i, &gi) == 0) {
            for (int k = 0; k < gi.n_ep; k++)
                vav_dll_get_ep_info_by_type(gi.group_type, gi.ep_arr[k], &ei);
        }
    }
    uint16_t vs = 0, es = 0, gx = 0;
    uint8_t n = 0, n_ep = 0, arr[16], eps[16], map[16];
    vav_dll_get_group_seq_by_type(VAV_GRP_TYPE_DB, "EP01", &vs, &es, &gx);
    vav_dll_get_ep_info_by_name(VAV_GRP_TYPE_DB, "EP01", &ei);
    vav_dll_get_group_seq_by_name("GRP_DB", &n);
    vav_dll_get_n_group(VAV_GRP_TYPE_CSS);
    vav_dll_group_get_err_ep_arr(0, &n, arr, map);
    vav_dll_group_get_ok_ep_arr_ex(0, &n_ep, &n, arr, eps, map);
    vav_dll_group_append_err_ep(0, static_cast<uint8_t>(mode >> 4));
    vav_dll_group_remove_err_ep(0, 0);
    vav_sys_destroy(nullptr);
    return 0;
}
