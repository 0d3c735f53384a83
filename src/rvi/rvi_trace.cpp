// The API trace: switch, record writer, name tables and the message dumps.

#include "rvi/rvi_trace.h"

#include "rvi/rvi_cmd.h"
#include "util/ascii.h"

#include "os/process.h"
#include "os/thread.h"
#include "util/aq_print.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

extern "C" {
// Turns trace calls into lines appended to a text file. rvi_trace_init puts the file's path in
// rvi_trc_dir, whose first byte doubles as the on/off switch. Text reaches write_record either
// formatted in one go by rvi_trace_v or gathered piece by piece in a Body; write_record adds the
// time and id prefix, then opens, writes and closes the file. The name lookups turn codes into
// words for such lines, and the message dumps go to a file of their own whatever the switch says.
char rvi_trc_dir[RVI_TRC_PATH_MAX + 1];
}

namespace {

constexpr const char kUnknown[] = "UNKNOWN";
constexpr const char kUknown[] = "UKNOWN"; // the spelling the trace has always printed
constexpr const char kNotImp[] = "NOT IMP";
// With a four-digit year the time takes 23 characters, two 64-bit ids at most 20 each, and the
// brackets and tab 5: 68 and a terminator, so 96 is enough.
constexpr size_t kPrefixLen = 96;

void system_clock(int64_t* sec, int64_t* usec)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    *sec = tv.tv_sec;
    *usec = tv.tv_usec;
}
int64_t system_pid()
{
    return os_prcs_get_cur_id();
}
int64_t system_tid()
{
    return os_thread_self_id();
}

// Atomic, so that set_clock and set_ids can swap the sources while other threads format prefixes.
// They are never null, since the setters put the system function in place of a null; format_prefix
// therefore calls them unchecked.
std::atomic<void (*)(int64_t*, int64_t*)> g_clock{system_clock};
std::atomic<int64_t (*)()> g_pid{system_pid};
std::atomic<int64_t (*)()> g_tid{system_tid};

// Trace files are opened for appending: created owner-only, never through a symbolic link,
// never blocking on a FIFO, and only a regular file is kept.
int open_append(const char* path) { return rvi::util::open_private_file(path, O_APPEND); }

void write_all(int fd, const char* p, size_t n) { rvi::util::write_all(fd, p, n); }

size_t format_prefix(char* out, size_t cap)
{
    int64_t sec = 0, usec = 0;
    g_clock.load()(&sec, &usec);
    time_t t = static_cast<time_t>(sec);
    struct tm tm;
    // A time that has no calendar form leaves tm unset; zeroed, it prints as 1900-01-00 00:00:00
    // and the record is still written.
    if (localtime_r(&t, &tm) == nullptr)
        memset(&tm, 0, sizeof tm);
    int n =
        snprintf(out, cap, "%04d-%02d-%02d %02d:%02d:%02d.%03d[%lld][%lld]\t", tm.tm_year + 1900,
                 tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(usec / 1000),
                 static_cast<long long>(g_pid.load()()), static_cast<long long>(g_tid.load()()));
    // snprintf returns the length it wanted, not what it stored, so a cut prefix counts as cap - 1
    // and write_record never copies past the array.
    return n < 0 ? 0 : (static_cast<size_t>(n) < cap ? static_cast<size_t>(n) : cap - 1);
}

// One record: prefix, body, newline, written with a single write where the system allows.
void write_record(const char* body, size_t body_len)
{
    // Body::write does not test the switch itself, so this test is what drops a finished body when
    // tracing is off.
    if (rvi_trc_dir[0] == '\0')
        return;
    char prefix[kPrefixLen];
    size_t plen = format_prefix(prefix, sizeof prefix);
    // The extra byte is the newline; no terminator is stored. A 40-byte prefix and a 10-byte body
    // give 51, with the newline at index 50.
    size_t total = plen + body_len + 1;
    char* rec = static_cast<char*>(malloc(total));
    if (rec == nullptr)
        return;
    memcpy(rec, prefix, plen);
    memcpy(rec + plen, body, body_len);
    rec[total - 1] = '\n';
    int fd = open_append(rvi_trc_dir);
    if (fd >= 0) {
        write_all(fd, rec, total);
        close(fd);
    }
    free(rec);
}

struct Name {
    int16_t code;
    const char* name;
};

// Linear search, first match wins; other is returned for a code not in the table. N comes from the
// array, so a table can grow without a count to update.
template <size_t N> const char* lookup(const Name (&table)[N], int16_t code, const char* other)
{
    for (const Name& n : table)
        if (n.code == code)
            return n.name;
    return other;
}

constexpr Name kHandleKinds[] = {
    {1, "RVSQL_HANDLE_ENV"},  {2, "RVSQL_HANDLE_DBC"},         {3, "RVSQL_HANDLE_STMT"},
    {4, "RVSQL_HANDLE_DESC"}, {5, "RVSQL_HANDLE_LOB_LOCATOR"},
};

// The codes skip 3, so they cannot serve as array indexes; 3 gives "UNKNOWN".
constexpr Name kParamTypes[] = {
    {1, "RVSQL_PARAM_INPUT"},
    {2, "RVSQL_PARAM_INPUT_OUTPUT"},
    {4, "RVSQL_PARAM_OUTPUT"},
};

constexpr Name kBulkOps[] = {
    {4, "RVSQL_ADD"},
    {5, "RVSQL_UPDATE_BY_BOOKMARK"},
    {6, "RVSQL_DELETE_BY_BOOKMARK"},
    {7, "RVSQL_FETCH_BY_BOOKMARK"},
};

constexpr Name kFetchTypes[] = {
    {1, "RVSQL_FETCH_NEXT"},        {2, "RVSQL_FETCH_FIRST"},    {3, "RVSQL_FETCH_LAST"},
    {4, "RVSQL_FETCH_PRIOR"},       {5, "RVSQL_FETCH_ABSOLUTE"}, {6, "RVSQL_FETCH_RELATIVE"},
    {7, "RVSQL_FETCH_BY_BOOKMARK"},
};

constexpr Name kSetposOps[] = {
    {0, "RVSQL_POSITION"}, {1, "RVSQL_REFRESH"}, {2, "RVSQL_UPDATE"}, {3, "RVSQL_DELETE"}, {4, "RVSQL_ADD"},
};

constexpr Name kLockTypes[] = {
    {0, "RVSQL_LOCK_NO_CHANGE"},
    {1, "RVSQL_LOCK_EXCLUSIVE"},
    {2, "RVSQL_LOCK_UNLOCK"},
};

} // namespace

namespace rvi::trace {

Body::~Body()
{
    free(buf_);
}

// Measures the text, grows the buffer if needed, then prints at the end of what is there. Once
// lost_ is set, later appends do nothing and write() drops the body.
void Body::vappend(const char* fmt, va_list ap)
{
    if (lost_)
        return;
    va_list copy;
    // A va_list can be walked only once, so the measuring pass uses a copy and ap stays fresh for
    // the real print.
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) {
        lost_ = true;
        return;
    }
    // The 1 is for vsnprintf's terminator. With len_ 250 and n 10, need is 261 and a capacity of
    // 256 doubles to 512.
    size_t need = len_ + static_cast<size_t>(n) + 1;
    if (need > cap_) {
        size_t cap = cap_ == 0 ? 256 : cap_;
        while (cap < need)
            cap *= 2;
        // Kept apart from buf_: when realloc fails the old block is still allocated, and the
        // destructor must free it.
        char* grown = static_cast<char*>(realloc(buf_, cap));
        if (grown == nullptr) {
            lost_ = true;
            return;
        }
        buf_ = grown;
        cap_ = cap;
    }
    vsnprintf(buf_ + len_, cap_ - len_, fmt, ap);
    // The terminator is not counted, so the next append overwrites it.
    len_ += static_cast<size_t>(n);
}

void Body::head(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vappend(fmt, ap);
    va_end(ap);
}

void Body::arg(const char* word, const char* fmt, ...)
{
    head("%19s\t\t\t%s\t", "", word);
    va_list ap;
    va_start(ap, fmt);
    vappend(fmt, ap);
    va_end(ap);
    head("\n");
}

void Body::text(const char* word, const void* p)
{
    arg(word, "%p(%s)", p, p == nullptr ? "NULL" : static_cast<const char*>(p));
}

void Body::secret(const char* word, const void* p)
{
    // The text behind p is never read; only its address and whether it is null reach the trace.
    arg(word, "%p(%s)", p, p == nullptr ? "NULL" : "****");
}

void Body::write()
{
    // buf_ is null when nothing was appended. The body is not emptied here, so a second call would
    // write the record again.
    if (!lost_ && buf_ != nullptr)
        write_record(buf_, len_);
}

void set_clock(void (*now)(int64_t*, int64_t*))
{
    g_clock.store(now != nullptr ? now : system_clock);
}

void set_ids(int64_t (*pid)(), int64_t (*tid)())
{
    g_pid.store(pid != nullptr ? pid : system_pid);
    g_tid.store(tid != nullptr ? tid : system_tid);
}

} // namespace rvi::trace

extern "C" {

void rvi_trace_init(const char* text)
{
    if (text == nullptr || text[0] == '\0' || utl_ascii_casecmp(text, "0") == 0) {
        rvi_trc_dir[0] = '\0';
        return;
    }
    const char* path = strcmp(text, "1") == 0 ? RVI_TRC_DEFAULT_FILE : text;
    // The bound lets a 256-byte path through whole and reports a longer one as 257. The copy below
    // then takes at most 257 bytes with the terminator, exactly the array's size.
    size_t n = strnlen(path, RVI_TRC_PATH_MAX + 1);
    // A longer path cannot be held whole; a cut one would name some other file.
    if (n > RVI_TRC_PATH_MAX) {
        rvi_trc_dir[0] = '\0';
        return;
    }
    memcpy(rvi_trc_dir, path, n + 1);
}

int32_t rvi_trace_file_refused(void)
{
    return rvi_trace_file_refusal(nullptr, 0);
}

int32_t rvi_trace_file_refusal(char* why, size_t cap)
{
    // Cleared first, so that the caller finds an empty text whenever the answer is 0.
    if (why != nullptr && cap > 0)
        why[0] = '\0';
    struct stat st;
    char reason[128];
    // lstat looks at a link itself, not its target. A path that cannot be examined, such as a file
    // not created yet, counts as not refused.
    if (rvi_trc_dir[0] == '\0' || lstat(rvi_trc_dir, &st) != 0 ||
        !rvi::util::private_file_fault(st, reason, sizeof reason))
        return 0;
    if (why != nullptr && cap > 0)
        snprintf(why, cap, "Trace file %s refused: it %s; no trace record is written", rvi_trc_dir, reason);
    return 1;
}

void rvi_trace_v(const char* fmt, va_list ap)
{
    if (rvi_trc_dir[0] == '\0' || fmt == nullptr)
        return;
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0)
        return;
    char* body = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
    if (body == nullptr)
        return;
    vsnprintf(body, static_cast<size_t>(n) + 1, fmt, ap);
    write_record(body, static_cast<size_t>(n));
    free(body);
}

void rvi_trace(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    rvi_trace_v(fmt, ap);
    va_end(ap);
}

const char* rvi_trc_get_hndl_type(int16_t code)
{
    return lookup(kHandleKinds, code, kUnknown);
}
const char* rvi_trc_get_cmd(int16_t code)
{
    // The cast keeps the 16 bits but drops the sign: -1 is looked up as 65535.
    const char* name = rvi_cmd_trace_name(static_cast<uint16_t>(code));
    return name != nullptr ? name : kUnknown;
}
const char* rvi_trc_get_param_type(int16_t code)
{
    return lookup(kParamTypes, code, kUnknown);
}
const char* rvi_trc_get_bulk_op(int16_t code)
{
    return lookup(kBulkOps, code, kUknown);
}
const char* rvi_trc_get_fetch_type(int16_t code)
{
    return lookup(kFetchTypes, code, kUknown);
}
const char* rvi_trc_get_setpos_op(int16_t code)
{
    return lookup(kSetposOps, code, kUknown);
}
const char* rvi_trc_get_setpos_locktype(int16_t code)
{
    return lookup(kLockTypes, code, kUknown);
}
const char* rvi_trc_get_env_attr(int16_t)
{
    return kNotImp;
}
const char* rvi_trc_get_con_attr(int16_t)
{
    return kNotImp;
}
const char* rvi_trc_get_stmt_attr(int16_t)
{
    return kNotImp;
}
const char* rvi_trc_get_diag_id(int16_t)
{
    return kNotImp;
}
const char* rvi_trc_get_desc_field_id(int16_t)
{
    return kNotImp;
}
const char* rvi_trc_get_c_type(int16_t)
{
    return kNotImp;
}
const char* rvi_trc_get_d_type(int16_t)
{
    return kNotImp;
}
const char* rvi_trc_get_col_attr_id(int16_t)
{
    return kNotImp;
}

void rvi_trc_smsg(int32_t con_no, const void* bytes, int32_t size)
{
    int fd = open_append(RVI_TRC_MSG_FILE);
    if (fd < 0)
        return;
    // Without usable bytes the dump still gets its heading, saying 0 bytes, and its line end.
    if (bytes == nullptr || size < 0)
        size = 0;
    char head[64];
    int n = snprintf(head, sizeof head, "Connection %d sending %d bytes: ", con_no, size);
    if (n > 0)
        write_all(fd, head, static_cast<size_t>(n) < sizeof head ? static_cast<size_t>(n) : sizeof head - 1);
    write_all(fd, static_cast<const char*>(bytes), static_cast<size_t>(size));
    write_all(fd, "\r\n", 2);
    close(fd);
}

void rvi_trc_rmsg(long con_no, int32_t result)
{
    int fd = open_append(RVI_TRC_MSG_FILE);
    if (fd < 0)
        return;
    char line[64];
    // Zero counts as success. The newline is part of either word, so none is added after it.
    int n = snprintf(line, sizeof line, "Connection %ld recving : %s", con_no,
                     result >= 0 ? "Succeeded.\n" : "Failed.\n");
    if (n > 0)
        write_all(fd, line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
    close(fd);
}

} // extern "C"
