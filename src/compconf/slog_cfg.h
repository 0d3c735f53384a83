/* The SQL-log configuration "sqllog.ini": named SQL-log modes (where the log files go, how
 * they are switched and kept, which statements and items are written, the minimum
 * execution time, which users are logged).  The file has its own line loop rather than the
 * generic component-file reader: lines before the first section form a public mode that
 * every mode starts from, and the server parameter SVR_LOG_NAME picks the modes in force.
 * When the file is missing one mode is built from the SVR_LOG_* parameters.
 *
 * Beside the configuration in force (global_slog_cfg) the unit keeps a text form of the
 * file for run-time edits: every value as written, merged from a request text or with a
 * mode deleted, then written back whole in a fixed layout through the crash-safe
 * replacement.  An edit never touches the configuration in force; the host reloads it.
 *
 * Memory comes from the caller's memory context (mem_malloc_ex).  Results are 0 or a
 * negative code of the common error table unless a function says otherwise. */
#ifndef RVI_COMPCONF_SLOG_CFG_H
#define RVI_COMPCONF_SLOG_CFG_H

#include "containers/hash.h"
#include "errlog/errstk.h"
#include "os/mutex.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SLOG_NAME_MAX 128
#define SLOG_PATH_MAX 256
#define SLOG_MASK_MAX 128
#define SLOG_PREFIX_MAX 103
#define SLOG_USERS_INLINE 512
#define SLOG_USERS_BLOCK 32768
#define SLOG_USERS_LINES_MAX 32
#define SLOG_NAMES_MAX 10
#define SLOG_DEFAULT_NAME "<DEFAULT>"
#define SLOG_PUBLIC_NAME "<PUBLIC>"
#define SLOG_FILE_NAME "sqllog.ini"

#define SLOG_ERR_NO_MEM (-503)
#define SLOG_ERR_WRITE (-4548)
#define SLOG_ERR_NO_MODE (-6844)
#define SLOG_ERR_ITEM (-6849)

/* Item bits of an items mask: item n of ITEMS sets bit n-1. */
#define SLOG_ITEM_EP (1u << 1)
#define SLOG_ITEM_SESS (1u << 2)
#define SLOG_ITEM_USER (1u << 3)
#define SLOG_ITEM_TRXID (1u << 4)
#define SLOG_ITEM_STMT (1u << 5)
#define SLOG_ITEM_THRD (1u << 11)

typedef struct slog_mode {
    char name[SLOG_NAME_MAX + 1];
    char file_path[SLOG_PATH_MAX + 1];
    int32_t part_stor;
    int32_t switch_mode;
    int32_t switch_limit;
    int32_t file_num;
    int32_t async_flush;
    char items_str[SLOG_MASK_MAX + 1];
    uint64_t items_mask;
    char trace_mask_str[SLOG_MASK_MAX + 1];
    uint32_t trace_mask1;
    uint32_t trace_mask2;
    int32_t min_exec_time;
    int32_t exectime_prec_flag;
    int32_t user_mode; /* 0 every user, 1 only the listed ones, 2 all but the listed ones */
    char users_inline[SLOG_USERS_INLINE];
    char* users; /* users_inline, or a SLOG_USERS_BLOCK block of the context memory */
    int32_t users_lines;
    struct slog_mode* prev;
    struct slog_mode* next;
} slog_mode;

typedef struct slog_cfg {
    char nsess_prefix[SLOG_PREFIX_MAX + 1];
    uint64_t items_mask; /* 0: every item */
    uint32_t trace_mask1;
    uint32_t trace_mask2;
    int32_t min_exec_time;
    uint32_t part_stor;
    uint32_t exectime_prec;
    uint32_t buf_total_size; /* KB */
    uint32_t buf_size;       /* KB */
    uint32_t buf_keep_cnt;
    volatile int32_t close_cnt;
    uint32_t n_mode;
    slog_mode* first;
    slog_mode* last;
    hash_table* user_tbl;
} slog_cfg;

typedef struct slog_user_entry {
    char user[SLOG_NAME_MAX + 1];
    char mode[SLOG_NAME_MAX + 1];
    struct slog_user_entry* next;
} slog_user_entry;

extern slog_cfg* global_slog_cfg;
extern os_mutex2 slog_sqllog_ini_mutex;

/* ---- the configuration in force ---- */
/* 0, or -503 when the record cannot be allocated. */
int32_t slog_cfg_init(exec_env* env);
void slog_cfg_deinit(exec_env* env);
slog_cfg* slog_get_cfg(void);
/* Resets every setting of a record that holds no modes (the close counter is kept). */
void slog_cfg_set_default(slog_cfg* cfg);
void slog_cfg_mode_set_default(slog_mode* mode);
/* A new mode with the defaults appended to the record; none when memory is short. */
slog_mode* slog_cfg_new_mode(exec_env* env, slog_cfg* cfg);
/* Every setting of pub (a USERS block copied into a block of its own), 0 USERS lines; the
 * name and the links are left alone.  0, or -503 when the block cannot be had. */
int32_t slog_mode_init_with_public_mode(exec_env* env, slog_mode* mode, const slog_mode* pub);
void slog_cfg_switch_count_adjust(slog_mode* mode);
void slog_decode_trace_mask_inner(uint32_t mask, uint32_t* mask1, uint32_t* mask2);
/* Reads sqllog.ini: 1 when read, 0 when it is missing, -503 when memory is short.  With
 * flag 0 out (when given) becomes the public mode named "<DEFAULT>"; a USERS block that it
 * takes is the caller's to release with mem_free. */
int32_t slog_cfg_load_info(exec_env* env, slog_cfg* cfg, int32_t flag, slog_mode* out);
/* One mode from the SVR_LOG_* parameters; 0 or -503. */
int32_t slog_cfg_use_zv_cfg(exec_env* env, slog_cfg* cfg);
void slog_cfg_free(exec_env* env, slog_cfg* cfg);
void slog_cfg_close(exec_env* env, slog_cfg* cfg);
/* target takes over source's modes; source is left without modes or table. */
void slog_cfg_copy(exec_env* env, slog_cfg* target, slog_cfg* source);
int32_t slog_cfg_add_user(exec_env* env, slog_cfg* cfg);
void slog_cfg_del_user_tbl(exec_env* env, slog_cfg* cfg);
int32_t slog_cfg_user_need_record(const slog_cfg* cfg, const slog_mode* mode, const char* user);
int32_t slog_need_write_item(uint32_t item_bits);
int32_t slog_get_min_exec_time(void);
void slog_build_nsess_log_infos(slog_cfg* cfg);
int32_t slog_mode_name_in_arr(const char* name, char names[][SLOG_NAME_MAX + 1], int32_t count);
/* Splits text at sep into at most 10 slots; the number of pieces kept. */
int32_t slog_ini_get_str_arr(const char* text, char slots[][SLOG_NAME_MAX + 1], char sep);
/* 1 when line is a BUF_TOTAL_SIZE, BUF_SIZE or BUF_KEEP_CNT line (applied when in range). */
int32_t slog_cfg_global_info_decode_line(slog_cfg* cfg, const char* line);
/* Applies one line to a mode; bad values are ignored.  0, or -503. */
int32_t slog_ini_decode_line_to_str(exec_env* env, slog_mode* mode, const char* line);
/* ini_decode_line that also accepts an empty value; 1 or 0. */
int32_t slog_ini_decode_users_line(const char* line, char* name, char* value);

void sqllog_ini_mutex_create(void);
void sqllog_ini_mutex_free(void);
void sqllog_ini_enter(void);
void sqllog_ini_exit(void);

/* ---- the text form of the file and its edits ---- */
#define SLOG_TK_SQL_TRACE_MASK 0
#define SLOG_TK_ITEMS 1
#define SLOG_TK_USERS 2
#define SLOG_TK_FILE_PATH 3
#define SLOG_TK_FILE_NUM 4
#define SLOG_TK_SWITCH_MODE 5
#define SLOG_TK_SWITCH_LIMIT 6
#define SLOG_TK_MIN_EXEC_TIME 7
#define SLOG_TK_PART_STOR 8
#define SLOG_TK_USER_MODE 9
#define SLOG_TK_ASYNC_FLUSH 10
#define SLOG_TK_EXECTIME_PREC_FLAG 11
#define SLOG_TK_COUNT 12

typedef struct slog_ini_text_mode {
    char name[SLOG_NAME_MAX + 1];
    /* One text per key (none when absent), in SLOG_TK_* order.  USERS keeps every USERS
     * line of a file section, joined by line feeds, so that a rewrite loses none. */
    char* value[SLOG_TK_COUNT];
    struct slog_ini_text_mode* prev;
    struct slog_ini_text_mode* next;
} slog_ini_text_mode;

typedef struct slog_ini_text {
    char* buf_total_size;
    char* buf_size;
    char* buf_keep_cnt;
    uint32_t n_mode;
    slog_ini_text_mode* first;
    slog_ini_text_mode* last;
} slog_ini_text;

/* op 1 merges text into sqllog.ini, any other op deletes the mode text names. */
int32_t slog_set_sqllog_ini(exec_env* env, int32_t op, const char* text);
/* 1 when the file was read into form, 0 when it cannot be opened, -503 when memory ran out
 * (form then holds part of the file and must not be written back). */
int32_t slog_decode_sqllog_ini(exec_env* env, const char* path, slog_ini_text* form);
/* Merges a request text ("[M];KEY = V;...") strictly: 0, -6849 or -503. */
int32_t slog_decode_sqllog_cfg(exec_env* env, slog_ini_text* form, const char* text);
/* strict 1: 0 or the first refusal (-6849, -503).  strict 0 (a file): bad lines are passed
 * by, so 0, or -503 when memory ran out part-way. */
int32_t slog_decode_sqllog_ini_inner(exec_env* env, slog_ini_text* form, const char* data, uint32_t len,
                                     int32_t strict);
/* 0, -6849 for a key that is not a mode key, -503. */
int32_t slog_add_sqllog_ini(exec_env* env, slog_ini_text_mode* mode, const char* key, const char* value);
int32_t slog_add_sqllog_ini_inner(exec_env* env, char** slot, const char* value);
/* 0, -6849 when a value would not fit its line (the line reader keeps INI_LINE_MAX
 * characters), or -4548 when the file cannot be written; the file is left as it was
 * unless 0. */
int32_t slog_write_sqllog_ini(const char* path, const slog_ini_text* form);
void slog_sqllog_mode_free(exec_env* env, slog_ini_text_mode* mode);
/* Frees everything the form holds and the form itself (a form from slog_ini_text_new). */
void slog_sqllog_ini_free(exec_env* env, slog_ini_text* form);
/* A new empty form from the context memory; none when memory is short. */
slog_ini_text* slog_ini_text_new(exec_env* env);

#ifdef __cplusplus
}

#include <string>

namespace rvi::compconf {
/* CONFIG_PATH + "/" + "sqllog.ini" (the bare name without a configuration directory). */
std::string slog_ini_path();
/* The same for the C functions, which let no exception out: false (out untouched) when
 * memory is short. */
bool slog_ini_path(std::string* out) noexcept;
/* The file text that slog_write_sqllog_ini writes for form. */
std::string slog_ini_text_render(const slog_ini_text* form);
/* Whether every value of form fits its written line, so that the file reads back whole. */
bool slog_ini_text_fits(const slog_ini_text* form);

/* Test only: where the text form's blocks come from (null restores mem_malloc_ex); a test
 * installs an allocator that fails part-way.  Blocks are released with mem_free. */
using SlogEditAllocFn = void* (*)(exec_env* env, uint32_t len);
void set_slog_edit_alloc_for_test(SlogEditAllocFn fn);
/* Test seam: asked before every block of the edit's C++ texts; true makes that block fail
 * with std::bad_alloc (null removes it). */
using SlogTextFailFn = bool (*)(size_t bytes);
void set_slog_text_fail_for_test(SlogTextFailFn fn);
} // namespace rvi::compconf
#endif

#endif
