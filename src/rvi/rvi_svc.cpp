// Per-connection service settings, zone-id entries, the refresh of the service list and
// the address seed.

#include "rvi/rvi_svc.h"

#include "mem/ri_alloc.h"
#include "os/process.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_keyword.h"
#include "rvi/rvi_module.h"
#include "rvi/rvi_svc_cache.h"
#include "svcconf/svc_reader.h"
#include "util/ascii.h"
#include "util/numtext.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <atomic>

namespace {

// Short alias for the module record; the zone-id list, the read-write lock and the address seed
// used below all live in it.
rvi_module_rec& M = rvi_module;

// Both hooks are null in normal running. Each use loads the pointer once into a local, so a change
// by another thread cannot turn it null between the test and the call.
std::atomic<rvi::svc::RefreshHook> g_refresh_hook{nullptr};
std::atomic<rvi::svc::CodesAllocFn> g_codes_alloc{nullptr};

// The list functions take this offset to find the link inside an entry, so adding, walking and
// removing on zid_adapt_lst must all pass the same value.
constexpr size_t kZidLnk = offsetof(rvi_zid_ent, lnk);

// Cuts src to max bytes and always terminates, so dst needs room for max + 1: with max 4, "abcdef"
// is stored as "abcd" in 5 bytes. strnlen stops at max, so a longer source is not read to its end.
void copy_text(char* dst, size_t max, const char* src)
{
    size_t n = strnlen(src, max);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// A private copy of count codes; false when memory is short.
bool copy_codes(const int32_t* codes, uint32_t count, int32_t** out)
{
    *out = nullptr;
    // An empty list counts as success with a null copy; callers therefore read null as "no codes"
    // and only a false answer as short memory.
    if (codes == nullptr || count == 0)
        return true;
    size_t bytes = size_t{count} * sizeof(int32_t);
    rvi::svc::CodesAllocFn alloc = g_codes_alloc.load();
    auto* c = static_cast<int32_t*>(alloc != nullptr ? alloc(bytes) : malloc(bytes));
    if (c == nullptr)
        return false;
    memcpy(c, codes, bytes);
    *out = c;
    return true;
}

// Returns the first entry whose name matches ignoring ASCII case, or null, also for a null name.
// It takes no lock itself, so the list must not change while it walks or while the caller uses the
// entry.
rvi_zid_ent* find_zid(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (auto* e = static_cast<rvi_zid_ent*>(M.zid_adapt_lst.head); e != nullptr;
         e = static_cast<rvi_zid_ent*>(rvi_lst_next(e, kZidLnk)))
        if (utl_ascii_casecmp(e->name, name) == 0)
            return e;
    return nullptr;
}

// True (and *now set) when the file's time differs from the recorded one and is not 0.
bool file_changed(const char* path, uint64_t* now)
{
    int64_t recorded = 0;
    rvi_mdl_get_zvsvc_infos(&recorded);
    *now = static_cast<uint64_t>(recorded);
    // now carries the recorded time in and the file's time out. A time of 0 does not count as a
    // change, so the list already loaded stays in force.
    return conf_svc_node_need_refresh(path, now) != 0 && *now != 0;
}

} // namespace

extern "C" {

/* ------------------------------------------------------------ per-connection settings */

int32_t rvi_init_svc_set(rvi_svc_set* set)
{
    if (set == nullptr)
        return RVI_WARN_SUCCESS;
    // The old codes are freed before anything is copied, which is why a set must be zeroed or
    // initialised beforehand: a stray pointer here would go to free.
    free(set->reconnect_errors);
    set->reconnect_errors = nullptr;
    set->reconnect_error_cnt = 0;
    set->svc_name[0] = '\0';
    set->tz = rvi_mdl_get_tz();
    set->langid = rvi_mdl_get_langid();
    set->local_coding = rvi_mdl_get_local_coding();
    // The module's setting 1 becomes 2 in the set and any other value becomes 0; the value 1 is
    // not stored here.
    set->compress = rvi_mdl_get_compress_msg() == 1 ? 2 : 0;
    set->login_encrypt = rvi_mdl_get_login_encrypt();
    set->login_mode = static_cast<int16_t>(rvi_mdl_get_login_mode());
    set->ep_selection = static_cast<int32_t>(rvi_mdl_get_ep_selection());
    set->auto_reconnect = static_cast<int32_t>(rvi_mdl_get_auto_reconnect());
    set->switch_times = rvi_mdl_get_switch_time();
    set->switch_intv = rvi_mdl_get_switch_intv();
    set->dec2doub = rvi_mdl_get_dec2doub();
    set->chr_chk = rvi_mdl_get_chr_chk();
    set->chr_trunc = rvi_mdl_get_chr_trunc();
    set->rw_sep = rvi_mdl_get_rw_sep();
    set->rw_percent = static_cast<int32_t>(rvi_mdl_get_rw_sep_percent());
    set->inet_type = static_cast<int32_t>(rvi_mdl_get_inet_type());
    set->udp_mode = static_cast<int32_t>(rvi_mdl_get_enable_udp());
    set->udp_trace_mode = static_cast<int32_t>(rvi_mdl_get_udp_trace_mode());
    set->connect_timeout = static_cast<int32_t>(rvi_mdl_get_connect_timeout());
    copy_text(set->login_cert, RVI_MDL_CERT_MAX, rvi_mdl_get_login_cert());
    copy_text(set->shake_crypto, RVI_MDL_SHAKE_MAX, rvi_mdl_get_shake_crypto());
    set->login_qsc_ctrl = rvi_mdl_get_login_qsc_ctrl();
    set->tcp_ack_timeout = static_cast<int32_t>(rvi_mdl_get_tcp_ack_timeout());
    // Only dropped, not freed, because the rules belong to the module. Applying a service's
    // section may set the pointer again.
    set->zid_adapt = nullptr;
    uint32_t n = 0;
    const int32_t* codes = rvi_mdl_get_reconnect_errors(&n);
    // This copy comes last, so on failure every other setting is already in place, with the code
    // pointer null and the count 0.
    if (!copy_codes(codes, n, &set->reconnect_errors))
        return RVI_ERR_OUT_OF_MEMORY;
    set->reconnect_error_cnt = set->reconnect_errors == nullptr ? 0 : n;
    return RVI_WARN_SUCCESS;
}

int32_t rvi_apply_svc_node(const svc_node* node, rvi_svc_set* set)
{
    // A node without settings is left before the name is copied, so svc_name keeps its earlier
    // text.
    if (node == nullptr || node->conf == nullptr || set == nullptr)
        return RVI_WARN_SUCCESS;
    const svc_conf& c = *node->conf;
    copy_text(set->svc_name, RVI_MDL_NAME_LEN, node->name != nullptr ? node->name : "");
    // From here on a CONF_NOT_SET value means that the section is silent on the setting, and the
    // set keeps what it had from the module or an earlier call.
    if (c.time_zone != CONF_NOT_SET_TZ)
        set->tz = c.time_zone;
    if (c.language != CONF_NOT_SET_ENUM)
        set->langid = c.language;
    if (c.code_page != CONF_NOT_SET_ENUM)
        set->local_coding = c.code_page;
    // When the service has no entry, the pointer already in the set stays as it is.
    if (comm_zid_adapt* z = rvi_mdl_get_zid_adapt(node->name))
        set->zid_adapt = z;
    if (c.compress_msg != CONF_NOT_SET_BOOL) {
        // Without a compressor a session cannot be compressed, whatever the section says.
        if (rvi_mdl_get_msgcpr_fun_id() == RVI_MSGCPR_NONE)
            set->compress = 0;
        else
            set->compress = c.compress_msg == 1 ? 2 : 0;
    }
    if (c.login_encrypt != CONF_NOT_SET_BOOL)
        set->login_encrypt = static_cast<uint8_t>(c.login_encrypt);
    if (c.login_mode != CONF_NOT_SET_U16)
        set->login_mode = static_cast<int16_t>(c.login_mode);
    if (c.ep_selection != CONF_NOT_SET_INT)
        set->ep_selection = c.ep_selection;
    if (c.auto_reconnect != CONF_NOT_SET_INT)
        set->auto_reconnect = c.auto_reconnect;
    if (c.switch_times != CONF_NOT_SET_INT)
        set->switch_times = c.switch_times;
    if (c.switch_interval != CONF_NOT_SET_INT)
        set->switch_intv = c.switch_interval;
    if (c.dec2doub != CONF_NOT_SET_BOOL)
        set->dec2doub = static_cast<uint8_t>(c.dec2doub);
    if (c.char_chk != CONF_NOT_SET_BOOL)
        set->chr_chk = static_cast<uint8_t>(c.char_chk);
    if (c.rw_separate != CONF_NOT_SET_BOOL)
        set->rw_sep = static_cast<uint8_t>(c.rw_separate);
    if (c.rw_percent != CONF_NOT_SET_INT)
        set->rw_percent = c.rw_percent;
    if (c.udp_mode != CONF_NOT_SET_INT)
        set->udp_mode = c.udp_mode;
    if (c.protocol != CONF_NOT_SET_INT)
        set->inet_type = c.protocol;
    if (c.udp_trace_mode != CONF_NOT_SET_INT)
        set->udp_trace_mode = c.udp_trace_mode;
    if (c.connect_timeout != CONF_NOT_SET_INT)
        set->connect_timeout = c.connect_timeout;
    // Text settings have no separate marker: an empty text means not set, so a section cannot
    // blank out the module's value.
    if (c.login_cert[0] != '\0')
        copy_text(set->login_cert, RVI_MDL_CERT_MAX, c.login_cert);
    if (c.shake_crypto[0] != '\0')
        copy_text(set->shake_crypto, RVI_MDL_SHAKE_MAX, c.shake_crypto);
    if (c.login_qsc_ctrl != CONF_NOT_SET_BOOL)
        set->login_qsc_ctrl = static_cast<uint8_t>(c.login_qsc_ctrl);
    if (c.tcp_ack_timeout != CONF_NOT_SET_INT)
        set->tcp_ack_timeout = c.tcp_ack_timeout;
    if (c.n_reconnect_codes != 0) {
        // Copied, not referenced: a refresh of the file frees this node while the
        // connection may still be walking its servers with the codes.
        int32_t* codes = nullptr;
        // The new copy is made before the old one is freed, so a failure leaves the old codes
        // usable. The settings handled above have been overwritten by then.
        if (!copy_codes(c.reconnect_codes, c.n_reconnect_codes, &codes))
            return RVI_ERR_OUT_OF_MEMORY;
        free(set->reconnect_errors);
        set->reconnect_errors = codes;
        set->reconnect_error_cnt = codes == nullptr ? 0 : c.n_reconnect_codes;
    }
    return RVI_WARN_SUCCESS;
}

// Has to run after the section is applied, since either rw_sep or login_mode may come from there;
// a later apply could undo the forced mode.
void rvi_adjust_svc_set(rvi_svc_set* set)
{
    if (set != nullptr && set->rw_sep != 0)
        set->login_mode = 1;
}

int32_t rvi_init_svc_conf(rvi_con* con)
{
    return con != nullptr ? rvi_init_svc_set(&con->svc_set) : RVI_WARN_SUCCESS;
}

int32_t rvi_set_svc_conf(const svc_node* node, rvi_con* con)
{
    return con != nullptr ? rvi_apply_svc_node(node, &con->svc_set) : RVI_WARN_SUCCESS;
}

void rvi_adjust_svc_conf_if_necessary(rvi_con* con)
{
    if (con != nullptr)
        rvi_adjust_svc_set(&con->svc_set);
}

void rvi_deinit_svc_conf(rvi_svc_set* set)
{
    if (set == nullptr)
        return;
    // Must precede the memset, which would lose the pointer. As the set ends up zeroed, a second
    // call frees null, which does nothing.
    free(set->reconnect_errors);
    memset(set, 0, sizeof *set);
}

/* ------------------------------------------------------------ zone-id entries */

int32_t rvi_free_zid_adapt(const char* name, rvi_zid_ent** entry, uint8_t replace)
{
    // Cleared first, so the caller finds null on both paths that answer 1.
    if (entry != nullptr)
        *entry = nullptr;
    rvi_zid_ent* e = find_zid(name);
    if (e == nullptr)
        return 1;
    if (replace == 1) {
        // The entry is unlinked before its memory goes, and the rules are freed before the block
        // that points to them. The name needs no call of its own because it lies in the same
        // block.
        rvi_lst_remove(&M.zid_adapt_lst, e, kZidLnk);
        comm_zid_adapt_free(rvi_mdl_get_env(), e->adapt);
        ri_free(&rvi_mem_mgmt, e);
        return 1;
    }
    if (entry != nullptr)
        *entry = e;
    return 0;
}

void rvi_mdl_set_zid_adapt(const char* name, const char* text, int32_t flag, uint8_t replace)
{
    if (name == nullptr)
        return;
    if (flag == RVI_ZID_FLAG_NOT_SET)
        flag = static_cast<int32_t>(rvi_mdl_get_ipv6_zid_flag());
    void* env = rvi_mdl_get_env();
    rvi_zid_ent* kept = nullptr;
    // An answer of 1 covers both "never existed" and "just removed", so either way a new entry is
    // built below.
    if (rvi_free_zid_adapt(name, &kept, replace) == 0) {
        // Connections may hold this object: its rules change in place.
        comm_zid_adapt_para_change(env, flag, text, kept->adapt);
        return;
    }
    // Counts the terminator: the name "SVC1" adds 5 bytes behind the entry.
    size_t name_len = strlen(name) + 1;
    auto* e = static_cast<rvi_zid_ent*>(
        ri_malloc(&rvi_mem_mgmt, sizeof(rvi_zid_ent) + name_len, __FILE__, __LINE__));
    if (e == nullptr)
        return;
    // The rules are created before the entry is linked, so a failure only has to free the block
    // and the list never shows an entry without rules.
    e->adapt = comm_zid_adapt_create(env, flag, text);
    if (e->adapt == nullptr) {
        ri_free(&rvi_mem_mgmt, e);
        return;
    }
    e->name = reinterpret_cast<char*>(e + 1);
    memcpy(e->name, name, name_len);
    rvi_lst_add_last(&M.zid_adapt_lst, e, kZidLnk);
}

comm_zid_adapt* rvi_mdl_get_zid_adapt(const char* name)
{
    rvi_zid_ent* e = find_zid(name);
    return e == nullptr ? nullptr : e->adapt;
}

void rvi_free_zid_adapt_all(void)
{
    // Each pass unlinks the head before freeing it, so the list is consistent throughout and the
    // loop ends when it is empty. Settings that still point to these rules must not use them
    // afterwards.
    while (auto* e = static_cast<rvi_zid_ent*>(rvi_lst_take_first(&M.zid_adapt_lst, kZidLnk))) {
        comm_zid_adapt_free(rvi_mdl_get_env(), e->adapt);
        ri_free(&rvi_mem_mgmt, e);
    }
}

/* ------------------------------------------------------------ the service list */

void rvi_mdl_apply_svc_lists(svc_list* list, uint8_t replace)
{
    if (list == nullptr)
        return;
    // The reader links the newest node first: file order runs from the last node back.
    for (svc_node* n = list->last; n != nullptr; n = n->prev) {
        const svc_conf* c = n->conf;
        if (c == nullptr)
            continue;
        if (c->keywords != nullptr)
            rvi_mdl_set_key_words(n->name, c->keywords, replace);
        // A refresh passes on even an empty text, because an existing entry changes only through
        // this call; skipping it would leave the old rules in force.
        if (replace == 0 || c->ipv6_zid[0] != '\0')
            rvi_mdl_set_zid_adapt(n->name, c->ipv6_zid, c->ipv6_zid_flag, replace);
        if (c->rs_cache != CONF_NOT_SET_BOOL)
            rvi_mdl_apply_rs_cache(n->name, c->rs_cache, c->rs_cache_size, c->rs_refresh_freq, replace);
    }
}

// The caller must release the lock once after each call, whether or not the file was read. A
// thread that already holds it for reading must not call this, since the write lock would wait for
// that same reader.
os_rwlock* rvi_refresh_cfg_val(void)
{
    const char* path = rvi_mdl_get_zvsvc_infos(nullptr);
    uint64_t now = 0;
    // This first check runs without the lock, so while the file is unchanged callers take only the
    // read lock and do not hold each other up.
    if (file_changed(path, &now)) {
        os_rwlock_x_lock(&M.svc_rw_lock);
        // Another thread may have refreshed while this one waited for the lock.
        if (file_changed(path, &now)) {
            // Only the time changes: the path is fixed at start-up and read without a lock.
            __atomic_store_n(&M.svc_mtime, static_cast<int64_t>(now), __ATOMIC_RELEASE);
            // The new time is already recorded before the file is read. If the file changes again
            // during the read, its time differs from the recorded one and a later call reads it
            // again.
            if (rvi::svc::RefreshHook hook = g_refresh_hook.load())
                hook();
            global_conf conf;
            conf_get_global_conf_value_with_path(CONF_MASK_RVI, path, &conf);
            rvi_destroy_zvsvc_nodes();
            // The entries are built while conf still holds its list complete, and conf is
            // destroyed last because both calls work on that list. With replace 0 existing rule
            // objects stay at their address, so pointers held by connections remain valid.
            rvi_mdl_apply_svc_lists(&conf.svc_list, 0);
            rvi_mdl_set_svc_name_lst(&conf.svc_list);
            conf_destroy_global_conf(&conf);
        }
        // Between this release and the read lock below another thread may refresh again, so node
        // pointers may be taken only after the function has returned.
        os_rwlock_x_unlock(&M.svc_rw_lock);
    }
    os_rwlock_s_lock(&M.svc_rw_lock);
    return &M.svc_rw_lock;
}

uint32_t rvi_mdl_get_svc_ip_seed(void)
{
    rvi_mdl_svc_enter();
    uint32_t s = M.svc_ip_seed;
    // Either of the two highest values leads to a fresh draw, so the increment never wraps:
    // 0xFFFFFFFD still gives 0xFFFFFFFE, and the call after that draws anew.
    if (s == 0xFFFFFFFFu || s == 0xFFFFFFFEu) {
        // A draw of 0..1,000,000 from a generator seeded with the process id, as the
        // process's rand() would give, without touching the application's rand() sequence.
        double draw = utl_rand_seed(static_cast<double>(static_cast<uint32_t>(os_prcs_get_cur_id())));
        // A draw of 0.25 gives 250000, and the next call answers 250001.
        s = static_cast<uint32_t>(draw * 1000000.0);
    } else {
        s++;
    }
    // Stored before the mutex is left, so two logins at the same time get different seeds, one
    // after the other.
    M.svc_ip_seed = s;
    rvi_mdl_svc_exit();
    return s;
}

} // extern "C"

void rvi::svc::set_refresh_hook_for_test(RefreshHook fn)
{
    g_refresh_hook.store(fn);
}

void rvi::svc::set_codes_alloc_for_test(CodesAllocFn fn)
{
    // Takes effect from the next copy of codes; passing null goes back to malloc.
    g_codes_alloc.store(fn);
}
