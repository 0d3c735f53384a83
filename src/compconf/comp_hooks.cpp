// The component module's answers to the parameter system (params/ini_comp.h).

#include "compconf/comp_hooks.h"

#include "compconf/arch_cfg.h"
#include "compconf/ctl_file.h"
#include "compconf/mpp_cfg.h"
#include "compconf/thrd_cfg.h"
#include "compconf/timer_cfg.h"
#include "params/ini_comp.h"

namespace {

void ctl_add_path(const char* path)
{
    ctl_sys_add_file(path, 0);
}

void ctl_each_path(void (*fn)(const char* path, void* arg), void* arg)
{
    ctl_sys_enter();
    for (ctl_path_node* n = global_ctl_sys.first; n != nullptr; n = n->next)
        fn(n->path, arg);
    ctl_sys_exit();
}

void ctl_set_db_version(uint32_t version)
{
    // ctl_info_get and ctl_info_flush stop the process when they cannot do their work, so the
    // caller's word never claims a version the control file does not carry.
    ctl_info* info = nullptr;
    ctl_info_get(&info);
    info->db_version = static_cast<int32_t>(version);
    ctl_info_flush(info);
    ctl_info_destory(info);
}

void thrd_destroy()
{
    zvthd_cpu_cfg_sys_destory(nullptr);
}

const ini_comp_hooks kHooks = {ctl_add_path,         ctl_each_path,          ctl_set_db_version,
                               arch_cfg_sys_destroy, ntimer_cfg_sys_destroy, thrd_destroy};

} // namespace

void rvi::compconf::install_comp_hooks()
{
    ini_set_comp_hooks(&kHooks);
    arch_register_reader();
    mpp_register_reader();
}
