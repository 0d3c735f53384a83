// The connection handle: record, allocation on an environment, release of what it owns.

#include "rvi/rvi_con.h"

#include "mem/ri_alloc.h"
#include "os/atomic.h"
#include "rvi/rvi_conn_util.h"
#include "rvi/rvi_handle.h"
#include "rvi/rvi_module.h"
#include "rvi/rvi_sess_sql.h"
#include "rvi/rvi_stmt_hooks.h"
#include "rvi/rvi_sync_tsk.h"
#include "rvi/rvi_tcp_detect.h"
#include "rvi/rvi_tran.h"
#include "rvi/rvi_tran_state.h"
#include "text/charset.h"
#include "msgtab/mout.h"
#include "util/ascii.h"

#include <stddef.h>
#include <string.h>
#include <strings.h>

namespace {

// The scratch areas of a connection record (rvi/rvi_handle.h), which its release leaves as they
// are (66 KiB of the 78 that were cleared at every allocation and release):
//  - the two inline areas of its first message buffer, which msgbuf_init prepares and whose
//    bytes are written before they are read; msgbuf_free_tail wipes the bytes they held;
//  - the keys rvi_cancel logs in with, read only under their count, which rvi_init_con sets to
//    0; a slot loses its credentials when the count drops below it;
//  - the attributes kept across logouts, read only under their row bits, which rvi_init_con
//    clears; rvi_deinit_con wipes the texts used.
constexpr rvi_hndl_span kConScratch[] = {
    {offsetof(rvi_con, msgbuf0) + offsetof(msgbuf, first_data),
     sizeof(msgbuf::first_data) + sizeof(msgbuf::recv_inline)},
    {offsetof(rvi_con, cancel_keys), sizeof(rvi_con::cancel_keys)},
    {offsetof(rvi_con, kept), sizeof(rvi_con::kept)},
};
constexpr size_t kConScratchN = sizeof kConScratch / sizeof kConScratch[0];
static_assert(offsetof(msgbuf, recv_inline) == offsetof(msgbuf, first_data) + sizeof(msgbuf::first_data),
              "the two inline areas of a message buffer are one scratch area");
static_assert(offsetof(rvi_con, msgbuf0) + sizeof(msgbuf) <= offsetof(rvi_con, cancel_keys) &&
                  offsetof(rvi_con, cancel_keys) + sizeof(rvi_con::cancel_keys) <= offsetof(rvi_con, kept),
              "the scratch areas in ascending order");

void release_con_rec(rvi_con* con)
{
    rvi_hndl_rec_release_scratch(RVSQL_HANDLE_DBC, con, sizeof(rvi_con), kConScratch, kConScratchN);
}

// The session formats that mean "the server keeps its defaults", in slot order (date,
// timestamp, time, timestamp with time zone, time with time zone).
constexpr const char* kDefaultNls[RVI_DTFMT_KINDS] = {
    "DD-MON-YY", "DD-MON-YY HH12.MI.SS.FF AM", "HH12.MI.SS.FF AM", "DD-MON-YY HH12.MI.SS.FF AM TZH:TZM",
    "HH12.MI.SS.FF AM TZH:TZM"};

constexpr size_t kErrTextMax = 4096;

bool con_valid(const void* con)
{
    return hhead_magic_valid(con, RVSQL_HANDLE_DBC) != 0;
}

void copy_text(char* dst, size_t cap, const char* src)
{
    size_t n = src == nullptr ? 0 : strnlen(src, cap - 1);
    memcpy(dst, src == nullptr ? "" : src, n);
    dst[n] = '\0';
}

// The system's text of a failed mutex creation, from the operating system's code page into
// the environment's, at most 4,096 bytes.
void os_text_for_env(const rvi_env* env, const char* os_text, char* out)
{
    int32_t os_code = PG_UTF8, os_lang = 0;
    mout_get_os_code_ex(&os_code, &os_lang);
    uint32_t len = static_cast<uint32_t>(strnlen(os_text, OS_SHARED_MUTEX_ERR_LEN));
    uint32_t chars = 0, used = 0, written = 0;
    if (env->local_code == PG_UTF8 && os_code != PG_UTF8)
        LocalToUtf_ex(os_text, len, os_code, out, kErrTextMax, &chars, &used, &written);
    else if (env->local_code != PG_UTF8 && os_code == PG_UTF8)
        UtfToLocal_ex(os_text, len, env->local_code, out, kErrTextMax, &chars, &used, &written);
    else {
        memcpy(out, os_text, len);
        written = len;
    }
    out[written] = '\0';
}

void free_svr_info(rvi_con_svr_info* svr)
{
    rvi_key_info_wipe(&svr->key);
    ri_free(&rvi_mem_mgmt, svr);
}

// The texts of the kept attributes that were set: each slot holds nothing past its text.
void wipe_kept(rvi_con_kept* k)
{
    for (size_t t = 0; t < RVI_CON_KEPT_TEXTS; ++t) {
        const size_t n = k->text_len[t] < sizeof k->text[t] ? k->text_len[t] : sizeof k->text[t];
        if (n != 0)
            explicit_bzero(k->text[t], n);
        k->text_len[t] = 0;
    }
    k->rows = 0;
}

void release_session(rvi_con* con, rvi_con_svr_info* svr)
{
    if (svr->port != nullptr) {
        comm_server_disconnect_port(svr->port);
        rvi_deinit_comm_port(con, svr);
    }
}

// Buffers of a list: heap buffers go whole, the embedded one only loses its tail.  Busy
// buffers are released too: a connection is freed only when no call uses it, and a buffer
// left busy by a failed call would otherwise leak its chunks and its record.
void release_msgbufs(rvi_list* list)
{
    while (auto* b = static_cast<msgbuf*>(rvi_lst_take_first(list, offsetof(msgbuf, lnk))))
        rvi_free_msgbuf_all(b);
}

bool is_local_pair(const char* a, const char* b)
{
    return utl_ascii_casecmp(a, "127.0.0.1") == 0 && utl_ascii_casecmp(b, "localhost") == 0;
}

} // namespace

extern "C" {

void rvi_init_key_info(rvi_key_info* key)
{
    // The secrets are wiped whole; every other field is set, its texts emptied at their first
    // byte (they are read up to it): clearing the whole 2.8 KB record at each login and logout
    // cost a sixth of a login.  A field added to the record is set here too.
    static_assert(sizeof(rvi_key_info) == 2952, "every field of rvi_key_info is set below");
    rvi_key_info_wipe(key);
    key->host[0] = '\0';
    key->port_no = RVI_CON_DEFAULT_PORT;
    key->isolation = 1;
    key->access_mode = 0;
    key->compress = rvi_mdl_get_compress_msg() == 1 ? 2 : 0;
    key->ssl_mode = 0;
    key->attr_12403 = 0;
    key->lob_fmt = 0;
    key->lob_len64 = 0;
    key->attr_12421 = 0;
    key->version_text[0] = '\0';
    key->svr_version = 0;
    key->schema[0] = '\0';
    key->svr_code = 0;
    key->case_flag = 0;
    key->attr_12353 = 0;
    key->attr_12414 = 0;
    key->attr_12418 = 0;
    key->attr_12419 = 0;
    key->svr_word = -1;
    key->svr_mode = -1;
    key->svr_status = -1;
    key->demoted = 0;
    key->ctrl_node = 0;
    key->ssl_path[0] = '\0';
    key->ukey_name[0] = '\0';
    key->attr_12423 = 0;
    key->result_form = 0;
    key->login_form = 0;
    key->ukey_chal_len = 0; // the challenge is read up to its length
    key->cancel_id = 0;
    key->login_val24 = 0;
    key->login_flag34 = 0;
    key->svr_name[0] = '\0';
    key->catalog[0] = '\0';
    key->eff_user[0] = '\0';
    key->has_eff_user = 0;
    key->attr_12416[0] = '\0';
    key->attr_12417[0] = '\0';
    key->login_val_d = 0;
    key->login_val_f[0] = '\0';
}

void rvi_key_info_wipe(rvi_key_info* key)
{
    explicit_bzero(key->user, sizeof key->user);
    explicit_bzero(key->given_user, sizeof key->given_user);
    explicit_bzero(key->password, sizeof key->password);
    explicit_bzero(key->ssl_pwd, sizeof key->ssl_pwd);
    explicit_bzero(key->ukey_pin, sizeof key->ukey_pin);
}

void rvi_con_trim_cancel_keys(rvi_con* con, uint8_t keep)
{
    for (uint8_t i = keep; i < con->cancel_keys_set && i < 2; ++i)
        rvi_key_info_wipe(&con->cancel_keys[i]);
    con->cancel_keys_set = keep;
}

int32_t rvi_key_info_is_equ(const rvi_key_info* a, const rvi_key_info* b)
{
    if (a->isolation != b->isolation || a->port_no != b->port_no)
        return 0;
    if (utl_ascii_casecmp(a->host, b->host) != 0 && !is_local_pair(a->host, b->host) &&
        !is_local_pair(b->host, a->host))
        return 0;
    if (utl_ascii_casecmp(a->user, b->user) != 0)
        return 0;
    return strcmp(a->password, b->password) == 0 ? 1 : 0;
}

void rvi_lower_case(const rvi_con* con, char* text)
{
    rvi_ascii_case(con->cnvt.client_code, text, 0);
}

void rvi_upper_case(const rvi_con* con, char* text)
{
    rvi_ascii_case(con->cnvt.client_code, text, 1);
}

rvi_con_svr_info* rvi_alloc_con_svr_info(void)
{
    auto* svr = static_cast<rvi_con_svr_info*>(
        ri_malloc(&rvi_mem_mgmt, sizeof(rvi_con_svr_info), __FILE__, __LINE__));
    if (svr == nullptr)
        return nullptr;
    svr->port = nullptr;
    rvi_init_key_info(&svr->key);
    return svr;
}

void rvi_init_con_cnvt_info(rvi_con* con)
{
    con->cnvt.client_code = con->env->local_code;
    con->cnvt.lang = con->env->lang_id;
    con->cnvt.date_lang = con->env->lang_id;
    con->cnvt.svr_code = 0;
    con->cnvt.to_svr = RVI_CNVT_NONE;
    con->cnvt.from_svr = RVI_CNVT_NONE;
}

int32_t rvi_reset_svc_conf(rvi_con* con)
{
    rvi_init_con_cnvt_info(con);
    if (con->svr != nullptr)
        con->svr->key.port_no = RVI_CON_DEFAULT_PORT;
    return rvi_init_svc_conf(con);
}

int32_t rvi_init_con(rvi_env* env, rvi_con* con)
{
    con->env = env;
    con->logged_in = 0;
    con->login_seq = 0;
    os_interlock_write64(&con->fldr_gen, 0);
    os_interlock_write64(&con->sub_session, 0);
    con->xchg_serial = 0;
    con->port_alive = 0;
    con->con_timeout = 0;
    con->login_timeout = 0;
    con->attr_12424 = 0;
    con->fnum2char_mode = rvi_mdl_get_fnum2char_mode();
    con->login_opt_inline[0] = '\0';
    con->login_opt = con->login_opt_inline;
    con->login_opt_cap = RVI_CON_LOGIN_OPT_INLINE;
    con->autocommit = 1;
    con->sess_open = 0;
    con->sess_busy = 0;
    con->tran_pins = 0;
    con->child_calls = 0;
    con->switching = 0;
    os_interlock_set(&con->switch_owner, -1);
    con->redirect_busy = 0;
    os_interlock_set(&con->redirect_owner, -1);
    con->svr = nullptr;
    rvi_clear_rw_run_info(con); // percentage 25, standby fields, counters
    // Only here: the replay of sync tasks clears its owner itself.  A reset while a replay runs
    // (a session cleared for a new server) would let a second thread replay the same queue.
    con->sync_owner = -1;
    con->sync_busy = 0;
    rvi_init_con_cnvt_info(con);
    rvi_reset_session_state(con);
    con->stmt_pool_on = 1;
    con->attr_12422 = 1;
    con->attr_12425 = 0;
    con->attr_12427 = 0;
    con->attr_12415[0] = '\0';
    con->new_pwd_flag = 0;
    con->new_pwd[0] = '\0';
    for (int i = 0; i < RVI_DTFMT_KINDS; ++i)
        con->nls_formats[i][0] = '\0';
    rvi_init_dtfmt_set(&con->dtfmt);
    con->kept.rows = 0; // a scratch area: the rest is read under the bits
    con->attr_12410 = 2;
    copy_text(con->app_name, sizeof con->app_name, rvi_mdl_get_app_name());
    copy_text(con->os_name, sizeof con->os_name, rvi_mdl_get_os());
    rvi_get_host_name(con->host_name, sizeof con->host_name);
    // The set holds nothing yet: its initialisation frees codes it finds.
    memset(&con->svc_set, 0, sizeof con->svc_set);
    if (rvi_init_svc_conf(con) != RVI_WARN_SUCCESS) {
        rvi_diag_add_rec(&env->diag, RVI_ERR_OUT_OF_MEMORY, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr,
                         env->lang_id, env->local_code);
        return RVSQL_ERROR;
    }
    con->max_rows = INT64_MAX;
    con->query_timeout = 0;
    rvi_lst_init(&con->sync_tsk_lst);
    rvi_lst_init(&con->stmt_lst);
    rvi_lst_init(&con->stmt_pool);
    con->stmts_closed = 0;
    con->stmts_leaving = 0;
    con->cur_names_kept = 0;
    memset(&con->sess_sql, 0, sizeof con->sess_sql);
    rvi_lst_init(&con->desc_lst);
    rvi_lst_init(&con->msgbuf_free);
    rvi_lst_init(&con->msgbuf_busy);
    con->msgbuf_kept = nullptr;
    rvi_lst_init(&con->objdesc_lst);
    rvi_lst_init(&con->obj_lst);
    rvi_lst_init(&con->lob_lst);
    rvi_lst_init(&con->bfile_lst);
    con->spare_rowbuf = nullptr;
    msgbuf_init(&con->msgbuf0, MSGBUF_KIND_CON);
    rvi_lst_add_first(&con->msgbuf_free, &con->msgbuf0, offsetof(msgbuf, lnk));
    rvi_svr_lst_init(&con->svr_lst);
    rvi_init_diag(&con->diag, RVSQL_HANDLE_DBC, con);

    char err[OS_SHARED_MUTEX_ERR_LEN] = {0};
    if (ri_create_shared_mutex(&rvi_mem_mgmt, &con->chan_mutex, err, __FILE__, __LINE__) == 0) {
        char text[kErrTextMax + 1];
        os_text_for_env(env, err, text);
        rvi_diag_add_rec(&env->diag, RVI_ERR_INTERNAL, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, text, env->lang_id,
                         env->local_code);
        rvi_deinit_diag(&con->diag);
        rvi_deinit_svc_conf(&con->svc_set);
        return RVSQL_ERROR;
    }
    ri_create_mutex(&rvi_mem_mgmt, &con->list_mutex, __FILE__, __LINE__);
    rvi_diag_set_guard(&con->diag, &con->list_mutex);
    ri_create_mutex(&rvi_mem_mgmt, &con->sess_mutex, __FILE__, __LINE__);
    rvi_lst_init(&con->parked);
    rvi_lst_init(&con->io_helpers);
    con->io_helper_of = nullptr;
    con->sess_users = 0;
    con->sess_op = 0;
    con->cancel_keys_set = 0;
    os_event2_create(&con->switch_event);
    os_event2_reset(&con->switch_event);
    os_event2_create(&con->sync_event);
    os_event2_reset(&con->sync_event);
    con->fork_gen = os_fork_gen();
    con->chan_gen = con->fork_gen;
    hhead_set_magic(con, RVSQL_HANDLE_DBC); // last: the handle is valid only when complete
    return 0;
}

void rvi_deinit_comm_port(rvi_con* con, rvi_con_svr_info* svr)
{
    comm_port* port = svr->port;
    if (port == nullptr)
        return;
    // Registered only inside an exchange, which unregisters it as it ends; taken off here too
    // before the record goes, so that the detect thread can never reach a freed port.
    rvi_tcp_detect_drop_port(port);
    comm_port_deinit(rvi_mdl_get_env(), port);
    comm_port_free_psess(port, con->svc_set.shake_crypto);
    ri_free(&rvi_mem_mgmt, port);
    svr->port = nullptr;
}

void rvi_clear_rw_run_info(rvi_con* con)
{
    con->rw_percent = RVI_CON_RW_PERCENT_DEFAULT;
    con->rw_active = 0;
    os_interlock_set(&con->rw_target, 0);
    con->svr_standby = nullptr;
    con->standby_host[0] = '\0';
    con->standby_port = -1;
    con->standby_port2 = 0;
    os_interlock_write64(&con->trx_cnt_primary, 0);
    os_interlock_write64(&con->trx_cnt_standby, 0);
    con->force_primary = 0;
    rvi_tran_step(con, RVI_TRAN_RW_CLEARED);
}

void rvi_reset_session_state(rvi_con* con)
{
    rvi_tran_step(con, RVI_TRAN_RESET);
    con->switch_notice = 0;
    con->switch_target[0] = '\0';
    con->walk_due = 0;
    os_interlock_set(&con->held_ssl_mode, -1);
    con->tls_refusal[0] = '\0';
    con->nls_flag = 0;
    con->db_tz = 0;
    con->stmt_msg_rows = 0;
    con->literal_param = 0;
    con->attr_flag = 0;
    con->proto_level = 0;
    memset(&con->rowid_layout, 0, sizeof con->rowid_layout);
}

void rvi_destroy_all_sync_tsk(rvi_con* con)
{
    os_mutex2_enter(&con->list_mutex);
    rvi_destroy_all_sync_tsk_low(&con->sync_tsk_lst);
    rvi_sync_tsk_note(con);
    os_mutex2_exit(&con->list_mutex);
}

void rvi_free_con_svr(rvi_con* con, uint8_t keep)
{
    if (con->svr != nullptr) {
        release_session(con, con->svr);
        if (keep == 0) {
            free_svr_info(con->svr);
            con->svr = nullptr;
        }
    }
    if (con->svr_standby != nullptr) {
        release_session(con, con->svr_standby);
        free_svr_info(con->svr_standby);
        con->svr_standby = nullptr;
    }
    rvi_clear_rw_run_info(con);
    rvi_destroy_all_sync_tsk(con);
}

void rvi_deinit_con(rvi_con* con)
{
    rvi_stmt_hooks_get()->release(con);
    os_mutex2_enter(&con->list_mutex);
    con->msgbuf_kept = nullptr; // on msgbuf_busy, freed with it
    release_msgbufs(&con->msgbuf_free);
    release_msgbufs(&con->msgbuf_busy);
    os_mutex2_exit(&con->list_mutex);
    if (con->login_opt != con->login_opt_inline && con->login_opt != nullptr)
        ri_free(&rvi_mem_mgmt, con->login_opt);
    con->login_opt = con->login_opt_inline;
    rvi_deinit_dtfmt_set(&con->dtfmt);
    rvi_reset_con_svc(&con->svr_lst);
    rvi_deinit_svc_conf(&con->svc_set);
    rvi_diag_clear_inl(&con->diag);
    rvi_deinit_diag(&con->diag);
    rvi_free_con_svr(con, 0);
    rvi_sess_sql_clear(con);
    explicit_bzero(con->new_pwd, sizeof con->new_pwd);
    wipe_kept(&con->kept);
    hhead_bzero(con);
    rvi_diag_set_guard(&con->diag, nullptr);
    ri_free_mutex(&rvi_mem_mgmt, &con->list_mutex);
    rvi_con_trim_cancel_keys(con, 0); // none left once logged out; the last user here
    ri_free_mutex(&rvi_mem_mgmt, &con->sess_mutex);
    ri_free_shared_mutex(&rvi_mem_mgmt, &con->chan_mutex);
    os_event2_free(&con->switch_event);
    os_event2_free(&con->sync_event);
}

void rvi_con_let_go(rvi_con* con)
{
    // Read without the locks that guard them: this process has no other thread that changes
    // an inherited connection (its calls are refused), and the parent's are not here.
    if (con->svr != nullptr)
        comm_port_let_go(con->svr->port);
    if (con->svr_standby != nullptr)
        comm_port_let_go(con->svr_standby->port);
}

int32_t rvi_con_refuse_inherited(rvi_con* con)
{
    rvi_diag_clear_inl(&con->diag);
    rvi_con_add_rec(con, RVI_ERR_HANDLE_STATUS, nullptr);
    return RVSQL_ERROR;
}

rvi_con* rvi_con_of_handle(void* handle)
{
    return con_valid(handle) ? static_cast<rvi_con*>(handle) : nullptr;
}

void rvi_con_add_rec(rvi_con* con, int32_t code, const char* text)
{
    rvi_diag_add_rec(&con->diag, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, text, con->cnvt.lang,
                     con->cnvt.client_code);
}

int32_t rvi_con_dtfmt_modified(const rvi_con* con)
{
    if (con->nls_flag != 1)
        return 1;
    for (int i = 0; i < RVI_DTFMT_KINDS; ++i)
        if (utl_ascii_casecmp(con->nls_formats[i], kDefaultNls[i]) != 0)
            return 1;
    return 0;
}

int32_t rvi_con_get_svr_state(void* handle, int32_t* status, int32_t* mode, const char** host, int32_t* port,
                              int32_t* lang, int32_t* code_page)
{
    auto* con = static_cast<rvi_con*>(handle);
    if (con == nullptr || con->svr == nullptr)
        return -1;
    const rvi_key_info& k = con->svr->key;
    *status = k.svr_status;
    *mode = k.svr_mode;
    *host = k.host;
    *port = con->svc_set.inet_type == 4 ? 0 : k.port_no;
    *lang = con->cnvt.lang;
    *code_page = con->cnvt.client_code;
    return 0;
}

int32_t rvi_alloc_con_inner(rhenv env_handle, rhcon* out)
{
    if (!hhead_magic_valid(env_handle, RVSQL_HANDLE_ENV))
        return RVSQL_INVALID_HANDLE;
    auto* env = static_cast<rvi_env*>(env_handle);
    rvi_diag_clear_inl(&env->diag);
    if (env->fork_gen != os_fork_gen()) {
        // An environment inherited through a fork holds the parent's connections: a child makes
        // its own environment.
        rvi_diag_add_rec(&env->diag, RVI_ERR_HANDLE_STATUS, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr,
                         env->lang_id, env->local_code);
        return RVSQL_ERROR;
    }
    if (out == nullptr) {
        rvi_diag_add_rec(&env->diag, RVI_ERR_PARAMETER_VALUE, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr,
                         env->lang_id, env->local_code);
        return RVSQL_ERROR;
    }
    *out = nullptr;
    auto* con = static_cast<rvi_con*>(rvi_hndl_rec_alloc_scratch(RVSQL_HANDLE_DBC, sizeof(rvi_con)));
    if (con == nullptr) {
        rvi_diag_add_rec(&env->diag, RVI_ERR_OUT_OF_MEMORY, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr,
                         env->lang_id, env->local_code);
        return RVSQL_ERROR;
    }
    if (rvi_init_con(env, con) != 0) {
        release_con_rec(con);
        return RVSQL_ERROR;
    }
    con->svr = rvi_alloc_con_svr_info();
    if (con->svr == nullptr) {
        rvi_deinit_con(con);
        release_con_rec(con);
        rvi_diag_add_rec(&env->diag, RVI_ERR_OUT_OF_MEMORY, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr,
                         env->lang_id, env->local_code);
        return RVSQL_ERROR;
    }
    os_interlock_set(&con->rw_target, 0);
    os_mutex2_enter(&env->env_mutex);
    rvi_lst_add_last(&env->con_lst, con, offsetof(rvi_con, env_lnk));
    os_mutex2_exit(&env->env_mutex);
    *out = con;
    return RVSQL_SUCCESS;
}

void rvi_con_set_sess_open(rvi_con* con, uint8_t open)
{
    rvi_env* env = con->env;
    if (env != nullptr)
        os_mutex2_enter(&env->env_mutex);
    con->sess_open = open;
    if (env != nullptr)
        os_mutex2_exit(&env->env_mutex);
}

int32_t rvi_free_con_inner(rhcon handle)
{
    if (!con_valid(handle))
        return RVSQL_INVALID_HANDLE;
    auto* con = static_cast<rvi_con*>(handle);
    if (rvi_con_inherited(con)) {
        rvi_con_let_go(con);
        hhead_bzero(con);
        return RVSQL_SUCCESS;
    }
    rvi_diag_clear_inl(&con->diag);
    // A login, logout or kill in progress on another thread holds the connection's mutexes and
    // ports: the connection is in use until it ends, as a second login finds it.
    os_mutex2_enter(&con->sess_mutex);
    const bool busy = con->logged_in == 1 || __atomic_load_n(&con->sess_op, __ATOMIC_RELAXED) != 0;
    os_mutex2_exit(&con->sess_mutex);
    if (busy) {
        rvi_diag_add_rec(&con->diag, RVI_ERR_CONNECTION_IN_USE, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr,
                         con->cnvt.lang, con->cnvt.client_code);
        return RVSQL_ERROR;
    }
    // The tag is tested again and cleared under the environment's mutex: a second free of the
    // handle that got past the first test is refused here instead of unlinking it twice.
    rvi_env* env = con->env;
    os_mutex2_enter(&env->env_mutex);
    if (!con_valid(con)) {
        os_mutex2_exit(&env->env_mutex);
        return RVSQL_INVALID_HANDLE;
    }
    hhead_bzero(con);
    rvi_lst_remove(&env->con_lst, con, offsetof(rvi_con, env_lnk));
    os_mutex2_exit(&env->env_mutex);
    rvi_con_tran_unpinned(con); // an environment-wide end still at work on it is done first
    rvi_deinit_con(con);
    release_con_rec(con);
    return RVSQL_SUCCESS;
}

} // extern "C"
