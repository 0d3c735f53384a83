// Reads arbitrary bytes as a control file: every input must give an image or a code, never
// an overread; an accepted image is written again and must read back.
//
// Speed: the files live in memory (/dev/shm when the system has it) and the writer's data
// flush is a no-op through the file layer's seam: a flush per accepted input cost more than
// all the parsing, and the crash safety it buys is not what this target checks.
#include "compconf/ctl_file.h"
#include "os/file.h"
#include "fuzz_memfile.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

std::string scratch_dir()
{
    static std::string dir = [] {
        rvi::os::set_fdatasync_for_test([](int) { return 0; });
        return std::string(fuzzmem::scratch_dir("ctl")); // removed when the run ends
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string in = scratch_dir() + "/in.ctl";
    FILE* f = fopen(in.c_str(), "wb");
    if (f == nullptr)
        return 0;
    // Most mutations break the XOR; mend it for even-sized inputs so the parser behind it is
    // reached, and leave odd-sized ones as they are so the check itself stays covered.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (size >= 2048 && size % 2 == 0) {
        uint32_t len;
        memcpy(&len, data, 4);
        uint8_t x = 0;
        for (size_t i = 2048; i < size && i - 2048 < len; i++)
            x ^= data[i];
        bytes[134] = static_cast<char>(x);
    }
    if (size > 0)
        fwrite(bytes.data(), 1, size, f);
    fclose(f);
    ctl_info* info = nullptr;
    if (ctl_read_from_file(in.c_str(), &info, 0) == 0) {
        std::string out = scratch_dir() + "/out.ctl";
        unlink(out.c_str());
        if (ctl_write_to_file(out.c_str(), info) == 0) {
            ctl_info* back = nullptr;
            int32_t rc = ctl_read_from_file(out.c_str(), &back, 0);
            if (rc != 0)
                abort(); // what was accepted once must be accepted as written back
            ctl_info_destory_low(back);
        }
        ctl_info_destory_low(info);
    }
    return 0;
}
