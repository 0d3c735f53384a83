/* Event log: the common code's diagnostic journal.
 *
 * One text line per event, appended to <log directory>/log/zv_<instance>_<YYYYMM>.log
 * (or zv_<instance>.log in one-file mode), with an optional in-memory ring of the last
 * 10,000 messages and a watch list of error codes.  The log writes nothing until a host
 * process has set it up (elog_dll_hook_init, elog_dll_var_init); this library never does,
 * so here every report returns at once and no file is created. */
#ifndef RVI_ERRLOG_ELOG_H
#define RVI_ERRLOG_ELOG_H

#include <stdarg.h>
#include <stdint.h>

#include "text/charset.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Levels. */
typedef int32_t elog_level;
#define ELOG_TRACE 0
#define ELOG_DEBUG 1
#define ELOG_INFO 2
#define ELOG_WARNING 3
#define ELOG_ERROR 4
#define ELOG_FATAL 5

#define ELOG_NO_EID (-1)

#define ELOG_MSG_MAX 2048          /* characters of a message kept in a line */
#define ELOG_FMT_BUF 32768         /* formatting buffer of one message */
#define ELOG_LINE_OUT_MIN 3072     /* size of the caller's out-line buffer */
#define ELOG_NAME_MAX 128          /* process, instance and thread names */
#define ELOG_DIR_MAX 257           /* log directory */
#define ELOG_USER_MAX 256          /* OS user name */
#define ELOG_LISTEN_IP_MAX 255     /* listen-address text */
#define ELOG_RING_SIZE 10000       /* records of the history ring */
#define ELOG_ZVERR_MAX 10          /* codes on the watch list */
#define ELOG_ZVERR_FULL (-3878)    /* the watch list is full */
#define ELOG_ZVERR_HALT_CODE (-543)

/* Path kinds of elog_path_valid / elog_get_real_path. */
#define ELOG_PATH_DIR 0 /* last component is exactly "log" */
#define ELOG_PATH_LOG 1 /* zv*.log */
#define ELOG_PATH_TRC 2 /* zv*.trc */

extern const char* const global_elog_level_desc[6];
const char* elog_get_level_desc(elog_level level);

/* Settings, written by the host before other threads start. */
typedef struct elog_var {
    int32_t enabled;
    int32_t gdb_flag;
    int32_t ulock_inited; /* thread-name hook may be called */
    char proc_name[ELOG_NAME_MAX + 1];
    char inst_name[ELOG_NAME_MAX + 1];
    char log_dir[ELOG_DIR_MAX + 1];
    uint32_t pid;
    int32_t one_file; /* 0: one file per month, 1: one file per instance */
    char os_user[ELOG_USER_MAX + 1];
    char listen_ip[ELOG_LISTEN_IP_MAX + 1];
    int32_t language_flag;
} elog_var;

extern elog_var global_elog_var;
extern char elog_process_name_prefix[10];
extern char elog_thread_name_prefix[10];

/* Record handed to the host's halt-notice hook: the halting thread's kernel id and the state
 * word 1; the remaining words belong to the host and stay zero. */
typedef struct elog_halt_notice {
    int64_t thread_id;
    int32_t state;
    int32_t reserved0;
    int64_t reserved[6];
} elog_halt_notice;

/* Host hooks, in the order elog_dll_hook_init takes them; all null until installed. */
typedef struct elog_hook {
    int32_t (*make_dir)(const char* path);
    int32_t (*count_open_files)(void);
    void (*flush_files)(void);
    void (*mutex_create)(void** out_handle);
    void (*mutex_enter)(void* handle);
    void (*mutex_leave)(void* handle);
    void (*mutex_free)(void* handle);
    void (*thread_name)(int64_t tid, char* out_name); /* out_name holds 129 bytes */
    int32_t (*log_path)(char* out_path);              /* out_path holds 257 bytes; 0 on failure */
    charset_cvt_fn local_to_utf8;
    charset_cvt_fn utf8_to_local;
    void (*halt_notice)(elog_halt_notice* rec);
} elog_hook;

extern elog_hook global_elog_hook;

/* History ring. */
typedef struct elog_history_rec {
    int32_t seqno;
    int32_t year, month, day, hour, minute, second, msec;
    uint32_t pid;
    int32_t level;
    char thread_name[ELOG_NAME_MAX + 1];
    char msg[ELOG_MSG_MAX + 1];
    struct elog_history_rec* next;
    struct elog_history_rec* prev;
} elog_history_rec;

typedef struct elog_history {
    elog_history_rec* block; /* ELOG_RING_SIZE records, allocated at once */
    int32_t ready;
    void* mutex; /* the host's mutex handle */
    int32_t used_count;
    elog_history_rec* used_oldest;
    elog_history_rec* used_newest;
    int32_t free_count;
    elog_history_rec* free_first;
    elog_history_rec* free_last;
} elog_history;

extern elog_history global_history_data;
extern int32_t global_seqno;

/* Watch list. */
typedef struct elog_err_watch {
    int32_t codes[ELOG_ZVERR_MAX];
    uint16_t count;
    uint16_t mode; /* 1 warn only, 2 warn and halt */
} elog_err_watch;

extern elog_err_watch g_elog_err;

/* ---- writing: every call does nothing while the log is disabled or fmt is null ---- */
void elog_report_ex(elog_level level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void elog_report_ex2(elog_level level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void elog_report_print(elog_level level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
/* out_line holds at least ELOG_LINE_OUT_MIN bytes; filled only when the line was written. */
void elog_report_out(elog_level level, char* out_line, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
void elog_report_ex3(elog_level level, const char* func_name, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
void elog_warn_report(int32_t eid, int32_t print, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void elog_error_report(int32_t eid, int32_t print, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
void elog_fatal_report(int32_t eid, int32_t print, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
void elog_info_report(int32_t eid, int32_t print, int32_t argc, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
void elog_report_low(elog_level level, int32_t print, const char* fmt, char* out_line, va_list ap,
                     int32_t eid);
void elog_report_with_func_name(elog_level level, int32_t print, const char* func_name, const char* fmt,
                                char* out_line, va_list ap, int32_t eid);
void elog_report_dlerror(const char* lib_path);

/* ---- watch list ---- */
void elog_try_report_zverr(int32_t code, const char* name, int32_t line);
int32_t elog_zverr_set(int32_t code, int32_t mode);
void elog_zverr_clear(void);
/* Copies the watched codes into out (room for ELOG_ZVERR_MAX) and returns their count. */
int32_t elog_zverr_arr_get(int32_t* out);

/* ---- host set-up (never called by this library) ---- */
void elog_dll_hook_init(int32_t (*make_dir)(const char*), int32_t (*count_open_files)(void),
                        void (*flush_files)(void), void (*mutex_create)(void**), void (*mutex_enter)(void*),
                        void (*mutex_leave)(void*), void (*mutex_free)(void*),
                        void (*thread_name)(int64_t, char*), int32_t (*log_path)(char*),
                        charset_cvt_fn local_to_utf8, charset_cvt_fn utf8_to_local,
                        void (*halt_notice)(elog_halt_notice*));
void elog_dll_var_init(int32_t enabled, int32_t gdb_flag, const char* proc_name, const char* inst_name,
                       uint32_t pid, int32_t ring_flag);
void elog_dll_set_inst_name(const char* inst_name);
void elog_dll_set_elog_flag(int32_t one_file);
void elog_dll_set_elog_language_flag(int32_t flag);
void elog_dll_set_gdb_flag(int32_t flag);
void elog_dll_set_ulock_inited(int32_t flag);
const char* elog_dll_get_inst_name(void);
const char* elog_dll_get_log_path(void);
int32_t elog_dll_get_flag(void);
const char* elog_get_os_user_name(void);
void elog_listen_ip_init(const char* ip);
void elog_record_user_ip(const char* user, const char* ip);

void elog_mutex_var_init(void);
void elog_sys_destroy(void);
elog_history* elog_mutex_var_get(void);
void elog_enter(void);
void elog_leave(void);

/* ---- paths and time ---- */
int32_t elog_path_valid(const char* path, int32_t kind);
/* path holds at least 257 bytes; on success it may be replaced by its resolved form. */
int32_t elog_get_real_path(char* path, int32_t kind);
void elog_time_now(int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                   int32_t* second, int32_t* msec);
int64_t elog_thread_self_id(void);
void* zv_sys_memcpy(void* dst, const void* src, uint32_t len);

#ifdef __cplusplus
}

namespace rvi::errlog {
/* Test seam: replaces the clock of elog_time_now (null restores the system clock). */
using ClockFn = void (*)(int32_t out[7]);
void set_clock_for_test(ClockFn fn);
/* Source of the translated INFO event texts: returns the text of event eid when it exists
 * and takes argc arguments, else null.  Installed by the event-text table. */
using EventTextFn = const char* (*)(int32_t eid, int32_t argc);
void set_event_text_source(EventTextFn fn);
/* Called by the halt: this thread's further lines go to the file only, never through the
 * ring and its host mutex. */
void mark_thread_halting();
} // namespace rvi::errlog
#endif

#endif
