/* The server parameter table: one descriptor per parameter (name, change rule, section,
 * limits, write rule and line format) and the three process-wide value records that hold
 * the values in force, the file values and the defaults.
 *
 * A parameter is its position in the table, 0 to INI_PARA_COUNT - 1.  Every value record
 * has the same layout, so a parameter's value sits at the same offset in each of them and
 * in the session records that a host allocates with this type.  In a process that never
 * reads a parameter file the records stay zero and every getter answers 0 (or an empty
 * text). */
#ifndef RVI_PARAMS_INI_TABLE_H
#define RVI_PARAMS_INI_TABLE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define INI_PARA_COUNT 952

/* Kinds: who may change a parameter, and when. */
#define INI_KIND_READ_ONLY 0
#define INI_KIND_STATIC 1
#define INI_KIND_SYS 2
#define INI_KIND_SESS_OLD 3
#define INI_KIND_SESS 4

/* Write modes of the file generator. */
#define INI_WRITE_NEVER 0
#define INI_WRITE_ALWAYS 1
#define INI_WRITE_IF_CHANGED 2

/* Sync mask bits: deployments to which a change is sent. */
#define INI_SYNC_SHARED_CLUSTER 0x1
#define INI_SYNC_OTHER 0x2
#define INI_SYNC_QPC 0x4

#define INI_MAX_UNBOUNDED 4294967294u

/* Parameter numbers by name: INI_P_<NAME>. */
enum ini_para_no {
#define INI_INT(no, name, ...) INI_P_##name = no,
#define INI_DBL(no, name, ...) INI_P_##name = no,
#define INI_TXT(no, name, ...) INI_P_##name = no,
#include "params/ini_rows.inc"
#undef INI_INT
#undef INI_DBL
#undef INI_TXT
    INI_P_END_ = INI_PARA_COUNT
};

typedef struct ini_para_desc {
    uint8_t kind;
    uint8_t category;
    uint8_t no_modify;
    uint8_t sync_mask;
    const char* name;    /* upper case */
    int32_t write_mode;  /* the one field that changes at run time (the file reader) */
    void* value;         /* slot in global_ini_info */
    void* file_value;    /* slot in temp_ini_info */
    void* default_value; /* slot in default_ini_info */
    uint32_t max;
    int32_t min;           /* compared as signed by the setter, as unsigned by the reader */
    uint64_t value_offset; /* position of the slot in every value record */
    const char* description;
    const char* write_format;
} ini_para_desc;

/* Long and list texts keep a pointer in their slot to their current buffer: at first
 * the record's own array, later a heap buffer. */
#define INI_LONG_BUF 512
#define INI_LIST_HEAP_BUF 32768
#define INI_LIST_MAX_ELEMS 32
#define INI_NAME_ELEM_MAX 256

typedef struct ini_str_list {
    uint16_t count;
    uint16_t lens[INI_LIST_MAX_ELEMS];
} ini_str_list;

/* Load list of LOAD_HTABLE: the reader adds each name at the head. */
typedef struct ini_load_node {
    char* name;
    void* host_word;
    struct ini_load_node* prev;
    struct ini_load_node* next;
} ini_load_node;

typedef struct ini_load_list {
    uint32_t count;
    ini_load_node* first;
    ini_load_node* last;
} ini_load_list;

/* Slot area of a value record: every parameter's slot lies inside it (checked when the
 * table is compiled). */
#define INI_SLOT_AREA 81920

#ifdef __cplusplus
#define INI_ALIGN8 alignas(8)
#else
#define INI_ALIGN8 _Alignas(8)
#endif

typedef struct ini_info {
    INI_ALIGN8 unsigned char slots[INI_SLOT_AREA];
    char ini_path[257]; /* the parameter file read into the record */
    char load_table_buf[INI_LONG_BUF];
    char load_htable_buf[INI_LONG_BUF];
    char load_htable_joined[INI_LONG_BUF]; /* comma-joined copy of LOAD_HTABLE */
    char db_file_name_convert_buf[INI_LONG_BUF];
    char rs_cache_tables_buf[INI_LONG_BUF];
    char clt_cache_tables_buf[INI_LONG_BUF];
    ini_str_list rs_cache_tables_list;
    ini_str_list clt_cache_tables_list;
    ini_load_list load_htable_list;
    ini_load_list db_file_name_convert_list;
    int32_t commit_write_wait; /* 1 wait, 0 no wait, -1 not yet computed */
    uint32_t sql_trace_mask;
    uint32_t stack_check_size;
    uint32_t temp_dbs;
    uint32_t qpc_magic;
    /* Words set from the control file and the SYSTEM file when the system information is
     * applied; they have no parameter of their own. */
    uint32_t global_version;
    uint32_t db_version;
    uint32_t pseg_version;
    uint32_t sys_word_a;
    uint32_t sys_word_b;
    uint32_t db_magic;
    uint32_t pmnt_magic;
    uint32_t max_data_len;
    uint32_t page_free_size;
    uint32_t sysinfo_applied;
    INI_ALIGN8 int64_t cur_time; /* filled by the host */
} ini_info;

extern ini_para_desc zvini_alter_array_1[INI_PARA_COUNT];
extern ini_info global_ini_info;
extern ini_info temp_ini_info;
extern ini_info default_ini_info;

/* Set once the system information was loaded: the defaults then keep the security
 * parameters as they are. */
extern int32_t global_sysinfo_load;

typedef struct ini_option_para {
    uint32_t no;
    uint32_t type; /* 2 text, 0 integer */
} ini_option_para;

extern const ini_option_para zvini_option_paras[27];

/* A row of the description table: a parameter's values described in three languages
 * (UTF-8). */
typedef struct ini_desc_info {
    const char* name;
    const char* desc_zhs; /* Simplified Chinese */
    const char* desc_zht; /* Traditional Chinese */
    const char* desc_en;
} ini_desc_info;

#define INI_DESC_COUNT 125
extern const ini_desc_info zvini_desc_array[INI_DESC_COUNT];

/* ---- table and type queries (no lock: the table never changes shape) ---- */
int32_t ini_get_para_num(void);
int32_t ini_get_zvini_count(void);
ini_para_desc* ini_get_zvini_alterable_by_index(int32_t no);
ini_para_desc* ini_get_ini_info_by_index(int32_t no);
/* The number whose name equals name without regard to ASCII case; -1 for none, "" or null. */
int32_t ini_get_zvini_array_index(const char* name);
const char* ini_get_para_name(int32_t no);
int32_t ini_para_is_string(int32_t no);
int32_t ini_para_is_double(int32_t no);
int32_t ini_para_is_integer(int32_t no);
void ini_get_integer_min_max_value(int32_t no, int32_t* min, uint32_t* max);
int32_t ini_can_not_modify(int32_t no);
int32_t ini_is_sys_para(int32_t no);
int32_t ini_is_visible(int32_t no);
int32_t ini_is_secini(int32_t no);
const ini_option_para* ini_get_option_paras(void);
int32_t ini_get_option_paras_count(void);
const ini_desc_info* ini_get_desc_array_info(void);
int32_t ini_get_desc_count(void);

/* ---- defaults ---- */
void ini_set_default_value_low(ini_info* rec, int32_t qpc_mode);
void ini_set_default_value(ini_info* rec);
void ini_set_default_value_for_init(void);

/* ---- single values in force ---- */
uint32_t ini_mem_pool_size(void);
uint32_t ini_huge_buffer_size(void);
uint32_t ini_sys_buffer_size(void);
uint32_t ini_sys_buffer_size_upper(void);
uint32_t ini_sys_buffer_keep_size(void);
uint32_t ini_sys_buffer_recycle_size(void);
uint32_t ini_sys_buffer_rollseg_size(void);
uint32_t ini_temp_dbs(void);
const char* ini_temp_path(void);

#ifdef __cplusplus
}

namespace rvi::params {
/* The count of archive destinations of the RAFT kind, which picks REDOS_BUF_SIZE's
 * default; the archive configuration installs its counter (null: none, the count is 0). */
using RaftCountFn = int32_t (*)();
void set_raft_count_source(RaftCountFn fn);

/* Width in bytes of a parameter's slot, and its text capacity (0 for other types and for
 * the long and list texts). */
uint32_t slot_width(int32_t no);
uint32_t text_capacity(int32_t no);
/* True for LOAD_TABLE, LOAD_HTABLE, DB_FILE_NAME_CONVERT, RS_CACHE_TABLES, CLT_CACHE_TABLES. */
bool is_long_text(int32_t no);
/* The write mode a position has in the table as built (the file reader changes the
 * descriptor's copy). */
int32_t table_write_mode(int32_t no);
/* The catalogue's maximum of an integer parameter (the table's may have been adjusted). */
uint32_t table_max(int32_t no);
/* SMALL_TABLE_THRESHOLD as derived from the record's BUFFER and GLOBAL_PAGE_SIZE, in
 * unsigned 32-bit arithmetic: the value that stands for a threshold of 0. */
uint32_t derived_small_table_threshold(const ini_info* rec);
/* The record's own 512-byte array of a long or list text. */
char* long_text_own_buf(ini_info* rec, int32_t no);
/* True for the key texts filled from the system files (EXTERNAL_CRYPTO_NAME,
 * GLOBAL_SVR_KEY, GLOBAL_DB_KEY, DB_BLOCK_ENC_KEY, RLOG_ENC_KEY): secrets that no reader by
 * name answers and no log shows. */
bool is_key_text(int32_t no);
/* Overwrites the key texts of a record with zero bytes in a way the compiler keeps, before
 * the record is released or reused. */
void wipe_key_texts(ini_info* rec);
} // namespace rvi::params
#endif

#endif
