/*
 * Writes the log's side outputs (a monthly .trc text file, raw binary files and page dumps),
 * prepares the header prefixes and event texts in the wanted encoding, and builds, recognises and
 * lists log file names. Settings come from global_elog_var and the directory and conversion calls
 * from global_elog_hook, so the host's set-up has to run first. Writers format a name, give up if
 * it does not fit, then open, write and close the file within one call. Event texts become
 * available only after elog_info_arr_init, which fills the table and registers the lookup with the
 * main log.
 */
#include "errlog/elog_side.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "errlog/elog.h"
#include "text/charset.h"
#include "util/aq_print.h"
#include "util/ascii.h"
#include "util/c_num.h"

namespace {

/* snprintf that reports whether the whole text fit. */
bool format_fits(char* dst, size_t cap, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
bool format_fits(char* dst, size_t cap, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = utl_c_vsnprintf(dst, cap, fmt, ap);
    va_end(ap);
    // The count leaves out the terminator, so with cap 10 a text of 9 characters fits and one of
    // 10 does not.
    return n >= 0 && static_cast<size_t>(n) < cap;
}

/* The path must pass the log's path check, but the file opened is the given path itself (never
 * its resolved form), so that a link in the last place is refused rather than followed. */
int open_checked(const char* path, int32_t kind)
{
    // The check may overwrite its argument with the resolved form, so it works on a copy. The
    // caller's path must fit in ELOG_PATH_BUF, which trc_open ensures by formatting into a buffer
    // of that size.
    char resolved[ELOG_PATH_BUF];
    memcpy(resolved, path, strlen(path) + 1);
    if (elog_get_real_path(resolved, kind) == 0)
        return -1;
    return rvi::util::open_private_file(path, O_APPEND);
}

// Returns a descriptor the caller must close, or -1. The month's file comes first, such as
// zv_X_202405.trc for instance X in May 2024; if that cannot be opened, zv_X_00.trc is the
// fallback.
int trc_open(const int32_t t[7])
{
    const elog_var& v = global_elog_var;
    char path[ELOG_PATH_BUF];
    if (format_fits(path, sizeof path, "%s%s%s%s%s_%s_%04d%02d.%s", v.log_dir, "/", "log", "/", "zv",
                    v.inst_name, t[0], t[1], "trc")) {
        int fd = open_checked(path, ELOG_PATH_TRC);
        if (fd >= 0)
            return fd;
    }
    char dir[ELOG_PATH_BUF];
    // The hook's result is not looked at, because the open below shows whether the directory is
    // usable. The month's name is not tried again after this.
    if (global_elog_hook.make_dir != nullptr &&
        format_fits(dir, sizeof dir, "%s%s%s", v.log_dir, "/", "log") &&
        elog_get_real_path(dir, ELOG_PATH_DIR) != 0)
        global_elog_hook.make_dir(dir);
    if (!format_fits(path, sizeof path, "%s%s%s%s%s_%s_00.%s", v.log_dir, "/", "log", "/", "zv", v.inst_name,
                     "trc"))
        return -1;
    return open_checked(path, ELOG_PATH_TRC);
}

/* A dump file name holds no directory part. */
bool plain_file_name(const char* name)
{
    // The two dots are searched for anywhere, so a name like a..b is refused too.
    return name != nullptr && name[0] != '\0' && strchr(name, '/') == nullptr &&
           strstr(name, "..") == nullptr;
}

/* Converts text through a host hook into dst (cap bytes, terminated); false when the hook is
 * missing, fails or the result does not fit. */
bool convert_hook(charset_cvt_fn fn, const char* text, int32_t code_page, char* dst, size_t cap)
{
    // A zero cap has to stop here, since cap - 1 below would wrap to a huge size.
    if (fn == nullptr || cap == 0)
        return false;
    uint32_t written = 0;
    int32_t rc = fn(text, static_cast<uint32_t>(strlen(text)), code_page, dst, static_cast<uint32_t>(cap - 1),
                    nullptr, nullptr, &written);
    // The reported length is checked before it serves as an index; at most cap - 1 leaves room for
    // the terminator. On failure dst may hold partial output and must not be used.
    if (rc != 0 || written >= cap)
        return false;
    dst[written] = '\0';
    return true;
}

/* GB18030 words for "process" and "thread", Simplified and Traditional characters. */
constexpr char kProcCn[] = "\xBD\xF8\xB3\xCC";
constexpr char kThrdCn[] = "\xCF\xDF\xB3\xCC";
constexpr char kProcTw[] = "\xDF\x4D\xB3\xCC";
constexpr char kThrdTw[] = "\xBE\x80\xB3\xCC";

/* One prefix in the requested form; false leaves it unchanged. */
bool prefix_in_form(const char* gb, int32_t form, char out[10])
{
    // Form 1 gives UTF-8, form 3 gives Big5, and any other value keeps the GB18030 bytes. Ten
    // bytes suffice: two characters take 4 bytes in GB18030 and 6 in UTF-8, plus the terminator.
    if (form != 1 && form != 3) {
        memcpy(out, gb, strlen(gb) + 1);
        return true;
    }
    char utf8[10];
    if (!convert_hook(global_elog_hook.local_to_utf8, gb, PG_GB18030, utf8, sizeof utf8))
        return false;
    if (form == 1) {
        memcpy(out, utf8, strlen(utf8) + 1);
        return true;
    }
    // The hooks convert only to or from UTF-8, so Big5 is reached through the UTF-8 copy.
    return convert_hook(global_elog_hook.utf8_to_local, utf8, PG_BIG5, out, 10);
}

/* ---- event texts ---- */

/* "Event <id>": one neutral text per id, the same in both scripts. */
#define EVT_TEXT(n) "\xCA\xC2\xBC\xFE" #n
#define EVT_ROW(n)                                                                                           \
    {                                                                                                        \
        n, EVT_TEXT(n)                                                                                       \
    }
// Pastes a last digit onto n, so EVT_ROW10(11) yields ids 110 to 119. Ids 0 to 9 are written
// singly in the table because pasting onto 0 would give 08 and 09, which are not valid octal
// literals.
#define EVT_ROW10(n)                                                                                         \
    EVT_ROW(n##0), EVT_ROW(n##1), EVT_ROW(n##2), EVT_ROW(n##3), EVT_ROW(n##4), EVT_ROW(n##5), EVT_ROW(n##6), \
        EVT_ROW(n##7), EVT_ROW(n##8), EVT_ROW(n##9)

struct EventSrc {
    int32_t id;
    const char* text;
};

// Rows must stay in id order without gaps, because event_text uses the id as the index. The list
// holds 10 + 11 * 10 + 2 = 122 rows, ids 0 to 121, and has to agree with ELOG_INFO_COUNT: a larger
// count would leave rows with null texts at the end.
const EventSrc kEvents[ELOG_INFO_COUNT] = {
    EVT_ROW(0),   EVT_ROW(1),    EVT_ROW(2),    EVT_ROW(3),   EVT_ROW(4),   EVT_ROW(5),
    EVT_ROW(6),   EVT_ROW(7),    EVT_ROW(8),    EVT_ROW(9),   EVT_ROW10(1), EVT_ROW10(2),
    EVT_ROW10(3), EVT_ROW10(4),  EVT_ROW10(5),  EVT_ROW10(6), EVT_ROW10(7), EVT_ROW10(8),
    EVT_ROW10(9), EVT_ROW10(10), EVT_ROW10(11), EVT_ROW(120), EVT_ROW(121)};

/* The table's fixed part is laid down at load; its buffers stay in zeroed storage. */
bool fill_event_rows()
{
    for (int32_t i = 0; i < ELOG_INFO_COUNT; i++) {
        elog_info& e = elog_info_arr[i];
        e.id = kEvents[i].id;
        // With zero arguments recorded, event_text answers only callers that pass argc 0.
        e.n_args = 0;
        e.cn = kEvents[i].text;
        e.cnt = kEvents[i].text;
    }
    return true;
}
// Exists for its initialiser, which runs the fill while the program loads.
[[maybe_unused]] const bool g_rows_filled = fill_event_rows();

// Returns null for an id out of range, before elog_info_arr_init has set cn_use, or when argc
// differs from the row's count. The last test keeps a text from being paired with a different
// number of arguments: event 5 is found with argc 0 but not with argc 1.
const char* event_text(int32_t eid, int32_t argc)
{
    if (eid < 0 || eid >= ELOG_INFO_COUNT)
        return nullptr;
    const elog_info& e = elog_info_arr[eid];
    return e.cn_use != nullptr && e.n_args == argc ? e.cn_use : nullptr;
}

/* Text in its slot: converted copy when the hook did its work, else the built-in text. */
const char* convert_into(charset_cvt_fn fn, const char* text, int32_t code_page, char* buf)
{
    // The result points either into buf or at the built-in text, so it stays valid only as long as
    // both do; here both have static storage.
    if (text == nullptr)
        return nullptr;
    return convert_hook(fn, text, code_page, buf, ELOG_INFO_BUF) ? buf : text;
}

/* ---- log file names ---- */

bool digits(const char* p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (p[i] < '0' || p[i] > '9')
            return false;
    return true;
}

/* The dated part [p, end) after the instance name. */
bool dated_part_ok(const char* p, const char* end)
{
    // Accepted shapes are nothing, _YYYYMM, _YYYYMMDD, _YYYYMMDD_HH and _YYYYMMDD_HH_MM. Only
    // digits and underscores are checked, so month 99 passes.
    size_t n = static_cast<size_t>(end - p);
    if (n == 0)
        return true;
    if (p[0] != '_')
        return false;
    p++;
    n--;
    if (n == 6)
        return digits(p, 6);
    if (n < 8 || !digits(p, 8))
        return false;
    p += 8;
    n -= 8;
    if (n == 0)
        return true;
    // What remains is _HH (3) or _HH_MM (6). For _20240507_13_45, 14 characters follow the first
    // underscore; taking off the 8 date digits leaves the 6 of _13_45.
    if (n != 3 && n != 6)
        return false;
    if (p[0] != '_' || !digits(p + 1, 2))
        return false;
    return n == 3 || (p[3] == '_' && digits(p + 4, 2));
}

} // namespace

extern "C" {

elog_info elog_info_arr[ELOG_INFO_COUNT];

// Appends one stamped line to the .trc file. If formatting fails, the line is still written with
// an empty message; if no file can be opened, the line is dropped.
void elog_report_trc(int32_t print, const char* fmt, va_list ap)
{
    if (global_elog_var.enabled == 0 || fmt == nullptr)
        return;
    int32_t t[7];
    elog_time_now(&t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6]);
    char msg[ELOG_FMT_BUF];
    va_list cp;
    // Formatting uses up a va_list, so a copy is spent and the caller's ap stays usable. The
    // caller still ends its own.
    va_copy(cp, ap);
    int n = utl_c_vsnprintf(msg, sizeof msg, fmt, cp);
    va_end(cp);
    if (n < 0)
        msg[0] = '\0';
    // Printing comes before the cut below, so standard output gets the message at its full
    // formatted length while the file gets at most ELOG_MSG_MAX characters.
    if (print != 0)
        puts(msg);
    msg[ELOG_MSG_MAX] = '\0';
    size_t msg_len = strlen(msg);

    char head[128];
    int hn =
        snprintf(head, sizeof head, "[%04d-%02d-%02d %02d:%02d:%02d.%03d](P%u:T%lld)  ", t[0], t[1], t[2],
                 t[3], t[4], t[5], t[6], global_elog_var.pid, static_cast<long long>(elog_thread_self_id()));
    // A cut-off head would report a length beyond what the buffer holds, and the copy below would
    // read past it.
    if (hn < 0 || static_cast<size_t>(hn) >= sizeof head)
        return;
    // The longest line is 127 bytes of head, 2048 of message and a newline, 2176 in all, within
    // the 2178 here. No terminator is added, as the length is passed along.
    char line[sizeof head + ELOG_MSG_MAX + 2];
    memcpy(line, head, static_cast<size_t>(hn));
    memcpy(line + hn, msg, msg_len);
    size_t len = static_cast<size_t>(hn) + msg_len;
    // The length test comes first so that an empty message never reads msg[-1].
    if (msg_len == 0 || msg[msg_len - 1] != '\n')
        line[len++] = '\n';

    int fd = trc_open(t);
    if (fd < 0)
        return;
    rvi::util::write_all(fd, line, len);
    close(fd);
}

// Writes to ../log relative to the process's current directory, not to log_dir. out_path may be
// null; otherwise it needs room for the whole path, and it is left untouched unless the file was
// opened.
void elog_report_binary(const void* data, uint32_t len, char* out_path)
{
    if (global_elog_var.enabled == 0 || (data == nullptr && len != 0))
        return;
    int32_t t[7];
    elog_time_now(&t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6]);
    char stamp[64];
    // Milliseconds take at least two digits: 7 becomes 07 and 123 stays 123. Two dumps that get
    // the same stamp end up in one file, since it is opened for appending.
    snprintf(stamp, sizeof stamp, "%d%02d%02d%02d%02d%02d%02d", t[0], t[1], t[2], t[3], t[4], t[5], t[6]);
    char path[ELOG_PATH_BUF];
    if (!format_fits(path, sizeof path, "..%s%s%s%s_%s_%s.%s", "/", "log", "/", "zv", "BINARY", stamp, "log"))
        return;
    int fd = rvi::util::open_private_file(path, O_APPEND);
    // A failed open may only mean the directory is absent, so it is made and the open is tried
    // once more.
    if (fd < 0 && global_elog_hook.make_dir != nullptr) {
        global_elog_hook.make_dir("../log");
        fd = rvi::util::open_private_file(path, O_APPEND);
    }
    if (fd < 0)
        return;
    rvi::util::write_all(fd, data, len);
    close(fd);
    if (out_path != nullptr)
        memcpy(out_path, path, strlen(path) + 1);
}

// Depends on a non-empty log directory rather than on the enabled flag. An existing file of the
// same name is replaced, and null data with length 0 gives an empty file.
void elog_dump_data(const char* file_name, const void* data, uint32_t len)
{
    const char* dir = global_elog_var.log_dir;
    if (dir[0] == '\0' || !plain_file_name(file_name) || (data == nullptr && len != 0))
        return;
    char path[PATH_MAX + 1];
    if (!format_fits(path, sizeof path, "%s%s%s%s%s", dir, "/", "log", "/", file_name))
        return;
    int fd = rvi::util::open_private_file(path, O_TRUNC);
    if (fd < 0)
        return;
    rvi::util::write_all(fd, data, len);
    close(fd);
}

// Dumps the page under a name made of the time and the four ids. With ids 1, 2, 3, 4 at
// 13:45:09.007 on 7 May 2024 it is 20240507134509007000_1_2_3_4; the milliseconds are multiplied
// by 1000 to fill six digits.
void elog_report_validate_page_error(uint64_t id1, uint64_t id2, uint32_t id3, uint32_t id4, const void* data,
                                     uint32_t len)
{
    int32_t t[7];
    elog_time_now(&t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6]);
    char name[ELOG_PATH_BUF];
    if (!format_fits(name, sizeof name, "%04d%02d%02d%02d%02d%02d%06d_%llu_%llu_%u_%u", t[0], t[1], t[2],
                     t[3], t[4], t[5], t[6] * 1000, static_cast<unsigned long long>(id1),
                     static_cast<unsigned long long>(id2), id3, id4))
        return;
    elog_dump_data(name, data, len);
}

// Same path as the page dump, but a to e are grouped in the name: values 1 to 5 give the time
// stamp followed by _extra_chk(1,2)3_(4,5). It holds no slash or double dot, so elog_dump_data
// accepts it.
void elog_report_read_extra_validate_error(void* unused, uint32_t a, uint64_t b, uint64_t c, uint32_t d,
                                           uint64_t e, const void* data, uint32_t len)
{
    (void)unused;
    int32_t t[7];
    elog_time_now(&t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6]);
    char name[ELOG_PATH_BUF];
    if (!format_fits(name, sizeof name, "%04d%02d%02d%02d%02d%02d%06d_extra_chk(%u,%llu)%llu_(%u,%llu)", t[0],
                     t[1], t[2], t[3], t[4], t[5], t[6] * 1000, a, static_cast<unsigned long long>(b),
                     static_cast<unsigned long long>(c), d, static_cast<unsigned long long>(e)))
        return;
    elog_dump_data(name, data, len);
}

// Both prefixes are built in local buffers and published only when both succeed. A failed
// conversion thus leaves the old pair in place instead of mixing two encodings.
void elog_set_header_prefix_cn(int32_t traditional, int32_t form)
{
    char proc[10];
    char thrd[10];
    if (!prefix_in_form(traditional != 0 ? kProcTw : kProcCn, form, proc) ||
        !prefix_in_form(traditional != 0 ? kThrdTw : kThrdCn, form, thrd))
        return;
    memcpy(elog_process_name_prefix, proc, sizeof proc);
    memcpy(elog_thread_name_prefix, thrd, sizeof thrd);
}

void elog_info_arr_init(int32_t unicode)
{
    // Laid down again here, so that a call from another unit's load-time object never meets
    // rows this unit's load has not filled yet.
    fill_event_rows();
    // The converters are read at this moment, so the hooks must be installed before the call;
    // without them every text stays in its built-in GB18030 form.
    charset_cvt_fn to_utf8 = global_elog_hook.local_to_utf8;
    charset_cvt_fn from_utf8 = global_elog_hook.utf8_to_local;
    for (elog_info& e : elog_info_arr) {
        if (unicode == 1) {
            e.cn_use = convert_into(to_utf8, e.cn, PG_GB18030, e.buf1);
            e.cnt_use = convert_into(to_utf8, e.cnt, PG_GB18030, e.buf2);
        } else {
            e.cn_use = e.cn;
            // buf2 holds the UTF-8 step and buf3 the Big5 result. If either step fails, the
            // built-in text is used.
            bool big5 = convert_hook(to_utf8, e.cnt, PG_GB18030, e.buf2, ELOG_INFO_BUF) &&
                        convert_hook(from_utf8, e.buf2, PG_BIG5, e.buf3, ELOG_INFO_BUF);
            e.cnt_use = big5 ? e.buf3 : e.cnt;
        }
    }
    // Registered after the loop, so on the first call the log cannot reach rows that are still
    // being prepared.
    rvi::errlog::set_event_text_source(event_text);
}

// A part given as -1 is left out: instance X with 2024, 5, 7, 13, -1 gives zv_X_20240507_13.log.
// out needs ELOG_PATH_BUF bytes; a path that does not fit returns 0 and leaves out empty.
int32_t elog_dll_gen_file_name(char* out, int32_t year, int32_t month, int32_t day, int32_t hour,
                               int32_t minute)
{
    if (out == nullptr)
        return 0;
    const elog_var& v = global_elog_var;
    char buf[PATH_MAX + 64];
    char year_month[32] = "";
    char d[16] = "";
    char h[16] = "";
    char m[16] = "";
    // Year and month go together, so -1 for either drops both.
    if (year != -1 && month != -1)
        snprintf(year_month, sizeof year_month, "_%04d%02d", year, month);
    if (day != -1)
        snprintf(d, sizeof d, "%02d", day);
    if (hour != -1)
        snprintf(h, sizeof h, "_%02d", hour);
    if (minute != -1)
        snprintf(m, sizeof m, "_%02d", minute);
    int n = snprintf(buf, sizeof buf, "%s%s%s%s%s_%s%s%s%s%s.log", v.log_dir, "/", "log", "/", "zv",
                     v.inst_name, year_month, d, h, m);
    // A formatting error is turned into a length that is too large, so one test covers both
    // failures.
    size_t pos = n < 0 ? sizeof buf : static_cast<size_t>(n);
    if (pos >= ELOG_PATH_BUF) {
        out[0] = '\0';
        return 0;
    }
    memcpy(out, buf, pos + 1);
    return 1;
}

int32_t elog_dll_gen_cur_file_name(char* out, int32_t year, int32_t month)
{
    if (global_elog_var.one_file != 0)
        return elog_dll_gen_file_name(out, -1, -1, -1, -1, -1);
    return elog_dll_gen_file_name(out, year, month, -1, -1, -1);
}

int32_t elog_file_check_inst_name(const char* name)
{
    if (name == nullptr)
        return 0;
    const char* inst = global_elog_var.inst_name;
    size_t len = strlen(name);
    size_t ilen = strlen(inst);
    // The length test comes first, so the prefix, instance name and ending cannot overlap and name
    // + len - 4 stays inside the string.
    if (len < 3 + ilen + 4 || utl_ascii_ncasecmp(name, "zv_", 3) != 0 || strncmp(name + 3, inst, ilen) != 0 ||
        utl_ascii_casecmp(name + len - 4, ".log") != 0)
        return 0;
    const char* end = name + len - 4;
    // With both brackets present, checking stops at the first opening one: in zv_X_202405(1).log
    // only _202405 is examined.
    const char* open = strchr(name, '(');
    if (open != nullptr && strchr(name, ')') != nullptr)
        end = open;
    // The rest must be empty or start with an underscore, which keeps instances with a common
    // beginning apart: for instance A, zv_AB_202405.log leaves B_202405 and is refused.
    const char* p = name + 3 + ilen;
    // An opening bracket inside the instance name puts end before p, and the length taken in
    // dated_part_ok would then wrap.
    if (end < p)
        return 0;
    return dated_part_ok(p, end) ? 1 : 0;
}

// Fills lst in the order readdir gives, unsorted. The old content is overwritten without being
// freed, so a filled list must go through elog_file_lst_free first. Returns 1 even if nothing
// matched, and 0 with an empty list if the directory cannot be opened.
int32_t elog_file_lst_build(elog_file_lst* lst)
{
    if (lst == nullptr)
        return 0;
    lst->count = 0;
    lst->first = lst->last = nullptr;
    char dir[PATH_MAX + 1];
    if (!format_fits(dir, sizeof dir, "%s%s%s", global_elog_var.log_dir, "/", "log"))
        return 0;
    DIR* d = opendir(dir);
    if (d == nullptr)
        return 0;
    while (struct dirent* e = readdir(d)) {
        if (elog_file_check_inst_name(e->d_name) == 0)
            continue;
        char path[ELOG_LST_PATH_MAX + 1];
        // An entry whose full path is too long for a node is skipped, and the scan goes on.
        if (!format_fits(path, sizeof path, "%s%s%s", dir, "/", e->d_name))
            continue;
        auto* node = static_cast<elog_file_node*>(malloc(sizeof(elog_file_node)));
        if (node == nullptr)
            continue;
        memcpy(node->path, path, strlen(path) + 1);
        node->next = nullptr;
        node->prev = lst->last;
        if (lst->last != nullptr)
            lst->last->next = node;
        else
            lst->first = node;
        lst->last = node;
        lst->count++;
    }
    closedir(d);
    return 1;
}

void elog_file_lst_free(elog_file_lst* lst)
{
    if (lst == nullptr)
        return;
    elog_file_node* n = lst->first;
    while (n != nullptr) {
        // The link is read before the node is freed, as it is gone afterwards.
        elog_file_node* next = n->next;
        free(n);
        n = next;
    }
    // Resetting the list makes a second free harmless and lets it be built again.
    lst->count = 0;
    lst->first = lst->last = nullptr;
}

} // extern "C"
