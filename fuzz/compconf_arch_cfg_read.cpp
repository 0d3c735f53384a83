/* The archive configuration reader over arbitrary bytes of "zvarch.ini": whatever it
 * accepts must leave a consistent list (count, links, texts within their fields). */
#include "compconf/arch_cfg.h"
#include "params/cfg_seam.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "fuzz_memfile.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

bool g_ready = false;

// Walks the global list from head by next, carrying the previous node so that each back link, and
// finally the tail, can be compared with the path taken.
void check_list()
{
    int32_t n = 0;
    const arch_cfg* prev = nullptr;
    for (const arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next) {
        // strnlen stops at the limit plus one, so a text of exactly the maximum length passes and
        // one with no terminator by then aborts.
        if (a->prev != prev || strnlen(a->name, ARCH_NAME_MAX + 1) > ARCH_NAME_MAX ||
            strnlen(a->dest_text, ARCH_DEST_MAX + 1) > ARCH_DEST_MAX ||
            strnlen(a->timer_or_inst_name, ARCH_DEST_MAX + 1) > ARCH_DEST_MAX ||
            strnlen(a->dest_ip, ARCH_IP_MAX + 1) > ARCH_IP_MAX || a->inst_count > ARCH_INST_NAMES ||
            a->type > ARCH_TYPE_MAX)
            abort();
        // The count was bounded by ARCH_INST_NAMES above, so a corrupt one aborts before it can
        // index past the names.
        for (uint32_t i = 0; i < a->inst_count; i++) {
            if (strnlen(a->inst_names[i], ARCH_INST_NAME_MAX + 1) > ARCH_INST_NAME_MAX)
                abort();
        }
        prev = a;
        n++;
    }
    // For an empty list this demands a zero count and a null tail.
    if (n != arch_cfg_sys.dest_count || prev != arch_cfg_sys.tail)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!g_ready) {
        rvi::params::reset_for_test();
        ini_set_value(INI_P_ARCH_INI, 1);
        ini_set_str_value(INI_P_INSTANCE_NAME, "SELF1");
        g_ready = true;
    }
    fuzzmem::put(data, size);
    exec_env env{};
    if (arch_cfg_sys_init_with_check(&env, fuzzmem::path(), 0, 0, 0) == 0)
        check_list();
    else if (arch_cfg_sys.head != nullptr || arch_cfg_sys.dest_count != 0)
        abort(); // a refused file leaves nothing behind
    // Runs after accepted and refused input alike, because the list is global and outlives this
    // call.
    arch_cfg_sys_destroy();
    return 0;
}
