// Probing one DCRV disk of a copy-set directory: the input is the start of the member (disk
// header, and from 1 MiB on the descriptor sector and copy path table), with an option to seal
// the header and descriptor so the probe reaches the path table and the slot bookkeeping.
#include "cluster/vtd3_sys.h"
#include "cluster_fuzz_disk.h"

#include <fcntl.h>
#include <unistd.h>

using namespace cluster_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = scratch_disk("vdisk3_load");
    int fd = open(path.c_str(), O_RDWR | O_TRUNC);
    if (fd < 0)
        return 0;
    std::vector<uint8_t> flags = take(data, size, 1);
    std::vector<uint8_t> hdr = take(data, size, 512);
    std::vector<uint8_t> desc = take(data, size, 1024 + 2560);
    if (flags[0] & 1)
        seal(hdr.data(), 252);
    if (flags[0] & 2)
        seal(desc.data(), 508);
    /* The copy number's slot of the path table names this disk when asked. */
    uint16_t m = static_cast<uint16_t>(hdr[2] | hdr[3] << 8);
    if ((flags[0] & 4) && m <= 4 && path.size() < 256)
        memcpy(desc.data() + 1024 + m * 512, path.c_str(), path.size() + 1);
    pwrite(fd, hdr.data(), hdr.size(), 0);
    pwrite(fd, desc.data(), desc.size(), 1048576);
    close(fd);
    uint32_t gen = flags[0] >> 4, seq = 0;
    vtd3_sys_load_disk(path.c_str(), &gen, &seq);
    vtd3_sys_load_disk(path.c_str(), &gen, &seq); /* the same disk again: a conflict or a skip */
    for (vtd3_io_obj& o : g_vtd_sys.objs)
        vtd3_io_obj_deinit(&o);
    return 0;
}
