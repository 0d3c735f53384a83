/* The watcher file's reader over arbitrary file contents, with the group check that needs
 * no instance files: every result must be a known code, a failed read keeps no group, and
 * one that was read holds 1..8 groups with names of 1..16 characters and in-range keys. */
#include "compconf/dw2_cfg.h"

#include "fuzz_memfile.h"

#include <stdint.h>
#include <string.h>

using fuzzmem::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzmem::put(data, size);
    const char* path = fuzzmem::path();
    int32_t rc = dw2_cfg_sys_init(nullptr, path, 0);
    check(rc == 0 || rc == -801 || rc == -802 || rc == -803 || rc == -104 || rc == DW2_ERR_TOO_MANY_GROUPS);
    const dw2_cfg_sys_t* sys = dw2_cfg_sys_get();
    if (rc != 0) {
        check(sys->first == nullptr && sys->count == 0);
        return 0;
    }
    uint32_t n = 0;
    for (const dw2_group_cfg* g = sys->first; g != nullptr; g = g->next, n++) {
        check(strlen(g->name) >= 1 && strlen(g->name) <= DW2_NAME_MAX);
        check(dw2_check_include_key_str(g->name) == 0);
        check(g->dw_type == DW2_TYPE_LOCAL || g->dw_type == DW2_TYPE_GLOBAL);
        check(g->dw_error_time >= 3 && g->inst_error_time >= 3);
        check(g->recover_time >= 3 && g->recover_time <= 86400);
        check(g->dcs_port == 0 || (g->dcs_port >= 1024 && g->dcs_port <= 65534));
        check(memchr(g->startup_cmd, '\0', sizeof g->startup_cmd) != nullptr);
        check(memchr(g->inst_ini, '\0', sizeof g->inst_ini) != nullptr);
    }
    check(n == sys->count && n >= 1 && n <= DW2_GROUP_MAX);
    dw2_cfg_sys_destroy();
    return 0;
}
