/* The registry configuration file's reader and checks over arbitrary file contents: every
 * result must be a known code; a configuration that was read must hold its limits (group
 * and EP counts, terminated texts), survive validation for either disk kind and copy
 * whole. */
#include "cluster/vav_cfg.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

int g_fd = -1;
char g_path[64];

void put_file(const uint8_t* data, size_t size)
{
    if (g_fd < 0) {
        g_fd = memfd_create("cluster_vav_cfg_read", 0);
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

uint32_t check_config(const vav_cfg_rec& c)
{
    uint32_t n_grp = 0;
    uint32_t n_ep = 0;
    for (const vav_cfg_grp* g = c.grp_head; g != nullptr; g = g->next, n_grp++) {
        check(g->n_ep <= 16 && g->n_err_ep <= 16 && g->n_ep_obj <= g->n_ep);
        check(memchr(g->grp_name, '\0', sizeof g->grp_name) != nullptr);
        for (const vav_cfg_ep* e = g->ep_head; e != nullptr; e = e->next, n_ep++) {
            check(e->grp == g && e->vav_seqno < 16);
            check(memchr(e->asm_load_path, '\0', sizeof e->asm_load_path) != nullptr);
        }
    }
    check(n_grp == c.n_grp_obj && n_grp <= VAV_CFG_MAX_GRP_OBJ);
    return n_grp * 100 + n_ep;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    put_file(data, size);
    vav_cfg_rec copy{};
    int32_t rc = vav_cfg_init_from_ctl(nullptr, g_path, &copy);
    check(rc == 0 || rc == -1 || rc == -104 || rc == -140 || rc == -802 || rc == -803 || rc == -840 ||
          rc == -902 || rc == -904 || rc == -2129 || rc == -2174 || rc == -2176 || rc == -13213 ||
          rc == -13214 || rc == -13215);
    if (rc == 0) {
        uint32_t shape = check_config(vav_cfg_sys);
        check(check_config(copy) == shape);
        int32_t v1 = vav_cfg_sys_validate(1, 4099);
        int32_t v3 = vav_cfg_sys_validate_low(&copy, 1, 12289);
        check((v1 == 0 || v1 == 1) && (v3 == 0 || v3 == 1));
        check(check_config(vav_cfg_sys) == shape);
    }
    vav_cfg_sys_destroy_low(&copy);
    vav_cfg_sys_destroy();
    return 0;
}
