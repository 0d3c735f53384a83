// The module record: defaults, accessors, the load counter and the release of its contents.

#include "rvi/rvi_module.h"

#include "mem/ri_alloc.h"
#include "util/ascii.h"
#include "util/env.h"
#include "rvi/rvi_conn_util.h"
#include "rvi/rvi_keyword.h"
#include "rvi/rvi_ssl_cfg.h"
#include "rvi/rvi_svc.h"
#include "rvi/rvi_svc_cache.h"
#include "svcconf/svc_keys.h"

#include <atomic>

#include <stdlib.h>
#include <string.h>
#include <strings.h>

extern "C" {
// Static storage starts zeroed, which matters for the fields rvi_init_module_ele does not set,
// such as initialized, langid, local_coding and tz.
rvi_module_rec rvi_module;
}

namespace {

rvi_module_rec& M = rvi_module;

// Constant initialisation makes both pointers null before any dynamic initialiser runs, so a table
// installed that early would not be overwritten.
constinit std::atomic<const rvi_rs_cache_ops*> g_rs_cache_ops{nullptr};
constinit std::atomic<const rvi_fenc_ops*> g_fenc_ops{nullptr};

// Copies at most max bytes and then terminates, so dst must hold max + 1. With max 256, a 300-byte
// text keeps its first 256 bytes and the terminator lands at index 256. A null src gives an empty
// string.
void copy_bounded(char* dst, size_t max, const char* src)
{
    size_t n = src == nullptr ? 0 : strnlen(src, max);
    if (n != 0)
        memcpy(dst, src, n);
    dst[n] = '\0';
}

// Moves the nodes under a header allocated here and empties the source record, so the nodes have
// one owner. A null or empty source gives null, which find_remap treats as no mapping.
conf_remap_list* take_remap(conf_remap_list* from)
{
    if (from == nullptr || from->first == nullptr)
        return nullptr;
    auto* list = static_cast<conf_remap_list*>(malloc(sizeof(conf_remap_list)));
    if (list == nullptr)
        return nullptr; // the reader's record keeps the nodes and frees them
    *list = *from;
    *from = conf_remap_list{};
    return list;
}

// Frees the nodes first, then the header that take_remap allocated. The caller's pointer is
// cleared, so a second call does nothing.
void free_remap(conf_remap_list** list)
{
    if (*list == nullptr)
        return;
    conf_remap_list_free(*list);
    free(*list);
    *list = nullptr;
}

// The node returned still belongs to the list and is valid only until the list is replaced or torn
// down.
conf_remap_obj* find_remap(conf_remap_list* list, const char* text)
{
    if (list == nullptr || text == nullptr)
        return nullptr;
    // Newest first: the node read first from the file is the list's last.
    for (conf_remap_obj* o = list->last; o != nullptr; o = o->prev)
        if (utl_ascii_casecmp(o->from, text) == 0)
            return o;
    return nullptr;
}

} // namespace

extern "C" {

/* ------------------------------------------------------------ defaults */

void rvi_init_key_mark_array(void)
{
    // Classifies each byte value: 1 for characters that can belong to a name, 2 for a single
    // quote, 3 for a double quote and 0 for the rest, so '_' gives 1 and a space gives 0. The
    // index is the unsigned byte value; a signed char must be converted before a lookup.
    for (int c = 0; c < 256; c++) {
        uint8_t v = 0;
        // Bytes from 0x80 up count as name characters, so a UTF-8 multi-byte character is not
        // split in the middle of a word.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
            c >= 0x80)
            v = 1;
        else if (c == '\'')
            v = 2;
        else if (c == '"')
            v = 3;
        M.key_mark_array[c] = v;
    }
}

// Sets the defaults and creates the service and session-pool locks. It leaves the module mutex and
// load counter to rvi_module_counter_enter and the reliable-UDP record to rvi_mdl_init_udp_info.
// Pointers are overwritten without being freed, so on a record already in use
// rvi_deinit_module_ele must run first.
void rvi_init_module_ele(void)
{
    M.env_rec = exec_env{};
    // The environment lives inside the record, so the pointer handed out stays valid for the life
    // of the process.
    M.env = &M.env_rec;
    M.svc_path[0] = '\0';
    M.svc_mtime = 0;
    rvi_get_app_name(M.app_name, sizeof M.app_name - 1);
    zv_get_os(M.os_name);
    rvi_mdl_set_can_modify(1);
    M.use_sess_pool = 0;
    M.sess_cache_num = 0;
    M.compress_msg = 1;
    M.msgcpr_fun_id = RVI_MSGCPR_NONE;
    M.switch_time = 1;
    M.switch_intv = 200;
    M.login_encrypt = 1;
    M.dec2doub = 0;
    M.chr_chk = 1;
    M.chr_trunc = 1;
    M.login_mode = 4;
    M.ep_selection = 0;
    M.auto_reconnect = 0;
    M.rw_sep = 0;
    M.rw_sep_percent = 25;
    M.inet_type = 0;
    M.enable_udp = 2;
    M.udp_trace_mode = 0;
    M.udp_max_idle = 15;
    M.udp_btu_count = 8;
    M.connect_timeout = 5000;
    M.ipv6_zid_flag = 1;
    M.login_qsc_ctrl = 0;
    M.tcp_ack_timeout = 0;
    M.tcp_detect = 1;
    M.fnum2char_mode = 1;
    M.detect_timeout = 0;
    M.login_cert[0] = '\0';
    M.shake_crypto[0] = '\0';
    M.wallet_dir[0] = '\0';
    M.reconnect_errors = nullptr;
    M.reconnect_error_cnt = 0;
    M.rs_cache_lst = rvi_list{};
    M.key_words_lst = rvi_list{};
    M.zid_adapt_lst = rvi_list{};
    // Marks the three settings as not set until rvi_mdl_keep_rs_cache records what the global
    // section said.
    M.pending_rs_cache = rvi_rs_cache_cfg{CONF_NOT_SET_BOOL, CONF_NOT_SET_INT, CONF_NOT_SET_INT};
    rvi_init_key_mark_array();
    ri_create_mutex(&rvi_mem_mgmt, &M.svc_mutex, __FILE__, __LINE__);
    M.svc_lst = rvi_list{};
    M.svc_hash = hash_create_from_os(RVI_MDL_SVC_HASH_CELLS);
    os_rwlock_create(&M.svc_rw_lock);
    M.svc_name_lst = svc_list{};
    M.svc_ip_seed = 0xFFFFFFFFu;
    M.address_remap_lst = nullptr;
    M.user_remap_lst = nullptr;
    M.sess_pool = rvi_list{};
    M.sess_cache_cnt = 0;
    ri_create_mutex(&rvi_mem_mgmt, &M.sess_pool_mutex, __FILE__, __LINE__);
}

// Destroys the locks along with the contents and enters none of the module's locks itself, so no
// other thread may still be using the record. The reliable-UDP record is not released here.
void rvi_deinit_module_ele(void)
{
    // Pooled sessions are filled by a unit that is not part of the library yet: the list
    // stays empty.  The result-set caches go with their results.
    if (const rvi_rs_cache_ops* ops = g_rs_cache_ops.load())
        ops->free_all();
    // Resetting the header frees no element, so this must come after free_all.
    M.rs_cache_lst = rvi_list{};
    ri_free_mutex(&rvi_mem_mgmt, &M.sess_pool_mutex);
    M.sess_pool = rvi_list{};
    M.sess_cache_cnt = 0;
    rvi_mdl_free_key_words_hash_all();
    rvi_free_zid_adapt_all();
    rvi_free_g_svc();
    // The counter functions cannot be used after this until rvi_module_counter_enter(1) creates
    // the mutex again.
    ri_free_mutex(&rvi_mem_mgmt, &M.module_mutex);
    M.load_cnt = 0;
    free_remap(&M.address_remap_lst);
    free_remap(&M.user_remap_lst);
    if (M.reconnect_error_cnt > 0 || M.reconnect_errors != nullptr)
        free(M.reconnect_errors);
    M.reconnect_errors = nullptr;
    M.reconnect_error_cnt = 0;
    rvi_destroy_zvsvc_nodes();
    rvi_mdl_free_ssl();
    os_rwlock_free(&M.svc_rw_lock);
    // Once the flag is 0, the fork functions return early and do not touch the locks destroyed
    // above.
    rvi_mdl_set_initialized(0);
}

/* ------------------------------------------------------------ load counter */

void rvi_module_counter_enter(uint8_t first_load)
{
    // The call with first_load 1 must finish before any other, since it creates the mutex that the
    // other branch enters. It sets the counter to 1 whatever it held; later loads add one.
    if (first_load == 1) {
        ri_create_mutex(&rvi_mem_mgmt, &M.module_mutex, __FILE__, __LINE__);
        os_mutex2_enter(&M.module_mutex);
        M.load_cnt = 1;
    } else {
        os_mutex2_enter(&M.module_mutex);
        M.load_cnt++;
    }
    os_mutex2_exit(&M.module_mutex);
}

// Decides on the value before the decrement: with two loads, the first exit sees 2 and returns 0,
// the second sees 1 and returns 1. The mutex is left before returning, so the caller that gets 1
// can go on to the tear-down that frees it.
int32_t rvi_module_counter_exit(void)
{
    os_mutex2_enter(&M.module_mutex);
    int64_t old = M.load_cnt;
    M.load_cnt = old - 1;
    os_mutex2_exit(&M.module_mutex);
    return old == 1 ? 1 : 0;
}

// Enters module_mutex, the one that guards the load counter, and not svc_mutex; load-counter
// changes by other threads wait while it is held.
void rvi_module_svc_mutex_enter(void)
{
    os_mutex2_enter(&M.module_mutex);
}
void rvi_module_svc_mutex_exit(void)
{
    os_mutex2_exit(&M.module_mutex);
}

/* ------------------------------------------------------------ accessors */

#define RVI_MDL_PLAIN(name, field, type)                                                                     \
    type rvi_mdl_set_##name(type v)                                                                          \
    {                                                                                                        \
        return M.field = v;                                                                                  \
    }                                                                                                        \
    type rvi_mdl_get_##name(void)                                                                            \
    {                                                                                                        \
        return M.field;                                                                                      \
    }

// Each line expands to a setter and getter pair. The setter stores the value as given, with no
// range check and no lock, so a caller must check limits beforehand.
RVI_MDL_PLAIN(compress_msg, compress_msg, uint8_t)
RVI_MDL_PLAIN(msgcpr_fun_id, msgcpr_fun_id, uint8_t)
RVI_MDL_PLAIN(switch_time, switch_time, int64_t)
RVI_MDL_PLAIN(switch_intv, switch_intv, int64_t)
RVI_MDL_PLAIN(login_encrypt, login_encrypt, uint8_t)
RVI_MDL_PLAIN(langid, langid, int32_t)
RVI_MDL_PLAIN(local_coding, local_coding, int32_t)
RVI_MDL_PLAIN(tz, tz, int16_t)
RVI_MDL_PLAIN(dec2doub, dec2doub, uint8_t)
RVI_MDL_PLAIN(chr_chk, chr_chk, uint8_t)
RVI_MDL_PLAIN(chr_trunc, chr_trunc, uint8_t)
RVI_MDL_PLAIN(login_mode, login_mode, uint16_t)
RVI_MDL_PLAIN(ep_selection, ep_selection, uint32_t)
RVI_MDL_PLAIN(auto_reconnect, auto_reconnect, uint32_t)
RVI_MDL_PLAIN(rw_sep, rw_sep, uint8_t)
RVI_MDL_PLAIN(rw_sep_percent, rw_sep_percent, uint32_t)
RVI_MDL_PLAIN(inet_type, inet_type, uint32_t)
RVI_MDL_PLAIN(enable_udp, enable_udp, uint32_t)
RVI_MDL_PLAIN(udp_trace_mode, udp_trace_mode, uint32_t)
RVI_MDL_PLAIN(udp_max_idle, udp_max_idle, uint32_t)
RVI_MDL_PLAIN(udp_btu_count, udp_btu_count, uint32_t)
RVI_MDL_PLAIN(connect_timeout, connect_timeout, uint32_t)
RVI_MDL_PLAIN(ipv6_zid_flag, ipv6_zid_flag, uint32_t)
RVI_MDL_PLAIN(login_qsc_ctrl, login_qsc_ctrl, uint8_t)
RVI_MDL_PLAIN(tcp_ack_timeout, tcp_ack_timeout, uint32_t)
RVI_MDL_PLAIN(tcp_detect, tcp_detect, uint8_t)
RVI_MDL_PLAIN(fnum2char_mode, fnum2char_mode, uint8_t)
RVI_MDL_PLAIN(detect_timeout, detect_timeout, uint32_t)

#undef RVI_MDL_PLAIN

void rvi_mdl_fork_take(void)
{
    // Before start-up the locks do not exist. The two give functions repeat this test, so the flag
    // must not change between take and give, or the locks would stay held.
    if (rvi_mdl_get_initialized() != 1)
        return;
    // The order in which the module nests them: the service-list lock is held while the
    // service cache is read; none of the others is held while another is taken.
    os_rwlock_x_lock(&M.svc_rw_lock);
    os_mutex2_enter(&M.svc_mutex);
    os_mutex2_enter(&M.module_mutex);
    os_mutex2_enter(&M.sess_pool_mutex);
    // Entered last, when the module's own locks are all held, and therefore the first to be given
    // back.
    vioudp_enter(&M.udp_info);
}

void rvi_mdl_fork_give(void)
{
    if (rvi_mdl_get_initialized() != 1)
        return;
    // Releases in the reverse of the order in rvi_mdl_fork_take.
    vioudp_leave(&M.udp_info);
    os_mutex2_exit(&M.sess_pool_mutex);
    os_mutex2_exit(&M.module_mutex);
    os_mutex2_exit(&M.svc_mutex);
    os_rwlock_x_unlock(&M.svc_rw_lock);
}

void rvi_mdl_fork_give_child(void)
{
    if (rvi_mdl_get_initialized() != 1)
        return;
    // The child repairs the transport's record with its own fork call instead of the plain leave
    // used in the parent.
    vioudp_sys_fork_child(&M.udp_info);
    // The child inherits these mutexes locked, its single thread being a copy of the one that took
    // them; without the exits they would stay held in the child.
    os_mutex2_exit(&M.sess_pool_mutex);
    os_mutex2_exit(&M.module_mutex);
    os_mutex2_exit(&M.svc_mutex);
    os_rwlock_create(&M.svc_rw_lock);
}

void rvi_mdl_init_udp_info(void)
{
    vioudp_init_sys(&M.udp_info, 1);
}

vioudp_sys* rvi_mdl_get_udp_info(void)
{
    return &M.udp_info;
}

// Read by every first environment allocation and written by each of them: atomic, so
// threads racing on their first allocation do not race on the flags.
uint8_t rvi_mdl_set_initialized(uint8_t v)
{
    // The release store pairs with the acquire load in the getter: a thread that reads 1 also sees
    // what was written to the record before the flag was set.
    __atomic_store_n(&M.initialized, v, __ATOMIC_RELEASE);
    return v;
}
uint8_t rvi_mdl_get_initialized(void)
{
    return __atomic_load_n(&M.initialized, __ATOMIC_ACQUIRE);
}
uint8_t rvi_mdl_set_can_modify(uint8_t v)
{
    __atomic_store_n(&M.can_modify, v, __ATOMIC_RELEASE);
    return v;
}
uint8_t rvi_mdl_get_can_modify(void)
{
    return __atomic_load_n(&M.can_modify, __ATOMIC_ACQUIRE);
}

void* rvi_mdl_get_env(void)
{
    return M.env;
}

void rvi_mdl_sess_pool_enter(void)
{
    os_mutex2_enter(&M.sess_pool_mutex);
}
void rvi_mdl_sess_pool_leave(void)
{
    os_mutex2_exit(&M.sess_pool_mutex);
}

// The time is also written by the refresh of the service list under its write lock while
// other threads test it without a lock: atomic.  The path is written only at start-up.
void rvi_mdl_set_zvsvc_infos(const char* path, int64_t mtime)
{
    // The limit is 519 for the 520-byte array, so a 600-byte path is cut to 519 bytes plus the
    // terminator.
    copy_bounded(M.svc_path, sizeof M.svc_path - 1, path);
    // Stored after the path, so a thread that reads this time through the getter also sees the
    // path that goes with it.
    __atomic_store_n(&M.svc_mtime, mtime, __ATOMIC_RELEASE);
}

// Returns the record's own buffer, not a copy; mtime may be null when only the path is wanted.
char* rvi_mdl_get_zvsvc_infos(int64_t* mtime)
{
    if (mtime != nullptr)
        *mtime = __atomic_load_n(&M.svc_mtime, __ATOMIC_ACQUIRE);
    return M.svc_path;
}

uint8_t rvi_mdl_set_use_sess_pool(uint8_t v)
{
    M.use_sess_pool = v;
    // Only the value 1 resets the size: switching on gives 20, a later
    // rvi_mdl_set_sess_cache_num(50) gives 50, and switching on again returns it to 20. Switching
    // off leaves the size as it was.
    if (v == 1)
        M.sess_cache_num = RVI_MDL_SESS_CACHE_DEF;
    return v;
}

// Sessions are never pooled: the switch is recorded, nothing acts on it.
uint8_t rvi_mdl_get_use_sess_pool(void)
{
    return 0;
}

int32_t rvi_mdl_set_sess_cache_num(int32_t v)
{
    // While the switch is 0 the argument is ignored, so after the defaults a call with 50 returns
    // 0.
    if (M.use_sess_pool != 0)
        M.sess_cache_num = v;
    return M.sess_cache_num;
}

int32_t rvi_mdl_get_sess_cache_num(void)
{
    return M.sess_cache_num;
}
rvi_list* rvi_mdl_get_sess_pool(void)
{
    return &M.sess_pool;
}
int32_t rvi_mdl_get_sess_cache_cnt(void)
{
    return M.sess_cache_cnt;
}
// Returns the count after the change. The increment is not atomic, hence the need for the
// session-pool mutex.
int32_t rvi_mdl_inc_sess_cache_cnt(void)
{
    return ++M.sess_cache_cnt;
}
int32_t rvi_mdl_dec_sess_cache_cnt(void)
{
    return --M.sess_cache_cnt;
}

// The text is copied, so the caller keeps its own; the pointer returned is the record's buffer,
// which the next call overwrites.
const char* rvi_mdl_set_login_cert(const char* text)
{
    copy_bounded(M.login_cert, RVI_MDL_CERT_MAX, text);
    return M.login_cert;
}
const char* rvi_mdl_get_login_cert(void)
{
    return M.login_cert;
}

const char* rvi_mdl_set_shake_crypto(const char* text)
{
    copy_bounded(M.shake_crypto, RVI_MDL_SHAKE_MAX, text);
    return M.shake_crypto;
}
const char* rvi_mdl_get_shake_crypto(void)
{
    return M.shake_crypto;
}

int32_t* rvi_mdl_set_reconnect_errors(int32_t* codes, uint32_t count)
{
    // Passing the array already held keeps it and only updates the count; without this test it
    // would be freed and then stored again.
    if (M.reconnect_errors != codes)
        free(M.reconnect_errors);
    M.reconnect_errors = codes;
    // A null array forces the count to 0, so a reader that loops up to the count does not touch a
    // null pointer.
    M.reconnect_error_cnt = codes == nullptr ? 0 : count;
    return codes;
}

// The array stays owned by the record and must not be freed by the caller; the next set with
// another array frees it.
int32_t* rvi_mdl_get_reconnect_errors(uint32_t* count)
{
    if (count != nullptr)
        *count = M.reconnect_error_cnt;
    return M.reconnect_errors;
}

const char* rvi_mdl_set_wallet_dir(const char* dir)
{
    copy_bounded(M.wallet_dir, RVI_MDL_WALLET_MAX, dir);
    return M.wallet_dir;
}

char* rvi_mdl_get_wallet_dir(char* buf)
{
    // Copies the terminator as well. The setter caps the text at 256 bytes, so this writes at most
    // 257; a null buf is returned untouched.
    if (buf != nullptr)
        memcpy(buf, M.wallet_dir, strlen(M.wallet_dir) + 1);
    return buf;
}

const char* rvi_mdl_get_app_name(void)
{
    return M.app_name;
}
const char* rvi_mdl_get_os(void)
{
    return M.os_name;
}
hash_table* rvi_mdl_get_svc_hash(void)
{
    return M.svc_hash;
}
// Hands out the live table of 256 entries, so a write through the pointer changes the
// classification for everyone.
uint8_t* rvi_mdl_get_key_mark_array(void)
{
    return M.key_mark_array;
}

/* ------------------------------------------------------------ lists of the reader */

void rvi_mdl_set_address_remap_lst(conf_remap_list* list)
{
    // The old list goes first, so nodes obtained earlier from rvi_mdl_get_address_remap_node
    // become invalid. A null or empty list simply removes the mapping, and so does a failed
    // allocation in take_remap.
    free_remap(&M.address_remap_lst);
    M.address_remap_lst = take_remap(list);
}

void rvi_mdl_set_user_remap_lst(conf_remap_list* list)
{
    // Same replacement rule as for the address list: nodes handed out before this call are gone
    // after it.
    free_remap(&M.user_remap_lst);
    M.user_remap_lst = take_remap(list);
}

conf_remap_obj* rvi_mdl_get_address_remap_node(const char* text)
{
    return find_remap(M.address_remap_lst, text);
}
conf_remap_obj* rvi_mdl_get_user_remap_node(const char* text)
{
    return find_remap(M.user_remap_lst, text);
}

void rvi_mdl_set_svc_name_lst(svc_list* list)
{
    if (list == nullptr)
        return;
    // The nodes move by copying the header, and those held before are not freed here;
    // rvi_destroy_zvsvc_nodes must release them first. Unlike in the remap setters, a null list
    // changes nothing.
    M.svc_name_lst = *list;
    *list = svc_list{};
}

svc_list* rvi_mdl_get_svc_name_lst(void)
{
    return &M.svc_name_lst;
}

void rvi_destroy_zvsvc_nodes(void)
{
    // The header is part of the record, so only what hangs from it is released.
    conf_svc_list_free(&M.svc_name_lst);
}

/* ------------------------------------------------------------ pending item */

void rvi_mdl_set_fenc_ops(const rvi_fenc_ops* ops)
{
    // Only the pointer is kept, so the table must outlive every later call through it.
    g_fenc_ops.store(ops);
}

void rvi_mdl_fenc_init(void)
{
    // The pointer is loaded once, so the test and the call use the same table even if another is
    // installed in between. A table must supply init and deinit, which are called without a null
    // check.
    if (const rvi_fenc_ops* ops = g_fenc_ops.load())
        ops->init();
}

void rvi_mdl_fenc_deinit(void)
{
    if (const rvi_fenc_ops* ops = g_fenc_ops.load())
        ops->deinit();
}

void rvi_mdl_fenc_drop_keys(void)
{
    // drop_keys is the one operation a table may leave null.
    if (const rvi_fenc_ops* ops = g_fenc_ops.load(); ops != nullptr && ops->drop_keys != nullptr)
        ops->drop_keys();
}

void rvi_mdl_set_rs_cache_ops(const rvi_rs_cache_ops* ops)
{
    g_rs_cache_ops.store(ops);
}

void rvi_mdl_apply_rs_cache(const char* svc_name, int32_t enable, int32_t size, int32_t refresh_freq,
                            uint8_t replace)
{
    // The settings go through unchanged, including values that mean not set, so interpreting them
    // is up to the installed operation.
    if (const rvi_rs_cache_ops* ops = g_rs_cache_ops.load())
        ops->apply(svc_name, enable, size, refresh_freq, replace);
}

void rvi_mdl_keep_rs_cache(int32_t enable, int32_t size, int32_t refresh_freq)
{
    // Recorded before being applied: with no operations installed the next call does nothing, and
    // this copy is what rvi_mdl_get_pending_rs_cache offers later.
    M.pending_rs_cache = rvi_rs_cache_cfg{enable, size, refresh_freq};
    rvi_mdl_apply_rs_cache(nullptr, enable, size, refresh_freq, 0);
}

rvi_list* rvi_mdl_get_rs_cache_lst(void)
{
    return &M.rs_cache_lst;
}

os_rwlock* rvi_mdl_get_svc_rw_lock(void)
{
    return &M.svc_rw_lock;
}

const rvi_rs_cache_cfg* rvi_mdl_get_pending_rs_cache(void)
{
    // Points into the record, so a later rvi_mdl_keep_rs_cache shows through a pointer already
    // handed out.
    return &M.pending_rs_cache;
}

} // extern "C"
