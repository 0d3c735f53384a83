// The DCRV copy-set check and voting-file search over one fuzzed member: the input fills the
// disk header, the descriptor sector at the AU size it names, a directory sector and an
// extent-descriptor sector, with an option to seal each so the search goes past the checks.
#include "cluster/vtd3_blk.h"
#include "cluster_fuzz_disk.h"

#include <fcntl.h>
#include <unistd.h>

using namespace cluster_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = scratch_disk("vdisk3_dcrv");
    int fd = open(path.c_str(), O_RDWR | O_TRUNC);
    if (fd < 0)
        return 0;
    std::vector<uint8_t> flags = take(data, size, 1);
    std::vector<uint8_t> hdr = take(data, size, 512);
    std::vector<uint8_t> desc = take(data, size, 512);
    std::vector<uint8_t> dir = take(data, size, 512);
    std::vector<uint8_t> xsec = take(data, size, 512);
    if (flags[0] & 1)
        seal(hdr.data(), 252);
    if (flags[0] & 2)
        seal(desc.data(), 508);
    if (flags[0] & 4)
        seal(dir.data(), 508);
    /* Small AUs keep the sparse file small: the AU size is what the header says, cut to 4 MiB. */
    uint32_t au = static_cast<uint32_t>((hdr[0] | hdr[1] << 8) & 3) * 1048576u;
    uint32_t dir_au = static_cast<uint32_t>(desc[58]) & 7;
    uint32_t first_au = (dir[265] | dir[266] << 8) & 0x3F;
    pwrite(fd, hdr.data(), 512, 0);
    if (au != 0) {
        pwrite(fd, desc.data(), 512, au);
        uint32_t k = 13 + (flags[0] >> 3) % 5;
        pwrite(fd, dir.data(), 512, static_cast<off_t>(dir_au) * au + 3584 + (k - 8) * 512);
        uint64_t per_au = au / 32;
        uint64_t xpos = (first_au - first_au % per_au) * au + (first_au % per_au) * 32;
        pwrite(fd, xsec.data(), 512, static_cast<off_t>(xpos - xpos % 512));
    }
    uint64_t bases[5] = {};
    uint16_t copies[5] = {};
    uint32_t seq = 0, au_out = 0;
    int32_t version = 0;
    os_file_handle h = fd;
    vtdsk3_dcrv_check_and_get(1, &h, bases, copies, &seq, &version, &au_out);
    close(fd);
    return 0;
}
