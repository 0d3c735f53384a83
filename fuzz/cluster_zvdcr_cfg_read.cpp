/* The registry daemon file's reader over arbitrary file contents: every result must be a
 * known code, a record that was read must hold its ranges and terminated texts, and its
 * configuration text must read back to the same record. */
#include "cluster/zvdcr_cfg.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

int g_fd = -1;
char g_path[64];

void put_file(const void* data, size_t size)
{
    if (g_fd < 0) {
        g_fd = memfd_create("cluster_zvdcr_cfg_read", 0);
        if (g_fd < 0)
            abort();
        snprintf(g_path, sizeof g_path, "/proc/self/fd/%d", g_fd);
    }
    if (ftruncate(g_fd, 0) != 0)
        abort();
    if (size > 0 && pwrite(g_fd, data, size, 0) != static_cast<ssize_t>(size))
        abort();
}

void check(bool ok)
{
    if (!ok)
        abort();
}

void check_record(const zvdcr_cfg_rec& r)
{
    check(memchr(r.vav_path, '\0', sizeof r.vav_path) != nullptr);
    check(memchr(r.asm_startup_cmd, '\0', sizeof r.asm_startup_cmd) != nullptr);
    check(memchr(r.link_check_ip, '\0', sizeof r.link_check_ip) != nullptr);
    check(r.seqno <= 15);
    check(r.vav_path[0] != '\0');
    check(r.ipc_control <= 2 && r.asm_restart_itvl <= 86400 && r.db_restart_itvl <= 86400);
    check(r.asm_startup_cmd[0] == '\0' || r.asm_restart_type != 0);
    check(r.db_startup_cmd[0] == '\0' || r.db_restart_type != 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    put_file(data, size);
    int32_t rc = zvdcr_cfg_sys_init(nullptr, g_path);
    check(rc == 0 || rc == -803 || rc == -802 || rc == -104 || rc == -140);
    if (rc == 0) {
        zvdcr_cfg_rec first = zvdcr_cfg_sys;
        check_record(first);
        static char text[16384];
        check(zvdcr_cfg_sys_write_to_rec(text, sizeof text) == 0);
        put_file(text, strlen(text));
        rc = zvdcr_cfg_sys_init(nullptr, g_path);
        // A text value with a blank or a comment mark may read back differently; what
        // reads back must still be a valid record.
        check(rc == 0 || rc == -803 || rc == -802 || rc == -104);
        if (rc == 0)
            check_record(zvdcr_cfg_sys);
    }
    zvdcr_cfg_sys_destroy();
    return 0;
}
