// Log file names: the instance-name check on arbitrary names and instances, and the names the
// log generates for itself, which the check must accept whenever the date parts are in range.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "errlog/elog.h"
#include "errlog/elog_side.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    size_t inst_len = data[0] % (ELOG_NAME_MAX + 1);
    uint8_t y = data[1], mo = data[2], d = data[3], h = data[4];
    data += 5;
    size -= 5;
    if (inst_len > size)
        inst_len = size;
    std::string inst(reinterpret_cast<const char*>(data), inst_len);
    std::string name(reinterpret_cast<const char*>(data + inst_len), size - inst_len);
    inst = inst.c_str(); // up to the first NUL, as the setter sees it
    name = name.c_str();
    elog_dll_set_inst_name(inst.c_str());
    elog_file_check_inst_name(name.c_str());

    // A generated name in one of the dated forms passes the check (an instance holding '(' or '/'
    // can produce names the check does not know, so those are left out).
    if (inst.find_first_of("()/") != std::string::npos)
        return 0;
    int32_t year = 1000 + y * 30, month = 1 + mo % 12, day = 1 + d % 28;
    int32_t hour = h % 24, minute = (h * 7) % 60;
    int32_t forms[4][5] = {{year, month, -1, -1, -1},
                           {year, month, day, -1, -1},
                           {year, month, day, hour, -1},
                           {year, month, day, hour, minute}};
    char out[ELOG_PATH_BUF];
    for (auto& f : forms) {
        if (elog_dll_gen_file_name(out, f[0], f[1], f[2], f[3], f[4]) == 0)
            continue;
        if (memchr(out, '\0', sizeof out) == nullptr)
            abort();
        const char* base = strrchr(out, '/');
        if (base == nullptr || elog_file_check_inst_name(base + 1) != 1)
            abort();
    }
    return 0;
}
