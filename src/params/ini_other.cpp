/* The generic component-file reader, the component-key table and the shared parsing
 * functions of the component files. */
#include "params/ini_other.h"

#include "errlog/elog.h"
#include "params/ini_line.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/aq_print.h"
#include "util/ascii.h"
#include "util/str.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {

const other_ini_item other_ini_alter_array[INI_OTHER_KEY_COUNT] = {
#define OTHER_KEY(no, name, is_str, max, min, fmt) {name, is_str, max, min, fmt},
#include "params/ini_other_keys.inc"
#undef OTHER_KEY
};

} // extern "C"

namespace {

/* Rules of a file type. */
constexpr uint32_t kHeaders = 0x1;    // headers are accepted (the section operation, if any, is called)
constexpr uint32_t kKeysFirst = 0x2;  // key lines before the first section are passed on
constexpr uint32_t kDecodeEx = 0x4;   // values without quoting, "#" the only comment mark
constexpr uint32_t kGroupNames = 0x8; // a bad header is reported as a group name
constexpr uint32_t kMonitor = 0x10;   // sections wait for their first group or instance key

struct Row {
    uint32_t flags;
    ini_other_ops ops;
};

/* Indexed by type code; the types without a row (7, 8, 11 to 17) refuse headers and
 * never see a key. */
constinit Row g_rows[INI_OTHER_TYPE_MAX + 1] = {
    /* 0 */ {0, {}},
    /* 1 mail */ {kHeaders | kKeysFirst, {}},
    /* 2 archive */ {kHeaders | kKeysFirst, {}},
    /* 3 MPP */ {kHeaders | kKeysFirst, {}},
    /* 4 */ {kHeaders, {}},
    /* 5 */ {kHeaders, {}},
    /* 6 timer */ {kHeaders | kDecodeEx, {}},
    /* 7 */ {0, {}},
    /* 8 */ {0, {}},
    /* 9 multi-instance initialisation */ {kHeaders | kKeysFirst, {}},
    /* 10 database-creation control */ {kHeaders | kKeysFirst, {}},
    /* 11 */ {0, {}},
    /* 12 */ {0, {}},
    /* 13 */ {0, {}},
    /* 14 */ {0, {}},
    /* 15 */ {0, {}},
    /* 16 */ {0, {}},
    /* 17 */ {0, {}},
    /* 18 watch-monitor */ {kHeaders | kKeysFirst | kGroupNames | kMonitor, {}},
    /* 19 watcher */ {kHeaders | kKeysFirst | kGroupNames, {}},
    /* 20 registry configuration */ {kHeaders | kKeysFirst, {}},
    /* 21 registry daemon */ {kKeysFirst, {}},
    /* 22 cluster-synchronisation monitor */ {kKeysFirst, {}},
    /* 23 distributed file system */ {kHeaders | kKeysFirst, {}},
    /* 24 MP */ {kHeaders | kKeysFirst, {}},
    /* 25 thread-CPU binding */ {kKeysFirst, {}},
};

const Row kNoRow = {0, {}};

rvi::params::AllocFn g_alloc = nullptr;

void* take(size_t n)
{
    return g_alloc != nullptr ? g_alloc(n) : malloc(n);
}

const char kReader[] = "ini_read_other_info_for_posix_low";
constexpr size_t kBuf = INI_LINE_BUF;

/* The file's content: the whole file in one block (terminated, so that a stray reader of
 * the last line stops), or a code; *opened tells whether the file could be opened at all.
 * The open does not wait for a writer when the path names a pipe. */
int32_t load(const char* path, char** out, uint32_t* out_size, bool* opened)
{
    struct stat st;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    *opened = fd >= 0;
    if (fd < 0)
        return INI_OTHER_ERR_OPEN;
    // A size that cannot be taken (a directory, a pipe, a device) ends the read: reading
    // it into a block of a made-up size would read into nothing.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return INI_OTHER_ERR_OPEN;
    }
    if (static_cast<uint64_t>(st.st_size) > INI_OTHER_FILE_MAX) {
        close(fd);
        return INI_OTHER_ERR_FILE;
    }
    uint32_t size = static_cast<uint32_t>(st.st_size);
    char* buf = static_cast<char*>(take(size + 1u));
    if (buf == nullptr) {
        close(fd);
        return INI_OTHER_ERR_MEMORY;
    }
    uint32_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, buf + got, size - got);
        if (n < 0) {
            close(fd);
            free(buf);
            return INI_OTHER_ERR_OPEN;
        }
        if (n == 0)
            break; // shrunk meanwhile: what is there is the file
        got += static_cast<uint32_t>(n);
    }
    close(fd);
    buf[got] = '\0';
    *out = buf;
    *out_size = got;
    return 0;
}

bool is_one_of(const char* key, const char* const* names)
{
    for (; *names != nullptr; names++) {
        if (utl_ascii_casecmp(key, *names) == 0)
            return true;
    }
    return false;
}

enum class MonMode { none, group, instance };

/* State of one read. */
struct Read {
    ini_other_ctx ctx;
    const Row* row;
    char* pending; // watch-monitor: a section name waiting for its first key
    MonMode mode = MonMode::none;
    int32_t last = 0;
};

/* A key of the watch-monitor file: a pending section becomes a group or an instance by
 * the first group or instance key that follows it. */
int32_t monitor_key(Read& rd, const char* key, const char* value)
{
    static const char* const group_keys[] = {"MON_INST_OGUID", "MON_DW_IP", nullptr};
    static const char* const inst_keys[] = {"MON_INST_ID", "MON_HOST", "MON_PORT", "MON_VOTE_PRIORITY",
                                            nullptr};
    const ini_other_ops& ops = rd.row->ops;
    bool group = is_one_of(key, group_keys);
    bool inst = !group && is_one_of(key, inst_keys);
    if (!group && !inst)
        return ops.key != nullptr ? ops.key(&rd.ctx, key, value) : 0;
    ini_other_section_fn create = group ? ops.section : ops.inst_section;
    ini_other_key_fn add = group ? ops.key : ops.inst_key;
    MonMode want = group ? MonMode::group : MonMode::instance;
    if (rd.pending[0] != '\0') {
        int32_t rc = create != nullptr ? create(&rd.ctx, rd.pending) : 0;
        rd.pending[0] = '\0';
        rd.mode = want;
        if (rc < 0)
            return rc;
    } else if (rd.mode != want) {
        return rd.last; // skipped
    }
    return add != nullptr ? add(&rd.ctx, key, value) : 0;
}

/* The lines of the content; 0 or the failing code, with the line number reached. */
int32_t read_lines(Read& rd, const char* content, uint32_t size, char* line, char* key, char* value,
                   char* section, int32_t* line_no)
{
    const Row& row = *rd.row;
    bool before_first = true;
    uint32_t off = 0;
    while (off < size) {
        uint32_t left = size - off;
        uint32_t next = size;
        ini_read_line(content, off, line, left < INI_LINE_MAX ? left : INI_LINE_MAX, &next, size);
        off = next;
        ++*line_no;
        if (ini_is_empty_line(line))
            continue;
        if (ini_decode_subname(line, section) == 1) {
            if (section[0] == '\0') {
                aq_fprintf_inner(stderr, (row.flags & kGroupNames) != 0
                                             ? "Invalid [group_name], empty or length more than 16!\n"
                                             : "Invalid [subname], empty or length more than 128!\n");
                return INI_OTHER_ERR_VALUE;
            }
            if ((row.flags & kHeaders) == 0)
                return INI_OTHER_ERR_VALUE;
            before_first = false;
            if ((row.flags & kMonitor) != 0) {
                memcpy(rd.pending, section, strlen(section) + 1);
                continue;
            }
            if (row.ops.section != nullptr) {
                int32_t rc = row.ops.section(&rd.ctx, section);
                if (rc < 0)
                    return rc;
                rd.last = rc;
            }
            continue;
        }
        if (before_first && (row.flags & kKeysFirst) == 0)
            continue;
        int32_t ok = (row.flags & kDecodeEx) != 0 ? ini_decode_line_ex(line, key, value)
                                                  : ini_decode_line(line, key, value);
        if (ok == 0)
            continue;
        int32_t rc;
        if ((row.flags & kMonitor) != 0)
            rc = monitor_key(rd, key, value);
        else if (row.ops.key != nullptr)
            rc = row.ops.key(&rd.ctx, key, value);
        else
            continue;
        if (rc < 0)
            return rc;
        rd.last = rc;
    }
    return 0;
}

bool is_field_end(char c)
{
    return c == '\0' || utl_is_space(c);
}

/* Copies the field at *p (at most INI_OTHER_FIELD_MAX characters) and moves past it;
 * false for a longer one. */
bool take_field(const char** p, char* field)
{
    const char* s = *p;
    size_t n = 0;
    while (!is_field_end(s[n]))
        n++;
    if (n > INI_OTHER_FIELD_MAX)
        return false;
    memcpy(field, s, n);
    field[n] = '\0';
    *p = s + n;
    return true;
}

const char* skip_blanks(const char* p)
{
    while (utl_is_space(*p))
        p++;
    return p;
}

bool rest_is_comment(const char* p)
{
    p = skip_blanks(p);
    return *p == '\0' || *p == '#' || *p == ';';
}

int32_t refuse_row(exec_env* env, const char* fn)
{
    zverr_stk_push(env, INI_OTHER_ERR_VALUE, fn);
    return INI_OTHER_ERR_VALUE;
}

int digit_of(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

} // namespace

extern "C" {

int32_t ini_read_other_info_for_posix_low(exec_env* env, const char* path, uint32_t type, void* target)
{
    if (path == nullptr) {
        aq_fprintf_inner(stderr, "Can not open ini file %s!\n", "");
        zverr_stk_push(env, INI_OTHER_ERR_OPEN, kReader);
        return INI_OTHER_ERR_OPEN;
    }
    char* content = nullptr;
    uint32_t size = 0;
    bool opened = false;
    int32_t code = load(path, &content, &size, &opened);
    if (!opened) {
        aq_fprintf_inner(stderr, "Can not open ini file %s!\n", path);
        zverr_stk_push(env, code, kReader);
        return code;
    }
    int32_t line_no = 0;
    char* bufs = nullptr;
    Read rd{};
    if (code == 0) {
        // line, key name, value, section name and the watch-monitor's pending name
        bufs = static_cast<char*>(take(5 * kBuf));
        if (bufs == nullptr)
            code = INI_OTHER_ERR_MEMORY;
    }
    if (code == 0) {
        memset(bufs, 0, 5 * kBuf);
        rd.ctx = ini_other_ctx{env, path, target, nullptr, nullptr};
        rd.row = type <= INI_OTHER_TYPE_MAX ? &g_rows[type] : &kNoRow;
        rd.pending = bufs + 4 * kBuf;
        code = read_lines(rd, content, size, bufs, bufs + kBuf, bufs + 2 * kBuf, bufs + 3 * kBuf, &line_no);
    } else {
        // The reader's own failures (size, memory) are pushed here; the handlers push theirs.
        zverr_stk_push(env, code, kReader);
    }
    free(content);
    free(bufs);
    if (code < 0) {
        aq_fprintf_inner(stderr, "Read ini file(%s) error in line %d, code(%d)\n", path, line_no, code);
        elog_report_ex(ELOG_ERROR, "Read ini file(%s) error in line %d, code(%d)\n", path, line_no, code);
        return code;
    }
    return rd.last;
}

int32_t ini_read_other_info_for_posix(exec_env* env, const char* path, uint32_t type)
{
    return ini_read_other_info_for_posix_low(env, path, type, nullptr);
}

int32_t ini_decode_subname(const char* line, char* name)
{
    if (name == nullptr)
        return 0;
    name[0] = '\0';
    if (line == nullptr || line[0] != '[')
        return 0;
    const char* close = line + 1;
    while (*close != '\0' && *close != ']' && *close != '[')
        close++;
    if (*close != ']' || !rest_is_comment(close + 1))
        return 0;
    // Space characters around the name go; tabs stay part of it.
    const char* from = line + 1;
    const char* to = close;
    while (from < to && *from == ' ')
        from++;
    while (to > from && to[-1] == ' ')
        to--;
    size_t n = static_cast<size_t>(to - from);
    if (n == 0 || n > INI_OTHER_SECTION_MAX)
        return 1; // empty name: the reader reports the bad header
    memcpy(name, from, n);
    name[n] = '\0';
    return 1;
}

int32_t ini_is_integer(char* text)
{
    if (text == nullptr)
        return 0;
    size_t n = strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = '\0';
    if (n == 0)
        return 0;
    const char* p = text;
    if (n > 1 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        if (*p == '\0')
            return 0;
    }
    for (; *p != '\0'; p++) {
        if (*p < '0' || *p > '9')
            return 0;
    }
    return 1;
}

int32_t ini_get_other_ini_array_index(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return -1;
    for (int32_t i = 0; i < INI_OTHER_KEY_COUNT; i++) {
        if (utl_ascii_casecmp(name, other_ini_alter_array[i].name) == 0)
            return i;
    }
    return -1;
}

const other_ini_item* ini_get_other_ini_info_by_index(int32_t no)
{
    return no >= 0 && no < INI_OTHER_KEY_COUNT ? &other_ini_alter_array[no] : nullptr;
}

int32_t ini_decode_line_to_str_array(exec_env* env, const char* line, uint32_t n, char** fields)
{
    static const char fn[] = "ini_decode_line_to_str_array";
    if (fields == nullptr)
        return refuse_row(env, fn);
    for (uint32_t i = 0; i < n; i++) {
        if (fields[i] == nullptr)
            return refuse_row(env, fn);
    }
    // Every field is emptied first: a short row must not leave the fields of an earlier,
    // longer row behind as if this row had them.
    for (uint32_t i = 0; i < n; i++)
        fields[i][0] = '\0';
    const char* p = line != nullptr ? line : "";
    for (uint32_t i = 0; i < n; i++) {
        p = skip_blanks(p);
        if (*p == '\0') {
            if (i == 3 || ini_get_value(nullptr, INI_P_LLOG_INI) == 2)
                return 0;
            return refuse_row(env, fn);
        }
        if (!take_field(&p, fields[i]))
            return refuse_row(env, fn);
    }
    return rest_is_comment(p) ? 0 : refuse_row(env, fn);
}

int32_t ini_decode_line_to_str(exec_env* env, const char* line, char* field)
{
    static const char fn[] = "ini_decode_line_to_str";
    if (field == nullptr)
        return refuse_row(env, fn);
    field[0] = '\0';
    const char* p = skip_blanks(line != nullptr ? line : "");
    if (*p == '\0')
        return 0;
    if (!take_field(&p, field) || !rest_is_comment(p)) {
        field[0] = '\0';
        return refuse_row(env, fn);
    }
    return 0;
}

int32_t ini_str_to_uint(const char* text, int32_t mode, uint64_t* value)
{
    if (value != nullptr)
        *value = 0;
    if (text == nullptr || value == nullptr || mode < INI_NUM_AUTO || mode > INI_NUM_SKIP_ZEROS)
        return INI_NUM_BAD;
    const char* p = text;
    if (mode == INI_NUM_SKIP_ZEROS) {
        while (*p == '0')
            p++;
        if (*p == '\0' && p != text)
            return INI_NUM_OK;
    }
    uint32_t base = 10;
    if (mode != INI_NUM_DEC && p[0] == '0') {
        if ((p[1] == 'x' || p[1] == 'X') && digit_of(p[2]) < 16) {
            base = 16;
            p += 2;
        } else {
            base = 8;
        }
    }
    uint64_t v = 0;
    const char* start = p;
    for (; *p != '\0'; p++) {
        int d = digit_of(*p);
        if (d >= static_cast<int>(base))
            break;
        if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / base) {
            *value = UINT64_MAX;
            return INI_NUM_OVERFLOW;
        }
        v = v * base + static_cast<uint64_t>(d);
    }
    *value = v;
    return *p == '\0' && p != start ? INI_NUM_OK : INI_NUM_STOPPED;
}

int32_t ini_str_to_int(const char* text, int32_t mode, int64_t* value)
{
    if (value != nullptr)
        *value = 0;
    if (text == nullptr || value == nullptr)
        return INI_NUM_BAD;
    bool neg = text[0] == '-';
    const char* p = text + (text[0] == '-' || text[0] == '+' ? 1 : 0);
    uint64_t u = 0;
    int32_t rc = ini_str_to_uint(p, mode, &u);
    if (rc < 0 && rc != INI_NUM_OVERFLOW)
        return rc;
    const uint64_t limit = neg ? static_cast<uint64_t>(INT64_MAX) + 1u : static_cast<uint64_t>(INT64_MAX);
    if (rc == INI_NUM_OVERFLOW || u > limit) {
        *value = neg ? INT64_MIN : INT64_MAX;
        return INI_NUM_OVERFLOW;
    }
    *value = neg ? static_cast<int64_t>(0u - u) : static_cast<int64_t>(u);
    return rc;
}

} // extern "C"

namespace rvi::params {

const char* const kBannerDcr = "#Zorvan ASM ZVDCR Configuration file\n#this is comments\n";
const char* const kBannerWatcher = "#Zvwatcher Configuration file\n";

bool set_other_ops(uint32_t type, const ini_other_ops& ops, ini_other_ops* old)
{
    if (type == 0 || type > INI_OTHER_TYPE_MAX)
        return false;
    if (old != nullptr)
        *old = g_rows[type].ops;
    g_rows[type].ops = ops;
    return true;
}

size_t write_banner(char* buf, size_t size, const char* word, bool blank_line)
{
    if (buf == nullptr || size == 0)
        return 0;
    int n = snprintf(buf, size, "#Zorvan Database %s Configuration file\n#this is comments\n%s",
                     word != nullptr ? word : "", blank_line ? "\n" : "");
    if (n < 0) {
        buf[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

void set_other_alloc_for_test(AllocFn fn)
{
    g_alloc = fn;
}

} // namespace rvi::params
