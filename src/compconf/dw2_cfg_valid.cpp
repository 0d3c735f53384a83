/* The watcher file's checks: the whole file, one group, and the completion of a group from
 * its instance's parameter, mail and archive configurations. */
#include "compconf/dw2_cfg.h"

#include "compconf/ini_startup.h"
#include "compconf/mpp_cfg.h"
#include "errlog/elog.h"
#include "os/dir.h"
#include "os/process.h"
#include "params/ini_aux.h"
#include "params/ini_mail.h"
#include "params/ini_other.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/aq_print.h"
#include "util/str.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

using rvi::util::copy_bounded;

namespace {

// Used by check_loaded unless another setup is installed. It can run only once the instance name
// is known, because the log name is built from it: instance "A1" logs as "zvwatcher_A1".
void real_elog_setup(const char* inst_name)
{
    elog_dll_hook_init(os_dir_create_without_log, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, os_prcs_get_real_path, nullptr, nullptr, nullptr);
    // The prefix "zvwatcher_" takes 10 characters and the terminator one, so 16 extra bytes hold
    // them beside a name of full length.
    char name[DW2_INST_NAME_MAX + 16];
    snprintf(name, sizeof name, "zvwatcher_%s", inst_name);
    elog_dll_var_init(1, 0, "zvwatcher", name, static_cast<uint32_t>(getpid()), 0);
}

// Null selects real_elog_setup; the choice is made at each call in check_loaded, not once at
// start.
rvi::compconf::Dw2ElogSetup g_elog_setup = nullptr;

// fmt is used as a print format with arg as its only argument, so a message may hold at most one
// %s and no other bare percent sign. Callers recognise a refusal by its negative code, which any
// code passed here must keep to.
int32_t refuse(const char* fmt, const char* arg = "", int32_t code = INI_OTHER_ERR_VALUE)
{
    aq_fprintf_inner(stderr, fmt, arg);
    return code;
}

/* What a group's check needs of the loaded configuration, taken under the archive lock. */
int32_t check_loaded(dw2_group_cfg* g, uint16_t n_site, arch_cfg_sys_t* arch)
{
    bool local = dw2_type_is_local(g->dw_type) != 0;
    if (arch_cfg_get_remote_cnt() > 0 && g->vav_ini[0] == '\0')
        return refuse("Local instance is QSC cluster, need configure VAV_INI in zvwatcher.ini!\n", "",
                      INI_OTHER_ERR_FILE);
    // The two kinds have opposite needs: a global group must have mail sites and, in MPP mode, a
    // REALTIME archive, while a local group must have neither a REALTIME nor a TIMELY one.
    if (!local) {
        if (int32_t rc = rvi::compconf::dw2_check_global(n_site); rc < 0)
            return rc;
    } else if (arch_cfg_get_realtime_cnt() > 0 || arch_cfg_get_timely_cnt() > 0) {
        return refuse(
            "Local zvwatcher's DW_TYPE is LOCAL in zvwatcher.ini, cannot configured REALTIME or TIMELY "
            "archive in zvarch.ini, you need modify one of them!\n");
    }
    // Only a local group can arrive here with n_site 0, since dw2_check_global refuses that for a
    // global one. Its dw_port and mal_host then keep the values they had before.
    if (n_site > 0) {
        mal_cfg* self = mal_cfg_get_by_inst_name(g->inst_name);
        if (self == nullptr)
            return refuse("zvmal.ini not configured self instance(%s)\n", g->inst_name);
        if (self->dw_port == 0)
            return refuse("instance(%s) in zvmal.ini not configured MAL_DW_PORT\n", g->inst_name);
        g->dw_port = self->dw_port;
        copy_bounded(g->mal_host, self->mal_host, sizeof g->mal_host - 1);
    }
    (g_elog_setup != nullptr ? g_elog_setup : real_elog_setup)(g->inst_name);
    // A local group has no peers to connect to, so it ends here without its archive destinations
    // being looked at; dests and dest_count are not touched.
    if (local) {
        g->remote_count = 0;
        elog_report_ex(ELOG_INFO,
                       "Zvwatcher(%s) is in LOCAL watch type, not need to connect remote zvwatchers.",
                       g->inst_name);
        return 0;
    }
    // A remote_count of 0 is a valid outcome: when this instance has the highest mail number among
    // its peers, they connect to it and it connects to none.
    int32_t rc = dw2_set_tcp_conn_info(arch, g, ini_get_value(nullptr, INI_P_MPP_INI));
    if (rc >= 0 && g->remote_count == 0)
        elog_report_ex(ELOG_INFO, "Zvwatcher(%s) do not need to connect remote zvwatchers.", g->inst_name);
    return rc;
}

} // namespace

namespace rvi::compconf {

// Passing null brings back the default setup.
void dw2_set_elog_setup_for_test(Dw2ElogSetup fn)
{
    g_elog_setup = fn;
}

// On success the configuration stays loaded and the MPP mutex exists, and the caller must end both
// with mpp_cfg_sys_mutex_free and, after its last read of a value, ini_destroy. On failure both
// have been dealt with here, so the caller just returns the code and must not release them again.
int32_t dw2_load_instance(exec_env* env, const char* inst_ini, bool local)
{
    mpp_cfg_sys_mutex_create();
    int32_t rc = ini_read_info(env, inst_ini, 0);
    if (rc < 0) {
        mpp_cfg_sys_mutex_free();
        // A component reader that failed has released its own record already; only the
        // parameter values and their lock are sure to be the read's own.
        ini_destroy_only_ini();
        aq_fprintf_inner(stderr, "Read zv.ini(%s) failed, code = %d!\n", inst_ini, rc);
        return INI_OTHER_ERR_FILE;
    }
    // A local watcher may run without archive and mail files; a global one needs both to find its
    // peers.
    if (!local &&
        (ini_get_value(nullptr, INI_P_ARCH_INI) == 0 || ini_get_value(nullptr, INI_P_MAL_INI) == 0)) {
        mpp_cfg_sys_mutex_free();
        // The read itself succeeded on this path, so the full release is used, unlike after a
        // failed read above.
        ini_destroy();
        return refuse("zv.ini has not configured arch_ini or mal_ini!\n", "", INI_OTHER_ERR_FILE);
    }
    return 0;
}

// Reads the loaded parameters and archive counts, so it must run between dw2_load_instance and
// ini_destroy. A TIMELY archive alone does not satisfy MPP_INI 1.
int32_t dw2_check_global(uint16_t n_site)
{
    if (n_site == 0)
        return refuse("zvmal.ini not configured or MAL_INI in zv.ini not configured\n");
    if (ini_get_value(nullptr, INI_P_MPP_INI) == 1 && arch_cfg_get_realtime_cnt() == 0)
        return refuse("MPP_INI value is 1 in zv.ini, but not configured REALTIME archive in zvarch.ini\n");
    return 0;
}

} // namespace rvi::compconf

extern "C" {

// Copies what the group needs out of the instance's configuration, checks it, then releases the
// configuration. Nothing may read a parameter value after ini_destroy, so whatever later checks
// use, such as inst_dw_port and inst_name, has to be stored in grp before it.
int32_t dw2_cfg_set_info_by_ini(exec_env* env, dw2_group_cfg* grp)
{
    if (grp->inst_ini[0] == '\0')
        return refuse("INST_INI has not configured in zvwatcher.ini!\n", "", INI_OTHER_ERR_FILE);
    bool local = dw2_type_is_local(grp->dw_type) != 0;
    int32_t rc = rvi::compconf::dw2_load_instance(env, grp->inst_ini, local);
    if (rc < 0)
        return rc;
    grp->inst_dw_port = static_cast<uint32_t>(ini_get_value(nullptr, INI_P_DW_PORT));
    grp->inst_port = static_cast<uint32_t>(ini_get_value(nullptr, INI_P_PORT_NUM));
    copy_bounded(grp->inst_name, ini_get_str_value(INI_P_INSTANCE_NAME), sizeof grp->inst_name - 1);
    copy_bounded(grp->sys_path, ini_get_str_value(INI_P_SYSTEM_PATH), sizeof grp->sys_path - 1);
    copy_bounded(grp->sys_path2, ini_get_str_value(INI_P_SYSTEM_PATH), sizeof grp->sys_path2 - 1);
    mpp_cfg_sys_mutex_free();

    // Done before the service address is chosen below, so a local group ends with an empty
    // service_ip whatever its file says.
    if (local)
        grp->service_ip_check = 0;
    // The mail record counts only when this instance reads its mail file: the one an
    // earlier group's instance read stays behind with its lock already freed.
    const bool mail_on = ini_get_value(nullptr, INI_P_MAL_INI) != 0;
    mal_cfg_sys* mal = mal_cfg_sys_get();
    arch_cfg_sys_t* arch = arch_cfg_sys_get();
    const mal_cfg* self = mail_on ? mal->self : nullptr;
    const uint16_t n_site = mail_on ? mal->n_site : 0;
    if (grp->service_ip_check == 1 && self != nullptr)
        copy_bounded(grp->service_ip, self->inst_host, sizeof grp->service_ip - 1);
    else
        grp->service_ip[0] = '\0';
    // The result is held in rc rather than returned at once, so that the archive lock and the
    // configuration are released after a refusal as well as after success.
    rc = check_loaded(grp, n_site, arch);
    arch_cfg_sys_release();
    ini_destroy();
    return rc;
}

// Fills the destinations and the list of watchers to connect to. The caller holds the archive lock
// while the list is walked. Slots and dw_type are written as the walk goes on, but the two counts
// only at the end, so after a refusal the group's connection data must not be used.
int32_t dw2_set_tcp_conn_info(arch_cfg_sys_t* arch, dw2_group_cfg* grp, int32_t mpp)
{
    uint16_t watched;
    // REALTIME wins when both types are configured, and TIMELY destinations are then skipped by
    // the type test in the loop. The mpp flag is applied to the type only for REALTIME.
    if (arch_cfg_get_realtime_cnt() > 0) {
        watched = ARCH_TYPE_REALTIME;
        grp->dw_type = dw2_type_set_mpp(dw2_cfg_set_arch_type(grp->dw_type, watched), mpp);
    } else if (arch_cfg_get_timely_cnt() > 0) {
        watched = ARCH_TYPE_TIMELY;
        grp->dw_type = dw2_cfg_set_arch_type(grp->dw_type, watched);
    } else {
        return refuse(
            "Zvwatcher is GLOBAL type, but has not configured REALTIME or TIMELY archive in zvarch.ini\n");
    }
    int32_t own = mal_cfg_get_seqno_by_inst_name(grp->inst_name);
    if (own < 0)
        return refuse("Self instance(%s) not configured in zvmal.ini\n", grp->inst_name);
    int16_t dests = 0;
    int16_t remotes = 0;
    for (const arch_cfg* a = arch != nullptr ? arch->head : nullptr; a != nullptr; a = a->next) {
        if (a->type != watched)
            continue;
        // The archive file admits more destinations than a watcher follows: the excess is
        // refused rather than written past the slots.
        if (dests >= DW2_DEST_MAX)
            return refuse("Too many archive dests of type %s for one zvwatcher group\n",
                          dw2_cfg_get_arch_type_name(watched));
        dw2_dest_cfg& slot = grp->dests[dests++];
        // Clears names, hosts and ports left by an earlier fill, so entries past inst_count are
        // empty.
        memset(&slot, 0, sizeof slot);
        uint16_t n = a->inst_count <= DW2_DEST_INSTS ? a->inst_count : DW2_DEST_INSTS;
        slot.inst_count = n;
        for (uint16_t i = 0; i < n; i++) {
            const char* name = a->inst_names[i];
            int32_t seqno = mal_cfg_get_seqno_by_inst_name(name);
            // A name without a mail entry gives a negative number; it must not reach the cast,
            // which would turn -1 into 65535.
            const mal_cfg* site = seqno >= 0 ? mal_cfg_get_by_seqno(static_cast<uint16_t>(seqno)) : nullptr;
            if (site == nullptr)
                return refuse("Archive dest(%s) not configured in zvmal.ini\n", name);
            copy_bounded(slot.inst_names[i], name, sizeof slot.inst_names[i] - 1);
            copy_bounded(slot.hosts[i], site->mal_host, sizeof slot.hosts[i] - 1);
            slot.ports[i] = site->dw_port;
            // Of two watchers only the one with the lower mail number connects.
            if (own < seqno) {
                // With own number 1 and destinations numbered 0, 2 and 3, all three get slots but
                // only 2 and 3 become remotes; number 0 connects to this watcher instead.
                if (remotes >= DW2_REMOTE_MAX)
                    return refuse("Too many remote zvwatchers for group(%s)\n", grp->name);
                copy_bounded(grp->remote_hosts[remotes], site->mal_host, sizeof grp->remote_hosts[remotes] - 1);
                grp->remote_ports[remotes++] = site->dw_port;
            }
        }
    }
    grp->dest_count = dests;
    grp->remote_count = remotes;
    return 0;
}

// host must hold DW2_HOST_MAX + 1 bytes. On a refusal neither host nor port is written.
int32_t dw2_cfg_get_ip_port(dw2_group_cfg* grp, const char* inst_name, char* host, uint16_t* port)
{
    const mal_cfg* site = mal_cfg_get_by_inst_name(inst_name);
    if (site == nullptr)
        return refuse("zvmal.ini not configure instance(%s)\n", inst_name != nullptr ? inst_name : "");
    // A port of 0 passes only for a local group; a null grp is treated like a global one.
    if (site->dw_port == 0 && (grp == nullptr || !dw2_type_is_local(grp->dw_type)))
        return refuse("instance(%s) in zvmal.ini not configure MAL_DW_PORT\n", inst_name);
    copy_bounded(host, site->mal_host, DW2_HOST_MAX);
    *port = site->dw_port;
    return 0;
}

int32_t dw2_cfg_group_validate(exec_env* env, dw2_group_cfg* grp, int32_t check)
{
    size_t n = strlen(grp->name);
    if (n == 0 || n > DW2_NAME_MAX)
        return refuse("Invalid group name, length must be less than 16.\n");
    // With check 0 only the name is tested, and no instance configuration is read.
    if (check == 0)
        return 0;
    if (grp->inst_oguid < 0)
        return refuse("INST_OGUID not configured in zvwatcher.ini file.\n");
    for (const dw2_group_cfg* o = dw2_cfg_sys.first; o != nullptr; o = o->next) {
        // This group's value is known to be 0 or more here, so another group whose INST_OGUID is
        // still negative cannot match it.
        if (o != grp && o->inst_oguid == grp->inst_oguid)
            return refuse("Can not configure same INST_OGUID value in different group!.\n");
    }
    dw2_cfg_cmd_str_validate(grp);
    dw2_cfg_dcs_cmd_str_validate(grp);
    // Must come before the port tests below, which use the dw_port, inst_dw_port and inst_name it
    // fills in.
    int32_t rc = dw2_cfg_set_info_by_ini(env, grp);
    if (rc < 0)
        return rc;
    bool local = dw2_type_is_local(grp->dw_type) != 0;
    if (local || grp->dw_port != 0) {
        if (grp->inst_dw_port == 0)
            return refuse(local ? "Instance(%s) DW_PORT in zv.ini has not configured\n"
                                : "Instance(%s) MAL_INST_DW_PORT in zvmal.ini has not configured\n",
                          grp->inst_name);
        // For a local group without mail sites dw_port may be 0, which cannot match, because an
        // inst_dw_port of 0 was refused just above.
        if (grp->inst_dw_port == grp->dw_port) {
            aq_fprintf_inner(stderr,
                             "Instance(%s) DW_PORT(%d) in zv.ini is same with MAL_DW_PORT in zvmal.ini\n",
                             grp->inst_name, static_cast<int>(grp->inst_dw_port));
            return INI_OTHER_ERR_VALUE;
        }
        return 0;
    }
    return refuse("Instance(%s) MAL_DW_PORT has not configured in zvmal.ini\n", grp->inst_name);
}

int32_t dw2_cfg_sys_validate(exec_env* env, int32_t check)
{
    static const char fn[] = "dw2_cfg_sys_validate";
    int32_t rc = 0;
    if (dw2_cfg_sys.count == 0) {
        rc = INI_OTHER_ERR_VALUE;
    } else if (dw2_cfg_sys.count > DW2_GROUP_MAX) {
        rc = DW2_ERR_TOO_MANY_GROUPS;
    } else {
        uint32_t vav = 0;
        // The walk ends at the first failing group, so later groups stay unchecked and are not
        // completed from their instances.
        for (dw2_group_cfg* g = dw2_cfg_sys.first; g != nullptr && rc == 0; g = g->next) {
            rc = dw2_cfg_group_validate(env, g, check);
            if (rc < 0)
                elog_try_report_zverr(rc, "dw2_cfg_group_validate", __LINE__);
            else if (g->vav_ini[0] != '\0' && ++vav > 1)
                rc = refuse(
                    "Can only configure one group in zvwatcher.ini if local instance is QSC cluster!\n");
        }
    }
    // A failing group has been logged once in the loop already; here the code is also pushed on
    // the environment's error stack and logged for the whole file.
    if (rc < 0) {
        zverr_stk_push(env, rc, fn);
        elog_try_report_zverr(rc, fn, __LINE__);
    }
    return rc;
}

} // extern "C"
