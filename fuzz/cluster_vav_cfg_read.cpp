/* The registry configuration file's reader and checks over arbitrary file contents: every
 * result must be a known code; a configuration that was read must hold its limits (group
 * and EP counts, terminated texts), survive validation for either disk kind and copy
 * whole. */
#include "cluster/vav_cfg.h"

#include "fuzz_memfile.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

uint32_t check_config(const vav_cfg_rec& c)
{
    uint32_t n_grp = 0;
    uint32_t n_ep = 0;
    for (const vav_cfg_grp* g = c.grp_head; g != nullptr; g = g->next, n_grp++) {
        fuzzmem::check(g->n_ep <= 16 && g->n_err_ep <= 16 && g->n_ep_obj <= g->n_ep);
        fuzzmem::check(memchr(g->grp_name, '\0', sizeof g->grp_name) != nullptr);
        for (const vav_cfg_ep* e = g->ep_head; e != nullptr; e = e->next, n_ep++) {
            fuzzmem::check(e->grp == g && e->vav_seqno < 16);
            fuzzmem::check(memchr(e->asm_load_path, '\0', sizeof e->asm_load_path) != nullptr);
        }
    }
    fuzzmem::check(n_grp == c.n_grp_obj && n_grp <= VAV_CFG_MAX_GRP_OBJ);
    return n_grp * 100 + n_ep;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzmem::put(data, size);
    vav_cfg_rec copy{};
    int32_t rc = vav_cfg_init_from_ctl(nullptr, fuzzmem::path(), &copy);
    fuzzmem::check(rc == 0 || rc == -1 || rc == -104 || rc == -140 || rc == -802 || rc == -803 || rc == -840 ||
          rc == -902 || rc == -904 || rc == -2129 || rc == -2174 || rc == -2176 || rc == -13213 ||
          rc == -13214 || rc == -13215);
    if (rc == 0) {
        uint32_t shape = check_config(vav_cfg_sys);
        fuzzmem::check(check_config(copy) == shape);
        int32_t v1 = vav_cfg_sys_validate(1, 4099);
        int32_t v3 = vav_cfg_sys_validate_low(&copy, 1, 12289);
        fuzzmem::check((v1 == 0 || v1 == 1) && (v3 == 0 || v3 == 1));
        fuzzmem::check(check_config(vav_cfg_sys) == shape);
    }
    vav_cfg_sys_destroy_low(&copy);
    vav_cfg_sys_destroy();
    return 0;
}
