/* The line loop of the row-based component files. */
#include "compconf/llog_cfg_rows.h"

#include "params/cfg_hook.h"
#include "params/cfg_text_file.h"
#include "params/ini_line.h"
#include "params/ini_other.h"
#include "params/ini_read.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/aq_print.h"
#include "util/ascii.h"

#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include <initializer_list>
#include <new>

namespace rvi::compconf {

namespace {

// Turns sectioned row files into decoder calls and host text back into files. A load builds the
// path, takes the whole file into memory and walks it line by line, with the last header deciding
// which decoder gets a row. A write goes the other way, from a builder's text to a replaced file.
// The index helpers stand apart from both and work only through the host's hooks.
constexpr int32_t kErrFile = -104;

// A null result is not yet an error: the caller remembers it and refuses the first row that
// follows, so an unknown section without rows passes.
const RowSection* find_section(const RowSection* sections, size_t n, const char* name)
{
    for (size_t i = 0; i < n; i++) {
        if (utl_ascii_casecmp(sections[i].name, name) == 0)
            return &sections[i];
    }
    return nullptr;
}

void line_message(const char* file_name, int32_t line_no)
{
    aq_fprintf_inner(stderr, "Read %s error in line %d\n", file_name, line_no);
}

} // namespace

// Without a configured directory the bare name is resolved against the working directory. With
// "conf" and "zvllog.ini" the result is "conf/zvllog.ini".
std::string row_file_path(const char* file_name)
{
    const char* dir = ini_get_str_value(INI_P_CONFIG_PATH);
    if (dir == nullptr || dir[0] == '\0')
        return file_name;
    return std::string(dir) + "/" + file_name;
}

int32_t read_row_file(const char* path, const char* file_name, const RowSection* sections, size_t n_sections)
{
    // The image reader gives -104 for an empty file; a distinct code tells an oversized
    // one apart, which is refused as an invalid file.
    constexpr int32_t kTooLarge = INT32_MIN;
    char* image = nullptr;
    uint32_t size = 0;
    int32_t rc = rvi::params::read_file_image(path, INI_OTHER_FILE_MAX, kTooLarge, &image, &size);
    if (rc == kErrFile)
        return 0;
    if (rc == kTooLarge)
        return kErrFile;
    if (rc != 0)
        return rc;
    char* line = static_cast<char*>(malloc(INI_LINE_BUF + INI_OTHER_SECTION_BUF));
    if (line == nullptr) {
        free(image);
        return INI_OTHER_ERR_MEMORY;
    }
    // The section name uses the tail of the line allocation, so freeing line releases both and
    // section must not be freed.
    char* section = line + INI_LINE_BUF;
    const RowSection* current = nullptr;
    bool in_section = false;
    int32_t line_no = 0;
    uint32_t off = 0;
    rc = 0;
    while (off < size && rc == 0) {
        uint32_t left = size - off;
        uint32_t next = size;
        ini_read_line(image, off, line, left < INI_LINE_MAX ? left : INI_LINE_MAX, &next, size);
        off = next;
        line_no++;
        if (ini_is_empty_line(line))
            continue;
        if (ini_decode_subname(line, section) == 1) {
            if (section[0] == '\0') {
                aq_fprintf_inner(stderr, "Invalid [subname], empty or length more than 128!\n");
                rc = INI_OTHER_ERR_VALUE;
            } else {
                // Any name opens a section; only a row under an unknown one is refused.
                in_section = true;
                current = find_section(sections, n_sections, section);
            }
        } else if (in_section) {
            // A decoder may return a positive value; it is reset to 0 below, since the loop runs
            // on only while rc is 0.
            rc = current != nullptr ? current->decode(line) : INI_OTHER_ERR_VALUE;
        }
        if (rc < 0)
            line_message(file_name, line_no);
        else
            rc = 0;
    }
    free(line);
    free(image);
    return rc;
}

// The field is parsed into 64 bits first, so that the clamp sees the real value: "3000000000"
// gives 2147483647 instead of wrapping to a negative number.
int32_t row_field_to_i32(const char* field)
{
    int64_t v = 0;
    ini_str_to_int(field, INI_NUM_DEC, &v);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

int32_t load_row_file(const char* file_name, const RowSection* sections, size_t n_sections)
{
    try {
        std::string path = row_file_path(file_name);
        return read_row_file(path.c_str(), file_name, sections, n_sections);
    } catch (const std::bad_alloc&) {
        return INI_OTHER_ERR_MEMORY;
    }
}

int32_t write_row_file(const char* file_name, void (*build)(std::string& text))
{
    try {
        std::string text;
        // The text is complete before the file is touched, so running out of memory in build
        // leaves the existing file as it was.
        build(text);
        std::string path = row_file_path(file_name);
        return rvi::params::cfg_replace_text_file(path.c_str(), text.data(), text.size());
    } catch (const std::bad_alloc&) {
        return INI_OTHER_ERR_MEMORY;
    }
}

int32_t create_host_indexes(exec_env* env, const char* caller, uint32_t n, hash_table** a, hash_table** b)
{
    *a = nullptr;
    *b = nullptr;
    if (rvi::params::cfg_hook_present(0, caller)) {
        *a = static_cast<hash_table*>(global_cfg_hook.hash_create(env, n, __FILE__, __LINE__));
        *b = static_cast<hash_table*>(global_cfg_hook.hash_create(env, n, __FILE__, __LINE__));
    }
    if (*a != nullptr && *b != nullptr)
        return 0;
    // The caller gets both tables or neither: if only one was created, it is released here and
    // both pointers end up null.
    free_host_indexes(env, a, b);
    zverr_stk_push(env, INI_OTHER_ERR_MEMORY, caller);
    return INI_OTHER_ERR_MEMORY;
}

// Null tables are skipped, which lets this clean up a half-made pair and makes a second call
// harmless.
void free_host_indexes(exec_env* env, hash_table** a, hash_table** b)
{
    cfg_hash_free_fn free_fn = global_cfg_hook.hash_free;
    for (hash_table** t : {a, b}) {
        if (*t != nullptr && free_fn != nullptr)
            free_fn(env, *t);
        *t = nullptr;
    }
}

} // namespace rvi::compconf
