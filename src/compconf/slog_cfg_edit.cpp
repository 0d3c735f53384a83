/* Run-time edits of sqllog.ini: the file read into a text form that keeps every value as
 * written, a request text merged into it or a mode deleted, and the whole file written
 * back in its fixed layout.  One request holds the file mutex and the directory lock from
 * its read to the rename of the new file, so that neither another thread nor another
 * process slips a change in between and has it overwritten. */
#include "compconf/slog_cfg.h"
#include "util/ascii.h"

#include "mem/mem2_pool.h"
#include "os/file_util.h"
#include "params/cfg_text_file.h"
#include "params/ini_line.h"
#include "params/ini_other.h"
#include "params/ini_read.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/dlink.h"
#include "util/str.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <string>

namespace {

const char kFile[] = "slog_cfg_edit.cpp";
const char kSetName[] = "slog_set_sqllog_ini";
constexpr int32_t kErrOpen = -140;
constexpr uint64_t kFileMax = 64u * 1024u * 1024u;

/* Mode keys by their slot, as the request and the file name them. */
const char* const kKeyNames[SLOG_TK_COUNT] = {
    "SQL_TRACE_MASK", "ITEMS",         "USERS",     "FILE_PATH", "FILE_NUM",    "SWITCH_MODE",
    "SWITCH_LIMIT",   "MIN_EXEC_TIME", "PART_STOR", "USER_MODE", "ASYNC_FLUSH", "EXECTIME_PREC_FLAG",
};

/* The written order of the mode keys and the text around each value. */
struct KeyFormat {
    int32_t slot;
    const char* head;
};
const KeyFormat kWriteOrder[] = {
    {SLOG_TK_FILE_PATH, "    FILE_PATH    = "},
    {SLOG_TK_PART_STOR, "    PART_STOR    = "},
    {SLOG_TK_SWITCH_MODE, "    SWITCH_MODE    = "},
    {SLOG_TK_SWITCH_LIMIT, "    SWITCH_LIMIT    = "},
    {SLOG_TK_ASYNC_FLUSH, "    ASYNC_FLUSH    = "},
    {SLOG_TK_FILE_NUM, "    FILE_NUM    = "},
    {SLOG_TK_ITEMS, "    ITEMS    = "},
    {SLOG_TK_SQL_TRACE_MASK, "    SQL_TRACE_MASK  = "},
    {SLOG_TK_MIN_EXEC_TIME, "    MIN_EXEC_TIME = "},
    {SLOG_TK_USER_MODE, "    USER_MODE   = "},
    {SLOG_TK_USERS, "    USERS = "},
    {SLOG_TK_EXECTIME_PREC_FLAG, "    EXECTIME_PREC_FLAG = "},
};

rvi::compconf::SlogEditAllocFn g_alloc = nullptr;
rvi::compconf::SlogTextFailFn g_text_fail = nullptr;

/* The C++ texts the edit builds take their blocks through here, so that a test can make
 * one fail as a failing operator new does (std::bad_alloc).  Every exported call of this
 * unit catches that and answers -503: no exception leaves a C function. */
template <class T> struct TextAlloc {
    using value_type = T;
    TextAlloc() = default;
    template <class U> TextAlloc(const TextAlloc<U>&) noexcept {}
    T* allocate(size_t n)
    {
        if (g_text_fail != nullptr && g_text_fail(n * sizeof(T)))
            throw std::bad_alloc();
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
    template <class U> bool operator==(const TextAlloc<U>&) const noexcept { return true; }
    template <class U> bool operator!=(const TextAlloc<U>&) const noexcept { return false; }
};
using EditText = std::basic_string<char, std::char_traits<char>, TextAlloc<char>>;

/* Every block of the text form comes from here, so that a test can make any one of them
 * fail. */
void* edit_alloc(exec_env* env, uint32_t len, int32_t line)
{
    return g_alloc != nullptr ? g_alloc(env, len) : mem_malloc_ex(env, len, kFile, line);
}

bool same_name(const char* a, const char* b)
{
    return utl_ascii_casecmp(a, b) == 0;
}

bool is_default(const char* name)
{
    return same_name(name, SLOG_DEFAULT_NAME);
}

char* copy_of(exec_env* env, const char* text, size_t len)
{
    auto* p = static_cast<char*>(edit_alloc(env, static_cast<uint32_t>(len + 1), __LINE__));
    if (p == nullptr)
        return nullptr;
    memcpy(p, text, len);
    p[len] = '\0';
    return p;
}

slog_ini_text_mode* new_mode(exec_env* env, const char* name)
{
    auto* m = static_cast<slog_ini_text_mode*>(edit_alloc(env, sizeof(slog_ini_text_mode), __LINE__));
    if (m == nullptr)
        return nullptr;
    memset(m, 0, sizeof *m);
    rvi::util::copy_bounded(m->name, name, SLOG_NAME_MAX);
    return m;
}

void link_first(slog_ini_text* form, slog_ini_text_mode* m)
{
    m->prev = nullptr;
    m->next = form->first;
    if (form->first != nullptr)
        form->first->prev = m;
    else
        form->last = m;
    form->first = m;
    form->n_mode++;
}

void link_last(slog_ini_text* form, slog_ini_text_mode* m)
{
    m->next = nullptr;
    m->prev = form->last;
    if (form->last != nullptr)
        form->last->next = m;
    else
        form->first = m;
    form->last = m;
    form->n_mode++;
}

void unlink_mode(slog_ini_text* form, slog_ini_text_mode* m)
{
    rvi::util::dlink_unlink(form->first, form->last, m);
    form->n_mode--;
}

slog_ini_text_mode* find_mode(const slog_ini_text* form, const char* name)
{
    for (slog_ini_text_mode* m = form->first; m != nullptr; m = m->next)
        if (same_name(m->name, name))
            return m;
    return nullptr;
}

char** global_slot(slog_ini_text* form, const char* name)
{
    if (same_name(name, "BUF_TOTAL_SIZE"))
        return &form->buf_total_size;
    if (same_name(name, "BUF_SIZE"))
        return &form->buf_size;
    if (same_name(name, "BUF_KEEP_CNT"))
        return &form->buf_keep_cnt;
    return nullptr;
}

/* A file's USERS lines all count (they join into one list), so the text form keeps each of
 * them, joined by line feeds, and writes each back on a line of its own. */
int32_t append_users_line(exec_env* env, slog_ini_text_mode* m, const char* value)
{
    char*& slot = m->value[SLOG_TK_USERS];
    if (slot == nullptr)
        return slog_add_sqllog_ini_inner(env, &slot, value);
    char* p = nullptr;
    try {
        EditText joined = EditText(slot) + "\n" + value;
        p = copy_of(env, joined.data(), joined.size());
    } catch (const std::bad_alloc&) {
        return SLOG_ERR_NO_MEM;
    }
    if (p == nullptr)
        return SLOG_ERR_NO_MEM;
    mem_free(env, slot);
    slot = p;
    return 0;
}

/* A value that the line decoder would cut, trim or unquote goes out quoted, so that it
 * reads back as it was written (a value never holds a line end: each is one line). */
void append_value(EditText& out, const char* value)
{
    (void)rvi::params::append_line_value(out, value);
}

void append_key(EditText& out, const char* head, const char* value, const char* tail)
{
    out += head;
    append_value(out, value);
    out += tail;
}

/* Whether the line head + value reads back whole: the line reader keeps INI_LINE_MAX
 * characters of a line, its leading blanks included, and a value cut there is lost (a
 * quoted one whole, a bare one in part).  A comment after the value may be cut. */
bool value_fits(const char* head, const char* value)
{
    EditText line = head;
    append_value(line, value);
    return line.size() <= INI_LINE_MAX;
}

/* The global keys as written: head, then the value, then the tail. */
struct GlobalFormat {
    char* slog_ini_text::*field;
    const char* head;
    const char* tail;
};
const GlobalFormat kGlobalWrite[] = {
    {&slog_ini_text::buf_total_size,
     "BUF_TOTAL_SIZE          = ", "         #SQLs Log Buffer Total Size(K)(1024~1024000)\n"},
    {&slog_ini_text::buf_size,
     "    BUF_SIZE                = ", "          #SQLs Log Buffer Size(K)(50~409600)\n"},
    {&slog_ini_text::buf_keep_cnt,
     "    BUF_KEEP_CNT            = ", "             #SQLs Log buffer keeped count(1~100)\n"},
};

/* Walks the written layout in order: v.section(name) for a section line, v.line(head,
 * value, tail) for a value line (each USERS line of a mode on its own). */
template <typename Visitor> void walk_layout(const slog_ini_text* form, Visitor& v)
{
    for (const GlobalFormat& g : kGlobalWrite)
        if (form->*g.field != nullptr)
            v.line(g.head, form->*g.field, g.tail);
    for (const slog_ini_text_mode* m = form->first; m != nullptr; m = m->next) {
        if (!is_default(m->name))
            v.section(m->name);
        for (const KeyFormat& k : kWriteOrder) {
            const char* value = m->value[k.slot];
            if (value == nullptr)
                continue;
            if (k.slot != SLOG_TK_USERS) {
                v.line(k.head, value, "\n");
                continue;
            }
            for (;;) {
                const char* lf = strchr(value, '\n');
                EditText one(value, lf != nullptr ? static_cast<size_t>(lf - value) : strlen(value));
                v.line(k.head, one.c_str(), "\n");
                if (lf == nullptr)
                    break;
                value = lf + 1;
            }
        }
    }
}

/* The request's one-line form made into lines: ';' ends a line, a section name in
 * brackets stands on a line of its own. */
EditText request_lines(const char* text)
{
    EditText out;
    for (const char* p = text; *p != '\0'; p++) {
        if (*p == ';') {
            out += '\n';
        } else if (*p == '[') {
            out += '\n';
            out += '[';
        } else if (*p == ']') {
            out += "]\n";
        } else {
            out += *p;
        }
    }
    return out;
}

/* Decodes a file image from read_file_image (read_rc its result) into form and frees it:
 * 1 read, 0 cannot be opened, -503. */
int32_t decode_image(exec_env* env, int32_t read_rc, char* image, uint32_t size, slog_ini_text* form)
{
    if (read_rc == kErrOpen)
        return 0;
    // A part of the file is not the file: a caller must not write it back.
    if (read_rc == SLOG_ERR_NO_MEM)
        return read_rc;
    // An empty file (-104) is a file without lines.
    int32_t rc = slog_decode_sqllog_ini_inner(env, form, image != nullptr ? image : "", size, 0);
    free(image);
    return rc == SLOG_ERR_NO_MEM ? rc : 1;
}

/* Reads the file into form without the mutex: 1 read, 0 cannot be opened, -503. */
int32_t read_unlocked(exec_env* env, const char* path, slog_ini_text* form)
{
    char* image = nullptr;
    uint32_t size = 0;
    int32_t rc = rvi::params::read_file_image(path, kFileMax, SLOG_ERR_NO_MEM, &image, &size);
    return decode_image(env, rc, image, size, form);
}

EditText render(const slog_ini_text* form)
{
    struct Render {
        EditText out;
        void section(const char* name)
        {
            out += "\n[";
            out += name;
            out += "]\n";
        }
        void line(const char* head, const char* value, const char* tail)
        {
            append_key(out, head, value, tail);
        }
    } r;
    walk_layout(form, r);
    return std::move(r.out);
}

int32_t write_unlocked(const char* path, const slog_ini_text* form)
{
    try {
        // A value too long for its line would be cut when the file is read: refused
        // before the file is touched.
        if (!rvi::compconf::slog_ini_text_fits(form))
            return SLOG_ERR_ITEM;
        EditText text = render(form);
        return rvi::params::cfg_replace_text_file(path, text.data(), text.size()) == 0 ? 0 : SLOG_ERR_WRITE;
    } catch (const std::bad_alloc&) {
        return SLOG_ERR_NO_MEM;
    }
}

} // namespace

namespace rvi::compconf {

std::string slog_ini_text_render(const slog_ini_text* form)
{
    EditText text = render(form);
    return std::string(text.data(), text.size());
}

bool slog_ini_text_fits(const slog_ini_text* form)
{
    struct Fits {
        bool ok = true;
        void section(const char*) {}
        void line(const char* head, const char* value, const char*) { ok = ok && value_fits(head, value); }
    } f;
    walk_layout(form, f);
    return f.ok;
}

void set_slog_edit_alloc_for_test(SlogEditAllocFn fn)
{
    g_alloc = fn;
}

void set_slog_text_fail_for_test(SlogTextFailFn fn)
{
    g_text_fail = fn;
}

} // namespace rvi::compconf

extern "C" {

slog_ini_text* slog_ini_text_new(exec_env* env)
{
    auto* form = static_cast<slog_ini_text*>(edit_alloc(env, sizeof(slog_ini_text), __LINE__));
    if (form != nullptr)
        memset(form, 0, sizeof *form);
    return form;
}

int32_t slog_add_sqllog_ini_inner(exec_env* env, char** slot, const char* value)
{
    const char* v = value != nullptr ? value : "";
    char* p = copy_of(env, v, strlen(v));
    if (p == nullptr)
        return SLOG_ERR_NO_MEM;
    if (*slot != nullptr)
        mem_free(env, *slot);
    *slot = p;
    return 0;
}

int32_t slog_add_sqllog_ini(exec_env* env, slog_ini_text_mode* mode, const char* key, const char* value)
{
    for (int32_t i = 0; i < SLOG_TK_COUNT; i++)
        if (key != nullptr && same_name(key, kKeyNames[i]))
            return slog_add_sqllog_ini_inner(env, &mode->value[i], value);
    return SLOG_ERR_ITEM;
}

int32_t slog_decode_sqllog_ini_inner(exec_env* env, slog_ini_text* form, const char* data, uint32_t len,
                                     int32_t strict)
{
    slog_ini_text_mode* cur = nullptr;
    if (!strict || form->first == nullptr) {
        cur = new_mode(env, SLOG_DEFAULT_NAME);
        if (cur == nullptr)
            return SLOG_ERR_NO_MEM;
        link_first(form, cur);
    }
    cur = form->first;
    bool taken = true;
    // Lines of a new mode of a file: USERS lines join rather than replace.
    bool fresh = !strict;
    auto* buf = static_cast<char*>(edit_alloc(env, 3 * INI_LINE_BUF, __LINE__));
    if (buf == nullptr)
        return SLOG_ERR_NO_MEM;
    char* line = buf;
    char* name = buf + INI_LINE_BUF;
    char* value = name + INI_LINE_BUF;
    int32_t result = 0;
    uint32_t off = 0;
    while (off < len && result == 0) {
        uint32_t next = len;
        ini_read_line(data, off, line, INI_LINE_MAX, &next, len);
        off = next > off ? next : len;
        if (ini_is_empty_line(line))
            continue;
        // An empty value is a value here: it is kept and written back as it was.
        bool decoded = slog_ini_decode_users_line(line, name, value) != 0;
        if (!decoded)
            name[0] = value[0] = '\0';
        int32_t rc = 0;
        char sect[INI_OTHER_SECTION_BUF];
        char** global = decoded ? global_slot(form, name) : nullptr;
        if (global != nullptr) {
            rc = slog_add_sqllog_ini_inner(env, global, value);
        } else if (ini_decode_subname(line, sect)) {
            if (sect[0] == '\0' || is_default(sect) || same_name(sect, SLOG_PUBLIC_NAME)) {
                rc = strict ? SLOG_ERR_ITEM : 0;
                taken = false;
            } else if (slog_ini_text_mode* m = find_mode(form, sect); m != nullptr) {
                // A section named twice in a file keeps its first section's keys.
                cur = m;
                taken = strict != 0;
                fresh = false;
            } else {
                m = new_mode(env, sect);
                if (m == nullptr) {
                    rc = SLOG_ERR_NO_MEM;
                } else {
                    link_last(form, m);
                    cur = m;
                    taken = true;
                    fresh = !strict;
                }
            }
        } else if (!taken) {
            rc = strict ? SLOG_ERR_ITEM : 0;
        } else if (fresh && decoded && same_name(name, "USERS")) {
            rc = append_users_line(env, cur, value);
        } else {
            rc = slog_add_sqllog_ini(env, cur, name, value);
        }
        // A strict decoding stops at its first refusal.  A lenient one passes bad text by
        // but not a lack of memory: what it could not keep would be missing from the file
        // written back.
        if (rc != 0 && (strict || rc == SLOG_ERR_NO_MEM))
            result = rc;
    }
    mem_free(env, buf);
    return result;
}

int32_t slog_decode_sqllog_cfg(exec_env* env, slog_ini_text* form, const char* text)
{
    EditText lines;
    try {
        lines = request_lines(text != nullptr ? text : "");
    } catch (const std::bad_alloc&) {
        return SLOG_ERR_NO_MEM;
    }
    return slog_decode_sqllog_ini_inner(env, form, lines.data(), static_cast<uint32_t>(lines.size()), 1);
}

int32_t slog_decode_sqllog_ini(exec_env* env, const char* path, slog_ini_text* form)
{
    sqllog_ini_enter();
    char* image = nullptr;
    uint32_t size = 0;
    int32_t rc = rvi::params::read_file_image(path, kFileMax, SLOG_ERR_NO_MEM, &image, &size);
    sqllog_ini_exit();
    return decode_image(env, rc, image, size, form);
}

int32_t slog_write_sqllog_ini(const char* path, const slog_ini_text* form)
{
    sqllog_ini_enter();
    int32_t rc = write_unlocked(path, form);
    sqllog_ini_exit();
    return rc;
}

void slog_sqllog_mode_free(exec_env* env, slog_ini_text_mode* mode)
{
    if (mode == nullptr)
        return;
    for (char* v : mode->value)
        if (v != nullptr)
            mem_free(env, v);
    mem_free(env, mode);
}

void slog_sqllog_ini_free(exec_env* env, slog_ini_text* form)
{
    if (form == nullptr)
        return;
    for (char* v : {form->buf_total_size, form->buf_size, form->buf_keep_cnt})
        if (v != nullptr)
            mem_free(env, v);
    slog_ini_text_mode* m = form->first;
    while (m != nullptr) {
        slog_ini_text_mode* next = m->next;
        slog_sqllog_mode_free(env, m);
        m = next;
    }
    mem_free(env, form);
}

int32_t slog_set_sqllog_ini(exec_env* env, int32_t op, const char* text)
{
    std::string path;
    if (!rvi::compconf::slog_ini_path(&path)) {
        zverr_stk_push(env, SLOG_ERR_NO_MEM, kSetName);
        return SLOG_ERR_NO_MEM;
    }
    slog_ini_text* form = slog_ini_text_new(env);
    if (form == nullptr) {
        zverr_stk_push(env, SLOG_ERR_NO_MEM, kSetName);
        return SLOG_ERR_NO_MEM;
    }
    sqllog_ini_enter();
    // Held from the read to the rename: another process's change is never overwritten.
    int32_t dir_lock = os_dir_lock_of(path.c_str());
    int32_t rc = read_unlocked(env, path.c_str(), form);
    if (rc == 0 && access(path.c_str(), F_OK) == 0)
        rc = kErrOpen; // there but unreadable: writing would lose it
    else if (rc >= 0)
        rc = 0;
    if (rc == 0 && op == 1) {
        rc = slog_decode_sqllog_cfg(env, form, text);
    } else if (rc == 0) {
        slog_ini_text_mode* m = text != nullptr ? find_mode(form, text) : nullptr;
        if (m == nullptr) {
            rc = SLOG_ERR_NO_MODE;
        } else {
            unlink_mode(form, m);
            slog_sqllog_mode_free(env, m);
        }
    }
    if (rc == 0)
        rc = write_unlocked(path.c_str(), form);
    os_dir_unlock_of(dir_lock);
    sqllog_ini_exit();
    slog_sqllog_ini_free(env, form);
    if (rc != 0)
        zverr_stk_push(env, rc, kSetName);
    return rc;
}

} // extern "C"
