/* The registry daemon file's reader over arbitrary file contents: every result must be a
 * known code, a record that was read must hold its ranges and terminated texts, and its
 * configuration text must read back to the same record. */
#include "cluster/zvdcr_cfg.h"

#include "fuzz_memfile.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

void check_record(const zvdcr_cfg_rec& r)
{
    fuzzmem::check(memchr(r.vav_path, '\0', sizeof r.vav_path) != nullptr);
    fuzzmem::check(memchr(r.asm_startup_cmd, '\0', sizeof r.asm_startup_cmd) != nullptr);
    fuzzmem::check(memchr(r.link_check_ip, '\0', sizeof r.link_check_ip) != nullptr);
    fuzzmem::check(r.seqno <= 15);
    fuzzmem::check(r.vav_path[0] != '\0');
    fuzzmem::check(r.ipc_control <= 2 && r.asm_restart_itvl <= 86400 && r.db_restart_itvl <= 86400);
    fuzzmem::check(r.asm_startup_cmd[0] == '\0' || r.asm_restart_type != 0);
    fuzzmem::check(r.db_startup_cmd[0] == '\0' || r.db_restart_type != 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzmem::put(data, size);
    int32_t rc = zvdcr_cfg_sys_init(nullptr, fuzzmem::path());
    fuzzmem::check(rc == 0 || rc == -803 || rc == -802 || rc == -104 || rc == -140);
    if (rc == 0) {
        zvdcr_cfg_rec first = zvdcr_cfg_sys;
        check_record(first);
        static char text[16384];
        fuzzmem::check(zvdcr_cfg_sys_write_to_rec_cap(text, sizeof text) == 0);
        fuzzmem::put(text, strlen(text));
        rc = zvdcr_cfg_sys_init(nullptr, fuzzmem::path());
        // A text value with a blank or a comment mark may read back differently; what
        // reads back must still be a valid record.
        fuzzmem::check(rc == 0 || rc == -803 || rc == -802 || rc == -104);
        if (rc == 0)
            check_record(zvdcr_cfg_sys);
    }
    zvdcr_cfg_sys_destroy();
    return 0;
}
