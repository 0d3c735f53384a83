/* The module record: the one process-wide record of the call interface.
 *
 * It holds the start-up state (initialised flag, load counter and their mutex), the
 * execution environment handed to the common code, the application and OS names, every
 * global setting of zv_svc.conf with its default, and the lists shared by all connections.
 * Start-up (rvi/rvi_init) fills it and tear-down releases it; every other unit reads and
 * writes it only through the rvi_mdl_* accessors below.
 *
 * Plain settings are written at start-up and, through environment attributes, before the
 * first environment exists; afterwards they are only read, so their accessors take no
 * lock.  The load counter changes only under the module mutex; the session pool has its
 * own mutex.
 *
 * The lists shared by all connections belong to their own units: keyword lists
 * (rvi/rvi_keyword.h), SSL_CONFIG entries (rvi/rvi_ssl_cfg.h), zone-id entries, the service
 * list and its refresh (rvi/rvi_svc.h) and the resolved-server cache (rvi/rvi_svc_cache.h);
 * tear-down releases them through those units.  The result-set caches (rs_cache_lst) belong
 * to the statement layer (stmt/rs_cache.h), which sits above this one: the configuration
 * reaches them through the operations that layer installs (rvi_mdl_set_rs_cache_ops); before
 * that the record keeps what the global section said (the "pending" field). */
#ifndef RVI_RVI_RVI_MODULE_H
#define RVI_RVI_RVI_MODULE_H

#include "comm/vioudp.h"
#include "containers/hash.h"
#include "errlog/errstk.h"
#include "os/mutex.h"
#include "os/rwlock.h"
#include "svcconf/svc_keys.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_MDL_SVC_PATH_LEN 520
#define RVI_MDL_NAME_LEN 128   /* application and OS names */
#define RVI_MDL_CERT_MAX 256   /* LOGIN_CERTIFICATE */
#define RVI_MDL_SHAKE_MAX 128  /* SHAKE_CRYPTO */
#define RVI_MDL_WALLET_MAX 256 /* WALLET_LOCATION */
#define RVI_MDL_SVC_HASH_CELLS 100
#define RVI_MDL_SESS_CACHE_DEF 20 /* cache size recorded when the pool switch goes on */
#define RVI_MSGCPR_ZLIB 0
#define RVI_MSGCPR_SNAPPY 1
#define RVI_MSGCPR_NONE 255

/* A doubly linked list held as {count, head, tail}; the element type belongs to the unit
 * that fills it. */
typedef struct rvi_list {
    int32_t count;
    void* head;
    void* tail;
} rvi_list;

/* ENABLE_RS_CACHE of the global section with its size and refresh frequency, as read
 * (-1: the cache's default), kept until the result-set cache takes it over. */
typedef struct rvi_rs_cache_cfg {
    int32_t enable; /* 0/1; 2 when the key was absent */
    int32_t size;
    int32_t refresh_freq;
} rvi_rs_cache_cfg;

typedef struct rvi_module_rec {
    uint8_t initialized;
    exec_env env_rec; /* no error stack: the interface reports through diagnostics */
    void* env;        /* &env_rec */
    char svc_path[RVI_MDL_SVC_PATH_LEN];
    int64_t svc_mtime;
    char app_name[RVI_MDL_NAME_LEN + 1];
    char os_name[RVI_MDL_NAME_LEN + 1];
    uint8_t can_modify;
    uint8_t use_sess_pool;
    os_mutex2 sess_pool_mutex;
    int32_t sess_cache_num;
    rvi_list sess_pool;
    int32_t sess_cache_cnt;
    uint8_t compress_msg;
    uint8_t msgcpr_fun_id;
    int64_t switch_time;
    int64_t switch_intv;
    uint8_t login_encrypt;
    int32_t langid;
    int32_t local_coding;
    int16_t tz;
    uint8_t dec2doub;
    uint8_t chr_chk;
    uint8_t chr_trunc;
    uint16_t login_mode;
    uint32_t ep_selection;
    uint32_t auto_reconnect;
    uint8_t rw_sep;
    uint32_t rw_sep_percent;
    uint32_t inet_type;
    uint32_t enable_udp;
    uint32_t udp_trace_mode;
    uint32_t udp_max_idle;
    uint32_t udp_btu_count;
    vioudp_sys udp_info; /* the reliable-UDP transport's process record, a client's */
    uint32_t connect_timeout;
    uint32_t ipv6_zid_flag;
    char login_cert[RVI_MDL_CERT_MAX + 1];
    char shake_crypto[RVI_MDL_SHAKE_MAX + 1];
    uint8_t login_qsc_ctrl;
    uint32_t tcp_ack_timeout;
    int32_t* reconnect_errors; /* owned; allocated by the configuration reader (free) */
    uint32_t reconnect_error_cnt;
    rvi_list rs_cache_lst;
    uint8_t key_mark_array[256];
    rvi_list key_words_lst;
    rvi_list zid_adapt_lst;
    os_mutex2 svc_mutex;
    hash_table* svc_hash;
    rvi_list svc_lst;
    os_rwlock svc_rw_lock;
    svc_list svc_name_lst; /* nodes handed over by the configuration reader */
    uint32_t svc_ip_seed;
    conf_remap_list* address_remap_lst; /* null when the file has no ADDRESS_REMAP */
    conf_remap_list* user_remap_lst;    /* null when the file has no USER_REMAP */
    char wallet_dir[RVI_MDL_WALLET_MAX + 1];
    uint8_t tcp_detect;
    uint8_t fnum2char_mode;
    uint32_t detect_timeout;
    os_mutex2 module_mutex;
    int64_t load_cnt;
    /* Pending item of the global section (see the head of this file). */
    rvi_rs_cache_cfg pending_rs_cache;
} rvi_module_rec;

extern rvi_module_rec rvi_module;

/* ---- module-level operations ---- */
void rvi_init_module_ele(void);
void rvi_deinit_module_ele(void);
void rvi_init_key_mark_array(void);
void rvi_module_counter_enter(uint8_t first_load);
/* Lowers the load counter; true (1) when it was 1. */
int32_t rvi_module_counter_exit(void);
void rvi_module_svc_mutex_enter(void);
void rvi_module_svc_mutex_exit(void);

/* ---- accessors: setters return the value stored ---- */
uint8_t rvi_mdl_set_initialized(uint8_t v);
uint8_t rvi_mdl_get_initialized(void);
void* rvi_mdl_get_env(void);
uint8_t rvi_mdl_set_can_modify(uint8_t v);
uint8_t rvi_mdl_get_can_modify(void);
void rvi_mdl_sess_pool_enter(void);
void rvi_mdl_sess_pool_leave(void);
/* Copies at most RVI_MDL_SVC_PATH_LEN - 1 bytes of path (null: empty). */
void rvi_mdl_set_zvsvc_infos(const char* path, int64_t mtime);
char* rvi_mdl_get_zvsvc_infos(int64_t* mtime);
/* The switch is recorded, and 1 records a cache size of 20; sessions are never pooled. */
uint8_t rvi_mdl_set_use_sess_pool(uint8_t v);
uint8_t rvi_mdl_get_use_sess_pool(void); /* always 0 */
/* Stored only while the pool switch is on; returns the value in force. */
int32_t rvi_mdl_set_sess_cache_num(int32_t v);
int32_t rvi_mdl_get_sess_cache_num(void);
rvi_list* rvi_mdl_get_sess_pool(void);
int32_t rvi_mdl_get_sess_cache_cnt(void);
int32_t rvi_mdl_inc_sess_cache_cnt(void); /* caller holds the session-pool mutex */
int32_t rvi_mdl_dec_sess_cache_cnt(void);
uint8_t rvi_mdl_set_compress_msg(uint8_t v);
uint8_t rvi_mdl_get_compress_msg(void);
uint8_t rvi_mdl_set_msgcpr_fun_id(uint8_t v);
uint8_t rvi_mdl_get_msgcpr_fun_id(void);
int64_t rvi_mdl_set_switch_time(int64_t v);
int64_t rvi_mdl_get_switch_time(void);
int64_t rvi_mdl_set_switch_intv(int64_t v);
int64_t rvi_mdl_get_switch_intv(void);
uint8_t rvi_mdl_set_login_encrypt(uint8_t v);
uint8_t rvi_mdl_get_login_encrypt(void);
int32_t rvi_mdl_set_langid(int32_t v);
int32_t rvi_mdl_get_langid(void);
int32_t rvi_mdl_set_local_coding(int32_t v);
int32_t rvi_mdl_get_local_coding(void);
int16_t rvi_mdl_set_tz(int16_t v);
int16_t rvi_mdl_get_tz(void);
uint8_t rvi_mdl_set_dec2doub(uint8_t v);
uint8_t rvi_mdl_get_dec2doub(void);
uint8_t rvi_mdl_set_chr_chk(uint8_t v);
uint8_t rvi_mdl_get_chr_chk(void);
uint8_t rvi_mdl_set_chr_trunc(uint8_t v);
uint8_t rvi_mdl_get_chr_trunc(void);
uint16_t rvi_mdl_set_login_mode(uint16_t v);
uint16_t rvi_mdl_get_login_mode(void);
uint32_t rvi_mdl_set_ep_selection(uint32_t v);
uint32_t rvi_mdl_get_ep_selection(void);
uint32_t rvi_mdl_set_auto_reconnect(uint32_t v);
uint32_t rvi_mdl_get_auto_reconnect(void);
uint8_t rvi_mdl_set_rw_sep(uint8_t v);
uint8_t rvi_mdl_get_rw_sep(void);
uint32_t rvi_mdl_set_rw_sep_percent(uint32_t v);
uint32_t rvi_mdl_get_rw_sep_percent(void);
uint32_t rvi_mdl_set_inet_type(uint32_t v);
uint32_t rvi_mdl_get_inet_type(void);
uint32_t rvi_mdl_set_enable_udp(uint32_t v);
uint32_t rvi_mdl_get_enable_udp(void);
uint32_t rvi_mdl_set_udp_trace_mode(uint32_t v);
uint32_t rvi_mdl_get_udp_trace_mode(void);
uint32_t rvi_mdl_set_udp_max_idle(uint32_t v);
uint32_t rvi_mdl_get_udp_max_idle(void);
uint32_t rvi_mdl_set_udp_btu_count(uint32_t v);
uint32_t rvi_mdl_get_udp_btu_count(void);
/* The module's process-wide locks (the service-list lock, the module, service-cache and
 * session-pool mutexes, the reliable-UDP record's) across a fork (os/fork.h): taken before it,
 * given back after it in the parent, and in the child (the service-list lock made anew: its
 * writer is recorded by a thread id the child's thread does not have).  Nothing while the module
 * is not initialised; start-up and tear-down do not run under a fork (rvi/rvi_init.h). */
void rvi_mdl_fork_take(void);
void rvi_mdl_fork_give(void);
void rvi_mdl_fork_give_child(void);
/* Sets up udp_info as a client's record (the last step of start-up); tear-down releases it
 * with vioudp_deinit_sys. */
void rvi_mdl_init_udp_info(void);
vioudp_sys* rvi_mdl_get_udp_info(void);
uint32_t rvi_mdl_set_connect_timeout(uint32_t v);
uint32_t rvi_mdl_get_connect_timeout(void);
uint32_t rvi_mdl_set_ipv6_zid_flag(uint32_t v);
uint32_t rvi_mdl_get_ipv6_zid_flag(void);
/* Copies at most 256 bytes and terminates (null: empty). */
const char* rvi_mdl_set_login_cert(const char* text);
const char* rvi_mdl_get_login_cert(void);
/* Copies at most 128 bytes and terminates (null: empty). */
const char* rvi_mdl_set_shake_crypto(const char* text);
const char* rvi_mdl_get_shake_crypto(void);
uint8_t rvi_mdl_set_login_qsc_ctrl(uint8_t v);
uint8_t rvi_mdl_get_login_qsc_ctrl(void);
uint32_t rvi_mdl_set_tcp_ack_timeout(uint32_t v);
uint32_t rvi_mdl_get_tcp_ack_timeout(void);
/* Takes over the array (allocated with malloc); a previous array is freed. */
int32_t* rvi_mdl_set_reconnect_errors(int32_t* codes, uint32_t count);
int32_t* rvi_mdl_get_reconnect_errors(uint32_t* count);
/* Copies at most 256 bytes and terminates (null: empty). */
const char* rvi_mdl_set_wallet_dir(const char* dir);
/* Copies the directory into buf, which holds at least 257 bytes. */
char* rvi_mdl_get_wallet_dir(char* buf);
uint8_t rvi_mdl_set_tcp_detect(uint8_t v);
uint8_t rvi_mdl_get_tcp_detect(void);
uint8_t rvi_mdl_set_fnum2char_mode(uint8_t v);
uint8_t rvi_mdl_get_fnum2char_mode(void);
uint32_t rvi_mdl_set_detect_timeout(uint32_t v);
uint32_t rvi_mdl_get_detect_timeout(void);
const char* rvi_mdl_get_app_name(void);
const char* rvi_mdl_get_os(void);
hash_table* rvi_mdl_get_svc_hash(void);
uint8_t* rvi_mdl_get_key_mark_array(void);

/* ---- lists handed over by the configuration reader ---- */
/* Take over the nodes of list (the reader's record is left empty). */
void rvi_mdl_set_address_remap_lst(conf_remap_list* list);
void rvi_mdl_set_user_remap_lst(conf_remap_list* list);
/* The first node whose source equals text ignoring case, else null. */
conf_remap_obj* rvi_mdl_get_address_remap_node(const char* text);
conf_remap_obj* rvi_mdl_get_user_remap_node(const char* text);
/* Takes over count, head and tail of list (the reader's record is left empty). */
void rvi_mdl_set_svc_name_lst(svc_list* list);
svc_list* rvi_mdl_get_svc_name_lst(void);
void rvi_destroy_zvsvc_nodes(void);

/* ---- client-side column encryption ---- */
/* The statement layer's key caches (stmt/fenc.h): made at start-up after the crypto module,
 * emptied at tear-down before it (a cached private key is a libcrypto object), and emptied
 * when the process's last environment is released (drop_keys). */
typedef struct rvi_fenc_ops {
    void (*init)(void);
    void (*deinit)(void);
    void (*drop_keys)(void);
} rvi_fenc_ops;
/* Installs the operations (null: none); called while no connection exists. */
void rvi_mdl_set_fenc_ops(const rvi_fenc_ops* ops);
/* Runs the installed operation (nothing without them). */
void rvi_mdl_fenc_init(void);
void rvi_mdl_fenc_deinit(void);
void rvi_mdl_fenc_drop_keys(void);

/* ---- result-set caches ---- */
/* What the statement layer does with the settings of a section (name null: the global one)
 * and at tear-down.  Called under svc_rw_lock held for writing, or while no connection
 * exists. */
typedef struct rvi_rs_cache_ops {
    void (*apply)(const char* svc_name, int32_t enable, int32_t size, int32_t refresh_freq, uint8_t replace);
    void (*free_all)(void);
} rvi_rs_cache_ops;
/* Installs the operations (null: none); called while no connection exists. */
void rvi_mdl_set_rs_cache_ops(const rvi_rs_cache_ops* ops);
/* Hands a section's settings to the installed operations (nothing without them). */
void rvi_mdl_apply_rs_cache(const char* svc_name, int32_t enable, int32_t size, int32_t refresh_freq,
                            uint8_t replace);
/* Keeps the global section's settings and applies them (replace 0). */
void rvi_mdl_keep_rs_cache(int32_t enable, int32_t size, int32_t refresh_freq);
const rvi_rs_cache_cfg* rvi_mdl_get_pending_rs_cache(void);
rvi_list* rvi_mdl_get_rs_cache_lst(void);
os_rwlock* rvi_mdl_get_svc_rw_lock(void);

#ifdef __cplusplus
}
#endif

#endif
