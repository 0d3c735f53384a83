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
    put_v3_member(fd, data, size, 13, 0x3F);
    uint64_t bases[5] = {};
    uint16_t copies[5] = {};
    uint32_t seq = 0, au_out = 0;
    int32_t version = 0;
    os_file_handle h = fd;
    vtdsk3_dcrv_check_and_get(1, &h, bases, copies, &seq, &version, &au_out);
    close(fd);
    return 0;
}
