/* Side files of the event log and its table of event texts.
 *
 * Beside the monthly log file a host's event log keeps a trace file (zv_<instance>_<YYYYMM>.trc),
 * writes dump files of data that failed a check, names and lists its dated log files, can show
 * its header prefixes in Chinese, and holds the texts of its INFO events in Simplified and
 * Traditional Chinese.  The trace file and the binary dump are written only while the log is
 * enabled, which this library never does; the data dumps are written whenever a host has set a
 * log directory.  Every side file is created owner-only and never opened through a symbolic
 * link. */
#ifndef RVI_ERRLOG_ELOG_SIDE_H
#define RVI_ERRLOG_ELOG_SIDE_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ELOG_PATH_BUF 257     /* generated paths: 256 characters and a NUL */
#define ELOG_LST_PATH_MAX 263 /* characters of a listed path */
#define ELOG_INFO_COUNT 122   /* events of the text table, ids 0 to 121 */
#define ELOG_INFO_BUF 1024    /* each conversion buffer of an event */

/* ---- trace file and dumps ---- */
void elog_report_trc(int32_t print, const char* fmt, va_list ap);
/* out_path, when not null, holds ELOG_PATH_BUF bytes; it gets the dump's path when written. */
void elog_report_binary(const void* data, uint32_t len, char* out_path);
/* file_name is a plain name: one holding '/' or ".." is refused, as is a call while no log
 * directory is set. */
void elog_dump_data(const char* file_name, const void* data, uint32_t len);
void elog_report_validate_page_error(uint64_t id1, uint64_t id2, uint32_t id3, uint32_t id4, const void* data,
                                     uint32_t len);
void elog_report_read_extra_validate_error(void* unused, uint32_t a, uint64_t b, uint64_t c, uint32_t d,
                                           uint64_t e, const void* data, uint32_t len);

/* ---- header prefixes ---- */
/* form 1: UTF-8 (hook 10); form 3: BIG5 (hooks 10 and 11); other forms: GB18030.  When a hook
 * is missing or fails, the prefixes stay as they are. */
void elog_set_header_prefix_cn(int32_t traditional, int32_t form);

/* ---- event texts ---- */
typedef struct elog_info {
    int32_t id;
    int32_t n_args;
    const char* cn;  /* Simplified format, GB18030 */
    const char* cnt; /* Traditional format, GB18030 bytes of the traditional characters */
    char buf1[ELOG_INFO_BUF];
    char buf2[ELOG_INFO_BUF];
    char buf3[ELOG_INFO_BUF];
    const char* cn_use;  /* null until elog_info_arr_init */
    const char* cnt_use; /* null until elog_info_arr_init */
} elog_info;

extern elog_info elog_info_arr[ELOG_INFO_COUNT];

/* unicode 1: both texts in UTF-8; otherwise the Simplified text as built in and the Traditional
 * text in BIG5.  Without the conversion hooks the built-in texts are used.  From then on INFO
 * events take their text from the table while the language flag is 1. */
void elog_info_arr_init(int32_t unicode);

/* ---- log file names ---- */
/* out holds ELOG_PATH_BUF bytes.  A part given as -1 is left out.  1, or 0 (out emptied) when
 * the path would pass 256 characters. */
int32_t elog_dll_gen_file_name(char* out, int32_t year, int32_t month, int32_t day, int32_t hour,
                               int32_t minute);
int32_t elog_dll_gen_cur_file_name(char* out, int32_t year, int32_t month);
/* 1 when name is one of the instance's log file names, else 0. */
int32_t elog_file_check_inst_name(const char* name);

typedef struct elog_file_node {
    char path[ELOG_LST_PATH_MAX + 1];
    struct elog_file_node* next;
    struct elog_file_node* prev;
} elog_file_node;

typedef struct elog_file_lst {
    uint32_t count;
    elog_file_node* first;
    elog_file_node* last;
} elog_file_lst;

/* Lists the instance's log files in <log directory>/log.  1 when the directory was read, 0
 * otherwise (the list is then empty). */
int32_t elog_file_lst_build(elog_file_lst* lst);
void elog_file_lst_free(elog_file_lst* lst);

#ifdef __cplusplus
}
#endif

#endif
