/*
 * Fills the process-wide parameter records from zv.ini and then from the component files that
 * those parameters switch on. The parameter file has to come first, since the switches for the
 * later files are values read from it. A step reports failure by a negative code, which is
 * normally pushed on the error stack under the entry's name and ends the read. The command-line
 * entry strips an optional prefix, runs the server read and then makes the timer check that this
 * read leaves out.
 */
#include "compconf/ini_startup.h"

#include <string.h>
#include <strings.h>

#include "compconf/arch_cfg.h"
#include "compconf/mp_cfg.h"
#include "compconf/mpp_cfg.h"
#include "compconf/mpp_ctl.h"
#include "compconf/thrd_cfg.h"
#include "compconf/timer_cfg.h"
#include "errlog/elog.h"
#include "params/ini_check.h"
#include "params/ini_mail.h"
#include "params/ini_read.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/aq_print.h"
#include "util/ascii.h"

using namespace rvi::params;

namespace {

/* A shared cluster runs at least this many I/O thread groups. */
constexpr int32_t kQscIoThrGroupsMin = 32;

bool on(int32_t no)
{
    return ini_get_value(nullptr, no) != 0;
}

int32_t fail(exec_env* env, int32_t rc, const char* name)
{
    zverr_stk_push(env, rc, name);
    return rc;
}

/* The thread-to-CPU binding file: its failure is reported through the event log's watch
 * list and handed back without being pushed. */
int32_t read_thread_binding(exec_env* env)
{
    // Only the exact value 1 selects the binding file; on() would accept any non-zero value.
    if (ini_get_value(nullptr, INI_P_ZVTHRD_INI) != 1)
        return 0;
    int32_t rc = zvthd_cpu_cfg_sys_init(env, nullptr);
    if (rc < 0)
        elog_try_report_zverr(rc, "zvthd_cpu_cfg_sys_init", __LINE__);
    return rc;
}

/* The MPP record starts empty; MPP_INI, which depends on the mail sites, loads it from
 * zvmpp.ctl. */
int32_t read_mpp()
{
    mpp_cfg_sys_clear();
    if (!on(INI_P_MPP_INI))
        return 0;
    // Both switches are tested before the loader runs: MPP_INI 1 with MAL_INI 0 yields -9501 and
    // the record stays cleared.
    if (!on(INI_P_MAL_INI))
        return INI_E_MPP_WITHOUT_MAL;
    return mpp_cfg_sys_init(nullptr, 1, 1);
}

// A non-zero UTHR_FLAG overrides the policy set in the file; both readers apply this before they
// read a component file.
void uthr_turns_off_parallel_policy()
{
    if (on(INI_P_UTHR_FLAG))
        ini_set_value_low(INI_P_PARALLEL_POLICY, 0, 0);
}

/* True when the text before "=" (len bytes) is empty or a beginning of "path", in any case. */
bool path_word(const char* word, size_t len)
{
    // "=x" gives len 0 and passes, as does "PA=x"; "paths=x" has len 5 and is refused.
    return len <= 4 && utl_ascii_ncasecmp(word, "path", len) == 0;
}

} // namespace

extern "C" {

int32_t ini_read_info(exec_env* env, const char* path, int32_t arch_mode)
{
    static const char fn[] = "ini_read_info";
    int32_t rc = ini_read_info_low(env, path);
    if (rc < 0)
        return fail(env, rc, fn);
    uthr_turns_off_parallel_policy();
    if (on(INI_P_TIMER_INI) && (rc = ntimer_cfg_sys_init(env, 1)) < 0)
        return fail(env, rc, fn);
    if (on(INI_P_MAL_INI) && (rc = mal_cfg_sys_init(env, nullptr, 0)) < 0)
        return fail(env, rc, fn);
    // Returned without fail, because read_thread_binding has already reported its error.
    if ((rc = read_thread_binding(env)) < 0)
        return rc;
    // Reads nothing while ARCH_INI is 0.
    if ((rc = arch_cfg_sys_init(env, nullptr, 1, arch_mode)) < 0)
        return fail(env, rc, fn);
    if ((rc = read_mpp()) < 0)
        return fail(env, rc, fn);
    if (on(INI_P_QPC_MODE) && (rc = mp_cfg_sys_init(env, nullptr)) < 0)
        return fail(env, rc, fn);
    if ((rc = ini_info_valid(env)) < 0)
        return fail(env, rc, fn);
    return 0;
}

int32_t ini_read_info_for_server(exec_env* env, const char* path, int32_t qpc_mode)
{
    static const char fn[] = "ini_read_info_for_server";
    // The release must precede the memset, which would wipe the record's references to these
    // texts.
    release_long_texts(&global_ini_info);
    memset(&global_ini_info, 0, sizeof global_ini_info);
    ini_mutex_create();
    ini_set_default_value_low(&default_ini_info, qpc_mode);
    int32_t rc = ini_read_info_for_posix(env, path, &global_ini_info, 0, qpc_mode);
    if (rc < 0)
        return fail(env, rc, fn);

    // The event log gets its settings only once the parameter file has been read, so a failure
    // above returns before they are set.
    elog_dll_set_elog_flag(ini_get_value(nullptr, INI_P_ELOG_FLAG));
    elog_dll_set_inst_name(ini_get_str_value(INI_P_INSTANCE_NAME));
    elog_dll_set_gdb_flag(ini_get_value(nullptr, INI_P_GDB_THREAD_INFO));
    elog_dll_set_ulock_inited(1);

    uthr_turns_off_parallel_policy();
    // Validated by zv_ini_path_process once the whole configuration stands.
    if (on(INI_P_TIMER_INI) && (rc = ntimer_cfg_sys_init(env, 0)) < 0)
        return fail(env, rc, fn);
    if (on(INI_P_MAL_INI) && (rc = mal_cfg_sys_init(env, nullptr, 1)) < 0) {
        aq_fprintf_inner(stderr, "MAL sys initialization failed!\n");
        return fail(env, rc, fn);
    }
    if ((rc = arch_cfg_sys_init(env, nullptr, 1, 0)) < 0)
        return fail(env, rc, fn);
    if ((rc = read_mpp()) < 0)
        return fail(env, rc, fn);
    if (on(INI_P_QPC_MODE) && (rc = mp_cfg_sys_init(env, nullptr)) < 0)
        return fail(env, rc, fn);
    if ((rc = read_thread_binding(env)) < 0)
        return rc;
    if ((rc = ini_info_valid(env)) < 0)
        return fail(env, rc, fn);
    // The raise comes after the check of the whole configuration: with QSC_NODE 2, 8 groups become
    // 32, while 40 are kept.
    if (static_cast<uint32_t>(ini_get_value(nullptr, INI_P_QSC_NODE)) >= 2 &&
        ini_get_value(nullptr, INI_P_IO_THR_GROUPS) < kQscIoThrGroupsMin)
        ini_set_value(INI_P_IO_THR_GROUPS, kQscIoThrGroupsMin);
    return 0;
}

// Takes a bare or a prefixed path: "path=/a/zv.ini" and "/a/zv.ini" both read /a/zv.ini. A bare
// path that itself contains "=", such as "/d=1/zv.ini", is refused, because "/d" is not a
// beginning of "path".
int32_t zv_ini_path_process(exec_env* env, const char* text)
{
    if (text == nullptr)
        text = "";
    const char* path = text;
    const char* eq = strchr(text, '=');
    if (eq != nullptr) {
        if (!path_word(text, static_cast<size_t>(eq - text)))
            return fail(env, INI_E_BAD_PATH_ARG, "zv_ini_path_process");
        path = eq + 1;
    }
    int32_t rc = ini_read_info_for_server(env, path, 0);
    if (rc < 0)
        return rc;
    // The server read passed 0 to the timer reader, so the timer check is made here, after all
    // other steps have succeeded.
    if (on(INI_P_TIMER_INI))
        return ntimer_cfg_sys_check(env);
    return 0;
}

} // extern "C"
