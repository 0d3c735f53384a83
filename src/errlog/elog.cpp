/*
 * Formats log messages, keeps recent ones in a ring of records and appends each line to a file
 * that is opened and closed for that line. The variadic writers lead into
 * elog_report_with_func_name, which takes the time and thread name, fills the ring and then writes
 * the file. The host installs its hooks first and sets the variables next, since that step already
 * uses the hooks for the log path and the ring mutex. The same mutex serialises changes to the
 * watch list of error codes, which reporting threads read through atomics without locking.
 */
#include "errlog/elog.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "errlog/halt.h"
#include "util/aq_print.h"
#include "util/c_num.h"
#include "util/env.h"
#include "util/path.h"

namespace {

// While set, this replaces the system clock in elog_time_now.
rvi::errlog::ClockFn g_clock = nullptr;
rvi::errlog::EventTextFn g_event_text = nullptr;

/* Set on a thread that is halting: its last lines skip the ring, whose host mutex may be the
 * very lock whose failure is being reported. */
thread_local bool t_halting = false;

/* Appends src to the text in dst (cap bytes) at *pos, at most max characters. */
void append_text(char* dst, size_t cap, size_t* pos, const char* src, size_t max)
{
    // One byte is reserved for the terminator. With cap 10 and *pos 7 there is room for 2
    // characters, at 7 and 8, and the terminator lands at 9.
    if (*pos + 1 >= cap)
        return;
    size_t room = cap - 1 - *pos;
    // Bounding the scan as well as the copy means src need not be terminated within max
    // characters.
    size_t n = strnlen(src, room < max ? room : max);
    memcpy(dst + *pos, src, n);
    *pos += n;
    dst[*pos] = '\0';
}

const char* last_component(const char* path)
{
    const char* s = strrchr(path, '/');
    return s == nullptr ? path : s + 1;
}

// name must hold ELOG_NAME_MAX + 1 bytes. The host's hook is asked only once ulock_inited is set;
// until then the name is the prefix and the thread id padded to 19 digits, so 42 gets 17 leading
// zeros.
void thread_name_of(int64_t tid, char* name)
{
    elog_var& v = global_elog_var;
    if (global_elog_hook.thread_name != nullptr && v.ulock_inited != 0) {
        // Emptied beforehand so that a hook which writes nothing is recognised below and the name
        // becomes main_thread.
        name[0] = '\0';
        global_elog_hook.thread_name(tid, name);
        name[ELOG_NAME_MAX] = '\0';
        if (name[0] == '\0')
            aq_strcpy_inner(name, ELOG_NAME_MAX + 1, "main_thread");
        return;
    }
    snprintf(name, ELOG_NAME_MAX + 1, "%s%019lld", elog_thread_name_prefix, static_cast<long long>(tid));
}

/* Unlinks the first record of a list given by its head, tail and count. */
elog_history_rec* pop_head(elog_history_rec** head, elog_history_rec** tail, int32_t* count)
{
    elog_history_rec* r = *head;
    if (r == nullptr)
        return nullptr;
    *head = r->next;
    // When the last record leaves, the tail must be cleared too, because ring_put tells an empty
    // list by its null newest pointer. The removed record keeps its old links until the caller
    // resets them.
    if (*head != nullptr)
        (*head)->prev = nullptr;
    else
        *tail = nullptr;
    (*count)--;
    return r;
}

/* A free record, or else the oldest used one. */
elog_history_rec* ring_take(elog_history& h)
{
    // The caller holds the ring lock. Once the free list is used up, taking the oldest record
    // lowers used_count by one and ring_put raises it again, so the count stays at the ring size.
    elog_history_rec* r = pop_head(&h.free_first, &h.free_last, &h.free_count);
    return r != nullptr ? r : pop_head(&h.used_oldest, &h.used_newest, &h.used_count);
}

void ring_put(const int32_t t[7], elog_level level, const char* tname, const char* msg)
{
    elog_history& h = global_history_data;
    // Without a ring, or on a halting thread, the line is left to the file alone. This test comes
    // before elog_enter so that a halting thread does not touch the mutex.
    if (h.ready == 0 || h.block == nullptr || t_halting)
        return;
    elog_enter();
    elog_history_rec* r = ring_take(h);
    if (r != nullptr) {
        // Numbers are given out under the ring lock, so the order of the used list is also the
        // order of the numbers; the first record gets 1.
        r->seqno = __atomic_add_fetch(&global_seqno, 1, __ATOMIC_RELAXED);
        r->year = t[0];
        r->month = t[1];
        r->day = t[2];
        r->hour = t[3];
        r->minute = t[4];
        r->second = t[5];
        r->msec = t[6];
        r->pid = global_elog_var.pid;
        r->level = level;
        aq_strcpy_inner(r->thread_name, sizeof r->thread_name, tname);
        aq_strcpy_inner(r->msg, sizeof r->msg, msg);
        r->next = nullptr;
        // Records join at the newest end, which keeps the list ordered from oldest to newest and
        // lets ring_take reuse the oldest from the other end.
        r->prev = h.used_newest;
        if (h.used_newest != nullptr)
            h.used_newest->next = r;
        else
            h.used_oldest = r;
        h.used_newest = r;
        h.used_count++;
    }
    elog_leave();
}

/* Opens the log file for appending, making <log directory>/log through the host when the
 * first open fails.  Null when the line is to be dropped. */
FILE* open_log_file(const int32_t t[7])
{
    const elog_var& v = global_elog_var;
    char path[PATH_MAX + 1];
    int n;
    // With one_file set the name has no date part. Otherwise it ends in four digits of the year
    // and two of the month, month 3 as 03, so a new file begins with each month.
    if (v.one_file != 0)
        n = snprintf(path, sizeof path, "%s%s%s%s%s_%s.%s", v.log_dir, "/", "log", "/", "zv", v.inst_name,
                     "log");
    else
        n = snprintf(path, sizeof path, "%s%s%s%s%s_%s_%04d%02d.%s", v.log_dir, "/", "log", "/", "zv",
                     v.inst_name, t[0], t[1], "log");
    // snprintf returns the length it wanted to write; a result of the buffer size or more means a
    // cut path, and the line is dropped rather than sent to another file.
    if (n < 0 || static_cast<size_t>(n) >= sizeof path)
        return nullptr;
    // May replace path with its resolved form, so both attempts to open the file below use the
    // result of this call.
    if (elog_get_real_path(path, ELOG_PATH_LOG) == 0)
        return nullptr;
    FILE* f = aq_fopen_inner(path, "a");
    if (f != nullptr || global_elog_hook.make_dir == nullptr)
        return f;
    char dir[PATH_MAX + 1];
    n = snprintf(dir, sizeof dir, "%s%s%s", v.log_dir, "/", "log");
    if (n < 0 || static_cast<size_t>(n) >= sizeof dir)
        return nullptr;
    if (elog_get_real_path(dir, ELOG_PATH_DIR) == 0)
        return nullptr;
    // The hook's outcome is not examined; the second open shows whether the directory is now
    // there.
    global_elog_hook.make_dir(dir);
    return aq_fopen_inner(path, "a");
}

} // namespace

namespace rvi::errlog {
void set_clock_for_test(ClockFn fn) { g_clock = fn; }
void set_event_text_source(EventTextFn fn) { g_event_text = fn; }
// Nothing clears the flag again, so it holds for the rest of the thread's life.
void mark_thread_halting() { t_halting = true; }
} // namespace rvi::errlog

extern "C" {

// Indexed directly by elog_level, so the order of the texts must follow the values from ELOG_TRACE
// to ELOG_FATAL.
const char* const global_elog_level_desc[6] = {"TRACE", "DEBUG", "INFO", "WARNING", "ERROR", "FATAL"};

elog_var global_elog_var = {0, 0, 0, "unknown", "unknown", "..", 0xFFFFFFFFu, 0, "", "", 0};
char elog_process_name_prefix[10] = "P";
char elog_thread_name_prefix[10] = "T";
elog_hook global_elog_hook = {};
elog_history global_history_data = {};
int32_t global_seqno = 0;
elog_err_watch g_elog_err = {};

const char* elog_get_level_desc(elog_level level)
{
    if (level < ELOG_TRACE || level > ELOG_FATAL)
        return "";
    return global_elog_level_desc[level];
}

/* ------------------------------------------------------------------ writing */

void elog_report_with_func_name(elog_level level, int32_t print, const char* func_name, const char* fmt,
                                char* out_line, va_list ap, int32_t eid)
{
    elog_var& v = global_elog_var;
    if (v.enabled == 0 || fmt == nullptr)
        return;

    int32_t t[7];
    // The time is read once, so the ring record and the file line carry the same stamp.
    elog_time_now(&t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6]);
    int64_t tid = elog_thread_self_id();
    char tname[ELOG_NAME_MAX + 1];
    thread_name_of(tid, tname);

    char msg[ELOG_FMT_BUF];
    va_list cp;
    // Formatting works on a copy, which leaves the caller's ap unconsumed.
    va_copy(cp, ap);
    int mlen = utl_c_vsnprintf(msg, sizeof msg, fmt, cp);
    va_end(cp);
    // A formatting failure still yields a line, with its header and an empty message.
    if (mlen < 0) {
        msg[0] = '\0';
        mlen = 0;
    }
    // The console gets the text before it is cut to ELOG_MSG_MAX; puts adds a newline of its own.
    if (print != 0)
        puts(msg);
    msg[ELOG_MSG_MAX] = '\0';
    size_t msg_len = strlen(msg);

    // The ring comes before the file, so the message is kept there even when the log file cannot
    // be opened.
    ring_put(t, level, tname, msg);

    char line[ELOG_LINE_OUT_MIN];
    int n = snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d.%03d [%s] %s %s%010u %s  ", t[0], t[1],
                     t[2], t[3], t[4], t[5], t[6], elog_get_level_desc(level), v.proc_name,
                     elog_process_name_prefix, v.pid, tname);
    // snprintf may return more than it stored. pos is pulled back to the terminator so that the
    // appends below start inside line.
    size_t pos = n < 0 ? 0 : static_cast<size_t>(n);
    if (pos >= sizeof line)
        pos = sizeof line - 1;
    // Event ids are shown from WARNING upwards; the id given to elog_info_report does not appear
    // in the line.
    if (level > ELOG_INFO && eid != ELOG_NO_EID) {
        char e[24];
        snprintf(e, sizeof e, "[EID:%d]", eid);
        append_text(line, sizeof line, &pos, e, sizeof e);
    }
    if (func_name != nullptr) {
        /* The name gives way to the message: room is kept for it, a blank and a newline. */
        size_t keep = msg_len + 2;
        size_t room = sizeof line - 1 - pos;
        // With 100 characters left and a message of 90, keep is 92 and the name gets at most 8: 8
        // + 1 + 90 + 1 fills the 100. If the message needs the whole room, the name is left out.
        if (room > keep) {
            append_text(line, sizeof line, &pos, func_name, room - keep);
            append_text(line, sizeof line, &pos, " ", 1);
        }
    }
    append_text(line, sizeof line, &pos, msg, msg_len);
    // The empty message is tested first, because msg_len - 1 would wrap around at 0.
    if (msg_len == 0 || msg[msg_len - 1] != '\n')
        append_text(line, sizeof line, &pos, "\n", 1);

    FILE* f = open_log_file(t);
    // Returning here leaves out_line unwritten, so a caller that reads it has to give it a value
    // beforehand.
    if (f == nullptr)
        return;
    fputs(line, f);
    fflush(f);
    fclose(f);
    // Copies the terminator as well; out_line needs room for up to ELOG_LINE_OUT_MIN bytes.
    if (out_line != nullptr)
        memcpy(out_line, line, pos + 1);
}

void elog_report_low(elog_level level, int32_t print, const char* fmt, char* out_line, va_list ap, int32_t eid)
{
    elog_report_with_func_name(level, print, nullptr, fmt, out_line, ap, eid);
}

/* Body of the variadic writers: nothing while disabled or without a format. */
#define ELOG_FORWARD(level, print, func_name, out_line, eid)                                        \
    do {                                                                                           \
        if (global_elog_var.enabled == 0 || fmt == nullptr)                                        \
            return;                                                                                \
        va_list ap;                                                                                \
        va_start(ap, fmt);                                                                         \
        elog_report_with_func_name(level, print, func_name, fmt, out_line, ap, eid);               \
        va_end(ap);                                                                                \
    } while (0)

void elog_report_ex(elog_level level, const char* fmt, ...) { ELOG_FORWARD(level, 0, nullptr, nullptr, ELOG_NO_EID); }

void elog_report_ex2(elog_level level, const char* fmt, ...) { ELOG_FORWARD(level, 0, nullptr, nullptr, ELOG_NO_EID); }

void elog_report_print(elog_level level, const char* fmt, ...)
{
    ELOG_FORWARD(level, 1, nullptr, nullptr, ELOG_NO_EID);
}

void elog_report_out(elog_level level, char* out_line, const char* fmt, ...)
{
    ELOG_FORWARD(level, 0, nullptr, out_line, ELOG_NO_EID);
}

void elog_report_ex3(elog_level level, const char* func_name, const char* fmt, ...)
{
    ELOG_FORWARD(level, 0, func_name, nullptr, ELOG_NO_EID);
}

void elog_warn_report(int32_t eid, int32_t print, const char* fmt, ...)
{
    ELOG_FORWARD(ELOG_WARNING, print, nullptr, nullptr, eid);
}

void elog_error_report(int32_t eid, int32_t print, const char* fmt, ...)
{
    ELOG_FORWARD(ELOG_ERROR, print, nullptr, nullptr, eid);
}

void elog_fatal_report(int32_t eid, int32_t print, const char* fmt, ...)
{
    ELOG_FORWARD(ELOG_FATAL, print, nullptr, nullptr, eid);
}

void elog_info_report(int32_t eid, int32_t print, int32_t argc, const char* fmt, ...)
{
    if (global_elog_var.enabled == 0 || fmt == nullptr)
        return;
    // The text found for the event replaces fmt but is filled with the caller's own arguments, so
    // it must take them in the same order and with the same types. A null text keeps fmt.
    if (global_elog_var.language_flag == 1 && g_event_text != nullptr) {
        const char* text = g_event_text(eid, argc);
        if (text != nullptr)
            fmt = text;
    }
    ELOG_FORWARD(ELOG_INFO, print, nullptr, nullptr, eid);
}

void elog_report_dlerror(const char* lib_path)
{
    if (global_elog_var.enabled == 0)
        return;
    const char* text = zv_dlerror();
    elog_report_ex(ELOG_WARNING, "fail to load %s, %s", lib_path != nullptr ? lib_path : "",
                   text != nullptr ? text : "");
    // Released after the report, which still reads the text.
    zv_dlmsg_free(text);
}

/* ------------------------------------------------------------------ watch list */

void elog_try_report_zverr(int32_t code, const char* name, int32_t line)
{
    elog_err_watch& w = g_elog_err;
    // The acquire load pairs with the release store of count in elog_zverr_set, so the codes below
    // count are visible without taking the lock.
    uint16_t count = __atomic_load_n(&w.count, __ATOMIC_ACQUIRE);
    if (count > ELOG_ZVERR_MAX)
        count = ELOG_ZVERR_MAX;
    for (uint16_t i = 0; i < count; i++) {
        if (__atomic_load_n(&w.codes[i], __ATOMIC_RELAXED) != code)
            continue;
        uint16_t mode = __atomic_load_n(&w.mode, __ATOMIC_RELAXED);
        elog_report_ex(ELOG_WARNING, "zverr, code[%d] file_name[%s : line %d], elog_mode[%d]", code,
                       name != nullptr ? name : "", line, mode);
        // Mode 1 logs and carries on; with the other mode a watched code halts the process after
        // its line is written.
        if (mode == 1)
            return;
        zv_sys_halt("halt in elog_try_report_zverr", ELOG_ZVERR_HALT_CODE);
    }
}

int32_t elog_zverr_set(int32_t code, int32_t mode)
{
    elog_err_watch& w = g_elog_err;
    int32_t rc = 0;
    elog_enter();
    uint16_t count = w.count;
    int32_t at = -1;
    for (uint16_t i = 0; i < count; i++)
        if (w.codes[i] == code) {
            at = i;
            break;
        }
    // Modes 1 and 2 add the code, another value removes it. The mode belongs to the whole list, so
    // adding one code also sets how the others are treated.
    if (mode == 1 || mode == 2) {
        if (count >= ELOG_ZVERR_MAX) {
            rc = ELOG_ZVERR_FULL;
        } else {
            __atomic_store_n(&w.mode, static_cast<uint16_t>(mode), __ATOMIC_RELAXED);
            if (at < 0) {
                // The code is stored before count is raised; in the other order a reader could see
                // a slot that is not filled yet. A code already listed is not added twice.
                __atomic_store_n(&w.codes[count], code, __ATOMIC_RELAXED);
                __atomic_store_n(&w.count, static_cast<uint16_t>(count + 1), __ATOMIC_RELEASE);
            }
        }
    } else if (at >= 0) {
        // The last code fills the gap, so order is not kept: removing 5 from 5, 7, 9 leaves 9, 7
        // with count 2.
        __atomic_store_n(&w.codes[at], w.codes[count - 1], __ATOMIC_RELAXED);
        __atomic_store_n(&w.count, static_cast<uint16_t>(count - 1), __ATOMIC_RELEASE);
    }
    elog_leave();
    return rc;
}

void elog_zverr_clear(void)
{
    elog_enter();
    // Resetting count is enough, since readers stop there; the old codes and the mode stay in
    // place.
    __atomic_store_n(&g_elog_err.count, static_cast<uint16_t>(0), __ATOMIC_RELEASE);
    elog_leave();
}

int32_t elog_zverr_arr_get(int32_t* out)
{
    uint16_t count = __atomic_load_n(&g_elog_err.count, __ATOMIC_ACQUIRE);
    if (count > ELOG_ZVERR_MAX)
        count = ELOG_ZVERR_MAX;
    // A null out asks for the count alone. Otherwise it should have room for ELOG_ZVERR_MAX
    // entries, as the list may grow between two calls.
    if (out != nullptr)
        for (uint16_t i = 0; i < count; i++)
            out[i] = __atomic_load_n(&g_elog_err.codes[i], __ATOMIC_RELAXED);
    return count;
}

/* ------------------------------------------------------------------ host set-up */

void elog_dll_hook_init(int32_t (*make_dir)(const char*), int32_t (*count_open_files)(void),
                        void (*flush_files)(void), void (*mutex_create)(void**), void (*mutex_enter)(void*),
                        void (*mutex_leave)(void*), void (*mutex_free)(void*),
                        void (*thread_name)(int64_t, char*), int32_t (*log_path)(char*),
                        charset_cvt_fn local_to_utf8, charset_cvt_fn utf8_to_local,
                        void (*halt_notice)(elog_halt_notice*))
{
    // The values are matched to the fields by position, so this order must follow the declaration
    // of elog_hook. The whole table is replaced, including hooks passed as null.
    global_elog_hook = elog_hook{make_dir,     count_open_files, flush_files, mutex_create,
                                 mutex_enter,  mutex_leave,      mutex_free,  thread_name,
                                 log_path,     local_to_utf8,    utf8_to_local, halt_notice};
}

void elog_dll_var_init(int32_t enabled, int32_t gdb_flag, const char* proc_name, const char* inst_name,
                       uint32_t pid, int32_t ring_flag)
{
    elog_var& v = global_elog_var;
    v.gdb_flag = gdb_flag;
    aq_strcpy_inner(v.proc_name, sizeof v.proc_name, proc_name);
    aq_strcpy_inner(v.inst_name, sizeof v.inst_name, inst_name);
    v.pid = pid;
    // Thread names are built from the thread id until the host calls elog_dll_set_ulock_inited.
    v.ulock_inited = 0;
    v.one_file = 0;
    utl_get_ip(nullptr, v.listen_ip);
    if (global_elog_hook.log_path != nullptr) {
        char path[PATH_MAX + 1];
        path[0] = '\0';
        // A nonzero result means the hook supplied a path. If it gives none, or the directory
        // derived from it is longer than ELOG_DIR_MAX, log_dir keeps its present value.
        if (global_elog_hook.log_path(path) != 0) {
            path[PATH_MAX] = '\0';
            char* dir = utl_get_parent_dir(path, 2);
            if (dir != nullptr && strlen(dir) <= ELOG_DIR_MAX)
                aq_strcpy_inner(v.log_dir, sizeof v.log_dir, dir);
            utl_free_parent_dir(dir);
        }
    }
    char user[ELOG_NAME_MAX + 1];
    utl_get_os_login_name(user);
    aq_strcpy_inner(v.os_user, sizeof v.os_user, user);
    if (ring_flag == 1)
        elog_mutex_var_init();
    // Set last, so that on the first call no line is written before the names, directory and ring
    // are in place.
    v.enabled = enabled;
}

void elog_dll_set_inst_name(const char* inst_name)
{
    aq_strcpy_inner(global_elog_var.inst_name, sizeof global_elog_var.inst_name, inst_name);
}

void elog_dll_set_elog_flag(int32_t one_file) { global_elog_var.one_file = one_file; }
void elog_dll_set_elog_language_flag(int32_t flag) { global_elog_var.language_flag = flag; }
void elog_dll_set_gdb_flag(int32_t flag) { global_elog_var.gdb_flag = flag; }
void elog_dll_set_ulock_inited(int32_t flag) { global_elog_var.ulock_inited = flag; }
const char* elog_dll_get_inst_name(void) { return global_elog_var.inst_name; }
const char* elog_dll_get_log_path(void) { return global_elog_var.log_dir; }
int32_t elog_dll_get_flag(void) { return global_elog_var.one_file; }
const char* elog_get_os_user_name(void) { return global_elog_var.os_user; }

void elog_listen_ip_init(const char* ip)
{
    if (ip == nullptr)
        return;
    char* dst = global_elog_var.listen_ip;
    size_t have = strlen(dst);
    size_t add = strlen(ip);
    // An address is added whole or not at all. With 9 characters present and 8 to add, the text
    // becomes 18 long, counting the blank.
    if (have + 1 + add > ELOG_LISTEN_IP_MAX)
        return;
    dst[have] = ' ';
    memcpy(dst + have + 1, ip, add + 1);
}

void elog_record_user_ip(const char* user, const char* ip) {}

void elog_mutex_var_init(void)
{
    elog_history& h = global_history_data;
    // A second call leaves an existing ring and its records alone.
    if (h.ready != 0)
        return;
    void* mutex = nullptr;
    if (global_elog_hook.mutex_create != nullptr)
        global_elog_hook.mutex_create(&mutex);
    auto* block = static_cast<elog_history_rec*>(malloc(sizeof(elog_history_rec) * ELOG_RING_SIZE));
    // Without the block the new mutex is given back and ready stays 0, so reports go on without a
    // ring.
    if (block == nullptr) {
        if (mutex != nullptr && global_elog_hook.mutex_free != nullptr)
            global_elog_hook.mutex_free(mutex);
        return;
    }
    for (int32_t i = 0; i < ELOG_RING_SIZE; i++) {
        block[i].seqno = 0;
        block[i].thread_name[0] = '\0';
        block[i].msg[0] = '\0';
        // The records start out as one free list in array order, linked both ways, with null at
        // either end.
        block[i].prev = i > 0 ? &block[i - 1] : nullptr;
        block[i].next = i + 1 < ELOG_RING_SIZE ? &block[i + 1] : nullptr;
    }
    h.mutex = mutex;
    h.block = block;
    h.used_count = 0;
    h.used_oldest = h.used_newest = nullptr;
    h.free_count = ELOG_RING_SIZE;
    h.free_first = &block[0];
    h.free_last = &block[ELOG_RING_SIZE - 1];
    // Raised after the lists are complete, because ring_put takes it as the sign that they can be
    // used.
    h.ready = 1;
}

void elog_sys_destroy(void)
{
    elog_history& h = global_history_data;
    if (h.block == nullptr)
        return;
    // Lowered before the mutex and block go away, so reports that start later skip the ring and
    // still reach the file.
    h.ready = 0;
    if (h.mutex != nullptr && global_elog_hook.mutex_free != nullptr)
        global_elog_hook.mutex_free(h.mutex);
    // With a null mutex elog_enter and elog_leave do nothing, which keeps the watch-list calls
    // usable after this.
    h.mutex = nullptr;
    global_elog_hook.thread_name = nullptr;
    free(h.block);
    h.block = nullptr;
    h.used_count = h.free_count = 0;
    h.used_oldest = h.used_newest = h.free_first = h.free_last = nullptr;
}

elog_history* elog_mutex_var_get(void) { return &global_history_data; }

void elog_enter(void)
{
    void* m = global_history_data.mutex;
    // Does nothing until elog_mutex_var_init has stored a mutex, so callers need not check for
    // one.
    if (m != nullptr && global_elog_hook.mutex_enter != nullptr)
        global_elog_hook.mutex_enter(m);
}

void elog_leave(void)
{
    void* m = global_history_data.mutex;
    if (m != nullptr && global_elog_hook.mutex_leave != nullptr)
        global_elog_hook.mutex_leave(m);
}

/* ------------------------------------------------------------------ paths and time */

int32_t elog_path_valid(const char* path, int32_t kind)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    const char* name = last_component(path);
    if (kind == ELOG_PATH_DIR)
        return strcmp(name, "log") == 0 ? 1 : 0;
    const char* ext;
    if (kind == ELOG_PATH_LOG)
        ext = ".log";
    else if (kind == ELOG_PATH_TRC)
        ext = ".trc";
    else
        return 0;
    if (strncmp(name, "zv", 2) != 0)
        return 0;
    // The first dot decides and four characters are compared: zv_a.log and zv_a.log.1 pass,
    // zv_a.b.log does not.
    const char* dot = strchr(name, '.');
    if (dot == nullptr)
        return 0;
    return strncmp(dot, ext, 4) == 0 ? 1 : 0;
}

int32_t elog_get_real_path(char* path, int32_t kind)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    /* For a path whose last parts do not exist yet, realpath leaves in the buffer the path
     * resolved up to the first missing component. */
    char work[PATH_MAX + 1];
    // Starts out empty, so if nothing is resolved both name tests fail and the result is 0.
    memset(work, 0, sizeof work);
    aq_realpath_inner(path, work);
    work[PATH_MAX] = '\0';
    if (strlen(work) > 256)
        return 0;
    if (elog_path_valid(work, kind)) {
        memcpy(path, work, strlen(work) + 1);
        return 1;
    }
    // When the log directory itself is missing, the resolved text ends at log. The path as given
    // is then judged by its name and left unchanged, which lets open_log_file go on to create the
    // directory.
    if ((kind == ELOG_PATH_LOG || kind == ELOG_PATH_TRC) && elog_path_valid(work, ELOG_PATH_DIR))
        return elog_path_valid(path, kind);
    return 0;
}

void elog_time_now(int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                   int32_t* second, int32_t* msec)
{
    int32_t t[7];
    if (g_clock != nullptr) {
        g_clock(t);
    } else {
        struct timeval tv;
        gettimeofday(&tv, nullptr);
        time_t secs = tv.tv_sec;
        struct tm tm;
        // Zeroed in case localtime_r fails and leaves the fields unset.
        memset(&tm, 0, sizeof tm);
        localtime_r(&secs, &tm);
        // struct tm counts years from 1900 and months from 0, while callers get the full year and
        // months 1 to 12.
        t[0] = tm.tm_year + 1900;
        t[1] = tm.tm_mon + 1;
        t[2] = tm.tm_mday;
        t[3] = tm.tm_hour;
        t[4] = tm.tm_min;
        t[5] = tm.tm_sec;
        // Whole milliseconds, rounded down: 123456 microseconds give 123.
        t[6] = static_cast<int32_t>(tv.tv_usec / 1000);
    }
    *year = t[0];
    *month = t[1];
    *day = t[2];
    *hour = t[3];
    *minute = t[4];
    *second = t[5];
    *msec = t[6];
}

int64_t elog_thread_self_id(void) { return static_cast<int64_t>(syscall(SYS_gettid)); }

void* zv_sys_memcpy(void* dst, const void* src, uint32_t len)
{
    // Null pointers are allowed with length 0, which memcpy itself does not permit.
    if (len != 0)
        memcpy(dst, src, len);
    return dst;
}

} // extern "C"
