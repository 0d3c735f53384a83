/* The archive configuration "zvarch.ini": where this server archives its redo log (local
 * directories, standby instances fed in real time, synchronously, on a timer or in a timely
 * fashion, remote instances whose logs arrive here, consensus peers and learners, one
 * subscriber) and the global archive and consensus settings.
 *
 * One process-wide record, arch_cfg_sys, holds the globals and the list of destinations in
 * file order under the archive lock (lock level -51, taken before the mail lock).  The
 * generic component-file reader (type code 2) fills it at start-up through the section and
 * key handlers here; the queries serve the host's archiving threads, the clause parser turns
 * the option list of an archive statement into a destination, and the information body
 * carries a node's archive directories to its peers.
 *
 * Results are 0 or a negative code of the common error table. */
#ifndef RVI_COMPCONF_ARCH_CFG_H
#define RVI_COMPCONF_ARCH_CFG_H

#include <stdint.h>

#include "errlog/errstk.h"
#include "os/mutex.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Archive types. */
#define ARCH_TYPE_NONE 0
#define ARCH_TYPE_LOCAL 1
#define ARCH_TYPE_REALTIME 2
#define ARCH_TYPE_SYNC 3
#define ARCH_TYPE_ASYNC 4
#define ARCH_TYPE_TIMELY 5
#define ARCH_TYPE_REMOTE 6
#define ARCH_TYPE_RAFT 7
#define ARCH_TYPE_LEARNER 8
#define ARCH_TYPE_SUBSCRIBE 9
#define ARCH_TYPE_MAX 9

/* Sizes, in characters (the buffers hold one more). */
#define ARCH_NAME_MAX 128
#define ARCH_INST_NAMES 16
#define ARCH_INST_NAME_MAX 16
#define ARCH_DEST_MAX 256
#define ARCH_RECV_PATH_MAX 64
#define ARCH_IP_MAX 64
#define ARCH_CLAUSE_DEST_MAX 272

/* "Not set" values. */
#define ARCH_UNSET_U8 0xFFu
#define ARCH_UNSET_255 255u
#define ARCH_UNSET_U16 0xFFFFu
#define ARCH_UNSET_U32 0xFFFFFFFFu

/* Codes of the archive configuration. */
#define ARCH_ERR_FILE (-104)
#define ARCH_ERR_OPEN (-140)
#define ARCH_ERR_MEMORY (-503)
#define ARCH_ERR_NO_PATH (-715)
#define ARCH_ERR_REPEATED (-801)
#define ARCH_ERR_KEY (-802)
#define ARCH_ERR_VALUE (-803)
#define ARCH_ERR_CLAUSE (-804)
#define ARCH_ERR_DEST_USED (-806)
#define ARCH_ERR_TYPE (-807)
#define ARCH_ERR_DEST (-808)
#define ARCH_ERR_OPTION (-816)
#define ARCH_ERR_NUMBER (-818)
#define ARCH_ERR_TIMER (-823)
#define ARCH_ERR_PORT (-838)
#define ARCH_ERR_TOO_LONG (-951)
#define ARCH_ERR_SELF (-952)
#define ARCH_ERR_TIMER_LONG (-954)
#define ARCH_ERR_HANG_FLAG (-957)
#define ARCH_ERR_PATH (-958)
#define ARCH_ERR_INST_COUNT (-961)
#define ARCH_ERR_REMOTE_MISMATCH (-974)
#define ARCH_ERR_SAME_DIR (-1521)
#define ARCH_ERR_RANGE (-4702)

/* Change flags of the clause parser. */
#define ARCH_CHG_FILE_SIZE 0x0001
#define ARCH_CHG_SPACE_LIMIT 0x0002
#define ARCH_CHG_VOTE_INTERVAL 0x0004
#define ARCH_CHG_RECOVER_TIME 0x0008
#define ARCH_CHG_FAILOVER 0x0010
#define ARCH_CHG_SUBSCRIBE_MODE 0x0020
#define ARCH_CHG_THRESHOLD 0x0040
#define ARCH_CHG_SEND_DELAY 0x0080
#define ARCH_CHG_OTHER 0x0100

/* One destination (one section of the file). */
typedef struct arch_cfg {
    char name[ARCH_NAME_MAX + 1];
    uint16_t type;
    char inst_names[ARCH_INST_NAMES][ARCH_INST_NAME_MAX + 1];
    uint8_t inst_count;
    char dest_text[ARCH_DEST_MAX + 1];
    char recv_path[ARCH_RECV_PATH_MAX + 1];
    uint32_t space_limit;
    uint32_t file_size;
    uint16_t hang_flag;
    uint32_t flush_buf_size;
    char timer_or_inst_name[ARCH_DEST_MAX + 1];
    uint8_t status;
    uint16_t owner_seqno;
    char dest_ip[ARCH_IP_MAX + 1];
    uint16_t dest_port;
    uint32_t send_delay;
    uint16_t dest_id;
    uint16_t center_id;
    uint32_t recover_time;
    uint32_t wait_apply;
    uint32_t failover; /* read atomically by the writer */
    uint32_t subscribe_mode;
    uint32_t threshold_per_second;
    uint32_t standby_apply;
    struct arch_cfg* prev;
    struct arch_cfg* next;
} arch_cfg;

/* The process-wide record; raft_count, raft_learner and raft_vote_interval are also read
 * and replaced atomically, so that the host may read them without the lock. */
typedef struct arch_cfg_sys_t {
    uint8_t active;
    os_mutex2 mutex;
    int32_t dest_count;
    arch_cfg* head;
    arch_cfg* tail;
    uint32_t wait_apply;
    uint16_t cfg_changing;
    char xmal_ip[ARCH_IP_MAX + 2];
    uint16_t xmal_port;
    uint32_t xmal_hb_interval;
    uint32_t raft_hb_interval;
    volatile int32_t raft_vote_interval;
    uint32_t raft_self_id;
    uint16_t self_center_id;
    uint32_t raft_pkg_interval;
    volatile int32_t raft_count;
    volatile int32_t raft_learner;
    uint32_t reserve_time;
    uint32_t local_share;
    uint32_t local_share_check;
    uint8_t asm_mirror;
    uint16_t asm_striping;
} arch_cfg_sys_t;

extern arch_cfg_sys_t arch_cfg_sys;
/* Generated-name prefixes by type (slots 0, 7 and 8 empty). */
extern const char* const arch_cfg_name_pre[ARCH_TYPE_MAX + 1];

/* Record and lock. */
void arch_cfg_sys_init_env(void);
int32_t arch_cfg_sys_init(exec_env* env, const char* path, int32_t timer_check, int32_t asm_flag);
int32_t arch_cfg_sys_init_with_check(exec_env* env, const char* path, int32_t timer_check, int32_t validate,
                                     int32_t asm_flag);
void arch_cfg_sys_destroy(void);
void arch_cfg_sys_enter(void);
void arch_cfg_sys_exit(void);
arch_cfg_sys_t* arch_cfg_sys_get(void);
void arch_cfg_sys_release(void);
void arch_init(arch_cfg* arch, const char* name);
int32_t arch_cfg_create(arch_cfg_sys_t* record, const char* name, arch_cfg** out);
int32_t arch_cfg_destroy(arch_cfg* arch);
void arch_cfg_destroy_for_drs(arch_cfg* arch);
void arch_cfg_sys_destroy_one_ep(uint16_t seqno);

/* Reading and destination texts. */
int32_t arch_cfg_add_value(exec_env* env, arch_cfg_sys_t* record, arch_cfg* current, const char* key,
                           const char* value);
int32_t arch_cfg_check_dest_validate(arch_cfg_sys_t* record, const char* text, uint16_t type);
int32_t arch_cfg_inst_dests_validate(arch_cfg_sys_t* record, arch_cfg* arch, const char* value);
/* buf holds ARCH_NAME_MAX + 1 bytes; *cursor becomes null after the last part. */
int32_t arch_cfg_calc_next_inst_dest(const char** cursor, char* buf);
arch_cfg* arch_cfg_find_by_dest_low_without_enter(arch_cfg_sys_t* record, const char* text);
uint16_t arch_cfg_get_arch_type_by_name(const char* name);
const char* arch_cfg_get_arch_name_by_type(uint16_t type);

/* Subscriber connection texts (a login string of user, password, server and port). */
int32_t arch_cfg_check_subscb_dest(exec_env* env, const char* text);
int32_t arch_cfg_check_subscb_svc(exec_env* env, const char* name);

/* ---- validation ---- */

/* The whole configuration, under the archive lock: counts and combinations of the types,
 * the consensus settings, each destination's own checks, collisions between destinations. */
int32_t arch_cfg_sys_validate(int32_t timer_check, int32_t asm_flag);
/* One destination by its type; fills the defaults of wait_apply and failover. */
int32_t arch_cfg_validate(arch_cfg* arch, int32_t timer_check, int32_t asm_flag);
/* An existing destination old changed into neu (the clause parser's record, its change
 * flags and its DEST text, ARCH_CLAUSE_DEST_MAX + 1 bytes, trimmed in place). */
int32_t arch_cfg_validate_for_modify(exec_env* env, arch_cfg* neu, const arch_cfg* old, uint16_t flags,
                                     char* text);
int32_t arch_cfg_sys_check_low(int32_t mode);
int32_t arch_cfg_inst_check_in_mal(const arch_cfg* arch, uint16_t type);
int32_t mal_cfg_inst_check_in_arch(void);
/* 1 when the directory is usable as a local archive directory (created when missing). */
int32_t arch_cfg_check_local_path_validate(const char* dir, int32_t asm_flag);
/* 1 when the directory passes the path check and a probe file can be created in it (31
 * attempts 100 ms apart on the configuration clock). */
int32_t arch_cfg_local_dest_check(const char* dir, int32_t asm_flag);
int32_t arch_cfg_validate_raft_info(const char* name, const char* dest, const char* ip, uint16_t port,
                                    uint16_t dest_id);
/* type 0, ARCH_TYPE_RAFT or ARCH_TYPE_LEARNER. */
int32_t arch_cfg_check_raft_dest_validate(const char* dest, uint16_t type);

/* Every other node of this instance's database group in the cluster registry must have a
 * REMOTE destination here.  msg holds ZVERR_DESC_LEN bytes. */
int32_t arch_cfg_remote_all_other_ep_check(int32_t lang, int32_t* code, char* msg);

/* ---- queries ---- */

/* Result lists built for the host from a caller's memory context. */
typedef struct arch_remote_node {
    char* path;
    char* name;
    struct arch_remote_node* prev;
    struct arch_remote_node* next;
    char path_buf[ARCH_DEST_MAX + 1];
    char name_buf[ARCH_NAME_MAX + 1];
} arch_remote_node;

typedef struct arch_path_node {
    char* path; /* ARCH_DEST_MAX + 1 bytes */
    char* name; /* ARCH_NAME_MAX + 1 bytes, or null */
    struct arch_path_node* prev;
    struct arch_path_node* next;
} arch_path_node;

typedef struct arch_node_list {
    int32_t count;
    void* first;
    void* last;
} arch_node_list;

typedef struct arch_inst_group {
    uint16_t count;
    char names[ARCH_INST_NAMES][ARCH_NAME_MAX + 1];
} arch_inst_group;

/* One entry of the type array: a whole destination text. */
#define ARCH_ARR_ENTRY (ARCH_DEST_MAX + 1)
#define ARCH_PATH_ENTRY (ARCH_DEST_MAX + 1)

int32_t arch_cfg_get_cnt_by_type(uint16_t type);
int32_t arch_cfg_get_local_cnt(void);
int32_t arch_cfg_get_realtime_cnt(void);
int32_t arch_cfg_get_sync_cnt(void);
int32_t arch_cfg_get_async_cnt(void);
int32_t arch_cfg_get_timely_cnt(void);
int32_t arch_cfg_get_remote_cnt(void);
int32_t arch_cfg_get_raft_cnt(void);
int32_t arch_cfg_check_self_is_learner(void);
uint32_t arch_cfg_get_wait_apply(void);
uint32_t arch_cfg_sys_get_raft_hb_interval(void);
uint16_t arch_cfg_get_asm_mirror_striping(uint8_t* mirror, uint16_t* striping);
int32_t arch_cfg_has_local_or_sync(void);
int32_t arch_cfg_has_qsc_arch_dest(void);
const char* arch_get_name_by_status(uint8_t status);
const char* arch_cfg_get_stat_str(uint8_t status);

arch_cfg* arch_cfg_find_by_dest_low(const char* text);
arch_cfg* arch_cfg_find_by_dest(const char* text, int32_t subscribe);
arch_cfg* arch_cfg_find_subscribe(void);
arch_cfg* arch_cfg_find_subscribe_without_enter(void);
arch_cfg* arch_cfg_find_remote_by_inst_name(const char* name);
arch_cfg* arch_cfg_find_remote_by_mal_seqno(uint16_t seqno);
uint16_t arch_cfg_find_dest_id_by_name(const char* name);

/* xmal_ip holds ARCH_IP_MAX + 2 bytes. */
void arch_cfg_sys_get_info(uint32_t* active, uint16_t* dest_count, uint32_t* wait_apply,
                           uint16_t* cfg_changing, uint8_t* raft_self_id, char* xmal_ip, uint16_t* xmal_port,
                           uint32_t* xmal_hb_interval, uint32_t* raft_hb_interval,
                           uint32_t* raft_vote_interval, uint16_t* raft_count, uint32_t* reserve_time,
                           uint32_t* local_share, uint32_t* local_share_check, uint32_t* raft_learner,
                           uint8_t* asm_mirror, uint16_t* asm_striping, uint16_t* self_center_id);
int32_t arch_cfg_get_all_remote_dest(void* mem, arch_node_list* list);
int32_t arch_cfg_get_all_local_and_remote_dest(void* mem, arch_node_list* list, int32_t with_names,
                                               int32_t first_local_only);
/* Frees the nodes of either list kind (remote: 1 for arch_cfg_get_all_remote_dest). */
void arch_cfg_free_dest_list(void* mem, arch_node_list* list, int32_t remote);
/* groups must have room for every destination that is not LOCAL from *index on; the _ex
 * form takes the number of groups the array holds and refuses a walk that would pass it
 * (ARCH_ERR_RANGE, nothing written, *index unchanged); else 0. */
void arch_cfg_collect_inst_name(uint16_t* index, arch_inst_group* groups);
int32_t arch_cfg_collect_inst_name_ex(uint16_t* index, arch_inst_group* groups, uint32_t n_groups);
int32_t rarch_cfg_arch_path_get(void* mem, uint32_t* count, char** arr);
int32_t rarch_cfg_arch_path_arr_fill(void* mem, uint32_t* capacity, uint32_t* count, char** arr,
                                     const char* path);
/* arr holds an entry of ARCH_NAME_MAX + 1 bytes for every destination of the type; a text
 * longer than an entry holds is refused with ARCH_ERR_RANGE (nothing written, *count the
 * number of destinations).  The _ex form takes the number of entries (cap) and their size
 * (ARCH_ARR_ENTRY holds every text whole) and refuses more destinations or a longer text the
 * same way. */
int32_t arch_cfg_get_arch_arr_by_type(uint16_t type, uint32_t* count, char* arr);
int32_t arch_cfg_get_arch_arr_by_type_ex(uint16_t type, uint32_t* count, char* arr, uint32_t cap,
                                         uint32_t entry);
void arch_cfg_set_dest(arch_cfg* arch, const char* text);
int32_t arch_cfg_cmp(const arch_cfg* a, const arch_cfg* b);
int32_t arch_cfg_check_standby_wait(int32_t flag);

/* ---- clause parser and information bodies ---- */

/* dest holds ARCH_CLAUSE_DEST_MAX + 1 bytes. */
int32_t arch_cfg_parse_sql(char* text, arch_cfg* arch, char* dest, uint16_t* flags, uint32_t* vote_interval);
uint32_t arch_cfg_info_len_calc(int32_t with_names);
uint32_t arch_cfg_info_encode(unsigned char* buf, uint32_t offset, int32_t with_names);
int32_t arch_cfg_info_decode_and_check(void* mem, const unsigned char* body, uint32_t len,
                                       int32_t with_names);

/* ---- writing and run-time changes ---- */

/* The whole file text fits in this many bytes. */
#define ARCH_TEXT_MAX 160000
#define ARCH_ERR_CHANGING (-517)
#define ARCH_ERR_NOT_FOUND (-953)
#define ARCH_CHANGING_ALL 255

/* text holds ARCH_TEXT_MAX bytes; the write_*_ini operations append to it (line: a scratch
 * buffer of 1,024 bytes). No lock is taken: the callers hold it. */
int32_t arch_cfg_sys_write_to_rec(char* text);
void arch_cfg_write_global_ini(char* text, char* line);
void arch_cfg_write_local_ini(char* text, char* line, const arch_cfg* arch);
void arch_cfg_write_all_local_ini(char* text, char* line);
void arch_cfg_write_raft_ini(char* text, char* line, const arch_cfg* arch);
void arch_cfg_write_subscribe_ini(char* text, char* line);
/* Replace the file whole (the previous file stays when that fails: -140). */
int32_t arch_cfg_sys_write_to_file(void);
int32_t arch_cfg_sys_write_by_rec(const char* text, int32_t lock);
int32_t arch_file_gen_bak(int64_t no);
int32_t arch_file_delete_bak(int64_t no);
/* name holds ARCH_NAME_MAX + 1 bytes; left alone for a type without a prefix. */
void arch_cfg_get_name(uint16_t type, char* name);

int32_t arch_cfg_add_local(const char* dir, uint32_t space_limit, uint32_t file_size, uint16_t hang_flag,
                           uint32_t flush_buf_size, arch_cfg** out);
int32_t arch_cfg_add_remote(const char* incoming, const char* inst_name, uint32_t space_limit,
                            uint32_t file_size, uint32_t flush_buf_size, arch_cfg** out);
int32_t arch_cfg_add_march(arch_cfg* rec, arch_cfg** out);
int32_t arch_cfg_add_timely(arch_cfg* rec, arch_cfg** out);
int32_t arch_cfg_add_timer(arch_cfg* rec, arch_cfg** out);
int32_t arch_cfg_add_sync(arch_cfg* rec, int32_t mode, arch_cfg** out);
int32_t arch_cfg_add_subscribe(exec_env* env, arch_cfg* rec, const char* text, arch_cfg** out);
/* text: ARCH_TEXT_MAX bytes or null; the file itself is not written. */
int32_t arch_cfg_add_learner_or_raft(const char* dest, const char* ip, uint16_t port, uint16_t dest_id,
                                     uint16_t center_id, uint16_t type, arch_cfg** out, char* text);
int32_t arch_cfg_drop_low(arch_cfg* arch);
int32_t arch_cfg_drop(const char* text);

/* Consensus destinations and settings; names are entries of ARCH_NAME_MAX + 1 bytes. */
int32_t arch_cfg_change_learner_to_raft(uint32_t n, const char* names, char* text, uint32_t* out_count,
                                        uint16_t* out_ids);
int32_t arch_cfg_change_to_new(uint32_t n, const char* names, char* text);
int32_t arch_cfg_delete_learner(const char* name, char* text);
int32_t arch_cfg_delete_raft(const char* name);
int32_t arch_delete_raft_info(void);
int32_t arch_cfg_sys_delete_raft_info(void);
void arch_cfg_set_raft_cnt(void);
int32_t arch_cfg_sys_update_raft_info(uint32_t hb_interval, uint32_t vote_interval, uint32_t xmal_hb_interval,
                                      const char* xmal_ip, uint16_t xmal_port, uint32_t self_id,
                                      uint16_t self_center_id);
void arch_cfg_sys_set_raft_vote_interval(uint32_t vote_interval);
int32_t arch_cfg_update_raft_info(const char* name, const char* ip, uint16_t port);

/* Configuration-change flags: bit 8 while a change runs, bits 0..7 the nodes changing. */
int32_t arch_set_cfg_changing(uint8_t seqno);
void arch_reset_cfg_changing(uint8_t seqno);

#ifdef __cplusplus
}

namespace rvi::compconf {
/* Hands the generic reader the handlers of "zvarch.ini".  Run when the library loads
 * (compconf/comp_hooks.h): a host may read the file into a record of its own before the
 * process record was ever set up, and without them the reader skipped every line and
 * answered success. */
void arch_register_reader();
} // namespace rvi::compconf
#endif

#endif
