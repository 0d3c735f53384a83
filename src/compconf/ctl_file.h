/* The control file zv.ctl: the process-wide registry of its path, the in-memory image with its
 * table spaces, data files, huge paths and huge table spaces, reading a file into an image,
 * writing an image back (with a safety copy beside the file and a time-stamped copy in the
 * backup directory), flushing it to the registered path, and the lookups in an image.
 *
 * A read-modify-write runs as get (the registry lock is taken and stays held), change the
 * image, flush, destroy (the lock is released).  The file is a 2,048-byte header and a body
 * guarded by an 8-bit XOR; every stored length and offset is checked against the body before
 * it is used, so a damaged or hostile file is refused with -105, never overread.  An ordinary
 * file is replaced whole through a temporary file and a rename, so a crash mid-write leaves
 * the previous image; raw devices and storage-manager or distributed-file-system files are
 * written in place. */
#ifndef RVI_COMPCONF_CTL_FILE_H
#define RVI_COMPCONF_CTL_FILE_H

#include "calc/date_value.h"
#include "os/mutex.h"
#include "os/storage.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Codes of the control-file operations. */
#define CTL_ERR_INVALID (-105)     /* unusable file, missing table space or file */
#define CTL_ERR_OPEN (-2191)       /* file cannot be opened or created */
#define CTL_ERR_WRITE (-4548)      /* write, flush, truncate or rename failure */
#define CTL_ERR_PATH_LONG (-4552)  /* backup or temporary name too long */
#define CTL_ERR_TS_EXIST (-3401)   /* table space exists */
#define CTL_ERR_TSID (-4564)       /* next id out of range, table space missing */
#define CTL_ERR_NO_MEM (-503)      /* out of memory */
#define CTL_ERR_TS_MISSING (-8250) /* table space or file missing (state, mirror) */
#define CTL_ERR_OPEN_FATAL (-4546) /* halt code of an unopenable file in mode 1 */

/* Sizes of the format. */
#define CTL_HEADER_LEN 2048
#define CTL_BODY_MAX 67108864u
#define CTL_NAME_LEN 128
#define CTL_PATH_LEN 256
#define CTL_EXTRA_MAX 148
#define CTL_TS_REC_LEN 288
#define CTL_FIL_REC_LEN 284
#define CTL_HUGE_REC_LEN 268
#define CTL_TIME_LEN 12
#define CTL_TIME_INFO_VER 170
#define CTL_PATH_LIST_VER 31
#define CTL_HTS_PATH_ROOM 127
/* Ids of redo-log table spaces of other cluster nodes begin above this. */
#define CTL_RLOG_ID 2
#define CTL_RLOG_ID_BASE 65518
/* Lock-order level of the registry lock. */
#define CTL_LOCK_LEVEL (-51)
/* Event ids of the backup lines. */
#define CTL_EID_SAFETY_COPY 51
#define CTL_EID_BACKUP 52
/* Length of "YYYYMMDDhhmmss_uuuuuu" and of "/zv_<stamp>.ctl". */
#define CTL_STAMP_LEN 21
#define CTL_BAK_NAME_EXTRA 29

typedef struct ctl_path_node {
    char* path;
    struct ctl_path_node* prev;
    struct ctl_path_node* next;
} ctl_path_node;

typedef struct ctl_sys {
    os_mutex2 lock;
    int32_t n_path;
    ctl_path_node* first;
    ctl_path_node* last;
} ctl_sys;

extern ctl_sys global_ctl_sys;

typedef struct ctl_fil {
    int32_t id;
    char path[CTL_PATH_LEN + 1];
    char mirror_path[CTL_PATH_LEN + 1];
    uint32_t setting1; /* u8 on disk */
    int32_t setting2;
    int32_t setting3;
    zvtime create_time;
    zvtime modify_time;
    struct ctl_fil* prev;
    struct ctl_fil* next;
} ctl_fil;

typedef struct ctl_huge_path {
    char path[CTL_PATH_LEN + 1];
    zvtime create_time;
    zvtime modify_time;
    struct ctl_huge_path* prev;
    struct ctl_huge_path* next;
} ctl_huge_path;

typedef struct ctl_ts {
    uint16_t id;
    uint16_t state;
    char name[CTL_NAME_LEN + 1];
    char name2[CTL_NAME_LEN + 1];
    char extra_name[CTL_NAME_LEN + 1];
    uint8_t extra[CTL_EXTRA_MAX];
    uint32_t extra_len;
    uint16_t owner_node;
    zvtime create_time;
    zvtime modify_time;
    uint32_t setting1;       /* u16 on disk */
    uint32_t setting2;       /* u8 */
    uint32_t huge_size_flag; /* u8 */
    uint32_t setting3;       /* u16 */
    uint32_t setting4;       /* u8 */
    int32_t n_file;
    ctl_fil* first_file;
    ctl_fil* last_file;
    int32_t n_huge;
    ctl_huge_path* first_huge;
    ctl_huge_path* last_huge;
    struct ctl_ts* prev;
    struct ctl_ts* next;
} ctl_ts;

typedef struct ctl_hts {
    char name[CTL_NAME_LEN + 1];
    uint16_t id;
    uint16_t n_path;
    char** paths;    /* one block: n_room pointers, then n_room texts of 257 bytes */
    uint16_t n_room; /* slots of the block */
    uint32_t flag;   /* u8 on disk */
    zvtime create_time;
    zvtime modify_time;
    uint16_t dfs_word;
    int32_t dfs_value;
    struct ctl_hts* prev;
    struct ctl_hts* next;
} ctl_hts;

typedef struct ctl_info {
    char db_name[CTL_NAME_LEN + 1];
    int32_t svr_mode;
    int32_t oguid;
    int32_t global_version;
    int32_t sys_word_a;
    int32_t sys_word_b;
    int32_t db_version;
    int32_t pseg_version;
    int32_t sguid;
    uint16_t next_tsid;
    uint16_t next_htsid;
    int32_t n_hts;
    ctl_hts* first_hts;
    ctl_hts* last_hts;
    int32_t n_ts;
    ctl_ts* first_ts;
    ctl_ts* last_ts;
    int32_t hpc_node;
    uint16_t max_tsid;
    uint16_t max_n_file;
    uint8_t time_info_ver;
    uint8_t path_list_ver;
    int64_t startup_cnt;
    zvtime last_startup_time;
    uint8_t n_copy;
} ctl_info;

/* Entry of ctl_all_file_open_if_necessary's list. */
typedef struct ctl_file_entry {
    os_file_handle handle;
    char path[CTL_PATH_LEN + 1];
    struct ctl_file_entry* prev;
    struct ctl_file_entry* next;
} ctl_file_entry;

typedef struct ctl_file_list {
    int32_t count;
    ctl_file_entry* first;
    ctl_file_entry* last;
} ctl_file_list;

/* Backup names collected from a directory, ascending. */
typedef struct ctl_bak_node {
    char name[CTL_PATH_LEN + 1];
    struct ctl_bak_node* next;
} ctl_bak_node;

typedef struct ctl_bak_list {
    int32_t count;
    ctl_bak_node* first;
} ctl_bak_list;

/* ---- registry ---- */
void ctl_sys_init(void);
void ctl_sys_destory(void);
ctl_sys* ctl_sys_get(void);
void ctl_sys_enter(void);
void ctl_sys_exit(void);
int32_t ctl_sys_file_exist(const char* path);
void ctl_sys_add_file(const char* path, int32_t force);
void ctl_all_file_open_if_necessary(ctl_file_list* list);

/* ---- images ---- */
void* ctl_mem_alloc(uint32_t size);
void ctl_mem_free(void* p);
ctl_info* ctl_info_create(void);
int32_t ctl_read_from_file(const char* path, ctl_info** out, int32_t mode);
int32_t ctl_info_get_low(ctl_info** out, int32_t mode);
int32_t ctl_info_get(ctl_info** out);
int32_t ctl_info_get_for_backup(ctl_info** out);
void ctl_info_destory(ctl_info* info);
void ctl_info_destory_low(ctl_info* info);
void ctl_ts_destory(ctl_ts* ts, int32_t del_files, int32_t del_dirs);
void ctl_fil_destory(ctl_fil* fil, int32_t del);
void ctl_huge_path_destory(ctl_huge_path* hp, int32_t del);
void ctl_hts_destory(ctl_hts* hts);
uint32_t ctl_info_len_calc(const ctl_info* info);
int8_t ctl_calc_chksum(int8_t seed, const void* data, uint32_t len);
int32_t ctl_write_to_file(const char* path, ctl_info* info);
int32_t ctl_info_flush_low(ctl_info* info);
int32_t ctl_info_flush(ctl_info* info);
uint32_t ctl_write_crt_modify_time_info(uint8_t* buf, uint32_t pos, const ctl_info* info);
uint32_t ctl_write_mdir_info(uint8_t* buf, uint32_t pos, const ctl_info* info);

/* ---- lookups ---- */
ctl_ts* ctl_find_ts_by_id_low(const ctl_info* info, uint16_t id, uint16_t node);
ctl_fil* ctl_find_file_by_id_low(const ctl_info* info, uint16_t ts_id, uint16_t node, int32_t file_id);
ctl_fil* ctl_find_file_by_id(const ctl_info* info, uint16_t ts_id, int32_t file_id);
ctl_fil* ctl_find_file_by_name(const ctl_info* info, uint16_t ts_id, uint16_t node, const char* path);

/* ---- backups ---- */
/* buf holds at least CTL_STAMP_LEN + 1 bytes. */
char* ctl_get_local_time_str(char* buf);
int32_t ctl_backup(const char* path, const char* dir, uint8_t n_copy, const uint8_t* buf, uint32_t len);
int32_t ctl_collect_bak_files(const char* dir, ctl_bak_list* list);
void ctl_free_bak_files(ctl_bak_list* list);
int32_t ctl_del_bak_files_if_necessary(const char* dir);

/* ---- start-up counter ---- */
extern int64_t g_startup_cnt;
extern zvtime g_last_startup_time;
void ctl_set_database_startup_info(int64_t cnt, zvtime t);
void ctl_get_database_startup_info(int64_t* cnt, zvtime* t);

#ifdef __cplusplus
}

namespace rvi::compconf {
/* Frees every registered path and empties the registry (the lock stays); tests only. */
void ctl_sys_reset_for_test();
} // namespace rvi::compconf
#endif

#endif
