/* The API trace: one record in a text file when a traced public call enters and one when
 * it leaves.
 *
 * The trace is switched on at start-up by RVI_TRACE of zv_svc.conf ("0" off, "1" the file
 * "./rvi_trace.log", any other text the file's path) and costs one test of the byte
 * rvi_trc_dir[0] per call while it is off.  A record is the local time, "[pid][tid]", a tab,
 * the body and a newline; an entry body is "ENTER <call>" and one line per argument, an
 * exit body "EXIT <call> with return code (<r>)" and the lines again with the values the
 * call wrote back.
 *
 * Each record is one open-write-close of the file, so records of different threads never
 * interleave inside a line.  The file is created owner-only (0600) and opened without
 * following a symbolic link; an existing file is written only when it is a regular file the
 * process owns that no other user may read or write: SQL texts land in it.  A record that
 * cannot be written is dropped silently; the traced call is never affected.  That a file at
 * the path is refused is told by every environment allocation (rvi_trace_file_refused).
 *
 * Public calls use rvi::trace::traced (C++ part below): entry record, worker, exit record,
 * result narrowed to 16 bits. */
#ifndef RVI_RVI_RVI_TRACE_H
#define RVI_RVI_RVI_TRACE_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_TRC_PATH_MAX 256
#define RVI_TRC_DEFAULT_FILE "./rvi_trace.log"
#define RVI_TRC_MSG_FILE "rvi_msg_trc.log"

/* The trace path; empty (first byte 0) while tracing is off. */
extern char rvi_trc_dir[RVI_TRC_PATH_MAX + 1];

/* "0" (any case) switches tracing off, "1" selects "./rvi_trace.log", any other text is
 * the path.  An empty text, a null, or a path longer than 256 bytes leaves tracing off. */
void rvi_trace_init(const char* text);
/* 1 while tracing is on and the file at the trace path exists but is refused (not a regular
 * file of the process's own, or one another user may read or write): no record reaches it. */
int32_t rvi_trace_file_refused(void);
/* The same, with the record's text in why (cap bytes): "Trace file <path> refused: it <reason>;
 * no trace record is written", the reason being the owner or mode that refused it, or what else
 * stands there (a link, a directory). */
int32_t rvi_trace_file_refusal(char* why, size_t cap);
/* Writes one record whose body is fmt formatted with the arguments. */
void rvi_trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void rvi_trace_v(const char* fmt, va_list ap);

/* Code-to-name tables; codes are compared as 16-bit values. */
const char* rvi_trc_get_hndl_type(int16_t code);
const char* rvi_trc_get_cmd(int16_t code);
const char* rvi_trc_get_param_type(int16_t code);
const char* rvi_trc_get_bulk_op(int16_t code);
const char* rvi_trc_get_fetch_type(int16_t code);
const char* rvi_trc_get_setpos_op(int16_t code);
const char* rvi_trc_get_setpos_locktype(int16_t code);
const char* rvi_trc_get_env_attr(int16_t code);
const char* rvi_trc_get_con_attr(int16_t code);
const char* rvi_trc_get_stmt_attr(int16_t code);
const char* rvi_trc_get_diag_id(int16_t code);
const char* rvi_trc_get_desc_field_id(int16_t code);
const char* rvi_trc_get_c_type(int16_t code);
const char* rvi_trc_get_d_type(int16_t code);
const char* rvi_trc_get_col_attr_id(int16_t code);

/* Message dumps appended to "rvi_msg_trc.log" in the working directory (owner-only, never
 * through a link).  The library's own calls do not use them: a dump would put login
 * bodies and SQL texts on disk. */
void rvi_trc_smsg(int32_t con_no, const void* bytes, int32_t size);
void rvi_trc_rmsg(long con_no, int32_t result);

#ifdef __cplusplus
}

#include <stddef.h>

namespace rvi::trace {

/* The body of one record, built line by line.  Never throws: a line that does not fit
 * in memory is dropped, and a body that lost a line is not written. */
class Body {
  public:
    Body() = default;
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;
    ~Body();

    void head(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    /* One argument line: 19 blanks, three tabs, the type word, a tab, the value. */
    void arg(const char* word, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    /* "%p(%s)" with "NULL" for a null text. */
    void text(const char* word, const void* p);
    /* "%p(****)" for a given secret, "%p(NULL)" for none: user names and passwords. */
    void secret(const char* word, const void* p);
    void write();

  private:
    void vappend(const char* fmt, va_list ap);
    char* buf_ = nullptr;
    size_t len_ = 0;
    size_t cap_ = 0;
    bool lost_ = false;
};

inline bool on()
{
    return __builtin_expect(rvi_trc_dir[0] != 0, 0);
}

/* The traced-wrapper pattern of every public call.  args(body, exit) appends the argument
 * lines; it runs for the entry record (exit false) and the exit record (exit true), where
 * output arguments show what the worker wrote. */
template <class Worker, class Args> inline int16_t traced(const char* name, Worker&& worker, Args&& args)
{
    if (on()) {
        Body b;
        b.head("ENTER %s\n", name);
        args(b, false);
        b.write();
    }
    auto rt = static_cast<int16_t>(worker());
    if (on()) {
        Body b;
        b.head("EXIT %s with return code (%d)\n", name, rt);
        args(b, true);
        b.write();
    }
    return rt;
}

/* Test seams: the clock (fills seconds and microseconds) and the process and thread ids
 * printed in the record prefix; null restores the system's. */
void set_clock(void (*now)(int64_t* sec, int64_t* usec));
void set_ids(int64_t (*pid)(), int64_t (*tid)());

} // namespace rvi::trace
#endif

#endif
