/* The parameter file generator, the temporary-file writer and the by-name readers. */
#include "params/ini_gen.h"

#include "mem/heap.h"
#include "os/file.h"
#include "os/file_util.h"
#include "params/ini_comp.h"
#include "params/ini_qpc.h"
#include "params/ini_read.h"
#include "params/ini_slot.h"
#include "params/ini_table.h"
#include "params/ini_value.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace {

using namespace rvi::params;

// Turns the file values in temp_ini_info into the text of the parameter file, writes that text to
// a new file, and answers reads of one parameter by name. Generation runs by category and table
// row; append_lines picks the form of a row and the line helpers fit its value into the row's
// write format. Work on the file's values first refills the shared temp_ini_info through
// ini_read_tmp_ini_info, so the refill and the use after it belong under one ini_enter and
// ini_leave pair. The file writer and the by-name readers take that lock themselves.
constexpr int32_t kErrNoMem = -503;
constexpr int32_t kErrOpen = -140;
constexpr size_t kMaxLongCopy = 32766;

// A write format cut around its one conversion: head, the conversion itself, tail.
struct FormatParts {
    std::string head;
    std::string spec;
    char conv = 's';
    std::string tail;
};

// Cuts at the first "%" that is not doubled. "X = %-10d # up to 5%%\n" gives the head "X = ", the
// spec "%-10d", the letter 'd' and the tail " # up to 5%\n". Head and tail are added as plain text
// later, never passed to snprintf, so their "%%" has to be undone here.
FormatParts split_format(const char* fmt)
{
    FormatParts f;
    const char* p = fmt;
    while (*p != '\0' && !(p[0] == '%' && p[1] != '%')) {
        if (p[0] == '%')
            p++; // "%%" stays a single "%" in the head
        f.head += *p++;
    }
    if (*p == '\0')
        return f;
    const char* s = p++;
    // Flags, width and precision stay in the spec; the character after them is taken as the
    // conversion letter, so length modifiers such as "l" are not handled.
    while (*p != '\0' && strchr("-+ #0123456789.", *p) != nullptr)
        p++;
    if (*p != '\0')
        f.conv = *p++;
    f.spec.assign(s, p);
    for (; *p != '\0'; p++) {
        if (p[0] == '%' && p[1] == '%')
            p++;
        f.tail += *p;
    }
    return f;
}

// The width flags of a conversion with its letter replaced by "s".
std::string as_text_spec(const FormatParts& f)
{
    // The precision goes because with "s" it would cut the text: "%-10.3d" becomes "%-10s", which
    // still pads to ten columns but keeps every digit.
    std::string s = f.spec;
    size_t dot = s.find('.');
    if (dot != std::string::npos)
        s.erase(dot, s.size() - 1 - dot);
    s.back() = 's';
    return s;
}

// A bare value ends at "#" or ";" and loses blanks at its ends when it is read, and a leading
// quote would open a quoted value. A quote elsewhere would survive bare but is quoted too.
bool needs_quotes(const std::string& t)
{
    if (t.empty())
        return false;
    if (t.find_first_of("#;'") != std::string::npos)
        return true;
    return t.front() == ' ' || t.front() == '\t' || t.back() == ' ' || t.back() == '\t';
}

// Inner quotes are doubled, the form ini_decode_line undoes: a#b becomes 'a#b', and it's # 1
// becomes 'it''s # 1'.
std::string quoted(const std::string& t)
{
    if (!needs_quotes(t))
        return t;
    std::string q = "'";
    for (char c : t) {
        q += c;
        if (c == '\'')
            q += '\'';
    }
    q += '\'';
    return q;
}

// Formats twice: the first snprintf only measures, so a value of any length gets a buffer of its
// exact size.
std::string with_text_spec(const std::string& spec, const std::string& value)
{
    int n = snprintf(nullptr, 0, spec.c_str(), value.c_str());
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The extra byte is the string's own terminator, which snprintf overwrites with another zero.
    snprintf(out.data(), out.size() + 1, spec.c_str(), value.c_str());
    return out;
}

// Quoting comes before padding, so the width counts the quotes and a trailing comment keeps its
// column.
std::string text_line(const FormatParts& f, const std::string& value)
{
    return f.head + with_text_spec(as_text_spec(f), quoted(value)) + f.tail;
}

// Reads the value from the slot at the parameter's offset in temp_ini_info; the caller has already
// ruled out string parameters.
std::string number_line(const FormatParts& f, int32_t no, const ini_para_desc& d)
{
    char buf[64];
    // A double goes through its own spec, since here the precision matters; integers are turned
    // into text first and padded afterwards.
    if (ini_para_is_double(no) != 0) {
        snprintf(buf, sizeof buf, f.spec.c_str(), slot_load_f64(temp_ini_info.slots + d.value_offset));
        return f.head + buf + f.tail;
    }
    int32_t v = slot_load_i32(temp_ini_info.slots + d.value_offset);
    // Hexadecimal is written with its prefix: the reader takes a bare number as decimal.
    if (f.conv == 'X' || f.conv == 'x')
        snprintf(buf, sizeof buf, "0x%X", static_cast<uint32_t>(v));
    else if (f.conv == 'u')
        snprintf(buf, sizeof buf, "%u", static_cast<uint32_t>(v));
    else
        snprintf(buf, sizeof buf, "%d", v);
    // Padding the finished text makes the width cover the "0x" prefix: 255 under "%-6X" becomes
    // "0xFF" and two blanks.
    return f.head + with_text_spec(as_text_spec(f), buf) + f.tail;
}

// Compares the file value with the built-in default, not with the value in force, because it
// decides what the file has to state. Both records use the same slot offset.
bool at_default(int32_t no, const ini_para_desc& d)
{
    const unsigned char* file = temp_ini_info.slots + d.value_offset;
    const unsigned char* def = default_ini_info.slots + d.value_offset;
    if (ini_para_is_double(no) != 0)
        return slot_load_f64(file) == slot_load_f64(def);
    if (ini_para_is_integer(no) != 0)
        return slot_load_i32(file) == slot_load_i32(def);
    return strcmp(ini_get_tmp_ini_str_value(no), reinterpret_cast<const char*>(def)) == 0;
}

// Parameters that ini_gen_ini_cache_in_mem leaves out of the file when is_qpc_sp answers yes.
bool sp_skipped(int32_t no)
{
    return no == INI_P_CTL_BAK_PATH || no == INI_P_CTL_BAK_NUM || no == INI_P_BAK_PATH ||
           no == INI_P_DFS_PATH;
}

// The lines of one parameter; false when an append failed.
bool append_lines(exec_env* env, rt_memobj* mo, zvstr* out, int32_t no, bool sp)
{
    // The special parameters are tested before the write mode, so they are written even when the
    // mode is INI_WRITE_IF_CHANGED and the value is the default.
    const ini_para_desc& d = zvini_alter_array_1[no];
    FormatParts f = split_format(d.write_format == nullptr ? "" : d.write_format);
    std::string lines;
    if (no == INI_P_CTL_PATH) {
        if (sp) {
            lines = "#file location\n";
        } else {
            const ini_comp_hooks* h = ini_get_comp_hooks();
            // The hook takes a plain function pointer, so the lambda cannot capture; this struct
            // carries the format and the output through the void argument.
            struct Each {
                const FormatParts& f;
                std::string& lines;
            } each{f, lines};
            if (h != nullptr && h->ctl_each_path != nullptr)
                h->ctl_each_path(
                    [](const char* path, void* arg) {
                        auto* e = static_cast<Each*>(arg);
                        e->lines += text_line(e->f, path == nullptr ? "" : path);
                    },
                    &each);
        }
    } else if (no == INI_P_RS_CACHE_TABLES || no == INI_P_CLT_CACHE_TABLES) {
        const ini_str_list& l = no == INI_P_RS_CACHE_TABLES ? temp_ini_info.rs_cache_tables_list
                                                            : temp_ini_info.clt_cache_tables_list;
        std::string joined = ini_get_tmp_ini_str_value(no);
        size_t at = 0;
        // The list is one joined text with a single separator character between elements, cut by
        // the stored lengths. For "AAA,BB" with lengths 3 and 2, at runs 0, 4, 7, and 7 is past
        // the size of 6. The test on at also keeps substr from throwing when lengths and text
        // disagree.
        for (uint16_t i = 0; i < l.count && i < INI_LIST_MAX_ELEMS && at <= joined.size(); i++) {
            lines += text_line(f, joined.substr(at, l.lens[i]));
            at += static_cast<size_t>(l.lens[i]) + 1;
        }
        // An empty list still gets one line with an empty value, so the parameter stays visible in
        // the file.
        if (lines.empty())
            lines = text_line(f, "");
    } else if (no == INI_P_LOAD_HTABLE) {
        // Follows the prev links from the last node, so the lines come out in that order, one for
        // each node.
        for (ini_load_node* n = temp_ini_info.load_htable_list.last; n != nullptr; n = n->prev)
            lines += text_line(f, n->name == nullptr ? "" : n->name);
        if (lines.empty())
            lines = text_line(f, "");
    } else if (no == INI_P_LOAD_TABLE || no == INI_P_DB_FILE_NAME_CONVERT) {
        lines = text_line(f, ini_get_tmp_ini_str_value(no));
    } else if (d.write_mode == INI_WRITE_IF_CHANGED && at_default(no, d)) {
        // Leaving the line out is a success; false is kept for a failed append.
        return true;
    } else if (ini_para_is_string(no) != 0) {
        lines = text_line(f, ini_get_tmp_ini_str_value(no));
    } else {
        lines = number_line(f, no, d);
    }
    return zvstr_append_with_length(env, mo, out, lines.data(), static_cast<uint32_t>(lines.size())) == 0;
}

// buf needs cap + 1 bytes, as the terminator goes after the copied text. Longer text is cut
// without notice.
bool copy_bounded(const char* text, size_t cap, char* buf)
{
    size_t n = strnlen(text, cap);
    memcpy(buf, text, n);
    buf[n] = '\0';
    return true;
}

size_t text_cap(int32_t no)
{
    return is_long_text(no) ? kMaxLongCopy : text_capacity(no);
}

// Looks a name up under the lock; -837 pushed when unknown, -3503 pushed for another type.
int32_t lookup(exec_env* env, const char* name, int32_t (*is_type)(int32_t), const char* fn)
{
    // Returns the parameter number or a negative error, so callers need only test the sign.
    int32_t no = ini_get_zvini_array_index(name);
    if (no < 0) {
        zverr_stk_push(env, -837, fn);
        return -837;
    }
    if (is_type(no) == 0) {
        zverr_stk_push(env, INI_ERR_WRONG_TYPE, fn);
        return INI_ERR_WRONG_TYPE;
    }
    return no;
}

// Gives ini_get_value the one-argument shape that NumberReader::in_force asks for.
int32_t ini_get_value_in_force(int32_t no)
{
    return ini_get_value(nullptr, no);
}

// What a by-name reader of one number type needs.
template <typename T> struct NumberReader {
    int32_t (*is_type)(int32_t no);
    // in_force answers from the running server's values; in_file reads temp_ini_info and is
    // meaningful only after a successful reread.
    T (*in_force)(int32_t no);
    T (*in_file)(int32_t no);
    bool secini_from_file; // security parameters are answered from the file whatever their write mode
    const char* fn;
};

// Source 1 means the file, any other number the value in force. The lock spans both the reread and
// the fetch, because another reread would replace temp_ini_info in between. On an error *out is
// left untouched.
template <typename T>
int32_t read_number(exec_env* env, int32_t source, const char* name, T* out, const NumberReader<T>& r)
{
    ini_enter();
    int32_t no = lookup(env, name, r.is_type, r.fn);
    int32_t rc = no < 0 ? no : 0;
    if (rc == 0 && source != 1) {
        *out = r.in_force(no);
    } else if (rc == 0) {
        rc = ini_read_tmp_ini_info(env);
        // A parameter that is never written to the file has no file value to report and ends in
        // INI_ERR_WRONG_TYPE, unless the reader lets security parameters through.
        bool in_file = zvini_alter_array_1[no].write_mode != INI_WRITE_NEVER ||
                       (r.secini_from_file && ini_is_secini(no) != 0);
        if (rc == 0 && in_file) {
            *out = r.in_file(no);
        } else if (rc == 0) {
            rc = INI_ERR_WRONG_TYPE;
            zverr_stk_push(env, rc, r.fn);
        }
    }
    ini_leave();
    return rc;
}

} // namespace

extern "C" {

// Appends to out as it goes, so after a failure out may hold part of the text and must not be
// used.
int32_t ini_gen_ini_cache_in_mem(exec_env* env, rt_memobj* mo, zvstr* out)
{
    if (out == nullptr)
        return kErrNoMem;
    int32_t rc = 0;
    try {
        if (zvstr_append(env, mo, out, INI_GEN_BANNER) != 0)
            rc = kErrNoMem;
        bool sp = is_qpc_sp() != 0;
        // One pass over the whole table for each category groups the file by category while
        // keeping table order inside a group. A row with a category of 30 or more would never be
        // written.
        for (uint8_t cat = 0; cat < 30 && rc == 0; cat++) {
            for (int32_t no = 0; no < INI_PARA_COUNT && rc == 0; no++) {
                const ini_para_desc& d = zvini_alter_array_1[no];
                if (d.category != cat || d.write_mode == INI_WRITE_NEVER || (sp && sp_skipped(no)))
                    continue;
                if (!append_lines(env, mo, out, no, sp))
                    rc = kErrNoMem;
            }
        }
    } catch (...) {
        // The std::string work can throw, and no exception may leave a function that C code can
        // call, so it becomes an ordinary error.
        rc = kErrNoMem;
    }
    if (rc != 0)
        zverr_stk_push(env, rc, "ini_gen_ini_cache_in_mem");
    return rc;
}

// Overwrites the shared temp_ini_info, so the caller must hold the parameter lock until it is done
// with the values.
int32_t ini_read_tmp_ini_info(exec_env* env)
{
    char path[INI_READ_PATH_MAX + 1];
    ini_get_ini_path(path);
    return ini_read_info_for_posix(env, path, &temp_ini_info, 1, ini_get_value(nullptr, INI_P_QPC_MODE));
}

void ini_gen_tmp_ini_path(char* buf, const char* word)
{
    if (buf == nullptr)
        return;
    const char* dir = ini_get_str_value(INI_P_CONFIG_PATH);
    // The time in whole seconds is what tells names apart: the same word twice within one second
    // gives the same path, and ini_gen_tmp_ini_file then refuses the second file.
    int t = static_cast<int>(time(nullptr));
    if (word == nullptr)
        word = "";
    if (dir[0] == '\0')
        snprintf(buf, 600, "##zv_%s_%d.ini", word, t);
    else
        snprintf(buf, 600, "%s%s##zv_%s_%d.ini", dir, "/", word, t);
}

int32_t ini_gen_tmp_ini_file(const char* path)
{
    // There is no caller environment, so a local one collects the pushed errors. They vanish with
    // it, and only the return code reaches the caller.
    zverr_stk stk;
    exec_env env{};
    zverr_stk_init(&env, &stk);
    if (path == nullptr || path[0] == '\0') {
        zverr_stk_deinit(&env);
        return kErrOpen;
    }
    ini_enter();
    int32_t rc = ini_read_tmp_ini_info(&env);
    char* text = nullptr;
    uint32_t len = 0;
    void* heap = nullptr;
    if (rc == 0)
        rc = gen_file_text(&env, &text, &len, &heap);
    if (rc == 0) {
        // Only a new file: never truncate what exists, never write through a link.
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Nothing is removed here, since whatever stands at the path was not created by this call.
        if (fd < 0) {
            rc = kErrOpen;
        } else {
            bool ok = len == 0 || os_file_write_by_offset_normal(fd, 0, text, len) != 0;
            ok = ok && fsync(fd) == 0;
            // close comes first in the test so that the descriptor is released even after a failed
            // write. A close error counts as a failure too, and the incomplete file is removed.
            if (close(fd) != 0 || !ok) {
                unlink(path);
                rc = kErrOpen;
            }
        }
        if (rc != 0)
            zverr_stk_push(&env, rc, "ini_gen_tmp_ini_file");
    }
    // Runs on every path after the lock was taken; the heap is still null when the reread failed.
    // The text lives on that heap, so it may go only after the write.
    gen_file_text_free(&env, heap);
    ini_leave();
    zverr_stk_deinit(&env);
    return rc;
}

int32_t ini_get_para_value(exec_env* env, int32_t source, const char* name, int32_t* out)
{
    return read_number<int32_t>(
        env, source, name, out,
        {ini_para_is_integer, ini_get_value_in_force, ini_get_tmp_ini_value, true, "ini_get_para_value"});
}

// Unlike the integer reader, it gives security parameters no exception from the write mode.
int32_t ini_get_para_double_value(exec_env* env, int32_t source, const char* name, double* out)
{
    return read_number<double>(env, source, name, out,
                               {ini_para_is_double, ini_get_double_value, ini_get_tmp_ini_double_value, false,
                                "ini_get_para_double_value"});
}

// Stricter about the source than the number readers: 1 is the file, 2 the value in force, and
// anything else is refused.
int32_t ini_get_para_string_value(exec_env* env, int32_t source, const char* name, char* buf)
{
    static const char* const fn = "ini_get_para_string_value";
    ini_enter();
    int32_t no = lookup(env, name, ini_para_is_string, fn);
    int32_t rc = no < 0 ? no : 0;
    // Key texts are secrets that no reader by name hands out.
    if (rc == 0 && ((source != 1 && source != 2) || is_key_text(no))) {
        rc = INI_ERR_WRONG_TYPE;
        zverr_stk_push(env, rc, fn);
    }
    if (rc == 0 && source == 1)
        rc = ini_read_tmp_ini_info(env);
    if (rc == 0) {
        // A parameter never written to the file is answered from memory here, where the number
        // readers report an error.
        bool from_file = source == 1 && zvini_alter_array_1[no].write_mode != INI_WRITE_NEVER;
        const char* text = from_file ? ini_get_tmp_ini_str_value(no) : ini_get_str_value(no);
        if (is_long_text(no) && strlen(ini_get_str_value(no)) > kMaxLongCopy) {
            rc = INI_ERR_WRONG_TYPE;
            zverr_stk_push(env, rc, fn);
        } else {
            copy_bounded(text, text_cap(no), buf);
        }
    }
    ini_leave();
    return rc;
}

} // extern "C"

namespace rvi::params {

// The caller must pass the returned heap to gen_file_text_free after a failure as well: it is
// handed over as soon as it exists, before the later steps that can fail.
int32_t gen_file_text(exec_env* env, char** text, uint32_t* len, void** heap_out)
{
    *text = nullptr;
    *len = 0;
    *heap_out = nullptr;
    mem_heap* heap =
        mem_heap_create_low(env, nullptr, nullptr, INI_GEN_HEAP_LEN, nullptr, __FILE__, __LINE__, 0);
    if (heap == nullptr)
        return kErrNoMem;
    *heap_out = heap;
    rt_memobj mo{};
    zvstr* s = nullptr;
    if (rt_memobj_init(&mo, RT_MEMOBJ_HEAP, heap) != 0 || (s = zvstr_create(env, &mo, 4096)) == nullptr)
        return kErrNoMem;
    int32_t rc = ini_gen_ini_cache_in_mem(env, &mo, s);
    if (rc != 0)
        return rc;
    *text = zvstr_getstr(env, &mo, s);
    if (*text == nullptr)
        return kErrNoMem;
    *len = static_cast<uint32_t>(strlen(*text));
    return 0;
}

void gen_file_text_free(exec_env* env, void* heap)
{
    // Freeing the heap ends the life of the text that gen_file_text returned. Null is accepted for
    // calls that never got a heap.
    if (heap != nullptr)
        mem_heap_free(env, static_cast<mem_heap*>(heap));
}

} // namespace rvi::params
