// Start-up and tear-down of the library, run by the load-time object zvinit (api/load.h) at
// load and unload and by the first environment allocation after a tear-down.

#include "rvi/rvi_diag.h"
#include "rvi/rvi_init.h"

#include "calc/datefmt_names.h"
#include "comm/comm_port.h"
#include "comm/vio_gmssl.h"
#include "comm/vio_ssl.h"
#include "conv/dtype2ctype.h"
#include "cpr/cpr.h"
#include "crypto/cyt_lib.h"
#include "mem/ri_alloc.h"
#include "util/env.h"
#include "os/fork.h"
#include "os/mutex.h"
#include "rvi/rvi_handle.h"
#include "rvi/rvi_dtfmt.h"
#include "rvi/rvi_keyword.h"
#include "rvi/rvi_module.h"
#include "rvi/rvi_ssl_cfg.h"
#include "rvi/rvi_svc.h"
#include "rvi/rvi_tcp_detect.h"
#include "rvi/rvi_trace.h"
#include "rvi/zv_auth.h"
#include "svcconf/svc_reader.h"
#include "msgtab/mout.h"

#include <signal.h>
#include <string.h>

namespace {

// Serialises start-up and tear-down.  Statically initialised: it must work before and
// after the module mutex exists.
os_mutex2 g_start_lock = {PTHREAD_MUTEX_INITIALIZER, 0, -1};
// The fork generation (os/fork.h) of the process that ran the start-up in force.
uint32_t g_init_gen = 0;

uint8_t initialized()
{
    return rvi_mdl_get_initialized();
}

// Whether start-up set SIGPIPE to ignore (from the default), for the last tear-down to undo.
bool g_sigpipe_ignored = false;

// SIGPIPE is set to ignore only where its disposition is still the default: a handler or an
// ignore the host chose stays as it is, and no thread's signal mask changes (a SIGPIPE blocked
// in the loading thread would stay pending there, and pass to the threads it makes and to every
// program it runs).  The library needs neither: its sends use MSG_NOSIGNAL, and the TLCP
// library's own sends run with SIGPIPE held (comm/vio_gmssl.cpp); the ignore only shields a
// host that never chose, as before.  0, or -1 when the disposition cannot be read or set.
int32_t ignore_default_sigpipe()
{
    struct sigaction now;
    if (sigaction(SIGPIPE, nullptr, &now) != 0)
        return -1;
    if ((now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler != SIG_DFL)
        return 0;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_IGN;
    sigfillset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (sigaction(SIGPIPE, &sa, nullptr) != 0)
        return -1;
    g_sigpipe_ignored = true;
    return 0;
}

} // namespace

extern "C" {

void rvi_sigpipe_unload(void)
{
    if (!g_sigpipe_ignored)
        return;
    g_sigpipe_ignored = false;
    struct sigaction now;
    if (sigaction(SIGPIPE, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler != SIG_IGN)
        return;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
}

} // extern "C"

namespace {

// The message language taken from the system or the file is one of 0 (Simplified
// Chinese), 1 (English), 2 (Traditional Chinese); any other id would be read as English by
// some tables and as an index by others, so it becomes English here.
int32_t clamp_lang(int32_t lang)
{
    return lang >= 0 && lang <= 2 ? lang : MOUT_LANG_EN;
}

// Copies every global setting that the file set into the module, in a fixed order; a
// setting left at its "not set" marker keeps the module default.
void apply_global_conf(global_conf* c)
{
    svc_conf& s = c->svc;
    if (s.language != CONF_NOT_SET_ENUM)
        rvi_mdl_set_langid(clamp_lang(s.language));
    if (s.code_page != CONF_NOT_SET_ENUM)
        rvi_mdl_set_local_coding(s.code_page);
    if (s.time_zone != CONF_NOT_SET_TZ)
        rvi_mdl_set_tz(s.time_zone);
    if (s.compress_msg != CONF_NOT_SET_BOOL)
        rvi_mdl_set_compress_msg(static_cast<uint8_t>(s.compress_msg));
    if (s.switch_times != CONF_NOT_SET_INT)
        rvi_mdl_set_switch_time(s.switch_times);
    if (s.switch_interval != CONF_NOT_SET_INT)
        rvi_mdl_set_switch_intv(s.switch_interval);
    if (s.ep_selection != CONF_NOT_SET_INT)
        rvi_mdl_set_ep_selection(static_cast<uint32_t>(s.ep_selection));
    if (s.auto_reconnect != CONF_NOT_SET_INT)
        rvi_mdl_set_auto_reconnect(static_cast<uint32_t>(s.auto_reconnect));
    if (s.dec2doub != CONF_NOT_SET_BOOL)
        rvi_mdl_set_dec2doub(static_cast<uint8_t>(s.dec2doub));
    if (s.char_chk != CONF_NOT_SET_BOOL)
        rvi_mdl_set_chr_chk(static_cast<uint8_t>(s.char_chk));
    if (s.login_mode != CONF_NOT_SET_U16)
        rvi_mdl_set_login_mode(s.login_mode);
    // The global result-set cache (kept by the statement layer, stmt/rs_cache.h).
    if (s.rs_cache != CONF_NOT_SET_BOOL)
        rvi_mdl_keep_rs_cache(s.rs_cache, s.rs_cache_size, s.rs_refresh_freq);
    if (s.keywords != nullptr)
        rvi_mdl_set_key_words(nullptr, s.keywords, 0);
    if (s.login_encrypt != CONF_NOT_SET_BOOL)
        rvi_mdl_set_login_encrypt(static_cast<uint8_t>(s.login_encrypt));
    if (s.rw_separate != CONF_NOT_SET_BOOL)
        rvi_mdl_set_rw_sep(static_cast<uint8_t>(s.rw_separate));
    if (s.rw_percent != CONF_NOT_SET_INT)
        rvi_mdl_set_rw_sep_percent(static_cast<uint32_t>(s.rw_percent));
    if (s.udp_mode != CONF_NOT_SET_INT)
        rvi_mdl_set_enable_udp(static_cast<uint32_t>(s.udp_mode));
    if (s.protocol != CONF_NOT_SET_INT)
        rvi_mdl_set_inet_type(static_cast<uint32_t>(s.protocol));
    if (s.udp_trace_mode != CONF_NOT_SET_INT)
        rvi_mdl_set_udp_trace_mode(static_cast<uint32_t>(s.udp_trace_mode));
    if (s.connect_timeout != CONF_NOT_SET_INT)
        rvi_mdl_set_connect_timeout(static_cast<uint32_t>(s.connect_timeout));
    if (s.ipv6_zid_flag != CONF_NOT_SET_BOOL)
        rvi_mdl_set_ipv6_zid_flag(static_cast<uint32_t>(s.ipv6_zid_flag));
    if (s.login_cert[0] != '\0')
        rvi_mdl_set_login_cert(s.login_cert);
    if (s.shake_crypto[0] != '\0')
        rvi_mdl_set_shake_crypto(s.shake_crypto);
    if (s.login_qsc_ctrl != CONF_NOT_SET_BOOL)
        rvi_mdl_set_login_qsc_ctrl(static_cast<uint8_t>(s.login_qsc_ctrl));
    if (s.tcp_ack_timeout != CONF_NOT_SET_INT)
        rvi_mdl_set_tcp_ack_timeout(static_cast<uint32_t>(s.tcp_ack_timeout));
    if (s.n_reconnect_codes > 0) {
        rvi_mdl_set_reconnect_errors(s.reconnect_codes, s.n_reconnect_codes);
        s.reconnect_codes = nullptr;
        s.n_reconnect_codes = 0;
    }
    if (c->rvi_trace != nullptr && c->rvi_trace[0] != '\0')
        rvi_trace_init(c->rvi_trace);
    if (c->use_con_pool != CONF_NOT_SET_BOOL)
        rvi_mdl_set_use_sess_pool(static_cast<uint8_t>(c->use_con_pool));
    if (c->con_cache_size != CONF_NOT_SET_INT)
        rvi_mdl_set_sess_cache_num(c->con_cache_size);
    if (c->udp_max_idle != CONF_NOT_SET_INT)
        rvi_mdl_set_udp_max_idle(static_cast<uint32_t>(c->udp_max_idle));
    if (c->udp_btu_count != CONF_NOT_SET_INT)
        rvi_mdl_set_udp_btu_count(static_cast<uint32_t>(c->udp_btu_count));
    if (c->addr_remap.first != nullptr)
        rvi_mdl_set_address_remap_lst(&c->addr_remap);
    if (c->user_remap.first != nullptr)
        rvi_mdl_set_user_remap_lst(&c->user_remap);
    if (c->wallet_location[0] != '\0')
        rvi_mdl_set_wallet_dir(c->wallet_location);
    // SSL_CONFIG carries key passwords: the text stays in the record, which wipes it when it
    // is destroyed.
    if (c->ssl_config != nullptr)
        rvi_mdl_set_ssl(c->ssl_config);
    if (c->tcp_detect != CONF_NOT_SET_BOOL)
        rvi_mdl_set_tcp_detect(static_cast<uint8_t>(c->tcp_detect));
    if (c->fnum2char_mode != CONF_NOT_SET_INT)
        rvi_mdl_set_fnum2char_mode(static_cast<uint8_t>(c->fnum2char_mode));
    if (c->detect_timeout != CONF_NOT_SET_INT)
        rvi_mdl_set_detect_timeout(static_cast<uint32_t>(c->detect_timeout));
}

void read_service_file()
{
    global_conf conf;
    char path[CONF_PATH_BUF];
    uint64_t mtime = 0;
    path[0] = '\0';
    conf_get_global_conf_value2(CONF_MASK_RVI, &conf, path, &mtime);
    rvi_mdl_set_zvsvc_infos(path, static_cast<int64_t>(mtime));
    apply_global_conf(&conf);
    // The keyword lists and zone-id rules of the services' own sections; a connection takes
    // the rest of a section's settings from the service node when it logs in.
    rvi_mdl_apply_svc_lists(&conf.svc_list, 1);
    rvi_mdl_set_svc_name_lst(&conf.svc_list);
    conf_destroy_global_conf(&conf);
}

void start_compression()
{
    cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
    if (cpr_zlib_loaded()) {
        rvi_mdl_set_msgcpr_fun_id(cpr_snap_loaded() ? RVI_MSGCPR_SNAPPY : RVI_MSGCPR_ZLIB);
    } else {
        rvi_mdl_set_compress_msg(0);
        rvi_mdl_set_msgcpr_fun_id(RVI_MSGCPR_NONE);
    }
}

// The settings the conversions read from the module record.
const rvi_conv_hooks kConvHooks = {rvi_mdl_get_dec2doub, rvi_diag_add_rec};

// Start-up under g_start_lock.
int32_t init_locked()
{
    int32_t zid_flag = 1;
    int32_t r = ignore_default_sigpipe();
    if (r != 0)
        return r;
    if (initialized() == 1) {
        rvi_module_counter_enter(0);
        return 0;
    }
    ri_mem_init(0, &rvi_mem_mgmt, RI_LEAK_LOG);
    rvi_module_counter_enter(1);
    os_mutex2_init();
    rvi_init_module_ele();
    rvi_conv_set_hooks(&kConvHooks);

    char zid_text[RVI_ZID_TEXT_LEN + 1];
    zid_text[0] = '\0';
    rvi_read_cfg_ipv6_zid_flag(rvi_mdl_get_env(), &zid_flag, zid_text);
    comm_init(rvi_mdl_get_env(), zid_flag, zid_text);

    int32_t coding = 0, lang = 0;
    mout_get_local_code_ex(&coding, &lang);
    rvi_mdl_set_local_coding(coding);
    rvi_mdl_set_langid(clamp_lang(lang));
    rvi_mdl_set_tz(static_cast<int16_t>(utl_get_local_tz()));

    read_service_file();
    start_compression();
    // The TLS and TLCP client sides: libssl and libgmssl, each tried under "./lib" first, then
    // by name and under ZV_HOME's bin directory.  A missing library leaves its transport off:
    // a login to a server that asks for it fails with "Init SSL context error".
    vio_ssl_client_init();
    vio_gmssl_client_init();
    cyt_sys_init(nullptr);
    rvi_mdl_fenc_init();
    zv_auth_init(); // a missing GSS-API library only disables Kerberos logins
    zvtime_init_date_str();
    // The reliable-UDP record; its detect thread starts with the first UDP login.
    rvi_mdl_init_udp_info();

    g_init_gen = os_fork_gen();
    rvi_mdl_set_initialized(1);
    return 0;
}

void deinit_locked()
{
    if (initialized() == 0)
        return;
    // A forked child's copy of the module: its background threads are the parent's, its
    // sessions and pooled records name the parent's connections.  Its process ends (or unloads
    // the library) and takes its memory with it; nothing of the parent's is torn down from here.
    if (os_fork_gen() != g_init_gen)
        return;
    if (rvi_module_counter_exit() == 0)
        return;
    rvi_destroy_tcp_detect_thread();
    void* env = rvi_mdl_get_env();
    vioudp_deinit_sys(rvi_mdl_get_udp_info());
    rvi_dtfmt_cache_clear(); // its formats' heaps and records belong to this load
    rvi_deinit_module_ele();
    rvi_mdl_set_initialized(0);
    cpr_dll_deinit();
    // The cached private keys are libcrypto objects: released before the library goes.
    rvi_mdl_fenc_deinit();
    cyt_sys_destroy(env);
    vio_ssl_client_destroy();
    vio_gmssl_client_destroy();
    zv_auth_destroy();
    comm_destroy(env);
    // The trace was switched on by this start-up's file; a later start-up reads it again.
    rvi_trace_init(nullptr);
    rvi_hndl_rec_free_all();
    ri_mem_deinit(&rvi_mem_mgmt);
    os_mutex2_deinit();
}

} // namespace

extern "C" {

int32_t rvi_init(void)
{
    os_mutex2_enter(&g_start_lock);
    int32_t r = init_locked();
    os_mutex2_exit(&g_start_lock);
    return r;
}

void rvi_deinit(void)
{
    os_mutex2_enter(&g_start_lock);
    deinit_locked();
    os_mutex2_exit(&g_start_lock);
}

void rvi_init_fork_take(void)
{
    os_mutex2_enter(&g_start_lock);
}

void rvi_init_fork_give(void)
{
    os_mutex2_exit(&g_start_lock);
}

int32_t rvi_module_init(void)
{
    if (initialized() == 1)
        return 0;
    // Tested again under the lock: of two threads making the first allocation at once,
    // only one runs start-up; the other finds it done and does not count a load.
    os_mutex2_enter(&g_start_lock);
    if (initialized() != 1)
        init_locked();
    int32_t r = initialized() == 1 ? 0 : -1;
    os_mutex2_exit(&g_start_lock);
    return r;
}

int32_t rvi_module_deinit(void)
{
    if (initialized() != 0)
        rvi_deinit();
    return 0;
}

void rvi_read_cfg_ipv6_zid_flag(void* env, int32_t* flag, char* zid_text)
{
    (void)env;
    global_conf conf;
    conf_get_global_conf_value(0, &conf);
    if (conf.svc.ipv6_zid_flag != CONF_NOT_SET_BOOL && flag != nullptr)
        *flag = conf.svc.ipv6_zid_flag;
    if (conf.svc.ipv6_zid[0] != '\0' && zid_text != nullptr)
        memcpy(zid_text, conf.svc.ipv6_zid, RVI_ZID_TEXT_LEN + 1);
    conf_destroy_global_conf(&conf);
}

} // extern "C"

