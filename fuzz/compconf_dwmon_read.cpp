/* The watch-monitor file's reader over arbitrary file contents: every result must be a
 * known code; a failed read keeps no group or instance, and one that was read holds its
 * bounds (group and line counts, priorities, ports, a monitor instance). */
#include "compconf/dwmon_cfg.h"

#include "fuzz_memfile.h"

#include <stdint.h>
#include <string.h>
#include <strings.h>

namespace {

using fuzzmem::check;

void check_groups(const dwmon_cfg& rec)
{
    uint32_t n = 0;
    for (const dwmon_grp_cfg* g = rec.grp_first; g != nullptr; g = g->next, n++) {
        check(strlen(g->name) >= 1 && strlen(g->name) <= DWMON_NAME_MAX);
        check(g->line_count >= 1 && g->line_count <= DWMON_LINE_MAX);
        for (uint32_t l = 0; l < g->line_count; l++) {
            const dwmon_dw_line& line = g->lines[l];
            check(line.priority >= 1 && line.priority <= 8);
            check(line.addr_count >= 1 && line.addr_count <= DWMON_ADDR_MAX);
            for (uint32_t a = 0; a < line.addr_count; a++) {
                check(line.ports[a] < 65535);
                check(memchr(line.hosts[a], '\0', sizeof line.hosts[a]) != nullptr);
            }
        }
    }
    check(n == rec.grp_count && n >= 1 && n <= DWMON_GROUP_MAX);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzmem::put(data, size);
    const char* path = fuzzmem::path();
    dwmon_cfg rec;
    int32_t rc = dwmon_cfg_sys_init(nullptr, &rec, path);
    check(rc == 0 || rc == -801 || rc == -802 || rc == -803 || rc == -104);
    if (rc != 0) {
        check(rec.grp_first == nullptr && rec.inst_first == nullptr);
        return 0;
    }
    check_groups(rec);
    check(rec.inst_first != nullptr);
    check(rec.bro_interval <= rec.vote_interval);
    uint32_t insts = 0;
    for (const dwmon_inst_cfg* i = rec.inst_first; i != nullptr; i = i->next)
        insts++;
    check(insts == rec.inst_count);
    dwmon_cfg_sys_destroy(&rec);
    check(rec.grp_first == nullptr && rec.inst_first == nullptr);
    return 0;
}
