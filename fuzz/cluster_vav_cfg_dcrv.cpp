/* Reading a registry configuration from one DCRV disk over a fuzzed AU 0 (its extent
 * descriptors name the registry AU) and fuzzed header and group blocks at that AU.  The
 * first byte picks the AU size and whether the blocks get their checksums sealed so that
 * the reader gets past them.  Every result must be a known code; a configuration read must
 * hold its limits and sit at the AU that AU 0 names. */
#include "cluster/vav_ctl.h"
#include "cluster_fuzz_disk.h"
#include "os/file.h"

#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr uint64_t kDiskLen = 8u << 20; // AU 127 of 4 KiB plus a whole registry area fits

void check(bool ok)
{
    if (!ok)
        abort();
}

void put(int fd, uint64_t pos, const std::vector<uint8_t>& b)
{
    check(pwrite(fd, b.data(), b.size(), static_cast<off_t>(pos)) == static_cast<ssize_t>(b.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint32_t kAu[] = {288, 512, 1024, 4096};
    if (size < 1)
        return 0;
    uint8_t sel = data[0];
    data++;
    size--;
    uint32_t au = kAu[sel & 3];
    bool seal = (sel & 4) != 0;
    const std::string& path = cluster_fuzz::scratch_disk("vav_cfg_dcrv");
    int fd = open(path.c_str(), O_RDWR);
    check(fd >= 0);
    check(ftruncate(fd, 0) == 0 && ftruncate(fd, static_cast<off_t>(kDiskLen)) == 0);
    std::vector<uint8_t> au0 = cluster_fuzz::take(data, size, au);
    put(fd, 0, au0);
    uint32_t d = 8;
    for (; d < au / 32; d++) {
        uint16_t owner = static_cast<uint16_t>(au0[d * 32 + 24] | au0[d * 32 + 25] << 8);
        if (owner >= 8 && owner <= 12)
            break;
    }
    uint64_t area = static_cast<uint64_t>(d) * au;
    if (d < au / 32) {
        std::vector<uint8_t> hdr = cluster_fuzz::take(data, size, 4096);
        if (seal)
            cluster_fuzz::seal(hdr.data(), 4092);
        put(fd, area, hdr);
        for (uint32_t i = 0; size > 0 && i < 4; i++) {
            std::vector<uint8_t> g = cluster_fuzz::take(data, size, 4096);
            if (seal)
                cluster_fuzz::seal(g.data(), 4092);
            put(fd, area + (i + 1) * 4096ull, g);
        }
    }
    close(fd);

    os_file_handle h = os_file_open_real(path.c_str(), 4, 0, __FILE__, __LINE__);
    check(h != OS_FILE_INVALID_HANDLE);
    vav_cfg_rec cfg{};
    int64_t start = -1;
    int32_t rc = vav_cfg_init_from_dcrv(h, au, &cfg, &start);
    os_file_close(h);
    check(rc == 0 || rc == -1 || rc == -802 || rc == -4601 || rc == -11009 || rc == -13210);
    if (rc == 0) {
        check(start == static_cast<int64_t>(area));
        check(cfg.n_grp >= 1 && cfg.n_grp <= 256);
        for (const vav_cfg_grp* g = cfg.grp_head; g != nullptr; g = g->next) {
            check(g->n_ep <= 16 && g->n_ep_obj <= g->n_ep);
            for (const vav_cfg_ep* e = g->ep_head; e != nullptr; e = e->next)
                check(e->vav_seqno < 16 && e->kind == g->grp_type);
        }
    } else {
        check(cfg.grp_head == nullptr);
    }
    vav_cfg_sys_destroy_low(&cfg);
    return 0;
}
